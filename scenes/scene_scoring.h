#pragma once

// The rules that turn the pictures of a video into scene cuts, free of any decoding, so that
// they can be checked on hand-made pictures and score series.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "scenes/scene_cut_detector.h"

// The longest interruption that counts as a flash: a picture that lasts this many frames or fewer
// and then gives way to the picture from before it is not a new scene.
inline constexpr int kMaxFlashFrames = 4;

// How many earlier frames each frame is compared with: the one just before, and enough more to see
// across a flash back to the picture before it.
inline constexpr int kComparedFrames = kMaxFlashFrames + 1;

// A picture as hue, saturation and value, each an 8-bit plane on 0-255 (hue too, as
// COLOR_BGR2HSV_FULL gives it). Kept as separate planes so that comparing two pictures runs over
// contiguous bytes.
struct HsvPlanes {
    cv::Mat hue;
    cv::Mat saturation;
    cv::Mat value;
};

// Converts an 8-bit BGR picture, reusing the planes' memory when the size is unchanged.
void to_hsv_planes(const cv::Mat& bgr, cv::Mat& hsv_scratch, HsvPlanes& planes);

// Where a picture is light and where dark, in cells of kLayoutCell pixels of the small picture,
// with its overall brightness and contrast taken out: flicker and fades leave it as it is, grain
// and compression average out in a cell, and other things in front of the camera change it.
struct Layout {
    cv::Mat cells;  // 32-bit float, mean 0 and deviation 1 (less for a picture of no contrast)
};

inline constexpr int kLayoutCell = 8;

// Takes the layout of an 8-bit brightness plane, reusing the memory of `scratch`.
void to_layout(const cv::Mat& value, cv::Mat& scratch, Layout& layout);

// Makes a layout of cells that hold the mean brightness of their pixels: takes out the picture's
// overall brightness and contrast.
void take_out_brightness_and_contrast(Layout& layout);

// How much the shapes in two pictures differ, from their layouts of the same size: 0 when the
// same, about 100 when unrelated, up to 200 when one is the negative of the other.
float structure_difference(const Layout& a, const Layout& b);

// The share of the structure difference between two layouts of the same size that lies in the
// tenth of their cells that changed most: about 0.1 when the whole picture changed alike, as when
// the camera moves, near 1 when a few places changed alone, as when people move in a fixed shot;
// 0 when nothing changed.
float change_concentration(const Layout& a, const Layout& b);

// Mean absolute difference between two pictures of the same size, on a 0-255 scale.
struct PictureDifference {
    float full = 0;  // hue, saturation and value averaged
    float luma = 0;  // value alone
};

// Hue is circular: 250 and 5 are 11 apart.
PictureDifference picture_difference(const HsvPlanes& a, const HsvPlanes& b);

// How the picture has moved on over a longer stretch, where a gradual transition shows: the
// difference from the frame `half span` places earlier and from the one twice as far back.
struct SpanDifferences {
    PictureDifference half;
    PictureDifference whole;
    float structure = 0;       // the structure_difference across the whole span
    float half_structure = 0;  // ... and across its later half
};

// The half spans, in frames, over which each frame is compared for gradual transitions: the
// shorter sees a fade through black in each of its halves, the longer a dissolve of two seconds
// as a whole.
inline constexpr std::array<int, 2> kTransitionHalfSpans = {12, 25};

// How many frames back the longest comparison reaches.
inline constexpr int kLongestComparison = 2 * kTransitionHalfSpans.back();

// How one frame differs from the frames before it: back[m - 1] is the difference from the frame m
// places earlier, spans[k] the differences across kTransitionHalfSpans[k] (zero where the video
// has no such frame).
struct FrameScores {
    std::array<PictureDifference, kComparedFrames> back{};
    std::array<SpanDifferences, kTransitionHalfSpans.size()> spans{};
    // structure[m - 1]: structure_difference from the frame m places earlier.
    std::array<float, kComparedFrames> structure{};
    // Mean of the three colour channels on 0-255 (mid-grey where nothing says otherwise): a fade
    // through black or white passes next to 0 or 255, and a fade in keeps moving it.
    float brightness = 128;
    // change_concentration from the frame before (1 where nothing says otherwise).
    float concentration = 1;
    // structure_difference from the frame before once the two are lined up, so that a camera that
    // jitters, shakes or pans leaves it small (see steady_shapes.h).
    float steady_structure = 0;
    // The deviation of the brightness (value) over the picture, on 0-255: two pictures laid over
    // each other, as in the middle of a dissolve, have less of it than either alone.
    float contrast = 0;
};

// The difference as the settings compare pictures.
float in_mode(const PictureDifference& difference, bool luma_only);

