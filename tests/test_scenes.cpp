#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include <functional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "modal_watcher.h"
#include "process_status.h"
#include "progress_watcher.h"
#include "reference_decode.h"
#include "scenes/cut_strip.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"

namespace {

// A scene of one plain colour lasting `frames` frames at `rate` frames a second.
struct Scene {
    QString colour;
    int frames;
    int rate = 25;
};

const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// Plain-colour scenes back to back, 160 x 120 unless `size` says otherwise. With `moving_box`,
// a small white box moves 4 pixels a frame over the whole clip, so that no two frames are alike
// and a frame read from the wrong place shows. `timing` is a filter that gives the joined frames
// other time stamps.
bool make_scene_clip(const QString& path, const QList<Scene>& scenes, bool moving_box,
                     const QStringList& output_options, const QString& size = "160x120",
                     const QString& timing = {}) {
    QString graph;
    QString inputs;
    for (int index = 0; index < scenes.size(); ++index) {
        const Scene& scene = scenes[index];
        graph += QString("color=c=%1:s=%2:r=%3,trim=end_frame=%4,setpts=PTS-STARTPTS[s%5];")
                     .arg(scene.colour, size)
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
    if (!timing.isEmpty()) graph += "," + timing;
    return run_ffmpeg(QStringList{"-filter_complex", graph} + output_options + QStringList{path});
}

// Whether the middle of a frame shows `bgr`, give or take the rounding of the colour conversion
// and of a lossy codec.
bool shows_colour(const FrameImage& frame, const cv::Vec3b& bgr) {
    const cv::Vec3b pixel = frame.at<cv::Vec3b>(frame.rows / 2, frame.cols / 2);
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(pixel[channel] - bgr[channel]) > 8) return false;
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
    return app.cap != nullptr;
}

// Points the system's temporary folder elsewhere for as long as it lives.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const QString& folder)
        : had_one(qEnvironmentVariableIsSet("TMPDIR")), before(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", folder.toUtf8());
    }
    ~TemporaryFolderSetting() {
        if (had_one) {
            qputenv("TMPDIR", before);
        } else {
            qunsetenv("TMPDIR");
        }
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    bool had_one;
    QByteArray before;
};

// Everything in a folder, hidden entries too.
QStringList everything_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Five scenes of 20 frames under the moving box: no two frames alike.
const QList<Scene> kFiveScenes{
    {"red", 20}, {"blue", 20}, {"yellow", 20}, {"green", 20}, {"cyan", 20}};

// Room for one 160 x 120 still in memory: every other still goes to the temporary file.
constexpr std::size_t kOneSmallStill = 160 * 120 * 3;

// Makes the file at the given path; false when it could not.
using FixtureMaker = std::function<bool(const QString&)>;

// How much of the scenes a file was made with its detection must find.
enum class Found {
    all,            // exactly those scenes
    leading,        // the scenes up to where the file breaks off, at least the first
    first_at_least  // the video's first frame, whatever damage adds or takes away
};

const QList<Scene> kThreeScenes{{"red", 30}, {"blue", 30}, {"yellow", 30}};

// B-frames, and cuts that do not fall on key frames, as in most files.
const QStringList kBFrames{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",      "yuv420p",
                           "-bf",  "3",       "-g",      "50",       "-sc_threshold", "0"};

FixtureMaker scene_clip(const QList<Scene>& scenes, const QStringList& options,
                        const QString& size = "160x120", const QString& timing = {}) {
    return [=](const QString& path) {
        return make_scene_clip(path, scenes, true, options, size, timing);
    };
}

// The clip `video` makes, under a sound track of `seconds`; the picture starts `video_delay`
// seconds into the sound.
FixtureMaker with_sound(const FixtureMaker& video, double video_delay, double seconds) {
    return [=](const QString& path) {
        const QString picture = path + ".picture.mkv";
        const bool made =
            video(picture) &&
            run_ffmpeg({"-itsoffset", QString::number(video_delay), "-i", picture, "-f", "lavfi",
                        "-i", QString("sine=frequency=440:duration=%1").arg(seconds), "-map", "0:v",
                        "-map", "1:a", "-c:v", "copy", "-c:a", "aac", path});
        QFile::remove(picture);
        return made;
    };
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The clip `whole` makes, then changed by `spoil`, as a broken download or a bad disk leaves it.
FixtureMaker spoilt(const FixtureMaker& whole, const std::function<void(QByteArray&)>& spoil) {
    return [=](const QString& path) {
        const QString original = path + ".whole." + QFileInfo(path).suffix();
        if (!whole(original)) return false;
        QByteArray bytes = file_bytes(original);
        QFile::remove(original);
        spoil(bytes);
        return !bytes.isEmpty() && write_file(path, bytes);
    };
}

// The first part of the file; the odd length ends inside a transport stream packet too.
FixtureMaker cut_off(const FixtureMaker& whole, double fraction) {
    return spoilt(whole, [fraction](QByteArray& bytes) {
        bytes.truncate(static_cast<qsizetype>(double(bytes.size()) * fraction) | 1);
    });
}

// A stretch of 3000 bytes in the middle overwritten, all but the transport packets' sync bytes.
void garble_middle(QByteArray& bytes) {
    for (qsizetype index = bytes.size() / 2; index < bytes.size() / 2 + 3000; ++index) {
        if (index % 188 != 0) bytes[index] = 0x5a;
    }
}

// An AVI whose main header and video stream header count only `frames` frames, as some writers
// leave them.
void count_fewer_frames(QByteArray& bytes, quint32 frames) {
    const auto put = [&bytes](qsizetype at, quint32 value) {
        for (int shift = 0; shift < 32; shift += 8) bytes[at + shift / 8] = char(value >> shift);
    };
    const qsizetype main_header = bytes.indexOf("avih");
    const qsizetype stream_header = bytes.indexOf("vids");
    if (main_header < 0 || stream_header < 0) {
        bytes.clear();
        return;
    }
    put(main_header + 8 + 16, frames);  // dwTotalFrames
    put(stream_header + 32, frames);    // dwLength, counted from the stream type
}

QStringList trace_lines(const QString& error_text) {
    const qsizetype start = error_text.indexOf("\n\nトレースバック:\n");
    if (start < 0) return {};
    return error_text.mid(start + QString("\n\nトレースバック:\n").size()).split('\n');
}

}  // namespace

using Frames = QList<qint64>;
Q_DECLARE_METATYPE(FixtureMaker)
Q_DECLARE_METATYPE(Found)

// Finding the scenes of the open video and keeping the first frame of each.
class TestScenes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void identical_frames_data();
    void identical_frames();
    void failure_account_lists_steps_outermost_first();

