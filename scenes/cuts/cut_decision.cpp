/*
 * Turns a frame's window of cues into a score on the threshold's scale, and explains a cut by its
 * likeliest kind and its weightiest cues. Both use the model picked by the colour mode, so the
 * cues must be read in that same mode.
 */
#include "scenes/cuts/cut_decision.h"

#include <algorithm>
#include <numeric>

#include "scenes/cuts/cut_settings.h"

namespace {

const CutDecisionModel kFullColour =
#include "scenes/cuts/decision_full_colour.inc"
    ;

const CutDecisionModel kBrightnessOnly =
#include "scenes/cuts/decision_brightness.inc"
    ;

}  // namespace

const CutDecisionModel& cut_decision(bool luma_only) {
    return luma_only ? kBrightnessOnly : kFullColour;
}

float decision_score(const CutDecisionModel& model, const WindowCues& cues) {
    // A margin equal to margin_at_default scores exactly the default threshold. With 10 steps per
    // margin, a margin 0.5 higher scores 5 more.
    const float steps =
        model.steps_per_margin * (margin(model.cut, cues) - model.margin_at_default);
    return std::max(float(SceneCutSettings{}.threshold) + steps, 0.0f);
}

CutReason explain_cut(const std::vector<FrameScores>& frames, std::int64_t frame, bool luma_only) {
    const CutDecisionModel& model = cut_decision(luma_only);
    const WindowCues cues = window_cues(frames, frame, luma_only);
    CutReason reason;
    reason.score = decision_score(model, cues);
    float best = 0;
    for (std::size_t kind = 0; kind < model.kinds.size(); ++kind) {
        const float kind_margin = margin(model.kinds[kind], cues);
        // The first kind is taken whatever its margin, as all may be negative; a tie keeps the
        // earlier kind. The model's kinds must follow the order of CutKind for the cast to hold.
        if (kind == 0 || kind_margin > best) {
            best = kind_margin;
            reason.kind = static_cast<CutKind>(kind);
        }
    }
    std::array<float, kWindowCueCount> weights{};
    add_contributions(model.cut, cues, weights);
    std::array<std::size_t, kWindowCueCount> order;
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                      [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    for (std::size_t rank = 0; rank < 3; ++rank) {
        const std::size_t cue = order[rank];
        // Weights descend from here, so the first that does not favour a cut ends the list, which
        // may hold fewer than three cues.
        if (weights[cue] <= 0) break;
        reason.cues.push_back({cue, cues[cue], weights[cue]});
    }
    return reason;
}

std::string_view kind_name(CutKind kind) {
    switch (kind) {
        case CutKind::hard:
            return "hard";
        case CutKind::blend:
            return "blend";
        case CutKind::wipe:
            return "wipe";
        case CutKind::fade:
            return "fade";
    }
    return "hard";
}

std::string kind_label(CutKind kind) {
    switch (kind) {
        case CutKind::hard:
            return "カット";
        case CutKind::blend:
            return "ディゾルブ";
        case CutKind::wipe:
            return "ワイプ";
        case CutKind::fade:
            return "フェード";
    }
    return {};
}
