#include "scenes/cuts/cue_window.h"

#include <algorithm>
#include <string>

namespace {

// A measure of one frame, by name, for the window to read at several places.
struct FrameMeasure {
    std::string_view name;
    std::string_view label;  // as the window names it
    float (*of)(const FrameScores& frame, bool luma_only);
    // The value for a frame beyond the ends of the series: a difference is none, a picture's own
    // property that of the nearest frame.
    bool of_the_picture = false;
};

float mode(const PictureDifference& difference, bool luma_only) {
    return in_mode(difference, luma_only);
}

// Every measure of a frame, read at the frame itself.
constexpr FrameMeasure kOwnMeasures[] = {
    {"change", "変化", [](const FrameScores& f, bool l) { return mode(f.back[0], l); }},
    {"change_2_back", "2つ前との変化",
     [](const FrameScores& f, bool l) { return mode(f.back[1], l); }},
    {"change_3_back", "3つ前との変化",
     [](const FrameScores& f, bool l) { return mode(f.back[2], l); }},
    {"change_4_back", "4つ前との変化",
     [](const FrameScores& f, bool l) { return mode(f.back[3], l); }},
    {"change_5_back", "5つ前との変化",
     [](const FrameScores& f, bool l) { return mode(f.back[4], l); }},
    {"change_12_back", "12前との変化",
     [](const FrameScores& f, bool l) { return mode(f.spans[0].half, l); }},
    {"change_24_back", "24前との変化",
     [](const FrameScores& f, bool l) { return mode(f.spans[0].whole, l); }},
    {"change_25_back", "25前との変化",
     [](const FrameScores& f, bool l) { return mode(f.spans[1].half, l); }},
    {"change_50_back", "50前との変化",
     [](const FrameScores& f, bool l) { return mode(f.spans[1].whole, l); }},
    {"shapes", "形の変化", [](const FrameScores& f, bool) { return f.structure[0]; }},
    {"shapes_2_back", "2つ前との形の変化",
     [](const FrameScores& f, bool) { return f.structure[1]; }},
    {"shapes_5_back", "5つ前との形の変化",
     [](const FrameScores& f, bool) { return f.structure[4]; }},
    {"shapes_12_back", "12前との形の変化",
     [](const FrameScores& f, bool) { return f.spans[0].half_structure; }},
    {"shapes_24_back", "24前との形の変化",
     [](const FrameScores& f, bool) { return f.spans[0].structure; }},
    {"shapes_25_back", "25前との形の変化",
     [](const FrameScores& f, bool) { return f.spans[1].half_structure; }},
    {"shapes_50_back", "50前との形の変化",
     [](const FrameScores& f, bool) { return f.spans[1].structure; }},
    {"lined_up_shapes", "揃えた形の変化",
     [](const FrameScores& f, bool) { return f.steady_structure; }},
    {"concentration", "変化の集中", [](const FrameScores& f, bool) { return f.concentration; }},
    {"brightness", "明るさ", [](const FrameScores& f, bool) { return f.brightness; }, true},
    {"contrast", "コントラスト", [](const FrameScores& f, bool) { return f.contrast; }, true},
    {"least_changed_cell", "最も変わらない区画",
     [](const FrameScores& f, bool) { return f.regions.ranked[0]; }},
    {"lower_quartile_cell", "区画の下位四分位",
     [](const FrameScores& f, bool) { return f.regions.ranked[1]; }},
    {"median_cell", "区画の中央値", [](const FrameScores& f, bool) { return f.regions.ranked[2]; }},
    {"upper_quartile_cell", "区画の上位四分位",
     [](const FrameScores& f, bool) { return f.regions.ranked[3]; }},
    {"most_changed_cell", "最も変わった区画",
     [](const FrameScores& f, bool) { return f.regions.ranked[4]; }},
    {"change_x", "変化の横位置", [](const FrameScores& f, bool) { return f.regions.x; }},
    {"change_y", "変化の縦位置", [](const FrameScores& f, bool) { return f.regions.y; }},
    {"least_changed_cell_24_back", "24前と最も変わらない区画",
     [](const FrameScores& f, bool) { return f.span_regions.ranked[0]; }},
    {"lower_quartile_cell_24_back", "24前との区画の下位四分位",
     [](const FrameScores& f, bool) { return f.span_regions.ranked[1]; }},
    {"median_cell_24_back", "24前との区画の中央値",
     [](const FrameScores& f, bool) { return f.span_regions.ranked[2]; }},
    {"upper_quartile_cell_24_back", "24前との区画の上位四分位",
     [](const FrameScores& f, bool) { return f.span_regions.ranked[3]; }},
    {"most_changed_cell_24_back", "24前と最も変わった区画",
     [](const FrameScores& f, bool) { return f.span_regions.ranked[4]; }},
    {"brightness_change", "明るさの変化",
     [](const FrameScores& f, bool) { return f.back[0].luma; }},
};

// The measures also read at the frames around, and where.
constexpr std::size_t kNeighbourMeasures[] = {0, 9, 16, 17, 18, 19, 20, 22, 24, 25, 26, 6};
constexpr int kNeighbourOffsets[] = {-3, -2, -1, 1, 2, 3, kCueLookAhead};

// The measures weighed against the motion around them: the largest and the median before (up to
// kContextBefore frames) and after (up to kCueLookAhead frames).
constexpr std::size_t kContextMeasures[] = {0, 9, 16, 22};
constexpr int kContextBefore = 15;

// How far back the lowest and highest brightness and contrast are looked for: a fade through
// black passes near black within this many frames before its new picture.
constexpr int kExtremesBack = 30;

constexpr std::size_t kOwnCount = std::size(kOwnMeasures);
constexpr std::size_t kCount = kOwnCount +
                               std::size(kNeighbourMeasures) * std::size(kNeighbourOffsets) +
                               7 * std::size(kContextMeasures) + 4 + 2 + 2;
static_assert(kCount == kWindowCueCount);

float measure_at(const std::vector<FrameScores>& frames, std::int64_t j, std::size_t measure,
                 bool luma_only) {
    const FrameMeasure& m = kOwnMeasures[measure];
    const auto count = std::int64_t(frames.size());
    if (j >= 0 && j < count) return m.of(frames[std::size_t(j)], luma_only);
    if (!m.of_the_picture || count == 0) return 0;
    return m.of(frames[std::size_t(std::clamp<std::int64_t>(j, 0, count - 1))], luma_only);
}

// The largest and the median of a measure over frames [first, end) within the series; zeros for
// none.
std::pair<float, float> largest_and_median(const std::vector<FrameScores>& frames,
                                           std::int64_t first, std::int64_t end,
                                           std::size_t measure, bool luma_only) {
    first = std::max<std::int64_t>(first, 0);
    end = std::min<std::int64_t>(end, std::int64_t(frames.size()));
    if (end <= first) return {0, 0};
    float values[kContextBefore];
    std::size_t taken = 0;
    for (std::int64_t j = first; j < end && taken < std::size(values); ++j) {
        values[taken++] = measure_at(frames, j, measure, luma_only);
    }
    float* middle = values + taken / 2;
    std::nth_element(values, middle, values + taken);
    const float median = *middle;
    return {*std::max_element(values, values + taken), median};
}

// The sum of the changes from one frame to the next over the `frames` frames up to i: as much as
// the change across them for a blend, more for motion that goes to and fro.
float changes_added_up(const std::vector<FrameScores>& frames, std::int64_t i, int span,
                       bool luma_only) {
    float total = 0;
    for (std::int64_t j = std::max<std::int64_t>(i - span + 1, 0); j <= i; ++j) {
        total += measure_at(frames, j, 0, luma_only);
    }
    return total;
}

class WindowWriter {
public:
    explicit WindowWriter(WindowCues& cues) : cues(cues) {}
    void put(float value) { cues[written++] = value; }
    std::size_t count() const { return written; }

private:
    WindowCues& cues;
    std::size_t written = 0;
};

}  // namespace

