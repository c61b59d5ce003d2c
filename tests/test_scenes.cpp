#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "modal_watcher.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"
#include "scenes/scene_frame_plan.h"

namespace {

// A scene of one plain colour lasting `frames` frames at `rate` frames a second.
struct Scene {
    QString colour;
    int frames;
    int rate = 25;
};

const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// Plain-colour scenes back to back at 160 x 120. With `moving_box`, a small white box moves 4
// pixels a frame over the whole clip, so that no two frames are alike and a frame read from the
// wrong place shows.
bool make_scene_clip(const QString& path, const QList<Scene>& scenes, bool moving_box,
                     const QStringList& output_options) {
    QString graph;
    QString inputs;
    for (int index = 0; index < scenes.size(); ++index) {
        const Scene& scene = scenes[index];
        graph += QString("color=c=%1:s=160x120:r=%2,trim=end_frame=%3,setpts=PTS-STARTPTS[s%4];")
                     .arg(scene.colour)
                     .arg(scene.rate)
                     .arg(scene.frames)
                     .arg(index);
        inputs += QString("[s%1]").arg(index);
    }
    graph += inputs + QString("concat=n=%1:v=1:a=0").arg(scenes.size());
    if (moving_box) {
        graph +=
            "[bg];color=c=white:s=8x8:r=100[box];"
            "[bg][box]overlay=x=mod(n*4\\,150):y=50:shortest=1";
    }
    return run_ffmpeg(QStringList{"-filter_complex", graph} + output_options + QStringList{path});
}

// Whether the middle of a frame shows `bgr`, give or take the rounding of the colour conversion.
bool shows_colour(const FrameImage& frame, const cv::Vec3b& bgr) {
    const cv::Vec3b pixel = frame.at<cv::Vec3b>(frame.rows / 2, frame.cols / 2);
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(pixel[channel] - bgr[channel]) > 4) return false;
    }
    return true;
}

QImage thumbnail_image(const App& app, std::size_t index) {
    return app.thumbnail_widgets.at(index)
        ->findChild<ThumbnailLabel*>()
        ->pixmap()
        .toImage()
        .convertToFormat(QImage::Format_RGB888);
}

// Direct children only: cells of an earlier gallery that are still alive would be found too.
int cells_in_gallery(const App& app) {
    return static_cast<int>(
        app.scrollable_frame->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size());
}

[[nodiscard]] bool open_video(App& app, ModalWatcher& watcher, const QString& path) {
    app.select_video_from_path(std::filesystem::absolute(path.toStdString()));
    // Opening is not under test here: whatever it said about the sound is forgotten.
    watcher.boxes.clear();
    return app.cap && app.cap->isOpened();
}

QStringList trace_lines(const QString& error_text) {
    const qsizetype start = error_text.indexOf("\n\nトレースバック:\n");
    if (start < 0) return {};
    return error_text.mid(start + QString("\n\nトレースバック:\n").size()).split('\n');
}

}  // namespace

// Finding the scenes of the open video and keeping the first frame of each.
class TestScenes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void identical_frames_data();
    void identical_frames();
    void positioning_only_where_it_decodes_less_data();
    void positioning_only_where_it_decodes_less();
    void failure_account_lists_steps_outermost_first();

    void sliders_and_switch_work_with_no_video();
    void detecting_with_no_video_only_warns();

    void kept_frames_are_exactly_each_scene_start_data();
    void kept_frames_are_exactly_each_scene_start();
    void video_without_cut_gives_one_entry();
    void scenes_opening_on_the_same_picture_give_one_entry();
    void new_settings_apply_at_the_next_detection();

    void playback_stops_for_detection_and_for_a_thumbnail();

    void detector_failure_is_reported_with_its_trace();
    void truncated_video_is_reported();

private:
    QString fixture(const QString& name) const { return directory.filePath(name); }
    QTemporaryDir directory;
};

void TestScenes::initTestCase() {
    QVERIFY(directory.isValid());
}

