#pragma once

#include <QString>

// "MM:SS" for a time in seconds: minutes within the hour and seconds, fractions dropped.
QString format_mmss(double seconds);

// "MM:SS / MM:SS" for the time of the frame shown and the video's length.
QString time_label_text(double shown_seconds, double total_seconds);

// "H:MM:SS.mmm" for an hour or more, "MM:SS.mmm" below: precise enough to tell frames apart.
QString precise_time_text(double seconds);
