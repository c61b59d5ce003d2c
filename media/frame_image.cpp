#include "media/frame_image.h"

#include <opencv2/imgproc.hpp>

#include "media/frame_fit.h"

namespace {

// An opaque 32-bit image in the layout that a pixmap keeps (Format_RGB32 lies in memory as blue,
// green, red, 0xFF on a little-endian machine), filled by the colour conversion straight into its
// own buffer: on a dense screen the preview has four times the pixels, and a copy or a second
// conversion of each would cost playback frames.
QImage opaque_image(const cv::Mat& bgr_frame) {
    constexpr bool little_endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    QImage image(bgr_frame.cols, bgr_frame.rows,
                 little_endian ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
    cv::Mat pixels(bgr_frame.rows, bgr_frame.cols, CV_8UC4, image.bits(),
                   static_cast<std::size_t>(image.bytesPerLine()));
    cv::cvtColor(bgr_frame, pixels, little_endian ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2RGBA);
    return image;
}

}  // namespace

QImage frame_preview_image(const cv::Mat& bgr_frame, cv::Size pixels) {
    if (pixels == bgr_frame.size()) return opaque_image(bgr_frame);
    cv::Mat scaled;
    cv::resize(bgr_frame, scaled, pixels, 0, 0, cv::INTER_AREA);
    return opaque_image(scaled);
}

QPixmap frame_pixmap(const cv::Mat& bgr_frame, cv::Size logical_size, qreal device_pixel_ratio) {
    const cv::Size pixels = device_pixel_size(logical_size, device_pixel_ratio);
    QPixmap pixmap = QPixmap::fromImage(frame_preview_image(bgr_frame, pixels));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    return pixmap;
}
