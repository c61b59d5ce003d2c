#pragma once

// The window of cues the cut decision reads around each frame: the frame's own measures, those of
// the frames just before and after it, and how they stand against the motion around them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scenes/cuts/frame_cues.h"

// How many frames after a frame its window reads: enough to see whether the picture that follows
// holds still, as the new shot of a finished transition does, or goes back, as after a flash.
inline constexpr int kCueLookAhead = 6;

inline constexpr int kWindowCueCount = 153;

using WindowCues = std::array<float, kWindowCueCount>;

// The window of frame `i` of the series, comparing pictures as `luma_only` says. Frames beyond
// either end of the series count as unchanged; a window is the same whether the series goes on
// past i + kCueLookAhead or not.
WindowCues window_cues(const std::vector<FrameScores>& frames, std::int64_t i, bool luma_only);

// A short English name of each cue of the window, in order, for reports, and its name as the
// window shows it.
const std::array<std::string_view, kWindowCueCount>& window_cue_names();
const std::array<std::string_view, kWindowCueCount>& window_cue_labels();
