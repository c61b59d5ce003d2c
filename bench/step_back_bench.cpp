// step_back_bench VIDEO [--from FRAME] [--presses N]
//
// Times what a user waits for on a big video, each figure beside `ffmpeg -frames:v 300 -f null`
// on the same file (ffmpeg_300_frames_seconds, warm), and prints one JSON line:
//
// first_frame_cold_seconds: the reader that the window opens with, from opening the file to its
// first frame decoded, with the file's pages dropped from the cache first (POSIX_FADV_DONTNEED);
// window_first_frame_cold_seconds and window_index_cold_seconds: the same in the real window,
// until the preview shows the first frame and until the seek bar's range is known.
// presses_seconds: N presses of ← (25 unless told) at key-repeat speed (one each 40 ms) from FRAME
// (the seek bar released there first; three quarters into the video unless told), until the last
// frame is shown; landed_frame and expected_frame say where they ended up. boxes lists the
// message boxes seen. Runs headless unless QT_QPA_PLATFORM and SDL_AUDIODRIVER say otherwise.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "bench_json.h"
#include "media/video_reader.h"
#include "modal_watcher.h"

namespace {

constexpr int kKeyRepeatMs = 40;

struct Arguments {
    std::filesystem::path video;
    std::optional<int> from_frame;
    int presses = 25;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Arguments arguments;
    arguments.video = std::filesystem::absolute(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--from" && i + 1 < argc) {
            arguments.from_frame = std::atoi(argv[++i]);
        } else if (option == "--presses" && i + 1 < argc) {
            arguments.presses = std::atoi(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// Lets the file's pages go from the page cache, so that the next read comes from the disk.
bool drop_from_cache(const std::filesystem::path& video) {
    const int file = open(video.c_str(), O_RDONLY);
    if (file < 0) return false;
    const bool dropped = posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(file);
    return dropped;
}

double ffmpeg_300_frames_seconds(const std::filesystem::path& video) {
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-nostdin", "-loglevel", "error", "-i", QString::fromStdString(video.string()),
                  "-frames:v", "300", "-f", "null", "-"});
    ffmpeg.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

double reader_first_frame_seconds(const std::filesystem::path& video) {
    QElapsedTimer timer;
    timer.start();
    VideoReader reader(video, IndexGivenLater{});
    reader.set_preview_target({{640, 360}, 1});
    if (!reader.read()) return -1;
    return timer.nsecsElapsed() / 1e9;
}

struct WindowOpening {
    double first_frame_seconds = -1;
    double index_seconds = -1;
};

// Opens the video in the window, noting when the event loop first runs with the first frame on
// the preview, and when the open has ended with the seek bar's range known.
WindowOpening open_in_window(App& app, const std::filesystem::path& video) {
    WindowOpening opening;
    QElapsedTimer timer;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (opening.first_frame_seconds < 0 && !app.video_preview_label->pixmap().isNull()) {
            opening.first_frame_seconds = timer.nsecsElapsed() / 1e9;
        }
    });
    app.video_preview_label->clear();
    timer.start();
    watch.start();
    app.select_video_from_path(video);
    opening.index_seconds = timer.nsecsElapsed() / 1e9;
    watch.stop();
    return opening;
}

// Presses ← `presses` times, one each key repeat, and returns the seconds until the last press's
// frame is shown. A press that takes longer than a repeat delays the ones after it, as the key
// events wait in the queue while the window is busy.
double press_left(App& app, int presses) {
    QElapsedTimer timer;
    timer.start();
    for (int press = 0; press < presses; ++press) {
        const qint64 due = static_cast<qint64>(press) * kKeyRepeatMs;
        const qint64 wait = due - timer.elapsed();
        if (wait > 0) QTest::qWait(static_cast<int>(wait));
        QTest::keyClick(&app, Qt::Key_Left);
    }
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: step_back_bench VIDEO [--from FRAME] [--presses N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication application(argc, argv);
    ModalWatcher boxes;
    const std::filesystem::path& video = arguments->video;

    const double ffmpeg_seconds = ffmpeg_300_frames_seconds(video);
    const bool dropped = drop_from_cache(video);
    const double reader_cold = reader_first_frame_seconds(video);

    App app;
    app.resize(1240, 800);
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) return 1;
    drop_from_cache(video);
    const WindowOpening opening = open_in_window(app, video);

    const int from = arguments->from_frame.value_or(app.total_frames * 3 / 4);
    app.seek_bar->setValue(from);
    app.on_seek_release();
    const double presses = press_left(app, arguments->presses);

    std::printf(
        "{\"video\": %s, \"cache_dropped\": %s, \"ffmpeg_300_frames_seconds\": %.3f, "
        "\"first_frame_cold_seconds\": %.3f, \"window_first_frame_cold_seconds\": %.3f, "
        "\"window_index_cold_seconds\": %.3f, \"from_frame\": %d, \"presses\": %d, "
        "\"presses_seconds\": %.3f, \"landed_frame\": %d, \"expected_frame\": %d, \"boxes\": %s}\n",
        json_string(video.string()).c_str(), dropped ? "true" : "false", ffmpeg_seconds,
        reader_cold, opening.first_frame_seconds, opening.index_seconds, from, arguments->presses,
        presses, app.seek_bar->value(), from - arguments->presses, json_boxes(boxes.boxes).c_str());
    app.on_closing();
    return 0;
}
