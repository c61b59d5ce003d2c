#pragma once

// The one fitted decision that says where scenes start: trees over the window of cues around a
// frame give a margin, shown on the scale of "感度" (the default 27 is where the decision was best
// on footage it was not fitted on; higher is stricter, in even steps of the margin). A second set
// of trees tells the kind of a cut. Both are fitted by bench/fit_cut_decision.py, for full colour
// and for brightness alone, into the data files beside this one.

#include <string>
#include <string_view>
#include <vector>

#include "scenes/cuts/cue_window.h"
#include "scenes/cuts/fitted_trees.h"

enum class CutKind { hard, blend, wipe, fade };
inline constexpr int kCutKinds = 4;

struct CutDecisionModel {
    FittedTrees cut;                 // the margin that a frame starts a new scene
    std::vector<FittedTrees> kinds;  // one per CutKind, in order: the largest margin names it
    float margin_at_default = 0;     // the margin the default "感度" stands for
    float steps_per_margin = 1;      // steps of "感度" per unit of margin
};

const CutDecisionModel& cut_decision(bool luma_only);

// The decision for a window of cues on the scale of "感度", from 0 up: a frame can start a scene
// when its score reaches the threshold. The surest cuts score above the top of the scale, so that
// the strictest setting still keeps them.
float decision_score(const CutDecisionModel& model, const WindowCues& cues);

// Why a frame was taken for a cut: its kind and the cues that weighed most, with their values.
struct CutReason {
    CutKind kind = CutKind::hard;
    float score = 0;
    struct Cue {
        std::size_t index = 0;  // in the window: see window_cue_names and window_cue_labels
        float value = 0;
        float weight = 0;  // what it added to the margin
    };
    std::vector<Cue> cues;  // the three that added most
};

CutReason explain_cut(const std::vector<FrameScores>& frames, std::int64_t frame, bool luma_only);

std::string_view kind_name(CutKind kind);  // hard, blend, wipe, fade
std::string kind_label(CutKind kind);      // as the window names it
