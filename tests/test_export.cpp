/*
 * Checks the saving of ticked frames by comparing the files on disk and the message boxes with
 * exact expected values. Tests of names, time stamps and the numbered writer call the export
 * functions directly. The others give an App its gallery or a real clip, tick boxes, call
 * save_checked_frames() and then read the folder back. The clock is replaced by a fixed time, so
 * that every file name can be predicted. File size limit, environment and effective user belong to
 * the whole process, so guard objects change them for one scope and put them back.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "export/new_file_writer.h"
#include "export/output_name.h"
#include "fixtures.h"
#include "modal_watcher.h"
#include "progress_watcher.h"
#include "reference_decode.h"

namespace {

// 2024-05-06 07:08:09 local time.
std::tm fixed_time() {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so 2024 is stored as 124 and May as 4.
    time.tm_year = 2024 - 1900;
    time.tm_mon = 4;
    time.tm_mday = 6;
    time.tm_hour = 7;
    time.tm_min = 8;
    time.tm_sec = 9;
    return time;
}
// The text form of fixed_time(), written out by hand so that it does not depend on the code under
// test. Change the two together: saved_name() and the expected names build on it.
constexpr auto kFixedStamp = "20240506070809";

// The same seed gives the same pixels, and different seeds tell frames apart. The upper bound 256
// is exclusive, so values span 0 to 255. Noise hardly compresses as PNG, which the tests with a
// file size limit rely on. cv::Mat takes rows first, hence height before width.
cv::Mat noise_frame(int width, int height, std::uint64_t seed) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// One colour throughout, so the PNG stays tiny. The shade must lie in 0 to 255 for the three
// channels to fit a byte: 40 gives 40, 215 and 20.
cv::Mat flat_frame(int width, int height, int shade) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(shade, 255 - shade, shade / 2));
}

// Everything in the folder, hidden entries and sub-folders included, by name.
QStringList folder_entries(const QString& folder) {
    // Listing hidden entries makes a leftover dot-named temporary file show up in a comparison. A
    // folder that does not exist gives an empty list, just as an empty one does, so a test that
    // cares about the difference has to ask for the folder itself.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The system's description of an error number, in the language of the running locale.
QString error_text(int error_number) {
    return QString::fromStdString(std::error_code(error_number, std::generic_category()).message());
}

// The serial is padded to at least three digits and never cut: 7 becomes 007, while 1000 would
// stay 1000.
QString saved_name(const QString& base, int serial) {
    return QString("%1_%2_%3.png").arg(base, kFixedStamp).arg(serial, 3, 10, QChar('0'));
}

// Lowers this process's file size limit for its lifetime, so that writing a larger file fails
// with the kernel's own "File too large".
class FileSizeLimit {
public:
    // The limit holds for every file the process writes, so the object should live only around the
    // save it is meant to disturb.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Without this the kernel ends the process instead of failing the write.
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        // The limit is lowered only after the signal is ignored; the other way round, a write in
        // between could end the process.
        rlimit lowered = saved;
        // Only the soft limit changes. The hard limit stays where it was, which lets an ordinary
        // user raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit goes back up before the old signal handler returns,
        // so the low limit is never in force with a handler that would end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }
    // A copy would put the old limit back at its own end, while the original still counts on the
    // low one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previous_handler)(int) = SIG_DFL;
};

// Sets an environment variable for its lifetime.
class ScopedEnvironment {
public:
    // The old state is read in the initialisers, before qputenv() in the body replaces it.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name(name), had(qEnvironmentVariableIsSet(name)), saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // An unset variable and an empty one are different to programs that read them, so a
        // variable that did not exist is removed again rather than set to nothing.
        if (had) {
            qputenv(name, saved);
        } else {
            qunsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the text must outlive the object. The callers pass string
    // literals.
    const char* name;
    bool had;
    QByteArray saved;
};

// Root may write into any folder, read-only or not. Where the tests run as root, the folders are
// given to "nobody" and the save runs as that user, whom their permissions hold back as they hold
// back a user of an installed program.
constexpr uid_t kUnprivilegedUser = 65534;

// Hands the root folder and everything below it to the unprivileged user and returns false at the
// first entry that cannot be changed. Without root there is nothing to do, since permissions
// already bind the running user. Call it once the tree is filled: entries made later by root would
// still belong to root.
bool give_to_unprivileged_user(const QString& root) {
    if (::geteuid() != 0) return true;
    // lchown() changes a link itself and not its target, so a link in the tree cannot give away a
    // folder outside it.
    if (::lchown(root.toLocal8Bit().constData(), kUnprivilegedUser, kUnprivilegedUser) != 0) {
        return false;
    }
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QByteArray path = entries.next().toLocal8Bit();
        if (::lchown(path.constData(), kUnprivilegedUser, kUnprivilegedUser) != 0) return false;
    }
    return true;
}

// Changes only the effective user. The real user stays root, which is what allows the destructor
// to switch back. Groups are left as they are.
class AsUnprivilegedUser {
public:
    // Stays false for an ordinary user and also when seteuid() fails, so the destructor undoes
    // only a switch that took place.
    AsUnprivilegedUser() : switched(::geteuid() == 0 && ::seteuid(kUnprivilegedUser) == 0) {}
    ~AsUnprivilegedUser() {
        // Carrying on as the wrong user would make later tests fail for reasons of their own, so
        // the whole run ends here.
        if (switched && ::seteuid(0) != 0) qFatal("cannot return to root");
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
    // Asks the system instead of reading `switched`: an ordinary user never switches yet is
    // unprivileged, and a failed switch leaves root in place and gives false.
    bool unprivileged() const { return ::geteuid() != 0; }

private:
    bool switched;
};

// Every PNG file under the folder, at any depth.
QStringList pngs_under(const QString& root) {
    QStringList found;
    QDirIterator files(root, {"*.png"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) found << files.next();
    return found;
}

}  // namespace

// Saving the ticked frames as PNG files: their names, their pixels, the reports, and that a save
// never overwrites or half-writes a file.
class TestExport : public QObject {
    Q_OBJECT

private slots:
    // Qt Test does not run a slot ending in _data as a test of its own. It calls it to fill a
    // table and then runs the slot of the same name once per row, so the two names must match and
    // the column names must equal those in QFETCH.
    void open_folder_button_hands_the_folder_to_the_desktop_data();
    void open_folder_button_hands_the_folder_to_the_desktop();
    void file_name_data();
    void file_name();
    void name_of_odd_bytes_data();
    void name_of_odd_bytes();
    void time_stamp_data();
    void time_stamp();
    void writer_skips_taken_names_and_leaves_them_alone();

    void ticked_frames_are_saved_at_full_size_in_gallery_order();
    void a_second_save_in_the_same_second_overwrites_nothing();
    void nothing_ticked_warns_and_writes_nothing();
    void output_folder_data();
    void output_folder();
    void an_installed_program_saves_to_the_pictures_folder_data();
    void an_installed_program_saves_to_the_pictures_folder();
    void a_file_that_cannot_be_written_is_reported_after_the_others();
    void many_failures_keep_the_box_within_the_screen_and_list_every_file();

    void frames_keep_the_name_of_their_video_after_a_failed_open();
    void saved_still_of_a_turned_phone_clip_stands_upright_data();
    void saved_still_of_a_turned_phone_clip_stands_upright();
    void stills_of_an_oddly_named_video_have_readable_names_data();
    void stills_of_an_oddly_named_video_have_readable_names();

    void a_stopped_save_keeps_whole_files_data();
    void a_stopped_save_keeps_whole_files();

private:
    // A window that saves into its own folder at the fixed time.
    struct Fixture {
        // The folder and the clock are set before anything can be saved, so that no still lands
        // beside the test program.
        Fixture() {
            app.base_dir = base.path().toStdString();
            app.save_clock = fixed_time;
            app.show();
        }
        // Members are destroyed in reverse order: the watcher first, then the window, and the
        // temporary folder last, when nothing uses it any more.
        QTemporaryDir base;
        App app;
        ModalWatcher watcher;
        // Only the expected path. The folder is not made here, so a test can tell whether a save
        // created it.
        QString output() const { return base.filePath("output"); }
    };
    // A gallery of `frames` taken from the video clip.final.mp4.
    [[nodiscard]] static bool fill_gallery(Fixture& fixture, const std::vector<cv::Mat>& frames);
};

// Sets the state that detecting scenes would otherwise leave behind, without opening a video; the
// path only lends its name to the files and need not exist. The thumbnails are built after the
// stills are set, and the final comparison makes sure there is one tick box per frame before tests
// index into checked_vars.
bool TestExport::fill_gallery(Fixture& fixture, const std::vector<cv::Mat>& frames) {
    if (!fixture.base.isValid()) return false;
    App& app = fixture.app;
    app.frames_video_path = "/videos/clip.final.mp4";
    app.extracted_frames = as_stills(frames);
    app._display_thumbnails();
    return app.checked_vars.size() == frames.size();
}

void TestExport::file_name_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("expected");

    const QString stamp = kFixedStamp;
    QTest::newRow("last extension only")
        << "/videos/clip.final.mp4" << 1 << "clip.final_" + stamp + "_001.png";
    // Cutting at the last dot would leave an empty name here, and a lone dot in the next row, so
    // in both cases the whole name is kept.
    QTest::newRow("dotfile keeps its name") << "/videos/.mp4" << 2 << ".mp4_" + stamp + "_002.png";
    QTest::newRow("only dots before the extension")
        << "/videos/..mp4" << 3 << "..mp4_" + stamp + "_003.png";
    QTest::newRow("no extension") << "/videos/clip" << 4 << "clip_" + stamp + "_004.png";
    QTest::newRow("colon and question mark")
        << "/videos/a:b?c.mov" << 5 << "a_b_c_" + stamp + "_005.png";
    // Each of the eight characters becomes one underscore and the digits between them show that
    // nothing else is lost. The slash is missing from the row because it separates folders.
    QTest::newRow("every character that can stand in a name")
        << R"(/videos/1\2*3:4?5"6<7>8|9.mkv)" << 6 << "1_2_3_4_5_6_7_8_9_" + stamp + "_006.png";
    QTest::newRow("plain name unchanged")
        << "/videos/夏の海 (1)-final.mp4" << 7 << "夏の海 (1)-final_" + stamp + "_007.png";
    // The last serial that fills the three digits; the next row shows that the number then grows
    // wider instead of wrapping or being cut.
    QTest::newRow("serial 999") << "/v/a.mp4" << 999 << "a_" + stamp + "_999.png";
    QTest::newRow("serial 1000") << "/v/a.mp4" << 1000 << "a_" + stamp + "_1000.png";
    // 23 bytes of "_stamp_001.png" leave 232 for the name: 77 three-byte characters.
    QTest::newRow("overlong name cut at a character")
        << "/v/" + QString(300, QChar(0x3042)) + ".mp4" << 1
        << QString(77, QChar(0x3042)) + "_" + stamp + "_001.png";
}

void TestExport::file_name() {
    QFETCH(QString, video);
    QFETCH(int, serial);
    QFETCH(QString, expected);

    // The folder and the extension go first, then the remaining name is cleaned, and only then are
    // the stamp and serial added. The cutting of long names therefore never touches the stamp, the
    // serial or ".png".
    const std::string base = clean_base_name(video_base_name(video.toStdString()));
    const std::string name = output_file_name(base, time_stamp_text(fixed_time()), serial);
    QCOMPARE(QString::fromStdString(name), expected);
    // The limit counts bytes, not characters. The overlong row comes to 77 * 3 + 23 = 254 bytes:
    // one byte is left over, and another character would need three.
    QVERIFY(name.size() <= kMaxFileNameBytes);
}

// Names that are bytes rather than text, or text that a file name cannot show.
void TestExport::name_of_odd_bytes_data() {
    QTest::addColumn<QByteArray>("video");
    QTest::addColumn<QString>("base");

    QTest::newRow("Shift_JIS, as old Windows archives unpack")
        << QByteArray("/v/\x83\x65\x83\x58\x83\x67\x93\xae\x89\xe6 (1).mp4") << "テスト動画 (1)";
    // Each of these characters is a single byte, so three bytes must give three characters and not
    // be read as pairs.
    QTest::newRow("Shift_JIS half-width katakana") << QByteArray("/v/\xb6\xd2\xd7.mp4") << "ｶﾒﾗ";
    // The second byte of the first character, 0x5c, is also the ASCII backslash. The bytes have to
    // be decoded before forbidden characters are replaced, or this character would be torn in two.
    QTest::newRow("Shift_JIS whose second byte is a backslash")
        << QByteArray("/v/\x83\x5c\x83\x74\x83\x67.mp4") << "ソフト";
    // The space after the first stray byte survives: only the byte that cannot be decoded is
    // replaced, not its neighbour.
    QTest::newRow("neither UTF-8 nor Shift_JIS: each stray byte replaced")
        << QByteArray("/v/caf\xe9 \xff.mp4") << "caf_ _";
    QTest::newRow("newline, carriage return and tab")
        << QByteArray("/v/line one\nline\rtwo\tend.mp4") << "line one_line_two_end";
    // The C1 control is two bytes in UTF-8 but one character, so it gives one underscore. The
    // literal is split before "d.mp4" because d is a hexadecimal digit and would otherwise be read
    // as part of the \x85 escape.
    QTest::newRow("escape, DEL and a C1 control") << QByteArray(
                                                         "/v/a\x1b[31mb\x7f c\xc2\x85"
                                                         "d.mp4")
                                                  << "a_[31mb_ c_d";
}

void TestExport::name_of_odd_bytes() {
    QFETCH(QByteArray, video);
    QFETCH(QString, base);
    const std::string name = output_file_name(clean_base_name(video_base_name(video.toStdString())),
                                              time_stamp_text(fixed_time()), 1);
    QCOMPARE(QString::fromStdString(name), base + "_" + kFixedStamp + "_001.png");
    // Text a file manager shows as it is.
    QCOMPARE(QString::fromUtf8(name).toUtf8(), QByteArray::fromStdString(name));
}

void TestExport::time_stamp_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("expected");

    QTest::newRow("leading zeros") << 2024 << 5 << 6 << 7 << 8 << 9 << "20240506070809";
    // The hour 23 shows that no 12-hour form is used, and December that the month, stored as 11,
    // is counted up by one in the text.
    QTest::newRow("24-hour clock") << 1999 << 12 << 31 << 23 << 59 << 58 << "19991231235958";
}

void TestExport::time_stamp() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, expected);

    std::tm time{};
    // The rows hold calendar values, which are turned here into the counts of std::tm: 1999
    // becomes 99 and December 11.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    QCOMPARE(QString::fromStdString(time_stamp_text(time)), expected);
}

// The names n_1 and n_2 are taken, one by a file and one by a folder, so the writer has to go on
// to n_3. The serial is passed in as the first number to try and comes back as the number used,
// not the one after it.
void TestExport::writer_skips_taken_names_and_leaves_them_alone() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::filesystem::path directory = folder.path().toStdString();
    std::ofstream(directory / "n_1") << "someone else's file";
    std::filesystem::create_directory(directory / "n_2");

    const std::vector<unsigned char> bytes{1, 2, 3, 4, 5};
    int serial = 1;
    const auto written = write_new_numbered_file(
        directory, bytes, serial, [](int number) { return "n_" + std::to_string(number); });

    QCOMPARE(serial, 3);
    QCOMPARE(written, directory / "n_3");
    QVERIFY(is_complete_file(written, bytes.size()));
    QFile result(QString::fromStdString(written.string()));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("\x01\x02\x03\x04\x05"));
    QFile kept(folder.filePath("n_1"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("someone else's file"));
    // The list includes hidden entries, so it also shows that no temporary file stays behind.
    QCOMPARE(folder_entries(folder.path()), QStringList({"n_1", "n_2", "n_3"}));
}

void TestExport::ticked_frames_are_saved_at_full_size_in_gallery_order() {
    Fixture fixture;
    std::vector<cv::Mat> frames;
    // Six seeds give six different pictures, so saving the wrong frame cannot go unnoticed.
    for (int i = 0; i < 6; ++i) frames.push_back(noise_frame(640, 360, 100 + i));
    QVERIFY(fill_gallery(fixture, frames));
    App& app = fixture.app;
    // A later open that failed must not rename the gallery's frames.
    app.video_path = "/videos/other.mp4";
    // Serials count the saved files and not the places in the gallery: frames 2 and 5 become 001
    // and 002.
    app.checked_vars[2]->setChecked(true);
    app.checked_vars[5]->setChecked(true);
    // Puts the window into its playing state by hand, flag and button text alike, to show that a
    // save pauses playback and resets both.
    app.is_playing = true;
    app.play_btn->setText("❚❚ 一時停止");

    app.save_checked_frames();

    QVERIFY(!app.is_playing);
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    // Each box is summed up as its title, a bar and its text; the whole list is compared, so an
    // extra box fails the test too.
    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList{"成功|2 フレームの保存に成功しました。\n場所: " + fixture.output()});
    QCOMPARE(fixture.watcher.boxes.front().icon, QMessageBox::Information);
    const QStringList names{saved_name("clip.final", 1), saved_name("clip.final", 2)};
    QCOMPARE(folder_entries(fixture.output()), names);
    // PNG loses nothing, so the pixels read back must equal the frame exactly, at its full size.
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(names[0]).toStdString()),
                        frames[2]));
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(names[1]).toStdString()),
                        frames[5]));
}

// The clock stands still, so both saves get the same stamp and only the serial can keep their
// files apart. The second save has to pass over 001 and 002 and write 003 and 004.
void TestExport::a_second_save_in_the_same_second_overwrites_nothing() {
    Fixture fixture;
    std::vector<cv::Mat> first(6, flat_frame(64, 48, 10));
    first[2] = noise_frame(64, 48, 1);
    first[5] = noise_frame(64, 48, 2);
    QVERIFY(fill_gallery(fixture, first));
    App& app = fixture.app;
    app.checked_vars[2]->setChecked(true);
    app.checked_vars[5]->setChecked(true);

    app.save_checked_frames();
    std::vector<cv::Mat> second = first;
    second[2] = noise_frame(64, 48, 3);
    second[5] = noise_frame(64, 48, 4);
    // The stills are exchanged without building the thumbnails anew, so the ticks on 2 and 5 stay
    // set for the second save.
    app.extracted_frames = as_stills(second);
    app.save_checked_frames();

    const QString success = "成功|2 フレームの保存に成功しました。\n場所: " + fixture.output();
    QCOMPARE(box_summaries(fixture.watcher.boxes), QStringList({success, success}));
    QStringList names;
    for (int serial = 1; serial <= 4; ++serial) names << saved_name("clip.final", serial);
    QCOMPARE(folder_entries(fixture.output()), names);
    // In the order of the serials: the first save's two frames, still unchanged, and then the
    // second save's.
    const std::vector<cv::Mat> expected{first[2], first[5], second[2], second[5]};
    for (int i = 0; i < 4; ++i) {
        const auto path = QDir(fixture.output()).filePath(names[i]).toStdString();
        QVERIFY2(same_pixels(cv::imread(path), expected[i]), qPrintable(names[i]));
    }
}

void TestExport::nothing_ticked_warns_and_writes_nothing() {
    Fixture fixture;
    QVERIFY(fill_gallery(fixture, {flat_frame(64, 48, 1), flat_frame(64, 48, 2)}));
    App& app = fixture.app;
    app.is_playing = true;
    app.play_btn->setText("❚❚ 一時停止");

    app.save_checked_frames();

    QVERIFY(!app.is_playing);
    QCOMPARE(app.play_btn->text(), QString("▶ 再生"));
    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList{"警告|保存するフレームにチェックを入れてください。"});
    QCOMPARE(fixture.watcher.boxes.front().icon, QMessageBox::Warning);
    // The folder itself must not appear, which is more than being empty.
    QVERIFY(!QFile::exists(fixture.output()));
}

void TestExport::output_folder_data() {
    // What keeps `output` beside the program from being written: "read-only folder" (the
    // program's), "read-only output", "file named output", or nothing.
    QTest::addColumn<QString>("hindrance");
    // A file stands where the pictures folder would be made.
    QTest::addColumn<bool>("pictures_blocked");
    // The folder the stills land in: "program" (its `output`), "pictures" (its `Zelvoro`), or
    // empty when the save fails.
    QTest::addColumn<QString>("used");

    QTest::newRow("beside the program, which can be written") << "" << false << "program";
    QTest::newRow("the program's folder is read-only") << "read-only folder" << false << "pictures";
    QTest::newRow("output is read-only") << "read-only output" << false << "pictures";
    QTest::newRow("a file is named output") << "file named output" << false << "pictures";
    QTest::newRow("neither folder can be made") << "file named output" << true << "";
}

// Builds a program folder and a home folder in one temporary tree, puts the row's hindrance in
// place, saves one still and looks for it in the whole tree. The order of the set-up matters:
// files first, then their owner, then the permissions, and only then the window and the save.
void TestExport::output_folder() {
    QFETCH(QString, hindrance);
    QFETCH(bool, pictures_blocked);
    QFETCH(QString, used);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath("program");
    const QString home = root.filePath("home");
    // The desktop names the pictures folder; a Japanese one calls it 写真 or ピクチャ.
    const QString pictures = home + "/写真";
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(home + "/.config"));
    // Qt reads this file to find the pictures folder and puts the home folder in place of $HOME,
    // so HOME and XDG_CONFIG_HOME must both point into the tree. The pictures folder itself is not
    // created, which leaves that to the save.
    QVERIFY(write_file(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/写真\"\n"));
    const ScopedEnvironment home_variable("HOME", home.toLocal8Bit());
    const ScopedEnvironment config_variable("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    if (hindrance == "read-only output") QVERIFY(QDir(program).mkdir("output"));
    if (hindrance == "file named output") {
        QVERIFY(write_file(program + "/output", "not a folder"));
    }
    if (pictures_blocked) QVERIFY(write_file(pictures, "not a folder"));
    QVERIFY(give_to_unprivileged_user(root.path()));
    if (hindrance == "read-only folder") {
        // Read and execute without write: the folder can be entered and listed, but nothing can be
        // created in it.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                   QFile::ReadOther | QFile::ExeOther));
    }
    if (hindrance == "read-only output") {
        QVERIFY(QFile::setPermissions(program + "/output", QFile::ReadOwner | QFile::ExeOwner));
    }

    ModalWatcher watcher;
    App app;
    app.base_dir = fs_path(program);
    app.save_clock = fixed_time;
    app.show();
    const std::vector<cv::Mat> frames{noise_frame(96, 64, 11), noise_frame(96, 64, 12)};
    app.frames_video_path = "/videos/clip.final.mp4";
    app.extracted_frames = as_stills(frames);
    app._display_thumbnails();
    QCOMPARE(app.checked_vars.size(), frames.size());
    app.checked_vars[1]->setChecked(true);
    {
        // Only the save runs as the other user. The block ends before the results are read, and
        // the destructor switches back even when the QVERIFY below leaves the test early.
        const AsUnprivilegedUser user;
        QVERIFY(user.unprivileged());
        app.save_checked_frames();
    }

    if (used.isEmpty()) {
        // A plain file stands where the parent of the Zelvoro folder should be, so making the
        // folder fails with ENOTDIR. The box names the pictures path, the second choice, and not
        // the `output` that failed before it.
        QCOMPARE(box_summaries(watcher.boxes),
                 QStringList{"エラー|保存中にエラーが発生しました: " + error_text(ENOTDIR) + ": " +
                             pictures + "/Zelvoro"});
        QCOMPARE(watcher.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(pngs_under(root.path()), QStringList());
    } else {
        const QString folder = used == "program" ? program + "/output" : pictures + "/Zelvoro";
        QCOMPARE(box_summaries(watcher.boxes),
                 QStringList{"成功|1 フレームの保存に成功しました。\n場所: " + folder});
        const QString saved = folder + "/" + saved_name("clip.final", 1);
        // Nothing anywhere else: the pictures folder is not touched while the program's serves.
        QCOMPARE(pngs_under(root.path()), QStringList{saved});
        QVERIFY(same_pixels(cv::imread(saved.toStdString()), frames[1]));
        if (used == "program") QVERIFY(!QFileInfo::exists(pictures));
    }
    // The file in the way must come through the save untouched, whichever folder was used.
    if (hindrance == "file named output") {
        QFile blocker(program + "/output");
        QVERIFY(blocker.open(QIODevice::ReadOnly));
        QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
    }
}

void TestExport::a_file_that_cannot_be_written_is_reported_after_the_others() {
    Fixture fixture;
    // Flat frames compress to a few hundred bytes; noise stays at about 230 kB.
    const std::vector<cv::Mat> frames{flat_frame(320, 240, 40), noise_frame(320, 240, 7),
                                      flat_frame(320, 240, 90)};
    QVERIFY(fill_gallery(fixture, frames));
    for (QCheckBox* tick : fixture.app.checked_vars) tick->setChecked(true);

    {
        // 64 * 1024 = 65536 bytes lies between the few hundred bytes of a flat frame and the 230
        // kB of noise (320 * 240 * 3 = 230400), so only the middle frame fails.
        const FileSizeLimit limit(64 * 1024);
        fixture.app.save_checked_frames();
    }

    // The failed frame keeps its serial: the file after it is still 003, and 002 remains a gap.
    const QString failed = saved_name("clip.final", 2);
    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList({"成功|2 フレームの保存に成功しました。\n場所: " + fixture.output(),
                          "保存エラー|以下のファイルの保存に失敗しました:\n" + failed +
                              " (IOエラー: " + error_text(EFBIG) + ")"}));
    QCOMPARE(fixture.watcher.boxes.back().icon, QMessageBox::Critical);
    // No trace of the failed file, not even its temporary file.
    const QStringList names{saved_name("clip.final", 1), saved_name("clip.final", 3)};
    QCOMPARE(folder_entries(fixture.output()), names);
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(names[0]).toStdString()),
                        frames[0]));
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(names[1]).toStdString()),
                        frames[2]));
}

// A full disk fails every file: the box names the first ten and counts the rest, and its details
// name every one.
void TestExport::many_failures_keep_the_box_within_the_screen_and_list_every_file() {
    Fixture fixture;
    std::vector<cv::Mat> frames;
    // Every frame is noise of about 230 kB, far above the limit set below, so that all 200 fail.
    for (int i = 0; i < 200; ++i) frames.push_back(noise_frame(320, 240, 500 + i));
    QVERIFY(fill_gallery(fixture, frames));
    for (QCheckBox* tick : fixture.app.checked_vars) tick->setChecked(true);

    {
        const FileSizeLimit limit(64 * 1024);
        fixture.app.save_checked_frames();
    }

    // One box only: with nothing saved there is no success to report.
    QCOMPARE(fixture.watcher.boxes.size(), 1);
    const ShownBox& box = fixture.watcher.boxes.front();
    QCOMPARE(box.title, QString("保存エラー"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString failure = " (IOエラー: " + error_text(EFBIG) + ")";
    QStringList first_ten;
    for (int serial = 1; serial <= 10; ++serial) {
        first_ten << saved_name("clip.final", serial) + failure;
    }
    // Ten names are spelled out and the remaining 200 - 10 = 190 are counted.
    QCOMPARE(box.text,
             "以下のファイルの保存に失敗しました:\n" + first_ten.join(", ") + "\n…ほか 190 件");
    const QStringList details = box.details.split('\n');
    QCOMPARE(details.size(), 200);
    for (int serial = 1; serial <= 200; ++serial) {
        QCOMPARE(details[serial - 1], saved_name("clip.final", serial) + failure);
    }
    // The available area leaves out panels and docks, so the box must fit into what a user can
    // really see.
    const QRect screen = fixture.app.screen()->availableGeometry();
    QVERIFY2(box.frame.height() <= screen.height(),
             qPrintable(QString("%1 > %2").arg(box.frame.height()).arg(screen.height())));
    // None of the 200 failures may leave a partial or temporary file.
    QCOMPARE(folder_entries(fixture.output()), QStringList());
}

void TestExport::an_installed_program_saves_to_the_pictures_folder_data() {
    // The program's folder; "@" stands for a fresh temporary folder.
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("installed");
    QTest::newRow("/usr/bin, as the package installs it") << "/usr/bin" << true;
    QTest::newRow("/bin, a link into /usr") << "/bin" << true;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
    QTest::newRow("under /opt") << "/opt/zelvoro/bin" << true;
    // The path lies in the temporary folder and does not look like a system folder; only following
    // the link shows that it is one.
    QTest::newRow("a link to /usr/bin") << "@/link" << true;
    // The counterpart: the path contains "/usr/bin" but does not begin with it, so a mere search
    // for the text would get this row wrong.
    QTest::newRow("a build folder whose path has usr in it") << "@/usr/bin" << false;
}

// Whoever runs it, root too: a system folder is never written to, even where it could be.
void TestExport::an_installed_program_saves_to_the_pictures_folder() {
    QFETCH(QString, program);
    QFETCH(bool, installed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    program.replace('@', root.path());
    // Only the rows with "@" need a folder made; the others name system paths, which the test
    // leaves alone.
    if (program.startsWith(root.path())) QVERIFY(QDir().mkpath(root.filePath("usr/bin")));
    QVERIFY(QFile::link("/usr/bin", root.filePath("link")));
    // This home has no user-dirs.dirs, so the pictures folder falls back to "Pictures" in the home
    // folder.
    const QString home = root.filePath("home");
    QVERIFY(QDir().mkpath(home));
    const ScopedEnvironment home_variable("HOME", home.toLocal8Bit());
    const ScopedEnvironment config_variable("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    // The machine may already have such a folder, so its presence is noted beforehand and compared
    // afterwards instead of being expected to be missing.
    const bool had_output = QFileInfo::exists(program + "/output");

    ModalWatcher watcher;
    App app;
    app.base_dir = fs_path(program);
    app.save_clock = fixed_time;
    app.show();
    const std::vector<cv::Mat> frames{noise_frame(96, 64, 21)};
    app.frames_video_path = "/videos/clip.final.mp4";
    app.extracted_frames = as_stills(frames);
    app._display_thumbnails();
    app.toggle_check_all();
    app.save_checked_frames();

    const QString folder = installed ? home + "/Pictures/Zelvoro" : program + "/output";
    QCOMPARE(box_summaries(watcher.boxes),
             QStringList{"成功|1 フレームの保存に成功しました。\n場所: " + folder});
    QVERIFY(same_pixels(cv::imread((folder + "/" + saved_name("clip.final", 1)).toStdString()),
                        frames[0]));
    if (installed) QCOMPARE(QFileInfo::exists(program + "/output"), had_output);
}

void TestExport::frames_keep_the_name_of_their_video_after_a_failed_open() {
    Fixture fixture;
    QVERIFY(fixture.base.isValid());
    const QString clip = fixture.base.filePath("harbour.mp4");
    QVERIFY(make_clip(clip, "testsrc2=size=160x120:rate=25", 1, 0));
    const QString broken = fixture.base.filePath("broken.mp4");
    QFile garbage(broken);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a video");
    garbage.close();
    App& app = fixture.app;

    app.select_video_from_path(clip.toStdString());
    app.detect_scenes();
    QVERIFY(!app.checked_vars.empty());
    // The failed open shows its error box, but the gallery still holds the stills of the first
    // clip. The tick and the save below act on those, so the file must be called harbour and not
    // broken.
    app.select_video_from_path(broken.toStdString());
    app.checked_vars[0]->setChecked(true);
    app.save_checked_frames();

    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList({"エラー|動画ファイルを開けませんでした。",
                          "成功|1 フレームの保存に成功しました。\n場所: " + fixture.output()}));
    const QString name = saved_name("harbour", 1);
    QCOMPARE(folder_entries(fixture.output()), QStringList{name});
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(name).toStdString()),
                        app.extracted_frames[0].picture()));
}

void TestExport::saved_still_of_a_turned_phone_clip_stands_upright_data() {
    QTest::addColumn<int>("degrees");
    QTest::newRow("90°") << 90;
    QTest::newRow("-90°") << -90;
    QTest::newRow("180°") << 180;
}

// A portrait picture, whose text and colour bars look different turned, that the display matrix
// turns as a phone records it: the saved PNG is ffmpeg's own upright frame.
void TestExport::saved_still_of_a_turned_phone_clip_stands_upright() {
    QFETCH(int, degrees);
    Fixture fixture;
    QVERIFY(fixture.base.isValid());
    const QString upright = fixture.base.filePath("upright.mp4");
    QVERIFY(make_clip(upright, "testsrc2=size=180x320:rate=30", 1));
    const QString clip = fixture.base.filePath("phone.mp4");
    // Copying the stream leaves the encoded picture as it is and adds only the rotation, so an
    // upright result has to come from applying it.
    QVERIFY(run_ffmpeg(
        {"-i", upright, "-c", "copy", "-metadata:s:v:0", QString("rotate=%1").arg(degrees), clip}));
    const std::vector<cv::Mat> expected = ffmpeg_png_frames(clip);
    QVERIFY(!expected.empty());
    // Makes sure the clip really is turned: a quarter turn swaps the sides of 180x320 and makes it
    // 320 wide, a half turn keeps 180. If the rotation were lost on the way, the comparison at the
    // end would prove nothing.
    QCOMPARE(expected[0].cols, degrees == 180 ? 180 : 320);
    App& app = fixture.app;

    app.select_video_from_path(fs_path(clip));
    app.detect_scenes();
    // The clip is a single scene, so there is one still, and it is compared with the clip's first
    // frame.
    QCOMPARE(app.checked_vars.size(), std::size_t(1));
    app.checked_vars[0]->setChecked(true);
    app.save_checked_frames();

    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList{"成功|1 フレームの保存に成功しました。\n場所: " + fixture.output()});
    const cv::Mat saved =
        cv::imread(QDir(fixture.output()).filePath(saved_name("phone", 1)).toStdString());
    QVERIFY(same_pixels(saved, expected[0]));
}

void TestExport::stills_of_an_oddly_named_video_have_readable_names_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("Shift_JIS bytes") << QByteArray("\x8a\x43\x82\xcc\x93\xfa.mp4") << "海の日";
    QTest::newRow("a newline") << QByteArray("harbour\nat dusk.mp4") << "harbour_at dusk";
}

// The video opened, its scenes detected and a still saved, as the user does.
void TestExport::stills_of_an_oddly_named_video_have_readable_names() {
    QFETCH(QByteArray, name);
    QFETCH(QString, base);
    Fixture fixture;
    QVERIFY(fixture.base.isValid());
    const QString made = fixture.base.filePath("made.mp4");
    QVERIFY(make_clip(made, "testsrc2=size=160x120:rate=25", 1, 0));
    // The name is joined as raw bytes. Going through QString would change bytes that are not valid
    // UTF-8, so the clip is made under a plain name and renamed afterwards.
    const std::filesystem::path video = fs_path(fixture.base.path()) / name.toStdString();
    std::filesystem::rename(fs_path(made), video);
    App& app = fixture.app;

    app.select_video_from_path(video);
    app.detect_scenes();
    QVERIFY(!app.checked_vars.empty());
    app.checked_vars[0]->setChecked(true);
    app.save_checked_frames();

    QCOMPARE(box_summaries(fixture.watcher.boxes),
             QStringList{"成功|1 フレームの保存に成功しました。\n場所: " + fixture.output()});
    const QString saved = saved_name(base, 1);
    QCOMPARE(folder_entries(fixture.output()), QStringList{saved});
    QVERIFY(same_pixels(cv::imread(QDir(fixture.output()).filePath(saved).toStdString()),
                        app.extracted_frames[0].picture()));
}

void TestExport::a_stopped_save_keeps_whole_files_data() {
    QTest::addColumn<bool>("by_closing");
    QTest::newRow("キャンセル pressed") << false;
    QTest::newRow("window closed") << true;
}

// Stops a save that is under way, by the cancel button or by closing the window, and checks what
// is left: fewer files than frames, each of them whole, and no gap in the serials.
void TestExport::a_stopped_save_keeps_whole_files() {
    QFETCH(bool, by_closing);
    Fixture fixture;
    // Full-HD grain: each takes the encoder a while, so that the save lasts seconds.
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(noise_frame(1920, 1080, 200 + i));
    QVERIFY(fill_gallery(fixture, frames));
    App& app = fixture.app;
    app.toggle_check_all();

    App* window = &app;
    // Runs while save_checked_frames() below has not yet returned, so closing the window here
    // happens in the middle of the save.
    ProgressWatcher progress([&](QProgressDialog& dialog) {
        if (by_closing) {
            window->close();
        } else {
            press_cancel(dialog);
        }
    });
    app.save_checked_frames();

    QVERIFY(progress.seen);
    QCOMPARE(progress.label, QString("画像を保存中…"));
    QCOMPARE(progress.maximum, 16);
    // The stop came after at least one step, so the test does cover a save that was partly done.
    QVERIFY(progress.steps_when_acted > 0);
    const QStringList saved = folder_entries(fixture.output());
    // A file being written at the moment of the stop may still be finished, so the count can
    // exceed the steps seen, but it must stay below 16.
    QVERIFY2(saved.size() >= progress.steps_when_acted && saved.size() < 16,
             qPrintable(saved.join(", ")));
    for (int serial = 1; serial <= saved.size(); ++serial) {
        QCOMPARE(saved[serial - 1], saved_name("clip.final", serial));
        // Serial n holds frame n - 1, and a file cut short could not match it pixel for pixel.
        QVERIFY(same_pixels(
            cv::imread(QDir(fixture.output()).filePath(saved[serial - 1]).toStdString()),
            frames[std::size_t(serial - 1)]));
    }
    // Closing the window ends the save without a box, while cancelling reports how many files were
    // kept. That number must be the one found on disk.
    const QStringList expected_boxes =
        by_closing
            ? QStringList{}
            : QStringList{QString("情報|保存をキャンセルしました。%1 フレームは保存済みです。"
                                  "\n場所: %2")
                              .arg(saved.size())
                              .arg(fixture.output())};
    QCOMPARE(box_summaries(fixture.watcher.boxes), expected_boxes);
    QCOMPARE(shown_progress_dialog(), nullptr);
}

void TestExport::open_folder_button_hands_the_folder_to_the_desktop_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("desktop_opens");
    QTest::newRow("OK, the default, leaves the folder alone") << QString() << true;
    QTest::newRow("the desktop opens the folder") << "フォルダを開く" << true;
    QTest::newRow("the desktop cannot open it") << "フォルダを開く" << false;
}

// The success box offers "フォルダを開く" beside OK, which stays the default; pressing it hands
// the output folder to the desktop, and a desktop that cannot show it is told of.
void TestExport::open_folder_button_hands_the_folder_to_the_desktop() {
    QFETCH(QString, button);
    QFETCH(bool, desktop_opens);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    App app;
    app.base_dir = base.path().toStdString();
    app.save_clock = fixed_time;
    app.show();
    QList<QUrl> opened;
    // Stands in for the desktop: it records each folder handed over and returns the row's answer,
    // where false means that the folder could not be shown.
    app.open_folder = [&](const QUrl& folder) {
        opened << folder;
        return desktop_opens;
    };
    app.frames_video_path = "/videos/clip.mp4";
    app.extracted_frames = as_stills({noise_frame(64, 48, 1)});
    app._display_thumbnails();
    app.checked_vars[0]->setChecked(true);

    // Answers each box: the success box with `button` when given, any other with its default.
    QStringList boxes;
    QStringList success_buttons;
    QTimer answer;
    // The save waits inside each modal box, whose event loop keeps this timer running, so the
    // boxes are answered from within the call to save_checked_frames(). The timer must therefore
    // be started before it.
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that find no visible message box do nothing, such as those between two boxes.
        if (!box || !box->isVisible()) return;
        boxes << box->windowTitle() + "|" + box->text();
        // The default stands unless a button of the success box has the wanted text. In the first
        // row `button` is empty, so this shows that OK is the default: the folder is not opened.
        QAbstractButton* chosen = box->defaultButton();
        for (QAbstractButton* candidate : box->buttons()) {
            if (box->windowTitle() == "成功") success_buttons << candidate->text();
            if (box->windowTitle() == "成功" && candidate->text() == button) chosen = candidate;
        }
        // The click ends the box, so it is recorded once, and a later tick meets the warning that
        // may follow.
        chosen->click();
    });
    answer.start(10);
    app.save_checked_frames();
    answer.stop();

    const QString output = base.filePath("output");
    QStringList expected{"成功|1 フレームの保存に成功しました。\n場所: " + output};
    // The warning is due only when the button was pressed and the desktop then refused.
    if (!button.isEmpty() && !desktop_opens) {
        expected << "警告|フォルダを開けませんでした。\n場所: " + output;
    }
    QCOMPARE(boxes, expected);
    QVERIFY(success_buttons.contains("フォルダを開く"));
    // Exactly OK and the folder button, which also means the success box was answered once.
    QCOMPARE(success_buttons.size(), 2);
    // The folder is handed over once when asked for and not at all otherwise, as a local file URL.
    QCOMPARE(opened, button.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl::fromLocalFile(output)});
    QCOMPARE(folder_entries(output).size(), 1);
}

// Supplies main() with the QApplication that the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestExport)
#include "test_export.moc"
