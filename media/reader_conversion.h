#pragma once

// Turns decoded frames into the full-size pictures that the stills keep and the preview shows at
// the picture's own size: the colours as the stream declares them (media/colour_scaler.h), the
// picture turned upright by the stream's display matrix.

#include <opencv2/core/mat.hpp>

#include "media/colour_scaler.h"
#include "media/ffmpeg_handles.h"

// The quarter turns the reader applies to a stream whose display matrix rotates its picture.
enum class QuarterTurn { none, clockwise, half, counterclockwise };

// The turn the reader applies for a display rotation of `degrees` counterclockwise, as FFmpeg's
// display matrix states it; anything but a multiple of 90 is left unturned.
QuarterTurn reader_turn_for(double degrees);

// The rotation a stream's display matrix asks for, in degrees counterclockwise; 0 without one.
double display_rotation(const AVStream& stream);

// Turns `picture` upright into `upright`: for the stills and for the preview alike. Where
// `upright` already has the turned size and type, it is written in place.
void turn_upright(const cv::Mat& picture, cv::Mat& upright, QuarterTurn turn);

// The size of a picture of `size` once turned.
cv::Size turned_size(cv::Size size, QuarterTurn turn);

class ReaderConversion {
public:
    explicit ReaderConversion(const AVStream& stream);

    // An 8-bit BGR picture of the frame. `coded_size` is the size the decoder worked at (for
    // H.264 a multiple of 16): the whole coded area is converted and then cropped, and at the
    // picture's edges the colour conversion's filters see what lies beyond them.
    cv::Mat convert(const AVFrame& frame, cv::Size coded_size);

private:
    SwsContext& prepare(const AVFrame& frame, cv::Size coded_size, AVPixelFormat converted_format);
    AVFrame& converted_frame(cv::Size coded_size, AVPixelFormat converted_format);

    QuarterTurn turn;
    cv::Size picture_size;
    ColourScaler scaler;
    FramePtr converted;
};
