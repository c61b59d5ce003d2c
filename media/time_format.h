#pragma once

#include <QString>

#include <cstdint>

// "MM:SS" for a time in seconds: minutes within the hour and seconds, fractions dropped.
QString format_mmss(double seconds);

// "MM:SS / MM:SS" for the time of the frame shown and the video's length.
QString time_label_text(double shown_seconds, double total_seconds);

// "H:MM:SS.mmm" for an hour or more, "MM:SS.mmm" below: precise enough to tell frames apart.
QString precise_time_text(double seconds);

// "MM:SS.mmm ・ フレーム N": a frame's time and its number, counted from 0 as the seek bar counts.
QString frame_time_text(std::int64_t frame, double seconds);
