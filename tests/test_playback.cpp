#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "decoded_frames.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "media/frame_times.h"
#include "media/playback_rules.h"
#include "modal_watcher.h"

namespace {

const QString kPlayText = "▶ 再生";
const QString kPauseText = "❚❚ 一時停止";

// The frame at which a fresh reader lands when positioned by time at `frame` / fps.
cv::Mat frame_after_time_positioning(const QString& path, int frame) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    reader.set(cv::CAP_PROP_POS_MSEC, frame / reader.get(cv::CAP_PROP_FPS) * 1000);
    cv::Mat landed;
    reader.read(landed);
    return landed;
}

// The number of the frame among `frames` that the preview shows, or -1.
int shown_frame_number(const App& app, const std::vector<cv::Mat>& frames) {
    const QImage shown = shown_image(app);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (as_previewed(app, frames[i]) == shown) return static_cast<int>(i);
    }
    return -1;
}

// The user takes the seek bar's handle with the left button and drags it to `value`.
void hold_seek_bar_at(App& app, int value) {
    QTest::mousePress(app.seek_bar, Qt::LeftButton, {}, seek_handle_centre(app.seek_bar));
    app.seek_bar->setValue(value);
}

void let_go_of_seek_bar(App& app) {
    QTest::mouseRelease(app.seek_bar, Qt::LeftButton, {}, seek_handle_centre(app.seek_bar));
}

struct Tick {
    int seek_value;
    QImage shown;
};

// Records what the window shows each time playback moves the seek bar.
class TickRecorder {
public:
    explicit TickRecorder(App& app) {
        QObject::connect(app.seek_bar, &QSlider::valueChanged, &context, [this, &app](int value) {
            ticks.push_back({value, shown_image(app)});
        });
    }
    std::vector<Tick> ticks;

private:
    QObject context;
};

}  // namespace

// Play and pause paced by the sound, the end of the video, and seeking with the seek bar.
class TestPlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void tick_delay_subtracts_the_tick_s_own_work_data();
    void tick_delay_subtracts_the_tick_s_own_work();
    void picture_follows_the_sound_beyond_half_a_second_data();
    void picture_follows_the_sound_beyond_half_a_second();

    void short_catch_ups_decode_the_frames_between_data();
    void short_catch_ups_decode_the_frames_between();

    void plays_to_the_end_and_stops_on_the_last_frame();
    void picture_catches_up_with_the_sound_after_a_stall_data();
    void picture_catches_up_with_the_sound_after_a_stall();
    void plays_and_pauses_without_sound_data();
    void plays_and_pauses_without_sound();
    void stopping_while_playing_leaves_no_tick_behind_data();
    void stopping_while_playing_leaves_no_tick_behind();

    void picture_keeps_to_real_time_whatever_the_sound_s_timestamps_data();
    void picture_keeps_to_real_time_whatever_the_sound_s_timestamps();

    void seek_shows_the_chosen_frame_data();
    void seek_shows_the_chosen_frame();
    void seek_past_the_last_decodable_frame_warns_and_stays_stopped_data();
    void seek_past_the_last_decodable_frame_warns_and_stays_stopped();
    void seek_while_playing_resumes_from_the_new_place();
    void holding_the_seek_bar_keeps_it_where_the_user_put_it();
    void backward_seek_without_playable_sound_warns_and_still_lands();
    void unknown_frame_rate_paces_at_25_and_seeks_by_frame_number();

    void frame_times_name_a_frame_only_when_sure_data();
    void frame_times_name_a_frame_only_when_sure();
    void overshooting_positioning_aims_earlier_data();
    void overshooting_positioning_aims_earlier();
    void backward_seek_lands_where_reading_in_sequence_does_data();
    void backward_seek_lands_where_reading_in_sequence_does();

private:
    // Shows a new window and opens `path` in it; the caller's ModalWatcher answers its boxes.
    App* open_window(const QString& path);
    bool make_keyed_clips();

    QTemporaryDir dir;
    QString clip;           // 2 s, 25 fps, every frame different, with sound
    QString silent_clip;    // the same picture without a sound track
    QString mute_clip;      // a sound track that cannot be decoded
    QString ts_clip;        // MPEG-TS, where time positioning lands late
    QString short_picture;  // Matroska: 1 s of picture under 2 s of sound
    QString late_sound;     // 4 s of picture, the sound starting 2 s in
    QString late_picture;   // 3 s of sound, the picture starting 1.5 s in
    QString sound_hole;     // 8 s of picture, no sound from 2 s to 7 s (Matroska, Opus)
    std::vector<cv::Mat> clip_frames;
    std::vector<cv::Mat> ts_frames;
    // 8 s at 25 fps with a key frame every 25 frames and B-frames, by container; "vfr" has
    // uneven frame times, "avi" no timestamps on its packets and no sound.
    std::map<QString, QString> keyed_clips;
    std::unique_ptr<App> window;
};