    void sliders_and_switch_work_with_no_video();
    void detecting_with_no_video_only_warns();

    void every_file_that_plays_gives_its_gallery_data();
    void every_file_that_plays_gives_its_gallery();
    void video_without_cut_gives_one_entry();
    void scenes_opening_on_the_same_picture_give_one_entry();
    void new_settings_apply_at_the_next_detection();

    void detecting_again_gives_the_stills_of_a_fresh_window();
    void playback_goes_on_from_the_frame_shown_after_detection();
    void playback_stops_for_detection_and_for_a_thumbnail();

    void detector_failure_is_reported_with_its_trace();
    void a_long_detection_shows_its_progress_and_a_cancel_keeps_the_gallery();
    void closing_the_window_during_a_detection_ends_it_quietly();

    void stills_beyond_the_memory_budget_wait_in_a_nameless_file();
    void the_gallerys_file_goes_with_the_gallery_data();
    void the_gallerys_file_goes_with_the_gallery();
    void a_temporary_folder_that_takes_no_more_keeps_the_stills_in_memory_data();
    void a_temporary_folder_that_takes_no_more_keeps_the_stills_in_memory();
    void strip_columns_show_the_largest_value_of_their_span_data();
    void strip_columns_show_the_largest_value_of_their_span();
    void strip_marks_compare_shown_and_new_cuts_data();
    void strip_marks_compare_shown_and_new_cuts();
    void a_place_on_the_strip_is_a_frame_data();
    void a_place_on_the_strip_is_a_frame();
    void strip_is_drawn_one_bar_per_device_pixel();
    void strip_shows_cuts_for_new_settings_and_seeks_on_a_click();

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
    const std::vector<Still> stills = as_stills({a, cv::Mat(2, 2, CV_8UC3), b});
    QCOMPARE(identical_to_any(stills[0], {stills[1], stills[2]}), identical);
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

void TestScenes::every_file_that_plays_gives_its_gallery_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<FixtureMaker>("make");
    QTest::addColumn<Frames>("starts");
    QTest::addColumn<Found>("found");
    // The first frame the reader does not reach when reading in sequence, at the latest: a reader
    // that decodes with a thread a core holds back more frames at the point where it gives up, so
    // it stops sooner on a machine of many cores. -1 when it reads all.
    QTest::addColumn<int>("reader_stops");

