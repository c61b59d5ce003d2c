/*
 * Takes the window manager's request to close one window out of the X11 event stream and turns it
 * into a queued close. The constructor installs the filter only if there is an X11 connection and
 * the atom is known, and the destructor removes it under the same test.
 */
#include "app/close_request_catcher.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::uint32_t delete_window_atom_of(xcb_connection_t* connection) {
    static constexpr char name[] = "WM_DELETE_WINDOW";
    // The 1 asks only for an existing atom, so the result is 0 if no client has made it. The
    // caller owns the reply and must free it.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : 0;
}

}  // namespace

CloseRequestCatcher::CloseRequestCatcher(QWidget& window) : window(window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    delete_window_atom = delete_window_atom_of(connection);
    if (delete_window_atom) qGuiApp->installNativeEventFilter(this);
}

CloseRequestCatcher::~CloseRequestCatcher() {
    if (delete_window_atom) qGuiApp->removeNativeEventFilter(this);
}

bool CloseRequestCatcher::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 161 & 127 = 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    const QWindow* handle = window.windowHandle();
    if (request->format != 32 || request->data.data32[0] != delete_window_atom || !handle ||
        request->window != handle->winId()) {
        return false;
    }
    // Closed from the event loop, as the window manager's request would have been.
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    return true;
}
