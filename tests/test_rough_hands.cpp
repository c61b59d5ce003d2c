#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "modal_watcher.h"

namespace {

const QString kPlayText = "▶ 再生";
const QString kPauseText = "❚❚ 一時停止";

// Threads of this process that are running now: the audio player's decoder, SDL's sound thread
// and the video reader's decoding threads come and go with the video that is open.
int running_threads() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Qt's own pool, which converts large images among other things, starts one more thread whenever
// more of its work runs at once than before, up to one a core, and would let idle threads go after
// 30 s. Filling it once, with expiry off, keeps its count the same from then on on any machine.
void start_every_pooled_thread() {
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setExpiryTimeout(-1);
    const int threads = pool.maxThreadCount();
    QSemaphore started;
    QSemaphore may_end;
    for (int thread = 0; thread < threads; ++thread) {
        pool.start([&] {
            started.release();
            may_end.acquire();
        });
    }
    started.acquire(threads);
    may_end.release(threads);
    // Every task has left its semaphores before they go out of scope; the threads stay.
    QTRY_COMPARE_WITH_TIMEOUT(pool.activeThreadCount(), 0, 5000);
}

// The user takes the seek bar's handle, drags it to `value` and lets go.
void drag_seek_bar_to(App& app, int value) {
    QTest::mousePress(app.seek_bar, Qt::LeftButton, {}, seek_handle_centre(app.seek_bar));
    app.seek_bar->setValue(value);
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

// What impatient and careless hands do to the window while a video plays, and many runs of the
// whole path on one window: nothing may crash, keep a released reader ticking, leave a thread
// running or pile up the gallery's widgets.
class TestRoughHands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void play_and_pause_pressed_many_times_quickly();
    void seeking_again_and_again_while_playing();
    void opening_another_video_while_playing_data();
    void opening_another_video_while_playing();
    void closing_the_window_while_playing_data();
    void closing_the_window_while_playing();
    void closing_the_window_as_detection_starts();
    void twenty_runs_of_open_detect_save_on_one_window();

private:
    // A shown window with `path` open; the caller's ModalWatcher answers its boxes.
    std::unique_ptr<App> open_window(const QString& path);

    QTemporaryDir dir;
    QString clip;        // 4 s, 25 fps, every frame different, a cut each second, with sound
    QString other_clip;  // 2 s of another picture, with sound
    QString not_a_video;
    std::vector<cv::Mat> clip_frames;
    std::vector<cv::Mat> other_frames;
    int idle_threads = 0;  // with no window open, once every library has started its own
};

void TestRoughHands::initTestCase() {
    QVERIFY(dir.isValid());
    clip = dir.filePath("cuts.mp4");
    other_clip = dir.filePath("other clip {1} 動画.mp4");
    not_a_video = dir.filePath("notes.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=320x240:rate=25,negate=enable='mod(floor(t),2)'", 4));
    QVERIFY(make_clip(other_clip, "mandelbrot=size=160x120:rate=25", 2, 660));
    QFile text(not_a_video);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a video\n");
    text.close();
    clip_frames = read_all_frames(clip);
    other_frames = read_all_frames(other_clip);
    QCOMPARE(clip_frames.size(), std::size_t(100));
    QCOMPARE(other_frames.size(), std::size_t(50));

    // Sound output, the image scaler's worker pool and the like start once per process and stay;
    // one whole run first lets them, so that later counts see only what a video brings.
    start_every_pooled_thread();
    {
        ModalWatcher watcher;
        std::unique_ptr<App> app = open_window(clip);
        QVERIFY(app);
        app->play_btn->click();
        wait_for_a_tick(*app);
        app->detect_scenes_btn->click();
        app->close();
    }
    QTest::qWait(200);
    idle_threads = running_threads();
}

std::unique_ptr<App> TestRoughHands::open_window(const QString& path) {
    auto app = std::make_unique<App>();
    app->base_dir = dir.path().toStdString();
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    app->select_video_from_path(fs_path(path));
    return app;
}

