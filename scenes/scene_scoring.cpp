#include "scenes/scene_scoring.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct ChannelSums {
    std::uint64_t hue = 0;
    std::uint64_t saturation = 0;
    std::uint64_t value = 0;
};

#ifdef __SSE2__
std::uint64_t lanes_total(__m128i sums) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1];
}

__m128i load(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
#endif

// Sums over all pixels of the absolute difference in each channel. Hue takes the shorter way
// round its circle: unsigned 8-bit wrap-around gives both ways at once, (a - b) and (b - a)
// modulo 256, and the smaller is the distance.
ChannelSums channel_distance_sums(const HsvPlanes& a, const HsvPlanes& b) {
    const std::size_t count = a.hue.total();
    const std::uint8_t *hue_a = a.hue.data, *hue_b = b.hue.data;
    const std::uint8_t *saturation_a = a.saturation.data, *saturation_b = b.saturation.data;
    const std::uint8_t *value_a = a.value.data, *value_b = b.value.data;
    ChannelSums sums;
    std::size_t index = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i hue = zero, saturation = zero, value = zero;
    for (; index + 16 <= count; index += 16) {
        const __m128i x = load(hue_a + index);
        const __m128i y = load(hue_b + index);
        const __m128i circular = _mm_min_epu8(_mm_sub_epi8(x, y), _mm_sub_epi8(y, x));
        hue = _mm_add_epi64(hue, _mm_sad_epu8(circular, zero));
        saturation = _mm_add_epi64(
            saturation, _mm_sad_epu8(load(saturation_a + index), load(saturation_b + index)));
        value = _mm_add_epi64(value, _mm_sad_epu8(load(value_a + index), load(value_b + index)));
    }
    sums = {lanes_total(hue), lanes_total(saturation), lanes_total(value)};
#endif
    for (; index < count; ++index) {
        const auto forward = static_cast<std::uint8_t>(hue_a[index] - hue_b[index]);
        const auto backward = static_cast<std::uint8_t>(hue_b[index] - hue_a[index]);
        sums.hue += std::min(forward, backward);
        sums.saturation +=
            static_cast<std::uint64_t>(std::abs(saturation_a[index] - saturation_b[index]));
        sums.value += static_cast<std::uint64_t>(std::abs(value_a[index] - value_b[index]));
    }
    return sums;
}

}  // namespace

void to_hsv_planes(const cv::Mat& bgr, cv::Mat& hsv_scratch, HsvPlanes& planes) {
    cv::cvtColor(bgr, hsv_scratch, cv::COLOR_BGR2HSV_FULL);
    // The headers share the planes' pixels, so split fills the same memory while the size holds.
    cv::Mat split[3] = {planes.hue, planes.saturation, planes.value};
    cv::split(hsv_scratch, split);
    planes = {split[0], split[1], split[2]};
}

void to_layout(const cv::Mat& value, cv::Mat& scratch, Layout& layout) {
    const cv::Size cells(std::max(1, value.cols / kLayoutCell),
                         std::max(1, value.rows / kLayoutCell));
    cv::resize(value, scratch, cells, 0, 0, cv::INTER_AREA);
    scratch.convertTo(layout.cells, CV_32F);
    take_out_brightness_and_contrast(layout);
}

void take_out_brightness_and_contrast(Layout& layout) {
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(layout.cells, mean, deviation);
    // A picture with next to no contrast, as a black frame, keeps what little it has unstretched.
    layout.cells = (layout.cells - mean[0]) / std::max(deviation[0], 4.0);
}

float structure_difference(const Layout& a, const Layout& b) {
    CV_Assert(a.cells.size() == b.cells.size() && a.cells.type() == CV_32F);
    const double apart = cv::norm(a.cells, b.cells, cv::NORM_L2SQR);
    // Two unrelated layouts differ by 2 a cell on average: that is 100.
    return static_cast<float>(50.0 * apart / double(std::max<std::size_t>(1, a.cells.total())));
}

float change_concentration(const Layout& a, const Layout& b) {
    CV_Assert(a.cells.size() == b.cells.size() && a.cells.type() == CV_32F);
    cv::Mat apart;
    cv::absdiff(a.cells, b.cells, apart);
    std::vector<float> squares(apart.begin<float>(), apart.end<float>());
    for (float& square : squares) square *= square;
    const double total = std::accumulate(squares.begin(), squares.end(), 0.0);
    if (total <= 0) return 0;
    const auto tenth =
        squares.begin() + std::ptrdiff_t(std::max<std::size_t>(1, squares.size() / 10));
    std::nth_element(squares.begin(), tenth - 1, squares.end(), std::greater<float>());
    return static_cast<float>(std::accumulate(squares.begin(), tenth, 0.0) / total);
}

PictureDifference picture_difference(const HsvPlanes& a, const HsvPlanes& b) {
    const cv::Mat* planes[] = {&a.hue, &a.saturation, &a.value, &b.hue, &b.saturation, &b.value};
    for (const cv::Mat* plane : planes) {
        CV_Assert(plane->type() == CV_8UC1 && plane->isContinuous() &&
                  plane->size() == a.hue.size());
    }
    const std::size_t pixels = a.hue.total();
    if (pixels == 0) return {};
    const ChannelSums sums = channel_distance_sums(a, b);
    const auto all_channels = double(sums.hue + sums.saturation + sums.value);
    return {static_cast<float>(all_channels / (3.0 * double(pixels))),
            static_cast<float>(double(sums.value) / double(pixels))};
}