void TestPlayback::initTestCase() {
    QVERIFY(dir.isValid());
    const QString picture = "testsrc2=size=160x120:rate=25";
    clip = dir.filePath("counted.mp4");
    silent_clip = dir.filePath("silent.mp4");
    ts_clip = dir.filePath("counted.ts");
    short_picture = dir.filePath("short-picture.mkv");
    QVERIFY(make_clip(clip, picture, 2));
    QVERIFY(make_clip(silent_clip, picture, 2, 0));
    // Short groups of pictures with B-frames: the reader's positioning in MPEG-TS then lands
    // several frames past the one asked for.
    QVERIFY(run_ffmpeg({"-f", "lavfi", "-i", picture, "-t", "3", "-c:v", "libx264", "-preset",
                        "ultrafast", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", ts_clip}));
    QVERIFY(
        run_ffmpeg({"-f", "lavfi", "-i", picture + ":duration=1", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", short_picture}));

    // The same MP4 with its sound track's codec made unknown, in the sample entry and in the
    // decoder configuration (FFmpeg recognises AAC by either).
    QFile source(clip);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const qsizetype sample_entry = bytes.indexOf("mp4a");
    QVERIFY(sample_entry > 0);
    bytes.replace(sample_entry, 4, "zzzz");
    // Object type 0x40 (MPEG-4 audio), stream type 0x15 (audio) becomes a private object type.
    const qsizetype object_type = bytes.indexOf("\x40\x15", bytes.indexOf("esds"));
    QVERIFY(object_type > 0);
    bytes[object_type] = '\xC0';
    mute_clip = dir.filePath("mute.mp4");
    QVERIFY(write_file(mute_clip, bytes));

    late_sound = dir.filePath("late-sound.mp4");
    late_picture = dir.filePath("late-picture.mp4");
    sound_hole = dir.filePath("sound-hole.mkv");
    QVERIFY(make_clip_with_late_sound(late_sound, picture, 4, 2));
    QVERIFY(make_clip_with_late_picture(late_picture, picture, 3, 1.5));
    QVERIFY(make_clip_with_sound_hole(sound_hole, picture, 8, 2, 7));

    QVERIFY(make_keyed_clips());

    clip_frames = read_all_frames(clip);
    ts_frames = read_all_frames(ts_clip);
    QCOMPARE(clip_frames.size(), std::size_t(50));
    QCOMPARE(ts_frames.size(), std::size_t(75));
    // The tests tell frames apart by their pixels.
    for (std::size_t i = 1; i < clip_frames.size(); ++i) {
        QVERIFY(cv::norm(clip_frames[i - 1], clip_frames[i], cv::NORM_INF) > 0);
    }
}

bool TestPlayback::make_keyed_clips() {
    // A moving picture with grain, so that every frame differs from every other.
    const QString picture = "testsrc2=size=160x120:rate=25,noise=alls=12:allf=t+u";
    const QString uneven = picture + ",settb=1/1000,setpts='(N+0.6*floor(N/10))/25/TB'";
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};
    const QStringList keyed_h264{"-c:v", "libx264",     "-preset",  "veryfast",      "-g",
                                 "25",   "-keyint_min", "25",       "-sc_threshold", "0",
                                 "-bf",  "3",           "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-ac", "1"};
    for (const QString& container : QStringList{"mp4", "mkv", "ts"}) {
        keyed_clips[container] = dir.filePath("keyed." + container);
        if (!run_ffmpeg(QStringList{"-f", "lavfi", "-i", picture} + sound + QStringList{"-t", "8"} +
                        keyed_h264 + aac + QStringList{keyed_clips[container]})) {
            return false;
        }
    }
    keyed_clips["vfr"] = dir.filePath("keyed-vfr.mp4");
    keyed_clips["avi"] = dir.filePath("keyed.avi");
    return run_ffmpeg(QStringList{"-f", "lavfi", "-i", uneven, "-frames:v", "200", "-fps_mode",
                                  "passthrough"} +
                      keyed_h264 + QStringList{keyed_clips["vfr"]}) &&
           run_ffmpeg({"-f", "lavfi", "-i", picture, "-t", "8", "-c:v", "mpeg4", "-q:v", "3", "-g",
                       "25", "-bf", "2", keyed_clips["avi"]});
}

App* TestPlayback::open_window(const QString& path) {
    window = std::make_unique<App>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    window->select_video_from_path(fs_path(path));
    return window.get();
}

void TestPlayback::tick_delay_subtracts_the_tick_s_own_work_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("elapsed_ms");
    QTest::addColumn<int>("delay_ms");
    QTest::newRow("25 fps, 12.5 ms of work") << 25.0 << 12.5 << 27;
    QTest::newRow("25 fps, no work") << 25.0 << 0.0 << 40;
    QTest::newRow("25 fps, exactly one frame of work") << 25.0 << 40.0 << 1;
    QTest::newRow("25 fps, more than a frame of work") << 25.0 << 55.0 << 1;
    QTest::newRow("30 fps drops the fraction") << 30.0 << 10.0 << 23;
    QTest::newRow("29.97 fps") << 29.97 << 3.2 << 30;
    QTest::newRow("no frame rate paces at 25") << 0.0 << 12.5 << 27;
    QTest::newRow("negative frame rate paces at 25") << -30.0 << 0.0 << 40;
}

void TestPlayback::tick_delay_subtracts_the_tick_s_own_work() {
    QFETCH(double, fps);
    QFETCH(double, elapsed_ms);
    QFETCH(int, delay_ms);
    QCOMPARE(next_tick_delay_ms(fps, elapsed_ms), delay_ms);
}

void TestPlayback::picture_follows_the_sound_beyond_half_a_second_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("sound_seconds");
    QTest::addColumn<int>("current_frame");
    QTest::addColumn<int>("jump_to");  // -1: left alone
    QTest::newRow("30 fps, sound 16 frames ahead") << 30.0 << 116.5 / 30.0 << 100 << 116;
    QTest::newRow("30 fps, sound 15 frames ahead") << 30.0 << 115.5 / 30.0 << 100 << -1;
    QTest::newRow("30 fps, sound 16 frames behind") << 30.0 << 84.5 / 30.0 << 100 << 84;
    QTest::newRow("30 fps, sound 15 frames behind") << 30.0 << 85.5 / 30.0 << 100 << -1;
    QTest::newRow("fraction of a frame is dropped") << 30.0 << 115.99 / 30.0 << 100 << -1;
    QTest::newRow("25 fps, 13 frames ahead") << 25.0 << 113.5 / 25.0 << 100 << 113;
    QTest::newRow("25 fps, 12 frames ahead") << 25.0 << 112.5 / 25.0 << 100 << -1;
    QTest::newRow("in step") << 30.0 << 100.5 / 30.0 << 100 << -1;
    QTest::newRow("no frame rate counts 25 frames a second") << 0.0 << 2.0 << 30 << 50;
}

void TestPlayback::picture_follows_the_sound_beyond_half_a_second() {
    QFETCH(double, fps);
    QFETCH(double, sound_seconds);
    QFETCH(int, current_frame);
    QFETCH(int, jump_to);
    const std::optional<int> correction = drift_correction(sound_seconds, fps, current_frame);
    QCOMPARE(correction.value_or(-1), jump_to);
}

void TestPlayback::short_catch_ups_decode_the_frames_between_data() {
    QTest::addColumn<int>("current_frame");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("16 frames behind the sound") << 100 << 116 << true;
    QTest::newRow("two seconds behind") << 100 << 160 << true;
    QTest::newRow("more than two seconds behind") << 100 << 161 << false;
    QTest::newRow("ahead of the sound") << 116 << 100 << false;
}

void TestPlayback::short_catch_ups_decode_the_frames_between() {
    QFETCH(int, current_frame);
    QFETCH(int, target);
    QFETCH(bool, decodes);
    QCOMPARE(catch_up_by_decoding(current_frame, target, 30.0), decodes);
}

void TestPlayback::plays_to_the_end_and_stops_on_the_last_frame() {
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    TickRecorder recorder(*app);

    app->play_btn->click();
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    QTRY_VERIFY_WITH_TIMEOUT(!app->is_playing, 20000);

    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames.back()));
    // The last tick read frame 49 and named frame 50, 2.00 s; the slider stops at its end.
    QCOMPARE(app->time_label->text(), QString("00:02 / 00:02"));
    QCOMPARE(app->seek_bar->value(), 49);
    // At every tick the seek bar named the frame after the one on screen.
    QVERIFY(recorder.ticks.size() >= 25);
    for (const Tick& tick : recorder.ticks) {
        QVERIFY(tick.seek_value >= 1);
        QCOMPARE(tick.shown, as_previewed(*app, clip_frames[tick.seek_value - 1]));
    }

    // Play at the end stops again at once, keeping the last frame.
    app->play_btn->click();
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames.back()));
}