    const Frames three{0, 30, 60};
    const FixtureMaker mp4 = scene_clip(kThreeScenes, kBFrames);
    QTest::newRow("MP4") << "clip.mp4" << mp4 << three << Found::all << -1;
    QTest::newRow("Matroska") << "clip.mkv" << scene_clip(kThreeScenes, kBFrames) << three
                              << Found::all << -1;
    const QStringList transport = kBFrames + QStringList{"-f", "mpegts"};
    QTest::newRow("MPEG-TS") << "clip.ts" << scene_clip(kThreeScenes, transport) << three
                             << Found::all << -1;
    // The rate changes from scene to scene, as in phone and screen recordings.
    const QList<Scene> varying{{"red", 50, 25},
                               {"blue", 20, 10},
                               {"green", 60, 30},
                               {"yellow", 30, 12},
                               {"purple", 60, 30}};
    QTest::newRow("variable frame rate MP4")
        << "varying.mp4" << scene_clip(varying, kBFrames + QStringList{"-fps_mode", "vfr"})
        << Frames{0, 50, 70, 130, 160} << Found::all << -1;
    for (const QString degrees : {"90", "270"}) {
        QTest::addRow("phone clip turned %s degrees", qPrintable(degrees))
            << "turned" + degrees + ".mp4"
            << scene_clip(kThreeScenes,
                          kBFrames + QStringList{"-metadata:s:v:0", "rotate=" + degrees})
            << three << Found::all << -1;
    }
    QTest::newRow("10-bit") << "ten-bit.mkv"
                            << scene_clip(kThreeScenes,
                                          kBFrames + QStringList{"-pix_fmt", "yuv420p10le"})
                            << three << Found::all << -1;
    QTest::newRow("full range") << "full-range.mp4"
                                << scene_clip(kThreeScenes,
                                              kBFrames + QStringList{"-pix_fmt", "yuvj420p"})
                                << three << Found::all << -1;
    // Odd sizes cannot be halved for 4:2:0 chroma; full chroma keeps every column.
    QTest::newRow("odd width") << "odd.mp4"
                               << scene_clip(kThreeScenes,
                                             kBFrames + QStringList{"-pix_fmt", "yuv444p"},
                                             "161x121")
                               << three << Found::all << -1;
    QTest::newRow("one frame") << "one.mp4" << scene_clip({{"red", 1}}, kBFrames) << Frames{0}
                               << Found::all << -1;
    QTest::newRow("Matroska whose picture starts after its sound")
        << "late-picture.mkv" << with_sound(scene_clip(kThreeScenes, kBFrames), 1.5, 5) << three
        << Found::all << -1;
    QTest::newRow("Matroska whose time stamps start at 2 s")
        << "offset.mkv"
        << scene_clip(kThreeScenes, kBFrames + QStringList{"-output_ts_offset", "2"}) << three
        << Found::all << -1;
    // Frames missing from the time line leave empty chunks in the file, counted by its index.
    const QString gaps = "setpts='(N+2*floor(N/10))/25/TB'";
    const QStringList avi{"-c:v", "mpeg4", "-q:v", "3", "-fps_mode", "vfr", "-r", "25"};
    QTest::newRow("AVI with empty chunks for dropped frames")
        << "dropped.avi" << scene_clip(kThreeScenes, avi, "160x120", gaps) << three << Found::all
        << -1;
    // The last blue frame stays on screen for half a minute while the sound goes on.
    const QString held = "setpts='if(lt(N,30),N/25,30+N/25)/TB'";
    QTest::newRow("picture held long over continuing sound")
        << "held.mkv"
        << with_sound(
               scene_clip({{"blue", 30}, {"yellow", 30}},
                          kBFrames + QStringList{"-fps_mode", "passthrough"}, "160x120", held),
               0, 33)
        << Frames{0, 30} << Found::all << 29;
    QTest::newRow("AVI whose header counts fewer frames than it holds")
        << "undercounted.avi"
        << spoilt(scene_clip(kThreeScenes, {"-c:v", "mpeg4", "-q:v", "3"}),
                  [](QByteArray& bytes) { count_fewer_frames(bytes, 40); })
        << three << Found::all << 41;
    const FixtureMaker index_in_front =
        scene_clip(kThreeScenes, kBFrames + QStringList{"-movflags", "+faststart"});
    QTest::newRow("MP4 download cut off at 60 %, index in front")
        << "download.mp4" << cut_off(index_in_front, 0.6) << three << Found::leading << -1;
    QTest::newRow("MPEG-TS cut off")
        << "cut.ts" << cut_off(scene_clip(kThreeScenes, transport), 0.6) << three << Found::leading
        << -1;
    QTest::newRow("Matroska cut off")
        << "cut.mkv" << cut_off(scene_clip(kThreeScenes, kBFrames), 0.6) << three << Found::leading
        << -1;
    QTest::newRow("MPEG-TS damaged in the middle")
        << "garbled.ts" << spoilt(scene_clip(kThreeScenes, transport), garble_middle) << three
        << Found::first_at_least << -1;
}

