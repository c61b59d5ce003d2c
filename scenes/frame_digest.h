#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "media/ffmpeg_handles.h"

// A 64-bit digest of a decoded frame's pixels, to make sure that a frame decoded again after a seek
// is the one decoded in sequence. It reads every eighth row of each plane: enough to tell apart
// frames that differ anywhere a person would see, at a cost small next to decoding the frame.
std::uint64_t frame_digest(const AVFrame& frame);

// A 64-bit digest of every byte of a picture's pixels, so that two pictures with different
// digests are known to differ without reading both.
std::uint64_t picture_digest(const cv::Mat& picture);
