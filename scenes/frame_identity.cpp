#include "scenes/frame_identity.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t lane, std::uint64_t word) {
    lane = (lane ^ word) * kMultiplier;
    return lane ^ (lane >> 29);
}

// Four independent lanes let the multiplications of neighbouring words overlap.
void digest_bytes(const unsigned char* bytes, std::size_t count,
                  std::array<std::uint64_t, 4>& lanes) {
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at + 8 * lane, 8);
            lanes[lane] = mix(lanes[lane], word);
        }
    }
    for (; at < count; ++at) lanes[0] = mix(lanes[0], bytes[at]);
}

}  // namespace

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

std::uint64_t picture_digest(const cv::Mat& picture) {
    std::array<std::uint64_t, 4> lanes{1, 2, 3, 4};
    const std::size_t row_bytes = static_cast<std::size_t>(picture.cols) * picture.elemSize();
    for (int row = 0; row < picture.rows; ++row) digest_bytes(picture.ptr(row), row_bytes, lanes);
    std::uint64_t digest = static_cast<std::uint64_t>(picture.type());
    for (const std::uint64_t lane : lanes) digest = mix(digest, lane);
    return digest;
}

bool identical_to_any(const Still& still, const std::vector<Still>& kept) {
    return std::any_of(kept.begin(), kept.end(), [&](const Still& other) {
        return other.size() == still.size() && other.digest() == still.digest() &&
               frames_identical(other.picture(), still.picture());
    });
}
