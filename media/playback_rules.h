#pragma once

#include <optional>

namespace cv {
class VideoCapture;
}

// The frame rate that playback and seeking work with: the reader's own, or 25 frames a second
// when the reader reports none (0 or less), so that no step ever divides by zero.
double pacing_fps(double fps);

// Milliseconds to wait before the next frame when this tick took `elapsed_ms`: one frame's time
// less the tick's own work, so that frames follow one another at the frame rate; at least 1 ms.
int next_tick_delay_ms(double fps, double elapsed_ms);

// The frame the picture must jump to so that it follows the sound at `sound_seconds`, or none
// while the two are no more than half a second (fps / 2 frames) apart. `current_frame` is the
// number of the frame the reader returns next.
std::optional<int> drift_correction(double sound_seconds, double fps, int current_frame);

// Whether the reader reaches a drift correction's target by decoding the frames in between rather
// than by positioning: positioning decodes from the last key frame, often seconds back, and a
// catch-up that itself takes half a second would leave the picture as far behind as before.
bool catch_up_by_decoding(int current_frame, int target, double fps);

// The media time in seconds at which a frame starts.
double frame_seconds(int frame, double fps);

// The number of the frame that the reader returns next, fraction dropped.
int reader_frame_position(const cv::VideoCapture& reader);
