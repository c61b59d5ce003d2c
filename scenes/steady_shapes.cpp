#include "scenes/steady_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

namespace {

// See most_shift.
constexpr int kMostCameraShift = 16;

// Steps from the profiles' shift at most: each tries the eight shifts around the best so far.
constexpr int kMostRefiningSteps = 3;

// The offsets best_offset weighs at most along one axis.
constexpr std::size_t kMostOffsets = 2 * kMostCameraShift + 1;

void take_out_mean(std::vector<float>& profile) {
    if (profile.empty()) return;
    const float mean =
        std::accumulate(profile.begin(), profile.end(), 0.0f) / float(profile.size());
    for (float& value : profile) value -= mean;
}

void profile_of(const cv::Mat& value, int dimension, std::vector<float>& profile) {
    cv::Mat means;
    cv::reduce(value, means, dimension, cv::REDUCE_AVG, CV_32F);
    profile.assign(means.begin<float>(), means.end<float>());
    take_out_mean(profile);
}

// The offset within most_shift that best lines `before` up with `now`: each offset compares the
// same middle part of `now`, with the mean of each side taken out again over that part, as a
// profile moved by a shift loses the brightness of its ends. Every offset's sums are taken side by
// side, each in the order of its own elements, so that the processor works on all of them at once.
int best_offset(const std::vector<float>& now, const std::vector<float>& before) {
    const int size = static_cast<int>(now.size());
    if (size == 0 || before.size() != now.size()) return 0;
    const int reach = most_shift(size);
    const int compared = size - 2 * reach;
    const auto offsets = static_cast<std::size_t>(2 * reach + 1);
    const float mean_now = std::accumulate(now.begin() + reach, now.end() - reach, 0.0f) / compared;
    // Offset -reach + o compares `now` with before[o + x] for x in [reach, reach + compared).
    std::array<float, kMostOffsets> means_before{};
    for (int x = 0; x < compared; ++x) {
        const float* from = before.data() + x;
        for (std::size_t o = 0; o < offsets; ++o) means_before[o] += from[o];
    }
    for (std::size_t o = 0; o < offsets; ++o) means_before[o] /= compared;
    std::array<float, kMostOffsets> apart{};
    for (int x = 0; x < compared; ++x) {
        const float centred_now = now[std::size_t(reach + x)] - mean_now;
        const float* from = before.data() + x;
        for (std::size_t o = 0; o < offsets; ++o) {
            apart[o] += std::abs(centred_now - (from[o] - means_before[o]));
        }
    }
    int best = 0;
    float least = std::numeric_limits<float>::max();
    for (int offset = -reach; offset <= reach; ++offset) {
        const float offset_apart = apart[std::size_t(offset + reach)];
        // The smaller shift wins a tie, as a flat picture has no edge to line up.
        if (offset_apart < least || (offset_apart == least && std::abs(offset) < std::abs(best))) {
            least = offset_apart;
            best = offset;
        }
    }
    return best;
}

// The layout of the part of a picture whose top-left corner is `origin`, from the picture's
// integral: as to_layout gives it, in whole cells of kLayoutCell pixels (fewer where the picture
// is that thin).
void layout_from_integral(const cv::Mat& integral, cv::Point origin, cv::Size cells, cv::Size cell,
                          Layout& layout) {
    layout.cells.create(cells, CV_32F);
    const float pixels = float(cell.area());
    for (int row = 0; row < cells.height; ++row) {
        const int top = origin.y + row * cell.height;
        const auto* upper = integral.ptr<std::int32_t>(top);
        const auto* lower = integral.ptr<std::int32_t>(top + cell.height);
        auto* out = layout.cells.ptr<float>(row);
        for (int column = 0; column < cells.width; ++column) {
            const int left = origin.x + column * cell.width;
            const int right = left + cell.width;
            out[column] = float(lower[right] - lower[left] - upper[right] + upper[left]) / pixels;
        }
    }
    take_out_brightness_and_contrast(layout);
}

}  // namespace

void to_profiles(const cv::Mat& value, BrightnessProfiles& profiles) {
    profile_of(value, 0, profiles.columns);
    profile_of(value, 1, profiles.rows);
}

int most_shift(int side) {
    return std::min(kMostCameraShift, side / 8);
}

cv::Point camera_shift(const BrightnessProfiles& now, const BrightnessProfiles& before) {
    return {best_offset(now.columns, before.columns), best_offset(now.rows, before.rows)};
}

float SteadyShapes::add(const cv::Mat& value) {
    CV_Assert(value.type() == CV_8UC1);
    to_profiles(value, profiles);
    // Integrals give each cell's mean in four look-ups, whatever the shift tried.
    cv::integral(value, integral, CV_32S);
    const bool follows = integral.size() == integral_before.size();
    const float difference =
        follows ? difference_from_before(camera_shift(profiles, profiles_before)) : 0;
    std::swap(profiles, profiles_before);
    std::swap(integral, integral_before);
    return difference;
}

float SteadyShapes::difference_from_before(cv::Point shift) {
    const cv::Size size(integral.cols - 1, integral.rows - 1);
    const cv::Point reach(most_shift(size.width), most_shift(size.height));
    const cv::Size shown(size.width - 2 * reach.x, size.height - 2 * reach.y);
    const cv::Size cell(std::min(kLayoutCell, shown.width), std::min(kLayoutCell, shown.height));
    const cv::Size cells(shown.width / cell.width, shown.height / cell.height);
    layout_from_integral(integral, reach, cells, cell, layout);
    // Each step tries the shifts around the best so far, most of which the step before tried.
    std::array<std::pair<cv::Point, float>, 1 + 8 * kMostRefiningSteps> tried;
    std::size_t tried_count = 0;
    const auto apart_at = [&](cv::Point offset) {
        for (std::size_t index = 0; index < tried_count; ++index) {
            if (tried[index].first == offset) return tried[index].second;
        }
        layout_from_integral(integral_before, reach + offset, cells, cell, layout_before);
        const float apart = structure_difference(layout, layout_before);
        tried[tried_count++] = {offset, apart};
        return apart;
    };
    // The profiles may be a pixel or two out, as grain and the dark corners of old film pull
    // them: from their shift, within reach as camera_shift gives it, step to the next one that
    // lines the shapes up better while any does.
    cv::Point best = shift;
    float least = apart_at(best);
    for (int step = 0; step < kMostRefiningSteps; ++step) {
        const cv::Point from = best;
        for (int y = std::max(-reach.y, from.y - 1); y <= std::min(reach.y, from.y + 1); ++y) {
            for (int x = std::max(-reach.x, from.x - 1); x <= std::min(reach.x, from.x + 1); ++x) {
                if (cv::Point(x, y) == from) continue;
                const float apart = apart_at({x, y});
                if (apart < least) {
                    least = apart;
                    best = {x, y};
                }
            }
        }
        if (best == from) break;
    }
    return least;
}
