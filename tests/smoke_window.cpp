// Starts the real program on an X server (run under xvfb-run), finds its window by title, looks at
// what the window system has of it, asks it to close the way a window manager does, and expects a
// clean exit. The program is the one built beside this test, or the one named by ZELVORO_PROGRAM
// (an installed one, for instance).
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "fixtures.h"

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

ReplyPtr<xcb_get_property_reply_t> window_property(xcb_connection_t* connection,
                                                   xcb_window_t window, xcb_atom_t name,
                                                   std::uint32_t longest) {
    return {xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, name,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, longest),
                                   nullptr),
            &std::free};
}

QByteArray property_bytes(const xcb_get_property_reply_t& reply) {
    return QByteArray(static_cast<const char*>(xcb_get_property_value(&reply)),
                      xcb_get_property_value_length(&reply));
}

QString window_title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t utf8) {
    const auto reply = window_property(connection, window, XCB_ATOM_WM_NAME, 256);
    if (!reply || (reply->type != XCB_ATOM_STRING && reply->type != utf8)) return {};
    return QString::fromUtf8(property_bytes(*reply));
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

// The icons a window offers the window manager (_NET_WM_ICON), by their width.
std::map<int, QImage> window_icons(xcb_connection_t* connection, xcb_window_t window) {
    std::map<int, QImage> icons;
    const auto reply =
        window_property(connection, window, intern(connection, "_NET_WM_ICON"), 1 << 20);
    if (!reply || reply->format != 32) return icons;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int at = 0; at + 2 <= count;) {
        const int width = static_cast<int>(values[at]);
        const int height = static_cast<int>(values[at + 1]);
        at += 2;
        if (width <= 0 || height <= 0 || at + width * height > count) break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) icon.setPixel(x, y, values[at + y * width + x]);
        }
        icons[width] = icon;
        at += width * height;
    }
    return icons;
}

// The window's picture as the X server holds it.
QImage window_picture(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry) return {};
    ReplyPtr<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr),
        &std::free);
    if (!image || image->depth != 24) return {};
    const int length = xcb_get_image_data_length(image.get());
    if (length != geometry->width * geometry->height * 4) return {};
    // 32 bits a pixel, blue-green-red-unused in memory on a little-endian server.
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                  QImage::Format_RGB32)
        .copy();
}

int pixels_near(const QImage& image, QRgb colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qRed(row[x]) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(row[x]) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(row[x]) - qBlue(colour)) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The largest difference of a channel between two images of one size, alpha included, compared
// premultiplied: what is drawn, whatever the colour of fully transparent pixels.
int largest_difference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

}  // namespace

class SmokeWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void window_opens_and_closes_cleanly_on_a_real_x_server();
    void window_names_its_desktop_entry_and_shows_its_icon();
    void clip_on_the_command_line_opens_with_its_first_frame();

private:
    // Starts the program with the arguments and waits for its window.
    void start(const QStringList& arguments);
    // Asks the window to close and expects the program to end cleanly.
    void close_cleanly();

    QString program;
    Connection connection;
    QProcess zelvoro;
    std::optional<xcb_window_t> window;
};

void SmokeWindow::initTestCase() {
    program = qEnvironmentVariable("ZELVORO_PROGRAM", ZELVORO_PROGRAM);
    connection.reset(xcb_connect(nullptr, nullptr));
    QVERIFY(!xcb_connection_has_error(connection.get()));
}

// A test that failed half-way leaves its program running; the next one starts its own.
void SmokeWindow::cleanup() {
    if (zelvoro.state() == QProcess::NotRunning) return;
    zelvoro.kill();
    zelvoro.waitForFinished(5000);
}

void SmokeWindow::start(const QStringList& arguments) {
    zelvoro.setProcessChannelMode(QProcess::ForwardedChannels);
    zelvoro.start(program, arguments);
    QVERIFY(zelvoro.waitForStarted());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    window.reset();
    QTRY_VERIFY_WITH_TIMEOUT((window = find_window(connection.get(), root, "Zelvoro")), 20000);
    QCOMPARE(zelvoro.state(), QProcess::Running);
}

void SmokeWindow::close_cleanly() {
    request_close(connection.get(), *window);
    QVERIFY(zelvoro.waitForFinished(5000));
    QCOMPARE(zelvoro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zelvoro.exitCode(), 0);
}

void SmokeWindow::window_opens_and_closes_cleanly_on_a_real_x_server() {
    start({});
    close_cleanly();
}

void SmokeWindow::window_names_its_desktop_entry_and_shows_its_icon() {
    start({});
    // Desktops match the window to zelvoro.desktop by its class, for the icon and the menu name.
    const auto wm_class = window_property(connection.get(), *window, XCB_ATOM_WM_CLASS, 64);
    QVERIFY(wm_class);
    QCOMPARE(property_bytes(*wm_class), QByteArray("zelvoro\0zelvoro\0", 16));

    const std::map<int, QImage> icons = window_icons(connection.get(), *window);
    QCOMPARE(icons.size(), std::size_t{3});
    for (const int size : {48, 128, 256}) {
        QVERIFY2(icons.count(size), qPrintable(QString("no %1 px icon").arg(size)));
        QCOMPARE(icons.at(size).size(), QSize(size, size));
    }
    const QImage drawn(ZELVORO_ICON_48);
    QCOMPARE(drawn.size(), QSize(48, 48));
    QVERIFY(largest_difference(icons.at(48), drawn) <= 1);
    close_cleanly();
}

void SmokeWindow::clip_on_the_command_line_opens_with_its_first_frame() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = dir.filePath("blue clip.mp4");
    QVERIFY(make_clip(clip, "color=c=0x3070d0:size=320x240:rate=25", 1));

    start({clip});
    // The frame fits the preview, so it is shown at its own size.
    const QRgb blue = qRgb(0x30, 0x70, 0xd0);
    // Timed by the clock: each look fetches the whole window from the server.
    const QDeadlineTimer deadline(20000);
    int shown = 0;
    while ((shown = pixels_near(window_picture(connection.get(), *window), blue, 12)) < 320 * 240 &&
           !deadline.hasExpired()) {
        QTest::qWait(100);
    }
    QVERIFY2(shown >= 320 * 240, qPrintable(QString("%1 pixels of the clip's blue").arg(shown)));
    close_cleanly();
}

QTEST_GUILESS_MAIN(SmokeWindow)
#include "smoke_window.moc"
