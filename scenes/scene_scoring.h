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

// Mean absolute difference between two pictures of the same size, on a 0-255 scale.
struct PictureDifference {
    float full = 0;  // hue, saturation and value averaged
    float luma = 0;  // value alone
};

// Hue is circular: 250 and 5 are 11 apart.
PictureDifference picture_difference(const HsvPlanes& a, const HsvPlanes& b);

// How one frame differs from the frames just before it: back[m - 1] is the difference from the
// frame m places earlier (zero where the video has no such frame).
struct FrameScores {
    std::array<PictureDifference, kComparedFrames> back{};
};

// The difference from the frame `frames_back` places earlier, as the settings compare pictures.
float score(const FrameScores& frame, int frames_back, bool luma_only);

// When a new picture starting at `first` lasts at most kMaxFlashFrames frames and then the
// picture from before `first` is back (it differs from frame first - 1 by less than the
// threshold), returns the number of frames it lasted; otherwise 0.
int flash_length(const std::vector<FrameScores>& frames, std::int64_t first,
                 const SceneCutSettings& settings);

// How many frames after a frame the cut rule reads before it decides that frame.
inline constexpr int kDecisionLookAhead = kMaxFlashFrames;

// Decides the frames in order, each as soon as the scores it depends on are known, so that a
// caller can act on a cut while the video is still being decoded.
class CutFinder {
public:
    explicit CutFinder(const SceneCutSettings& settings);

    // `frames` is the score series so far (it only grows between calls; the same vector or an
    // equal prefix). Decides every frame that the known scores settle -- all of them when
    // `complete` says no frame follows -- and returns the cuts among the newly decided frames,
    // ascending.
    std::vector<std::int64_t> advance(const std::vector<FrameScores>& frames, bool complete);

    // Frames decided so far: every frame below this number has its final decision.
    std::int64_t decided() const { return next; }

private:
    bool is_cut(const std::vector<FrameScores>& frames, std::int64_t frame);

    SceneCutSettings settings;
    std::int64_t next = 0;
    std::int64_t last_cut = 0;
    std::int64_t flash_end = 0;  // the frame on which the picture of the last flash came back
};

// The frames on which a new scene starts, ascending and never 0: a frame whose score reaches the
// threshold, at least min_scene_len frames after the previous cut (the start of the video counts
// as one), and not part of a flash. The same as one CutFinder fed the whole series.
std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings);
