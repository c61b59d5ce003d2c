#include "gallery/thumbnail_tip.h"

#include "media/time_format.h"

QString thumbnail_tip(std::int64_t frame, double seconds, bool added_by_hand) {
    QString tip = QString("%1 ・ フレーム %2").arg(precise_time_text(seconds)).arg(frame);
    if (added_by_hand) tip += "\n手動で追加したフレーム";
    return tip;
}