// The difference from the frame `frames_back` places earlier, as the settings compare pictures.
float score(const FrameScores& frame, int frames_back, bool luma_only);

// When a new picture starting at `first` lasts at most kMaxFlashFrames frames and then the
// picture from before `first` is back (it differs from frame first - 1 by less than the
// threshold), returns the number of frames it lasted; otherwise 0.
int flash_length(const std::vector<FrameScores>& frames, std::int64_t first,
                 const SceneCutSettings& settings);

// How many frames on each side of a frame show the motion it is weighed against.
inline constexpr int kMotionWindow = 5;

// Whether frame i's change from the frame before rises above the motion around it: it reaches the
// threshold plus most of the motion level on the calmer side, each side's level being the
// second-largest change among its kMotionWindow frames, so that one stray frame does not set it.
// The frames of a pan, a shake or grain change about as much as their neighbours; a cut changes
// more than both the scene it ends and the one it starts, a cut into or out of a calm scene more
// than the calm side.
bool rises_above_motion(const std::vector<FrameScores>& frames, std::int64_t i,
                        const SceneCutSettings& settings);

// How many frames after a frame the cut rule reads before it decides that frame: the motion after
// it, which also covers the frames it must change more than and the longest flash.
inline constexpr int kDecisionLookAhead = kMotionWindow;

// Whether frame i's shapes stand out from those of the frames around it: its structure
// difference from the frame before is at least kStructureRise times the structural motion on the
// busier side (the second-largest of kMotionWindow frames, as for colours) and the largest nearby,
// and it is not a flash. Unless the shapes change as much as another picture's would, its colour
// change rises above the motion on the busier side as well, and the change of shapes lies in a
// few places (change_concentration), not all over the picture as when the camera is knocked.
bool stands_out_in_structure(const std::vector<FrameScores>& frames, std::int64_t i,
                             const SceneCutSettings& settings);

// The first frame of a short blend between two calmer shots that ends on frame i, or -1: a run of
// frames ending on it changes the picture kBlendRise times as fast as the frames after it and on
// average twice as fast as those before it, evenly, by the threshold in all, and without the
// shapes jumping as they do in a whip pan, where the colours change as fast. The run may start
// out of motion that changes each frame by more than the frames after it do, as a shot that moves
// dissolving into a still one.
std::int64_t blend_ending_at(const std::vector<FrameScores>& frames, std::int64_t i,
                             const SceneCutSettings& settings);

// Whether the picture at frame i is complete after a transition: not next to black or white, its
// brightness settled, and the frames after it change it much less than the frames before it did.
// Out of a blank picture, only the brightness is weighed.
bool picture_complete(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only,
                      bool out_of_blank);

// Whether the picture at frame i is complete after a blend into a shot that moves, whose own
// changes keep picture_complete from saying so: its brightness settled, and its contrast, which
// the blend brought down, risen again since frame `since` and now steady.
bool contrast_settled(const std::vector<FrameScores>& frames, std::int64_t i, std::int64_t since);

// How many frames a cut waits at most for the new picture to be complete.
inline constexpr int kMostSettlingFrames = 2 * kTransitionHalfSpans.back();

// What a span of kTransitionHalfSpans shows of a gradual transition.
enum class SpanEvidence {
    none,
    blend,                 // a change that adds up and carries its shapes as a blend does
    still_shot_laid_over,  // a still shot laid over one that moves, its contrast dipping
};

