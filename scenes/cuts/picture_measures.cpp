/*
 * Turns small pictures into numbers: hue, saturation and value planes and a coarse brightness
 * layout of one picture, then how far two of them differ in amount, in shape and in place. The
 * plane comparisons gather whole-number sums before any division, so that no rounding builds up
 * over the pixels. The layout comparisons count on take_out_brightness_and_contrast having run, as
 * it has in to_layout, because their scales rest on mean 0 and deviation 1. Sizes must agree,
 * which the comparisons assert before they read a pixel.
 */
#include "scenes/cuts/picture_measures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <numeric>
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
// _mm_sad_epu8 leaves one sum in each 64-bit half of a register, so a running total is complete
// only once both halves are added.
std::uint64_t lanes_total(__m128i sums) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1];
}

// Plane data need not start on a 16-byte boundary, hence the unaligned load.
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
        // For hues 10 and 240 the two subtractions give 26 and 230, and the minimum keeps 26.
        const __m128i circular = _mm_min_epu8(_mm_sub_epi8(x, y), _mm_sub_epi8(y, x));
        // The absolute difference from zero is the byte itself, so this adds up the 16 hue
        // distances.
        hue = _mm_add_epi64(hue, _mm_sad_epu8(circular, zero));
        saturation = _mm_add_epi64(
            saturation, _mm_sad_epu8(load(saturation_a + index), load(saturation_b + index)));
        value = _mm_add_epi64(value, _mm_sad_epu8(load(value_a + index), load(value_b + index)));
    }
    sums = {lanes_total(hue), lanes_total(saturation), lanes_total(value)};
#endif
    // Takes the last pixels, fewer than 16, after the SSE2 loop, or the whole picture where SSE2
    // is not there. Both loops work in integers, so the totals are the same either way.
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
    // On a new size split allocates fresh memory for its headers, so they have to be handed back
    // to the planes.
    planes = {split[0], split[1], split[2]};
}

void to_layout(const cv::Mat& value, cv::Mat& scratch, Layout& layout) {
    // A picture narrower or lower than one cell still gets one. Otherwise the count rounds down:
    // 100 pixels across make 12 cells, each a little wider than kLayoutCell.
    const cv::Size cells(std::max(1, value.cols / kLayoutCell),
                         std::max(1, value.rows / kLayoutCell));
    cv::resize(value, scratch, cells, 0, 0, cv::INTER_AREA);
    // The cells need floats from here on, since taking out the mean makes some of them negative.
    scratch.convertTo(layout.cells, CV_32F);
    take_out_brightness_and_contrast(layout);
}

void take_out_brightness_and_contrast(Layout& layout) {
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(layout.cells, mean, deviation);
    // A picture with next to no contrast, as a black frame, keeps what little it has unstretched.
    layout.cells = (layout.cells - mean[0]) / std::max(deviation[0], 4.0);
}

float structure_difference(const Layout& a, const Layout& b) {
    CV_Assert(a.cells.size() == b.cells.size() && a.cells.type() == CV_32F);
    // With mean 0 and deviation 1 on both sides, the mean squared difference is 2 - 2r for a
    // correlation of r, so the result is 100 * (1 - r): layouts that correlate at 0.9 score 10.
    const double apart = cv::norm(a.cells, b.cells, cv::NORM_L2SQR);
    // Two unrelated layouts differ by 2 a cell on average: that is 100.
    return static_cast<float>(50.0 * apart / double(std::max<std::size_t>(1, a.cells.total())));
}

float change_concentration(const Layout& a, const Layout& b) {
    CV_Assert(a.cells.size() == b.cells.size() && a.cells.type() == CV_32F);
    cv::Mat apart;
    cv::absdiff(a.cells, b.cells, apart);
    std::vector<float> squares(apart.begin<float>(), apart.end<float>());
    for (float& square : squares) square *= square;
    const double total = std::accumulate(squares.begin(), squares.end(), 0.0);
    // Equal layouts, and empty ones, end here, before the division by the total.
    if (total <= 0) return 0;
    // One past the last cell of the most changed tenth: 25 cells give 2, and fewer than 10 still
    // give 1, so that tenth - 1 is a valid position.
    const auto tenth =
        squares.begin() + std::ptrdiff_t(std::max<std::size_t>(1, squares.size() / 10));
    // Brings the largest squares to the front without sorting the rest; their order does not
    // matter to the sum.
    std::nth_element(squares.begin(), tenth - 1, squares.end(), std::greater<float>());
    return static_cast<float>(std::accumulate(squares.begin(), tenth, 0.0) / total);
}

