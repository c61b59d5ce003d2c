/*
 * Builds the tooltip from the frame's time text and an optional second line.
 */
#include "gallery/thumbnail_tip.h"

#include "media/time_format.h"

QString thumbnail_tip(std::int64_t frame, double seconds, bool added_by_hand) {
    QString tip = frame_time_text(frame, seconds);
    if (added_by_hand) tip += "\n手動で追加したフレーム";
    return tip;
}