void TestPlayback::picture_catches_up_with_the_sound_after_a_stall_data() {
    QTest::addColumn<bool>("with_sound");
    QTest::newRow("with sound: jumps to the sound's frame") << true;
    QTest::newRow("without sound: goes on with the next frame") << false;
}

void TestPlayback::picture_catches_up_with_the_sound_after_a_stall() {
    QFETCH(bool, with_sound);
    ModalWatcher watcher;
    App* app = open_window(with_sound ? clip : silent_clip);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 4);
    wait_for_a_tick(*app);
    const int before = app->seek_bar->value();

    // The window hangs for a second (25 frames) while the sound plays on in its own thread.
    QThread::msleep(1000);
    TickRecorder recorder(*app);
    QTRY_VERIFY(!recorder.ticks.empty());

    const Tick after = recorder.ticks.front();
    QCOMPARE(after.shown, as_previewed(*app, clip_frames[after.seek_value - 1]));
    if (with_sound) {
        QVERIFY2(after.seek_value - before > 15, qPrintable(QString::number(after.seek_value)));
        const double sound_frame = app->audio_player->get_position().value_or(-1) * 25;
        QVERIFY2(qAbs(after.seek_value - 1 - sound_frame) <= 3,
                 qPrintable(QString("%1 vs %2").arg(after.seek_value).arg(sound_frame)));
    } else {
        QCOMPARE(after.seek_value, before + 1);
    }
    QVERIFY(watcher.boxes.isEmpty());
    app->play_btn->click();
}

