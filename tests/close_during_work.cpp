// The window on a real X server (run under xvfb-run, with the xcb platform): the window manager's
// request to close it, sent while a detection or a save runs behind the progress dialog, closes
// the window and stops the work, and leaves no partial file.
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "modal_watcher.h"
#include "progress_watcher.h"

namespace {

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks for the window to close the way a window manager does when its close button is pressed.
void window_manager_close(QWidget& window) {
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.windowHandle()->winId());
    message.type = intern(connection, "WM_PROTOCOLS");
    message.data.data32[0] = intern(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

}  // namespace

class CloseDuringWork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void window_manager_close_stops_the_work_data();
    void window_manager_close_stops_the_work();

private:
    QTemporaryDir folder;
};

void CloseDuringWork::initTestCase() {
    QVERIFY(qGuiApp->nativeInterface<QNativeInterface::QX11Application>());
    QVERIFY(make_long_scenes_clip(folder.filePath("long.mkv")));
}

void CloseDuringWork::window_manager_close_stops_the_work_data() {
    QTest::addColumn<bool>("saving");
    QTest::newRow("while detecting") << false;
    QTest::newRow("while saving") << true;
}

void CloseDuringWork::window_manager_close_stops_the_work() {
    QFETCH(bool, saving);
    QTemporaryDir base;
    App app;
    app.base_dir = base.path().toStdString();
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ModalWatcher boxes;
    app.select_video_from_path(fs_path(folder.filePath("long.mkv")));
    QVERIFY(app.cap);
    const auto close_now = [&app](QProgressDialog&) { window_manager_close(app); };
    // Full-HD grain: each still takes the encoder a while, so that the save lasts seconds.
    std::vector<cv::Mat> frames(16);
    if (saving) {
        cv::RNG grain(7);
        for (cv::Mat& frame : frames) {
            frame = cv::Mat(1080, 1920, CV_8UC3);
            grain.fill(frame, cv::RNG::UNIFORM, 0, 256);
        }
        app.frames_video_path = app.video_path;
        app.extracted_frames = as_stills(frames);
        app._display_thumbnails();
        app.toggle_check_all();
    }

    ProgressWatcher progress(close_now);
    if (saving) {
        app.save_checked_frames();
    } else {
        app.detect_scenes();
    }

    QVERIFY(progress.modal);
    QVERIFY(progress.steps_when_acted >= 1);
    QTRY_VERIFY(!app.isVisible());
    QCOMPARE(shown_progress_dialog(), nullptr);
    QCOMPARE(box_summaries(boxes.boxes), QStringList{});
    const QDir output(base.filePath("output"));
    const QStringList saved = output.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (!saving) {
        QVERIFY(app.thumbnail_widgets.empty());
        QCOMPARE(saved, QStringList{});
        return;
    }
    // Whole files only, each the frame it was made from.
    QVERIFY2(!saved.isEmpty() && saved.size() < int(app.extracted_frames.size()),
             qPrintable(saved.join(", ")));
    for (int index = 0; index < saved.size(); ++index) {
        QVERIFY(saved[index].endsWith(QString("_%1.png").arg(index + 1, 3, 10, QChar('0'))));
        QVERIFY(same_pixels(cv::imread(output.filePath(saved[index]).toStdString()),
                            frames[std::size_t(index)]));
    }
}

QTEST_MAIN(CloseDuringWork)
#include "close_during_work.moc"
