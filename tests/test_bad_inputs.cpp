#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <functional>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "modal_watcher.h"
#include "scenes/small_picture.h"

namespace {

// Makes the file at the given path; false when it could not.
using FixtureMaker = std::function<bool(const QString&)>;

// What a fixture clip holds: a red scene then a blue one, each `scene_frames` long at 25 frames a
// second, in `size`, with a white box moving over the picture where there is room for one, so
// that no two frames are alike.
struct ClipRecipe {
    QSize size{160, 120};
    int scene_frames = 25;
    bool sound = true;
    QStringList video_codec{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    QStringList audio_codec{"-c:a", "aac", "-ac", "1"};
    QStringList extra;  // further output options
};

QString scene_graph(const ClipRecipe& recipe) {
    const QString size = QString("%1x%2").arg(recipe.size.width()).arg(recipe.size.height());
    QString graph;
    const QStringList colours{"red", "blue"};
    for (int index = 0; index < colours.size(); ++index) {
        // RGB straight from the source: its own 4:2:0 output would round odd sizes down.
        graph +=
            QString("color=c=%1:s=%2:r=25,format=rgb24,trim=end_frame=%3,setpts=PTS-STARTPTS[s%4];")
                .arg(colours[index], size)
                .arg(recipe.scene_frames)
                .arg(index);
    }
    graph += "[s0][s1]concat=n=2:v=1:a=0";
    if (recipe.size.width() >= 32 && recipe.size.height() >= 32) {
        graph += QString(
                     "[bg];color=c=white:s=8x8:r=25[box];"
                     "[bg][box]overlay=x=mod(n*4\\,%1):y=%2:shortest=1")
                     .arg(recipe.size.width() - 8)
                     .arg(recipe.size.height() / 2);
    }
    return graph;
}

bool make_scene_clip(const QString& path, const ClipRecipe& recipe) {
    QStringList arguments{"-filter_complex", scene_graph(recipe)};
    if (recipe.sound) {
        const double seconds = 2.0 * recipe.scene_frames / 25;
        arguments += {"-f", "lavfi", "-i",
                      QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)};
        arguments += recipe.audio_codec;
    }
    arguments += recipe.video_codec + recipe.extra;
    arguments += path;
    return run_ffmpeg(arguments);
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FixtureMaker bytes_file(const QByteArray& bytes) {
    return [bytes](const QString& path) { return write_file(path, bytes); };
}

FixtureMaker clip(const ClipRecipe& recipe) {
    return [recipe](const QString& path) { return make_scene_clip(path, recipe); };
}

// A good clip made first beside the fixture, then spoiled by `spoil`.
FixtureMaker spoilt_clip(const ClipRecipe& recipe, std::function<void(QByteArray&)> spoil) {
    return [recipe, spoil](const QString& path) {
        const QString whole = path + ".whole.mp4";
        if (!make_scene_clip(whole, recipe)) return false;
        QByteArray bytes = file_bytes(whole);
        QFile::remove(whole);
        spoil(bytes);
        return !bytes.isEmpty() && write_file(path, bytes);
    };
}

// A clip made in one container and then copied into another with extra options.
FixtureMaker remuxed_clip(const ClipRecipe& recipe, const QStringList& remux_options) {
    return [recipe, remux_options](const QString& path) {
        const QString source = path + ".source.mp4";
        const bool made =
            make_scene_clip(source, recipe) &&
            run_ffmpeg(QStringList{"-i", source, "-c", "copy"} + remux_options + QStringList{path});
        QFile::remove(source);
        return made;
    };
}

FixtureMaker audio_only() {
    return [](const QString& path) {
        return run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                           "-c:a", "aac", path});
    };
}

