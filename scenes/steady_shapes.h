#pragma once

// Compares the shapes of two pictures after lining them up, so that a camera that jitters, shakes
// or pans does not count as a change of what is in front of it.

#include <opencv2/core/mat.hpp>
#include <vector>

#include "scenes/scene_scoring.h"

// The mean brightness of each column and each row of an 8-bit plane, each with its own mean
// taken out so that flicker leaves it as it is.
struct BrightnessProfiles {
    std::vector<float> columns;
    std::vector<float> rows;
};

void to_profiles(const cv::Mat& value, BrightnessProfiles& profiles);

// How far the camera may move between two frames and still be lined up, in pixels along a side of
// the picture: 16 (a sixteenth of the compared width), an eighth of a shorter side. A shaking
// hand-held camera moves up to 14 pixels a frame; a whip pan moves further and stays motion.
int most_shift(int side);

// How far the picture moved from `before` to `now`: the pixel now at (x, y) was at (x + x shift,
// y + y shift), as far as the profiles tell, within most_shift along each axis.
cv::Point camera_shift(const BrightnessProfiles& now, const BrightnessProfiles& before);

// The structure_difference between the brightness planes `now` and `before` over the part both
// show whatever the shift, `before` moved by `shift` or by a shift near it that lines their shapes
// up better.
class SteadyShapes {
public:
    float difference(const cv::Mat& now, const cv::Mat& before, cv::Point shift);

private:
    cv::Mat integral_now;
    cv::Mat integral_before;
    Layout layout_now;
    Layout layout_before;
};