namespace {

// A frame stands out when its change reaches the threshold plus this share of the motion level on
// its calmer side: below 1, so that a cut between two fast-moving scenes (twice the motion or
// so) is still found; well above 0, so that the peaks of a pan that speeds up and slows down are
// not.
constexpr float kMotionAllowance = 0.8f;

// A frame that stands out changes at least as much as these frames just before and after it: the
// last frames before a cut into a calm scene, and the first ones after a cut out of one, have a
// calm side too.
constexpr int kPeakFramesBefore = 2;
constexpr int kPeakFramesAfter = 3;
static_assert(kPeakFramesAfter <= kDecisionLookAhead && kMaxFlashFrames <= kDecisionLookAhead);

// Each half of the span carries at least this share of the change, so that motion that comes to
// rest, whose change all lies in the earlier half, is no transition.
constexpr float kHalfShare = 0.25f;

// No frame in the span changes by more than this share of the whole change above the span's median
// frame, which keeps hard cuts, flashes and bursts of fast motion to the rule for single frames;
// the flicker of old film, which changes every frame about alike, does not count against a blend.
constexpr float kSingleFrameShare = 0.35f;

// A transition's change across a span is at least this many times the change across the span
// before it, and that earlier change, when it is more than quiet, must not add up as a blend's
// does: a picture that drifts, as light does, is no transition however smoothly it changes, even
// as its drift speeds up. Near the video's start, where the span before is not all there, the
// longest comparison that reaches back from the span's start stands in for its change.
constexpr float kGrowthOverSpanBefore = 1.5f;

// The span before a transition drifts when its change reaches this share of its halves added up:
// lower than kAdditiveShare, as a drift wavers more than a blend does, and still above most
// motion over detail.
constexpr float kDriftingShare = 0.75f;

// A long-range change under way has ended when every span's change is below this share of the
// threshold; only then may a further transition give a cut.
constexpr float kQuietShare = 0.5f;

// A gradual transition's change over a span reaches at least this share of its two halves added
// up. A dissolve or a fade moves each pixel one way, about 0.9 to 1 after rounding and grain;
// motion over a detailed picture lands on other detail, about 0.5 to 0.8.
constexpr float kAdditiveShare = 0.88f;

// Two unrelated pictures laid over each other half and half have about 0.71 of the contrast of
// either; photos of real places share some of their layout (light above, darker below) and keep
// more. A frame that shows a still shot laid over another has less contrast than the still shot
// alone and at most this share of the contrast on the straight line between the span's ends (0.68
// to 0.84 in the blends measured). Most motion keeps the contrast about as it is; where it does
// not (the blur of a whip pan, a zoom into a plainer part), the frame keeps neither end's shapes,
// or the ends move; a camera that sets off from a plain part of a photo onto a busier one raises
// the contrast faster and faster, below that line but never below the still shot's own.
constexpr float kContrastDip = 0.875f;

// A picture whose contrast is below this is plain, as a flat colour or black is: it has no contrast
// to lose to a picture laid over it.
constexpr float kPlainContrast = 4;

// A blend into a shot that moves is complete when its contrast has come back: risen by at least
// kLeastContrastRise from its lowest since the blend began, and moving by at most
// kSettledContrastShare of that rise over the next kComparedFrames frames. (At the bottom of a
// dip the contrast is steady too, but has not risen.)
constexpr float kLeastContrastRise = 3;
constexpr float kSettledContrastShare = 0.1f;

// A gradual transition's candidate moves on, frame by frame, while the picture moves away from
// the one before the blend at this share of a blend's pace or more (see
// moves_away_from_old_picture).
constexpr float kFollowPaceShare = 0.25f;

// A frame in a blend with a still shot keeps that shot's shapes: its structure difference from the
// span's end that shows it is at most this (unrelated pictures differ by about 100). A zoom or a
// whip pan leaves the middle frame of a span 57 or more from either end.
constexpr float kKeptShapes = 40;

// ... and the frames next to that end change by at most this share of the threshold, as a shot
// that holds still does, grain and people moving in it included; a zoom that sets off changes
// them by more.
constexpr float kStillShotShare = 0.25f;

// A frame whose shapes stand out changes them at least this many times as much as the frames on
// the busier side, and its colours at least kColourRise times as much: a glitch in the footage, a
// person who jumps between two frames of a low-rate camera, changes one of them by less.
constexpr float kStructureRise = 4.0f;
constexpr float kColourRise = 2.0f;

// ... and its structure difference reaches this share of the threshold, so that tiny changes in
// a still picture, as between a key frame and the frames coded from it, stay below it; a higher
// threshold asks for more here too.
constexpr float kStructureThresholdShare = 0.15f;

// A structure difference of this share of the threshold or more says by itself that another
// picture has come, however the colours flicker around it.
constexpr float kAnotherPictureShare = 1.5f;

// The change of a cut to the same place some time later lies in a few places, where people or
// things moved: their tenth of the picture carries at least this share of it. A camera that jerks
// moves every edge a little (0.84 in a hand-held shot, against 0.97 to 0.99 for a street cut to
// itself 30 s later).
constexpr float kLeastConcentration = 0.9f;

// Shapes lined up with the frame before stand out when they change by at least this share of the
// threshold, and kSteadyRise times as much as those of the frames on the busier side. Between two
// frames of a street that a camera took ten times a second, a person or two moves by 4 to 6 on
// this scale; a cut to the same street or the same old film some time later moves several, by 10
// to 15, 13 to 29 times as much as the frames around it, and 5.7 times as much where a hand-held
// camera shakes by up to 16 pixels a frame.
constexpr float kSteadyThresholdShare = 0.3f;
constexpr float kSteadyRise = 5.0f;

// Motion that slows down after its fastest frame: see peaks_in_motion_that_slows.
constexpr float kSlowingShare = 0.5f;

// A frame that changes less than this many times the motion after it only starts that motion.
constexpr float kMotionGoesOn = 1.2f;

// The picture after a transition is complete when the next frame changes it by at most this share
// of the change into it, and the next kComparedFrames frames by at most kSettledSpanShare of the
// change across the kComparedFrames frames before it.
constexpr float kSettledShare = 0.6f;
constexpr float kSettledSpanShare = 0.5f;

// Below this change across the frames after it, on the score's scale, a picture counts as complete
// however its last steps add up: the encoder's own smoothing of a blend's end, not the blend.
constexpr float kStillBlending = 3.0f;

// A short blend changes each of its frames at least this many times as much as the frames on
// either side of it, and at least kLeastBlendStep; it lasts kShortestBlend to kLongestBlend
// frames; and its shapes change by at most kBlendShapeShare of its colours (summed over its
// frames): a blend moves them gradually, a whip pan across the picture at once.
constexpr float kBlendRise = 2.5f;
// ... and on average at least this many times as much as the frames before it, whose level can
// be set by one busy frame.
constexpr float kBlendOverBefore = 2.0f;
constexpr float kLeastBlendStep = 0.5f;
constexpr int kShortestBlend = 8;
constexpr int kLongestBlend = 2 * kTransitionHalfSpans.back();
constexpr float kBlendShapeShare = 0.4f;
// A blend carries the shapes straight from one picture to the other: its frames' changes of
// shapes add up to at most this share of the change across the span (0.10 to 0.33 in the dissolves
// measured), where a pan over a smooth picture wanders on its way and adds up to more (1.07).
constexpr float kStraightPathShare = 0.5f;
// Shapes that move less than this share as much in the later half of a span as in the earlier
// are the motion of the shot a transition leaves.
constexpr float kDyingShapeShare = 0.5f;

// A picture whose mean brightness is below kDarkBrightness, on 0-255, is next to black, and one
// above kWhiteBrightness next to white.
constexpr float kDarkBrightness = 8;
constexpr float kWhiteBrightness = 247;

// A picture still fading in from black or white moves its brightness by more than this share of
// the way it has to go over the next kComparedFrames frames.
constexpr float kFadingInShare = 0.08f;

// A fade moves the mean brightness by at least this many levels a frame.
constexpr float kFadeStep = 2;

float change(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    return score(frames[static_cast<std::size_t>(i)], 1, luma_only);
}

// The second-largest of value(i) over frames [first, end) of the series (the only one when there
// is one), or -1 when the range is empty. Frame 0 has no change of its own and is left out.
template <typename Value>
float second_largest(std::int64_t first, std::int64_t end, Value value) {
    float largest = -1;
    float second = -1;
    for (std::int64_t i = std::max<std::int64_t>(first, 1); i < end; ++i) {
        const float next_value = value(i);
        if (next_value > largest) {
            second = largest;
            largest = next_value;
        } else if (next_value > second) {
            second = next_value;
        }
    }
    return second >= 0 ? second : largest;
}

float structure_change(const std::vector<FrameScores>& frames, std::int64_t i,
                       int frames_back = 1) {
    return frames[static_cast<std::size_t>(i)].structure[static_cast<std::size_t>(frames_back - 1)];
}

// The change of shapes from the frame before once the two are lined up.
float steady_change(const std::vector<FrameScores>& frames, std::int64_t i) {
    return frames[static_cast<std::size_t>(i)].steady_structure;
}

// Each frame's change in colours as the settings compare pictures, and of shapes as they stand and
// lined up, as a function of the frame.
auto changes_of(const std::vector<FrameScores>& frames, bool luma_only) {
    return [&frames, luma_only](std::int64_t i) { return change(frames, i, luma_only); };
}

auto shapes_of(const std::vector<FrameScores>& frames) {
    return [&frames](std::int64_t i) { return structure_change(frames, i); };
}

auto steady_shapes_of(const std::vector<FrameScores>& frames) {
    return [&frames](std::int64_t i) { return steady_change(frames, i); };
}

std::int64_t end_of_window_after(const std::vector<FrameScores>& frames, std::int64_t i) {
    return std::min(static_cast<std::int64_t>(frames.size()), i + 1 + kMotionWindow);
}

// How much value(j) moves on either side of frame i: over the kMotionWindow frames before it and
// the kMotionWindow frames after it, as far as the series goes, the second-largest, so that one
// stray frame does not set it (-1 where the series has none).
template <typename Value>
float level_before(std::int64_t i, Value value) {
    return second_largest(i - kMotionWindow, i, value);
}

template <typename Value>
float level_after(const std::vector<FrameScores>& frames, std::int64_t i, Value value) {
    return second_largest(i + 1, end_of_window_after(frames, i), value);
}

// The motion on either side of frame i, in colours as the settings compare pictures.
float motion_before(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    return level_before(i, changes_of(frames, luma_only));
}

float motion_after(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    return level_after(frames, i, changes_of(frames, luma_only));
}

// Whether a change of shapes is as large as another picture's would be, whatever the colours do.
bool like_another_picture(float shapes, const SceneCutSettings& settings) {
    return shapes >= kAnotherPictureShare * float(settings.threshold);
}

// Whether the shapes from before frame `first` are back within kMaxFlashFrames frames.
bool structure_comes_back(const std::vector<FrameScores>& frames, std::int64_t first, float floor) {
    const auto count = static_cast<std::int64_t>(frames.size());
    for (int length = 1; length <= kMaxFlashFrames && first + length < count; ++length) {
        if (structure_change(frames, first + length, length + 1) < floor) return true;
    }
    return false;
}

float brightness(const std::vector<FrameScores>& frames, std::int64_t i) {
    return frames[static_cast<std::size_t>(i)].brightness;
}

// How much the mean brightness moved into frame i from the frame before (up is positive).
float brightness_step(const std::vector<FrameScores>& frames, std::int64_t i) {
    return brightness(frames, i) - brightness(frames, i - 1);
}

// Next to black or next to white, as the middle of a fade through either is.
bool is_blank(const std::vector<FrameScores>& frames, std::int64_t i) {
    return i >= 0 &&
           (brightness(frames, i) < kDarkBrightness || brightness(frames, i) > kWhiteBrightness);
}

bool goes_blank(const std::vector<FrameScores>& frames, std::int64_t i) {
    return i >= 1 && is_blank(frames, i) && !is_blank(frames, i - 1);
}

// Whether the picture's brightness changes by the threshold from the frame before, and hardly
// changed into that frame, as in a cut to black; a fade's last step comes after others.
bool jumps_in_brightness(const std::vector<FrameScores>& frames, std::int64_t i,
                         const SceneCutSettings& settings) {
    const float step = std::abs(brightness_step(frames, i));
    const float step_before = i >= 2 ? std::abs(brightness_step(frames, i - 1)) : 0;
    return step >= float(settings.threshold) && step_before < kFadeStep;
}

// Whether frame i is a step of a fade: the brightness moves the same way, by kFadeStep or more,
// into it and out of it, and the shapes hardly change.
bool steps_in_a_fade(const std::vector<FrameScores>& frames, std::int64_t i,
                     const SceneCutSettings& settings) {
    if (i < 1 || i + 1 >= static_cast<std::int64_t>(frames.size())) return false;
    const float into = brightness_step(frames, i);
    const float out_of = brightness_step(frames, i + 1);
    return into * out_of > 0 && std::min(std::abs(into), std::abs(out_of)) >= kFadeStep &&
           structure_change(frames, i) < kStructureThresholdShare * float(settings.threshold);
}

// Whether frame i only starts motion that goes on at its pace: the frames after it change the
// picture nearly as much, in colours and in shapes as they stand and lined up, and its shapes do
// not change as much as another picture's would, as when a camera that stood still swings round. A
// cut changes the picture more than the motion it leads into, or into another picture altogether.
bool starts_motion(const std::vector<FrameScores>& frames, std::int64_t i,
                   const SceneCutSettings& settings) {
    const bool luma = settings.luma_only;
    const float shapes = structure_change(frames, i);
    return change(frames, i, luma) < kMotionGoesOn * motion_after(frames, i, luma) &&
           shapes < kMotionGoesOn * level_after(frames, i, shapes_of(frames)) &&
           steady_change(frames, i) <=
               kMotionGoesOn * level_after(frames, i, steady_shapes_of(frames)) &&
           !like_another_picture(shapes, settings);
}

// Whether frame i is the fastest step of motion that then slows down: the frames before it change
// the picture at least half as much, and the frames after it less and less, from half the
// threshold or more to half that pace or less, as a zoom that rushes in and comes to rest. A cut
// out of motion leads into a picture that is calm at once or that moves at its own pace.
bool peaks_in_motion_that_slows(const std::vector<FrameScores>& frames, std::int64_t i,
                                const SceneCutSettings& settings) {
    const bool luma = settings.luma_only;
    const std::int64_t last = i + kMotionWindow;
    if (last >= static_cast<std::int64_t>(frames.size()) ||
        motion_before(frames, i, luma) < kSlowingShare * change(frames, i, luma)) {
        return false;
    }
    const float first_after = change(frames, i + 1, luma);
    if (first_after < kSlowingShare * float(settings.threshold) ||
        change(frames, last, luma) > kSlowingShare * first_after) {
        return false;
    }
    for (std::int64_t j = i + 2; j <= last; ++j) {
        if (change(frames, j, luma) >= change(frames, j - 1, luma)) return false;
    }
    return true;
}

// Whether value(i) is at least that of every frame just before and after it.
template <typename Value>
bool peaks_at(std::int64_t count, std::int64_t i, Value value) {
    const std::int64_t first = std::max<std::int64_t>(1, i - kPeakFramesBefore);
    const std::int64_t last = std::min(count - 1, i + kPeakFramesAfter);
    for (std::int64_t j = first; j <= last; ++j) {
        if (value(j) > value(i)) return false;
    }
    return true;
}

bool is_local_peak(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only) {
    return peaks_at(static_cast<std::int64_t>(frames.size()), i, changes_of(frames, luma_only));
}

// Whether value(i) is at least `rise` times the level on the busier side of frame i, and at least
// that of every frame just before and after it.
template <typename Value>
bool towers_over_neighbours(const std::vector<FrameScores>& frames, std::int64_t i, float rise,
                            Value value) {
    const float busier = std::max(level_before(i, value), level_after(frames, i, value));
    return value(i) >= rise * busier &&
           peaks_at(static_cast<std::int64_t>(frames.size()), i, value);
}

// Whether the mean brightness steps at frame i by the threshold from one steady level to another:
// over kMotionWindow frames on either side it moves by less than kFadeStep a frame. However much a
// busy texture changes from frame to frame, its brightness holds; a cut to another picture moves
// it at once, where a fade or a pan moves it gradually and a flash brings it back.
bool steps_between_steady_brightness(const std::vector<FrameScores>& frames, std::int64_t i,
                                     const SceneCutSettings& settings) {
    const auto count = static_cast<std::int64_t>(frames.size());
    if (i <= kMotionWindow || i + 1 >= count) return false;
    // The mean of the colour channels moves with hue as well: the frame must change by the
    // threshold as the settings compare pictures too.
    const float threshold = float(settings.threshold);
    if (std::abs(brightness_step(frames, i)) < threshold ||
        change(frames, i, settings.luma_only) < threshold) {
        return false;
    }
    const std::int64_t last = std::min(count - 1, i + kMotionWindow);
    for (std::int64_t j = i - kMotionWindow + 1; j <= last; ++j) {
        if (j != i && std::abs(brightness_step(frames, j)) >= kFadeStep) {
            return false;
        }
    }
    return true;
}

// Whether a brightness step follows frame i closely enough to be the cut that the frames just
// before it only seem to be: a texture whose every frame is new changes them as much as the cut.
bool brightness_step_follows(const std::vector<FrameScores>& frames, std::int64_t i,
                             const SceneCutSettings& settings) {
    const auto count = static_cast<std::int64_t>(frames.size());
    for (std::int64_t j = i + 1; j <= std::min(count - 1, i + kPeakFramesAfter); ++j) {
        if (steps_between_steady_brightness(frames, j, settings)) return true;
    }
    return false;
}

// Whether frame i opens a picture whose every frame changes about as much as the cut into it, as
// a busy texture does: its shapes change as another picture's would and more than on any frame
// near it, the frames after it change the colours nearly as much, and none near it much more.
bool opens_busy_picture(const std::vector<FrameScores>& frames, std::int64_t i,
                        const SceneCutSettings& settings) {
    const auto count = static_cast<std::int64_t>(frames.size());
    if (!like_another_picture(structure_change(frames, i), settings) ||
        !peaks_at(count, i, shapes_of(frames))) {
        return false;
    }
    const bool luma = settings.luma_only;
    const float value = change(frames, i, luma);
    return motion_after(frames, i, luma) * kMotionGoesOn >= value &&
           peaks_at(count, i, [&](std::int64_t j) {
               return j == i ? value : change(frames, j, luma) / kMotionGoesOn;
           });
}

// How far the largest change of a frame in [first, last] stands above the median frame's: one
// frame that carries much of a span's change, where old film's flicker changes every frame alike.
// The range is a span, at most kLongestComparison frames: its changes are sorted in place, as the
// cut rules run on every frame.
float largest_change_above_median(const std::vector<FrameScores>& frames, std::int64_t first,
                                  std::int64_t last, bool luma_only) {
    std::array<float, kLongestComparison> changes{};
    const auto count = static_cast<std::ptrdiff_t>(last - first + 1);
    CV_Assert(count >= 1 && count <= std::ptrdiff_t(changes.size()));
    for (std::ptrdiff_t index = 0; index < count; ++index) {
        changes[std::size_t(index)] = change(frames, first + index, luma_only);
    }
    const auto end = changes.begin() + count;
    const auto middle = changes.begin() + count / 2;
    std::nth_element(changes.begin(), middle, end);
    return *std::max_element(changes.begin(), end) - *middle;
}

// Whether frame i's shapes, once lined up with those of the frame before, change many times as
// much as those of the frames around it, lined up in the same way: the camera's jitter, shake or
// pan taken out, what is left is what moved in front of it, which a cut to the same place some
// time later changes at once. Old film flickers and jitters so that neither its colours nor its
// shapes as they stand show such a cut.
bool stands_out_in_steady_shapes(const std::vector<FrameScores>& frames, std::int64_t i,
                                 const SceneCutSettings& settings) {
    if (i < 1 || is_blank(frames, i) || is_blank(frames, i - 1)) return false;
    const float value = steady_change(frames, i);
    if (value < kSteadyThresholdShare * float(settings.threshold)) return false;
    return towers_over_neighbours(frames, i, kSteadyRise, steady_shapes_of(frames)) &&
           !structure_comes_back(frames, i, kStructureThresholdShare * float(settings.threshold));
}

// Whether frame i, which `rising` says rises above the motion or not, stands out from the frames
// around it: in its colours, at their peak or where a busy texture starts; in a step of its
// brightness; or in its shapes alone.
bool stands_out(const std::vector<FrameScores>& frames, std::int64_t i, bool rising,
                const SceneCutSettings& settings) {
    if (steps_between_steady_brightness(frames, i, settings) ||
        stands_out_in_structure(frames, i, settings) ||
        stands_out_in_steady_shapes(frames, i, settings)) {
        return true;
    }
    return rising && !brightness_step_follows(frames, i, settings) &&
           (is_local_peak(frames, i, settings.luma_only) ||
            opens_busy_picture(frames, i, settings));
}

// The change between frame i and frame i - distance, as far back as the scores reach: across a
// longer distance, the shortest span that covers it.
float change_across(const std::vector<FrameScores>& frames, std::int64_t i, std::int64_t distance,
                    bool luma_only) {
    const FrameScores& now = frames[static_cast<std::size_t>(i)];
    if (distance <= kComparedFrames) return score(now, int(distance), luma_only);
    for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
        if (2 * kTransitionHalfSpans[span] >= distance) {
            return in_mode(now.spans[span].whole, luma_only);
        }
    }
    return 0;
}

