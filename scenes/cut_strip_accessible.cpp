/*
 * Answers a request for the value with the strip's text for the shown frame, and leaves other
 * kinds of text to Qt.
 */
#include "scenes/cut_strip_accessible.h"

#include "scenes/cut_strip.h"

CutStripAccessible::CutStripAccessible(CutStrip* strip)
    : QAccessibleWidget(strip, QAccessible::Chart) {}

QString CutStripAccessible::text(QAccessible::Text kind) const {
    if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
    const auto* strip = static_cast<const CutStrip*>(widget());
    if (strip->content().changes.empty() || !strip->shown_frame) return {};
    return strip->frame_text(strip->shown_frame());
}