void TestPlayback::plays_and_pauses_without_sound_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("has_player");
    QTest::newRow("no sound track") << "silent" << true;
    QTest::newRow("sound that cannot be played: no player") << "mute" << false;
}

void TestPlayback::plays_and_pauses_without_sound() {
    QFETCH(QString, which);
    QFETCH(bool, has_player);
    ModalWatcher watcher;
    App* app = open_window(which == "silent" ? silent_clip : mute_clip);
    QVERIFY(app);
    QCOMPARE(bool(app->audio_player), has_player);
    watcher.boxes.clear();

    app->play_btn->click();
    QCOMPARE(app->play_btn->text(), kPauseText);
    QTRY_VERIFY(app->seek_bar->value() >= 5);
    app->play_btn->click();
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    const int paused_at = app->seek_bar->value();
    QCOMPARE(shown_frame_number(*app, clip_frames), paused_at - 1);

    // Playing on continues with the next frame and runs to the end by itself.
    TickRecorder recorder(*app);
    app->play_btn->click();
    QCOMPARE(recorder.ticks.size(), std::size_t(1));
    QCOMPARE(recorder.ticks.front().seek_value, paused_at + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!app->is_playing, 20000);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames.back()));
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::stopping_while_playing_leaves_no_tick_behind_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("opening another video") << "open";
    QTest::newRow("closing the window") << "close";
}

void TestPlayback::stopping_while_playing_leaves_no_tick_behind() {
    QFETCH(QString, how);
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    app->play_btn->click();
    QSignalSpy ticks(app->after_id, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);

    if (how == "open") {
        app->select_video_from_path(fs_path(silent_clip));
        QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames.front()));
        QVERIFY(app->cap);
    } else {
        app->close();
        QVERIFY(!app->cap);
        QVERIFY(!app->audio_player);
    }
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::picture_keeps_to_real_time_whatever_the_sound_s_timestamps_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("from");   // the frame the seek bar is released at first; -1: none
    QTest::addColumn<int>("until");  // the frame playback is watched up to
    QTest::newRow("sound 2 s late, from the first frame") << "late sound" << -1 << 63;
    QTest::newRow("picture 1.5 s after the sound") << "late picture" << -1 << 32;
    QTest::newRow("a 5 s hole in the sound, from the first frame") << "hole" << -1 << 63;
    QTest::newRow("a 5 s hole, from just before it") << "hole" << 45 << 188;
}

