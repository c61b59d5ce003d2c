// playback_bench VIDEO SECONDS [--from FRAME]
//
// Plays VIDEO in the real window for SECONDS, from FRAME when given (the seek bar released there
// first), and watches how well the picture keeps to the sound's clock, then, stopped, releases
// the seek bar near the end (positioning by time), at the middle (backwards: reopening and
// decoding from the key frame before it, timed) and at three quarters (positioning by time,
// timed).
// Prints one JSON line. Runs headless unless QT_QPA_PLATFORM and SDL_AUDIODRIVER say otherwise.
//
// Of the play phase: shown_fps, the frames shown per wall second; median_av_ms and max_av_ms, how
// far the frame shown stands from the sound's clock; corrections, the ticks that did not show the
// next frame; first_frame_shown and last_frame_shown, the numbers of the first and last frame
// shown; max_frame_step, the largest difference, either way, between the frame numbers of two
// consecutive ticks (1 when no frame was skipped or repeated); play_seconds, its wall time.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "media/audio_player.h"
#include "modal_watcher.h"

namespace {

struct PlaybackFigures {
    int frames_shown = 0;
    int corrections = 0;
    double seconds = 0;
    std::vector<double> av_distances_ms;
    std::optional<int> first_frame;
    std::optional<int> last_frame;
    std::optional<int> max_frame_step;
};

struct Arguments {
    std::filesystem::path video;
    double play_seconds = 0;
    std::optional<int> from_frame;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--from")) return std::nullopt;
    Arguments arguments{std::filesystem::absolute(argv[1]), std::atof(argv[2]), std::nullopt};
    if (argc == 5) arguments.from_frame = std::atoi(argv[4]);
    return arguments;
}

void run_event_loop_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Message boxes would wait for a click: they are answered as they come and reported here.
void report_boxes(const QList<ShownBox>& boxes) {
    for (const ShownBox& box : boxes) {
        std::fprintf(stderr, "message box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    }
}

void note_frame_shown(PlaybackFigures& figures, int frame) {
    if (figures.last_frame) {
        const int step = std::abs(frame - *figures.last_frame);
        figures.max_frame_step = std::max(figures.max_frame_step.value_or(0), step);
    } else {
        figures.first_frame = frame;
    }
    figures.last_frame = frame;
}

// Each tick moves the seek bar to the frame after the one it shows; a move by anything but one
// frame is the picture jumping to the sound.
PlaybackFigures play_for(App& app, double seconds) {
    PlaybackFigures figures;
    int previous = static_cast<int>(app.cap->get(cv::CAP_PROP_POS_FRAMES));
    const QMetaObject::Connection watch =
        QObject::connect(app.seek_bar, &QSlider::valueChanged, [&](int value) {
            ++figures.frames_shown;
            if (value != previous + 1) ++figures.corrections;
            previous = value;
            note_frame_shown(figures, value - 1);
            const std::optional<double> sound =
                app.audio_player ? app.audio_player->get_position() : std::nullopt;
            if (sound) {
                const double shown_seconds = (value - 1) / app.fps;
                figures.av_distances_ms.push_back(std::abs(shown_seconds - *sound) * 1000);
            }
        });
    QElapsedTimer clock;
    clock.start();
    app.play_btn->click();
    run_event_loop_for(seconds);
    app.play_btn->click();
    figures.seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(watch);
    return figures;
}

double seek_seconds(App& app, int frame) {
    app.seek_bar->setValue(frame);
    QElapsedTimer clock;
    clock.start();
    app.on_seek_release();
    return clock.nsecsElapsed() / 1e9;
}

std::string json_number(std::optional<double> value) {
    if (!value) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

std::string json_integer(std::optional<int> value) {
    return value ? std::to_string(*value) : "null";
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<double> maximum(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: %s VIDEO SECONDS [--from FRAME]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");

    QApplication application(argc, argv);
    ModalWatcher boxes;
    App app;
    app.show();
    run_event_loop_for(0.2);
    app.select_video_from_path(arguments->video);
    if (!app.cap || app.fps <= 0 || app.total_frames <= 0) {
        std::fprintf(stderr, "cannot play %s\n", arguments->video.c_str());
        return 1;
    }
    if (arguments->from_frame) seek_seconds(app, *arguments->from_frame);

    const PlaybackFigures playback = play_for(app, arguments->play_seconds);
    const int total = app.total_frames;
    seek_seconds(app, total - static_cast<int>(std::lround(app.fps)));
    const double back = seek_seconds(app, total / 2);
    const double forward = seek_seconds(app, total * 3 / 4);
    app.close();
    report_boxes(boxes.boxes);

    std::printf(
        "{\"video_fps\": %s, \"shown_fps\": %s, \"median_av_ms\": %s, \"max_av_ms\": %s, "
        "\"corrections\": %d, \"first_frame_shown\": %s, \"last_frame_shown\": %s, "
        "\"max_frame_step\": %s, \"play_seconds\": %s, \"seek_back_seconds\": %s, "
        "\"seek_forward_seconds\": %s}\n",
        json_number(app.fps).c_str(), json_number(playback.frames_shown / playback.seconds).c_str(),
        json_number(median(playback.av_distances_ms)).c_str(),
        json_number(maximum(playback.av_distances_ms)).c_str(), playback.corrections,
        json_integer(playback.first_frame).c_str(), json_integer(playback.last_frame).c_str(),
        json_integer(playback.max_frame_step).c_str(), json_number(playback.seconds).c_str(),
        json_number(back).c_str(), json_number(forward).c_str());
    return 0;
}