WindowCues window_cues(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    WindowCues cues{};
    WindowWriter out(cues);
    for (std::size_t measure = 0; measure < kOwnCount; ++measure) {
        out.put(measure_at(frames, i, measure, luma_only));
    }
    for (const std::size_t measure : kNeighbourMeasures) {
        for (const int offset : kNeighbourOffsets) {
            out.put(measure_at(frames, i + offset, measure, luma_only));
        }
    }
    for (const std::size_t measure : kContextMeasures) {
        const auto [before_largest, before_median] =
            largest_and_median(frames, i - kContextBefore, i, measure, luma_only);
        const auto [after_largest, after_median] =
            largest_and_median(frames, i + 1, i + 1 + kCueLookAhead, measure, luma_only);
        out.put(before_largest);
        out.put(before_median);
        out.put(after_largest);
        out.put(after_median);
        // The same as ratios, which hold alike for footage that moves a little or a lot.
        const float own = measure_at(frames, i, measure, luma_only);
        out.put(own / (std::max(before_median, after_median) + 1));
        out.put(own / (before_largest + 1));
        out.put(own / (after_largest + 1));
    }
    float darkest = 255, lightest = 0, least_contrast = 255, most_contrast = 0;
    for (std::int64_t j = i - kExtremesBack; j <= i; ++j) {
        const float brightness = measure_at(frames, j, 18, luma_only);
        const float contrast = measure_at(frames, j, 19, luma_only);
        darkest = std::min(darkest, brightness);
        lightest = std::max(lightest, brightness);
        least_contrast = std::min(least_contrast, contrast);
        most_contrast = std::max(most_contrast, contrast);
    }
    out.put(darkest);
    out.put(lightest);
    out.put(least_contrast);
    out.put(most_contrast);
    out.put(changes_added_up(frames, i, 2 * kTransitionHalfSpans[0], luma_only));
    out.put(changes_added_up(frames, i, 2 * kTransitionHalfSpans[1], luma_only));
    out.put(static_cast<float>(std::min<std::int64_t>(i, 2 * kLongestComparison)));
    out.put(static_cast<float>(
        std::clamp<std::int64_t>(std::int64_t(frames.size()) - 1 - i, 0, kCueLookAhead)));
    return cues;
}