void TestPlayback::picture_keeps_to_real_time_whatever_the_sound_s_timestamps() {
    QFETCH(QString, which);
    QFETCH(int, from);
    QFETCH(int, until);
    const QString& path = which == "late sound"     ? late_sound
                          : which == "late picture" ? late_picture
                                                    : sound_hole;
    ModalWatcher watcher;
    App* app = open_window(path);
    QVERIFY(app);
    QVERIFY(app->audio_player);
    if (from >= 0) {
        app->seek_bar->setValue(from);
        app->on_seek_release();
    }

    struct Seen {
        int seek_value;
        std::optional<double> sound_seconds;
    };
    std::vector<Seen> seen;
    QObject context;
    connect(app->seek_bar, &QSlider::valueChanged, &context, [&](int value) {
        seen.push_back({value, app->audio_player->get_position()});
    });
    app->play_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!seen.empty() && seen.back().seek_value >= until, 30000);
    app->play_btn->click();

    QVERIFY(watcher.boxes.isEmpty());
    // Frame after frame from where playback started, through the silence: the picture never
    // jumped to the sound, never fell back to it, and the sound's clock read the time of the
    // frame shown (frame n at n / 25 s) at every tick. On a busy machine the picture may trail
    // the clock by the half second that playback allows, and the tick's own work comes on top.
    constexpr double allowed_trail_seconds = 0.6;
    const int first_value = std::max(from, 0) + 2;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].seek_value, first_value + static_cast<int>(i));
        const double frame_seconds = (seen[i].seek_value - 1) / 25.0;
        QVERIFY2(seen[i].sound_seconds &&
                     qAbs(*seen[i].sound_seconds - frame_seconds) < allowed_trail_seconds,
                 qPrintable(QString("frame at %1 s, sound at %2 s")
                                .arg(frame_seconds)
                                .arg(seen[i].sound_seconds.value_or(-1))));
    }
}

void TestPlayback::seek_shows_the_chosen_frame_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("first");   // where an earlier seek left the reader, -1: none
    QTest::addColumn<int>("target");  // where the seek bar is released
    QTest::addColumn<bool>("exact");  // the target itself, or where time positioning lands
    QTest::addColumn<QString>("time_text");
    QTest::newRow("backwards") << "mp4" << 40 << 24 << true << "00:00 / 00:02";
    QTest::newRow("to 0") << "mp4" << 30 << 0 << true << "00:00 / 00:02";
    QTest::newRow("forwards") << "mp4" << -1 << 25 << false << "00:01 / 00:02";
    QTest::newRow("at the reader's position") << "mp4" << -1 << 1 << false << "00:00 / 00:02";
    QTest::newRow("backwards on MPEG-TS") << "ts" << 40 << 5 << true << "00:00 / 00:03";
    QTest::newRow("forwards on MPEG-TS") << "ts" << -1 << 5 << false << "00:00 / 00:03";
}

void TestPlayback::seek_shows_the_chosen_frame() {
    QFETCH(QString, which);
    QFETCH(int, first);
    QFETCH(int, target);
    QFETCH(bool, exact);
    QFETCH(QString, time_text);
    const QString& path = which == "ts" ? ts_clip : clip;
    const std::vector<cv::Mat>& frames = which == "ts" ? ts_frames : clip_frames;
    ModalWatcher watcher;
    App* app = open_window(path);
    QVERIFY(app);
    if (first >= 0) {
        app->seek_bar->setValue(first);
        app->on_seek_release();
        QCOMPARE(shown_image(*app), as_previewed(*app, frame_after_time_positioning(path, first)));
    }

    hold_seek_bar_at(*app, target);
    let_go_of_seek_bar(*app);
    const QImage expected =
        as_previewed(*app, exact ? frames[target] : frame_after_time_positioning(path, target));
    QTRY_COMPARE(shown_image(*app), expected);

    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(app->seek_bar->value(), target);
    QCOMPARE(app->time_label->text(), time_text);
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    // The sound waits at the chosen frame's time.
    if (which == "mp4") {
        QVERIFY(app->audio_player);
        const std::optional<double> sound = app->audio_player->get_position();
        QVERIFY(sound);
        QVERIFY2(qAbs(*sound - target / 25.0) < 0.05, qPrintable(QString::number(*sound)));
    }
}

