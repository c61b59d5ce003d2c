#include "scenes/still_catcher.h"

namespace {

// Stills waiting to be converted at most. Cuts come seldom next to frames, so this is reached
// only where cuts follow each other closely; each waiting still holds a decoded picture.
constexpr std::size_t kMostConverting = 4;

}  // namespace

StillCatcher::StillCatcher(const SceneCutSettings& settings, const AVStream& stream,
                           StillStore& store)
    : cuts(settings),
      conversion(std::make_shared<StillConversion>(stream)),
      store(store),
      converting(kMostConverting, [this](StillToKeep& still) { convert(still); }) {}

void StillCatcher::add(const AVFrame& frame, cv::Size coded_size, std::uint64_t digest,
                       const std::vector<FrameScores>& scores) {
    const std::int64_t number = added++;
    records.push_back({frame.best_effort_timestamp, digest, frame.key_frame != 0});
    if (number == 0) {
        // The first frame is always a still, with no decision to wait for.
        keep(0, frame, coded_size);
        first_held = 1;
    } else {
        held.push_back({clone_frame(frame), coded_size});
    }
    keep_decided(cuts.advance(scores, false));
}

void StillCatcher::finish(const std::vector<FrameScores>& scores) {
    keep_decided(cuts.advance(scores, true));
    converting.finish();
}

void StillCatcher::keep_decided(const std::vector<std::int64_t>& found) {
    for (const std::int64_t cut : found) {
        const HeldFrame& frame = held_frame(cut);
        keep(cut, *frame.frame, frame.coded_size);
    }
    if (candidate_number != cuts.candidate()) {
        candidate = {};
        candidate_number = -1;
    }
    while (!held.empty() && first_held < cuts.decided()) {
        if (first_held == cuts.candidate()) {
            candidate = std::move(held.front());
            candidate_number = first_held;
        }
        held.pop_front();
        ++first_held;
    }
}

const StillCatcher::HeldFrame& StillCatcher::held_frame(std::int64_t number) const {
    if (number == candidate_number) return candidate;
    // The front of the queue is frame first_held: when that is 5, frame 7 is at index 2. A number
    // outside the queue makes at() throw.
    return held.at(static_cast<std::size_t>(number - first_held));
}

void StillCatcher::keep(std::int64_t number, const AVFrame& frame, cv::Size coded_size) {
    converting.push({number, clone_frame(frame), coded_size});
}

void StillCatcher::convert(StillToKeep& still) {
    stills.emplace(still.number, store.add(*still.frame, still.coded_size, conversion));
}