void TestRoughHands::play_and_pause_pressed_many_times_quickly() {
    ModalWatcher watcher;
    std::unique_ptr<App> app = open_window(clip);
    QVERIFY(app);
    const int threads_with_video = running_threads();

    // 41 presses, some before the first tick of the last one has run, some after.
    for (int press = 0; press < 41; ++press) {
        QTest::mouseClick(app->play_btn, Qt::LeftButton);
        if (press % 3 == 0) QTest::qWait(press % 2 ? 30 : 0);
    }
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    QVERIFY(app->after_id->isActive());

    // One chain of ticks, one frame each, with the sound moving along.
    TickRecorder recorder(*app);
    QVERIFY(app->audio_player);
    const double sound_before = app->audio_player->get_position().value_or(-1);
    QTRY_VERIFY(recorder.ticks.size() >= 8);
    for (std::size_t i = 1; i < recorder.ticks.size(); ++i) {
        QCOMPARE(recorder.ticks[i].seek_value, recorder.ticks[i - 1].seek_value + 1);
    }
    QTRY_VERIFY(app->audio_player->get_position().value_or(-1) > sound_before + 0.2);

    QTest::mouseClick(app->play_btn, Qt::LeftButton);
    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    const int paused_at = app->seek_bar->value();
    const std::optional<double> paused_sound = app->audio_player->get_position();
    QCOMPARE(shown_image(*app), as_previewed(*app, clip_frames[paused_at]));

    // Paused means still: no tick, no sound moving on.
    QSignalSpy ticks(app->after_id, &QTimer::timeout);
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(app->seek_bar->value(), paused_at);
    QCOMPARE(app->audio_player->get_position(), paused_sound);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(running_threads(), threads_with_video);
}

void TestRoughHands::seeking_again_and_again_while_playing() {
    ModalWatcher watcher;
    std::unique_ptr<App> app = open_window(clip);
    QVERIFY(app);
    const int threads_with_video = running_threads();
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 10);

    // Back and forth, some releases following each other before the seek of the one before has
    // run; each backward one replaces the reader and the sound.
    const QList<int> targets{60, 5, 80, 0, 30, 12};
    for (int i = 0; i < targets.size(); ++i) {
        drag_seek_bar_to(*app, targets[i]);
        if (i % 2) QTest::qWait(20);
    }
    wait_for_a_tick(*app);
    TickRecorder recorder(*app);
    QTRY_VERIFY(recorder.ticks.size() >= 2);

    // Playing on from the last place chosen: the frames after it and their sound.
    QVERIFY(app->is_playing);
    QCOMPARE(app->play_btn->text(), kPauseText);
    const Tick& first = recorder.ticks.front();
    QVERIFY2(first.seek_value > 12 && first.seek_value < 30,
             qPrintable(QString::number(first.seek_value)));
    QCOMPARE(first.shown, as_previewed(*app, clip_frames[first.seek_value]));
    QVERIFY(app->audio_player);
    const double sound = app->audio_player->get_position().value_or(-1);
    QVERIFY2(qAbs(sound - first.seek_value / 25.0) < 0.3, qPrintable(QString::number(sound)));
    QVERIFY(watcher.boxes.isEmpty());

    app->play_btn->click();
    // Every reader and sound player that a seek replaced has ended with its threads.
    QTRY_COMPARE(running_threads(), threads_with_video);
}

void TestRoughHands::opening_another_video_while_playing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");
    QTest::newRow("dropped") << "drop" << true;
    QTest::newRow("chosen in the dialog") << "dialog" << true;
    QTest::newRow("a file that is no video, dropped") << "bad" << false;
}