void TestPlayback::seek_past_the_last_decodable_frame_warns_and_stays_stopped_data() {
    QTest::addColumn<bool>("playing");
    QTest::newRow("stopped") << false;
    QTest::newRow("playing") << true;
}

void TestPlayback::seek_past_the_last_decodable_frame_warns_and_stays_stopped() {
    QFETCH(bool, playing);
    ModalWatcher watcher;
    App* app = open_window(short_picture);
    QVERIFY(app);
    // The container counts frames by its longer sound, so the slider reaches beyond the picture.
    QVERIFY(app->seek_bar->maximum() > 40);
    if (playing) {
        app->play_btn->click();
        wait_for_a_tick(*app);
    }
    const QImage before = shown_image(*app);

    hold_seek_bar_at(*app, 40);
    let_go_of_seek_bar(*app);
    QTRY_COMPARE(box_summaries(watcher.boxes),
                 QStringList{"警告|シーク後にフレームを読み込めませんでした。"});

    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QCOMPARE(app->seek_bar->value(), 40);
    if (!playing) QCOMPARE(shown_image(*app), before);
}

void TestPlayback::seek_while_playing_resumes_from_the_new_place() {
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 20);

    TickRecorder recorder(*app);
    app->seek_bar->setValue(8);
    app->on_seek_release();
    QVERIFY(app->audio_player);
    const std::optional<double> sound_after_seek = app->audio_player->get_position();

    // Frame 8 was shown by the seek; playing on at once read frame 9 and named frame 10.
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    QCOMPARE(recorder.ticks.size(), std::size_t(2));
    QCOMPARE(recorder.ticks[1].seek_value, 10);
    QCOMPARE(recorder.ticks[1].shown, as_previewed(*app, clip_frames[9]));
    QVERIFY(app->after_id->isActive());
    // The sound plays on from the new place too.
    QVERIFY(sound_after_seek);
    QVERIFY2(qAbs(*sound_after_seek - 8 / 25.0) < 0.1,
             qPrintable(QString::number(*sound_after_seek)));
    QTRY_VERIFY(app->audio_player->get_position().value_or(0) > 8 / 25.0 + 0.2);
    app->play_btn->click();
}

void TestPlayback::holding_the_seek_bar_keeps_it_where_the_user_put_it() {
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 20);

    // Playback goes on while the user holds the handle, but does not pull it away.
    hold_seek_bar_at(*app, 6);
    QSignalSpy ticks(app->after_id, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    QCOMPARE(app->seek_bar->value(), 6);

    wait_for_a_tick(*app);
    TickRecorder recorder(*app);
    let_go_of_seek_bar(*app);
    QTRY_VERIFY(!recorder.ticks.empty());
    QCOMPARE(recorder.ticks.front().seek_value, 8);
    QCOMPARE(recorder.ticks.front().shown, as_previewed(*app, clip_frames[7]));
    QVERIFY(app->is_playing);
    QVERIFY(watcher.boxes.isEmpty());
    app->play_btn->click();
}

void TestPlayback::backward_seek_without_playable_sound_warns_and_still_lands() {
    ModalWatcher watcher;
    App* app = open_window(mute_clip);
    QVERIFY(app);
    app->seek_bar->setValue(30);
    app->on_seek_release();
    watcher.boxes.clear();

    app->seek_bar->setValue(12);
    app->on_seek_release();

    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("警告"));
    QVERIFY2(watcher.boxes.front().text.startsWith("音声ファイルの読み込みに失敗しました: "),
             qPrintable(watcher.boxes.front().text));
    QVERIFY(!app->audio_player);
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames[12]));
}

