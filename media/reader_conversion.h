#pragma once

// Turns decoded frames into pictures exactly as the video reader (OpenCV's VideoCapture on its
// FFmpeg backend) delivers them, so that a still taken from our own decode has the same pixels as
// the frame the reader would read at that place.

#include <opencv2/core/mat.hpp>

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
    // H.264 a multiple of 16): the reader converts the whole coded area and then crops it, and at
    // the picture's edges the colour conversion's filters see what lies beyond them.
    cv::Mat convert(const AVFrame& frame, cv::Size coded_size);

private:
    void prepare(const AVFrame& frame, cv::Size coded_size);

    QuarterTurn turn;
    cv::Size picture_size;
    ScalerPtr scaler;
    FramePtr converted;
    cv::Size prepared_coded_size;
    int prepared_format = -1;
};
