#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/app.h"
#include "app_driving.h"
#include "decoded_frames.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "media/playback_rules.h"
#include "media/time_format.h"
#include "modal_watcher.h"
#include "reference_decode.h"

namespace {

const QString kPlayText = "▶ 再生";
const QString kPauseText = "❚❚ 一時停止";

// The user takes the seek bar's handle with the left button and drags it to `value`.
void hold_seek_bar_at(App& app, int value) {
    QTest::mousePress(app.seek_bar, Qt::LeftButton, {}, seek_handle_centre(app.seek_bar));
    app.seek_bar->setValue(value);
}

void let_go_of_seek_bar(App& app) {
    QTest::mouseRelease(app.seek_bar, Qt::LeftButton, {}, seek_handle_centre(app.seek_bar));
}

void release_seek_bar_at(App& app, int value) {
    hold_seek_bar_at(app, value);
    let_go_of_seek_bar(app);
    QTest::qWait(0);
}

struct Tick {
    int seek_value;
    QImage shown;
    std::optional<double> sound_seconds;
};

// Records what the window shows, and where the sound is, each time the seek bar moves.
class TickRecorder {
public:
    explicit TickRecorder(App& app) {
        QObject::connect(app.seek_bar, &QSlider::valueChanged, &context, [this, &app](int value) {
            ticks.push_back({value, shown_image(app),
                             app.audio_player ? app.audio_player->get_position() : std::nullopt});
        });
    }
    std::vector<Tick> ticks;

private:
    QObject context;
};

// Empty when the preview shows `frames[wanted]`, as ffmpeg decodes it: nearer to it than to the
// frames beside it, and within rounding of it (the two convert colours slightly differently).
QString differs_from_reference(const App& app, const QImage& shown,
                               const std::vector<cv::Mat>& frames, int wanted) {
    if (wanted < 0 || wanted >= static_cast<int>(frames.size())) {
        return QString("no frame %1").arg(wanted);
    }
    const auto distance = [&](int frame) {
        return mean_difference(shown, as_previewed(app, frames[static_cast<std::size_t>(frame)]));
    };
    const double to_wanted = distance(wanted);
    for (const int beside : {wanted - 1, wanted + 1}) {
        if (beside < 0 || beside >= static_cast<int>(frames.size())) continue;
        if (distance(beside) <= to_wanted) {
            return QString("frame %1 looks more like frame %2").arg(wanted).arg(beside);
        }
    }
    if (to_wanted > 3) return QString("frame %1 differs by %2 levels").arg(wanted).arg(to_wanted);
    return {};
}

#define VERIFY_SHOWS(app, frames, wanted)                                        \
    do {                                                                         \
        const QString difference =                                               \
            differs_from_reference((app), shown_image(app), (frames), (wanted)); \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                  \
    } while (false)

// "MM:SS / MM:SS" for a frame at its ffprobe time and the video's end, minutes within the hour.
QString seconds_text(const std::vector<double>& times, int frame, double end) {
    const auto mmss = [](double seconds) {
        const int whole = static_cast<int>(seconds + 1e-6);
        return QString::asprintf("%02d:%02d", whole / 60 % 60, whole % 60);
    };
    return mmss(times[static_cast<std::size_t>(frame)]) + " / " + mmss(end);
}

// Writes what ffmpeg sends to its standard output into `path`, as a live recording is written.
bool run_ffmpeg_into_pipe(const QStringList& arguments, const QString& path) {
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(path);
    ffmpeg.start("ffmpeg", QStringList{"-y", "-nostdin", "-loglevel", "error"} + arguments +
                               QStringList{"pipe:1"});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

}  // namespace

// Play and pause paced by the frames' own times on the sound's clock, the end of the video, and
// seeking with the seek bar and the arrow keys.
class TestPlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void pacing_shows_the_frame_due_and_drops_the_late_data();
    void pacing_shows_the_frame_due_and_drops_the_late();
    void next_tick_comes_when_the_next_frame_is_due_data();
    void next_tick_comes_when_the_next_frame_is_due();

    void every_kind_of_file_plays_and_seeks_as_ffmpeg_decodes_it_data();
    void every_kind_of_file_plays_and_seeks_as_ffmpeg_decodes_it();
    void seeks_decode_from_the_key_frame_before_the_target_data();
    void seeks_decode_from_the_key_frame_before_the_target();
    void arrow_keys_step_one_exact_frame_data();
    void arrow_keys_step_one_exact_frame();
    void space_plays_and_pauses_but_leaves_a_focused_tick_box_its_key();

    void plays_to_the_end_and_stops_on_the_last_frame();
    void picture_catches_up_with_the_clock_after_a_stall_data();
    void picture_catches_up_with_the_clock_after_a_stall();
    void plays_and_pauses_without_sound_data();
    void plays_and_pauses_without_sound();
    void stopping_while_playing_leaves_no_tick_behind_data();
    void stopping_while_playing_leaves_no_tick_behind();
    void picture_keeps_to_real_time_whatever_the_sound_s_timestamps_data();
    void picture_keeps_to_real_time_whatever_the_sound_s_timestamps();

