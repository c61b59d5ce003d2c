#pragma once

// Shrinks decoded frames to the small BGR pictures that scene detection compares, at a cost small
// next to decoding the frames.

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "media/colour_scaler.h"
#include "media/ffmpeg_handles.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// Pictures are compared at this width at most: enough to tell scenes apart, small enough that
// comparing costs little.
inline constexpr int kSmallPictureWidth = 256;

// kSmallPictureWidth wide with the aspect kept; a narrower frame keeps its size.
cv::Size small_picture_size(int width, int height);

// Shrinks one 8-bit plane: each target pixel is the mean of its span of source columns, taken
// from the source row in the middle of its span of rows. Averaging along the row that is read
// anyway keeps fine detail and noise from dominating; skipping rows keeps memory traffic low.
class PlaneShrinker {
public:
    void shrink(const std::uint8_t* source, int source_stride, cv::Size source_size,
                cv::Mat& target);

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
    // small_picture_size of the frame when empty.
    void make(const AVFrame& frame, cv::Mat& bgr);

private:
    void shrink_planes(const AVFrame& frame, const AVPixFmtDescriptor& format, cv::Size size);
    void convert(const std::uint8_t* const planes[], const int strides[], cv::Size source,
                 AVPixelFormat format, int flags, cv::Mat& bgr);

    // Pixels a row of the converter's input planes and output is rounded up to.
    static constexpr int kConverterRowAlignment = 64;

    std::vector<PlaneShrinker> shrinkers;
    std::vector<cv::Mat> small_planes;
    cv::Mat converted;
    ColourScaler scaler;
};