PictureDifference picture_difference(const HsvPlanes& a, const HsvPlanes& b) {
    const cv::Mat* planes[] = {&a.hue, &a.saturation, &a.value, &b.hue, &b.saturation, &b.value};
    // channel_distance_sums walks each plane as one run of bytes with a single count, so a gap
    // between rows or a plane of another size would make it read the wrong memory.
    for (const cv::Mat* plane : planes) {
        CV_Assert(plane->type() == CV_8UC1 && plane->isContinuous() &&
                  plane->size() == a.hue.size());
    }
    const std::size_t pixels = a.hue.total();
    if (pixels == 0) return {};
    const ChannelSums sums = channel_distance_sums(a, b);
    const auto all_channels = double(sums.hue + sums.saturation + sums.value);
    // If value differs by 30 at every pixel and the other channels agree, full is 10 and luma 30.
    return {static_cast<float>(all_channels / (3.0 * double(pixels))),
            static_cast<float>(double(sums.value) / double(pixels))};
}

namespace {

// The sums of the absolute difference of two 8-bit planes of the same size in each cell of a
// kRegionGrid x kRegionGrid grid, in row order.
std::array<std::uint64_t, kRegionCells> cell_sums(const cv::Mat& a, const cv::Mat& b) {
    std::array<std::uint64_t, kRegionCells> sums{};
    for (int y = 0; y < a.rows; ++y) {
        const std::uint8_t* row_a = a.ptr<std::uint8_t>(y);
        const std::uint8_t* row_b = b.ptr<std::uint8_t>(y);
        std::uint64_t* row_sums =
            sums.data() + std::ptrdiff_t(y * kRegionGrid / a.rows) * kRegionGrid;
        for (int cell = 0; cell < kRegionGrid; ++cell) {
            // Rounding the bounds up gives column x to cell x * kRegionGrid / cols, the rule the
            // rows follow above. Ten columns split at 3, 5 and 8, into cells 3, 2, 3 and 2 wide.
            const int first = (cell * a.cols + kRegionGrid - 1) / kRegionGrid;
            const int end = ((cell + 1) * a.cols + kRegionGrid - 1) / kRegionGrid;
            unsigned total = 0;
            for (int x = first; x < end; ++x) total += unsigned(std::abs(row_a[x] - row_b[x]));
            row_sums[cell] += total;
        }
    }
    return sums;
}

}  // namespace

ChangeRegions change_regions(const cv::Mat& a, const cv::Mat& b) {
    CV_Assert(a.type() == CV_8UC1 && b.type() == CV_8UC1 && a.size() == b.size());
    ChangeRegions regions;
    // Below the grid's size some cells would hold no pixels at all.
    if (a.cols < kRegionGrid || a.rows < kRegionGrid) return regions;
    const std::array<std::uint64_t, kRegionCells> sums = cell_sums(a, b);
    std::array<float, kRegionCells> means{};
    double total = 0;
    double x = 0;
    double y = 0;
    for (int cell = 0; cell < kRegionCells; ++cell) {
        const int column = cell % kRegionGrid;
        const int row = cell / kRegionGrid;
        const int width = ((column + 1) * a.cols + kRegionGrid - 1) / kRegionGrid -
                          (column * a.cols + kRegionGrid - 1) / kRegionGrid;
        const int height = (row + 1) * a.rows / kRegionGrid - row * a.rows / kRegionGrid;
        const double mean = double(sums[std::size_t(cell)]) / double(std::max(1, width * height));
        means[std::size_t(cell)] = static_cast<float>(mean);
        total += mean;
        // Cell centres from -1 (left, top) to 1 (right, bottom).
        x += mean * ((2.0 * column + 1) / kRegionGrid - 1);
        y += mean * ((2.0 * row + 1) / kRegionGrid - 1);
    }
    // Sorting loses which cell a mean came from, so the weighted centre has to be summed in the
    // loop before it.
    std::sort(means.begin(), means.end());
    for (std::size_t rank = 0; rank < regions.ranked.size(); ++rank) {
        // Whole-number division picks positions 0, 3, 7, 11 and 15 of the 16 sorted means.
        regions.ranked[rank] = means[rank * (kRegionCells - 1) / (regions.ranked.size() - 1)];
    }
    // Dividing by the total makes x and y weighted averages of the cell centres, which run from
    // -0.75 to 0.75: a change in the rightmost column alone gives x = 0.75. With no change they
    // stay 0.
    if (total > 0) {
        regions.x = static_cast<float>(x / total);
        regions.y = static_cast<float>(y / total);
    }
    return regions;
}
