#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

class QWidget;

// While a modal dialog is up, the toolkit refuses the window manager's request to close the
// window beneath it. During long work that request must still close the window, which cancels the
// work, so on X11 this takes the request for `window` itself for as long as it lives. Elsewhere
// it does nothing.
class CloseRequestCatcher : public QAbstractNativeEventFilter {
public:
    explicit CloseRequestCatcher(QWidget& window);
    ~CloseRequestCatcher() override;
    CloseRequestCatcher(const CloseRequestCatcher&) = delete;
    CloseRequestCatcher& operator=(const CloseRequestCatcher&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    QWidget& window;
    std::uint32_t delete_window_atom = 0;  // none off X11
};
