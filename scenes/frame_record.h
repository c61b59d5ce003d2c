#pragma once

#include <cstdint>

// What a pass over a video learns of each frame, to find the frame again later by seeking.
struct FrameRecord {
    std::int64_t timestamp = 0;  // best effort, in the stream's time base; AV_NOPTS_VALUE if none
    std::uint64_t digest = 0;    // frame_digest of its pixels
    bool key = false;            // decoding can start on it
};
