#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "scenes/still_store.h"

// Two frames are identical when they have the same width, height and channel count and every
// byte of their pixels is equal.
bool frames_identical(const cv::Mat& a, const cv::Mat& b);

// Whether `still` is identical to one of `kept`. Only stills of the same size and digest are
// compared byte for byte.
bool identical_to_any(const Still& still, const std::vector<Still>& kept);

// The index of the first of `kept` that `still` is identical to, if any.
std::optional<std::size_t> first_identical(const Still& still, const std::vector<Still>& kept);
