#pragma once

#include <cstdint>

// Counts the video frames that FFmpeg's decoders hand out in this process, whoever asks for them
// (the video reader decodes inside its own library): a test program that uses this replaces
// avcodec_receive_frame with a counting one that passes every call on to FFmpeg's.

// Video frames decoded since the program started.
std::int64_t video_frames_decoded();
