#pragma once

// Every conversion of decoded frames goes through here, so that the preview and the stills read
// a frame's colours the same way, and the way ffmpeg's own command line reads them: by the matrix,
// range and chroma siting the stream declares. Where it declares no matrix, BT.601 is taken, as
// ffmpeg takes it for any untagged stream whatever its size; where it declares no range, limited.
// HDR streams (PQ or HLG transfer) are converted through their BT.2020 matrix as they are, with
// no tone mapping.

#include <opencv2/core/types.hpp>

#include "media/ffmpeg_handles.h"

// How a frame's samples become RGB.
struct ColourReading {
    AVColorSpace matrix = AVCOL_SPC_BT470BG;
    bool full_range = false;
    AVChromaLocation chroma_siting = AVCHROMA_LOC_UNSPECIFIED;
    bool operator==(const ColourReading&) const = default;
};

// What the frame declares, with ffmpeg's choices where it declares nothing.
ColourReading declared_colours(const AVFrame& frame);

// BT.601 with the range the pixel format names and the scaler's own siting, whatever the frame
// declares: a reading that stays the same for every file.
ColourReading fixed_colours();

class ColourScaler {
public:
    // The scaler from frames of `format` and `source` size, read as `colours`, to `target`. The
    // one built before serves again when nothing differs. Throws std::runtime_error naming the
    // format when FFmpeg cannot convert it.
    SwsContext& prepare(cv::Size source, AVPixelFormat format, const ColourReading& colours,
                        cv::Size target, AVPixelFormat target_format, int flags);

private:
    struct Settings {
        cv::Size source;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        ColourReading colours;
        cv::Size target;
        AVPixelFormat target_format = AV_PIX_FMT_NONE;
        int flags = 0;
        bool operator==(const Settings&) const = default;
    };

    ScalerPtr scaler;
    Settings built;
};
