#pragma once

#include <QLabel>

// The label that shows a thumbnail and tells when the left mouse button is pressed on it, so that
// a press selects the entry while its tick box keeps its own clicks.
class ThumbnailLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void left_pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
