#pragma once

#include <QApplication>

// Shows the busy cursor, at once, until release() or the end of the handler, however the
// handler ends.
class BusyCursor {
public:
    BusyCursor() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyCursor() { release(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void release() {
        if (!shown) return;
        shown = false;
        QApplication::restoreOverrideCursor();
    }

private:
    bool shown = true;
};
