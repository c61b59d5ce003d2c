#include "app/window_fit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

void fit_to_screen(QWidget& window, QSize wanted) {
    const QRect available = window.screen()->availableGeometry();
    const QMargins frame = window.windowHandle()->frameMargins();
    const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
    const QSize size = first_window_size(wanted, minimum, available.size(), frame);
    window.resize(size);
    // Where the window manager has placed it, or will: moved only where its frame leaves the
    // screen.
    const QRect outer(window.frameGeometry().topLeft(), size.grownBy(frame));
    if (!window.isVisible() || available.contains(outer)) return;
    const QPoint inside(
        std::clamp(outer.x(), available.left(),
                   std::max(available.left(), available.right() + 1 - outer.width())),
        std::clamp(outer.y(), available.top(),
                   std::max(available.top(), available.bottom() + 1 - outer.height())));
    window.windowHandle()->setFramePosition(inside);
}

// Fits the window again at its first exposure, when its frame is known, then goes.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, QSize wanted) : QObject(&window), window(window), wanted(wanted) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            fit_to_screen(window, wanted);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window;
    QSize wanted;
};

}  // namespace

QSize first_window_size(QSize wanted, QSize minimum, QSize available, QMargins frame) {
    const QSize room = available.shrunkBy(frame);
    return wanted.boundedTo(room).expandedTo(minimum);
}

void show_fitted_to_screen(QWidget& window) {
    const QSize wanted = window.size();
    window.winId();  // makes the native window, whose exposure tells that the frame is known
    window.windowHandle()->installEventFilter(new FrameWatch(window, wanted));
    fit_to_screen(window, wanted);
    window.show();
}