    void seek_bar_ends_at_the_last_frame_under_a_longer_sound();
    void seek_while_playing_resumes_from_the_new_place();
    void holding_the_seek_bar_keeps_it_where_the_user_put_it();
    void sound_that_cannot_play_is_told_once_per_opened_video();
    void held_left_arrow_steps_back_one_exact_frame_each_data();
    void held_left_arrow_steps_back_one_exact_frame_each();
    void playing_after_steps_back_goes_on_from_the_frame_shown();
    void going_back_in_a_file_changed_since_opening_keeps_the_picture_data();
    void going_back_in_a_file_changed_since_opening_keeps_the_picture();
    void seek_bar_press_goes_where_pressed_data();
    void seek_bar_press_goes_where_pressed();
    void a_file_that_breaks_off_ends_at_one_last_frame_data();
    void a_file_that_breaks_off_ends_at_one_last_frame();

private:
    // Shows a new window and opens `path` in it; the caller's ModalWatcher answers its boxes.
    App* open_window(const QString& path);
    bool make_clips_of_every_kind();

    QTemporaryDir dir;
    QString clip;         // 2 s, 25 fps, every frame different, with sound
    QString silent_clip;  // the same picture without a sound track
    QString mute_clip;    // a sound track that cannot be decoded
    // Frames that show their numbers: small with a key frame a second, full HD with one every
    // ten seconds, and an MP4 with its index in front cut off at three quarters of its bytes.
    QString numbered_small;
    QString numbered_hd;
    QString broken_off;
    QString short_picture;  // Matroska: 1 s of picture under 2 s of sound
    QString late_sound;     // 4 s of picture, the sound starting 2 s in
    QString late_picture;   // 3 s of sound, the picture starting 1.5 s in
    QString sound_hole;     // 8 s of picture, no sound from 2 s to 7 s (Matroska, Opus)
    std::vector<cv::Mat> clip_frames;
    // Files as they come from cameras, phones, recorders and editors, by name.
    std::map<QString, QString> clips;
    std::unique_ptr<App> window;
};

void TestPlayback::initTestCase() {
    QVERIFY(dir.isValid());
    const QString picture = "testsrc2=size=160x120:rate=25";
    clip = dir.filePath("counted.mp4");
    silent_clip = dir.filePath("silent.mp4");
    short_picture = dir.filePath("short-picture.mkv");
    QVERIFY(make_clip(clip, picture, 2));
    QVERIFY(make_clip(silent_clip, picture, 2, 0));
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

    QVERIFY(make_clips_of_every_kind());

    numbered_small = dir.filePath("numbered.mp4");
    numbered_hd = dir.filePath("numbered-hd.mp4");
    broken_off = dir.filePath("broken-off.mp4");
    QVERIFY(make_numbered_clip(numbered_small, 160, 120, 200, 25));
    QVERIFY(make_numbered_clip(numbered_hd, 1920, 1080, 300, 250));
    const QString whole = dir.filePath("whole.mp4");
    QVERIFY(make_numbered_clip(whole, 160, 120, 200, 25, {"-movflags", "+faststart"}));
    QFile whole_file(whole);
    QVERIFY(whole_file.open(QIODevice::ReadOnly));
    QVERIFY(write_file(broken_off, whole_file.read(whole_file.size() * 3 / 4)));

    clip_frames = ffmpeg_frames(clip);
    QCOMPARE(clip_frames.size(), std::size_t(50));
}

