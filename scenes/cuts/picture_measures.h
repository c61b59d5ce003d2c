#pragma once

// What is measured of one small picture, or of two compared: the cues that scene detection reads,
// free of any decoding, so that they can be checked on hand-made pictures.

#include <array>
#include <opencv2/core/mat.hpp>

// A picture as hue, saturation and value, each an 8-bit plane on 0-255 (hue too, as
// COLOR_BGR2HSV_FULL gives it). Kept as separate planes so that comparing two pictures runs over
// contiguous bytes.
struct HsvPlanes {
    cv::Mat hue;
    cv::Mat saturation;
    cv::Mat value;
};

// Converts an 8-bit BGR picture, reusing the planes' memory when the size is unchanged.
void to_hsv_planes(const cv::Mat& bgr, cv::Mat& hsv_scratch, HsvPlanes& planes);

// Where a picture is light and where dark, in cells of kLayoutCell pixels of the small picture,
// with its overall brightness and contrast taken out: flicker and fades leave it as it is, grain
// and compression average out in a cell, and other things in front of the camera change it.
struct Layout {
    cv::Mat cells;  // 32-bit float, mean 0 and deviation 1 (less for a picture of no contrast)
};

inline constexpr int kLayoutCell = 8;

// Takes the layout of an 8-bit brightness plane, reusing the memory of `scratch`.
void to_layout(const cv::Mat& value, cv::Mat& scratch, Layout& layout);

// Makes a layout of cells that hold the mean brightness of their pixels: takes out the picture's
// overall brightness and contrast.
void take_out_brightness_and_contrast(Layout& layout);

// How much the shapes in two pictures differ, from their layouts of the same size: 0 when the
// same, about 100 when unrelated, up to 200 when one is the negative of the other.
float structure_difference(const Layout& a, const Layout& b);

// The share of the structure difference between two layouts of the same size that lies in the
// tenth of their cells that changed most: about 0.1 when the whole picture changed alike, as when
// the camera moves, near 1 when a few places changed alone, as when people move in a fixed shot;
// 0 when nothing changed.
float change_concentration(const Layout& a, const Layout& b);

// Mean absolute difference between two pictures of the same size, on a 0-255 scale.
struct PictureDifference {
    float full = 0;  // hue, saturation and value averaged
    float luma = 0;  // value alone
};

// Hue is circular: 250 and 5 are 11 apart.
PictureDifference picture_difference(const HsvPlanes& a, const HsvPlanes& b);

// Where in the picture a change lies: the picture cut into kRegionGrid x kRegionGrid cells, the
// mean brightness difference of each. A cut changes every cell; a wipe or a slide changes a band
// that sweeps across; a title, a logo or a picture laid in changes a few cells and leaves the
// rest.
inline constexpr int kRegionGrid = 4;
inline constexpr int kRegionCells = kRegionGrid * kRegionGrid;

struct ChangeRegions {
    // The cells' differences ranked: the least changed, the quartiles, the most changed (0-255).
    std::array<float, 5> ranked{};
    // Where the change is centred, from -1 (left, top) to 1 (right, bottom); 0 when none.
    float x = 0;
    float y = 0;
};

// Compares two 8-bit brightness planes of the same size; no change for a plane smaller than the
// grid.
ChangeRegions change_regions(const cv::Mat& a, const cv::Mat& b);
