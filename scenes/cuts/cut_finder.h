#pragma once

// Where scenes start, from the cut decision's score of each frame: on a frame whose score reaches
// the threshold and is the highest within kPeakRadius frames on either side, at least
// min_scene_len frames after the cut before it.

#include <cstdint>
#include <vector>

#include "scenes/cuts/cue_window.h"
#include "scenes/cuts/cut_settings.h"

// A transition's score rises and falls over a few frames; its one cut goes where it peaks.
inline constexpr int kPeakRadius = 4;

// How many frames after a frame are read before that frame is decided.
inline constexpr int kDecisionLookAhead = kCueLookAhead + kPeakRadius;

// The score of every frame of a complete series; frame 0, the start, scores 0.
std::vector<float> decision_scores(const std::vector<FrameScores>& frames, bool luma_only);

// The frames on which a new scene starts, ascending and never 0, from complete scores.
std::vector<std::int64_t> pick_cuts(const std::vector<float>& scores,
                                    const SceneCutSettings& settings);

// The same as pick_cuts(decision_scores(frames, settings.luma_only), settings).
std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings);

// Decides the frames in order, each as soon as the cues it depends on are known, so that a caller
// can act on a cut while the video is still being decoded.
class CutFinder {
public:
    explicit CutFinder(const SceneCutSettings& settings);

    // `frames` is the series so far (it only grows between calls; the same vector or an equal
    // prefix). Decides every frame that the known cues settle -- all of them when `complete` says
    // no frame follows -- and returns the cuts among the newly decided frames, ascending.
    std::vector<std::int64_t> advance(const std::vector<FrameScores>& frames, bool complete);

    // Frames decided so far: every frame below this number has its final decision.
    std::int64_t decided() const { return next; }

    // The first frame that a later call may still find to be a cut: before it, every frame is
    // decided or scored too low, so that a caller keeping frames for their pictures can let them
    // go.
    std::int64_t first_open() const;

    // The scores worked out so far, one a frame from the start.
    const std::vector<float>& scores() const { return frame_scores; }
    std::vector<float> take_scores() { return std::move(frame_scores); }

private:
    void score_up_to(const std::vector<FrameScores>& frames, std::int64_t end);

    SceneCutSettings settings;
    std::vector<float> frame_scores;
    std::int64_t next = 0;
    std::int64_t last_cut = 0;
};
