// Starts the real program on an X server (run under xvfb-run), finds its window by title, asks it
// to close the way a window manager does, and expects a clean exit.
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

QString window_title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t utf8) {
    ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr),
        &std::free);
    if (!reply || (reply->type != XCB_ATOM_STRING && reply->type != utf8)) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

std::optional<xcb_window_t> find_window(xcb_connection_t* connection, xcb_window_t root,
                                        const QString& title) {
    const xcb_atom_t utf8 = intern(connection, "UTF8_STRING");
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (window_title(connection, children[i], utf8) == title) return children[i];
    }
    return std::nullopt;
}

void request_close(xcb_connection_t* connection, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = intern(connection, "WM_PROTOCOLS");
    message.data.data32[0] = intern(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

}  // namespace

class SmokeWindow : public QObject {
    Q_OBJECT

private slots:
    void window_opens_and_closes_cleanly_on_a_real_x_server();
};

void SmokeWindow::window_opens_and_closes_cleanly_on_a_real_x_server() {
    const QString program = QCoreApplication::arguments().value(1, ZELVORO_PROGRAM);
    QProcess zelvoro;
    zelvoro.setProcessChannelMode(QProcess::ForwardedChannels);
    zelvoro.start(program, {});
    QVERIFY(zelvoro.waitForStarted());

    Connection connection(xcb_connect(nullptr, nullptr));
    QVERIFY(!xcb_connection_has_error(connection.get()));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;

    std::optional<xcb_window_t> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = find_window(connection.get(), root, "Zelvoro")), 20000);
    QCOMPARE(zelvoro.state(), QProcess::Running);

    request_close(connection.get(), *window);
    QVERIFY(zelvoro.waitForFinished(5000));
    QCOMPARE(zelvoro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zelvoro.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SmokeWindow)
#include "smoke_window.moc"
