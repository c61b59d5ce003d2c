/*
 * Converts between frames and strip positions by simple proportion, and compares two cut lists by
 * walking them in order. The functions keep no state, and where there are no frames they return an
 * empty list or 0 instead of dividing.
 */
#include "scenes/cut_strip_rules.h"

#include <algorithm>
#include <iterator>

std::vector<float> column_peaks(const std::vector<float>& values, int columns) {
    if (columns <= 0 || values.empty()) return {};
    const auto frames = static_cast<std::int64_t>(values.size());
    std::vector<float> peaks(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        // Each column starts where the one before ends: 10 frames over 4 columns give 0-2, 2-5,
        // 5-7 and 7-10, end excluded, so no peak is lost.
        const std::int64_t first = column * frames / columns;
        // With 3 frames over 6 columns, column 0 would span 0 to 0; the minimum of one frame keeps
        // max_element from an empty range.
        const std::int64_t end = std::max((column + 1) * frames / columns, first + 1);
        peaks[static_cast<std::size_t>(column)] =
            *std::max_element(values.begin() + first, values.begin() + end);
    }
    return peaks;
}

int column_of_frame(std::int64_t frame, std::int64_t frames, int columns) {
    if (frames <= 0) return 0;
    const std::int64_t column = frame * columns / frames;
    return static_cast<int>(std::clamp<std::int64_t>(column, 0, columns - 1));
}

std::int64_t frame_at(double x, double width, std::int64_t frames) {
    if (frames <= 0 || width <= 0) return 0;
    // At x 50 of 200, 1000 frames give frame 250. The right edge gives 1000, which is clamped to
    // 999.
    const auto frame = static_cast<std::int64_t>(x / width * static_cast<double>(frames));
    return std::clamp<std::int64_t>(frame, 0, frames - 1);
}

StripMarks strip_marks(const std::vector<std::int64_t>& shown_cuts,
                       const std::vector<std::int64_t>& new_cuts) {
    StripMarks marks;
    // These set algorithms need ascending input. Shown 10, 50, 90 against new 10, 60, 90 keeps 10
    // and 90, drops 50 and adds 60.
    std::set_intersection(shown_cuts.begin(), shown_cuts.end(), new_cuts.begin(), new_cuts.end(),
                          std::back_inserter(marks.kept));
    std::set_difference(shown_cuts.begin(), shown_cuts.end(), new_cuts.begin(), new_cuts.end(),
                        std::back_inserter(marks.dropped));
    std::set_difference(new_cuts.begin(), new_cuts.end(), shown_cuts.begin(), shown_cuts.end(),
                        std::back_inserter(marks.added));
    return marks;
}
