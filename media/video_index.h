#pragma once

// What a video's container says of its frames, read once without decoding: how many there are,
// each one's presentation time, and where decoding can start. The frames are numbered in display
// order from 0, as the decoder hands them out.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct VideoIndex {
    // Each frame's timestamp, ascending (so in display order); empty when a packet has none
    // (AVI with B-frames, some MPEG-TS), and the frames are then known only by counting.
    std::vector<std::int64_t> timestamps;
    std::vector<std::int64_t> key_timestamps;  // ascending
    std::int64_t frame_count = 0;
    AVRational time_base{0, 1};
    std::int64_t start = 0;  // the timestamp that counts as time 0: the stream's first
    std::int64_t end = 0;    // the timestamp just past the last frame, when timestamps are known
    double average_fps = 0;  // the stream's own average, for files without timestamps
};

// Reads the index of the video stream that the player plays. Throws std::runtime_error when the
// file cannot be read, or when `cancelled` is set before the reading ends.
VideoIndex scan_video_index(const std::filesystem::path& video,
                            const std::atomic<bool>* cancelled = nullptr);

// The stream's average frame rate, or 25 frames a second where it states none.
double pacing_fps(const VideoIndex& index);

// The frame whose timestamp is `timestamp`, when exactly one frame has it.
std::optional<std::int64_t> frame_with_timestamp(const VideoIndex& index, std::int64_t timestamp);

// Seconds from time 0 at which `frame` is shown; for the frame count itself, the end of the
// video. Without timestamps, frame ÷ average rate.
double frame_seconds(const VideoIndex& index, std::int64_t frame);

// The timestamp of the last key frame shown at or before `frame`'s timestamp and before
// `earlier_than`, if any.
std::optional<std::int64_t> key_timestamp_before(const VideoIndex& index, std::int64_t frame,
                                                 std::optional<std::int64_t> earlier_than = {});

// The frame shown at `seconds` from time 0: the last one that starts at or before it.
std::int64_t frame_at_seconds(const VideoIndex& index, double seconds);
