#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Two frames are identical when they have the same width, height and channel count and every
// byte of their pixels is equal.
bool frames_identical(const cv::Mat& a, const cv::Mat& b);

// Whether `frame` is identical to one of `kept`.
bool identical_to_any(const cv::Mat& frame, const std::vector<cv::Mat>& kept);