void TestScenes::identical_frames_data() {
    QTest::addColumn<cv::Mat>("a");
    QTest::addColumn<cv::Mat>("b");
    QTest::addColumn<bool>("identical");

    const cv::Mat grey(4, 6, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat one_byte_off = grey.clone();
    one_byte_off.at<cv::Vec3b>(3, 5)[2] = 91;
    cv::Mat larger(8, 8, CV_8UC3, cv::Scalar(0, 0, 0));
    grey.copyTo(larger(cv::Rect(1, 2, 6, 4)));

    QTest::newRow("same bytes") << grey << grey.clone() << true;
    QTest::newRow("last byte differs") << grey << one_byte_off << false;
    QTest::newRow("same bytes, rows and columns swapped")
        << grey << cv::Mat(6, 4, CV_8UC3, cv::Scalar(90, 90, 90)) << false;
    QTest::newRow("same bytes, fewer channels")
        << grey << cv::Mat(4, 18, CV_8UC1, cv::Scalar(90)) << false;
    QTest::newRow("cut out of a larger picture") << larger(cv::Rect(1, 2, 6, 4)) << grey << true;
    QTest::newRow("cut out elsewhere") << larger(cv::Rect(0, 2, 6, 4)) << grey << false;
}

void TestScenes::identical_frames() {
    QFETCH(cv::Mat, a);
    QFETCH(cv::Mat, b);
    QFETCH(bool, identical);
    QCOMPARE(frames_identical(a, b), identical);
    QCOMPARE(frames_identical(b, a), identical);
    QCOMPARE(identical_to_any(a, {cv::Mat(2, 2, CV_8UC3), b}), identical);
}

void TestScenes::positioning_only_where_it_decodes_less_data() {
    using Frames = std::vector<std::int64_t>;
    QTest::addColumn<Frames>("starts");
    QTest::addColumn<Frames>("key_frames");
    QTest::addColumn<bool>("cheaper");
    QTest::newRow("no scene after the first") << Frames{} << Frames{0} << true;
    QTest::newRow("scenes soon after key frames far apart")
        << Frames{270, 520} << Frames{0, 250, 500} << true;
    // The reader aims a little before its target: a scene on a key frame is reached from the
    // key frame before it.
    QTest::newRow("scenes on key frames far apart")
        << Frames{250, 500} << Frames{0, 250, 500} << false;
    QTest::newRow("scenes just before key frames")
        << Frames{249, 499} << Frames{0, 250, 500} << false;
    QTest::newRow("many scenes between rare key frames")
        << Frames{40, 80, 120, 160, 200, 240} << Frames{0, 250} << false;
    QTest::newRow("one scene late in a long video with many key frames")
        << Frames{9000} << Frames{0, 3000, 6000, 8990} << true;
    QTest::newRow("no key frame known") << Frames{300} << Frames{} << false;
}

void TestScenes::positioning_only_where_it_decodes_less() {
    QFETCH(std::vector<std::int64_t>, starts);
    QFETCH(std::vector<std::int64_t>, key_frames);
    QFETCH(bool, cheaper);
    QCOMPARE(positioning_is_cheaper(starts, key_frames), cheaper);
}

void TestScenes::failure_account_lists_steps_outermost_first() {
    const auto reading = [] {
        run_step("read the index", [] { throw std::runtime_error("disk gone"); });
    };
    FailureAccount account;
    try {
        run_step("load the library", reading);
    } catch (...) {
        account = account_for(std::current_exception());
    }
    QCOMPARE(account.description, std::string("disk gone"));
    QCOMPARE(account.trace.size(), 3u);
    QVERIFY(QString::fromStdString(account.trace[0]).contains("\"load the library\""));
    QVERIFY(QString::fromStdString(account.trace[0]).contains("failure_account_lists_steps"));
    QVERIFY(QString::fromStdString(account.trace[0]).contains("test_scenes.cpp:"));
    QVERIFY(QString::fromStdString(account.trace[1]).contains("\"read the index\""));
    QCOMPARE(account.trace[2], std::string("failure: disk gone"));
}

void TestScenes::sliders_and_switch_work_with_no_video() {
    App app;
    QCOMPARE(app.threshold_label->text(), QString("感度: 27"));
    QCOMPARE(app.min_scene_len_label->text(), QString("最小シーン長: 15"));

    app.threshold_scale->setValue(42);
    app.min_scene_len_scale->setValue(3);
    QTest::mouseClick(app.luma_only_check, Qt::LeftButton);

    QCOMPARE(app.threshold_label->text(), QString("感度: 42"));
    QCOMPARE(app.scene_threshold, 42);
    QCOMPARE(app.min_scene_len_label->text(), QString("最小シーン長: 3"));
    QCOMPARE(app.min_scene_len, 3);
    QVERIFY(app.luma_only());
}

void TestScenes::detecting_with_no_video_only_warns() {
    App app;
    ModalWatcher watcher;
    app.detect_scenes();
    QCOMPARE(box_summaries(watcher.boxes), QStringList{"警告|最初に動画を選択してください。"});
    QCOMPARE(watcher.boxes.front().icon, QMessageBox::Warning);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(app.thumbnail_widgets.empty());
    QVERIFY(!app.save_frame_btn->isEnabled());
}

void TestScenes::kept_frames_are_exactly_each_scene_start_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<Scene>>("scenes");
    QTest::addColumn<QStringList>("output_options");
    QTest::addColumn<bool>("positioning_exact");

    // B-frames, and cuts that do not fall on keyframes: what makes the reader's own frame
    // positioning land on the wrong frames in MPEG-TS and variable-rate files.
    const QStringList encoding{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",      "yuv420p",
                               "-bf",  "3",       "-g",      "50",       "-sc_threshold", "0"};
    const QList<Scene> steady{{"red", 37}, {"blue", 51}, {"green", 40}};
    QTest::newRow("MP4") << "steady.mp4" << steady << encoding << true;
    // Scenes that open on key frames: positioning the reader is cheaper than one pass here.
    const QList<Scene> on_key_frames{{"red", 100}, {"blue", 100}, {"green", 40}};
    QTest::newRow("MP4, scenes on key frames") << "keyed.mp4" << on_key_frames << encoding << true;
    QTest::newRow("MPEG-TS") << "steady.ts" << steady << encoding + QStringList{"-f", "mpegts"}
                             << false;
    // The rate changes from scene to scene, as in phone and screen recordings.
    const QList<Scene> varying{{"red", 50, 25},
                               {"blue", 20, 10},
                               {"green", 60, 30},
                               {"yellow", 30, 12},
                               {"purple", 60, 30}};
    QTest::newRow("variable frame rate MP4")
        << "varying.mp4" << varying << encoding + QStringList{"-fps_mode", "vfr"} << false;
}