// Frames at 25 a second for the red scene and at 10 a second for the blue one, each keeping its
// own time stamps.
FixtureMaker variable_rate_clip() {
    return [](const QString& path) {
        const QString graph =
            "color=c=red:s=160x120:r=25,trim=end_frame=25,setpts=PTS-STARTPTS[a];"
            "color=c=blue:s=160x120:r=10,trim=end_frame=20,setpts=PTS-STARTPTS[b];"
            "[a][b]concat=n=2:v=1:a=0[bg];color=c=white:s=8x8:r=25[box];"
            "[bg][box]overlay=x=mod(n*4\\,150):y=60:shortest=1:eof_action=pass";
        return run_ffmpeg({"-filter_complex",
                           graph,
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=48000:duration=3",
                           "-fps_mode",
                           "passthrough",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-ac",
                           "1",
                           "-shortest",
                           path});
    };
}

const QString kCannotOpen = "エラー|動画ファイルを開けませんでした。";
// Boxes whose text ends in a library's own description are compared up to it.
const QString kPrefixMark = "…";
const QString kDetectionFailed = "シーン検出エラー|エラーが発生しました: " + kPrefixMark;
const QString kSavedPlaceholder = "成功|%1 フレームの保存に成功しました。\n場所: {output}";

QString saved(int count) {
    return kSavedPlaceholder.arg(count);
}

bool box_matches(const QString& shown, const QString& expected) {
    if (expected.endsWith(kPrefixMark)) return shown.startsWith(expected.chopped(1));
    return shown == expected;
}

// Everything in the folder, hidden entries and sub-folders included, by name.
QStringList folder_entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

enum class Moment { right_after_opening, never };

// A decoded picture of one mid-grey shade, its padding included.
FramePtr grey_frame(AVPixelFormat format, int width, int height) {
    FramePtr frame = make_frame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    check_ffmpeg(av_frame_get_buffer(frame.get(), 0), "cannot allocate a frame");
    for (const AVBufferRef* buffer : frame->buf) {
        if (buffer) std::memset(buffer->data, 128, buffer->size);
    }
    return frame;
}

}  // namespace

Q_DECLARE_METATYPE(FixtureMaker)
Q_DECLARE_METATYPE(Moment)

// Every kind of awkward file taken through the whole road of a user: open, play a second, seek
// forward and back, detect, tick all, save. Each file gets exactly its messages and nothing else,
// and a file that opens and decodes to its end also yields its frames, saved whole.
class TestBadInputs : public QObject {
    Q_OBJECT

private slots:
    void whole_road_data();
    void whole_road();
    void small_pictures_stay_within_their_bounds_data();
    void small_pictures_stay_within_their_bounds();

private:
    // Checks the boxes shown since the last check and forgets them.
    static void expect_boxes(ModalWatcher& watcher, const QStringList& expected,
                             const QString& output, const char* stage);
    static void play_a_second(App& app);
    static void seek_forward_then_back(App& app, bool file_there);
    static void check_saved_files(const App& app, const QString& output, const QString& video,
                                  int frames, QSize frame_size);
};

