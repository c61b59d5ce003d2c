#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <opencv2/core/mat.hpp>

#include "media/video_index.h"

// The frame numbered `frame` (as playback numbers them) at full size, converted exactly as the
// stills are: 8-bit BGR, upright. The index of the file, when known, saves reading it again.
// Throws std::runtime_error when the file cannot be read or the video has no such frame.
// `on_frame_passed`, when given, is called for each frame decoded on the way, and may stop the
// work by throwing.
cv::Mat grab_full_frame(const std::filesystem::path& video, std::int64_t frame,
                        std::shared_ptr<const VideoIndex> known_index = {},
                        const std::function<void()>& on_frame_passed = {});
