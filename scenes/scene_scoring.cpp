#include "scenes/scene_scoring.h"

#include <algorithm>
#include <cstdlib>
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

float score(const FrameScores& frame, int frames_back, bool luma_only) {
    const PictureDifference& difference = frame.back[static_cast<std::size_t>(frames_back - 1)];
    return luma_only ? difference.luma : difference.full;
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

CutFinder::CutFinder(const SceneCutSettings& settings) : settings(settings) {}

std::vector<std::int64_t> CutFinder::advance(const std::vector<FrameScores>& frames,
                                             bool complete) {
    const auto count = static_cast<std::int64_t>(frames.size());
    const std::int64_t settled = complete ? count : count - kDecisionLookAhead;
    std::vector<std::int64_t> cuts;
    for (; next < settled; ++next) {
        if (is_cut(frames, next)) cuts.push_back(next);
    }
    return cuts;
}

bool CutFinder::is_cut(const std::vector<FrameScores>& frames, std::int64_t frame) {
    if (frame == 0 || frame <= flash_end) return false;
    const float change = score(frames[static_cast<std::size_t>(frame)], 1, settings.luma_only);
    if (change < settings.threshold) return false;
    if (const int flash = flash_length(frames, frame, settings); flash > 0) {
        flash_end = frame + flash;
        return false;
    }
    if (frame - last_cut < settings.min_scene_len) return false;
    last_cut = frame;
    return true;
}

std::vector<std::int64_t> find_cuts(const std::vector<FrameScores>& frames,
                                    const SceneCutSettings& settings) {
    return CutFinder(settings).advance(frames, true);
}