void TestBadInputs::whole_road_data() {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<FixtureMaker>("make");
    QTest::addColumn<Moment>("deleted");
    QTest::addColumn<QStringList>("open_boxes");
    QTest::addColumn<QStringList>("seek_boxes");
    QTest::addColumn<QStringList>("detect_boxes");
    QTest::addColumn<int>("frames");  // gallery entries after detection, all saved
    QTest::addColumn<QSize>("frame_size");

    const ClipRecipe plain;
    const QSize small(160, 120);
    const Moment kept = Moment::never;
    const QStringList none;

    QTest::newRow("zero-byte file") << "empty.mp4" << bytes_file({}) << kept
                                    << QStringList{kCannotOpen} << none << none << 0 << QSize();
    QTest::newRow("text named .mp4")
        << "notes.mp4" << bytes_file("This is not a video, only some words.\n") << kept
        << QStringList{kCannotOpen} << none << none << 0 << QSize();
    QTest::newRow("audio only, named .mp4")
        << "tone.mp4" << audio_only() << kept << QStringList{kCannotOpen} << none << none << 0
        << QSize();

    QTest::newRow("MP4 cut in half, index at the end")
        << "half.mp4"
        << spoilt_clip(plain, [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); }) << kept
        << QStringList{kCannotOpen} << none << none << 0 << QSize();
    ClipRecipe index_first = plain;
    index_first.extra = {"-movflags", "+faststart"};
    // The index promises 50 frames: three quarters of the way lies past the cut. The part that
    // is there, the red scene, gives its still.
    QTest::newRow("MP4 cut in half, index in front")
        << "half-faststart.mp4"
        << spoilt_clip(index_first, [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); })
        << kept << none << none << none << 1 << small;
    // Decoding gives up at the damage, some way before three quarters of the frames: the seek
    // lands on the last frame before it, and the detection passes over it.
    QTest::newRow("MP4 with its middle zeroed")
        << "zeroed.mp4"
        << spoilt_clip(plain,
                       [](QByteArray& bytes) {
                           const qsizetype third = bytes.size() / 3;
                           bytes.replace(third, third, QByteArray(third, '\0'));
                       })
        << kept << none << none << none << 1 << small;

    ClipRecipe silent = plain;
    silent.sound = false;
    QTest::newRow("no sound track")
        << "silent.mp4" << clip(silent) << kept << none << none << none << 2 << small;
    ClipRecipe one_frame = plain;
    one_frame.scene_frames = 1;
    one_frame.extra = {"-frames:v", "1"};
    QTest::newRow("one frame") << "one-frame.mp4" << clip(one_frame) << kept << none << none << none
                               << 1 << small;
    ClipRecipe tiny = plain;
    tiny.size = {2, 2};
    QTest::newRow("2 x 2") << "tiny.mp4" << clip(tiny) << kept << none << none << none << 2
                           << QSize(2, 2);
    // Odd sizes cannot be halved for 4:2:0 chroma; full chroma keeps every column.
    ClipRecipe odd = plain;
    odd.size = {641, 359};
    odd.video_codec = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"};
    QTest::newRow("641 x 359") << "odd.mp4" << clip(odd) << kept << none << none << none << 2
                               << QSize(641, 359);
    ClipRecipe uhd = plain;
    uhd.size = {3840, 2160};
    uhd.scene_frames = 15;
    QTest::newRow("3840 x 2160") << "uhd.mp4" << clip(uhd) << kept << none << none << none << 2
                                 << QSize(3840, 2160);
    // A phone held upright records landscape pixels and a display matrix that turns them.
    QTest::newRow("phone clip with rotation tag")
        << "phone.mp4" << remuxed_clip(plain, {"-metadata:s:v:0", "rotate=90"}) << kept << none
        << none << none << 2 << QSize(120, 160);
    QTest::newRow("variable frame rate")
        << "variable.mp4" << variable_rate_clip() << kept << none << none << none << 2 << small;

    QTest::newRow("MPEG-TS") << "clip.ts" << clip(plain) << kept << none << none << none << 2
                             << small;
    QTest::newRow("Matroska") << "clip.mkv" << clip(plain) << kept << none << none << none << 2
                              << small;
    ClipRecipe webm = plain;
    webm.video_codec = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"};
    webm.audio_codec = {"-c:a", "libopus"};
    QTest::newRow("WebM, VP9 and Opus")
        << "clip.webm" << clip(webm) << kept << none << none << none << 2 << small;
    QTest::newRow("spaces, braces and Japanese in the name")
        << "夏の 海 {テスト} 版.mp4" << clip(plain) << kept << none << none << none << 2 << small;

    // The open reader and sound play on; the seek back has to open the file again, and keeps
    // them when it cannot. The detection cannot read the file either.
    QTest::newRow("deleted after it was opened")
        << "deleted.mp4" << clip(plain) << Moment::right_after_opening << none
        << QStringList{kCannotOpen} << QStringList{kDetectionFailed} << 0 << QSize();
}