void TestScenes::every_file_that_plays_gives_its_gallery() {
    QFETCH(QString, name);
    QFETCH(FixtureMaker, make);
    QFETCH(Frames, starts);
    QFETCH(Found, found);
    QFETCH(int, reader_stops);
    const QString path = fixture(name);
    QVERIFY(make(path));
    // OpenCV's reader converts 8-bit video as ffmpeg does; video of more than 8 bits it converts
    // straight to 8 bits with its chroma samples taken as centred, where the stills follow
    // ffmpeg's 16-bit conversion told the declared siting.
    const std::vector<FrameImage> in_order =
        deeper_than_8_bits(path) ? ffmpeg_png_frames(path) : read_all_frames(path);

    App app;
    app.show();
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(app.save_frame_btn->isEnabled());
    QVERIFY(app.check_all_btn->isEnabled());

    // What the detector found, asked again: it answers from what it kept.
    const std::vector<DetectedScene> scenes =
        app.scene_detector.detect(*app.video_path, SceneCutSettings{});
    QCOMPARE(app.scene_detector.frames_decoded_last(), std::int64_t{0});
    Frames found_starts;
    for (const DetectedScene& scene : scenes) found_starts.append(scene.first_frame);
    switch (found) {
        case Found::all:
            QCOMPARE(found_starts, starts);
            break;
        case Found::leading:
            QVERIFY(!found_starts.isEmpty());
            QCOMPARE(found_starts, starts.mid(0, found_starts.size()));
            break;
        case Found::first_at_least:
            QCOMPARE(found_starts.value(0, -1), 0);
            break;
    }

    // One still per scene, frames identical to one before left out, each the frame the reader
    // reads at that place.
    std::vector<Still> kept;
    std::vector<FrameImage> expected;
    for (const DetectedScene& scene : scenes) {
        if (scene.first_frame == 0 || !identical_to_any(scene.first_picture, kept)) {
            kept.push_back(scene.first_picture);
            expected.push_back(scene.first_picture.picture());
        }
        if (std::size_t(scene.first_frame) < in_order.size()) {
            QVERIFY2(frames_identical(scene.first_picture.picture(),
                                      in_order[std::size_t(scene.first_frame)]),
                     qPrintable(QString("frame %1").arg(scene.first_frame)));
        }
    }
    QCOMPARE(app.extracted_frames.size(), expected.size());
    QCOMPARE(app.thumbnail_widgets.size(), expected.size());
    for (std::size_t entry = 0; entry < expected.size(); ++entry) {
        QVERIFY(frames_identical(app.extracted_frames[entry].picture(), expected[entry]));
        QCOMPARE(thumbnail_image(app, entry),
                 scaled_frame_image(expected[entry], thumbnail_size(expected[entry].size())));
    }
    if (reader_stops < 0) {
        QVERIFY(in_order.size() > std::size_t(found_starts.back()));
    } else {
        // Past where the reader gives up, the scene is still there, in its own colour.
        QVERIFY(!in_order.empty());
        QCOMPARE_LE(qsizetype(in_order.size()), qsizetype(reader_stops));
        QCOMPARE_GE(qsizetype(found_starts.back()), qsizetype(in_order.size()));
        QVERIFY(shows_colour(app.extracted_frames.back().picture(), {0, 255, 255}));
    }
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
    QVERIFY(frames_identical(app.extracted_frames[0].picture(), read_all_frames(path)[0]));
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
    QVERIFY(shows_colour(app.extracted_frames[0].picture(), {0, 0, 0}));
    QVERIFY(shows_colour(app.extracted_frames[1].picture(), {0, 0, 255}));
    QVERIFY(shows_colour(app.extracted_frames[2].picture(), {255, 0, 0}));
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

void TestScenes::detecting_again_gives_the_stills_of_a_fresh_window() {
    // Blue lasts 6 frames: its own scene only at a minimum length of 6 or less.
    const QString path = fixture("redetect.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 40}, {"cyan", 6}, {"blue", 40}, {"yellow", 40}}, true,
                            kBFrames));
    App app;
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), 3u);

    const QList<QPair<int, int>> settings{{90, 15}, {20, 5}, {27, 15}};
    for (const auto& [threshold, min_length] : settings) {
        app.threshold_scale->setValue(threshold);
        app.min_scene_len_scale->setValue(min_length);
        app.detect_scenes();

        App fresh;
        QVERIFY(open_video(fresh, watcher, path));
        fresh.threshold_scale->setValue(threshold);
        fresh.min_scene_len_scale->setValue(min_length);
        fresh.detect_scenes();
        QCOMPARE(box_summaries(watcher.boxes), QStringList{});
        QVERIFY(!fresh.extracted_frames.empty());
        QCOMPARE(app.extracted_frames.size(), fresh.extracted_frames.size());
        // Thumbnails kept from the gallery before still show their own frames.
        for (std::size_t entry = 0; entry < fresh.extracted_frames.size(); ++entry) {
            const FrameImage frame = fresh.extracted_frames[entry].picture();
            QVERIFY(frames_identical(app.extracted_frames[entry].picture(), frame));
            QCOMPARE(thumbnail_image(app, entry),
                     scaled_frame_image(frame, thumbnail_size(frame.size())));
        }
        QCOMPARE(app.thumbnail_widgets.size(), fresh.extracted_frames.size());
    }
}