void TestPlayback::unknown_frame_rate_paces_at_25_and_seeks_by_frame_number() {
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    // As if the reader had reported no frame rate.
    app->fps = 0;

    app->seek_bar->setValue(30);
    app->on_seek_release();
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames[30]));
    app->seek_bar->setValue(10);
    app->on_seek_release();
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames[10]));
    // Without a rate there is no time to show.
    QCOMPARE(app->time_label->text(), QString("00:00 / 00:02"));

    TickRecorder recorder(*app);
    app->play_btn->click();
    QTRY_VERIFY(recorder.ticks.size() >= 3);
    for (std::size_t i = 0; i < recorder.ticks.size(); ++i) {
        QCOMPARE(recorder.ticks[i].seek_value, 12 + static_cast<int>(i));
    }
    QVERIFY(app->after_id->isActive());
    // Paced at 25 frames a second, not at the 1 ms floor that a division by zero would give.
    QVERIFY(app->after_id->interval() > 1);
    app->play_btn->click();
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::frame_times_name_a_frame_only_when_sure_data() {
    const double unknown = std::nan("");
    QTest::addColumn<QList<QPointF>>("recorded");  // frame, reported milliseconds
    QTest::addColumn<QList<double>>("listed");     // a list to merge; NaN where not known
    QTest::addColumn<bool>("list_agrees");
    QTest::addColumn<double>("asked");
    QTest::addColumn<int>("named");  // -1: none
    QTest::newRow("a recorded frame")
        << QList<QPointF>{{5, 200}} << QList<double>{} << true << 200.0 << 5;
    QTest::newRow("the same time worked out otherwise")
        << QList<QPointF>{{5, 200.0000002}} << QList<double>{} << true << 200.0 << 5;
    QTest::newRow("frame 0, stamped with a decoding time, is never named")
        << QList<QPointF>{{0, 40}} << QList<double>{} << true << 40.0 << -1;
    QTest::newRow("a time of 0, reported for frames without one, names nothing")
        << QList<QPointF>{{7, 0}} << QList<double>{} << true << 0.0 << -1;
    QTest::newRow("a time met with two frames")
        << QList<QPointF>{{5, 200}, {6, 200}, {6, 200}} << QList<double>{} << true << 200.0 << -1;
    QTest::newRow("a frame met with two times")
        << QList<QPointF>{{5, 200}, {5, 240}} << QList<double>{} << true << 200.0 << -1;
    QTest::newRow("an agreeing list fills in")
        << QList<QPointF>{{3, 120}} << QList<double>{unknown, 40, 80, 120, 160} << true << 160.0
        << 4;
    QTest::newRow("a frame the list knows no time of contradicts nothing")
        << QList<QPointF>{{2, 80}} << QList<double>{unknown, 40, unknown, 120} << true << 120.0
        << 3;
    QTest::newRow("a list counting frames otherwise is not taken")
        << QList<QPointF>{{3, 120}} << QList<double>{unknown, 40, 80, 160, 200} << false << 200.0
        << -1;
    QTest::newRow("a list shorter than the frames read is not taken")
        << QList<QPointF>{{9, 360}} << QList<double>{unknown, 40, 80} << false << 80.0 << -1;
}

void TestPlayback::frame_times_name_a_frame_only_when_sure() {
    QFETCH(QList<QPointF>, recorded);
    QFETCH(QList<double>, listed);
    QFETCH(bool, list_agrees);
    QFETCH(double, asked);
    QFETCH(int, named);
    FrameTimes times;
    for (const QPointF& pair : recorded) times.record(static_cast<int>(pair.x()), pair.y());
    if (!listed.isEmpty()) {
        FrameTimeList list;
        for (const double time : listed) {
            list.push_back(std::isnan(time) ? std::nullopt : std::optional<double>(time));
        }
        QCOMPARE(times.merge_if_agreeing(list), list_agrees);
    }
    const std::optional<std::int64_t> frame = times.frame_at(asked);
    QCOMPARE(frame ? static_cast<int>(*frame) : -1, named);
}

void TestPlayback::overshooting_positioning_aims_earlier_data() {
    QTest::addColumn<int>("aim");
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("next");  // -1: none
    QTest::newRow("landed 11 late") << 89 << 11 << 62;
    QTest::newRow("landed late again") << 62 << 6 << 40;
    QTest::newRow("landed where no time is known: a margin earlier") << 198 << 0 << 182;
    QTest::newRow("frame 1 is still worth aiming at") << 18 << 1 << 1;
    QTest::newRow("nothing before frame 1") << 7 << 19 << -1;
}

void TestPlayback::overshooting_positioning_aims_earlier() {
    QFETCH(int, aim);
    QFETCH(int, late);
    QFETCH(int, next);
    const std::optional<std::int64_t> aimed = aim_after_landing_late(aim, late);
    QCOMPARE(aimed ? static_cast<int>(*aimed) : -1, next);
}

