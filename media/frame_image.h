#pragma once

#include <QImage>
#include <QPixmap>
#include <opencv2/core.hpp>

// A deep copy of an 8-bit BGR frame as an RGB image that a label can show.
QImage frame_to_image(const cv::Mat& bgr_frame);

// The frame scaled to `size` with area averaging (the sharpest downscale), then converted.
QImage scaled_frame_image(const cv::Mat& bgr_frame, cv::Size size);

// The frame as a pixmap that takes `logical_size` in a layout and is drawn from one pixel of its
// own per screen pixel: scaled straight from the frame to the device pixels, so that a screen of
// higher density shows a sharp picture rather than a small one stretched.
QPixmap frame_pixmap(const cv::Mat& bgr_frame, cv::Size logical_size, qreal device_pixel_ratio);
