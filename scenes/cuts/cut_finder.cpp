/*
 * Scores frames with the cut decision and picks those that start a scene, from a finished series
 * or while frames still arrive. Both ways go through starts_scene and carry last_cut forward, so
 * frames have to be judged in ascending order. In CutFinder, frame_scores grows first and next
 * follows kPeakRadius behind it until the series is complete, so that a peak is judged against
 * scores that no longer change.
 */
#include "scenes/cuts/cut_finder.h"

#include <algorithm>

#include "scenes/cuts/cut_decision.h"

namespace {

// Whether frame i's score is a peak: above every frame's within kPeakRadius before it, and at
// least every frame's within kPeakRadius after it, so that of equal scores the first counts.
bool peaks_at(const std::vector<float>& scores, std::int64_t i) {
    const float score = scores[std::size_t(i)];
    const std::int64_t first = std::max<std::int64_t>(1, i - kPeakRadius);
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t(scores.size()), i + kPeakRadius + 1);
    for (std::int64_t j = first; j < i; ++j) {
        if (scores[std::size_t(j)] >= score) return false;
    }
    for (std::int64_t j = i + 1; j < end; ++j) {
        if (scores[std::size_t(j)] > score) return false;
    }
    return true;
}

// The distance counts from the last cut taken, or from frame 0 before there is one. Neighbours too
// close to that cut still take part in peaks_at: with the last cut at 0 and a length of 15, a 50
// on frame 14 keeps a 40 on frame 15 from starting a scene.
bool starts_scene(const std::vector<float>& scores, std::int64_t i, std::int64_t last_cut,
                  const SceneCutSettings& settings) {
    return i > 0 && i - last_cut >= settings.min_scene_len &&
           scores[std::size_t(i)] >= float(settings.threshold) && peaks_at(scores, i);
}

float score_of(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    if (i == 0) return 0;
    return decision_score(cut_decision(luma_only), window_cues(frames, i, luma_only));
}

}  // namespace

std::vector<float> decision_scores(const std::vector<FrameScores>& frames, bool luma_only) {
    std::vector<float> scores(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        scores[i] = score_of(frames, std::int64_t(i), luma_only);
    }
    return scores;
}

std::vector<std::int64_t> pick_cuts(const std::vector<float>& scores,
                                    const SceneCutSettings& settings) {
    std::vector<std::int64_t> cuts;
    std::int64_t last_cut = 0;
    for (std::int64_t i = 1; i < std::int64_t(scores.size()); ++i) {
        if (starts_scene(scores, i, last_cut, settings)) {
            cuts.push_back(i);
            last_cut = i;
        }
    }
    return cuts;
}

std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings) {
    return pick_cuts(decision_scores(frames, settings.luma_only), settings);
}

CutFinder::CutFinder(const SceneCutSettings& settings) : settings(settings) {}

void CutFinder::score_up_to(const std::vector<FrameScores>& frames, std::int64_t end) {
    while (std::int64_t(frame_scores.size()) < end) {
        frame_scores.push_back(
            score_of(frames, std::int64_t(frame_scores.size()), settings.luma_only));
    }
}

std::int64_t CutFinder::first_open() const {
    const auto scored = std::int64_t(frame_scores.size());
    // Frames nearer to the last cut than min_scene_len can no longer be cuts, so the search starts
    // past them.
    for (std::int64_t frame = std::max(next, last_cut + settings.min_scene_len); frame < scored;
         ++frame) {
        if (frame_scores[std::size_t(frame)] >= float(settings.threshold)) return frame;
    }
    return std::max(next, scored);
}

std::vector<std::int64_t> CutFinder::advance(const std::vector<FrameScores>& frames,
                                             bool complete) {
    const auto known = std::int64_t(frames.size());
    score_up_to(frames, complete ? known : known - kCueLookAhead);
    // With 20 frames scored, settled is 16: frame 15 is the last whose four followers, 16 to 19,
    // have scores. A complete series needs no wait, as peaks_at stops at its end.
    const std::int64_t settled = complete ? known : std::int64_t(frame_scores.size()) - kPeakRadius;
    std::vector<std::int64_t> cuts;
    for (; next < settled; ++next) {
        if (starts_scene(frame_scores, next, last_cut, settings)) {
            cuts.push_back(next);
            last_cut = next;
        }
    }
    return cuts;
}
