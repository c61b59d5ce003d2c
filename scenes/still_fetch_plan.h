#pragma once

#include <cstdint>
#include <vector>

#include "scenes/frame_record.h"

// How to decode the frames at a few numbers again, knowing what a pass in sequence learnt of every
// frame. Each run decodes forward from `from`: the file's start (the one way that is exact on any
// file), or a key frame reached by seeking, which the frames' timestamps then tell apart.
struct FetchRun {
    std::int64_t from = 0;
    bool seek = false;
    std::vector<std::int64_t> targets;  // ascending
};

// Restarting the decoder at a key frame costs about as much as decoding this many frames.
inline constexpr std::int64_t kSeekCostFrames = 8;

// Whether every frame has a timestamp of its own, so that a frame met after a seek is known.
bool timestamps_identify_frames(const std::vector<FrameRecord>& records);

// The runs that reach every wanted frame (numbers within `records`, ascending, each once) with the
// least decoding: seeking to the key frame before a wanted frame where that decodes less, runs
// that would seek to a frame decoding reaches anyway joined into one, and one run from the start
// when seeking saves nothing or frames cannot be told apart by their timestamps.
std::vector<FetchRun> plan_fetch(const std::vector<FrameRecord>& records,
                                 const std::vector<std::int64_t>& wanted);