// How many frames lie from `since` (or the start of the video, if that is later) to frame i.
std::int64_t frames_between(std::int64_t since, std::int64_t i) {
    return i - std::max<std::int64_t>(since, 0);
}

// The change across the span of kTransitionHalfSpans[span] that ends at `span_start`. Where that
// span is not all there since `since` -- the start of the video, or the last frame that stood
// out, from which on the picture is a new one -- the longest comparison that reaches back from
// span_start no further stands in for it (old film flickers from its first frame on, so that
// change is seldom quiet).
float change_before_span(const std::vector<FrameScores>& frames, std::int64_t span_start,
                         std::size_t span, bool luma_only, std::int64_t since) {
    const std::int64_t reach_back = frames_between(since, span_start);
    if (reach_back >= 2 * kTransitionHalfSpans[span]) {
        return in_mode(frames[static_cast<std::size_t>(span_start)].spans[span].whole, luma_only);
    }
    const std::int64_t reach = reach_back >= 2 * kTransitionHalfSpans.front()
                                   ? 2 * kTransitionHalfSpans.front()
                                   : std::min<std::int64_t>(reach_back, kComparedFrames);
    return reach < 1 ? 0 : change_across(frames, span_start, reach, luma_only);
}

float contrast(const std::vector<FrameScores>& frames, std::int64_t i) {
    return frames[static_cast<std::size_t>(i)].contrast;
}