bool TestPlayback::make_clips_of_every_kind() {
    // A moving picture with grain, so that every frame differs from every other.
    const QString picture = "testsrc2=size=160x120:rate=25,noise=alls=12:allf=t+u";
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};
    const QStringList keyed_h264{"-c:v", "libx264",     "-preset",  "veryfast",      "-g",
                                 "25",   "-keyint_min", "25",       "-sc_threshold", "0",
                                 "-bf",  "3",           "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-ac", "1"};
    const auto lavfi = [](const QString& source) {
        return QStringList{"-f", "lavfi", "-i", source};
    };
    for (const QString& container : QStringList{"mp4", "mkv", "ts"}) {
        clips[container] = dir.filePath("keyed." + container);
        if (!run_ffmpeg(lavfi(picture) + sound + QStringList{"-t", "8"} + keyed_h264 + aac +
                        QStringList{clips[container]})) {
            return false;
        }
    }
    clips["vfr"] = dir.filePath("uneven.mp4");
    clips["avi"] = dir.filePath("keyed.avi");
    clips["30/15/30 fps"] = dir.filePath("slowed.mp4");
    clips["remux"] = dir.filePath("remux.mkv");
    clips["piped"] = dir.filePath("piped.webm");
    clips["dropped"] = dir.filePath("dropped.avi");
    clips["repeated"] = dir.filePath("repeated.mkv");
    const QString uneven = picture + ",settb=1/1000,setpts='(N+0.6*floor(N/10))/25/TB'";
    // 30 fps, then every other frame for two seconds, then 30 fps again, as phones record.
    const QString slowed =
        "testsrc2=size=160x120:rate=30,noise=alls=12:allf=t+u,"
        "select='not(between(t\\,2\\,4))+not(mod(n\\,2))'";
    // Every fifth frame held over the four dropped after it.
    const QString held = picture + ",select='not(mod(n\\,5))',settb=1/25";
    // Three frames 0.2 ms after the one before: Matroska's millisecond times repeat there.
    const QString repeated =
        picture + ",settb=1/10000,setpts='N*400-398*(eq(N\\,41)+eq(N\\,97)+eq(N\\,143))'";
    const QStringList passthrough{"-fps_mode", "passthrough"};
    const QString temporary = dir.filePath("remux-source.mp4");
    bool made =
        run_ffmpeg(lavfi(uneven) + sound + QStringList{"-frames:v", "200"} + passthrough +
                   keyed_h264 + aac + QStringList{"-shortest", clips["vfr"]}) &&
        run_ffmpeg(lavfi(picture) + QStringList{"-t", "8", "-c:v", "mpeg4", "-q:v", "3", "-g", "25",
                                                "-bf", "2", clips["avi"]}) &&
        run_ffmpeg(lavfi(slowed) + sound + QStringList{"-t", "6"} + passthrough + keyed_h264 + aac +
                   QStringList{clips["30/15/30 fps"]}) &&
        run_ffmpeg(lavfi(picture) + sound + QStringList{"-t", "6"} + keyed_h264 + aac +
                   QStringList{temporary}) &&
        run_ffmpeg({"-i", temporary, "-c", "copy", clips["remux"]}) &&
        run_ffmpeg_into_pipe(lavfi(picture) + sound +
                                 QStringList{"-t", "4", "-c:v", "libvpx", "-deadline", "realtime",
                                             "-g", "30", "-c:a", "libopus", "-f", "webm"},
                             clips["piped"]) &&
        run_ffmpeg(lavfi(held) + sound + QStringList{"-t", "8"} + passthrough +
                   QStringList{"-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "1",
                               clips["dropped"]}) &&
        run_ffmpeg(lavfi(repeated) + sound + QStringList{"-t", "8"} + passthrough + keyed_h264 +
                   aac + QStringList{clips["repeated"]});
    // A camera's full-range clip, larger than the preview, so that it is scaled for it.
    clips["full range"] = dir.filePath("full-range.mp4");
    made = made && run_ffmpeg(lavfi("testsrc2=size=1280x720:rate=25") + sound +
                              QStringList{"-t", "3", "-c:v", "libx264", "-preset", "ultrafast",
                                          "-pix_fmt", "yuvj420p"} +
                              aac + QStringList{clips["full range"]});
    // Phone clips: a portrait picture whose display matrix turns it, larger than the preview.
    const QString portrait = dir.filePath("portrait.mp4");
    made = made && run_ffmpeg(lavfi("testsrc2=size=720x1280:rate=30") + sound +
                              QStringList{"-t", "3"} + keyed_h264 + aac + QStringList{portrait});
    for (const int degrees : {90, -90, 180}) {
        const QString name = QString("turned %1").arg(degrees);
        clips[name] = dir.filePath(QString("turned%1.mp4").arg(degrees));
        made = made && run_ffmpeg({"-i", portrait, "-c", "copy", "-metadata:s:v:0",
                                   QString("rotate=%1").arg(degrees), clips[name]});
    }
    return made;
}

App* TestPlayback::open_window(const QString& path) {
    window = std::make_unique<App>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    window->select_video_from_path(fs_path(path));
    return window.get();
}

void TestPlayback::pacing_shows_the_frame_due_and_drops_the_late_data() {
    QTest::addColumn<QList<double>>("ready");  // times of the frames decoded ahead
    QTest::addColumn<double>("clock");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("jump");
    const QList<double> ready{1.000, 1.040, 1.080, 1.120};
    QTest::newRow("nothing decoded") << QList<double>{} << 1.0 << 0 << false << false;
    QTest::newRow("the first frame still to come") << ready << 0.990 << 0 << false << false;
    QTest::newRow("the first frame due within the timer's resolution")
        << ready << 0.9985 << 0 << true << false;
    QTest::newRow("the first frame due") << ready << 1.000 << 0 << true << false;
    QTest::newRow("half a frame late: still the first") << ready << 1.020 << 0 << true << false;
    QTest::newRow("the second due too: the first is late") << ready << 1.045 << 1 << true << false;
    QTest::newRow("all four due") << ready << 1.300 << 3 << true << false;
    QTest::newRow("half a second behind: still frame by frame")
        << ready << 1.600 << 3 << true << false;
    QTest::newRow("more than half a second behind: a jump, where one is worth it")
        << ready << 1.621 << 3 << true << true;
    QTest::newRow("uneven times") << QList<double>{2.0, 2.1, 2.4} << 2.35 << 1 << true << false;
}

