#pragma once

#include <QString>

// "MM:SS" for a time in seconds: minutes within the hour and seconds, fractions dropped.
QString format_mmss(double seconds);

// "MM:SS / MM:SS" for a frame number of a video; empty when the rate or the length is unknown.
QString time_label_text(int current_frame, int total_frames, double fps);