// Whether the span of kTransitionHalfSpans[span] from `first` to `last` shows a still shot and
// another laid over each other, as a blend between them does: the frames next to one end of the
// span hold still, and a frame one of kTransitionHalfSpans (up to the span's half) away from that
// end -- the span's middle frame, or one nearer the still end where a shorter blend ends or
// starts there -- shows the other picture laid over it. That frame's contrast dips (see
// kContrastDip) below that of the still shot, unless the still shot is plain and has none to
// lose; it keeps the still shot's shapes, which the blend only fades; and it differs from the
// still shot by kHalfShare of the span's change or more, as each half of a blend does and a frame
// that still shows the still shot alone does not.
bool still_shot_laid_over(const std::vector<FrameScores>& frames, std::int64_t first,
                          std::int64_t last, std::size_t span, const SceneCutSettings& settings) {
    const bool luma = settings.luma_only;
    const float whole = in_mode(frames[static_cast<std::size_t>(last)].spans[span].whole, luma);
    const auto contrast_line = [&](std::int64_t frame) {
        const float along = float(frame - first) / float(last - first);
        return contrast(frames, first) + along * (contrast(frames, last) - contrast(frames, first));
    };
    const auto laid_over = [&](std::int64_t still_end, std::int64_t frame, std::size_t shorter) {
        const SpanDifferences& apart =
            frames[static_cast<std::size_t>(std::max(still_end, frame))].spans[shorter];
        return contrast(frames, frame) < kContrastDip * contrast_line(frame) &&
               (contrast(frames, frame) < contrast(frames, still_end) ||
                contrast(frames, still_end) < kPlainContrast) &&
               apart.half_structure <= kKeptShapes &&
               in_mode(apart.half, luma) >= kHalfShare * whole;
    };
    const float still_limit = kStillShotShare * float(settings.threshold);
    const bool still_at_start = motion_after(frames, first, luma) <= still_limit;
    const bool still_at_end = motion_before(frames, last, luma) <= still_limit;
    for (std::size_t shorter = 0; shorter <= span; ++shorter) {
        const int reach = kTransitionHalfSpans[shorter];
        if ((still_at_start && laid_over(first, first + reach, shorter)) ||
            (still_at_end && laid_over(last, last - reach, shorter))) {
            return true;
        }
    }
    return false;
}

