#pragma once

// What the cut strip draws, free of any widget: the per-frame values reduced to pixel columns,
// the marks for the cuts shown and for those new settings would give, and where a click lands.

#include <cstdint>
#include <vector>

// The largest value in each column's span of frames, for `columns` columns across all the
// values; a column narrower than a frame shows the frame it lies in. Empty for no columns or no
// values.
std::vector<float> column_peaks(const std::vector<float>& values, int columns);

// The column, of `columns`, in which frame `frame` of `frames` starts.
int column_of_frame(std::int64_t frame, std::int64_t frames, int columns);

// The frame under position `x` (in the same units as `width`) of a strip `width` wide that
// spans `frames` frames; clamped to the video.
std::int64_t frame_at(double x, double width, std::int64_t frames);

// The marks of the strip: the cuts of the gallery shown, split by whether a detection with the
// new settings would keep them, and the cuts that only the new settings give.
struct StripMarks {
    std::vector<std::int64_t> kept;
    std::vector<std::int64_t> dropped;
    std::vector<std::int64_t> added;
    bool operator==(const StripMarks&) const = default;
};

// Both lists ascending.
StripMarks strip_marks(const std::vector<std::int64_t>& shown_cuts,
                       const std::vector<std::int64_t>& new_cuts);
