/*
 * Formats times for display: the short form drops fractions of a second, while the precise one
 * rounds to the nearest millisecond.
 */
#include "media/time_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

QString format_mmss(double seconds) {
    const auto whole = static_cast<long long>(std::floor(seconds));
    // Minutes wrap at the hour: 3725 seconds give 62 % 60 = 2, and the text 02:05.
    const auto minutes = static_cast<long long>(std::floor(seconds / 60)) % 60;
    return QString("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(whole % 60, 2, 10, QChar('0'));
}

QString time_label_text(double shown_seconds, double total_seconds) {
    return format_mmss(shown_seconds) + " / " + format_mmss(total_seconds);
}

QString precise_time_text(double seconds) {
    // Rounded once, before the split into fields, so that 59.9996 carries over to 01:00.000; a
    // negative time counts as zero.
    const auto milliseconds =
        static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 1000));
    const std::int64_t hours = milliseconds / 3'600'000;
    const QString minutes_on = QString("%1:%2.%3")
                                   .arg(milliseconds / 60'000 % 60, 2, 10, QChar('0'))
                                   .arg(milliseconds / 1000 % 60, 2, 10, QChar('0'))
                                   .arg(milliseconds % 1000, 3, 10, QChar('0'));
    return hours > 0 ? QString("%1:%2").arg(hours).arg(minutes_on) : minutes_on;
}

QString frame_time_text(std::int64_t frame, double seconds) {
    return QString("%1 ・ フレーム %2").arg(precise_time_text(seconds)).arg(frame);
}