void TestRoughHands::opening_another_video_while_playing() {
    QFETCH(QString, how);
    QFETCH(bool, opens);
    ModalWatcher watcher;
    std::unique_ptr<App> app = open_window(clip);
    QVERIFY(app);
    const int threads_with_video = running_threads();
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 5);

    if (how == "dialog") {
        watcher.dialog_answer = other_clip;
        QTest::mouseClick(app->select_video_btn, Qt::LeftButton);
    } else {
        drop_on_preview(*app, {QUrl::fromLocalFile(how == "bad" ? not_a_video : other_clip)});
    }
    if (opens) {
        QTRY_COMPARE(QString::fromStdString(app->video_path.value_or("").string()), other_clip);
    } else {
        QTRY_VERIFY(!watcher.boxes.isEmpty());
    }

    QVERIFY(!app->is_playing);
    QCOMPARE(app->play_btn->text(), kPlayText);
    QVERIFY(!app->after_id->isActive());
    QSignalSpy ticks(app->after_id, &QTimer::timeout);
    if (opens) {
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(shown_image(*app), as_previewed(*app, other_frames.front()));
        QCOMPARE(app->seek_bar->maximum(), 49);
        QTest::qWait(200);
        QCOMPARE(ticks.count(), 0);
        // The first video's reader and sound have gone with their threads.
        QTRY_COMPARE(running_threads(), threads_with_video);

        // The new video plays from its start.
        TickRecorder recorder(*app);
        app->play_btn->click();
        QTRY_VERIFY(recorder.ticks.size() >= 2);
        QCOMPARE(recorder.ticks.front().seek_value, 1);
        QCOMPARE(recorder.ticks.front().shown, as_previewed(*app, other_frames[1]));
        app->play_btn->click();
    } else {
        QCOMPARE(box_summaries(watcher.boxes),
                 QStringList{"エラー|動画ファイルを開けませんでした。"});
        // The video that was playing stays open, stopped where it was, and plays on.
        QCOMPARE(QString::fromStdString(app->video_path.value_or("").string()), clip);
        QVERIFY(app->cap);
        QVERIFY(app->audio_player);
        QCOMPARE(running_threads(), threads_with_video);
        const int stopped_at = app->seek_bar->value();
        QTest::qWait(200);
        QCOMPARE(ticks.count(), 0);
        app->play_btn->click();
        QCOMPARE(app->play_btn->text(), kPauseText);
        QTRY_VERIFY(app->seek_bar->value() > stopped_at);
        app->play_btn->click();
    }
}

void TestRoughHands::closing_the_window_while_playing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("closed") << "close";
    QTest::newRow("closed by the window system") << "window system";
    QTest::newRow("closed with a seek still to run") << "seek";
    QTest::newRow("closed with a dropped video still to open") << "drop";
    QTest::newRow("destroyed with a tick pending") << "destroy";
}

void TestRoughHands::closing_the_window_while_playing() {
    QFETCH(QString, how);
    ModalWatcher watcher;
    std::unique_ptr<App> app = open_window(clip);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 5);
    QVERIFY(app->after_id->isActive());

    if (how == "destroy") {
        app.reset();
    } else {
        if (how == "seek") drag_seek_bar_to(*app, 2);
        if (how == "drop") drop_on_preview(*app, {QUrl::fromLocalFile(other_clip)});
        if (how == "window system") {
            // The platform window hands the request on as the window manager's close would.
            app->windowHandle()->close();
        } else {
            app->close();
        }
        QVERIFY(!app->isVisible());
    }

    // Whatever was still queued has run by now, and nothing ticks on: a tick on a destroyed
    // window or a released reader would show here, under the sanitizers above all.
    if (app) {
        const qint64 shown_before = app->video_preview_label->pixmap().cacheKey();
        QSignalSpy ticks(app->after_id, &QTimer::timeout);
        QTest::qWait(300);
        QCOMPARE(ticks.count(), 0);
        QVERIFY(!app->is_playing);
        QVERIFY(!app->after_id->isActive());
        QVERIFY(!app->cap);
        QVERIFY(!app->audio_player);
        QCOMPARE(app->video_preview_label->pixmap().cacheKey(), shown_before);
    } else {
        QTest::qWait(300);
    }
    QVERIFY(watcher.boxes.isEmpty());
    // The reader's and the sound's threads have ended with the window.
    QTRY_COMPARE(running_threads(), idle_threads);
}

