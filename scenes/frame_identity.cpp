#include "scenes/frame_identity.h"

#include <algorithm>
#include <cstring>

bool frames_identical(const cv::Mat& a, const cv::Mat& b) {
    // The type holds the channel count and the sample depth, so equal types and sizes mean
    // equally long rows of bytes.
    if (a.size != b.size || a.type() != b.type()) return false;
    if (a.empty()) return true;
    if (a.isContinuous() && b.isContinuous()) {
        return std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
    }
    // A frame cut out of a larger picture has gaps between its rows: compare row by row.
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int row = 0; row < a.rows; ++row) {
        if (std::memcmp(a.ptr(row), b.ptr(row), row_bytes) != 0) return false;
    }
    return true;
}

std::optional<std::size_t> first_identical(const Still& still, const std::vector<Still>& kept) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const Still& other) {
        return other.size() == still.size() && other.digest() == still.digest() &&
               frames_identical(other.picture(), still.picture());
    });
    if (found == kept.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kept.begin());
}

bool identical_to_any(const Still& still, const std::vector<Still>& kept) {
    return first_identical(still, kept).has_value();
}
