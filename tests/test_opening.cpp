/*
 * Checks each way a video gets into the App window: by path, by file dialog and by drop, together
 * with what the window shows when opening works, warns or fails. initTestCase() first makes the
 * clips in a temporary folder that the tests share, and installs the Japanese toolkit texts. Most
 * tests then build a fresh App with a ModalWatcher, which supplies the answers to dialogs and
 * records the message boxes, and compare the preview with a first frame decoded separately. The
 * pure rules for fitting a frame and for the time label are tested on their own, and the last test
 * uses the video reader without a window.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <QUrl>
#include <filesystem>

#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "app/toolkit_translation.h"
#include "app_driving.h"
#include "fixtures.h"
#include "media/audio_player.h"
#include "media/frame_fit.h"
#include "media/time_format.h"
#include "media/video_index.h"
#include "media/video_reader.h"
#include "modal_watcher.h"
#include "reference_decode.h"

namespace {

// Decodes without going through the app, which gives the preview tests an expected picture of
// their own. If the file cannot be read, the returned Mat is empty.
cv::Mat first_frame_of(const QString& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    reader.read(frame);
    return frame;
}

// The pixmap as drawn, in whatever format it has; callers convert it to RGB888 before comparing,
// because QImage equality includes the format.
QImage preview_image(const App& app) {
    return app.video_preview_label->pixmap().toImage();
}

}  // namespace

// Choosing a video by dialog or drop, the fitted preview, the time label, and bad input.
class TestOpening : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. If a check in it fails, none of the tests
    // run, so they can count on the clips being there.
    void initTestCase();

    void fit_keeps_the_aspect_and_never_enlarges_data();
    void fit_keeps_the_aspect_and_never_enlarges();
    void preview_area_falls_back_before_layout();
    void time_label_shows_minutes_and_seconds_data();
    void time_label_shows_minutes_and_seconds();

    void opening_shows_the_first_frame_and_enables_the_controls();
    void opening_a_second_video_stops_playback_and_empties_the_gallery();
    void dialog_offers_mp4_first_and_opens_the_chosen_file();
    void dialog_speaks_japanese();
    void typed_name_opens_whatever_the_filter_data();
    void typed_name_opens_whatever_the_filter();
    void cancelled_dialog_changes_nothing();
    void dialog_starts_in_the_open_video_s_folder_data();
    void dialog_starts_in_the_open_video_s_folder();
    void drop_opens_exactly_one_existing_file_data();
    void drop_opens_exactly_one_existing_file();
    void dropped_name_in_shift_jis_bytes_opens();
    void failed_open_reports_and_keeps_the_window_data();
    void failed_open_reports_and_keeps_the_window();
    void undecodable_sound_warns_and_opens_silently();
    void video_without_sound_opens_without_warning();
    void first_frames_come_before_the_index_data();
    void first_frames_come_before_the_index();

private:
    // Lives as long as the test object and is deleted with its contents. Tests add files of their
    // own here, under names that do not clash.
    QTemporaryDir dir;
    QString clip;         // 320 x 240, 25 fps, 2 s, with a tone
    QString second_clip;  // 160 x 120, 25 fps, 1 s, different picture
    QString dialog_dir;   // a copy of clip as clip.mp4, and an AVI, vtest.avi
};

// The clips are generated on each run. Their lengths and rates matter: 2 seconds at 25 fps give
// the 50 frames, and 1 second the 25 frames, that tests below expect.
void TestOpening::initTestCase() {
    QVERIFY(dir.isValid());
    clip = dir.filePath("clip.mp4");
    second_clip = dir.filePath("second.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=320x240:rate=25", 2));
    // Differs from the first clip in size, length and picture, so that anything left over from the
    // first one shows after the second is opened.
    QVERIFY(make_clip(second_clip, "mandelbrot=size=160x120:rate=25", 1));
    QVERIFY(QDir(dir.path()).mkdir("dialog"));
    dialog_dir = dir.filePath("dialog");
    // The dialog's folder holds one file that the MP4 filter lists and one that it hides.
    QVERIFY(QFile::copy(clip, dialog_dir + "/clip.mp4"));
    QVERIFY(make_clip(dialog_dir + "/vtest.avi", "testsrc=size=176x144:rate=25", 1));
    // As the program does at its start.
    QVERIFY(install_toolkit_japanese(*qApp));
}

// The scale is the smaller of the width and height ratios and at most 1; fractions of a pixel are
// cut off.
void TestOpening::fit_keeps_the_aspect_and_never_enlarges_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("shown");
    // The ratios are 800 / 960 = 0.833 and 600 / 540 = 1.11. The smaller one wins, and 540 * 0.833
    // gives 450.
    QTest::newRow("wide into tall area: width limits")
        << QSize(960, 540) << QSize(800, 600) << QSize(800, 450);
    // Here 300 / 540 = 0.556 is the smaller ratio, and 960 * 0.556 = 533.3 is cut to 533.
    QTest::newRow("wide into flat area: height limits")
        << QSize(960, 540) << QSize(700, 300) << QSize(533, 300);
    // Both ratios are 2.5, which would enlarge the frame, so it stays at its own size.
    QTest::newRow("small stays") << QSize(320, 240) << QSize(800, 600) << QSize(320, 240);
    QTest::newRow("small stays in flat area")
        << QSize(320, 240) << QSize(700, 300) << QSize(320, 240);
    // 1080 * 600 / 1920 is 337.5, and the expected 337 shows that the half is not rounded up.
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(800, 600) << QSize(337, 600);
    // The width fits already, but the height brings the scale to 600 / 700, so the width shrinks
    // as well: 342.9 is cut to 342.
    QTest::newRow("only height too big") << QSize(400, 700) << QSize(800, 600) << QSize(342, 600);
}

void TestOpening::fit_keeps_the_aspect_and_never_enlarges() {
    QFETCH(QSize, frame);
    QFETCH(QSize, area);
    QFETCH(QSize, shown);
    const cv::Size fitted =
        fit_into_area({frame.width(), frame.height()}, {area.width(), area.height()});
    QCOMPARE(QSize(fitted.width, fitted.height), shown);
}

// A widget that has not been laid out yet reports a meaningless small size. If either side is
// below 50, the area becomes 640 x 360; 50 itself still counts as real, as the 49 and 50 cases
// show.
void TestOpening::preview_area_falls_back_before_layout() {
    QCOMPARE(preview_area(100, 30), cv::Size(640, 360));
    QCOMPARE(preview_area(49, 400), cv::Size(640, 360));
    QCOMPARE(preview_area(50, 50), cv::Size(50, 50));
    QCOMPARE(preview_area(900, 500), cv::Size(900, 500));
}

// The label has minutes and seconds only, with fractions cut off in both halves.
void TestOpening::time_label_shows_minutes_and_seconds_data() {
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("start of 90 s") << 0.0 << 90.0 << "00:00 / 01:30";
    // 3725 seconds are 62 minutes and 5 seconds; the minutes start again at each full hour, so 62
    // shows as 02.
    QTest::newRow("1 h 2 min 5 s drops the hour") << 0.0 << 3725.0 << "00:00 / 02:05";
    QTest::newRow("fraction dropped") << 59.967 << 90.0 << "00:59 / 01:30";
    // Guards the other side of cutting off: a time exactly on a second must not slip to 01:29.
    QTest::newRow("a whole second is not rounded away") << 90.0 << 90.0 << "01:30 / 01:30";
    QTest::newRow("an empty video") << 0.0 << 0.0 << "00:00 / 00:00";
}

void TestOpening::time_label_shows_minutes_and_seconds() {
    QFETCH(double, shown);
    QFETCH(double, total);
    QFETCH(QString, text);
    QCOMPARE(time_label_text(shown, total), text);
}

// Walks through the whole state after a successful open: the path, the reader, the sound, the
// controls, the label, the working folder and the picture.
void TestOpening::opening_shows_the_first_frame_and_enables_the_controls() {
    App app;
    ModalWatcher watcher;
    // Starts from a folder that is not the program's, so that the check of the current path
    // further down proves that opening moved it.
    QDir::setCurrent(QDir::tempPath());
    app.select_video_from_path(fs_path(clip));

    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(QString::fromStdString(app.video_path->string()), clip);
    QVERIFY(app.cap);
    QVERIFY(app.audio_player);
    QCOMPARE(app.fps, 25.0);
    // 25 fps over 2 seconds give 50 frames. The seek bar counts from 0, so its maximum is 49.
    QCOMPARE(app.total_frames, 50);
    QVERIFY(app.play_btn->isEnabled());
    QVERIFY(app.detect_scenes_btn->isEnabled());
    QVERIFY(app.seek_bar->isEnabled());
    QCOMPARE(app.seek_bar->maximum(), 49);
    QCOMPARE(app.seek_bar->value(), 0);
    QVERIFY(!app.check_all_btn->isEnabled());
    QCOMPARE(app.time_label->text(), QString("00:00 / 00:02"));
    // One frame has been read for the preview, so the reader already stands at the next one, frame
    // 1, while the seek bar shows 0.
    QCOMPARE(app.cap->position(), std::int64_t(1));
    QCOMPARE(QDir::currentPath(), QString::fromStdString(app.base_dir.string()));
    // The sound is loaded but silent until the user presses play.
    const auto before = app.audio_player->get_position();
    // Long enough for a sound that was running to move its position by several frames.
    QTest::qWait(150);
    QCOMPARE(app.audio_player->get_position(), before);

    // The window is not laid out, so the 320 x 240 frame fits the fallback area unscaled.
    QCOMPARE(preview_image(app).convertToFormat(QImage::Format_RGB888),
             frame_to_image(first_frame_of(clip)));
}

// Sets up a window that is busy in every way the second open has to undo: playing, timer running,
// a still in the gallery, select-all enabled.
void TestOpening::opening_a_second_video_stops_playback_and_empties_the_gallery() {
    App app;
    ModalWatcher watcher;
    app.resize(1240, 800);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.select_video_from_path(fs_path(clip));
    // The playing state is put together by hand rather than with toggle_play(), so no frame
    // advances meanwhile. The timer's 10 seconds are far longer than the test, so if it is
    // inactive later, it was stopped and did not simply fire.
    app.is_playing = true;
    app.play_btn->setText("❚❚ 一時停止");
    app.after_id->start(10000);
    app.extracted_frames = as_stills({first_frame_of(clip)});
    app.check_all_btn->setEnabled(true);

    app.select_video_from_path(fs_path(second_clip));

    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(!app.is_playing);
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    QVERIFY(!app.after_id->isActive());
    QVERIFY(app.extracted_frames.empty());
    QVERIFY(!app.check_all_btn->isEnabled());
    // The second clip lasts 1 second at 25 fps. A count of 50 here would be the first clip's.
    QCOMPARE(app.total_frames, 25);
    QCOMPARE(app.time_label->text(), QString("00:00 / 00:01"));
    // The window is laid out this time, and 160 x 120 fits its preview unscaled, so the pixels can
    // be compared directly.
    QCOMPARE(preview_image(app).convertToFormat(QImage::Format_RGB888),
             frame_to_image(first_frame_of(second_clip)));
}

// The order of the filters matters: the first one is in force when the dialog comes up, and the
// second lets the user see the other files.
void TestOpening::dialog_offers_mp4_first_and_opens_the_chosen_file() {
    App app;
    ModalWatcher watcher;
    // Set before select_video(), which returns only after the dialog has closed; an answer set
    // later would come too late.
    watcher.dialog_answer = clip;
    app.select_video();
    QCOMPARE(watcher.dialogs_shown, 1);
    QCOMPARE(watcher.dialog_title, QString("動画ファイルを選択"));
    QCOMPARE(watcher.dialog_filters, QStringList({"MP4 ファイル (*.mp4)", "すべてのファイル (*)"}));
    QVERIFY(app.video_path);
    QCOMPARE(QString::fromStdString(app.video_path->string()), clip);
    QVERIFY(app.cap);
}

// Depends on the translation installed in initTestCase(). No answer is set, so the dialog is
// cancelled once its texts have been recorded.
void TestOpening::dialog_speaks_japanese() {
    App app;
    ModalWatcher watcher;
    app.select_video();
    QCOMPARE(watcher.dialogs_shown, 1);
    // The toolkit's own texts, from its translation: "Look in:", "File name:", "Files of type:",
    // then the Open and Cancel buttons.
    QCOMPARE(
        watcher.dialog_texts,
        QStringList({"アドレス:", "ファイル名(&N):", "ファイルの種類:", "開く(&O)", "キャンセル"}));
}

// The filter decides what is listed, not what may be opened: a typed name counts if the file
// exists, whether it is relative to the folder shown or a full path.
void TestOpening::typed_name_opens_whatever_the_filter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("AVI name, hidden by the filter") << "vtest.avi" << true;
    QTest::newRow("AVI full path, hidden by the filter") << dialog_dir + "/vtest.avi" << true;
    QTest::newRow("MP4 name, listed") << "clip.mp4" << true;
    QTest::newRow("name of no file") << "vtest2.avi" << false;
}

void TestOpening::typed_name_opens_whatever_the_filter() {
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    App app;
    ModalWatcher watcher;
    watcher.dialog_folder = dialog_dir;
    watcher.dialog_answer = typed;
    app.select_video();

    QCOMPARE(watcher.dialogs_shown, 1);
    // The MP4 filter is still selected and the AVI is not in the listing, so a row that opens the
    // AVI does so through the typed name alone.
    QCOMPARE(watcher.dialog_selected_filter, QString("MP4 ファイル (*.mp4)"));
    QCOMPARE(watcher.dialog_listing, QStringList{"clip.mp4"});
    // The Open button tells the user beforehand: it is enabled only if the typed name leads to a
    // file.
    QCOMPARE(watcher.dialog_open_enabled, opens);
    QVERIFY(watcher.boxes.isEmpty());
    // A name without a file must leave the window as it started, and without a message box, since
    // nothing was handed over for opening.
    if (!opens) {
        QVERIFY(!app.video_path);
        QVERIFY(!app.play_btn->isEnabled());
        return;
    }
    // filePath() puts a relative name behind the folder and returns a full path unchanged, so one
    // line serves both kinds of row.
    const QString path = QDir(dialog_dir).filePath(typed);
    QCOMPARE(QString::fromStdString(app.video_path.value_or("").string()), path);
    QVERIFY(app.cap);
    QVERIFY(app.play_btn->isEnabled());
    QCOMPARE(preview_image(app).convertToFormat(QImage::Format_RGB888),
             frame_to_image(first_frame_of(path)));
}

// No answer is set, which makes the watcher cancel. Cancelling is not an error, so no box may
// appear either.
void TestOpening::cancelled_dialog_changes_nothing() {
    App app;
    ModalWatcher watcher;
    app.select_video();
    QCOMPARE(watcher.dialogs_shown, 1);
    QVERIFY(!app.video_path);
    QVERIFY(!app.play_btn->isEnabled());
    QVERIFY(watcher.boxes.isEmpty());
}

// The start folder follows the video that is open now, and falls back to the home folder if there
// is none or its folder no longer exists.
void TestOpening::dialog_starts_in_the_open_video_s_folder_data() {
    QTest::addColumn<QStringList>("opened");   // in this order, before the dialog comes up
    QTest::addColumn<QString>("folder");       // where it starts; "~" for the home folder
    QTest::addColumn<bool>("folder_removed");  // the open video's folder is gone since
    const QString nested = dir.filePath("nested/deeper");
    QTest::newRow("nothing opened yet: home") << QStringList{} << "~" << false;
    QTest::newRow("the open video's folder")
        << QStringList{dialog_dir + "/clip.mp4"} << dialog_dir << false;
    QTest::newRow("the last opened, not the first")
        << QStringList{clip, dialog_dir + "/clip.mp4"} << dialog_dir << false;
    // The second path names no file, so that open fails and the first video stays open; its folder
    // counts, not that of the failed attempt.
    QTest::newRow("a failed open keeps the open video's")
        << QStringList{clip, dialog_dir + "/vtest2.avi"} << dir.path() << false;
    QTest::newRow("its folder gone: home") << QStringList{nested + "/clip.mp4"} << "~" << true;
}

// Opening a video moves the working folder to the program's, and the dialog does not follow it.
void TestOpening::dialog_starts_in_the_open_video_s_folder() {
    QFETCH(QStringList, opened);
    QFETCH(QString, folder);
    QFETCH(bool, folder_removed);
    const QTemporaryDir home;
    // Points HOME at an empty temporary folder so that the expected start is known. The guard puts
    // the old value back even when a failed check returns early; otherwise the tests that follow
    // would run with a deleted home.
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const auto restore_home = qScopeGuard([&] { qputenv("HOME", old_home); });
    if (folder_removed) {
        // This row needs a folder of its own, because it is removed again below; the shared folder
        // must stay for the other tests.
        QVERIFY(QDir().mkpath(QFileInfo(opened.front()).path()));
        QVERIFY(QFile::copy(clip, opened.front()));
    }
    App app;
    ModalWatcher watcher;
    for (const QString& video : opened) app.select_video_from_path(fs_path(video));
    // Removed only after the video has been opened: the app still holds a path whose folder is
    // gone.
    if (folder_removed) QVERIFY(QDir(dir.filePath("nested")).removeRecursively());
    if (!opened.isEmpty()) QVERIFY(app.video_path);

    app.select_video();
    QCOMPARE(watcher.dialogs_shown, 1);
    QCOMPARE(watcher.dialog_start_folder, folder == "~" ? home.path() : folder);
    // Shows that the working folder really is another one, so the dialog cannot have found its
    // start folder through it.
    if (!opened.isEmpty()) QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

// A drop counts only if it holds exactly one item and that item is an existing local file. The
// rejected rows each break one part of this.
void TestOpening::drop_opens_exactly_one_existing_file_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("opens");
    const QString odd_name = dir.filePath("my {clip} 動画 1.mp4");
    // QFile::copy() does not overwrite, so a file left under this name has to go first.
    QFile::remove(odd_name);
    QFile::copy(clip, odd_name);
    QTest::newRow("spaces, braces and Japanese letters") << QStringList{odd_name} << true;
    QTest::newRow("plain file") << QStringList{clip} << true;
    QTest::newRow("two files") << QStringList{clip, second_clip} << false;
    QTest::newRow("folder") << QStringList{dir.path()} << false;
    QTest::newRow("missing file") << QStringList{dir.filePath("gone.mp4")} << false;
    QTest::newRow("not a local file") << QStringList{"https://example.invalid/a.mp4"} << false;
}

void TestOpening::drop_opens_exactly_one_existing_file() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, opens);
    App app;
    ModalWatcher watcher;
    QList<QUrl> urls;
    for (const QString& item : dropped) {
        // A path must go through fromLocalFile(), which keeps spaces, braces and Japanese letters
        // intact; the one web address is already a URL.
        urls << (item.startsWith("https:") ? QUrl(item) : QUrl::fromLocalFile(item));
    }
    drop_on_preview(app, urls);
    if (opens) {
        // Waits instead of checking at once, because the opening need not be finished when the
        // drop call returns.
        QTRY_VERIFY(app.cap);
        QCOMPARE(QString::fromStdString(app.video_path->string()), dropped.front());
        QVERIFY(app.play_btn->isEnabled());
        QVERIFY(watcher.boxes.isEmpty());
    } else {
        // Each kind of rejected drop gives the same single warning, and the window stays without a
        // video.
        QTRY_COMPARE(box_summaries(watcher.boxes),
                     QStringList{"警告|無効なファイルがドロップされました。"});
        QCOMPARE(watcher.boxes.front().icon, QMessageBox::Warning);
        QVERIFY(!app.video_path);
        QVERIFY(!app.play_btn->isEnabled());
    }
}

// "動画/テスト.mp4" as an archive made on old Windows unpacks it: Shift_JIS bytes, not UTF-8, in
// the folder's name and in the file's.
void TestOpening::dropped_name_in_shift_jis_bytes_opens() {
    // Kept as raw bytes throughout. They are not valid UTF-8, so a detour through QString would
    // replace them and the name would no longer match the file on disk.
    const QByteArray folder = dir.path().toUtf8() + "/\x93\xae\x89\xe6";
    const QByteArray file = folder + "/\x83\x65\x83\x58\x83\x67.mp4";
    std::filesystem::create_directory(folder.toStdString());
    std::filesystem::copy_file(fs_path(clip), file.toStdString());
    App app;
    ModalWatcher watcher;
    // As a file manager offers it: the name's bytes percent-encoded in a URI list.
    QMimeData mime;
    // The slashes are left out of the encoding so that the path keeps its parts, and the line ends
    // with CR LF as the URI list format asks.
    mime.setData("text/uri-list", "file://" + file.toPercentEncoding("/") + "\r\n");
    drop_on_preview(app, mime);
    QTRY_VERIFY(app.cap);
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
    // Compares the stored path with the original bytes, so a name that was converted on the way in
    // would fail even if it looked alike.
    QCOMPARE(app.video_path, std::optional(std::filesystem::path(file.toStdString())));
    QVERIFY(app.play_btn->isEnabled());
    QCOMPARE(preview_image(app).convertToFormat(QImage::Format_RGB888),
             frame_to_image(first_frame_of(clip)));
}

// Five ways for an open to fail: wrong content, no content, cut-off content, a folder and no file
// at all. Each must end in the same message.
void TestOpening::failed_open_reports_and_keeps_the_window_data() {
    QTest::addColumn<QString>("bad_path");
    const QString text = dir.filePath("notes.mp4");
    QVERIFY(write_file(text, "this is not a video\n"));
    const QString empty = dir.filePath("empty.mp4");
    QVERIFY(write_file(empty, {}));
    QFile whole(clip);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString truncated = dir.filePath("truncated.mp4");
    // Without its index at the end, the first half of an MP4 cannot be opened.
    QVERIFY(write_file(truncated, whole.read(whole.size() / 2)));
    QTest::newRow("text named .mp4") << text;
    QTest::newRow("zero bytes") << empty;
    QTest::newRow("MP4 cut in half") << truncated;
    QTest::newRow("folder") << dir.path();
    QTest::newRow("missing path") << dir.filePath("missing.mp4");
}

// Opening has to succeed before it replaces anything. The test gives the open video a history of a
// still, a tick and a position, then fails to open another and expects that history untouched.
void TestOpening::failed_open_reports_and_keeps_the_window() {
    QFETCH(QString, bad_path);
    App app;
    ModalWatcher watcher;
    app.select_video_from_path(fs_path(clip));
    app.detect_scenes();
    // The clip is one continuous pattern without a cut, so the detection keeps a single still.
    QCOMPARE(app.extracted_frames.size(), size_t(1));
    app.checked_vars[0]->setChecked(true);
    // Away from frame 0, because a window that was reset after the failure would also show the
    // first frame.
    app.seek_bar->setValue(20);
    app.on_seek_release();
    const QImage shown = preview_image(app);
    const QString time_text = app.time_label->text();
    // Drops what the steps so far may have recorded, so that the list below holds the failure's
    // box alone.
    watcher.boxes.clear();

    app.select_video_from_path(fs_path(bad_path));

    QCOMPARE(box_summaries(watcher.boxes), QStringList{"エラー|動画ファイルを開けませんでした。"});
    QCOMPARE(watcher.boxes.front().icon, QMessageBox::Critical);
    // The video that was open stays open, with its gallery and its ticks.
    QCOMPARE(QString::fromStdString(app.video_path->string()), clip);
    QVERIFY(app.cap);
    // The sound of the open video must survive too, not just its picture.
    QVERIFY(app.audio_player);
    QCOMPARE(preview_image(app), shown);
    QCOMPARE(app.time_label->text(), time_text);
    QCOMPARE(app.seek_bar->maximum(), 49);
    QCOMPARE(app.seek_bar->value(), 20);
    QCOMPARE(app.extracted_frames.size(), size_t(1));
    QVERIFY(app.checked_vars[0]->isChecked());
    QVERIFY(app.play_btn->isEnabled());

    // Play goes on from the frame shown, and a detection uses what it learnt of the video.
    app.toggle_play();
    // Going past 20 proves that the reader still works and carries on from its place.
    QTRY_VERIFY(app.seek_bar->value() > 20);
    app.toggle_play();
    app.detect_scenes();
    // Zero decoded frames means that the detection reused its earlier result; if the failed open
    // had thrown that away, the whole clip would be decoded again.
    QCOMPARE(app.scene_detector.frames_decoded_last(), std::int64_t(0));
    QCOMPARE(app.extracted_frames.size(), size_t(1));
    watcher.boxes.clear();
}

void TestOpening::undecodable_sound_warns_and_opens_silently() {
    // An MP4 whose sound track carries an empty AAC configuration (audio object type 0): the
    // track is there, its decoder refuses it, and the picture is fine.
    QFile source(clip);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // "esds" is the MP4 box that carries the decoder's setup for the sound track. The changes
    // below keep the file's length, so the offsets stored in the MP4 still point to the right
    // data.
    const qsizetype descriptor = bytes.indexOf("esds");
    QVERIFY(descriptor > 0);
    const qsizetype config = bytes.indexOf(QByteArray("\x05\x80\x80\x80", 4), descriptor);
    // The match must lie close behind the box's name; further away, the same four bytes could be
    // part of the picture or sound data.
    QVERIFY(config > 0 && config - descriptor < 64);
    // The pattern is 4 bytes and one last length byte follows it, so the configuration itself
    // starts at offset 5. Its first two bytes are cleared.
    bytes[config + 5] = 0;
    bytes[config + 6] = 0;
    const QString broken = dir.filePath("broken-sound.mp4");
    QVERIFY(write_file(broken, bytes));

    App app;
    ModalWatcher watcher;
    app.select_video_from_path(fs_path(broken));

    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.front().title, QString("警告"));
    QVERIFY2(watcher.boxes.front().text.startsWith("音声ファイルの読み込みに失敗しました: "),
             qPrintable(watcher.boxes.front().text));
    // The text has to be longer than the fixed opening words, which means that a reason follows
    // them.
    QVERIFY(watcher.boxes.front().text.size() >
            QString("音声ファイルの読み込みに失敗しました: ").size());
    // No player is kept for a sound that cannot be decoded, yet the video opens and can be played.
    QVERIFY(!app.audio_player);
    QVERIFY(app.cap);
    QVERIFY(app.play_btn->isEnabled());
    // Only sound bytes were changed, so the picture must equal that of the untouched clip.
    QCOMPARE(preview_image(app).convertToFormat(QImage::Format_RGB888),
             frame_to_image(first_frame_of(clip)));
}

// Having no sound track is normal and gives no warning. In contrast to undecodable sound, there is
// a player object here, but it has no position to report.
void TestOpening::video_without_sound_opens_without_warning() {
    const QString silent = dir.filePath("silent.mp4");
    QVERIFY(make_clip(silent, "testsrc2=size=160x120:rate=25", 1, 0));
    App app;
    ModalWatcher watcher;
    app.select_video_from_path(fs_path(silent));
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(app.cap);
    QVERIFY(app.audio_player);
    QVERIFY(!app.audio_player->get_position());
}

// A big file shows its first frame without waiting for its whole index to be read: the reader
// hands out the first frames by counting, and once given the index places its seeks exactly.
void TestOpening::first_frames_come_before_the_index_data() {
    // Two containers, because they differ in what they offer: an MP4 stores a table of its frames,
    // while a transport stream has none.
    QTest::addColumn<QString>("name");
    QTest::newRow("MP4") << "numbered.mp4";
    QTest::newRow("MPEG-TS") << "numbered.ts";
}

void TestOpening::first_frames_come_before_the_index() {
    QFETCH(QString, name);
    const QString path = dir.filePath(name);
    // 60 frames at 25 fps, each with its own number in the picture, so the frame that was really
    // decoded can be read from its pixels.
    QVERIFY(make_numbered_clip(path, 160, 120, 60, 25));
    const std::vector<double> times = ffprobe_frame_seconds(path);
    QCOMPARE(times.size(), std::size_t(60));

    // This constructor leaves the index out, so the reader does not know its length and reports 0
    // frames, yet it must be able to read from the start.
    VideoReader reader(fs_path(path), IndexGivenLater{});
    QCOMPARE(reader.frame_count(), 0);
    for (int frame = 0; frame < 3; ++frame) {
        const std::optional<DecodedFrame> read = reader.read();
        QVERIFY(read);
        // Both the number the reader gives by counting and the number visible in the picture must
        // agree with the loop.
        QCOMPARE(read->number, frame);
        QCOMPARE(number_shown(read->preview), frame);
    }

    // From here on the length is known and seeking is allowed; the loop below seeks only after
    // this call.
    reader.adopt_index(std::make_shared<const VideoIndex>(scan_video_index(fs_path(path))));
    QCOMPARE(reader.frame_count(), 60);
    // After frames 0 to 2 these go far ahead, then back to near the start, then to the very last
    // frame.
    for (const int target : {37, 1, 59}) {
        reader.seek(target);
        const std::optional<DecodedFrame> read = reader.read();
        QVERIFY(read);
        QCOMPARE(number_shown(read->preview), target);
        // The reader's time counts from the first frame, while the timestamps in a file may start
        // above zero, so the first one is subtracted. A frame lasts 40 ms, so a tolerance of 1 ms
        // cannot hide a wrong neighbour.
        QVERIFY(std::abs(read->seconds - (times[std::size_t(target)] - times[0])) < 1e-3);
    }
}

// Builds the QApplication before the test object, as the tests create widgets. The moc include
// below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOpening)
#include "test_opening.moc"
