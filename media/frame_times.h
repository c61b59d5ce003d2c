#pragma once

// Which frame of a file is which, told by the time the video reader reports after reading it
// (CAP_PROP_POS_MSEC). The reader's own frame count is only an estimate once it has been
// positioned; the time it reports is the frame's timestamp, and where a file's timestamps are
// distinct it names the frame exactly.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

// Frame number to the reader's time of it, for every frame of a file in order; none where the
// time is not known to be the one the reader reports.
using FrameTimeList = std::vector<std::optional<double>>;

// The time in milliseconds that the reader reports after reading a frame with the timestamp
// `pts` (best effort, in the stream's time base): the time from the stream's start. None where
// the reader reports something else instead: for a frame without a timestamp, or stamped 0, it
// reports the decoding time of a packet, which depends on how far the decoder runs ahead.
std::optional<double> reader_milliseconds(std::int64_t pts, AVRational time_base,
                                          std::int64_t start_time);

// Known-exact pairs of frame number and reported time for one file.
class FrameTimes {
public:
    // Notes that frame `frame` reports `milliseconds`. Frame 0 is passed over: on many files the
    // reader reports a decoding time for it (it is stamped 0), and seeking never needs to land
    // on it. So is a time of 0, which the reader reports for a frame it knows no time of (the
    // last few, handed out once the file has ended). A time met with two frames, or a frame met
    // with two times, is trusted no more.
    void record(std::int64_t frame, double milliseconds);

    // Records every known time of `times` when none contradicts what is recorded already;
    // returns whether they agreed. A list that disagrees counts its frames otherwise than the
    // reader, and none of it is taken.
    bool merge_if_agreeing(const FrameTimeList& times);

    // The frame that reports `milliseconds`, when exactly one is known to.
    std::optional<std::int64_t> frame_at(double milliseconds) const;

    void clear();

private:
    std::unordered_map<std::int64_t, std::int64_t> frame_by_time;  // keyed by whole microseconds
    std::unordered_map<std::int64_t, std::int64_t> time_by_frame;
    std::unordered_set<std::int64_t> disputed_times;
};

// Where to aim the reader's positioning next after aiming at `aim` landed `frames_late` frames
// past the frame wanted: as much earlier, and the positioning's margin more, since positioning
// goes back to a key frame and a later key frame is what made it land late. None when that would
// be before frame 1: the start is then as near.
std::optional<std::int64_t> aim_after_landing_late(std::int64_t aim, std::int64_t frames_late);