// Decides the frames in order, each as soon as the scores it depends on are known, so that a
// caller can act on a cut while the video is still being decoded.
//
// A frame is a cut when
// - it rises above the motion (above), no frame just before or after it changes more (the last
//   frames before a cut into a calm scene, and the first ones after a cut out of one, have a calm
//   side too) unless it opens a busy texture whose every frame changes as much, it does not start
//   a flash, it does not merely start motion that goes on at its pace (a still camera that swings
//   round), and it is not the fastest step of motion that then slows down frame by frame (a zoom
//   that rushes in and comes to rest); or
// - the mean brightness steps by the threshold between two steady levels, which the frames of a
//   busy texture, however much they change, do not do; the frames just before such a step are no
//   cut of their own; or
// - it stands out in its shapes alone: its structure_difference from the frame before is many
//   times that of the frames around it, and its colours or brightness change more than theirs too,
//   as when a fixed camera is cut to itself later or old film to the same place, where flicker
//   hides the change from the colours (see stands_out_in_structure); or
// - its shapes, lined up with those of the frame before so that the camera's jitter, shake or pan
//   is taken out, change many times as much as those of the frames around it, lined up alike,
//   whatever the colours do: old film of one street cut to the same street later; or
// - it ends a short blend that starts after the last cut (blend_ending_at); or
// - it completes the evidence of a gradual transition: across one of kTransitionHalfSpans the
//   picture has changed by the threshold, half as much again as across the span before, and about
//   as much as its two halves added up (a blend moves each pixel one way; motion over detail does
//   not add up), each half carrying its share and no single frame much more of it than the
//   span's median frame (old film's flicker changes every frame alike), and its frames' changes
//   of shapes add up to little beside the change of shapes across the span (a blend carries them
//   straight from one picture to the other, a pan wanders). Where one of the two shots holds
//   still and the other moves, the changes need not add up, nor the shapes go straight, nor the
//   frames change evenly: it is enough that a frame between the span's middle and the still shot's
//   end, whose frames hold still, shows the two laid over each other, its contrast dipping below
//   that of the still shot and of the span's ends while it keeps the still shot's shapes. Where the
//   span before is not all there since the start of the video or the last frame that stood out, the
//   longest comparison that reaches back from the span's start no further stands in for its change,
//   and need not add up in any way.
// One transition gives one cut: none while the long-range differences of spans that start after
// the last frame that stood out stay up after a cut or such a frame, and none from a span across
// a blend that gave its cut. Either kind keeps min_scene_len from the previous cut.
//
// A gradual transition's cut, and a cut into a picture next to black or white (blank), go on the
// first frame at which the new picture is complete (picture_complete; after a still shot laid
// over a moving one, also once its contrast has come back, contrast_settled). Until then the
// earliest frame stays the candidate -- for a transition found across a span, each next frame
// for as long as the picture goes on moving away from the one before the blend -- and it becomes
// the cut when no such frame comes within kMostSettlingFrames (a fade waits through a blank
// picture, a cut into black that stays black does not), when a cut stands out in the meantime, or
// when the video ends, unless it ends blank after a fade out. A picture that goes blank waits in
// the same way, and gives a cut when what comes out of it differs from what went into it.
class CutFinder {
public:
    explicit CutFinder(const SceneCutSettings& settings);

    // `frames` is the score series so far (it only grows between calls; the same vector or an
    // equal prefix). Decides every frame that the known scores settle -- all of them when
    // `complete` says no frame follows -- and returns the cuts among the newly decided frames,
    // ascending.
    std::vector<std::int64_t> advance(const std::vector<FrameScores>& frames, bool complete);

    // Frames decided so far: every frame below this number has its final decision, except the
    // candidate.
    std::int64_t decided() const { return next; }

    // The one decided frame that may still become a cut, or -1: a caller that keeps the pictures
    // of cuts keeps this frame's too.
    std::int64_t candidate() const { return waiting_since; }

private:
    // What a span ending on a frame shows, and the span's first frame.
    struct SpanFinding {
        SpanEvidence evidence = SpanEvidence::none;
        std::int64_t start = -1;
    };

    SpanFinding completes_transition(const std::vector<FrameScores>& frames, std::int64_t frame,
                                     bool standing_out);
    void decide(const std::vector<FrameScores>& frames, std::int64_t frame,
                std::vector<std::int64_t>& cuts);
    bool is_cut(const std::vector<FrameScores>& frames, std::int64_t frame, bool rising,
                bool standing_out, bool transition);
    bool ends_fade(const std::vector<FrameScores>& frames, std::int64_t frame) const;
    bool starts_flash(const std::vector<FrameScores>& frames, std::int64_t frame, bool rising);
    bool differs_from_before(const std::vector<FrameScores>& frames, std::int64_t frame,
                             std::int64_t since) const;
    bool settle_waiting(const std::vector<FrameScores>& frames, std::int64_t frame,
                        bool standing_out, std::vector<std::int64_t>& cuts);
    void end_waiting(const std::vector<FrameScores>& frames, std::vector<std::int64_t>& cuts);
    void stop_waiting();

    SceneCutSettings settings;
    std::int64_t next = 0;
    std::int64_t last_cut = 0;
    std::int64_t flash_end = 0;  // the frame on which the picture of the last flash came back
    // The last frame that stood out or ended a blend: only spans that start after it give a cut.
    std::int64_t spans_start_after = -kLongestComparison;
    bool transition_taken = false;    // the long-range change now under way has given its cut
    bool gradual_under_way = false;   // ... and that cut was a gradual transition's
    std::int64_t waiting_since = -1;  // a cut waits for its new picture to be complete
    std::int64_t went_blank = -1;     // ... after the picture went blank on this frame
    bool follows_blend = false;       // ... after a blend found across a span, which it follows
    // ... after a still shot laid over one that moves, in a span from this frame on (else -1):
    // its picture is complete once its contrast has come back (contrast_settled)
    std::int64_t laid_over_since = -1;
};

// The frames on which a new scene starts, ascending and never 0 (the start of the video counts as
// a cut). The same as one CutFinder fed the whole series.
std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings);
