/*
 * Builds the real main window and checks it from outside, through its public widgets and fields.
 * Each test makes an App of its own, so no window state passes from one test to the next. The
 * tests that measure geometry or visibility first show the window and wait until it is exposed,
 * because sizes are settled only then; the others work on a window that is never shown, or load a
 * short generated clip. Qt Test finds the private slots through the moc output included at the end
 * and runs them in the order of their declaration.
 */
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
#include "app_driving.h"
#include "fixtures.h"
#include "media/audio_player.h"

// The main window as a user first meets it, and how it shares out space when resized.
class TestApp : public QObject {
    Q_OBJECT

private slots:
    void starts_with_its_title_texts_and_initial_state();
    void only_the_preview_and_the_gallery_grow_with_the_window();
    void gallery_shows_three_thumbnail_columns_beside_the_scrollbar();
    void clear_gallery_empties_every_list_and_disables_its_buttons();
    void closing_releases_the_video();
};

// Reads the state the constructor leaves behind: the window is neither shown nor given a video, so
// no event handling has had a chance to alter it.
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

    for (QWidget* disabled :
         std::initializer_list<QWidget*>{app.play_btn, app.seek_bar, app.detect_scenes_btn,
                                         app.check_all_btn, app.save_frame_btn}) {
        // The object name goes into the failure message, since a loop over widgets would otherwise
        // not tell which one was enabled.
        QVERIFY2(!disabled->isEnabled(), qPrintable(disabled->objectName()));
    }
    for (QWidget* enabled :
         std::initializer_list<QWidget*>{app.select_video_btn, app.threshold_scale,
                                         app.min_scene_len_scale, app.luma_only_check}) {
        QVERIFY(enabled->isEnabled());
    }
    QVERIFY(!app.luma_only_check->isChecked());
    // The accessor is checked beside the tick box because the two have to agree.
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

// Widgets are measured before and after the window grows by 300 x 200 pixels. The sums start from
// 1240 x 800, the size that the first test requires of a new window.
void TestApp::only_the_preview_and_the_gallery_grow_with_the_window() {
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    const QSize preview = app.video_frame->size();
    const QSize canvas = app.frames_canvas->size();
    const int right_width = app.right_frame->width();
    // The three control rows are compared by their total height: what matters is that together
    // they take none of the 200 extra pixels.
    const int rows_height = app.playback_frame->height() + app.main_control_frame->height() +
                            app.scene_control_frame->height();
    const int footer_height = app.bottom_frame->height();

    app.resize(1240 + 300, 800 + 200);
    // The new layout may arrive only with later events, so this first comparison retries. Once it
    // holds, the layout has been applied and the rest are compared at once.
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
    // The gallery is still empty here, so the scrollbar has to be visible without anything to
    // scroll. The width checked below is thus what remains beside it: 3 * 134 = 402 pixels.
    QVERIFY(app.frames_scrollbar->isVisible());
    // Three cells: each a 120-pixel thumbnail inside a border of up to 2 pixels and a margin of 5.
    QVERIFY(app.frames_canvas->viewport()->width() >= 3 * (120 + 2 * 2 + 2 * 5));
}

// Fills the gallery's lists by hand instead of detecting scenes, so that the clearing is tested
// without a video.
void TestApp::clear_gallery_empties_every_list_and_disables_its_buttons() {
    App app;
    const auto store = StillStore::create({});
    app.extracted_frames.assign(2, store->add(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))));
    for (int i = 0; i < 2; ++i) {
        // The cell belongs to the scrollable frame and the tick box to the cell, so deleting a
        // cell through Qt also deletes its tick box. The test itself deletes neither.
        auto* cell = new QFrame(app.scrollable_frame);
        auto* tick = new QCheckBox(cell);
        app.thumbnail_widgets.push_back(cell);
        app.checked_vars.push_back(tick);
    }
    app.selected_thumbnail_index = 1;
    app.check_all_btn->setEnabled(true);
    app.save_frame_btn->setEnabled(true);
    // A QPointer turns null when its object is destroyed, which lets the test watch the cell after
    // the list has let go of it.
    QPointer<QFrame> first_cell = app.thumbnail_widgets.front();

    app.clear_gallery();

    QVERIFY(app.extracted_frames.empty());
    QVERIFY(app.checked_vars.empty());
    QVERIFY(app.thumbnail_widgets.empty());
    QVERIFY(!app.selected_thumbnail_index);
    QVERIFY(!app.check_all_btn->isEnabled());
    QVERIFY(!app.save_frame_btn->isEnabled());
    // The cell must vanish from view at once, while its deletion may wait for the event loop;
    // hence the retrying check that follows.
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
    // Both must exist before closing, or the null checks at the end would pass without anything
    // having been released.
    QVERIFY(app.cap);
    QVERIFY(app.audio_player);
    app.close();
    QVERIFY(!app.isVisible());
    QVERIFY(!app.cap);
    QVERIFY(!app.audio_player);
}

QTEST_MAIN(TestApp)
#include "test_app.moc"
