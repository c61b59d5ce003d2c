#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "scenes/cut_strip_rules.h"

// The hover text for a frame: its time, its number and its change.
QString strip_tip(std::int64_t frame, double seconds, float change);

// Each frame's change as the cut rule weighs it against 感度, one bar per pixel column of the
// screen, with a line at 感度 and a mark at each cut: the cuts of the gallery shown, and in
// another colour those that a detection with the settings now chosen would add or drop. A click
// asks for the frame under it; hovering tells that frame's time and value.
class CutStrip : public QWidget {
    Q_OBJECT

public:
    explicit CutStrip(QWidget* parent = nullptr);

    struct Content {
        std::vector<float> changes;  // one per frame
        int threshold = 0;
        // The value at the strip's top, larger ones reaching it: the threshold slider's maximum,
        // so that the threshold's line stands as high as the slider's handle stands far.
        float top = 100;
        StripMarks marks;
    };
    void set_content(Content content);
    // The threshold and the marks alone, for new settings over the same values.
    void set_marks(int threshold, StripMarks marks);
    const Content& content() const { return shown; }

    // The time of a frame, for the hover text.
    std::function<double(std::int64_t)> seconds_of;
    // The frame the preview shows, whose value the strip gives a screen reader.
    std::function<std::int64_t()> shown_frame;

    // What hovering over a frame tells, for a frame clamped into the video; empty while the
    // strip shows no values.
    QString frame_text(std::int64_t frame) const;

    QSize sizeHint() const override;

signals:
    void frame_clicked(std::int64_t frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where marks go, in device pixels.
    struct MarkBand {
        int columns;
        double top;
        double bottom;
        double density;
    };
    void draw_marks(class QPainter& painter, const std::vector<std::int64_t>& frames,
                    const QColor& colour, const MarkBand& band) const;
    Content shown;
};