void TestPlayback::pacing_shows_the_frame_due_and_drops_the_late() {
    QFETCH(QList<double>, ready);
    QFETCH(double, clock);
    QFETCH(int, dropped);
    QFETCH(bool, shown);
    QFETCH(bool, jump);
    const TickPlan plan = plan_tick(std::vector<double>(ready.begin(), ready.end()), clock);
    QCOMPARE(plan.frames_to_drop, dropped);
    QCOMPARE(plan.show, shown);
    QCOMPARE(plan.jump, jump);
}

void TestPlayback::next_tick_comes_when_the_next_frame_is_due_data() {
    QTest::addColumn<double>("due");
    QTest::addColumn<double>("clock");
    QTest::addColumn<int>("delay_ms");
    QTest::newRow("a frame at 25 fps") << 1.040 << 1.000 << 40;
    QTest::newRow("rounded up, never early") << 1.0334 << 1.000 << 34;
    QTest::newRow("a late tick waits less") << 1.040 << 1.031 << 9;
    QTest::newRow("overdue: at once") << 1.040 << 1.100 << 1;
    QTest::newRow("a frame held for two seconds") << 3.0 << 1.0 << 2000;
}

void TestPlayback::next_tick_comes_when_the_next_frame_is_due() {
    QFETCH(double, due);
    QFETCH(double, clock);
    QFETCH(int, delay_ms);
    QCOMPARE(delay_until_ms(due, clock), delay_ms);
}

void TestPlayback::every_kind_of_file_plays_and_seeks_as_ffmpeg_decodes_it_data() {
    QTest::addColumn<QString>("which");
    for (const char* which :
         {"mp4", "mkv", "ts", "vfr", "avi", "turned 90", "turned -90", "turned 180", "30/15/30 fps",
          "remux", "piped", "dropped", "repeated", "full range"}) {
        QTest::newRow(which) << QString(which);
    }
}

// Opens the file, releases the seek bar forwards, at the end and backwards, steps with the arrow
// keys and plays: every frame shown is the one ffmpeg decodes at that place, the right way up,
// the label gives its own time, and the sound's clock keeps within a frame of it.
void TestPlayback::every_kind_of_file_plays_and_seeks_as_ffmpeg_decodes_it() {
    QFETCH(QString, which);
    const QString path = clips.at(which);
    const std::vector<cv::Mat> frames = ffmpeg_frames(path);
    const std::vector<double> times = ffprobe_frame_seconds(path);
    const auto count = static_cast<int>(frames.size());
    const bool has_sound = which != "avi";
    QVERIFY(count >= 40);
    QCOMPARE(times.size(), frames.size());
    // A live recording states no length: its last frame lasts as long as the one before.
    const double end =
        ffprobe_video_duration(path).value_or(2 * times.back() - times[times.size() - 2]);

    ModalWatcher watcher;
    App* app = open_window(path);
    QVERIFY(app);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(app->seek_bar->minimum(), 0);
    QCOMPARE(app->seek_bar->maximum(), count - 1);
    VERIFY_SHOWS(*app, frames, 0);
    QCOMPARE(app->time_label->text(), seconds_text(times, 0, end));

    for (const int target : {count / 2, count - 1, count / 3}) {
        release_seek_bar_at(*app, target);
        VERIFY_SHOWS(*app, frames, target);
        QCOMPARE(app->seek_bar->value(), target);
        QCOMPARE(app->time_label->text(), seconds_text(times, target, end));
        if (has_sound) {
            QVERIFY(app->audio_player && app->audio_player->get_position());
            QVERIFY(qAbs(*app->audio_player->get_position() - times[target]) < 0.01);
        }
    }
    QTest::keyClick(app, Qt::Key_Right);
    VERIFY_SHOWS(*app, frames, count / 3 + 1);
    QTest::keyClick(app, Qt::Key_Left);
    QTest::keyClick(app, Qt::Key_Left);
    VERIFY_SHOWS(*app, frames, count / 3 - 1);
    QCOMPARE(app->seek_bar->value(), count / 3 - 1);

    TickRecorder recorder(*app);
    app->play_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ticks.size() >= 20, 10000);
    app->play_btn->click();
    std::vector<double> sound_distances;
    for (const Tick& tick : recorder.ticks) {
        const QString difference =
            differs_from_reference(*app, tick.shown, frames, tick.seek_value);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const double frame_time = times[static_cast<std::size_t>(tick.seek_value)];
        if (tick.sound_seconds) sound_distances.push_back(qAbs(*tick.sound_seconds - frame_time));
    }
    QVERIFY(recorder.ticks.front().seek_value == count / 3);
    if (has_sound) {
        QVERIFY(!sound_distances.empty());
        std::sort(sound_distances.begin(), sound_distances.end());
        const double one_frame = end / count * 1.05;
        const double median = sound_distances[sound_distances.size() / 2];
        QVERIFY2(median <= one_frame, qPrintable(QString::number(median)));
        QVERIFY2(sound_distances.back() <= 0.2,
                 qPrintable(QString::number(sound_distances.back())));
    }
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::seeks_decode_from_the_key_frame_before_the_target_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("target");
    // The most frames the seek may decode; -1: every frame up to the target, from the start.
    QTest::addColumn<int>("at_most");
    // From the key frame before the target, at most 25 frames back, the two frames after it that
    // confirm where it landed, and the frames decoded ahead for playback.
    const int from_key_frame = 25 + 2 + 4 + 2;
    QTest::newRow("MP4 backwards") << "mp4" << 190 << 150 << from_key_frame;
    QTest::newRow("MP4 forwards") << "mp4" << 10 << 150 << from_key_frame;
    QTest::newRow("Matroska backwards") << "mkv" << 190 << 150 << from_key_frame;
    QTest::newRow("MPEG-TS backwards") << "ts" << 190 << 150 << from_key_frame;
    QTest::newRow("MPEG-TS near its start") << "ts" << 60 << 8 << from_key_frame;
    QTest::newRow("uneven frame times") << "vfr" << 190 << 150 << from_key_frame;
    QTest::newRow("MP4 to its last frame") << "mp4" << 10 << 199 << from_key_frame;
    // Only the stretch around a repeated time is in doubt.
    QTest::newRow("beside a repeated time") << "repeated" << 190 << 98 << 2 * from_key_frame;
    QTest::newRow("far from a repeated time") << "repeated" << 190 << 180 << from_key_frame;
    // A step back within the stretch that the seek before decoded shows a frame kept from it.
    QTest::newRow("MP4 back within the stretch decoded") << "mp4" << 190 << 176 << 0;
    QTest::newRow("Matroska a frame back") << "mkv" << 190 << 189 << 0;
    QTest::newRow("AVI without timestamps: from the start") << "avi" << 190 << 100 << -1;
}

