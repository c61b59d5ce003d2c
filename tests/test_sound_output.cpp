// A machine whose sound output cannot start at all (no sound server, no device): the program
// runs in a process of its own here, since the sound output is started once per process.
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "modal_watcher.h"
#include "reference_decode.h"

class TestSoundOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void told_once_per_opened_video_and_the_picture_plays_on();

private:
    QTemporaryDir dir;
    QString clip;  // 2 s with a tone
    std::vector<cv::Mat> frames;
};

void TestSoundOutput::initTestCase() {
    // Set before anything starts the sound output: SDL has no driver of this name.
    qputenv("SDL_AUDIODRIVER", "no-such-sound-driver");
    QVERIFY(dir.isValid());
    clip = dir.filePath("tone.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=160x120:rate=25", 2));
    frames = ffmpeg_frames(clip);
    QCOMPARE(frames.size(), std::size_t(50));
}

void TestSoundOutput::told_once_per_opened_video_and_the_picture_plays_on() {
    ModalWatcher watcher;
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.select_video_from_path(fs_path(clip));
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("警告"));
    QVERIFY2(watcher.boxes.front().text.startsWith("音声ファイルの読み込みに失敗しました: "),
             qPrintable(watcher.boxes.front().text));
    QVERIFY(app.play_btn->isEnabled());

    app.play_btn->click();
    QTRY_VERIFY(app.seek_bar->value() >= 20);
    app.play_btn->click();
    app.seek_bar->setValue(5);
    app.on_seek_release();
    QCOMPARE(shown_image(app), as_previewed(app, frames[5]));
    for (int press = 0; press < 4; ++press) app.step_frame(-1);
    QCOMPARE(shown_image(app), as_previewed(app, frames[1]));
    app.play_btn->click();
    QTRY_VERIFY(app.seek_bar->value() >= 8);
    app.play_btn->click();
    QCOMPARE(box_summaries(watcher.boxes).size(), 1);

    app.select_video_from_path(fs_path(clip));
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes.back().text, watcher.boxes.front().text);
}

QTEST_MAIN(TestSoundOutput)
#include "test_sound_output.moc"