void TestScenes::playback_goes_on_from_the_frame_shown_after_detection() {
    const QString path = fixture("go_on.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 40}, {"blue", 60}}, true, kH264));
    App app;
    app.show();
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.seek_bar->setValue(70);
    app.on_seek_release();
    const QImage shown = app.video_preview_label->pixmap().toImage();
    const QString time = app.time_label->text();

    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), 2u);
    QCOMPARE(app.video_preview_label->pixmap().toImage(), shown);
    QCOMPARE(app.seek_bar->value(), 70);
    QCOMPARE(app.time_label->text(), time);

    // Playing goes on with the frames after the one on screen.
    const std::vector<FrameImage> in_order = read_all_frames(path);
    app.toggle_play();
    QTRY_VERIFY(app.seek_bar->value() != 70);
    app.toggle_play();
    const int reached = app.seek_bar->value();
    QVERIFY2(reached > 70 && reached <= 80, qPrintable(QString::number(reached)));
    QCOMPARE(shown_image(app), as_previewed(app, in_order[std::size_t(reached)]));
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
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
    const FrameImage scene_start = app.extracted_frames[1].picture();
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

// What the user has of a gallery: the pictures, which are ticked and which is selected.
struct GalleryState {
    std::vector<std::uint64_t> digests;
    std::vector<bool> ticks;
    std::optional<int> selected;
    std::size_t cells = 0;
    bool operator==(const GalleryState&) const = default;
};

GalleryState gallery_state(const App& app) {
    GalleryState state;
    for (const Still& still : app.extracted_frames) state.digests.push_back(still.digest());
    for (const QCheckBox* tick : app.checked_vars) state.ticks.push_back(tick->isChecked());
    state.selected = app.selected_thumbnail_index;
    state.cells = app.thumbnail_widgets.size();
    return state;
}

// The file reads as changed since it was analysed, so that detecting decodes it all again.
void mark_as_rewritten(const QString& path) {
    const std::filesystem::path file = fs_path(path);
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
}

// The window on screen with the long clip open.
[[nodiscard]] bool open_long_clip(App& app, ModalWatcher& boxes, const QString& path) {
    if (!make_long_scenes_clip(path)) return false;
    app.show();
    return QTest::qWaitForWindowExposed(&app) && open_video(app, boxes, path);
}

void TestScenes::a_long_detection_shows_its_progress_and_a_cancel_keeps_the_gallery() {
    const QString path = fixture("long.mkv");
    App app;
    ModalWatcher boxes;
    QVERIFY(open_long_clip(app, boxes, path));
    {
        ProgressWatcher progress;
        app.detect_scenes();
        QVERIFY(progress.seen);
        QVERIFY(progress.modal);
        QCOMPARE(progress.label, QString("シーンを検出中…"));
        QCOMPARE(progress.cancel_text, QString("キャンセル"));
        QCOMPARE(progress.maximum, app.total_frames);
        // Frames done out of all of them.
        QVERIFY2(QRegularExpression(QString("^\\d+ / %1$").arg(app.total_frames))
                     .match(progress.count_text)
                     .hasMatch(),
                 qPrintable(progress.count_text));
    }
    QCOMPARE(box_summaries(boxes.boxes), QStringList{});
    QVERIFY(app.extracted_frames.size() > 10);
    app.checked_vars[1]->setChecked(true);
    app.checked_vars[4]->setChecked(true);
    app._on_thumbnail_click(4);
    const GalleryState before = gallery_state(app);

    // Other settings on a file changed since: the whole file is decoded again, and cancelled.
    mark_as_rewritten(path);
    // Scenes of 20 frames, at least 30 wanted: every other cut goes.
    app.min_scene_len_scale->setValue(30);
    {
        ProgressWatcher progress(press_cancel);
        app.detect_scenes();
        QVERIFY(progress.steps_when_acted > 0 && progress.steps_when_acted < app.total_frames);
    }
    QCOMPARE(shown_progress_dialog(), nullptr);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(box_summaries(boxes.boxes), QStringList{});
    QVERIFY(gallery_state(app) == before);
    QVERIFY(app.save_frame_btn->isEnabled() && app.check_all_btn->isEnabled());

    // The cancelled analysis left nothing half-learnt behind: the next detection decodes it all.
    app.detect_scenes();
    QCOMPARE(app.scene_detector.frames_decoded_last(), std::int64_t(app.total_frames));
    QCOMPARE(box_summaries(boxes.boxes), QStringList{});
    QVERIFY(!app.extracted_frames.empty());
    QVERIFY(app.extracted_frames.size() < before.digests.size());
}

void TestScenes::closing_the_window_during_a_detection_ends_it_quietly() {
    App app;
    ModalWatcher boxes;
    QVERIFY(open_long_clip(app, boxes, fixture("long.mkv")));
    ProgressWatcher progress([&app](QProgressDialog&) { app.close(); });
    app.detect_scenes();

    QVERIFY(progress.steps_when_acted > 0);
    QVERIFY(!app.isVisible());
    QCOMPARE(shown_progress_dialog(), nullptr);
    QCOMPARE(box_summaries(boxes.boxes), QStringList{});
    QVERIFY(app.thumbnail_widgets.empty());
}