void TestPlayback::seeks_decode_from_the_key_frame_before_the_target() {
    QFETCH(QString, which);
    QFETCH(int, from);
    QFETCH(int, target);
    QFETCH(int, at_most);
    const std::vector<cv::Mat> frames = ffmpeg_frames(clips.at(which));
    ModalWatcher watcher;
    App* app = open_window(clips.at(which));
    QVERIFY(app);
    release_seek_bar_at(*app, from);
    // The frames decoded ahead of the one shown are counted before the seek.
    QTest::qWait(200);

    const std::int64_t decoded_before = video_frames_decoded();
    release_seek_bar_at(*app, target);
    QTest::qWait(200);
    const std::int64_t decoded = video_frames_decoded() - decoded_before;

    VERIFY_SHOWS(*app, frames, target);
    if (at_most < 0) {
        QVERIFY2(decoded > target, qPrintable(QString::number(decoded)));
    } else {
        QVERIFY2(decoded <= at_most, qPrintable(QString::number(decoded)));
    }
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::arrow_keys_step_one_exact_frame_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("playing");
    QTest::newRow("from a key frame") << 25 << false;
    QTest::newRow("from the middle of a group of pictures") << 37 << false;
    QTest::newRow("while playing: pauses first") << 62 << true;
}

void TestPlayback::arrow_keys_step_one_exact_frame() {
    QFETCH(int, from);
    QFETCH(bool, playing);
    const std::vector<cv::Mat> frames = ffmpeg_frames(clips.at("mp4"));
    ModalWatcher watcher;
    App* app = open_window(clips.at("mp4"));
    QVERIFY(app);
    release_seek_bar_at(*app, from);
    if (playing) {
        app->play_btn->click();
        QTRY_VERIFY(app->seek_bar->value() >= from + 3);
        QTest::keyClick(app, Qt::Key_Right);
        QVERIFY(!app->is_playing);
        QCOMPARE(app->play_btn->text(), kPlayText);
        QVERIFY(!app->after_id->isActive());
        from = app->seek_bar->value() - 1;
    } else {
        QTest::keyClick(app, Qt::Key_Right);
    }
    VERIFY_SHOWS(*app, frames, from + 1);
    for (const int expected : {from, from - 1, from - 2}) {
        QTest::keyClick(app, Qt::Key_Left);
        VERIFY_SHOWS(*app, frames, expected);
        QCOMPARE(app->seek_bar->value(), expected);
    }
    QTest::keyClick(app, Qt::Key_Right);
    VERIFY_SHOWS(*app, frames, from - 1);
    QVERIFY(!app->is_playing);
    QVERIFY(watcher.boxes.isEmpty());
}

void TestPlayback::space_plays_and_pauses_but_leaves_a_focused_tick_box_its_key() {
    ModalWatcher watcher;
    App* app = open_window(clip);
    QVERIFY(app);
    app->activateWindow();
    QTest::keyClick(app, Qt::Key_Space);
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    QTest::keyClick(app, Qt::Key_Space);
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);

    app->luma_only_check->setFocus();
    const bool ticked = app->luma_only_check->isChecked();
    QTest::keyClick(app->luma_only_check, Qt::Key_Space);
    QCOMPARE(app->luma_only_check->isChecked(), !ticked);
    QVERIFY(!app->is_playing);
    // The setting sliders keep their arrows.
    app->threshold_scale->setFocus();
    const int threshold = app->threshold_scale->value();
    const int shown = app->seek_bar->value();
    QTest::keyClick(app->threshold_scale, Qt::Key_Right);
    QCOMPARE(app->threshold_scale->value(), threshold + 1);
    QCOMPARE(app->seek_bar->value(), shown);
    QVERIFY(watcher.boxes.isEmpty());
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
    VERIFY_SHOWS(*app, clip_frames, 49);
    QCOMPARE(app->time_label->text(), QString("00:01 / 00:02"));
    QCOMPARE(app->seek_bar->value(), 49);
    // At every tick the seek bar named the frame on screen.
    QVERIFY(recorder.ticks.size() >= 25);
    for (const Tick& tick : recorder.ticks) {
        const QString difference =
            differs_from_reference(*app, tick.shown, clip_frames, tick.seek_value);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Play at the end stops again at once, keeping the last frame.
    app->play_btn->click();
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    VERIFY_SHOWS(*app, clip_frames, 49);
}