void TestScenes::kept_frames_are_exactly_each_scene_start() {
    QFETCH(QString, name);
    QFETCH(QList<Scene>, scenes);
    QFETCH(QStringList, output_options);
    QFETCH(bool, positioning_exact);
    const QString path = fixture(name);
    QVERIFY(make_scene_clip(path, scenes, true, output_options));
    const std::vector<FrameImage> in_order = read_all_frames(path);
    QVERIFY(in_order.size() > 100);

    App app;
    app.show();
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);

    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(app.scene_detector.frame_positioning_is_exact(), positioning_exact);
    std::vector<std::size_t> starts{0};
    for (const Scene& scene : scenes.mid(0, scenes.size() - 1)) {
        starts.push_back(starts.back() + static_cast<std::size_t>(scene.frames));
    }
    QCOMPARE(app.extracted_frames.size(), starts.size());
    QCOMPARE(app.thumbnail_widgets.size(), starts.size());
    for (std::size_t entry = 0; entry < starts.size(); ++entry) {
        const FrameImage& expected = in_order[starts[entry]];
        QVERIFY2(frames_identical(app.extracted_frames[entry], expected),
                 qPrintable(QString("entry %1 is not frame %2").arg(entry).arg(starts[entry])));
        QCOMPARE(thumbnail_image(app, entry),
                 scaled_frame_image(expected, thumbnail_size(expected.size())));
    }
    // The reader is left just past the last frame read, where playback would go on.
    FrameImage next;
    QVERIFY(app.cap->read(next));
    QVERIFY(frames_identical(next, in_order[starts.back() + 1]));

    QVERIFY(app.save_frame_btn->isEnabled());
    QVERIFY(app.check_all_btn->isEnabled());
    QCOMPARE(app.frames_video_path, app.video_path);
}

void TestScenes::video_without_cut_gives_one_entry() {
    const QString path = fixture("one_scene.mp4");
    QVERIFY(make_scene_clip(path, {{"teal", 60}}, true, kH264));
    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();

    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(app.extracted_frames.size(), 1u);
    QCOMPARE(app.checked_vars.size(), 1u);
    QVERIFY(frames_identical(app.extracted_frames[0], read_all_frames(path)[0]));
}

