#include "media/time_format.h"

#include <cmath>

QString format_mmss(double seconds) {
    const auto whole = static_cast<long long>(std::floor(seconds));
    const auto minutes = static_cast<long long>(std::floor(seconds / 60)) % 60;
    return QString("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(whole % 60, 2, 10, QChar('0'));
}

QString time_label_text(double shown_seconds, double total_seconds) {
    return format_mmss(shown_seconds) + " / " + format_mmss(total_seconds);
}