void TestPlayback::picture_catches_up_with_the_clock_after_a_stall_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("corrections");
    QTest::newRow("one key frame: drops the late frames") << "clip" << 0;
    QTest::newRow("without sound: drops to the steady clock") << "silent" << 0;
    QTest::newRow("a key frame every second: jumps to the one before the clock") << "mp4" << 1;
}

// The window hangs for a second while the clock runs on; the picture is back on the clock within
// a few ticks, every frame it shows the right one.
void TestPlayback::picture_catches_up_with_the_clock_after_a_stall() {
    QFETCH(QString, which);
    QFETCH(int, corrections);
    const QString path = which == "clip" ? clip : which == "silent" ? silent_clip : clips.at("mp4");
    const std::vector<cv::Mat> frames = which == "mp4" ? ffmpeg_frames(path) : clip_frames;
    ModalWatcher watcher;
    App* app = open_window(path);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 4);
    wait_for_a_tick(*app);
    const int before = app->seek_bar->value();

    QThread::msleep(1000);
    TickRecorder recorder(*app);
    // 25 frames were due during the stall; a tick drops at most the frames decoded ahead.
    const auto caught_up = [&] {
        return std::find_if(recorder.ticks.begin(), recorder.ticks.end(),
                            [&](const Tick& tick) { return tick.seek_value - before >= 24; });
    };
    QTRY_VERIFY(caught_up() != recorder.ticks.end());
    app->play_btn->click();

    const auto ticks_taken = caught_up() - recorder.ticks.begin() + 1;
    QVERIFY2(ticks_taken <= 10, qPrintable(QString::number(ticks_taken)));
    for (const Tick& tick : recorder.ticks) {
        const QString difference =
            differs_from_reference(*app, tick.shown, frames, tick.seek_value);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    if (which != "silent") {
        QVERIFY(caught_up()->sound_seconds);
        const double sound_frame = *caught_up()->sound_seconds * 25;
        QVERIFY2(qAbs(caught_up()->seek_value - sound_frame) <= 3,
                 qPrintable(QString("%1 vs %2").arg(caught_up()->seek_value).arg(sound_frame)));
    }
    QCOMPARE(app->playback_counters.corrections, corrections);
    QVERIFY(app->playback_counters.dropped_frames > 0);
    QVERIFY(watcher.boxes.isEmpty());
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

    QElapsedTimer clock;
    clock.start();
    app->play_btn->click();
    QCOMPARE(app->play_btn->text(), kPauseText);
    QTRY_VERIFY(app->seek_bar->value() >= 10);
    // Paced at the video's 25 frames a second by the steady clock: 10 frames take 0.4 s.
    QVERIFY2(clock.elapsed() >= 360, qPrintable(QString::number(clock.elapsed())));
    app->play_btn->click();
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    const int paused_at = app->seek_bar->value();
    VERIFY_SHOWS(*app, clip_frames, paused_at);

    // Playing on continues with the next frame and runs to the end by itself.
    TickRecorder recorder(*app);
    app->play_btn->click();
    QTRY_VERIFY(!recorder.ticks.empty());
    QCOMPARE(recorder.ticks.front().seek_value, paused_at + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!app->is_playing, 20000);
    QCOMPARE(app->play_btn->text(), kPlayText);
    VERIFY_SHOWS(*app, clip_frames, 49);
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
    const int first_value = std::max(from, 0) + 1;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].seek_value, first_value + static_cast<int>(i));
        const double frame_seconds = seen[i].seek_value / 25.0;
        QVERIFY2(seen[i].sound_seconds &&
                     qAbs(*seen[i].sound_seconds - frame_seconds) < allowed_trail_seconds,
                 qPrintable(QString("frame at %1 s, sound at %2 s")
                                .arg(frame_seconds)
                                .arg(seen[i].sound_seconds.value_or(-1))));
    }
}

