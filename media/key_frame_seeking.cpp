#include <exception>

#include "app/app.h"
#include "media/frame_index.h"
#include "media/playback_rules.h"

namespace {

// Positionings tried before giving up on a file whose key frames lie elsewhere than its frame
// rate suggests; each further one aims earlier.
constexpr int kPositioningAttempts = 3;

}  // namespace

// Positions the freshly opened reader so that the next frame it returns is `target`, by the
// reader's own positioning, which decodes from the key frame before the frame asked for. It aims
// at the frame before the target, tells by the reported time which frame it landed on, decodes
// on from there, and aims earlier when it landed late. False when it cannot tell which frame it
// landed on, or leaves the reader untouched when the start is as near.
bool App::seek_from_key_frame(int target) {
    const int wanted = target - 1;
    if (wanted < 1 || fps <= 0) return false;
    take_detection_times();
    std::optional<std::int64_t> aim = wanted;
    for (int attempt = 0; attempt < kPositioningAttempts && aim; ++attempt) {
        cap->set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(*aim));
        if (!cap->grab()) return false;
        const double reported = cap->get(cv::CAP_PROP_POS_MSEC);
        const std::optional<std::int64_t> landed = frame_reported_as(reported);
        if (landed && *landed <= wanted) return walk_from_landing(*landed, wanted);
        if (landed) {
            aim = aim_after_landing_late(*aim, *landed - wanted);
        } else if (reported == 0) {
            // One of the last few frames, which the decoder hands out once the file has ended
            // and the reader gives no time: the frames a margin earlier have theirs.
            aim = aim_after_landing_late(*aim, 0);
        } else {
            return false;
        }
    }
    return false;
}

std::optional<std::int64_t> App::frame_reported_as(double milliseconds) {
    if (const auto frame = frame_times.frame_at(milliseconds)) return frame;
    if (frame_index_read) return std::nullopt;
    frame_index_read = true;
    try {
        frame_times.merge_if_agreeing(scan_frame_index(*video_path));
    } catch (const std::exception&) {
        // The reader opened the file; a file the scan cannot read is decoded from the start.
        return std::nullopt;
    }
    return frame_times.frame_at(milliseconds);
}

void App::take_detection_times() {
    if (detection_times_taken) return;
    const FrameTimeList times = scene_detector.reader_frame_times(*video_path);
    if (times.empty()) return;
    frame_times.merge_if_agreeing(times);
    detection_times_taken = true;
}

// The reader has just returned frame `landed`; from here on its count is off from the true
// numbers by what the positioning left, and the frames up to `wanted` are decoded in sequence.
bool App::walk_from_landing(std::int64_t landed, int wanted) {
    reader_count_offset = static_cast<int>(landed) + 1 - reader_frame_position(*cap);
    reader_in_sequence = true;
    while (reader_position() <= wanted) {
        if (!grab_in_sequence()) return false;
    }
    return true;
}
