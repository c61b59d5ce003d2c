/*
 * Checks the command line twice over: in process, where a row's arguments go through
 * parse_command_line and answer_command_line and, when those give no exit status, on into a shown
 * App by open_given_file; and as a child process of the built program with the display variables
 * taken out of its environment. The in-process rows share one temporary folder, filled once before
 * the first test, and write "@" for its path because that path is known only at run time.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app/command_line.h"
#include "app_driving.h"
#include "fixtures.h"
#include "modal_watcher.h"

namespace {

// Where a row's text says "@", the fixture folder's path.
QString in_folder(QString text, const QString& folder) {
    return text.replace('@', folder);
}

// Works on bytes because the Shift_JIS name is not valid UTF-8 and would not survive a round trip
// through QString.
QByteArray in_folder(QByteArray bytes, const QString& folder) {
    return bytes.replace('@', folder.toUtf8());
}

// "テスト動画.mp4" as an archive made on old Windows unpacks it: Shift_JIS bytes, not UTF-8.
const QByteArray kShiftJisName = "\x83\x65\x83\x58\x83\x67\x93\xae\x89\xe6.mp4";

// Takes the path as bytes so that the Shift_JIS name reaches OpenCV unchanged. When nothing can be
// read the result is an empty Mat.
cv::Mat first_frame_of(const QByteArray& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    reader.read(frame);
    return frame;
}

// The common end of the messages that go with exit status 2; they are compared whole, so a change
// in wording or line breaks has to be made here too.
const QString kUsageTail =
    "使い方: zelvoro [オプション] [ファイル]\n詳しくは「zelvoro --help」で表示されます。\n";

}  // namespace

// `zelvoro [FILE]`: what the program answers on the terminal, and what the window shows when it
// starts with a file.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, and skips them if it fails.
    void initTestCase();
    void command_line_data();
    void command_line();
    void answered_without_a_display_data();
    void answered_without_a_display();

private:
    // Also holds the Shift_JIS copy and the named pipe; the folder goes with the test object.
    QTemporaryDir dir;  // clip.mp4, -dash.mp4 (the same clip), notes.txt, a folder "clips"
};

void TestCommandLine::initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(make_clip(dir.filePath("clip.mp4"), "testsrc2=size=320x240:rate=25", 1));
    QVERIFY(QFile::copy(dir.filePath("clip.mp4"), dir.filePath("-dash.mp4")));
    QVERIFY(write_file(dir.filePath("notes.txt"), "not a video\n"));
    QVERIFY(QDir(dir.path()).mkdir("clips"));
    QVERIFY(QFile::copy(dir.filePath("clip.mp4"), dir.filePath("copy.mp4")));
    // QFile would encode a name as UTF-8, so the copy is first made under a plain name and then
    // renamed through std::filesystem, which passes the bytes on as they are. A failure here
    // throws instead of returning false.
    std::filesystem::rename(fs_path(dir.filePath("copy.mp4")),
                            in_folder("@/" + kShiftJisName, dir.path()).toStdString());
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait for ever.
    QCOMPARE(::mkfifo(dir.filePath("pipe").toUtf8().constData(), 0600), 0);
}

void TestCommandLine::command_line_data() {
    // The arguments' bytes.
    QTest::addColumn<QByteArrayList>("arguments");
    // The exit status of a program that answers without a window; -1 when the window runs.
    QTest::addColumn<int>("status");
    // A regular expression searched for in the standard output, so a row checks only as much as
    // its anchors demand: the one for -h looks just at the beginning.
    QTest::addColumn<QString>("out_pattern");
    QTest::addColumn<QString>("err");
    // Each entry is a box's title and text joined by "|", in the order shown, with "@" replaced
    // before comparing.
    QTest::addColumn<QStringList>("boxes");
    // The file whose first frame the preview shows; empty when it shows none.
    QTest::addColumn<QByteArray>("shown");

    const QStringList none;
    const QStringList not_a_video{"エラー|動画ファイルを開けませんでした。"};
    QTest::newRow("no file: an empty window") << QByteArrayList{} << -1 << "^$"
                                              << "" << none << QByteArray();
    QTest::newRow("a clip opens with its first frame") << QByteArrayList{"@/clip.mp4"} << -1 << "^$"
                                                       << "" << none << QByteArray("@/clip.mp4");
    QTest::newRow("a relative name is the working folder's")
        << QByteArrayList{"clip.mp4"} << -1 << "^$"
        << "" << none << QByteArray("@/clip.mp4");
    // The name stands without "@/" in front, since the argument would then begin with the folder's
    // path and not with a dash.
    QTest::newRow("after --, a name may begin with a dash")
        << QByteArrayList{"--", "-dash.mp4"} << -1 << "^$"
        << "" << none << QByteArray("@/-dash.mp4");
    QTest::newRow("a name in Shift_JIS bytes opens")
        << QByteArrayList{"@/" + kShiftJisName} << -1 << "^$"
        << "" << none << "@/" + kShiftJisName;
    QTest::newRow("not a video: the opening error") << QByteArrayList{"@/notes.txt"} << -1 << "^$"
                                                    << "" << not_a_video << QByteArray();
    QTest::newRow("a missing file is named")
        << QByteArrayList{"@/gone.mp4"} << -1 << "^$"
        << "" << QStringList{"警告|ファイルが見つかりません:\n@/gone.mp4"} << QByteArray();
    QTest::newRow("a folder is not a video") << QByteArrayList{"@/clips"} << -1 << "^$"
                                             << "" << not_a_video << QByteArray();
    QTest::newRow("a pipe is not a video, and is not read")
        << QByteArrayList{"@/pipe"} << -1 << "^$"
        << "" << not_a_video << QByteArray();
    // This device never comes to an end, so code that read it through would not return.
    QTest::newRow("a device is not a video, and is not read")
        << QByteArrayList{"/dev/zero"} << -1 << "^$"
        << "" << not_a_video << QByteArray();

    QTest::newRow("two files")
        << QByteArrayList{"@/clip.mp4", "@/notes.txt"} << 2 << "^$"
        << "zelvoro: 開けるファイルは一つだけです（2 個指定されています）\n" + kUsageTail << none
        << QByteArray();
    QTest::newRow("an unknown option")
        << QByteArrayList{"--frobnicate", "@/clip.mp4"} << 2 << "^$"
        << "zelvoro: 不明なオプションです: --frobnicate\n" + kUsageTail << none << QByteArray();
    // "[\s\S]*" is used because a dot does not match line breaks by default, and the help runs
    // over several lines.
    QTest::newRow("--help, even after a file")
        << QByteArrayList{"@/clip.mp4", "--help"} << 0
        << "^使い方: zelvoro \\[オプション\\] \\[ファイル\\]\n[\\s\\S]*--version[\\s\\S]*\n$"
        << "" << none << QByteArray();
    QTest::newRow("-h") << QByteArrayList{"-h"} << 0 << "^使い方: zelvoro "
                        << "" << none << QByteArray();
    QTest::newRow("--version") << QByteArrayList{"--version"} << 0
                               << "^zelvoro \\d+\\.\\d+\\.\\d+\n$"
                               << "" << none << QByteArray();
}

void TestCommandLine::command_line() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out_pattern);
    QFETCH(QString, err);
    QFETCH(QStringList, boxes);
    QFETCH(QByteArray, shown);
    // The program's own name comes first, as in argv.
    std::vector<std::string> given{"zelvoro"};
    for (const QByteArray& argument : arguments) {
        given.push_back(in_folder(argument, dir.path()).toStdString());
    }
    for (QString& box : boxes) box = in_folder(box, dir.path());
    shown = in_folder(shown, dir.path());
    // Opening a video moves the working folder; each row starts from the fixture folder.
    QVERIFY(QDir::setCurrent(dir.path()));

    // As the program's entry does.
    const CommandLine command = parse_command_line(given);
    std::ostringstream out;
    std::ostringstream error_out;
    const std::optional<int> answered = answer_command_line(command, out, error_out);
    // No answer becomes -1, the table's mark for a row that goes on to the window.
    QCOMPARE(answered.value_or(-1), status);
    QVERIFY2(QRegularExpression(out_pattern).match(QString::fromStdString(out.str())).hasMatch(),
             out.str().c_str());
    QCOMPARE(QString::fromStdString(error_out.str()), err);
    // Rows answered on the terminal end here; their last two columns are not looked at.
    if (answered) return;

    // Made before the file is opened, so that boxes raised during the opening are recorded.
    ModalWatcher watcher;
    App app;
    app.show();
    if (command.file) open_given_file(app, *command.file);

    if (!shown.isEmpty()) {
        // Retries while events are processed, so the picture may arrive some time after
        // open_given_file returns.
        QTRY_VERIFY(!app.video_preview_label->pixmap().isNull());
        QCOMPARE(app.video_path, std::optional(std::filesystem::path(shown.toStdString())));
        QCOMPARE(shown_image(app), as_previewed(app, first_frame_of(shown)));
    } else {
        // For the row without a file both lists are empty and this passes at once; the checks
        // below then confirm that the preview still has its placeholder.
        QTRY_COMPARE(box_summaries(watcher.boxes), boxes);
        QVERIFY(app.video_preview_label->pixmap().isNull());
        QCOMPARE(app.video_preview_label->text(), QString("動画プレビュー"));
    }
    QCOMPARE(app.play_btn->isEnabled(), !shown.isEmpty());
    // Rows that show a clip have not had their boxes compared until now: with an empty list
    // expected, any box beside the picture fails the row.
    QCOMPARE(box_summaries(watcher.boxes), boxes);
}

// These arguments are passed as written, without "@"; the answer depends on their form and number,
// not on whether the files exist.
void TestCommandLine::answered_without_a_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("an unknown option")
        << QStringList{"--bogus"} << 2 << "zelvoro: 不明なオプションです: --bogus\n" + kUsageTail;
    QTest::newRow("an unknown short option before a file")
        << QStringList{"-x", "clip.mp4"} << 2 << "zelvoro: 不明なオプションです: -x\n" + kUsageTail;
    QTest::newRow("two files")
        << QStringList{"a.mp4", "b.mp4"} << 2
        << "zelvoro: 開けるファイルは一つだけです（2 個指定されています）\n" + kUsageTail;
}

// The real program, started where there is no display at all.
void TestCommandLine::answered_without_a_display() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, because it could name a platform that needs no display and so
    // hide a program that starts its window system too early.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    program.setProcessEnvironment(environment);
    program.start(ZELVORO_PROGRAM, arguments);
    // Also false when the program could not be started.
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // Compared whole, so an additional line from Qt about a missing display would fail the row.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
