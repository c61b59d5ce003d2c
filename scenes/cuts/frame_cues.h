#pragma once

// The cues measured of each frame against the frames before it: the series the cut decision
// reads.

#include <array>
#include <cstdint>
#include <vector>

#include "scenes/cuts/picture_measures.h"

// How many earlier frames each frame is compared with one by one: enough to see across a flash
// of a few frames back to the picture before it.
inline constexpr int kComparedFrames = 5;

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
    // Where the change from the frame before lies, and the change across the shorter whole span.
    ChangeRegions regions;
    ChangeRegions span_regions;
};

// The difference as the settings compare pictures.
inline float in_mode(const PictureDifference& difference, bool luma_only) {
    return luma_only ? difference.luma : difference.full;
}
