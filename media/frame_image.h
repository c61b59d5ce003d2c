#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// A deep copy of an 8-bit BGR frame as an RGB image that a label can show.
QImage frame_to_image(const cv::Mat& bgr_frame);

// The frame scaled to `size` with area averaging (the sharpest downscale), then converted.
QImage scaled_frame_image(const cv::Mat& bgr_frame, cv::Size size);