void TestBadInputs::whole_road() {
    QFETCH(QString, file_name);
    QFETCH(FixtureMaker, make);
    QFETCH(Moment, deleted);
    QFETCH(QStringList, open_boxes);
    QFETCH(QStringList, seek_boxes);
    QFETCH(QStringList, detect_boxes);
    QFETCH(int, frames);
    QFETCH(QSize, frame_size);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString video = base.filePath(file_name);
    QVERIFY(make(video));
    const QString output = base.filePath("output");

    App app;
    app.base_dir = base.path().toStdString();
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ModalWatcher watcher;

    app._on_drop({QUrl::fromLocalFile(video)});
    expect_boxes(watcher, open_boxes, output, "open");
    const bool opened = app.cap != nullptr;
    if (opened) QVERIFY(!app.video_preview_label->pixmap().isNull());
    if (deleted == Moment::right_after_opening) QVERIFY(QFile::remove(video));

    if (app.play_btn->isEnabled()) play_a_second(app);
    if (QTest::currentTestFailed()) return;
    expect_boxes(watcher, {}, output, "play");

    if (app.seek_bar->isEnabled()) seek_forward_then_back(app, deleted == Moment::never);
    if (QTest::currentTestFailed()) return;
    expect_boxes(watcher, seek_boxes, output, "seek");

    if (app.detect_scenes_btn->isEnabled()) app.detect_scenes();
    expect_boxes(watcher, detect_boxes, output, "detect");
    QCOMPARE(static_cast<int>(app.extracted_frames.size()), frames);
    QCOMPARE(static_cast<int>(app.checked_vars.size()), frames);
    QCOMPARE(app.save_frame_btn->isEnabled(), frames > 0);

    if (app.check_all_btn->isEnabled()) app.toggle_check_all();
    if (app.save_frame_btn->isEnabled()) app.save_checked_frames();
    expect_boxes(watcher, frames > 0 ? QStringList{saved(frames)} : QStringList{}, output, "save");
    check_saved_files(app, output, video, frames, frame_size);
    if (QTest::currentTestFailed()) return;

    app.on_closing();
    QVERIFY(!app.after_id->isActive());
    QVERIFY(!app.cap);
    QVERIFY(!app.audio_player);
}

void TestBadInputs::expect_boxes(ModalWatcher& watcher, const QStringList& expected,
                                 const QString& output, const char* stage) {
    const QStringList shown = box_summaries(watcher.boxes);
    watcher.boxes.clear();
    QStringList wanted = expected;
    wanted.replaceInStrings("{output}", output);
    bool same = shown.size() == wanted.size();
    for (qsizetype index = 0; same && index < shown.size(); ++index) {
        same = box_matches(shown[index], wanted[index]);
    }
    if (!same) {
        qWarning("%s: shown %s, expected %s", stage, qPrintable(shown.join(" // ")),
                 qPrintable(wanted.join(" // ")));
    }
    QVERIFY2(same, stage);
}

void TestBadInputs::play_a_second(App& app) {
    const int before = app.seek_bar->value();
    app.toggle_play();
    QElapsedTimer playing;
    playing.start();
    while (app.is_playing && playing.elapsed() < 1000) QTest::qWait(20);
    if (app.is_playing) app.toggle_play();
    QVERIFY(!app.is_playing);
    QVERIFY(!app.after_id->isActive());
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    // A video of more than one frame gets further than its first.
    if (app.total_frames > 1) QVERIFY(app.seek_bar->value() > before);
}

// Going back opens the file again: a file gone since keeps the picture where it was, and the
// seek bar goes back there.
void TestBadInputs::seek_forward_then_back(App& app, bool file_there) {
    const int last = app.seek_bar->maximum();
    app.seek_bar->setValue(last * 3 / 4);
    app.on_seek_release();
    QVERIFY(!app.is_playing);
    // Where the frames break off before the target, the seek bar shows where it landed.
    const int landed = app.seek_bar->value();
    QVERIFY(landed <= last * 3 / 4);

    app.seek_bar->setValue(last / 4);
    app.on_seek_release();
    QVERIFY(!app.is_playing);
    QVERIFY(app.cap);
    if (file_there) {
        QVERIFY(app.seek_bar->value() <= last / 4);
    } else {
        QCOMPARE(app.seek_bar->value(), landed);
    }
}

