#include "media/frame_times.h"

#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// Positioning goes back to the key frame before the frame asked for less this many frames.
constexpr std::int64_t kPositioningMargin = 16;

// Times are compared in whole microseconds, so that the same time worked out along another path
// of floating-point steps still matches; frames are always further apart than that.
std::int64_t time_key(double milliseconds) {
    return std::llround(milliseconds * 1000);
}

}  // namespace

std::optional<double> reader_milliseconds(std::int64_t pts, AVRational time_base,
                                          std::int64_t start_time) {
    if (pts == AV_NOPTS_VALUE || pts == 0 || start_time == AV_NOPTS_VALUE) return std::nullopt;
    if (time_base.num == 0 || time_base.den == 0) return std::nullopt;
    const double seconds_per_tick = static_cast<double>(time_base.num) / time_base.den;
    return static_cast<double>(pts - start_time) * seconds_per_tick * 1000;
}

void FrameTimes::record(std::int64_t frame, double milliseconds) {
    if (frame <= 0 || milliseconds == 0) return;
    const std::int64_t time = time_key(milliseconds);
    if (disputed_times.contains(time)) return;
    const auto known_time = time_by_frame.find(frame);
    if (known_time != time_by_frame.end()) {
        if (known_time->second == time) return;
        disputed_times.insert(time);
        disputed_times.insert(known_time->second);
        frame_by_time.erase(known_time->second);
        time_by_frame.erase(known_time);
        return;
    }
    const auto [known_frame, added] = frame_by_time.emplace(time, frame);
    if (!added) {
        disputed_times.insert(time);
        time_by_frame.erase(known_frame->second);
        frame_by_time.erase(known_frame);
        return;
    }
    time_by_frame.emplace(frame, time);
}

bool FrameTimes::merge_if_agreeing(const FrameTimeList& times) {
    for (const auto& [frame, time] : time_by_frame) {
        // A frame the list has no time for says nothing, but a list shorter than a frame read
        // counts differently.
        const auto index = static_cast<std::size_t>(frame);
        if (index >= times.size()) return false;
        if (times[index] && time_key(*times[index]) != time) return false;
    }
    for (std::size_t frame = 0; frame < times.size(); ++frame) {
        if (times[frame]) record(static_cast<std::int64_t>(frame), *times[frame]);
    }
    return true;
}

std::optional<std::int64_t> FrameTimes::frame_at(double milliseconds) const {
    const auto found = frame_by_time.find(time_key(milliseconds));
    if (found == frame_by_time.end()) return std::nullopt;
    return found->second;
}

void FrameTimes::clear() {
    frame_by_time.clear();
    time_by_frame.clear();
    disputed_times.clear();
}

std::optional<std::int64_t> aim_after_landing_late(std::int64_t aim, std::int64_t frames_late) {
    const std::int64_t next = aim - frames_late - kPositioningMargin;
    if (next < 1) return std::nullopt;
    return next;
}
