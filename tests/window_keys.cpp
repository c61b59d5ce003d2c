// The window on a real X server with a window manager (run by with_window_manager.sh under
// xvfb-run): keys and the wheel arrive as the X server delivers them to the active window, and the
// window opens at a size that fits the screen.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/app.h"
#include "app/window_fit.h"
#include "app_driving.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "modal_watcher.h"
#include "reference_decode.h"

namespace {

constexpr double kFps = 25;
constexpr int kFrames = 125;  // 5 s

// Types keys, named as xdotool names them ("space", "Return", "ctrl+o"), into the active window.
void type_keys(const QString& keys) {
    QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", keys}), 0);
}

// Turns the mouse wheel one notch over the middle of the widget: away from the user (up) or
// towards them.
void turn_wheel(QWidget* widget, bool up) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(at.x()),
                                           QString::number(at.y()), "click", up ? "4" : "5"}),
             0);
}

// The reference frame nearest to what the preview shows, with how near it is.
std::pair<int, double> nearest_frame(const App& app, const std::vector<cv::Mat>& frames) {
    const QImage shown = shown_image(app);
    std::pair<int, double> nearest{-1, 1e9};
    for (int frame = 0; frame < static_cast<int>(frames.size()); ++frame) {
        const double difference =
            mean_difference(shown, as_previewed(app, frames[static_cast<std::size_t>(frame)]));
        if (difference < nearest.second) nearest = {frame, difference};
    }
    return nearest;
}

QString mmss(double seconds) {
    const int whole = static_cast<int>(seconds + 1e-6);
    return QString::asprintf("%02d:%02d", whole / 60, whole % 60);
}

}  // namespace

class WindowKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void focused_control_takes_space_and_enter_data();
    void focused_control_takes_space_and_enter();
    void seek_bar_keys_and_wheel_seek_data();
    void seek_bar_keys_and_wheel_seek();
    void gallery_by_arrows_and_space();
    void ctrl_keys_press_their_buttons_data();
    void ctrl_keys_press_their_buttons();
    void ctrl_q_and_ctrl_w_close_the_window_data();
    void ctrl_q_and_ctrl_w_close_the_window();

    void first_size_fits_the_screen();

private:
    // A window shown and active, with the clip open and, when asked, its scenes detected.
    App* open_window(bool detect);
    void focus(QWidget* widget);

    QTemporaryDir dir;
    QString clip;  // 5 s of 25 fps, every frame different, a new scene each second, with sound
    std::vector<cv::Mat> frames;
    std::unique_ptr<App> window;
};

void WindowKeys::initTestCase() {
    QVERIFY(dir.isValid());
    clip = dir.filePath("scenes.mp4");
    QVERIFY(make_clip(clip,
                      "testsrc2=size=320x240:rate=25,"
                      "negate=enable='between(n,25,49)+between(n,75,99)',"
                      "hue=h=120:enable='gte(n,50)'",
                      kFrames / kFps));
    frames = ffmpeg_frames(clip);
    QCOMPARE(static_cast<int>(frames.size()), kFrames);
}

void WindowKeys::cleanup() {
    window.reset();
}

App* WindowKeys::open_window(bool detect) {
    window = std::make_unique<App>();
    window->base_dir = dir.path().toStdString();
    show_fitted_to_screen(*window);
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    window->select_video_from_path(fs_path(clip));
    if (detect) window->detect_scenes();
    return window.get();
}

void WindowKeys::focus(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
}

// Space and Enter press a focused button, Space ticks a focused tick box, and Space plays and
// pauses where the focused control has no use for it.
void WindowKeys::focused_control_takes_space_and_enter_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("pressed");  // the control itself is pressed, or Space plays
    for (const QString key : {"space", "Return", "KP_Enter"}) {
        for (const QString button : {"select_video_btn", "detect_scenes_btn", "add_frame_btn",
                                     "check_all_btn", "save_frame_btn", "play_btn"}) {
            QTest::addRow("%s %s", qPrintable(button), qPrintable(key)) << button << key << true;
        }
    }
    QTest::newRow("tick box, space") << "luma_only_check"
                                     << "space" << true;
    QTest::newRow("seek bar, space") << "seek_bar"
                                     << "space" << false;
    QTest::newRow("gallery, nothing selected, space") << "frames_canvas"
                                                      << "space" << false;
}