void TestBadInputs::check_saved_files(const App& app, const QString& output, const QString& video,
                                      int frames, QSize frame_size) {
    if (frames == 0) {
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    // Only the finished pictures: no temporary file, nothing else.
    const QStringList entries = folder_entries(output);
    QCOMPARE(entries.size(), frames);
    const QRegularExpression name("^" +
                                  QRegularExpression::escape(QFileInfo(video).completeBaseName()) +
                                  "_\\d{14}_(\\d{3})\\.png$");
    for (int index = 0; index < frames; ++index) {
        const QString& entry = entries[index];
        const QRegularExpressionMatch match = name.match(entry);
        QVERIFY2(match.hasMatch(), qPrintable(entry));
        QCOMPARE(match.captured(1).toInt(), index + 1);
        const cv::Mat png = cv::imread(QDir(output).filePath(entry).toStdString());
        QCOMPARE(png.cols, frame_size.width());
        QCOMPARE(png.rows, frame_size.height());
        QVERIFY(same_pixels(png, app.extracted_frames[static_cast<std::size_t>(index)].picture()));
    }
}

// The scene detector's colour conversion writes whole blocks of pixels at a time; a picture
// narrower than a block, or whose rows are not a whole number of blocks, must not have its
// neighbours in memory overwritten.
void TestBadInputs::small_pictures_stay_within_their_bounds_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("2 x 2, planar") << int(AV_PIX_FMT_YUV420P) << QSize(2, 2);
    QTest::newRow("1 x 1, full chroma") << int(AV_PIX_FMT_YUV444P) << QSize(1, 1);
    QTest::newRow("90 x 60, planar") << int(AV_PIX_FMT_YUV420P) << QSize(90, 60);
    QTest::newRow("91 x 61, planar") << int(AV_PIX_FMT_YUV420P) << QSize(91, 61);
    QTest::newRow("641 x 359, full chroma") << int(AV_PIX_FMT_YUV444P) << QSize(641, 359);
    QTest::newRow("2 x 2, interleaved chroma") << int(AV_PIX_FMT_NV12) << QSize(2, 2);
    QTest::newRow("90 x 60, interleaved chroma") << int(AV_PIX_FMT_NV12) << QSize(90, 60);
}

void TestBadInputs::small_pictures_stay_within_their_bounds() {
    QFETCH(int, format);
    QFETCH(QSize, size);
    const FramePtr frame =
        grey_frame(static_cast<AVPixelFormat>(format), size.width(), size.height());
    const cv::Size small = small_picture_size(size.width(), size.height());
    // The small picture is a window on a larger canvas whose other bytes must stay as they are.
    const cv::Scalar untouched = cv::Scalar::all(7);
    cv::Mat canvas(small.height + 8, small.width + 64, CV_8UC3, untouched);
    cv::Mat picture = canvas(cv::Rect(cv::Point(0, 0), small));
    SmallPictureMaker maker;
    maker.make(*frame, picture);
    maker.make(*frame, picture);

    QCOMPARE(picture.size(), small);
    QCOMPARE(picture.data, canvas.data);
    // Video-range grey 128 is 130 on the full range of the picture.
    const cv::Mat grey(small, CV_8UC3, cv::Scalar::all(130));
    QVERIFY(cv::norm(picture, grey, cv::NORM_INF) <= 3);
    canvas(cv::Rect(cv::Point(0, 0), small)).setTo(untouched);
    QCOMPARE(cv::countNonZero(canvas.reshape(1) != 7), 0);
}

QTEST_MAIN(TestBadInputs)
#include "test_bad_inputs.moc"
