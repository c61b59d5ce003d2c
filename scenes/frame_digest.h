#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "media/ffmpeg_handles.h"

// A 64-bit digest of a decoded frame's pixels, to make sure that a frame decoded again after a seek
// is the one decoded in sequence. It reads, of each plane, the rows that detection shrinks the
// frame from (about every eighth): enough to tell apart frames that differ anywhere a person would
// see, and detection digests them while they are at hand.
std::uint64_t frame_digest(const AVFrame& frame);

// Builds frame_digest from the rows it reads, in its order: each plane in turn, top to bottom.
class FrameDigestBuilder {
public:
    FrameDigestBuilder(int width, int height);
    void add_row(const std::uint8_t* row, int bytes);
    std::uint64_t digest() const { return value; }

private:
    std::uint64_t value;
};

// A 64-bit digest of every byte of a picture's pixels, so that two pictures with different
// digests are known to differ without reading both.
std::uint64_t picture_digest(const cv::Mat& picture);
