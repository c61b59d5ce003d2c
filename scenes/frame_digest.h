#pragma once

#include <cstdint>

#include "media/ffmpeg_handles.h"

// A 64-bit digest of a decoded frame's pixels, to make sure that a frame decoded again after a seek
// is the one decoded in sequence. It reads every eighth row of each plane: enough to tell apart
// frames that differ anywhere a person would see, at a cost small next to decoding the frame.
std::uint64_t frame_digest(const AVFrame& frame);
