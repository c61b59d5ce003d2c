#pragma once

#include <opencv2/core.hpp>

// The size at which a frame is shown in an area: never enlarged, aspect kept, and shrunk to the
// area's width when that keeps it within the area's height, otherwise to the area's height.
cv::Size fit_into_area(cv::Size frame, cv::Size area);

// The area the preview offers: its own size, or 640 x 360 while the window is not laid out yet
// (either side below 50 pixels).
cv::Size preview_area(int width, int height);

// The pixels that a picture of `logical` size covers on a screen of the given device pixel ratio
// (2 on a screen of twice the density), each side rounded to the nearest pixel and at least one.
cv::Size device_pixel_size(cv::Size logical, double device_pixel_ratio);
