/*
 * Plans how to decode wanted frames again as a list of runs, each starting at frame 0 or a key
 * frame and decoding on through its targets. plan_fetch groups targets greedily, then weighs the
 * total against one run from the start, which is also the fallback when timestamps cannot identify
 * frames. It relies on `wanted` being in ascending order.
 */
#include "scenes/still_fetch_plan.h"

#include <algorithm>
#include <unordered_set>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// The last key frame at or before `frame`; 0 when there is none.
std::int64_t key_frame_before(const std::vector<std::int64_t>& key_frames, std::int64_t frame) {
    const auto after = std::upper_bound(key_frames.begin(), key_frames.end(), frame);
    return after == key_frames.begin() ? 0 : *(after - 1);
}

std::int64_t frames_decoded(const std::vector<FetchRun>& runs) {
    std::int64_t total = 0;
    for (const FetchRun& run : runs) {
        // Both ends are decoded: from key frame 50 to a last target of 60 is 11 frames, plus
        // kSeekCostFrames for the seek.
        total += run.targets.back() - run.from + 1 + (run.seek ? kSeekCostFrames : 0);
    }
    return total;
}

std::vector<FetchRun> one_run_from_the_start(const std::vector<std::int64_t>& wanted) {
    return {FetchRun{0, false, wanted}};
}

}  // namespace

bool timestamps_identify_frames(const std::vector<FrameRecord>& records) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(records.size());
    for (const FrameRecord& record : records) {
        if (record.timestamp == AV_NOPTS_VALUE || !seen.insert(record.timestamp).second) {
            return false;
        }
    }
    return true;
}

std::vector<FetchRun> plan_fetch(const std::vector<FrameRecord>& records,
                                 const std::vector<std::int64_t>& wanted) {
    if (wanted.empty()) return {};
    if (!timestamps_identify_frames(records)) return one_run_from_the_start(wanted);
    std::vector<std::int64_t> key_frames;
    for (std::size_t frame = 0; frame < records.size(); ++frame) {
        if (records[frame].key) key_frames.push_back(static_cast<std::int64_t>(frame));
    }
    std::vector<FetchRun> runs;
    for (const std::int64_t target : wanted) {
        const std::int64_t key = key_frame_before(key_frames, target);
        // Decoding on from the last target reaches this one for less than a restart costs.
        if (!runs.empty() && key <= runs.back().targets.back() + kSeekCostFrames) {
            runs.back().targets.push_back(target);
        } else {
            // A run from frame 0 needs no seek, so it is not charged for one.
            runs.push_back({key, key > 0, {target}});
        }
    }
    // One run from frame 0 decodes wanted.back() + 1 frames. On a tie it wins, as it gets there
    // without seeking.
    if (frames_decoded(runs) >= wanted.back() + 1) return one_run_from_the_start(wanted);
    return runs;
}