void TestScenes::stills_beyond_the_memory_budget_wait_in_a_nameless_file() {
    const QString path = fixture("five_scenes.mp4");
    QVERIFY(make_scene_clip(path, kFiveScenes, true, kBFrames));
    const std::vector<cv::Mat> in_order = read_all_frames(path);
    const QString spill = fixture("spill");
    const QString base = fixture("budget");
    QVERIFY(QDir().mkpath(spill) && QDir().mkpath(base));
    TemporaryFolderSetting temporary(spill);
    {
        App app;
        app.base_dir = base.toStdString();
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.scene_detector.set_still_memory(kOneSmallStill);
        ModalWatcher watcher;
        QVERIFY(open_video(app, watcher, path));
        app.detect_scenes();
        QCOMPARE(app.extracted_frames.size(), std::size_t(5));
        // The stills wait in a file that has no name in the folder.
        QCOMPARE(everything_in(spill), QStringList{});
        QCOMPARE(descriptors_into(spill.toUtf8().constData()), 1);

        for (int entry = 0; entry < 5; ++entry) {
            const cv::Mat& frame = in_order.at(std::size_t(20 * entry));
            QCOMPARE(thumbnail_image(app, std::size_t(entry)),
                     scaled_frame_image(frame, thumbnail_size(frame.size())));
            QTest::mouseClick(
                app.thumbnail_widgets[std::size_t(entry)]->findChild<ThumbnailLabel*>(),
                Qt::LeftButton);
            QCOMPARE(shown_image(app), as_previewed(app, frame));
        }
        QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
        QTest::mouseClick(app.save_frame_btn, Qt::LeftButton);
        const QDir output(base + "/output");
        const QStringList saved = output.entryList({"*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(saved.size(), 5);
        for (int entry = 0; entry < 5; ++entry) {
            QVERIFY(same_pixels(cv::imread(output.filePath(saved[entry]).toStdString()),
                                in_order.at(std::size_t(20 * entry))));
        }
        QCOMPARE(box_summaries(watcher.boxes),
                 QStringList{"成功|5 フレームの保存に成功しました。\n場所: " + output.path()});
    }
    QCOMPARE(descriptors_into(spill.toUtf8().constData()), 0);
    QCOMPARE(everything_in(spill), QStringList{});
}

void TestScenes::the_gallerys_file_goes_with_the_gallery_data() {
    QTest::addColumn<bool>("same_video");
    QTest::newRow("another video opened") << false;
    QTest::newRow("the same video opened again") << true;
}

// The window stays open; the stills and the file that held them go as the gallery does, and a
// detection after that finds the same stills again.
void TestScenes::the_gallerys_file_goes_with_the_gallery() {
    QFETCH(bool, same_video);
    const QString path = fixture("five_scenes.mp4");
    QVERIFY(make_scene_clip(path, kFiveScenes, true, kBFrames));
    const QString other = fixture("other.mp4");
    QVERIFY(make_clip(other, "testsrc2=size=160x120:rate=25", 1, 0));
    const QString spill = fixture("spill_gone");
    QVERIFY(QDir().mkpath(spill));
    TemporaryFolderSetting temporary(spill);
    App app;
    app.show();
    app.scene_detector.set_still_memory(kOneSmallStill);
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), std::size_t(5));
    QCOMPARE(descriptors_into(spill.toUtf8().constData()), 1);

    QVERIFY(open_video(app, watcher, same_video ? path : other));
    QVERIFY(app.thumbnail_widgets.empty());
    QCOMPARE(descriptors_into(spill.toUtf8().constData()), 0);
    QCOMPARE(everything_in(spill), QStringList{});

    QVERIFY(open_video(app, watcher, path));
    app.detect_scenes();
    const std::vector<cv::Mat> in_order = read_all_frames(path);
    QCOMPARE(app.extracted_frames.size(), std::size_t(5));
    for (std::size_t entry = 0; entry < 5; ++entry) {
        QVERIFY(same_pixels(app.extracted_frames[entry].picture(), in_order.at(20 * entry)));
    }
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

// Files this process writes may grow to `bytes` at most for as long as it lives: past that a write
// fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before{};
};

void TestScenes::a_temporary_folder_that_takes_no_more_keeps_the_stills_in_memory_data() {
    QTest::addColumn<bool>("folder_exists");
    QTest::addColumn<rlim_t>("file_room");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no such folder")
        << false << rlim_t(RLIM_INFINITY) << "no temporary folder for the scene pictures";
    QTest::newRow("folder full after two stills")
        << true << rlim_t(2 * kOneSmallStill)
        << "cannot write the scene pictures to a temporary file";
}

