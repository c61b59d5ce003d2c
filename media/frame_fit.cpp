/*
 * Size arithmetic that chains: the preview's area bounds a frame's logical size, which then
 * becomes screen pixels.
 */
#include "media/frame_fit.h"

#include <algorithm>
#include <cmath>

cv::Size fit_into_area(cv::Size frame, cv::Size area) {
    if (frame.width <= area.width && frame.height <= area.height) return frame;
    const double aspect = static_cast<double>(frame.width) / frame.height;
    // A 1920 x 1080 frame in 640 x 480 gives 640 / 1.78 = 360, within 480, so the width decides.
    if (area.width / aspect <= area.height) {
        return {area.width, static_cast<int>(area.width / aspect)};
    }
    return {static_cast<int>(area.height * aspect), area.height};
}

cv::Size preview_area(int width, int height) {
    constexpr int kSmallestLaidOut = 50;
    if (width < kSmallestLaidOut || height < kSmallestLaidOut) return {640, 360};
    return {width, height};
}

cv::Size device_pixel_size(cv::Size logical, double device_pixel_ratio) {
    const auto scaled = [device_pixel_ratio](int length) {
        // fit_into_area truncates, so 2000 x 1 in 640 x 360 yields height 0, raised to 1 here.
        return std::max(1, static_cast<int>(std::lround(length * device_pixel_ratio)));
    };
    return {scaled(logical.width), scaled(logical.height)};
}
