/*
 * Runs a table of argument lists through parse_command_line and answer_command_line and, where
 * those give no exit status, on through a real App window. The fixture files are made once, before
 * the first row, and every row shares them. Each row checks the terminal side first: status,
 * standard output, standard error. A row answered there stops; the others open their file and
 * check the preview, the message boxes and the play button.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    // Replaces every "@", in the function's own copy, so the caller's string stays as it was.
    return text.replace('@', folder);
}

// Decodes apart from the App, to give the preview something to be compared with. The frame comes
// back empty if nothing can be read.
cv::Mat first_frame_of(const QString& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    reader.read(frame);
    return frame;
}

// Standard error is compared whole, so both usage errors must end in exactly this text, final
// newline included.
const QString kUsageTail =
    "使い方: zelvoro [オプション] [ファイル]\n詳しくは「zelvoro --help」で表示されます。\n";

}  // namespace

// `zelvoro [FILE]`: what the program answers on the terminal, and what the window shows when it
// starts with a file.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void command_line_data();
    void command_line();

private:
    QTemporaryDir dir;  // clip.mp4, -dash.mp4 (the same clip), notes.txt, a folder "clips"
};

void TestCommandLine::initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(make_clip(dir.filePath("clip.mp4"), "testsrc2=size=320x240:rate=25", 1));
    QVERIFY(QFile::copy(dir.filePath("clip.mp4"), dir.filePath("-dash.mp4")));
    // The file exists but holds no video, so its row gets past the missing-file warning and
    // reaches the opening error.
    QVERIFY(write_file(dir.filePath("notes.txt"), "not a video\n"));
    QVERIFY(QDir(dir.path()).mkdir("clips"));
}

void TestCommandLine::command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    // The exit status of a program that answers without a window; -1 when the window runs.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out_pattern");
    QTest::addColumn<QString>("err");
    // The complete list in order: one box too many fails a row as surely as one missing.
    QTest::addColumn<QStringList>("boxes");
    // The file whose first frame the preview shows; empty when it shows none.
    QTest::addColumn<QString>("shown");

    const QStringList none;
    QTest::newRow("no file: an empty window") << QStringList{} << -1 << "^$"
                                              << "" << none << "";
    QTest::newRow("a clip opens with its first frame") << QStringList{"@/clip.mp4"} << -1 << "^$"
                                                       << "" << none << "@/clip.mp4";
    QTest::newRow("a relative name is the working folder's")
        << QStringList{"clip.mp4"} << -1 << "^$"
        << "" << none << "@/clip.mp4";
    // The name is given without "@/", since with the folder's path in front it would no longer
    // begin with a dash.
    QTest::newRow("after --, a name may begin with a dash")
        << QStringList{"--", "-dash.mp4"} << -1 << "^$"
        << "" << none << "@/-dash.mp4";
    QTest::newRow("not a video: the opening error")
        << QStringList{"@/notes.txt"} << -1 << "^$"
        << "" << QStringList{"エラー|動画ファイルを開けませんでした。"} << "";
    QTest::newRow("a missing file is named")
        << QStringList{"@/gone.mp4"} << -1 << "^$"
        << "" << QStringList{"警告|ファイルが見つかりません:\n@/gone.mp4"} << "";
    QTest::newRow("a folder is no file")
        << QStringList{"@/clips"} << -1 << "^$"
        << "" << QStringList{"警告|ファイルが見つかりません:\n@/clips"} << "";

    QTest::newRow("two files")
        << QStringList{"@/clip.mp4", "@/notes.txt"} << 2 << "^$"
        << "zelvoro: 開けるファイルは一つだけです（2 個指定されています）\n" + kUsageTail << none
        << "";
    QTest::newRow("an unknown option")
        << QStringList{"--frobnicate", "@/clip.mp4"} << 2 << "^$"
        << "zelvoro: 不明なオプションです: --frobnicate\n" + kUsageTail << none << "";
    // [\s\S] also matches line breaks, which a plain dot does not, so --version may stand on any
    // later line of the help.
    QTest::newRow("--help, even after a file")
        << QStringList{"@/clip.mp4", "--help"} << 0
        << "^使い方: zelvoro \\[オプション\\] \\[ファイル\\]\n[\\s\\S]*--version[\\s\\S]*\n$"
        << "" << none << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "^使い方: zelvoro "
                        << "" << none << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "^zelvoro \\d+\\.\\d+\\.\\d+\n$"
                               << "" << none << "";
}

void TestCommandLine::command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out_pattern);
    QFETCH(QString, err);
    QFETCH(QStringList, boxes);
    QFETCH(QString, shown);
    // Only these three columns are expanded; an "@" in out_pattern or err would stay as written.
    for (QString& argument : arguments) argument = in_folder(argument, dir.path());
    for (QString& box : boxes) box = in_folder(box, dir.path());
    shown = in_folder(shown, dir.path());
    // Opening a video moves the working folder; each row starts from the fixture folder.
    QVERIFY(QDir::setCurrent(dir.path()));

    // As the program's entry does.
    const CommandLine command = parse_command_line(QStringList{"zelvoro"} + arguments);
    std::ostringstream out;
    std::ostringstream error_out;
    const std::optional<int> answered = answer_command_line(command, out, error_out);
    QCOMPARE(answered.value_or(-1), status);
    QVERIFY2(QRegularExpression(out_pattern).match(QString::fromStdString(out.str())).hasMatch(),
             out.str().c_str());
    QCOMPARE(QString::fromStdString(error_out.str()), err);
    // Tests whether there is a status, not its value: --help answers 0 and must still stop here,
    // before a window is made.
    if (answered) return;

    // Created before the file is opened, so that it is already there when opening brings up a box.
    ModalWatcher watcher;
    App app;
    app.show();
    if (command.file) open_given_file(app, *command.file);

    if (!shown.isEmpty()) {
        // Keeps events running until the picture arrives; the checks after it look only once.
        QTRY_VERIFY(!app.video_preview_label->pixmap().isNull());
        QCOMPARE(app.video_path, std::optional(fs_path(shown)));
        QCOMPARE(shown_image(app), as_previewed(app, first_frame_of(shown)));
    } else {
        // With no file the expected list is empty, so this passes at once; an error row waits for
        // its box.
        QTRY_COMPARE(box_summaries(watcher.boxes), boxes);
        QVERIFY(app.video_preview_label->pixmap().isNull());
        QCOMPARE(app.video_preview_label->text(), QString("動画プレビュー"));
    }
    QCOMPARE(app.play_btn->isEnabled(), !shown.isEmpty());
    // Checked again for both branches: a clip that opens must bring up no box, and an error row no
    // second one.
    QCOMPARE(box_summaries(watcher.boxes), boxes);
}

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
