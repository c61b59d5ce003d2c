#pragma once

#include <QImage>
#include <QPixmap>
#include <opencv2/core.hpp>

// The frame as a pixmap that takes `logical_size` in a layout and is drawn from one pixel of its
// own per screen pixel: scaled straight from the frame to the device pixels, so that a screen of
// higher density shows a sharp picture rather than a small one stretched.
QPixmap frame_pixmap(const cv::Mat& bgr_frame, cv::Size logical_size, qreal device_pixel_ratio);

// The frame scaled to `pixels` as an opaque image; safe to call off the GUI thread.
QImage frame_preview_image(const cv::Mat& bgr_frame, cv::Size pixels);