// What the span of kTransitionHalfSpans[span] ending at frame `last` shows of a gradual change of
// the threshold or more, as a dissolve or a fade gives and motion does not. `since` is the last
// frame that stood out or ended a blend.
SpanEvidence spans_a_transition(const std::vector<FrameScores>& frames, std::int64_t last,
                                std::size_t span, const SceneCutSettings& settings,
                                std::int64_t since) {
    const int half_span = kTransitionHalfSpans[span];
    const std::int64_t span_start = last - 2 * half_span;
    if (span_start < kComparedFrames) return SpanEvidence::none;
    const bool luma = settings.luma_only;
    const auto span_ending = [&](std::int64_t frame) -> const SpanDifferences& {
        return frames[static_cast<std::size_t>(frame)].spans[span];
    };
    const float whole = in_mode(span_ending(last).whole, luma);
    const float later_half = in_mode(span_ending(last).half, luma);
    const float earlier_half = in_mode(span_ending(last - half_span).half, luma);
    if (whole < float(settings.threshold)) return SpanEvidence::none;
    const bool whole_span_before = frames_between(since, span_start) >= 2 * half_span;
    const float change_before = change_before_span(frames, span_start, span, luma, since);
    if (whole < kGrowthOverSpanBefore * change_before) return SpanEvidence::none;
    if (whole_span_before) {
        const float halves_before = in_mode(span_ending(span_start).half, luma) +
                                    in_mode(span_ending(span_start - half_span).half, luma);
        if (change_before >= kQuietShare * float(settings.threshold) &&
            change_before >= kDriftingShare * halves_before) {
            return SpanEvidence::none;
        }
    }
    if (std::min(later_half, earlier_half) < kHalfShare * whole) return SpanEvidence::none;
    // A still shot blending with one that moves adds up no better than motion does, its frames
    // change by more and more (or less and less) with the moving shot, and its shapes wander
    // with it: its picture laid over the other tells it from motion instead.
    if (still_shot_laid_over(frames, span_start, last, span, settings)) {
        return SpanEvidence::still_shot_laid_over;
    }
    if (whole < kAdditiveShare * (later_half + earlier_half)) return SpanEvidence::none;
    if (largest_change_above_median(frames, span_start + 1, last, luma) >
        kSingleFrameShare * whole) {
        return SpanEvidence::none;
    }
    // A pan across the picture changes it as smoothly, but moves its shapes at every frame; the
    // motion of a shot that blends into a calm one dies away instead.
    float colours = 0;
    float earlier_shapes = 0;
    float later_shapes = 0;
    for (std::int64_t frame = span_start + 1; frame <= last; ++frame) {
        colours += change(frames, frame, luma);
        (frame <= last - half_span ? earlier_shapes : later_shapes) +=
            structure_change(frames, frame);
    }
    const float shapes = earlier_shapes + later_shapes;
    const float shapes_across = frames[static_cast<std::size_t>(last)].spans[span].structure;
    const bool blends =
        (shapes <= kBlendShapeShare * colours && shapes <= kStraightPathShare * shapes_across) ||
        later_shapes <= kDyingShapeShare * earlier_shapes;
    return blends ? SpanEvidence::blend : SpanEvidence::none;
}

