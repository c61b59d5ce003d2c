#include "scenes/scene_frame_plan.h"

#include <algorithm>

namespace {

// A decoder restarted after a jump gives its first frame only once its threads are filled again.
constexpr std::int64_t kRestartFrames = 8;
// The video reader aims a positioning this many frames before its target, so that it lands short of
// it, and decodes forward from the key frame at or before that aim.
constexpr std::int64_t kReaderAimsEarlier = 16;

std::int64_t key_frame_at_or_before(std::int64_t frame, const std::vector<std::int64_t>& keys) {
    const auto after = std::upper_bound(keys.begin(), keys.end(), frame);
    return after == keys.begin() ? 0 : *std::prev(after);
}

}  // namespace

bool positioning_is_cheaper(const std::vector<std::int64_t>& starts,
                            const std::vector<std::int64_t>& key_frames) {
    if (starts.empty()) return true;
    std::int64_t by_positioning = 1 + kRestartFrames;
    for (const std::int64_t start : starts) {
        const std::int64_t aim = std::max<std::int64_t>(start - kReaderAimsEarlier, 0);
        by_positioning += start - key_frame_at_or_before(aim, key_frames) + 1 + kRestartFrames;
    }
    const std::int64_t in_one_pass = starts.back() + 1;
    return by_positioning < in_one_pass;
}
