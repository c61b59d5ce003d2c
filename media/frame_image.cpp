#include "media/frame_image.h"

#include <opencv2/imgproc.hpp>

#include "media/frame_fit.h"

QImage frame_to_image(const cv::Mat& bgr_frame) {
    cv::Mat rgb;
    cv::cvtColor(bgr_frame, rgb, cv::COLOR_BGR2RGB);
    // QImage only borrows the buffer; copy() makes the image own its pixels.
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                  QImage::Format_RGB888)
        .copy();
}

QImage scaled_frame_image(const cv::Mat& bgr_frame, cv::Size size) {
    if (size == bgr_frame.size()) return frame_to_image(bgr_frame);
    cv::Mat scaled;
    cv::resize(bgr_frame, scaled, size, 0, 0, cv::INTER_AREA);
    return frame_to_image(scaled);
}

QPixmap frame_pixmap(const cv::Mat& bgr_frame, cv::Size logical_size, qreal device_pixel_ratio) {
    const cv::Size pixels = device_pixel_size(logical_size, device_pixel_ratio);
    QPixmap pixmap = QPixmap::fromImage(scaled_frame_image(bgr_frame, pixels));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    return pixmap;
}
