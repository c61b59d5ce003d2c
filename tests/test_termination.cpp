// SIGTERM and SIGINT, sent to the program in a process of its own as a logout or Ctrl+C sends
// them: the program ends as a close of its window ends it, with its status, and leaves whole files
// only. The child is this test program started again with "--child": it starts as the program's
// entry does, gives the window a gallery and saves it; the parent signals it once the save is
// under way, or once the box that ends a save is up.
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
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app/termination_signals.h"
#include "app_driving.h"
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
    close_on_termination_signals(app);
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

int main(int argc, char* argv[]) {
    if (argc == 4 && std::string_view(argv[1]) == "--child") return run_child(argc, argv);
    QApplication application(argc, argv);
    TestTermination test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_termination.moc"
