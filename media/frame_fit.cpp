#include "media/frame_fit.h"

cv::Size fit_into_area(cv::Size frame, cv::Size area) {
    if (frame.width <= area.width && frame.height <= area.height) return frame;
    const double aspect = static_cast<double>(frame.width) / frame.height;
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
