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

// Follows a video's brightness planes frame by frame and gives each one's structure_difference
// from the frame before once the two are lined up: over the part both show whatever the shift,
// the earlier one moved by camera_shift or by a shift near it that lines their shapes up better.
// Each frame's profiles and integral are taken once, and kept for the frame after it.
class SteadyShapes {
public:
    // 0 for the first frame, and for a frame of another size than the one before.
    float add(const cv::Mat& value);

private:
    float difference_from_before(cv::Point shift);

    BrightnessProfiles profiles;
    BrightnessProfiles profiles_before;
    cv::Mat integral;
    cv::Mat integral_before;
    Layout layout;
    Layout layout_before;
};