void TestScenes::scenes_opening_on_the_same_picture_give_one_entry() {
    // Lossless, so that the two black scenes decode to the very same bytes.
    const QString path = fixture("black_twice.mp4");
    QVERIFY(make_scene_clip(path, {{"black", 25}, {"red", 25}, {"black", 25}, {"blue", 25}}, false,
                            kH264 + QStringList{"-qp", "0"}));
    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();

    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(app.extracted_frames.size(), 3u);
    QVERIFY(shows_colour(app.extracted_frames[0], {0, 0, 0}));
    QVERIFY(shows_colour(app.extracted_frames[1], {0, 0, 255}));
    QVERIFY(shows_colour(app.extracted_frames[2], {255, 0, 0}));
    QCOMPARE(app.thumbnail_widgets.size(), 3u);
}

void TestScenes::new_settings_apply_at_the_next_detection() {
    const QString path = fixture("three_scenes.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 30}, {"blue", 30}, {"yellow", 30}}, true, kH264));
    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), 3u);
    QTest::mouseClick(app.thumbnail_widgets[1]->findChild<ThumbnailLabel*>(), Qt::LeftButton);
    app.checked_vars[2]->setChecked(true);

    // No two cuts of this clip are 100 frames apart.
    app.min_scene_len_scale->setValue(100);
    app.detect_scenes();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(app.extracted_frames.size(), 1u);
    QCOMPARE(cells_in_gallery(app), 1);
    QCOMPARE(app.selected_thumbnail_index, std::nullopt);
    QVERIFY(!app.checked_vars[0]->isChecked());
}

void TestScenes::playback_stops_for_detection_and_for_a_thumbnail() {
    const QString path = fixture("to_play.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 40}, {"blue", 60}}, true, kH264));
    App app;
    app.show();
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));

    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    QVERIFY(app.is_playing);
    QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);
    QVERIFY(!app.is_playing);
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    QCOMPARE(app.extracted_frames.size(), 2u);

    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    QTRY_VERIFY(app.seek_bar->value() > 45);
    auto* second = app.thumbnail_widgets[1]->findChild<ThumbnailLabel*>();
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(!app.is_playing);
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    const FrameImage& scene_start = app.extracted_frames[1];
    const cv::Size fitted = fit_into_area(
        scene_start.size(), preview_area(app.video_frame->width(), app.video_frame->height()));
    QCOMPARE(app.video_preview_label->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
             scaled_frame_image(scene_start, fitted));
    const int stopped_at = app.seek_bar->value();

    // Playing again goes on from where the video stopped; the highlight stays.
    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    QTRY_VERIFY(app.seek_bar->value() != stopped_at);
    QVERIFY(app.seek_bar->value() > stopped_at && app.seek_bar->value() <= stopped_at + 12);
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(1));
    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

void TestScenes::detector_failure_is_reported_with_its_trace() {
    const QString path = fixture("moved_away.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 30}, {"blue", 30}}, true, kH264));
    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    // The file goes away after it was opened: the reader still has it, the detector cannot.
    QVERIFY(QFile::remove(path));
    app.detect_scenes();

    QCOMPARE(watcher.boxes.size(), 1);
    const ShownBox& box = watcher.boxes.front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("シーン検出エラー"));
    QVERIFY2(box.text.startsWith("エラーが発生しました: ") && box.text.contains("moved_away.mp4"),
             qPrintable(box.text));
    const QStringList trace = trace_lines(box.text);
    QVERIFY2(trace.size() >= 2, qPrintable(box.text));
    QVERIFY2(trace.front().contains("find the scene cuts") &&
                 trace.front().contains("App::detect_scenes"),
             qPrintable(box.text));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(app.thumbnail_widgets.empty());
    QVERIFY(!app.save_frame_btn->isEnabled());
    QVERIFY(!app.check_all_btn->isEnabled());
}

void TestScenes::truncated_video_is_reported() {
    const QString whole = fixture("whole.mp4");
    QVERIFY(make_scene_clip(whole, {{"red", 40}, {"blue", 40}}, true,
                            kH264 + QStringList{"-movflags", "+faststart"}));
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString path = fixture("truncated.mp4");
    QFile truncated(path);
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    QVERIFY(truncated.write(bytes.left(bytes.size() * 6 / 10)) > 0);
    truncated.close();

    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();

    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("シーン検出エラー"));
    QVERIFY(watcher.boxes.front().text.contains("\n\nトレースバック:\n"));
    QVERIFY(trace_lines(watcher.boxes.front().text).size() >= 2);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!app.save_frame_btn->isEnabled());
}

QTEST_MAIN(TestScenes)
#include "test_scenes.moc"
