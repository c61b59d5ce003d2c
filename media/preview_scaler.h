#pragma once

// Scales decoded frames straight to the size the preview draws them at, their colours read and the
// picture turned upright as for the stills: one pass from the decoder's planes to the screen's
// pixel layout, so that playback of a 4K video does not pay for a full-size conversion of every
// frame it shows.

#include <QImage>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "media/colour_scaler.h"
#include "media/ffmpeg_handles.h"
#include "media/reader_conversion.h"

class PreviewScaler {
public:
    explicit PreviewScaler(const AVStream& stream);

    // The frame's picture, upright, scaled to `pixels`.
    QImage scale(const AVFrame& frame, cv::Size pixels);

    // The size of the frame's picture once upright.
    cv::Size upright_size(const AVFrame& frame) const;

private:
    QuarterTurn turn;
    ColourScaler scaler;
    cv::Mat converted;  // the converter's output, with room past the end of its rows
};