void TestPlayback::backward_seek_lands_where_reading_in_sequence_does_data() {
    QTest::addColumn<QString>("which");
    // What tells the frames apart: "index" the file's own, "played" the frames played before,
    // "detection" a detection on the file, "none" nothing, so that decoding starts at frame 0.
    QTest::addColumn<QString>("known_by");
    QTest::addColumn<int>("from");  // where a seek forward, by time, left the reader
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("time_text");
    // The most frames the seek may decode; -1: every frame up to the target, from the start.
    QTest::addColumn<int>("at_most");
    // From the key frame before the target, which lies at most 25 frames back, with the reader's
    // margin of 16 frames before that, and the frame shown.
    const int from_key_frame = 25 + 16 + 2;
    const QString index = "index";
    QTest::newRow("MP4 by its index")
        << "mp4" << index << 190 << 150 << "00:06 / 00:08" << from_key_frame;
    QTest::newRow("Matroska by its index")
        << "mkv" << index << 190 << 150 << "00:06 / 00:08" << from_key_frame;
    QTest::newRow("MPEG-TS by its index")
        << "ts" << index << 190 << 150 << "00:06 / 00:08" << from_key_frame;
    QTest::newRow("uneven frame times by the index")
        << "vfr" << index << 190 << 150 << "00:06 / 00:08" << from_key_frame;
    // Positioning lands on the second key frame: decoding from the start is as cheap.
    QTest::newRow("MPEG-TS near its start, where positioning lands late")
        << "ts" << index << 60 << 8 << "00:00 / 00:08" << from_key_frame;
    // The last few frames come out of the decoder after the file's end without a time, and the
    // seek positions a second time, a margin earlier.
    QTest::newRow("MP4 to its last frame")
        << "mp4" << index << 199 << 199 << "00:07 / 00:08" << 2 * from_key_frame;
    QTest::newRow("AVI by the frames played")
        << "avi" << QString("played") << 190 << 60 << "00:02 / 00:08" << from_key_frame;
    QTest::newRow("AVI by a detection")
        << "avi" << QString("detection") << 190 << 150 << "00:06 / 00:08" << from_key_frame;
    QTest::newRow("AVI with nothing known, from the start")
        << "avi" << QString("none") << 190 << 150 << "00:06 / 00:08" << -1;
}

void TestPlayback::backward_seek_lands_where_reading_in_sequence_does() {
    QFETCH(QString, which);
    QFETCH(QString, known_by);
    QFETCH(int, from);
    QFETCH(int, target);
    QFETCH(QString, time_text);
    QFETCH(int, at_most);
    const std::vector<cv::Mat> frames = read_all_frames(keyed_clips[which]);
    QCOMPARE(frames.size(), std::size_t(200));
    ModalWatcher watcher;
    App* app = open_window(keyed_clips[which]);
    QVERIFY(app);
    if (known_by == "played") {
        app->play_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(app->seek_bar->value() > target + 4, 20000);
        app->play_btn->click();
    } else if (known_by == "detection") {
        QTest::mouseClick(app->detect_scenes_btn, Qt::LeftButton);
        QVERIFY(!app->thumbnail_widgets.empty());
    }
    app->seek_bar->setValue(from);
    app->on_seek_release();

    const std::int64_t decoded_before = video_frames_decoded();
    app->seek_bar->setValue(target);
    app->on_seek_release();
    const std::int64_t decoded = video_frames_decoded() - decoded_before;

    QCOMPARE(shown_image(*app), as_previewed(*app, frames[target]));
    QCOMPARE(app->seek_bar->value(), target);
    QCOMPARE(app->time_label->text(), time_text);
    if (at_most < 0) {
        QVERIFY2(decoded > target, qPrintable(QString::number(decoded)));
    } else {
        QVERIFY2(decoded <= at_most, qPrintable(QString::number(decoded)));
    }

    // Playing on shows the frames that follow, under their own numbers (the seek bar's end is the
    // last frame's number, which the read of the frame before the last already names).
    const int following = std::clamp(static_cast<int>(frames.size()) - 2 - target, 0, 3);
    TickRecorder recorder(*app);
    app->play_btn->click();
    QTRY_VERIFY(recorder.ticks.size() >= static_cast<std::size_t>(following));
    if (app->is_playing) app->play_btn->click();
    for (int i = 0; i < following; ++i) {
        const auto tick = recorder.ticks[static_cast<std::size_t>(i)];
        QCOMPARE(tick.seek_value, target + 2 + i);
        QCOMPARE(tick.shown, as_previewed(*app, frames[static_cast<std::size_t>(target + 1 + i)]));
    }
    QVERIFY(watcher.boxes.isEmpty());
}

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