// Whether the span of kTransitionHalfSpans[span] that ends at frame i starts at `since` or later.
bool span_starts_from(std::int64_t i, std::size_t span, std::int64_t since) {
    return i - 2 * kTransitionHalfSpans[span] >= since;
}

// Whether every span that starts after `since`, the last frame that stood out or ended a blend,
// has changed the picture by less than kQuietShare of the threshold: a span across a cut measures
// that cut, not a change under way.
bool long_range_quiet(const std::vector<FrameScores>& frames, std::int64_t i, std::int64_t since,
                      const SceneCutSettings& settings) {
    for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
        const SpanDifferences& differences = frames[static_cast<std::size_t>(i)].spans[span];
        if (span_starts_from(i, span, since) && in_mode(differences.whole, settings.luma_only) >=
                                                    kQuietShare * float(settings.threshold)) {
            return false;
        }
    }
    return true;
}

}  // namespace

float in_mode(const PictureDifference& difference, bool luma_only) {
    return luma_only ? difference.luma : difference.full;
}

float score(const FrameScores& frame, int frames_back, bool luma_only) {
    return in_mode(frame.back[static_cast<std::size_t>(frames_back - 1)], luma_only);
}

int flash_length(const std::vector<FrameScores>& frames, std::int64_t first,
                 const SceneCutSettings& settings) {
    const auto count = static_cast<std::int64_t>(frames.size());
    if (first < 1) return 0;
    for (int length = 1; length <= kMaxFlashFrames && first + length < count; ++length) {
        // Frame first + length lies length + 1 frames after the last one before the flash.
        const FrameScores& after = frames[static_cast<std::size_t>(first + length)];
        if (score(after, length + 1, settings.luma_only) < settings.threshold) return length;
    }
    return 0;
}

bool rises_above_motion(const std::vector<FrameScores>& frames, std::int64_t i,
                        const SceneCutSettings& settings) {
    if (i < 1) return false;
    const bool luma = settings.luma_only;
    const float value = change(frames, i, luma);
    if (value < float(settings.threshold)) return false;
    const float before = motion_before(frames, i, luma);
    const float after = motion_after(frames, i, luma);
    const float calmer = before < 0  ? std::max(after, 0.0f)
                         : after < 0 ? before
                                     : std::min(before, after);
    return value >= float(settings.threshold) + kMotionAllowance * calmer;
}

bool stands_out_in_structure(const std::vector<FrameScores>& frames, std::int64_t i,
                             const SceneCutSettings& settings) {
    if (i < 1) return false;
    const float value = structure_change(frames, i);
    const float floor = kStructureThresholdShare * float(settings.threshold);
    if (value < floor) return false;
    if (!towers_over_neighbours(frames, i, kStructureRise, shapes_of(frames))) return false;
    const bool luma = settings.luma_only;
    const float colour_motion =
        std::max(motion_before(frames, i, luma), motion_after(frames, i, luma));
    const bool another_picture = like_another_picture(value, settings);
    // A small change spread over the whole picture is the camera moving, not the scene.
    if (!another_picture &&
        frames[static_cast<std::size_t>(i)].concentration < kLeastConcentration) {
        return false;
    }
    if (!another_picture && change(frames, i, luma) < kColourRise * colour_motion) return false;
    return !structure_comes_back(frames, i, floor);
}

