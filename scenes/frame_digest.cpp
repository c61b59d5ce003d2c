/*
 * Reduces rows of pixels to 64-bit digests that depend on their order as well as their bytes. Both
 * entry points start from the dimensions and chain rows through digest_row, the result of one row
 * seeding the next. frame_digest goes through FrameDigestBuilder, so code already holding the
 * sampled rows gets the same value by adding them in the same order and with the same byte counts.
 * picture_digest also mixes in the Mat type and reads all rows, so its values cannot be compared
 * with those of frame_digest.
 */
#include "scenes/frame_digest.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "scenes/row_prefetch.h"
#include "scenes/small_picture.h"

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

std::uint64_t mix(std::uint64_t digest, std::uint64_t word) {
    digest ^= word + kMultiplier + (digest << 6) + (digest >> 2);
    return digest * kMultiplier;
}

std::uint64_t load(const std::uint8_t* bytes) {
    // Copied rather than cast, since a row need not be aligned to 8 bytes. The word takes the
    // machine's byte order.
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Four words at a time into four lanes of their own: one lane would wait on each multiplication
// before it could take the next word.
std::uint64_t digest_row(std::uint64_t digest, const std::uint8_t* row, int bytes) {
    // A 45-byte row puts 32 bytes into the lanes, the next 8 into lane 0 and the last 5 into the
    // tail.
    std::uint64_t lanes[4] = {digest, digest ^ 1, digest ^ 2, digest ^ 3};
    int offset = 0;
    for (; offset + 32 <= bytes; offset += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = (lanes[lane] ^ load(row + offset + 8 * lane)) * kMultiplier;
        }
    }
    for (; offset + 8 <= bytes; offset += 8) lanes[0] = mix(lanes[0], load(row + offset));
    // Zeroed because the copy fills just 0 to 7 of its bytes.
    std::uint64_t tail = 0;
    std::memcpy(&tail, row + offset, static_cast<std::size_t>(bytes - offset));
    return mix(mix(mix(mix(lanes[0], lanes[1]), lanes[2]), lanes[3]), tail);
}

}  // namespace

FrameDigestBuilder::FrameDigestBuilder(int width, int height)
    : value(mix(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {}

void FrameDigestBuilder::add_row(const std::uint8_t* row, int bytes) {
    value = digest_row(value, row, bytes);
}

std::uint64_t frame_digest(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    FrameDigestBuilder digest(frame.width, frame.height);
    // Without a description the planes cannot be measured, so the digest covers the size alone.
    if (!description) return digest.digest();
    const cv::Size small = small_picture_size(frame.width, frame.height);
    const int planes = av_pix_fmt_count_planes(format);
    for (int plane = 0; plane < planes && frame.data[plane]; ++plane) {
        // The bytes that hold pixels; frame.linesize may add padding, whose contents could differ
        // between two decodings of one frame.
        const int bytes = av_image_get_linesize(format, frame.width, plane);
        if (bytes <= 0) continue;
        const int rows = plane_size(*description, plane, {frame.width, frame.height}).height;
        const int sampled = plane_size(*description, plane, small).height;
        const auto row_at = [&](int y) {
            return frame.data[plane] +
                   std::ptrdiff_t(sampled_row(y, rows, sampled)) * frame.linesize[plane];
        };
        for (int y = 0; y < sampled; ++y) {
            if (y + kRowsAhead < sampled) prefetch_row(row_at(y + kRowsAhead), bytes);
            digest.add_row(row_at(y), bytes);
        }
    }
    return digest.digest();
}

std::uint64_t picture_digest(const cv::Mat& picture) {
    std::uint64_t digest =
        mix(static_cast<std::uint64_t>(picture.cols), static_cast<std::uint64_t>(picture.rows));
    digest = mix(digest, static_cast<std::uint64_t>(picture.type()));
    const int row_bytes = picture.cols * static_cast<int>(picture.elemSize());
    // ptr(y) steps over gaps between rows, so a cut-out picture and its compact copy get the same
    // digest.
    for (int y = 0; y < picture.rows; ++y) digest = digest_row(digest, picture.ptr(y), row_bytes);
    return digest;
}
