#include "media/preview_scaler.h"

#include <opencv2/core.hpp>

namespace {

// The 32-bit layout that an opaque QImage keeps in memory, blue first on a little-endian machine.
constexpr AVPixelFormat kImageLayout =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

// The converter writes whole blocks of pixels, past the end of a row that is not a whole number of
// blocks wide, as FFmpeg's own padded pictures allow; an image's rows have no room for that, and
// past its last row lies other memory, so the conversion goes through a picture that has room.
constexpr int kConverterRowAlignment = 64;

cv::Mat pixels_of(QImage& image) {
    return {image.height(), image.width(), CV_8UC4, image.bits(),
            static_cast<std::size_t>(image.bytesPerLine())};
}

}  // namespace

PreviewScaler::PreviewScaler(const AVStream& stream)
    : turn(reader_turn_for(display_rotation(stream))) {}

cv::Size PreviewScaler::upright_size(const AVFrame& frame) const {
    return turned_size({frame.width, frame.height}, turn);
}

QImage PreviewScaler::scale(const AVFrame& frame, cv::Size pixels) {
    const cv::Size scaled = turned_size(pixels, turn);
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Area averaging shrinks without the shimmer of fewer taps; growing, as on a dense screen,
    // wants a smooth curve instead.
    const bool shrinking = scaled.width <= frame.width && scaled.height <= frame.height;
    SwsContext& sws = scaler.prepare({frame.width, frame.height}, format, declared_colours(frame),
                                     scaled, kImageLayout, shrinking ? SWS_AREA : SWS_BICUBIC);
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    cv::Mat target = pixels_of(image);
    converted.create(scaled.height, cv::alignSize(scaled.width, kConverterRowAlignment), CV_8UC4);
    std::uint8_t* planes[4] = {converted.data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(converted.step), 0, 0, 0};
    sws_scale(&sws, frame.data, frame.linesize, 0, frame.height, planes, strides);
    const cv::Mat unturned = converted(cv::Rect(cv::Point(0, 0), scaled));
    if (turn == QuarterTurn::none) {
        unturned.copyTo(target);
    } else {
        turn_upright(unturned, target, turn);
    }
    return image;
}