void TestScenes::a_temporary_folder_that_takes_no_more_keeps_the_stills_in_memory() {
    QFETCH(bool, folder_exists);
    QFETCH(rlim_t, file_room);
    QFETCH(QString, reason);

    const QString path = fixture("five_scenes_again.mp4");
    QVERIFY(QFile::exists(path) || make_scene_clip(path, kFiveScenes, true, kBFrames));
    const std::vector<cv::Mat> in_order = read_all_frames(path);
    const QString folder = fixture(QString("temporary_%1").arg(QTest::currentDataTag()));
    QVERIFY(!folder_exists || QDir().mkpath(folder));
    TemporaryFolderSetting temporary(folder);
    App app;
    app.scene_detector.set_still_memory(kOneSmallStill);
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    {
        // A write past the limit must fail, not end the test.
        std::signal(SIGXFSZ, SIG_IGN);
        const FileSizeLimit limit(file_room);
        app.detect_scenes();
    }

    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("警告"));
    QVERIFY2(watcher.boxes.front().text.startsWith(
                 "一時フォルダに書き込めないため、シーンの画像をメモリに置いています。") &&
                 watcher.boxes.front().text.contains(reason),
             qPrintable(watcher.boxes.front().text));
    QCOMPARE(app.extracted_frames.size(), std::size_t(5));
    for (std::size_t entry = 0; entry < 5; ++entry) {
        QVERIFY(same_pixels(app.extracted_frames[entry].picture(), in_order.at(20 * entry)));
    }
    QVERIFY(app.save_frame_btn->isEnabled());

    // The user hears of it once: detecting again tells nothing new.
    watcher.boxes.clear();
    app.detect_scenes();
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    QCOMPARE(app.extracted_frames.size(), std::size_t(5));
    QCOMPARE(everything_in(folder), QStringList{});
}

using Values = std::vector<float>;
using CutFrames = std::vector<std::int64_t>;

void TestScenes::strip_columns_show_the_largest_value_of_their_span_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Values>("peaks");
    QTest::newRow("one frame a column") << Values{1, 5, 2} << 3 << Values{1, 5, 2};
    QTest::newRow("two frames a column") << Values{1, 5, 2, 0, 9, 3} << 3 << Values{5, 2, 9};
    QTest::newRow("uneven spans lose no frame")
        << Values{7, 0, 0, 0, 0, 8} << 4 << Values{7, 0, 0, 8};
    QTest::newRow("more columns than frames") << Values{4, 6} << 4 << Values{4, 4, 6, 6};
    QTest::newRow("no columns") << Values{4, 6} << 0 << Values{};
    QTest::newRow("no frames") << Values{} << 5 << Values{};
}

void TestScenes::strip_columns_show_the_largest_value_of_their_span() {
    QFETCH(Values, values);
    QFETCH(int, columns);
    QFETCH(Values, peaks);
    QCOMPARE(column_peaks(values, columns), peaks);
}

void TestScenes::strip_marks_compare_shown_and_new_cuts_data() {
    QTest::addColumn<CutFrames>("shown");
    QTest::addColumn<CutFrames>("fresh");
    QTest::addColumn<CutFrames>("kept");
    QTest::addColumn<CutFrames>("dropped");
    QTest::addColumn<CutFrames>("added");
    QTest::newRow("settings as detected") << CutFrames{30, 60} << CutFrames{30, 60}
                                          << CutFrames{30, 60} << CutFrames{} << CutFrames{};
    QTest::newRow("higher threshold drops a cut")
        << CutFrames{30, 60, 90} << CutFrames{30, 90} << CutFrames{30, 90} << CutFrames{60}
        << CutFrames{};
    QTest::newRow("lower threshold adds cuts") << CutFrames{60} << CutFrames{15, 60, 75}
                                               << CutFrames{60} << CutFrames{} << CutFrames{15, 75};
    QTest::newRow("none shown yet")
        << CutFrames{} << CutFrames{40} << CutFrames{} << CutFrames{} << CutFrames{40};
    QTest::newRow("every cut moves") << CutFrames{10, 20} << CutFrames{11, 21} << CutFrames{}
                                     << CutFrames{10, 20} << CutFrames{11, 21};
}

void TestScenes::strip_marks_compare_shown_and_new_cuts() {
    QFETCH(CutFrames, shown);
    QFETCH(CutFrames, fresh);
    QFETCH(CutFrames, kept);
    QFETCH(CutFrames, dropped);
    QFETCH(CutFrames, added);
    QCOMPARE(strip_marks(shown, fresh), (StripMarks{kept, dropped, added}));
}