void TestPlayback::seek_bar_ends_at_the_last_frame_under_a_longer_sound() {
    ModalWatcher watcher;
    App* app = open_window(short_picture);
    QVERIFY(app);
    // The container's length is the sound's; the seek bar counts the frames that decode.
    QCOMPARE(app->seek_bar->maximum(), 24);
    QCOMPARE(app->time_label->text(), QString("00:00 / 00:01"));
    const std::vector<cv::Mat> frames = ffmpeg_frames(short_picture);
    QCOMPARE(frames.size(), std::size_t(25));

    app->play_btn->click();
    wait_for_a_tick(*app);
    release_seek_bar_at(*app, 24);
    VERIFY_SHOWS(*app, frames, 24);
    QVERIFY(watcher.boxes.isEmpty());
    // Playing on from the last frame has nothing more to show and stops.
    QTRY_VERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QCOMPARE(app->seek_bar->value(), 24);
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

    // Frame 8 is shown by the seek; playing goes on with frame 9 when it is due.
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    VERIFY_SHOWS(*app, clip_frames, 8);
    QTRY_VERIFY(recorder.ticks.size() >= 2);
    QCOMPARE(recorder.ticks[1].seek_value, 9);
    QVERIFY(differs_from_reference(*app, recorder.ticks[1].shown, clip_frames, 9).isEmpty());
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

    TickRecorder recorder(*app);
    let_go_of_seek_bar(*app);
    QTRY_VERIFY(!recorder.ticks.empty());
    QCOMPARE(recorder.ticks.front().seek_value, 7);
    QVERIFY(differs_from_reference(*app, recorder.ticks.front().shown, clip_frames, 7).isEmpty());
    QVERIFY(app->is_playing);
    QVERIFY(watcher.boxes.isEmpty());
    app->play_btn->click();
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
        VERIFY_SHOWS(*app, clip_frames, 0);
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

void TestPlayback::sound_that_cannot_play_is_told_once_per_opened_video() {
    ModalWatcher watcher;
    App* app = open_window(mute_clip);
    QVERIFY(app);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("警告"));
    QVERIFY2(watcher.boxes.front().text.startsWith("音声ファイルの読み込みに失敗しました: "),
             qPrintable(watcher.boxes.front().text));

    // Seeks either way, ← and play: the picture goes on without a word more.
    app->seek_bar->setValue(30);
    app->on_seek_release();
    app->seek_bar->setValue(12);
    app->on_seek_release();
    VERIFY_SHOWS(*app, clip_frames, 12);
    for (int press = 0; press < 3; ++press) app->step_frame(-1);
    VERIFY_SHOWS(*app, clip_frames, 9);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 14);
    app->play_btn->click();
    QVERIFY(!app->audio_player);
    QCOMPARE(watcher.boxes.size(), 1);

    // Opening the video again is a new video: it is told again.
    app->select_video_from_path(fs_path(mute_clip));
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes.back().text, watcher.boxes.front().text);
}

// Each press of ← shows the frame before, exactly, also where the steps pass a key frame and the
// frames kept from the seek before run out.
void TestPlayback::held_left_arrow_steps_back_one_exact_frame_each_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("presses");
    QTest::newRow("160 x 120, a key frame a second") << "small" << 120 << 80;
    QTest::newRow("1920 x 1080, a key frame every ten seconds") << "hd" << 280 << 40;
}

void TestPlayback::held_left_arrow_steps_back_one_exact_frame_each() {
    QFETCH(QString, which);
    QFETCH(int, from);
    QFETCH(int, presses);
    ModalWatcher watcher;
    App* app = open_window(which == "hd" ? numbered_hd : numbered_small);
    QVERIFY(app);
    release_seek_bar_at(*app, from);
    QCOMPARE(number_shown(shown_image(*app)), from);

    for (int press = 1; press <= presses; ++press) {
        QTest::keyClick(app, Qt::Key_Left);
        QCOMPARE(number_shown(shown_image(*app)), from - press);
        QCOMPARE(app->seek_bar->value(), from - press);
    }
    QCOMPARE(app->time_label->text().left(5), format_mmss((from - presses) / 25.0));
    QVERIFY(watcher.boxes.isEmpty());
}

// A step back shows a frame kept from the seek before; playing then goes on from the frame after
// it, and a step while the reader is still finding that frame shows the right one too.
void TestPlayback::playing_after_steps_back_goes_on_from_the_frame_shown() {
    ModalWatcher watcher;
    App* app = open_window(numbered_small);
    QVERIFY(app);
    release_seek_bar_at(*app, 120);
    for (int press = 0; press < 5; ++press) QTest::keyClick(app, Qt::Key_Left);
    QCOMPARE(number_shown(shown_image(*app)), 115);

    TickRecorder recorder(*app);
    app->play_btn->click();
    QTRY_VERIFY(recorder.ticks.size() >= 3);
    app->play_btn->click();
    for (std::size_t tick = 0; tick < recorder.ticks.size(); ++tick) {
        const int expected = 116 + static_cast<int>(tick);
        QCOMPARE(recorder.ticks[tick].seek_value, expected);
        QCOMPARE(number_shown(recorder.ticks[tick].shown), expected);
    }

    QTest::keyClick(app, Qt::Key_Left);
    app->play_btn->click();
    QTest::keyClick(app, Qt::Key_Left);
    const int shown = app->seek_bar->value();
    QCOMPARE(number_shown(shown_image(*app)), shown);
    QVERIFY(!app->is_playing);
    QVERIFY(watcher.boxes.isEmpty());
}

