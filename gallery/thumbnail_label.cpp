/*
 * Turns a left press into a signal and leaves other buttons to QLabel.
 */
#include "gallery/thumbnail_label.h"

#include <QMouseEvent>

void ThumbnailLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit left_pressed();
        return;
    }
    QLabel::mousePressEvent(event);
}