void WindowKeys::focused_control_takes_space_and_enter() {
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(bool, pressed);
    ModalWatcher watcher;  // cancels the file dialog, answers the box that reports a save
    App* app = open_window(true);
    QVERIFY(app);
    QVERIFY(!app->extracted_frames.empty());
    const std::map<QString, QWidget*> controls{
        {"select_video_btn", app->select_video_btn}, {"detect_scenes_btn", app->detect_scenes_btn},
        {"add_frame_btn", app->add_frame_btn},       {"check_all_btn", app->check_all_btn},
        {"save_frame_btn", app->save_frame_btn},     {"play_btn", app->play_btn},
        {"luma_only_check", app->luma_only_check},   {"seek_bar", app->seek_bar},
        {"frames_canvas", app->frames_canvas}};
    QWidget* focused = controls.at(control);
    focus(focused);
    auto* button = qobject_cast<QAbstractButton*>(focused);
    std::optional<QSignalSpy> clicked;
    if (button) clicked.emplace(button, &QAbstractButton::clicked);

    type_keys(key);
    if (pressed) {
        QTRY_COMPARE(clicked->count(), 1);
        QTest::qWait(50);  // time for a second press, or for Space to play as well
        QCOMPARE(clicked->count(), 1);
        // Only the play button plays.
        QCOMPARE(app->is_playing, focused == app->play_btn);
    } else {
        QTRY_VERIFY(app->is_playing);
        QCOMPARE(app->play_btn->text(), QString("❚❚ 一時停止"));
    }
    if (focused == app->select_video_btn) QCOMPARE(watcher.dialogs_shown, 1);
    if (focused == app->save_frame_btn) QCOMPARE(watcher.boxes.size(), 1);
}

// The seek bar's keys and the wheel take the picture, the time label and the sound to where the
// handle goes, paused or playing.
void WindowKeys::seek_bar_keys_and_wheel_seek_data() {
    QTest::addColumn<QString>("input");  // a key, or "wheel up" / "wheel down"
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("expected");  // from frame 60; -1 where the toolkit sets the distance
    QTest::newRow("Home") << "Home" << false << 0;
    QTest::newRow("End") << "End" << false << kFrames - 1;
    QTest::newRow("Page Up: a second on") << "Prior" << false << 60 + 25;
    QTest::newRow("Page Down: a second back") << "Next" << false << 60 - 25;
    QTest::newRow("Up") << "Up" << false << 61;
    QTest::newRow("Down") << "Down" << false << 59;
    QTest::newRow("Right") << "Right" << false << 61;
    QTest::newRow("Left") << "Left" << false << 59;
    QTest::newRow("wheel up") << "wheel up" << false << -1;
    QTest::newRow("wheel down") << "wheel down" << false << -1;
    QTest::newRow("Home while playing") << "Home" << true << 0;
    QTest::newRow("Page Down while playing") << "Next" << true << 60 - 25;
}

void WindowKeys::seek_bar_keys_and_wheel_seek() {
    QFETCH(QString, input);
    QFETCH(bool, playing);
    QFETCH(int, expected);
    ModalWatcher watcher;
    App* app = open_window(false);
    QVERIFY(app);
    app->seek_bar->setValue(60);
    app->on_seek_release();
    QCOMPARE(nearest_frame(*app, frames).first, 60);
    focus(app->seek_bar);
    if (playing) {
        app->play_btn->click();
        QTRY_VERIFY(app->seek_bar->value() >= 62);
    }
    const int before = app->seek_bar->value();

    if (input.startsWith("wheel")) {
        turn_wheel(app->seek_bar, input == "wheel up");
    } else {
        type_keys(input);
    }
    if (expected < 0) {
        // Each notch moves the handle as far as the toolkit's wheel setting says.
        QTRY_VERIFY(app->seek_bar->value() != before);
        QVERIFY((app->seek_bar->value() > before) == (input == "wheel up"));
        expected = app->seek_bar->value();
    }
    if (playing) {
        // Playing on from there; the handle shows where playback has got to.
        QTRY_VERIFY(app->seek_bar->value() < before);
        app->play_btn->click();
        QVERIFY(!app->is_playing);
        QVERIFY(app->seek_bar->value() >= expected);
        expected = app->seek_bar->value();
    } else {
        QTRY_COMPARE(app->seek_bar->value(), expected);
    }
    // The seek runs once the slider has taken the key.
    QTRY_COMPARE(nearest_frame(*app, frames).first, expected);
    const double difference = nearest_frame(*app, frames).second;
    QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
    QCOMPARE(app->time_label->text(), mmss(expected / kFps) + " / " + mmss(kFrames / kFps));
    QVERIFY(app->audio_player);
    const std::optional<double> sound = app->audio_player->get_position();
    QVERIFY(sound);
    QVERIFY2(std::abs(*sound - expected / kFps) < 0.05, qPrintable(QString::number(*sound)));
    QVERIFY(watcher.boxes.isEmpty());
}