// Going back reads the file again: one deleted, replaced or written to since it was opened is not
// read as if it were the same video. The picture stays where it was and a box says so.
void TestPlayback::going_back_in_a_file_changed_since_opening_keeps_the_picture_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("deleted") << "delete";
    QTest::newRow("replaced by another video") << "replace";
    QTest::newRow("written to") << "append";
}

void TestPlayback::going_back_in_a_file_changed_since_opening_keeps_the_picture() {
    QFETCH(QString, change);
    const QString video = dir.filePath("changing.mp4");
    QFile::remove(video);
    QVERIFY(QFile::copy(numbered_small, video));
    ModalWatcher watcher;
    App* app = open_window(video);
    QVERIFY(app);
    release_seek_bar_at(*app, 100);
    QCOMPARE(number_shown(shown_image(*app)), 100);

    if (change == "delete") {
        QVERIFY(QFile::remove(video));
    } else if (change == "replace") {
        const QString other = dir.filePath("other.mp4");
        QVERIFY(QFile::copy(clip, other));
        QVERIFY(std::rename(qPrintable(other), qPrintable(video)) == 0);
    } else {
        QFile file(video);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(QByteArray(16, '\0')) == 16);
    }
    release_seek_bar_at(*app, 10);

    QCOMPARE(box_summaries(watcher.boxes), QStringList{"エラー|動画ファイルを開けませんでした。"});
    QCOMPARE(number_shown(shown_image(*app)), 100);
    QCOMPARE(app->seek_bar->value(), 100);
}

// A press beside the handle takes it there at once, as a click on the cut strip does; holding the
// button does not move it on, and the release shows the frame there.
void TestPlayback::seek_bar_press_goes_where_pressed_data() {
    QTest::addColumn<double>("fraction");
    QTest::newRow("a tenth") << 0.1;
    QTest::newRow("half way") << 0.5;
    QTest::newRow("nine tenths") << 0.9;
}

void TestPlayback::seek_bar_press_goes_where_pressed() {
    QFETCH(double, fraction);
    ModalWatcher watcher;
    App* app = open_window(numbered_small);
    QVERIFY(app);
    const int last = app->seek_bar->maximum();
    QCOMPARE(last, 199);
    const QPoint pressed = seek_groove_point(app->seek_bar, fraction);

    QTest::mousePress(app->seek_bar, Qt::LeftButton, {}, pressed);
    const int taken_to = app->seek_bar->value();
    QVERIFY2(std::abs(taken_to - fraction * last) <= 0.03 * last,
             qPrintable(QString::number(taken_to)));
    QTest::qWait(300);
    QCOMPARE(app->seek_bar->value(), taken_to);
    QTest::mouseRelease(app->seek_bar, Qt::LeftButton, {}, pressed);
    QTRY_COMPARE(number_shown(shown_image(*app)), taken_to);
    QCOMPARE(app->seek_bar->value(), taken_to);
    QVERIFY(watcher.boxes.isEmpty());
}

// The index of a cut-off MP4 promises frames that never decode. Reached by seeking or by playing,
// the last frame that decodes (ffmpeg's last) is where the seek bar ends, → stays and a release
// lands, and it is the frame added; no box says anything.
void TestPlayback::a_file_that_breaks_off_ends_at_one_last_frame_data() {
    QTest::addColumn<bool>("played");
    QTest::newRow("sought to its end") << false;
    QTest::newRow("played to its end") << true;
}

void TestPlayback::a_file_that_breaks_off_ends_at_one_last_frame() {
    QFETCH(bool, played);
    const std::vector<cv::Mat> frames = ffmpeg_frames(broken_off);
    const int last = static_cast<int>(frames.size()) - 1;
    QVERIFY(last > 100 && last < 199);
    ModalWatcher watcher;
    App* app = open_window(broken_off);
    QVERIFY(app);
    if (played) {
        release_seek_bar_at(*app, last - 12);
        app->toggle_play();
        QTRY_VERIFY_WITH_TIMEOUT(!app->is_playing, 5000);
    } else {
        release_seek_bar_at(*app, app->seek_bar->maximum());
    }
    QCOMPARE(app->seek_bar->maximum(), last);
    QCOMPARE(app->seek_bar->value(), last);
    VERIFY_SHOWS(*app, frames, last);

    QTest::keyClick(app, Qt::Key_Right);
    QCOMPARE(app->seek_bar->value(), last);
    VERIFY_SHOWS(*app, frames, last);
    release_seek_bar_at(*app, last);
    VERIFY_SHOWS(*app, frames, last);

    app->add_frame_btn->click();
    QCOMPARE(app->extracted_frame_places.size(), std::size_t(1));
    QCOMPARE(app->extracted_frame_places[0].frame, last);
    QVERIFY(cv::norm(app->extracted_frames[0].picture(), frames[std::size_t(last)], cv::NORM_L1) <=
            3.0 * static_cast<double>(frames[std::size_t(last)].total() * 3));
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
