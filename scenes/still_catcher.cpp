/*
 * Numbers incoming frames, converts frame 0 at once and queues references to later ones until the
 * cut rule has decided them. Both add and finish pass newly found cuts to keep_decided, which
 * stores their pictures, then drops decided frames but sets aside the current candidate. Frames
 * must arrive in order, with finish after the last.
 */
#include "scenes/still_catcher.h"

#include <stdexcept>

#include "scenes/frame_digest.h"

StillCatcher::StillCatcher(const SceneCutSettings& settings, const AVStream& stream,
                           StillStore& store)
    : cuts(settings), conversion(stream), store(store) {}

void StillCatcher::add(const AVFrame& frame, cv::Size coded_size,
                       const std::vector<FrameScores>& scores) {
    const std::int64_t number = added++;
    records.push_back({frame.best_effort_timestamp, frame_digest(frame), frame.key_frame != 0});
    if (number == 0) {
        // The first frame is always a still, with no decision to wait for.
        stills.emplace(0, store.add(conversion.convert(frame, coded_size)));
        first_held = 1;
    } else {
        FramePtr reference(av_frame_clone(&frame));
        if (!reference) throw std::runtime_error("out of memory holding a frame");
        held.push_back({std::move(reference), coded_size});
    }
    keep_decided(cuts.advance(scores, false));
}

void StillCatcher::finish(const std::vector<FrameScores>& scores) {
    keep_decided(cuts.advance(scores, true));
}

void StillCatcher::keep_decided(const std::vector<std::int64_t>& found) {
    // Cuts are converted before anything is dropped, since a cut may be the old candidate or a
    // frame the loop below pops.
    for (const std::int64_t cut : found) keep(cut, held_frame(cut));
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

void StillCatcher::keep(std::int64_t number, const HeldFrame& frame) {
    stills.emplace(number, store.add(conversion.convert(*frame.frame, frame.coded_size)));
}
