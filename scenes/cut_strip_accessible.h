#pragma once

#include <QAccessibleWidget>

class CutStrip;

// The cut strip for a screen reader: a chart whose value is what hovering tells at the frame
// shown (its time, its number and its change), nothing before a detection.
class CutStripAccessible : public QAccessibleWidget {
public:
    explicit CutStripAccessible(CutStrip* strip);
    QString text(QAccessible::Text kind) const override;
};
