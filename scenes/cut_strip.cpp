/*
 * Draws one value per frame as bars with a threshold line and cut marks, and turns pointer
 * positions back into frame numbers. Painting, clicks and hover text all read the same stored
 * content; the setters replace it, wholly or in part, and schedule a repaint. While it holds no
 * values, only the background is painted, clicks are ignored and the tooltip is hidden. Painting
 * works in device pixels, while the mouse handlers pair logical positions with the logical width.
 */
#include "scenes/cut_strip.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "media/time_format.h"

namespace {

constexpr int kStripHeight = 40;
const QColor kBackground("#202020");
const QColor kBar("#8FA8C8");
const QColor kThresholdLine("#FFD700");
const QColor kShownCut("#FFFFFF");
const QColor kAddedCut("#FF4040");
const QColor kDroppedCut("#707070");

}  // namespace

CutStrip::CutStrip(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kStripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CutStrip::sizeHint() const {
    return {200, kStripHeight};
}

void CutStrip::set_content(Content content) {
    shown = std::move(content);
    update();
}

// Leaves the values and the top as they are, so the threshold line moves against an unchanged
// scale.
void CutStrip::set_marks(int threshold, StripMarks marks) {
    shown.threshold = threshold;
    shown.marks = std::move(marks);
    update();
}

// Drawn in device pixels, so that each bar is one column of the screen at any density.
void CutStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The density of what is painted on, the screen's or an image's when the strip is rendered:
    // the scale the painter starts with.
    const qreal density = std::max(painter.deviceTransform().m11(), 1.0);
    // Cancels the painter's own scale, so one unit is one device pixel: at density 1.5, a widget
    // 200 wide has 300 columns.
    painter.scale(1 / density, 1 / density);
    const int columns = static_cast<int>(width() * density);
    const double height_px = height() * density;
    painter.fillRect(QRectF(0, 0, columns, height_px), kBackground);
    if (shown.changes.empty()) return;

    // The floor of 1 keeps the division below away from zero. With a top of 100 and a height of
    // 40, a value of 25 gives a bar of 10, and 150 stops at 40.
    const float top = std::max(shown.top, 1.0f);
    const std::vector<float> peaks = column_peaks(shown.changes, columns);
    const auto bar_height = [&](float value) { return height_px * std::min(value / top, 1.0f); };
    painter.setPen(kBar);
    for (int column = 0; column < columns; ++column) {
        const double bar = bar_height(peaks[static_cast<std::size_t>(column)]);
        if (bar >= 0.5)
            painter.drawLine(QLineF(column + 0.5, height_px, column + 0.5, height_px - bar));
    }
    const double threshold_y = height_px - bar_height(static_cast<float>(shown.threshold));
    // Lengths are now in device pixels, so a pen as wide as the density keeps the line one logical
    // pixel thick.
    painter.setPen(QPen(kThresholdLine, density));
    painter.drawLine(QLineF(0, threshold_y, columns, threshold_y));

    // Cuts of the gallery at the top; where new settings would cut, at the bottom.
    const MarkBand gallery{columns, 0, height_px * 0.3, density};
    draw_marks(painter, shown.marks.kept, kShownCut, gallery);
    draw_marks(painter, shown.marks.dropped, kDroppedCut, gallery);
    draw_marks(painter, shown.marks.added, kAddedCut,
               {columns, height_px * 0.7, height_px, density});
}

void CutStrip::draw_marks(QPainter& painter, const std::vector<std::int64_t>& frames,
                          const QColor& colour, const MarkBand& band) const {
    // Never zero here, since painting returns early when there are no values.
    const auto count = static_cast<std::int64_t>(shown.changes.size());
    painter.setPen(QPen(colour, std::max(1.0, band.density)));
    for (const std::int64_t frame : frames) {
        const double x = column_of_frame(frame, count, band.columns) + 0.5;
        painter.drawLine(QLineF(x, band.top, x, band.bottom));
    }
}

void CutStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || shown.changes.empty()) return;
    emit frame_clicked(
        frame_at(event->position().x(), width(), static_cast<std::int64_t>(shown.changes.size())));
}

bool CutStrip::event(QEvent* event) {
    // Other events must reach the base class, which passes paint events and mouse presses to the
    // handlers above.
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    if (shown.changes.empty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(help->globalPos(),
                       frame_text(frame_at(help->pos().x(), width(),
                                           static_cast<std::int64_t>(shown.changes.size()))),
                       this);
    return true;
}

QString CutStrip::frame_text(std::int64_t frame) const {
    if (shown.changes.empty()) return {};
    // The empty check has to come first, or the upper bound would be -1, below the lower one. With
    // 100 values, frame 250 reads frame 99.
    frame = std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(shown.changes.size()) - 1);
    const double seconds = seconds_of ? seconds_of(frame) : 0;
    return strip_tip(frame, seconds, shown.changes[static_cast<std::size_t>(frame)]);
}

QString strip_tip(std::int64_t frame, double seconds, float change) {
    return QString("%1 ・ 変化 %2").arg(frame_time_text(frame, seconds)).arg(change, 0, 'f', 1);
}
