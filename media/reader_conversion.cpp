#include "media/reader_conversion.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

// How many rows of the picture, counted in full-height rows, the frame's buffers hold: decoders
// keep the rows of their coded size below the picture, yet nothing is read beyond a buffer.
int rows_held(const AVFrame& frame) {
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!format || !frame.buf[0]) return frame.height;
    int rows = INT_MAX;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame.data[plane]; ++plane) {
        const int holding = buffer_holding(frame, frame.data[plane]);
        if (holding < 0 || frame.linesize[plane] <= 0) return frame.height;
        const AVBufferRef* holder = frame.buf[holding];
        const std::ptrdiff_t left = holder->data + holder->size - frame.data[plane];
        const bool chroma = (plane == 1 || plane == 2) && !(format->flags & AV_PIX_FMT_FLAG_RGB) &&
                            !(format->flags & AV_PIX_FMT_FLAG_PAL);
        const auto plane_rows = static_cast<int>(left / frame.linesize[plane]);
        rows = std::min(rows, chroma ? plane_rows << format->log2_chroma_h : plane_rows);
    }
    return std::max(rows, frame.height);
}

// The rows of the converted picture are aligned to 32 bytes.
constexpr int kRowAlignment = 32;

// Frames of more than 8 bits a sample are converted to 16 bits a channel first, as ffmpeg converts
// them for a PNG, and only then rounded to 8: converted straight to 8 bits, they come out up to a
// few levels apart from ffmpeg's picture.
bool deeper_than_8_bits(AVPixelFormat format) {
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    return description && description->comp[0].depth > 8;
}

// FFmpeg's vector conversion to BGR writes whole blocks of pixels, 16 at a time on x86, and so
// runs up to a block's width past the end of a row that is not a whole number of blocks wide, as
// FFmpeg's own padded pictures allow. Rows are given room for blocks of twice that.
constexpr int kConverterBlockPixels = 32;

// A fresh 8-bit BGR picture whose rows start every so many kRowAlignment bytes, as the conversion
// writes them fastest. Every row, the last one too, has room for the converter's last block: a
// picture whose last row ended at its memory's end would have the converter write beyond it.
cv::Mat aligned_bgr_picture(cv::Size size) {
    const int row_bytes = 3 * size.width;
    const int written_bytes = 3 * cv::alignSize(size.width, kConverterBlockPixels);
    const int step = cv::alignSize(written_bytes, kRowAlignment);
    const cv::Mat bytes(size.height, step, CV_8UC1);
    return bytes(cv::Rect(0, 0, row_bytes, size.height)).reshape(3);
}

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

SwsContext& ReaderConversion::prepare(const AVFrame& frame, cv::Size coded_size,
                                      AVPixelFormat converted_format) {
    // Bicubic, as ffmpeg's command line converts: at equal sizes it only matters where the colour
    // planes are scaled up, yet there it decides the pixels.
    return scaler.prepare(coded_size, static_cast<AVPixelFormat>(frame.format),
                          declared_colours(frame), coded_size, converted_format, SWS_BICUBIC);
}

AVFrame& ReaderConversion::converted_frame(cv::Size coded_size, AVPixelFormat converted_format) {
    if (converted && converted->format == converted_format &&
        cv::Size(converted->width, converted->height) == coded_size) {
        return *converted;
    }
    converted = make_frame();
    converted->format = converted_format;
    converted->width = coded_size.width;
    converted->height = coded_size.height;
    check_ffmpeg(av_frame_get_buffer(converted.get(), kRowAlignment),
                 "cannot allocate a converted frame");
    return *converted;
}

cv::Mat ReaderConversion::convert(const AVFrame& frame, cv::Size coded_size) {
    // A decoder that has not said its coded size works at the picture's own.
    if (coded_size.width < frame.width || coded_size.height < frame.height) {
        coded_size = {frame.width, frame.height};
    }
    const bool deep = deeper_than_8_bits(static_cast<AVPixelFormat>(frame.format));
    const AVPixelFormat converted_format = deep ? AV_PIX_FMT_BGR48 : AV_PIX_FMT_BGR24;
    SwsContext& sws = prepare(frame, coded_size, converted_format);
    // Every coded row is converted, and the filters that fill in the colour planes near the
    // picture's last rows see the rows below it.
    const int rows = std::min(coded_size.height, rows_held(frame));
    // The picture is cropped to the size the stream states; a frame smaller than that has no more.
    const cv::Size size(
        std::min(picture_size.width > 0 ? picture_size.width : frame.width, coded_size.width),
        std::min(picture_size.height > 0 ? picture_size.height : frame.height, coded_size.height));
    if (!deep && turn == QuarterTurn::none) {
        // Straight into the picture's own memory, with no full-size copy and no frame kept for
        // the conversion.
        const cv::Mat whole = aligned_bgr_picture(coded_size);
        std::uint8_t* const rows_out[] = {whole.data};
        const int step[] = {static_cast<int>(whole.step)};
        sws_scale(&sws, frame.data, frame.linesize, 0, rows, rows_out, step);
        return whole(cv::Rect({0, 0}, size));
    }
    // Deeper pictures are rounded, and turned ones turned, on their way out of a frame kept for
    // the conversion.
    AVFrame& target = converted_frame(coded_size, converted_format);
    sws_scale(&sws, frame.data, frame.linesize, 0, rows, target.data, target.linesize);
    const cv::Mat whole(coded_size.height, coded_size.width, deep ? CV_16UC3 : CV_8UC3,
                        target.data[0], static_cast<std::size_t>(target.linesize[0]));
    cv::Mat picture;
    if (deep) {
        // As ffmpeg writes such a frame to a 16-bit PNG, rounded to the nearest 8-bit level.
        cv::Mat eight_bits;
        whole(cv::Rect({0, 0}, size)).convertTo(eight_bits, CV_8U, 255.0 / 65535.0);
        turn_upright(eight_bits, picture, turn);
    } else {
        turn_upright(whole(cv::Rect({0, 0}, size)), picture, turn);
    }
    return picture;
}
