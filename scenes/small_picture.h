#pragma once

// Shrinks decoded frames to the small BGR pictures that scene detection compares, at a cost small
// next to decoding the frames.

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "media/colour_scaler.h"
#include "media/ffmpeg_handles.h"
#include "scenes/frame_digest.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// Pictures are compared at this width at most: enough to tell scenes apart, small enough that
// comparing costs little.
inline constexpr int kSmallPictureWidth = 256;

// kSmallPictureWidth wide with the aspect kept; a narrower frame keeps its size.
cv::Size small_picture_size(int width, int height);

// The size of plane `plane` of a picture of `picture` pixels: the two chroma planes of a YUV
// format are subsampled.
cv::Size plane_size(const AVPixFmtDescriptor& format, int plane, cv::Size picture);

// The row of a plane of `rows` rows that row `y` of its `sampled` rows is taken from: the middle
// of the rows it stands for.
inline int sampled_row(int y, int rows, int sampled) {
    return static_cast<int>((2 * std::int64_t(y) + 1) * rows / (2 * std::int64_t(sampled)));
}

// Shrinks one 8-bit plane: each target pixel is the mean of its span of source columns, taken
// from the source row in the middle of its span of rows. Averaging along the row that is read
// anyway keeps fine detail and noise from dominating; skipping rows keeps memory traffic low.
class PlaneShrinker {
public:
    // Adds each source row it reads to `digest`, if given.
    void shrink(const std::uint8_t* source, int source_stride, cv::Size source_size,
                cv::Mat& target, FrameDigestBuilder* digest = nullptr);

private:
    // Two neighbouring target columns whose spans together fit in the 16 bytes from `start`:
    // `gather` moves the first span's bytes to the low eight and the second's to the high eight,
    // so that one sum of absolute differences yields both sums.
    struct ColumnPair {
        int start = 0;
        std::array<std::uint8_t, 16> gather{};
    };

    void plan(cv::Size source, cv::Size target);
    void plan_pairs(int source_width);
    // Shrinks the leading columns that `pairs` covers, returning how many those are.
    std::size_t shrink_pairs(const std::uint8_t* row, std::uint8_t* out) const;

    cv::Size planned_source;
    cv::Size planned_target;
    std::vector<int> column_start;  // target column x is the mean of [start[x], end[x])
    std::vector<int> column_end;
    std::vector<std::uint32_t> column_scale;  // 65536 / the span's width
    std::vector<ColumnPair> pairs;  // empty where the processor or the spans do not allow them
    std::vector<int> source_row;
};

class SmallPictureMaker {
public:
    // Shrinks the frame into `bgr`, an 8-bit BGR picture that keeps the size it has, or takes
    // small_picture_size of the frame when empty. Sets `digest`, if given, to the frame's
    // frame_digest, read from the rows as they are shrunk where it can.
    void make(const AVFrame& frame, cv::Mat& bgr, std::uint64_t* digest = nullptr);

private:
    void shrink_planes(const AVFrame& frame, const AVPixFmtDescriptor& format, cv::Size size,
                       FrameDigestBuilder* digest);
    void convert(const std::uint8_t* const planes[], const int strides[], cv::Size source,
                 AVPixelFormat format, int flags, cv::Mat& bgr);

    // Pixels a row of the converter's input planes and output is rounded up to.
    static constexpr int kConverterRowAlignment = 64;

    std::vector<PlaneShrinker> shrinkers;
    std::vector<cv::Mat> small_planes;
    cv::Mat converted;
    ColourScaler scaler;
};
