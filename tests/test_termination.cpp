// SIGTERM and SIGINT, sent to the program in a process of its own as a logout or Ctrl+C sends
// them: the program ends as a close of its window ends it, with its status, and leaves whole files
// only. For a save the child is this test program started again with "--child": it starts as the
// program's entry does, gives the window a gallery and saves it; the parent signals it once the
// save is under way, or once the box that ends a save is up. The real program is signalled too.
#include <sys/wait.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app/termination_signals.h"
#include "app_driving.h"
#include "fixtures.h"
#include "progress_watcher.h"

namespace {

constexpr int kWorkFrames = 16;

// Full-HD grain: each still takes the encoder a while, so that saving them lasts seconds.
std::vector<cv::Mat> grain_frames(int count) {
    std::vector<cv::Mat> frames;
    for (int index = 0; index < count; ++index) {
        cv::Mat frame(1080, 1920, CV_8UC3);
        cv::RNG(300 + index).fill(frame, cv::RNG::UNIFORM, 0, 256);
        frames.push_back(frame);
    }
    return frames;
}

// Whether the process has the file open.
bool has_open(pid_t process, const QString& file) {
    std::error_code error;
    const std::filesystem::path wanted = fs_path(file);
    const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    for (auto entry = std::filesystem::directory_iterator(descriptors, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry->path(), unreadable) == wanted) return true;
    }
    return false;
}

void say_ready() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// The child: "--child save|box FOLDER". "save" saves kWorkFrames stills and is ready once the
// progress dialog is up; "box" saves one and is ready once the box that reports it is up.
int run_child(int argc, char* argv[]) {
    const bool while_saving = std::string_view(argv[2]) == "save";
    const std::string folder = argv[3];
    QApplication application(argc, argv);
    App app;
    end_on_termination_signals(app);
    app.base_dir = folder;
    app.show();

    ProgressWatcher progress([](QProgressDialog&) { say_ready(); });
    QTimer box_watch;
    box_watch.callOnTimeout([&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box_watch.stop();
            say_ready();
        }
    });
    if (!while_saving) box_watch.start(10);
    QTimer::singleShot(0, &app, [&] {
        app.frames_video_path = std::filesystem::path(folder) / "harbour.mp4";
        app.extracted_frames = as_stills(grain_frames(while_saving ? kWorkFrames : 1));
        app._display_thumbnails();
        app.toggle_check_all();
        app.save_checked_frames();
    });
    return application.exec();
}

}  // namespace

class TestTermination : public QObject {
    Q_OBJECT

private slots:
    void ends_as_a_window_close_does_data();
    void ends_as_a_window_close_does();
    void the_program_ends_with_its_status_data();
    void the_program_ends_with_its_status();
};

void TestTermination::ends_as_a_window_close_does_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<QString>("scenario");
    QTest::newRow("SIGTERM during a save") << SIGTERM << "save";
    QTest::newRow("SIGINT during a save") << SIGINT << "save";
    QTest::newRow("SIGTERM while the saved box waits") << SIGTERM << "box";
}

void TestTermination::ends_as_a_window_close_does() {
    QFETCH(int, signal_number);
    QFETCH(QString, scenario);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--child", scenario, folder.path()});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains("ready\n") && child.waitForReadyRead(60000)) said += child.readAll();
    QVERIFY2(said.contains("ready\n"), said.constData());

    QCOMPARE(::kill(pid_t(child.processId()), signal_number), 0);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // Whole files only, each the frame it was made from, in the order they were saved.
    const QDir output(folder.filePath("output"));
    const QStringList saved = output.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const int wanted = scenario == "save" ? kWorkFrames : 1;
    QVERIFY2(!saved.isEmpty() && (scenario == "box" ? saved.size() == 1 : saved.size() < wanted),
             qPrintable(saved.join(", ")));
    const std::vector<cv::Mat> frames = grain_frames(int(saved.size()));
    for (int index = 0; index < saved.size(); ++index) {
        QVERIFY2(saved[index].startsWith("harbour_") &&
                     saved[index].endsWith(QString("_%1.png").arg(index + 1, 3, 10, QChar('0'))),
                 qPrintable(saved[index]));
        QVERIFY(same_pixels(cv::imread(output.filePath(saved[index]).toStdString()),
                            frames[std::size_t(index)]));
    }
}

void TestTermination::the_program_ends_with_its_status_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<QString>("sound_driver");
    QTest::newRow("SIGTERM, the video open") << SIGTERM << "dummy";
    // The sound output cannot start: its warning waits for an answer.
    QTest::newRow("SIGINT, the sound's warning up") << SIGINT << "no-such-sound-driver";
}

// The real program, started with a video as from a terminal, once it has the video open.
void TestTermination::the_program_ends_with_its_status() {
    QFETCH(int, signal_number);
    QFETCH(QString, sound_driver);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString clip = folder.filePath("tone.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=160x120:rate=25", 1));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SDL_AUDIODRIVER", sound_driver);
    program.setProcessEnvironment(environment);
    program.start(ZELVORO_PROGRAM, {clip});
    QVERIFY(program.waitForStarted());
    const pid_t id = pid_t(program.processId());
    QTRY_VERIFY_WITH_TIMEOUT(has_open(id, clip), 30000);

    QCOMPARE(::kill(id, signal_number), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

int main(int argc, char* argv[]) {
    if (argc == 4 && std::string_view(argv[1]) == "--child") return run_child(argc, argv);
    QApplication application(argc, argv);
    TestTermination test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_termination.moc"