// With the gallery focused the arrows select the thumbnail beside, showing it large, Space ticks
// it, and Tab goes on out of the gallery.
void WindowKeys::gallery_by_arrows_and_space() {
    ModalWatcher watcher;
    App* app = open_window(true);
    QVERIFY(app);
    // The clip's scenes start at 0, 1, 2, 3 and 4 seconds: two rows of the gallery.
    QCOMPARE(app->extracted_frames.size(), std::size_t{5});
    focus(app->frames_canvas);
    const auto shows_entry = [&](int index) {
        QCOMPARE(app->selected_thumbnail_index, std::optional<int>(index));
        QCOMPARE(nearest_frame(*app, frames).first, index * 25);
    };

    // Each key and the entry selected after it; Down twice: no row below, so it stays.
    const std::pair<const char*, int> moves[] = {{"Right", 0},  // nothing selected: the first
                                                 {"Right", 1}, {"Down", 4}, {"Down", 4},
                                                 {"Left", 3},  {"Up", 0}};
    for (const auto& [key, index] : moves) {
        type_keys(key);
        QTRY_COMPARE(app->selected_thumbnail_index, std::optional<int>(index));
        shows_entry(index);
        if (QTest::currentTestFailed()) return;
    }

    const bool ticked = app->checked_vars[0]->isChecked();
    type_keys("space");
    QTRY_COMPARE(app->checked_vars[0]->isChecked(), !ticked);
    QVERIFY(!app->is_playing);
    QVERIFY(app->frames_canvas->hasFocus());

    type_keys("Tab");
    QTRY_VERIFY(!app->frames_canvas->hasFocus());
    QVERIFY(!app->frames_canvas->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(watcher.boxes.isEmpty());
}

// Ctrl+O, Ctrl+S and Ctrl+A press their buttons: the same handler and the same boxes, and nothing
// while the button is disabled.
void WindowKeys::ctrl_keys_press_their_buttons_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("detected");  // a gallery, so that its buttons are enabled
    QTest::newRow("Ctrl+O") << "ctrl+o" << false;
    QTest::newRow("Ctrl+S") << "ctrl+s" << true;
    QTest::newRow("Ctrl+S without a gallery") << "ctrl+s" << false;
    QTest::newRow("Ctrl+A") << "ctrl+a" << true;
    QTest::newRow("Ctrl+A without a gallery") << "ctrl+a" << false;
}

void WindowKeys::ctrl_keys_press_their_buttons() {
    QFETCH(QString, keys);
    QFETCH(bool, detected);
    ModalWatcher watcher;
    App* app = open_window(detected);
    QVERIFY(app);
    QPushButton* button = keys == "ctrl+o"   ? app->select_video_btn
                          : keys == "ctrl+s" ? app->save_frame_btn
                                             : app->check_all_btn;
    QCOMPARE(button->isEnabled(), keys == "ctrl+o" || detected);
    QSignalSpy clicked(button, &QPushButton::clicked);
    const QTemporaryDir saves;
    app->base_dir = saves.path().toStdString();
    if (detected) {
        app->checked_vars[0]->setChecked(true);
        app->checked_vars[2]->setChecked(true);
    }
    focus(app->seek_bar);

    type_keys(keys);
    if (!button->isEnabled()) {
        QTest::qWait(200);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(watcher.dialogs_shown, 0);
        return;
    }
    QTRY_COMPARE(clicked.count(), 1);
    if (keys == "ctrl+o") {
        QCOMPARE(watcher.dialogs_shown, 1);
        QCOMPARE(watcher.dialog_title, QString("動画ファイルを選択"));
    } else if (keys == "ctrl+s") {
        QCOMPARE(QDir(saves.filePath("output")).entryList({"*.png"}, QDir::Files).size(), 2);
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes.front().icon, QMessageBox::Information);
    } else {
        for (const QCheckBox* tick : app->checked_vars) QVERIFY(tick->isChecked());
    }
}

void WindowKeys::ctrl_q_and_ctrl_w_close_the_window_data() {
    QTest::addColumn<QString>("keys");
    QTest::newRow("Ctrl+Q") << "ctrl+q";
    QTest::newRow("Ctrl+W") << "ctrl+w";
}

void WindowKeys::ctrl_q_and_ctrl_w_close_the_window() {
    QFETCH(QString, keys);
    ModalWatcher watcher;
    App* app = open_window(false);
    QVERIFY(app);
    app->play_btn->click();
    type_keys(keys);
    QTRY_VERIFY(!app->isVisible());
    // Closed as by the window's close button: playback stopped and the video let go of.
    QVERIFY(!app->is_playing);
    QVERIFY(!app->cap);
    QVERIFY(!app->audio_player);
    QVERIFY(watcher.boxes.isEmpty());
}

// The window opens at 1240 x 800 where that fits, smaller where it does not, with its frame and
// every control on the screen.
void WindowKeys::first_size_fits_the_screen() {
    App app;
    show_fitted_to_screen(app);
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    const QRect available = app.screen()->availableGeometry();
    QTRY_VERIFY2(available.contains(app.frameGeometry()),
                 qPrintable(QString("frame %1,%2 %3x%4 on %5x%6")
                                .arg(app.frameGeometry().x())
                                .arg(app.frameGeometry().y())
                                .arg(app.frameGeometry().width())
                                .arg(app.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    const QRect frame = app.frameGeometry();
    QVERIFY(frame.height() > app.height());  // the window manager framed it
    QCOMPARE(app.width(), std::min(1240, available.width() - (frame.width() - app.width())));
    QCOMPARE(app.height(), std::min(800, available.height() - (frame.height() - app.height())));
    for (const QWidget* control : app.findChildren<QWidget*>()) {
        if (!control->isVisible() || control->parentWidget() == app.frames_canvas->viewport())
            continue;
        const QRect on_screen(control->mapToGlobal(QPoint(0, 0)), control->size());
        QVERIFY2(available.contains(on_screen),
                 qPrintable(control->metaObject()->className() + QString(" ") +
                            control->accessibleName()));
    }
}

QTEST_MAIN(WindowKeys)
#include "window_keys.moc"