void TestScenes::a_place_on_the_strip_is_a_frame_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("left edge") << 0.0 << 400.0 << qint64(1000) << qint64(0);
    QTest::newRow("middle") << 200.0 << 400.0 << qint64(1000) << qint64(500);
    QTest::newRow("within a column") << 1.9 << 400.0 << qint64(1000) << qint64(4);
    QTest::newRow("right edge is the last frame") << 400.0 << 400.0 << qint64(1000) << qint64(999);
    QTest::newRow("left of the strip") << -3.0 << 400.0 << qint64(1000) << qint64(0);
    QTest::newRow("few frames, wide strip") << 399.0 << 400.0 << qint64(4) << qint64(3);
}

void TestScenes::a_place_on_the_strip_is_a_frame() {
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(qint64, frames);
    QFETCH(qint64, frame);
    QCOMPARE(frame_at(x, width, frames), frame);
    // A frame's mark stands in a column whose left edge is at or before the frame.
    const int column = column_of_frame(frame, frames, static_cast<int>(width));
    QVERIFY(frame_at(column, width, frames) <= frame);
}

// Frames alternately still and changing, two per logical pixel: a screen of density 2 shows
// every frame's bar in a column of its own, one of density 1 merges each pair.
void TestScenes::strip_is_drawn_one_bar_per_device_pixel() {
    CutStrip strip;
    strip.resize(100, 40);
    Values changes(200);
    for (std::size_t frame = 0; frame < changes.size(); frame += 2) changes[frame] = 50;
    strip.set_content({changes, 27, 100, {}});
    const auto bottom_row_lit = [&](qreal density) {
        QImage image(QSize(100, 40) * density, QImage::Format_RGB32);
        image.setDevicePixelRatio(density);
        strip.render(&image);
        QList<bool> lit;
        for (int x = 0; x < image.width(); ++x) {
            lit << (image.pixelColor(x, image.height() - 1) != QColor("#202020"));
        }
        return lit;
    };
    const QList<bool> sharp = bottom_row_lit(2);
    QCOMPARE(sharp.size(), 200);
    for (int x = 0; x < 200; ++x) QCOMPARE(sharp[x], x % 2 == 0);
    const QList<bool> plain = bottom_row_lit(1);
    QCOMPARE(plain.count(true), 100);
}

// After a detection the strip shows each frame's change and the gallery's cuts; moving 感度 shows
// at once where a detection would cut while the gallery stays; a click on the strip seeks there.
void TestScenes::strip_shows_cuts_for_new_settings_and_seeks_on_a_click() {
    const QString path = fixture("strip.mp4");
    QVERIFY(make_scene_clip(path, {{"red", 30}, {"blue", 30}, {"yellow", 30}}, true, kH264));
    App app;
    app.show();
    ModalWatcher watcher;
    QVERIFY(open_video(app, watcher, path));
    QVERIFY(app.cut_strip_frame->isHidden());
    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), 3u);
    QVERIFY(app.cut_strip_frame->isVisible());
    const CutStrip::Content& shown = app.cut_strip->content();
    QCOMPARE(shown.changes.size(), std::size_t(90));
    QCOMPARE(shown.marks, (StripMarks{{30, 60}, {}, {}}));
    QCOMPARE(shown.threshold, 27);
    // Red to blue changes less than blue to yellow.
    QVERIFY(shown.changes[60] > shown.changes[30]);
    QVERIFY(shown.changes[30] > 27);
    QCOMPARE(app.cut_strip->geometry().left() + app.cut_strip_frame->x(),
             app.seek_bar->mapTo(app.left_frame, QPoint(0, 0)).x());
    QCOMPARE(app.cut_strip->width(), app.seek_bar->width());

    // Above the smaller cut's change: that cut would go; the gallery keeps it until detecting.
    app.threshold_scale->setValue(static_cast<int>(shown.changes[30]) + 1);
    QCOMPARE(app.cut_strip->content().marks, (StripMarks{{60}, {30}, {}}));
    QCOMPARE(app.cut_strip->content().threshold, app.threshold_scale->value());
    QCOMPARE(app.extracted_frames.size(), 3u);
    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), 2u);
    QCOMPARE(app.cut_strip->content().marks, (StripMarks{{60}, {}, {}}));

    // Lower again: the cut comes back as one that a detection would add.
    app.threshold_scale->setValue(27);
    QCOMPARE(app.cut_strip->content().marks, (StripMarks{{60}, {}, {30}}));

    const QPoint at(app.cut_strip->width() * 3 / 4, app.cut_strip->height() / 2);
    const std::int64_t wanted = frame_at(at.x(), app.cut_strip->width(), 90);
    QTest::mouseClick(app.cut_strip, Qt::LeftButton, {}, at);
    QCOMPARE(app.seek_bar->value(), static_cast<int>(wanted));
    QCOMPARE(shown_image(app), as_previewed(app, read_all_frames(path)[std::size_t(wanted)]));
    QCOMPARE(strip_tip(wanted, 2.72, 3.14f),
             QString("00:02.720 ・ フレーム %1 ・ 変化 3.1").arg(wanted));
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

QTEST_MAIN(TestScenes)
#include "test_scenes.moc"
