#pragma once

// FFmpeg's scaler takes the full-range ("J") YUV formats as deprecated: handed one, it converts
// the format to its current equivalent, logs a warning and, since the cached context then no
// longer matches what is asked for, builds a new context for every frame. The scaler here is
// given the current format and the range apart instead, which converts the same pixels.

#include <opencv2/core/types.hpp>

#include "media/ffmpeg_handles.h"

// A scaler from frames of `format` and `source` size to `target`, reusing `cached` when it
// already is one. Throws std::runtime_error naming the format when FFmpeg cannot convert it.
SwsContext* cached_scaler(SwsContext* cached, cv::Size source, AVPixelFormat format,
                          cv::Size target, AVPixelFormat target_format, int flags);