void TestRoughHands::closing_the_window_as_detection_starts() {
    ModalWatcher watcher;
    std::unique_ptr<App> app = open_window(clip);
    QVERIFY(app);
    app->play_btn->click();
    QTRY_VERIFY(app->seek_bar->value() >= 5);

    // The close request is already waiting when the user's click on detection is handled; the
    // window takes it while it shows the busy cursor.
    QCoreApplication::postEvent(app.get(), new QCloseEvent);
    QTest::mouseClick(app->detect_scenes_btn, Qt::LeftButton);

    QVERIFY(!app->isVisible());
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(app->extracted_frames.empty());
    QVERIFY(app->thumbnail_widgets.empty());
    QVERIFY(!app->cap);
    QVERIFY(!app->audio_player);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QTRY_COMPARE(running_threads(), idle_threads);
}

void TestRoughHands::twenty_runs_of_open_detect_save_on_one_window() {
    ModalWatcher watcher;
    App app;
    QVERIFY(QDir(dir.path()).mkpath("twenty"));
    app.base_dir = dir.filePath("twenty").toStdString();
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    const QString output = dir.filePath("twenty/output");

    int threads_after_first_run = 0;
    QList<QPointer<QFrame>> previous_cells;
    std::vector<cv::Mat> previous_frames;  // shares the pixels of the run before's gallery
    qsizetype saved_files = 0;
    for (int run = 1; run <= 20; ++run) {
        const bool first_clip = run % 2 == 1;
        drop_on_preview(app, {QUrl::fromLocalFile(first_clip ? clip : other_clip)});
        QTRY_COMPARE(QString::fromStdString(app.video_path.value_or("").string()),
                     first_clip ? clip : other_clip);
        QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);
        // A cut every second in the first clip; none in the other.
        const std::size_t expected_frames = first_clip ? 4 : 1;
        QCOMPARE(app.extracted_frames.size(), expected_frames);
        QCOMPARE(app.thumbnail_widgets.size(), expected_frames);

        // The cells of the run before are gone, not hidden and kept.
        QTRY_VERIFY(std::all_of(previous_cells.begin(), previous_cells.end(),
                                [](const QPointer<QFrame>& cell) { return cell.isNull(); }));
        QCOMPARE(app.scrollable_frame->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size(),
                 qsizetype(expected_frames));
        previous_cells.clear();
        for (QFrame* cell : app.thumbnail_widgets) previous_cells << cell;
        // Nothing but this test holds the full-size frames of the run before any more.
        for (const cv::Mat& frame : previous_frames) QCOMPARE(frame.u->refcount, 1);
        previous_frames.clear();
        for (const Still& still : app.extracted_frames) previous_frames.push_back(still.picture());

        QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
        QTest::mouseClick(app.save_frame_btn, Qt::LeftButton);
        saved_files += qsizetype(expected_frames);
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes.front().title, QString("成功"));
        QVERIFY(watcher.boxes.front().text.startsWith(
            QString("%1 フレームの保存に成功しました。").arg(expected_frames)));
        watcher.boxes.clear();
        QCOMPARE(QDir(output).entryList({"*.png"}, QDir::Files).size(), saved_files);

        // One reader and one sound player at a time, whatever came before.
        if (run == 1) {
            QTest::qWait(100);
            threads_after_first_run = running_threads();
        } else if (first_clip) {
            QTRY_COMPARE(running_threads(), threads_after_first_run);
        }
    }
    QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             saved_files);
}

QTEST_MAIN(TestRoughHands)
#include "test_rough_hands.moc"
