#include "media/reader_conversion.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "media/scaler_format.h"

namespace {

const AVBufferRef* buffer_holding(const AVFrame& frame, const std::uint8_t* data) {
    for (const AVBufferRef* buffer : frame.buf) {
        if (buffer && data >= buffer->data && data < buffer->data + buffer->size) return buffer;
    }
    return nullptr;
}

// How many rows of the picture, counted in full-height rows, the frame's buffers hold: decoders
// keep the rows of their coded size below the picture, yet nothing is read beyond a buffer.
int rows_held(const AVFrame& frame) {
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!format || !frame.buf[0]) return frame.height;
    int rows = INT_MAX;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame.data[plane]; ++plane) {
        const AVBufferRef* holder = buffer_holding(frame, frame.data[plane]);
        if (!holder || frame.linesize[plane] <= 0) return frame.height;
        const std::ptrdiff_t left = holder->data + holder->size - frame.data[plane];
        const bool chroma = (plane == 1 || plane == 2) && !(format->flags & AV_PIX_FMT_FLAG_RGB) &&
                            !(format->flags & AV_PIX_FMT_FLAG_PAL);
        const auto plane_rows = static_cast<int>(left / frame.linesize[plane]);
        rows = std::min(rows, chroma ? plane_rows << format->log2_chroma_h : plane_rows);
    }
    return std::max(rows, frame.height);
}

// The reader aligns the rows of its converted picture to 32 bytes.
constexpr int kReaderRowAlignment = 32;

}  // namespace

double display_rotation(const AVStream& stream) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    return std::isnan(degrees) ? 0 : degrees;
}

void turn_upright(const cv::Mat& picture, cv::Mat& upright, QuarterTurn turn) {
    switch (turn) {
        case QuarterTurn::none:
            picture.copyTo(upright);
            break;
        case QuarterTurn::clockwise:
            cv::rotate(picture, upright, cv::ROTATE_90_CLOCKWISE);
            break;
        case QuarterTurn::half:
            cv::rotate(picture, upright, cv::ROTATE_180);
            break;
        case QuarterTurn::counterclockwise:
            cv::rotate(picture, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
    }
}

cv::Size turned_size(cv::Size size, QuarterTurn turn) {
    const bool quarter = turn == QuarterTurn::clockwise || turn == QuarterTurn::counterclockwise;
    return quarter ? cv::Size(size.height, size.width) : size;
}

QuarterTurn reader_turn_for(double degrees) {
    // The reader turns the picture back by the rotation, clockwise, on the whole-degree angle.
    long clockwise = -std::lround(degrees);
    clockwise %= 360;
    if (clockwise < 0) clockwise += 360;
    switch (clockwise) {
        case 90:
            return QuarterTurn::clockwise;
        case 180:
            return QuarterTurn::half;
        case 270:
            return QuarterTurn::counterclockwise;
        default:
            return QuarterTurn::none;
    }
}

ReaderConversion::ReaderConversion(const AVStream& stream)
    : turn(reader_turn_for(display_rotation(stream))),
      picture_size(stream.codecpar->width, stream.codecpar->height) {}

void ReaderConversion::prepare(const AVFrame& frame, cv::Size coded_size) {
    if (scaler && coded_size == prepared_coded_size && frame.format == prepared_format) return;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Bicubic, as the reader asks for: at equal sizes it only matters where the colour planes are
    // scaled up, yet there it decides the pixels.
    scaler.reset(cached_scaler(scaler.release(), coded_size, format, coded_size, AV_PIX_FMT_BGR24,
                               SWS_BICUBIC));
    converted = make_frame();
    converted->format = AV_PIX_FMT_BGR24;
    converted->width = coded_size.width;
    converted->height = coded_size.height;
    check_ffmpeg(av_frame_get_buffer(converted.get(), kReaderRowAlignment),
                 "cannot allocate a converted frame");
    prepared_coded_size = coded_size;
    prepared_format = frame.format;
}

cv::Mat ReaderConversion::convert(const AVFrame& frame, cv::Size coded_size) {
    // A decoder that has not said its coded size works at the picture's own.
    if (coded_size.width < frame.width || coded_size.height < frame.height) {
        coded_size = {frame.width, frame.height};
    }
    prepare(frame, coded_size);
    // The reader converts every coded row, and the filters that fill in the colour planes near the
    // picture's last rows see the rows below it.
    const int rows = std::min(coded_size.height, rows_held(frame));
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, rows, converted->data,
              converted->linesize);
    // The reader crops to the size the stream states; a frame smaller than that has no more.
    const cv::Size size(
        std::min(picture_size.width > 0 ? picture_size.width : frame.width, coded_size.width),
        std::min(picture_size.height > 0 ? picture_size.height : frame.height, coded_size.height));
    const cv::Mat whole(coded_size.height, coded_size.width, CV_8UC3, converted->data[0],
                        static_cast<std::size_t>(converted->linesize[0]));
    cv::Mat picture;
    turn_upright(whole(cv::Rect({0, 0}, size)), picture, turn);
    return picture;
}
