#pragma once

// The full-range ("J") YUV formats are deprecated in FFmpeg's scaler: handed one, it converts the
// format to its current equivalent, logs a warning and, since the cached context then no longer
// matches what is asked for, builds a new context for every frame. The scaler is given the
// current format and the range separately instead.

#include "media/ffmpeg_handles.h"

struct ScalerSource {
    AVPixelFormat format;
    bool full_range;
};

ScalerSource scaler_source(AVPixelFormat format);

// Returns a scaler for converting from `source` with the given target and flags, reusing
// `cached` when it already is one, and tells a new one that its source is full range.
SwsContext* cached_scaler(SwsContext* cached, int source_width, int source_height,
                          ScalerSource source, int target_width, int target_height,
                          AVPixelFormat target_format, int flags);
