#pragma once

#include <filesystem>

#include "media/frame_times.h"

// The reader's time of every frame of a file, read from its container without decoding: the
// timestamps of the video packets, put into display order. Empty when the container does not
// say exactly which frame is which: a packet without a timestamp (AVI with B-frames, some
// MPEG-TS), or two packets with the same one. Throws std::runtime_error when the file cannot be
// read.
FrameTimeList scan_frame_index(const std::filesystem::path& video);