namespace {

// The names of the window's cues in order, built from the names of the measures as `name_of`
// gives them and the words for where they are read.
struct CueWords {
    std::string_view (*name_of)(const FrameMeasure& measure);
    std::string (*at)(std::string_view name, int offset);
    // largest and median before, largest and median after, and the frame's own value over the
    // larger median, the largest before and the largest after
    std::array<std::string_view, 7> context;
    std::array<std::string_view, 8> others;
};

std::array<std::string_view, kWindowCueCount> cue_names(const CueWords& words,
                                                        std::vector<std::string>& built) {
    for (const FrameMeasure& m : kOwnMeasures) built.emplace_back(words.name_of(m));
    for (const std::size_t measure : kNeighbourMeasures) {
        for (const int offset : kNeighbourOffsets) {
            built.push_back(words.at(words.name_of(kOwnMeasures[measure]), offset));
        }
    }
    for (const std::size_t measure : kContextMeasures) {
        for (const std::string_view part : words.context) {
            built.push_back(std::string(words.name_of(kOwnMeasures[measure])) + std::string(part));
        }
    }
    for (const std::string_view other : words.others) built.emplace_back(other);
    std::array<std::string_view, kWindowCueCount> views{};
    for (std::size_t k = 0; k < views.size(); ++k) views[k] = built.at(k);
    return views;
}

std::string signed_offset(int offset) {
    return (offset > 0 ? "+" : "") + std::to_string(offset);
}

}  // namespace

const std::array<std::string_view, kWindowCueCount>& window_cue_names() {
    static std::vector<std::string> built;
    static const auto names = cue_names(
        {[](const FrameMeasure& m) { return m.name; },
         [](std::string_view name, int offset) {
             return std::string(name) + "@" + signed_offset(offset);
         },
         {"_largest_before", "_median_before", "_largest_after", "_median_after", "_over_median",
          "_over_largest_before", "_over_largest_after"},
         {"darkest_before", "lightest_before", "least_contrast_before", "most_contrast_before",
          "changes_added_up_24", "changes_added_up_50", "frames_since_start", "frames_to_end"}},
        built);
    return names;
}

const std::array<std::string_view, kWindowCueCount>& window_cue_labels() {
    static std::vector<std::string> built;
    static const auto labels =
        cue_names({[](const FrameMeasure& m) { return m.label; },
                   [](std::string_view label, int offset) {
                       return std::string(label) + "（" + signed_offset(offset) + "）";
                   },
                   {"・前の最大", "・前の中央値", "・後の最大", "・後の中央値", "・中央値との比",
                    "・前の最大との比", "・後の最大との比"},
                   {"前の最も暗い明るさ", "前の最も明るい明るさ", "前の最も低いコントラスト",
                    "前の最も高いコントラスト", "24フレームの変化の和", "50フレームの変化の和",
                    "開始からのフレーム数", "終わりまでのフレーム数"}},
                  built);
    return labels;
}
