/*
 * Drives the real main window in Qt Test and compares its texts, sizes, enabled states, accessible
 * names and preview pictures with expected values. One 1280 x 720 clip and its reference frames
 * are made once before the tests and read by the resizing test; other clips are made in the test
 * that needs them. Tests that need a gallery get their window from a helper that shows it, opens a
 * clip and detects its scenes, with a ModalWatcher already running. Layout and repainting follow
 * through the event loop, so checks after a resize wait with the QTRY macros first.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app.h"
#include "app/window_fit.h"
#include "app_driving.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "modal_watcher.h"
#include "reference_decode.h"
#include "scenes/cut_strip.h"

namespace {

// Widgets that only lay others out, which a screen reader passes over.
bool lays_out_only(QWidget* widget) {
    // The class name is compared exactly, so a subclass of QWidget does not count as mere layout,
    // nor does a plain QWidget that takes focus or has a tooltip. A widget without an accessible
    // interface gives false too, which leaves it to be reported as unnamed.
    const QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access &&
           (access->role() == QAccessible::Client || access->role() == QAccessible::Border) &&
           widget->focusPolicy() == Qt::NoFocus && widget->toolTip().isEmpty() &&
           qstrcmp(widget->metaObject()->className(), "QWidget") == 0;
}

// What a screen reader is told of a widget: "role name".
QString spoken(QWidget* widget) {
    // The role is an enum value and is printed as its number, so a failure message shows a figure
    // before the quoted name.
    const QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    if (!access) return "no interface";
    return QString("%1 \"%2\"").arg(access->role()).arg(access->text(QAccessible::Name));
}

}  // namespace

// The main window as a user first meets it, and how it shares out space when resized.
class TestApp : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others; when it fails, none of them runs, so they can
    // rely on the large clip and its frames.
    void initTestCase();
    void starts_with_its_title_texts_and_initial_state();
    void only_the_preview_and_the_gallery_grow_with_the_window();
    void gallery_shows_three_thumbnail_columns_beside_the_scrollbar();
    void clear_gallery_empties_every_list_and_disables_its_buttons();
    void closing_releases_the_video();

    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row that one adds. Renaming one means renaming both.
    void first_size_fits_the_screen_s_available_area_data();
    void first_size_fits_the_screen_s_available_area();
    void every_control_has_a_name_for_a_screen_reader();
    void no_control_overlaps_another_at_the_minimum_size();
    void resizing_while_paused_refits_the_preview_data();
    void resizing_while_paused_refits_the_preview();

private:
    // A window shown with a clip of two scenes open and detected, or null.
    std::unique_ptr<App> detected_window(const QString& clip);

    // The folder and the clip in it are deleted with the test object, so the path stays valid
    // through all the tests.
    QTemporaryDir fixtures;
    // 1 s of 1280 x 720, larger than the preview, the colours turned from frame 16 on.
    QString large_clip;
    // Indexed by frame number: frame 0 is the first shown, and 16 is the first with its colours
    // turned.
    std::vector<cv::Mat> large_frames;
};

// One second at 25 frames a second gives frames 0 to 24. The count is checked because the resizing
// test reads frames 16 and 22 by index.
void TestApp::initTestCase() {
    QVERIFY(fixtures.isValid());
    large_clip = fixtures.filePath("large.mp4");
    QVERIFY(make_clip(large_clip, "testsrc2=size=1280x720:rate=25,negate=enable='gte(n,16)'", 1));
    large_frames = ffmpeg_frames(large_clip);
    QCOMPARE(large_frames.size(), std::size_t{25});
}

// Null means only that the window never came up; callers check the pointer, and the number of
// stills where they depend on it. They read the gallery straight after this returns, so detection
// has to be finished by then. Create a ModalWatcher before calling: a message box opened on the
// way would otherwise block the test until someone answered it.
std::unique_ptr<App> TestApp::detected_window(const QString& clip) {
    auto app = std::make_unique<App>();
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    app->select_video_from_path(fs_path(clip));
    app->detect_scenes();
    return app;
}

namespace {

// 2 s of 25 fps, every frame different, the colours turned at 1 s: two scenes.
bool make_two_scene_clip(const QString& path) {
    // Frames run from 0 to 49 and the colours turn at frame 25, which is 25 / 25 = 1.000 s. The
    // thumbnail names expected further down depend on these numbers.
    return make_clip(path, "testsrc2=size=320x240:rate=25,negate=enable='gte(n,25)'", 2);
}

}  // namespace

// The window is not shown here, so the values compared are those its constructor leaves.
void TestApp::starts_with_its_title_texts_and_initial_state() {
    App app;
    QCOMPARE(app.windowTitle(), QString("Zelvoro"));
    QCOMPARE(app.size(), QSize(1240, 800));

    QCOMPARE(app.video_preview_label->text(), QString("動画プレビュー"));
    QCOMPARE(app.video_preview_label->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(app.video_preview_label->palette().color(QPalette::WindowText), QColor(Qt::white));
    QVERIFY(app.video_preview_label->acceptDrops());

    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    QCOMPARE(app.time_label->text(), QString("00:00 / 00:00"));
    QCOMPARE(app.select_video_btn->text(), QString("動画を選択"));
    QCOMPARE(app.detect_scenes_btn->text(), QString("シーンを検出"));
    QCOMPARE(app.threshold_label->text(), QString("感度: 27"));
    QCOMPARE(app.min_scene_len_label->text(), QString("最小シーン長: 15"));
    QCOMPARE(app.luma_only_check->text(), QString("輝度のみ"));
    QCOMPARE(app.frames_header_label->text(), QString("抽出したフレーム"));
    QCOMPARE(app.check_all_btn->text(), QString("すべて選択/解除"));
    QCOMPARE(app.save_frame_btn->text(), QString("チェックした画像を保存"));
    QCOMPARE(
        app.warning_label->text(),
        QString(
            "注意: Soraで生成された動画は、著作権やウォーターマークの対象となる場合があります。"));
    QCOMPARE(app.warning_label->palette().color(QPalette::WindowText), QColor("#BEBEBE"));

    // The object name goes into the message because a failure inside the loop would otherwise not
    // tell which widget was enabled.
    for (QWidget* disabled :
         std::initializer_list<QWidget*>{app.play_btn, app.seek_bar, app.detect_scenes_btn,
                                         app.check_all_btn, app.save_frame_btn}) {
        QVERIFY2(!disabled->isEnabled(), qPrintable(disabled->objectName()));
    }
    for (QWidget* enabled :
         std::initializer_list<QWidget*>{app.select_video_btn, app.threshold_scale,
                                         app.min_scene_len_scale, app.luma_only_check}) {
        QVERIFY(enabled->isEnabled());
    }
    // The tick box and the accessor are both checked, so the two cannot start out disagreeing.
    QVERIFY(!app.luma_only_check->isChecked());
    QVERIFY(!app.luma_only());

    QCOMPARE(app.seek_bar->minimum(), 0);
    QCOMPARE(app.seek_bar->maximum(), 100);
    QCOMPARE(app.threshold_scale->minimum(), 1);
    QCOMPARE(app.threshold_scale->maximum(), 100);
    QCOMPARE(app.threshold_scale->value(), 27);
    QCOMPARE(app.threshold_scale->width(), 200);
    QCOMPARE(app.min_scene_len_scale->value(), 15);
    QCOMPARE(app.min_scene_len_scale->width(), 200);

    QVERIFY(!app.video_path);
    QVERIFY(!app.cap);
    QVERIFY(!app.audio_player);
    QCOMPARE(app.fps, 0.0);
    QCOMPARE(app.total_frames, 0);
    QVERIFY(!app.is_playing);
    QVERIFY(!app.after_id->isActive());
    QVERIFY(app.extracted_frames.empty());
    QVERIFY(app.checked_vars.empty());
    QVERIFY(app.thumbnail_widgets.empty());
    QVERIFY(!app.selected_thumbnail_index);
    QCOMPARE(app.scene_threshold, 27);
    QCOMPARE(app.min_scene_len, 15);
    QCOMPARE(QString::fromStdString(app.base_dir.string()), QCoreApplication::applicationDirPath());
}

void TestApp::only_the_preview_and_the_gallery_grow_with_the_window() {
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    // Sizes are taken after the window is exposed, as layouts have their real geometry only once
    // it is shown.
    const QSize preview = app.video_frame->size();
    const QSize canvas = app.frames_canvas->size();
    const int right_width = app.right_frame->width();
    // The three rows are compared by the sum of their heights, so height passing from one row to
    // another would go unnoticed.
    const int rows_height = app.playback_frame->height() + app.main_control_frame->height() +
                            app.scene_control_frame->height();
    const int footer_height = app.bottom_frame->height();

    // The growth of 300 and 200 pixels is counted from 1240 x 800, so the comparisons need a
    // screen on which the window first comes up at that size.
    app.resize(1240 + 300, 800 + 200);
    // Only the first comparison waits for the new layout; the others read the geometry that has
    // then been set.
    QTRY_COMPARE(app.video_frame->width(), preview.width() + 300);
    QCOMPARE(app.video_frame->height(), preview.height() + 200);
    QCOMPARE(app.frames_canvas->height(), canvas.height() + 200);
    QCOMPARE(app.frames_canvas->width(), canvas.width());
    QCOMPARE(app.right_frame->width(), right_width);
    QCOMPARE(app.playback_frame->height() + app.main_control_frame->height() +
                 app.scene_control_frame->height(),
             rows_height);
    QCOMPARE(app.bottom_frame->height(), footer_height);
}

void TestApp::gallery_shows_three_thumbnail_columns_beside_the_scrollbar() {
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // The scrollbar has to show beside an empty gallery too, since the viewport is measured
    // without it. The width needed is 3 * (120 + 4 + 10) = 402 pixels.
    QVERIFY(app.frames_scrollbar->isVisible());
    // Three cells: each a 120-pixel thumbnail inside a border of up to 2 pixels and a margin of 5.
    QVERIFY(app.frames_canvas->viewport()->width() >= 3 * (120 + 2 * 2 + 2 * 5));
}

void TestApp::clear_gallery_empties_every_list_and_disables_its_buttons() {
    App app;
    const auto store = StillStore::create({});
    // The still is added to the store once, and both entries are copies of what that returned.
    app.extracted_frames.assign(2, store->add(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))));
    for (int i = 0; i < 2; ++i) {
        // Each tick box is a child of its cell and each cell a child of the scrolled frame, so
        // deleting a cell deletes its tick box as well.
        auto* cell = new QFrame(app.scrollable_frame);
        auto* tick = new QCheckBox(cell);
        app.thumbnail_widgets.push_back(cell);
        app.checked_vars.push_back(tick);
    }
    app.selected_thumbnail_index = 1;
    app.check_all_btn->setEnabled(true);
    app.save_frame_btn->setEnabled(true);
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching a dangling pointer.
    QPointer<QFrame> first_cell = app.thumbnail_widgets.front();

    app.clear_gallery();

    QVERIFY(app.extracted_frames.empty());
    QVERIFY(app.checked_vars.empty());
    QVERIFY(app.thumbnail_widgets.empty());
    QVERIFY(!app.selected_thumbnail_index);
    QVERIFY(!app.check_all_btn->isEnabled());
    QVERIFY(!app.save_frame_btn->isEnabled());
    // The cell must be hidden at once but still exist here, since it is dereferenced; its deletion
    // may wait for the event loop, which QTRY_VERIFY runs.
    QVERIFY(first_cell->isHidden());
    QTRY_VERIFY(first_cell.isNull());
}

void TestApp::closing_releases_the_video() {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=160x120:rate=25", 1));
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.select_video_from_path(fs_path(clip));
    // Both are checked as present first, so that their absence after closing proves a release.
    QVERIFY(app.cap);
    QVERIFY(app.audio_player);
    // The window object lives on after close(), so what is released here is released by closing
    // and not by the destructor.
    app.close();
    QVERIFY(!app.isVisible());
    QVERIFY(!app.cap);
    QVERIFY(!app.audio_player);
}

void TestApp::first_size_fits_the_screen_s_available_area_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("expected");
    // Expected sizes are the available area less the frame's margins, at most 1240 x 800 and at
    // least this minimum.
    const QSize minimum(900, 400);
    QTest::newRow("a large screen: as asked")
        << QSize(1920, 1050) << QMargins(1, 20, 1, 5) << QSize(1240, 800);
    // Height: 740 - 20 - 5 = 715. Width: 1366 - 1 - 1 = 1364, more than the 1240 asked for, so it
    // stays.
    QTest::newRow("a laptop's 1366 x 768 under a panel: shorter, as wide")
        << QSize(1366, 740) << QMargins(1, 20, 1, 5) << QSize(1240, 715);
    QTest::newRow("exactly room for the frame")
        << QSize(1242, 825) << QMargins(1, 20, 1, 5) << QSize(1240, 800);
    // 1024 - 4 - 4 = 1016 and 600 - 30 - 4 = 566, both below the size asked for and above the
    // minimum.
    QTest::newRow("narrow and short: both sides")
        << QSize(1024, 600) << QMargins(4, 30, 4, 4) << QSize(1016, 566);
    // The room left is 798 x 355, under the minimum on both sides, so the window may be larger
    // than the screen's free area.
    QTest::newRow("smaller than the minimum: the minimum")
        << QSize(800, 380) << QMargins(1, 20, 1, 5) << minimum;
    QTest::newRow("no frame known yet") << QSize(1366, 768) << QMargins() << QSize(1240, 768);
}

void TestApp::first_size_fits_the_screen_s_available_area() {
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, expected);
    QCOMPARE(first_window_size(QSize(1240, 800), QSize(900, 400), available, frame), expected);
}

// Every control a screen reader reaches has a name: the ones that show no text of their own by
// what they are, the thumbnails and their tick boxes by their frames' times; the window is a frame
// named by its title, and the cut strip a chart whose value is the frame shown.
void TestApp::every_control_has_a_name_for_a_screen_reader() {
    QTemporaryDir dir;
    const QString clip = dir.filePath("two scenes.mp4");
    QVERIFY(make_two_scene_clip(clip));
    const std::vector<double> times = ffprobe_frame_seconds(clip);
    ModalWatcher watcher;
    const std::unique_ptr<App> app = detected_window(clip);
    QVERIFY(app);
    QCOMPARE(app->extracted_frames.size(), std::size_t{2});

    const QAccessibleInterface* window = QAccessible::queryAccessibleInterface(app.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Zelvoro"));
    QStringList unnamed;
    // findChildren goes down through all levels. Widgets hidden on purpose are passed over, as a
    // screen reader does not meet them.
    for (QWidget* widget : app->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(app.get()) || lays_out_only(widget)) continue;
        const QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
        if (!access || access->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << QString("%1 %2").arg(widget->metaObject()->className(), spoken(widget));
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));

    const auto name_of = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    QCOMPARE(name_of(app->seek_bar), QString("再生位置"));
    QCOMPARE(name_of(app->threshold_scale), QString("感度"));
    QCOMPARE(name_of(app->min_scene_len_scale), QString("最小シーン長"));
    QCOMPARE(name_of(app->video_preview_label), QString("動画プレビュー"));
    QCOMPARE(name_of(app->frames_canvas), QString("抽出したフレーム"));
    const QStringList thumbnails{"00:00.000 ・ フレーム 0", "00:01.000 ・ フレーム 25"};
    // Confirms from the clip itself that frame 25 is at one second, so a wrong name is not blamed
    // on the clip's timestamps.
    QCOMPARE(QString::asprintf("%.3f", times[25]), QString("1.000"));
    for (int index = 0; index < 2; ++index) {
        QFrame* cell = app->thumbnail_widgets[static_cast<std::size_t>(index)];
        QCOMPARE(name_of(cell->findChild<QLabel*>()), thumbnails[index]);
        // The tick box is named with the time alone: section() cuts "00:01.000 ・ フレーム 25" at its
        // first space, leaving "00:01.000".
        QCOMPARE(name_of(app->checked_vars[static_cast<std::size_t>(index)]),
                 "保存する " + thumbnails[index].section(" ", 0, 0));
    }

    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(app->cut_strip);
    QCOMPARE(strip->role(), QAccessible::Chart);
    QVERIFY(!name_of(app->cut_strip).isEmpty());
    // Setting the value in code releases no slider handle, so the release handler is called
    // directly. Frame 30 is at 30 / 25 = 1.200 s.
    app->seek_bar->setValue(30);
    app->on_seek_release();
    // What hovering over frame 30 tells.
    QVERIFY(strip->text(QAccessible::Value).startsWith("00:01.200 ・ フレーム 30 ・ 変化 "));
    QCOMPARE(strip->text(QAccessible::Value), app->cut_strip->frame_text(30));
    QVERIFY(watcher.boxes.isEmpty());
}

// At the smallest size the window takes, with the cut strip and a gallery showing, no control
// runs under another and none leaves the widget that holds it.
void TestApp::no_control_overlaps_another_at_the_minimum_size() {
    QTemporaryDir dir;
    const QString clip = dir.filePath("two scenes.mp4");
    QVERIFY(make_two_scene_clip(clip));
    ModalWatcher watcher;
    const std::unique_ptr<App> app = detected_window(clip);
    QVERIFY(app);
    QVERIFY(app->cut_strip->isVisible());
    // The widest values the setting labels show.
    app->threshold_scale->setValue(100);
    app->min_scene_len_scale->setValue(100);
    app->resize(app->minimumSize());
    // The window system may apply the new size later; the events still pending after that are then
    // processed, so that the children's geometry is up to date.
    QTRY_COMPARE(app->size(), app->minimumSize());
    QCoreApplication::processEvents();

    QStringList overlaps;
    const auto describe = [](const QWidget* widget) {
        return QString("%1 \"%2\"")
            .arg(widget->metaObject()->className(), widget->accessibleName().isEmpty()
                                                        ? widget->objectName()
                                                        : widget->accessibleName());
    };
    // findChildren leaves out the window itself, whose direct children need checking too.
    QList<QWidget*> parents = app->findChildren<QWidget*>();
    parents << app.get();
    for (QWidget* parent : parents) {
        // The gallery's contents scroll inside its viewport.
        if (!parent->isVisible() || parent == app->frames_canvas->viewport()) continue;
        QList<QWidget*> shown;
        // Only direct children are compared with one another, since their geometries share the
        // parent's coordinates. A child that is a window of its own is placed on the screen
        // instead and is left out.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->isWindow()) shown << child;
        }
        for (int i = 0; i < shown.size(); ++i) {
            // A widget with no minimum size hint reports a width of -1, so only the containment
            // check can fail for it.
            const QRect place = shown[i]->geometry();
            // A label's text, a slider's groove: what it draws must fit in what it was given.
            if (!parent->rect().contains(place) ||
                place.width() < shown[i]->minimumSizeHint().width()) {
                overlaps << describe(shown[i]) + " is squeezed in " + describe(parent);
            }
            // Starting at i + 1 takes each pair once. Neighbours that merely touch do not
            // intersect: one covering x 0 to 199 and one starting at 200 pass.
            for (int j = i + 1; j < shown.size(); ++j) {
                if (place.intersects(shown[j]->geometry())) {
                    overlaps << describe(shown[i]) + " overlaps " + describe(shown[j]);
                }
            }
        }
    }
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join("\n")));
    // Still room for the setting sliders at their fixed 200 pixels.
    QCOMPARE(app->threshold_scale->width(), 200);
}

// A frame of the video or a still of the gallery, shown while paused, is shown again fitted to the
// preview's new size after the window is resized, smaller or larger.
void TestApp::resizing_while_paused_refits_the_preview_data() {
    QTest::addColumn<bool>("still");  // the gallery's still is shown, not the video's frame
    QTest::addColumn<QSize>("size");
    QTest::newRow("a frame, smaller") << false << QSize(1100, 600);
    QTest::newRow("a frame, larger") << false << QSize(1600, 1000);
    QTest::newRow("a still, smaller") << true << QSize(1100, 600);
    QTest::newRow("a still, larger") << true << QSize(1600, 1000);
}

void TestApp::resizing_while_paused_refits_the_preview() {
    QFETCH(bool, still);
    QFETCH(QSize, size);
    ModalWatcher watcher;
    const std::unique_ptr<App> app = detected_window(large_clip);
    QVERIFY(app);
    QCOMPARE(app->extracted_frames.size(), std::size_t{2});
    // Frame 22 lies in the second scene, whose still is frame 16, so the frame rows and the still
    // rows expect different pictures.
    app->seek_bar->setValue(22);
    app->on_seek_release();
    if (still) app->_on_thumbnail_click(1);
    const cv::Mat& shown = large_frames[still ? 16 : 22];
    // Makes sure the right picture is up before the resize. Pictures of unequal size count as 255
    // apart, so this checks the size as well.
    QVERIFY(mean_difference(shown_image(*app), as_previewed(*app, shown)) < 3);

    app->resize(size);
    // The expected picture is worked out anew at each try, so it follows the preview while the
    // layout is still settling.
    QTRY_COMPARE(shown_image(*app).size(), as_previewed(*app, shown).size());
    QTRY_VERIFY2(
        mean_difference(shown_image(*app), as_previewed(*app, shown)) < 1.5,
        qPrintable(QString::number(mean_difference(shown_image(*app), as_previewed(*app, shown)))));
    // Refitting the picture must not start playback.
    QVERIFY(!app->is_playing);
    QVERIFY(watcher.boxes.isEmpty());
}

// Provides main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestApp)
#include "test_app.moc"