std::int64_t blend_ending_at(const std::vector<FrameScores>& frames, std::int64_t i,
                             const SceneCutSettings& settings) {
    const bool luma = settings.luma_only;
    const auto count = static_cast<std::int64_t>(frames.size());
    if (i + 1 >= count) return -1;
    const float floor = std::max(kBlendRise * motion_after(frames, i, luma), kLeastBlendStep);
    if (change(frames, i, luma) < floor || change(frames, i + 1, luma) >= floor) return -1;
    // The blend may start out of motion that is itself above the floor: each start far enough
    // back is tried, from the shortest blend on.
    float colours = 0;
    float shapes = 0;
    float largest = 0;
    for (std::int64_t first = i;
         first > kMotionWindow && i - first < kLongestBlend && change(frames, first, luma) >= floor;
         --first) {
        colours += change(frames, first, luma);
        shapes += structure_change(frames, first);
        largest = std::max(largest, change(frames, first, luma));
        const std::int64_t length = i - first + 1;
        if (length < kShortestBlend || shapes > kBlendShapeShare * colours) continue;
        if (colours / float(length) < kBlendOverBefore * motion_before(frames, first, luma)) {
            continue;
        }
        const float whole = change_across(frames, i, length + 1, luma);
        if (whole >= float(settings.threshold) && largest <= kSingleFrameShare * whole) {
            return first;
        }
    }
    return -1;
}

namespace {

// How many frames after frame i tell whether its picture is complete: the last frames of a video
// tell nothing of what would follow them.
std::int64_t frames_ahead(const std::vector<FrameScores>& frames, std::int64_t i) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(frames.size()) - 1 - i,
                                  kComparedFrames);
}

// Whether the brightness at frame i is neither next to black or white nor still fading in from
// either: brightening goes on from black, darkening from white, each by a share of how far the
// picture has come.
bool brightness_settled(const std::vector<FrameScores>& frames, std::int64_t i) {
    const std::int64_t ahead = frames_ahead(frames, i);
    if (is_blank(frames, i) || ahead < 1) return false;
    const float now = brightness(frames, i);
    const float later = brightness(frames, i + ahead);
    const float come = later > now ? now : 255 - now;
    return std::abs(later - now) <= kFadingInShare * come + 1;
}

}  // namespace

bool picture_complete(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only,
                      bool out_of_blank) {
    if (!brightness_settled(frames, i)) return false;
    // Out of black or white the brightness tells when the fade is over; the footage's own motion
    // may change it as much as each step of the fade.
    if (out_of_blank) return true;
    const std::int64_t ahead = frames_ahead(frames, i);
    const float into = std::max(change(frames, i, luma_only), change(frames, i - 1, luma_only));
    if (change(frames, i + 1, luma_only) > kSettledShare * into) return false;
    const float span_out_of = score(frames[std::size_t(i + ahead)], int(ahead), luma_only);
    const float span_into = score(frames[std::size_t(i)], kComparedFrames, luma_only);
    if (span_out_of > kSettledSpanShare * span_into) return false;
    // The last stretch of a fade can be slow: as long as the frames after this one go on adding
    // up, the blend goes on.
    float steps_out_of = 0;
    for (std::int64_t j = i + 1; j <= i + ahead; ++j) steps_out_of += change(frames, j, luma_only);
    return span_out_of < kStillBlending || span_out_of < kAdditiveShare * steps_out_of;
}

namespace {

// Whether frame i moves further from the picture before a blend than the frame before it did, at
// kFollowPaceShare or more of the pace at which a blend over kLongestComparison frames would:
// a blend of up to that length keeps the frame that far back on the old picture until its end,
// and after it that change stops growing, while the new shot's motion and grain only waver it.
bool moves_away_from_old_picture(const std::vector<FrameScores>& frames, std::int64_t i,
                                 bool luma_only) {
    const auto farthest = [&](std::int64_t frame) {
        return in_mode(frames[static_cast<std::size_t>(frame)].spans.back().whole, luma_only);
    };
    return farthest(i) - farthest(i - 1) >=
           kFollowPaceShare * farthest(i) / float(kLongestComparison);
}

}  // namespace

bool contrast_settled(const std::vector<FrameScores>& frames, std::int64_t i, std::int64_t since) {
    if (!brightness_settled(frames, i)) return false;
    float lowest = contrast(frames, i);
    for (std::int64_t j = std::max<std::int64_t>(since, 0); j < i; ++j) {
        lowest = std::min(lowest, contrast(frames, j));
    }
    const float rise = contrast(frames, i) - lowest;
    // Near the end of the video fewer frames follow: their pace counts as over all of them.
    const std::int64_t ahead = frames_ahead(frames, i);
    const float moves = std::abs(contrast(frames, i + ahead) - contrast(frames, i)) *
                        float(kComparedFrames) / float(ahead);
    return rise >= kLeastContrastRise && moves <= kSettledContrastShare * rise;
}

CutFinder::CutFinder(const SceneCutSettings& settings) : settings(settings) {}

std::vector<std::int64_t> CutFinder::advance(const std::vector<FrameScores>& frames,
                                             bool complete) {
    const auto count = static_cast<std::int64_t>(frames.size());
    const std::int64_t settled = complete ? count : count - kDecisionLookAhead;
    std::vector<std::int64_t> cuts;
    for (; next < settled; ++next) decide(frames, next, cuts);
    if (complete) end_waiting(frames, cuts);
    return cuts;
}

void CutFinder::decide(const std::vector<FrameScores>& frames, std::int64_t frame,
                       std::vector<std::int64_t>& cuts) {
    const bool rising = rises_above_motion(frames, frame, settings);
    const bool standing_out = stands_out(frames, frame, rising, settings);
    const bool blend_ends = blend_ending_at(frames, frame, settings) > last_cut;
    const SpanFinding span = completes_transition(frames, frame, standing_out);
    const bool transition = span.evidence != SpanEvidence::none || blend_ends;
    if (blend_ends) {
        // No span across the blend gives a further cut; a transition after it still may.
        spans_start_after = frame;
        gradual_under_way = true;
    }
    if (waiting_since >= 0) {
        if (settle_waiting(frames, frame, standing_out, cuts) || waiting_since >= 0) return;
    }
    if (goes_blank(frames, frame) && !jumps_in_brightness(frames, frame, settings) &&
        frame - last_cut >= settings.min_scene_len) {
        // A fade out to black or white, whatever its pace: what comes out of it is a new scene
        // when it is another picture. (A picture that sinks into white can look like a flash to
        // the flash rule, as its brightest parts stay as they were.)
        waiting_since = frame;
        went_blank = frame;
        return;
    }
    if (!is_cut(frames, frame, rising, standing_out, transition)) return;
    if (!transition && !is_blank(frames, frame)) {
        cuts.push_back(frame);
        return;
    }
    waiting_since = frame;
    went_blank = -1;
    // A short blend's cut is on its last frame; one found across a span may lie inside it.
    if (!blend_ends) {
        follows_blend = span.evidence != SpanEvidence::none;
        if (span.evidence == SpanEvidence::still_shot_laid_over) laid_over_since = span.start;
    }
    settle_waiting(frames, frame, false, cuts);
}

// Whether a frame that rises above the motion starts a flash, which then keeps the frames up to
// its end from being cuts.
bool CutFinder::starts_flash(const std::vector<FrameScores>& frames, std::int64_t frame,
                             bool rising) {
    if (!rising) return false;
    const int flash = flash_length(frames, frame, settings);
    if (flash > 0) flash_end = frame + flash;
    return flash > 0;
}

// Returns true when the frame has become the waiting cut.
bool CutFinder::settle_waiting(const std::vector<FrameScores>& frames, std::int64_t frame,
                               bool standing_out, std::vector<std::int64_t>& cuts) {
    // What comes out of black or white is the candidate from its first frame on.
    if (went_blank >= 0 && is_blank(frames, waiting_since) && !is_blank(frames, frame)) {
        waiting_since = frame;
    }
    // A gradual transition's candidate follows the picture for as long as it moves away from the
    // old one, so that where no frame is found complete (a shot that moves keeps changing after
    // the blend) the cut still shows the blend's end rather than its middle.
    if (follows_blend) {
        follows_blend = moves_away_from_old_picture(frames, frame, settings.luma_only);
        if (follows_blend) waiting_since = frame;
    }
    if (picture_complete(frames, frame, settings.luma_only, went_blank >= 0) ||
        (laid_over_since >= 0 && contrast_settled(frames, frame, laid_over_since))) {
        const bool cut = went_blank < 0 || differs_from_before(frames, frame, went_blank);
        if (cut) {
            cuts.push_back(frame);
            last_cut = frame;
        }
        stop_waiting();
        return cut;
    }
    // A picture coming out of black or white stands out as it comes; anything else that stands out
    // is a cut of its own, after the one that waited.
    const bool interrupted =
        standing_out && !is_blank(frames, frame - 1) && flash_length(frames, frame, settings) == 0;
    // A fade waits through black or white; a cut into black that stays black is a scene of its own.
    const bool expired = frame - waiting_since >= kMostSettlingFrames &&
                         (!is_blank(frames, frame) || is_blank(frames, waiting_since));
    if (interrupted || expired) {
        last_cut = waiting_since;
        cuts.push_back(waiting_since);
        stop_waiting();
    }
    return false;
}

void CutFinder::stop_waiting() {
    waiting_since = -1;
    laid_over_since = -1;
    follows_blend = false;
}

void CutFinder::end_waiting(const std::vector<FrameScores>& frames,
                            std::vector<std::int64_t>& cuts) {
    if (waiting_since < 0) return;
    // A fade out at the end of the video leads to no new picture; a cut into black that stays
    // black is a scene of its own.
    const bool faded_out = is_blank(frames, static_cast<std::int64_t>(frames.size()) - 1) &&
                           (went_blank >= 0 || !is_blank(frames, waiting_since));
    if (!faded_out) {
        last_cut = waiting_since;
        cuts.push_back(waiting_since);
    }
    stop_waiting();
}

// Follows the long-range change frame by frame, so that each transition gives its cut once: on
// the first frame where a span shows it, unless a frame that stood out lies within that span or
// the change under way has already given a cut.
CutFinder::SpanFinding CutFinder::completes_transition(const std::vector<FrameScores>& frames,
                                                       std::int64_t frame, bool standing_out) {
    if (long_range_quiet(frames, frame, spans_start_after, settings)) {
        transition_taken = false;
        gradual_under_way = false;
    }
    if (standing_out) {
        spans_start_after = frame;
        transition_taken = true;
    }
    if (transition_taken) return {};
    for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
        if (!span_starts_from(frame, span, spans_start_after)) continue;
        const SpanEvidence evidence =
            spans_a_transition(frames, frame, span, settings, spans_start_after);
        if (evidence != SpanEvidence::none) {
            transition_taken = true;
            gradual_under_way = true;
            return {evidence, frame - 2 * kTransitionHalfSpans[span]};
        }
    }
    return {};
}

// A flash is looked for on every frame that rises above the motion, the highest or not: the
// frame on which a short flash ends changes as much as the one on which it starts.
bool CutFinder::is_cut(const std::vector<FrameScores>& frames, std::int64_t frame, bool rising,
                       bool standing_out, bool transition) {
    if (frame == 0 || frame <= flash_end || starts_flash(frames, frame, rising)) return false;
    const bool hard = standing_out && !ends_fade(frames, frame) &&
                      !steps_in_a_fade(frames, frame, settings) &&
                      !starts_motion(frames, frame, settings) &&
                      !peaks_in_motion_that_slows(frames, frame, settings);
    if (!hard && !transition) return false;
    if (frame - last_cut < settings.min_scene_len) return false;
    last_cut = frame;
    return true;
}

// Whether the picture at `frame` differs by the threshold from the one before `since`, across the
// shortest comparison that reaches back that far.
bool CutFinder::differs_from_before(const std::vector<FrameScores>& frames, std::int64_t frame,
                                    std::int64_t since) const {
    return change_across(frames, frame, frame - (since - 1), settings.luma_only) >=
           float(settings.threshold);
}

// Hue and saturation mean nothing in a black picture, and the conversion sets both to 0 there: the
// last step of a fade to black changes them at once where the brightness hardly changes. Within a
// transition that has given its cut that step is no cut of its own.
bool CutFinder::ends_fade(const std::vector<FrameScores>& frames, std::int64_t frame) const {
    return gradual_under_way &&
           score(frames[static_cast<std::size_t>(frame)], 1, true) < settings.threshold;
}

std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings) {
    return CutFinder(settings).advance(frames, true);
}
