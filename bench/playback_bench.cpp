// playback_bench VIDEO SECONDS [--from FRAME] [--load N] [--shot FRAME FILE.png]
//
// Plays VIDEO in the real window for SECONDS, from FRAME when given (the seek bar released there
// first), and watches how well the picture keeps to the sound's clock, then, stopped, releases
// the seek bar near the end, just before the middle (backwards, timed) and just before three
// quarters (forwards, timed). Prints one JSON line. Runs headless unless QT_QPA_PLATFORM and
// SDL_AUDIODRIVER say otherwise.
//
// --load N runs N `ffmpeg -f null` decodes of VIDEO, looped, for as long as it plays, as other
// work on the machine. --shot releases the seek bar at FRAME, paused, after everything else and
// writes the picture the preview then shows, at the size it is drawn, to FILE.png.
//
// Of the play phase: shown_fps, the frames shown per wall second; median_av_ms, p95_av_ms and
// max_av_ms, how far the shown frame's own time stands from the sound's clock when it is shown;
// dropped_frames, the frames decoded but dropped late to keep up; corrections, the jumps of more
// than half a second; first_frame_shown and last_frame_shown; max_frame_step, the largest step
// between the frame numbers of two frames shown one after the other; play_seconds, its wall time.
// boxes lists the message boxes seen.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench_json.h"
#include "media/audio_player.h"
#include "modal_watcher.h"

namespace {

struct PlaybackFigures {
    int frames_shown = 0;
    double seconds = 0;
    std::vector<double> av_distances_ms;
    std::optional<int> first_frame;
    std::optional<int> last_frame;
    std::optional<int> max_frame_step;
};

struct Shot {
    int frame = 0;
    QString file;
};

struct Arguments {
    std::filesystem::path video;
    double play_seconds = 0;
    std::optional<int> from_frame;
    int load = 0;
    std::optional<Shot> shot;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    Arguments arguments{std::filesystem::absolute(argv[1]), std::atof(argv[2]), {}, 0, {}};
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const int left = argc - i - 1;
        if (option == "--from" && left >= 1) {
            arguments.from_frame = std::atoi(argv[++i]);
        } else if (option == "--load" && left >= 1) {
            arguments.load = std::atoi(argv[++i]);
        } else if (option == "--shot" && left >= 2) {
            arguments.shot = Shot{std::atoi(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2])};
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

void run_event_loop_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Other decodes on the machine, ended when this goes out of scope.
class BackgroundLoad {
public:
    BackgroundLoad(const std::filesystem::path& video, int count) {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start("ffmpeg", {"-nostdin", "-v", "quiet", "-stream_loop", "-1", "-i",
                                      QString::fromStdString(video.string()), "-f", "null", "-"});
            processes.push_back(std::move(process));
        }
    }
    ~BackgroundLoad() {
        for (const auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> processes;
};

void note_frame_shown(PlaybackFigures& figures, int frame) {
    ++figures.frames_shown;
    if (figures.last_frame) {
        const int step = std::abs(frame - *figures.last_frame);
        figures.max_frame_step = std::max(figures.max_frame_step.value_or(0), step);
    } else {
        figures.first_frame = frame;
    }
    figures.last_frame = frame;
}

// Each tick that shows a frame moves the seek bar to it.
PlaybackFigures play_for(App& app, double seconds) {
    PlaybackFigures figures;
    const QMetaObject::Connection watch =
        QObject::connect(app.seek_bar, &QSlider::valueChanged, [&](int value) {
            note_frame_shown(figures, value);
            const std::optional<double> sound =
                app.audio_player ? app.audio_player->get_position() : std::nullopt;
            if (sound) {
                const double shown_seconds = app.cap->frame_seconds(value);
                figures.av_distances_ms.push_back(std::abs(shown_seconds - *sound) * 1000);
            }
        });
    QElapsedTimer clock;
    clock.start();
    app.play_btn->click();
    run_event_loop_for(seconds);
    if (app.is_playing) app.play_btn->click();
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

bool write_shot(App& app, const Shot& shot) {
    seek_seconds(app, shot.frame);
    return app.video_preview_label->pixmap().toImage().save(shot.file, "PNG");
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

// The value below which `share` of the values lie.
std::optional<double> quantile(std::vector<double> values, double share) {
    if (values.empty()) return std::nullopt;
    const auto index = static_cast<std::size_t>(std::floor(share * (values.size() - 1)));
    const auto place = values.begin() + static_cast<std::ptrdiff_t>(index);
    std::nth_element(values.begin(), place, values.end());
    return *place;
}

std::optional<double> maximum(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr,
                     "usage: %s VIDEO SECONDS [--from FRAME] [--load N] [--shot FRAME FILE.png]\n",
                     argv[0]);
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
    if (!app.cap || app.total_frames <= 0) {
        std::fprintf(stderr, "cannot play %s\n", arguments->video.c_str());
        return 1;
    }
    if (arguments->from_frame) seek_seconds(app, *arguments->from_frame);

    PlaybackFigures playback;
    {
        const BackgroundLoad load(arguments->video, arguments->load);
        playback = play_for(app, arguments->play_seconds);
    }
    const PlaybackCounters counters = app.playback_counters;
    const int total = app.total_frames;
    seek_seconds(app, total - static_cast<int>(std::lround(app.fps)));
    // A frame before a round number is often the last of a group of pictures, which a seek
    // decodes whole.
    const double back = seek_seconds(app, total / 2 - 1);
    const double forward = seek_seconds(app, total * 3 / 4 - 1);
    const bool shot_written = !arguments->shot || write_shot(app, *arguments->shot);
    app.close();

    std::printf(
        "{\"video_fps\": %s, \"shown_fps\": %s, \"median_av_ms\": %s, \"p95_av_ms\": %s, "
        "\"max_av_ms\": %s, \"dropped_frames\": %d, \"corrections\": %d, "
        "\"first_frame_shown\": %s, \"last_frame_shown\": %s, \"max_frame_step\": %s, "
        "\"play_seconds\": %s, \"seek_back_seconds\": %s, \"seek_forward_seconds\": %s, "
        "\"boxes\": %s}\n",
        json_number(app.fps).c_str(), json_number(playback.frames_shown / playback.seconds).c_str(),
        json_number(quantile(playback.av_distances_ms, 0.5)).c_str(),
        json_number(quantile(playback.av_distances_ms, 0.95)).c_str(),
        json_number(maximum(playback.av_distances_ms)).c_str(), counters.dropped_frames,
        counters.corrections, json_integer(playback.first_frame).c_str(),
        json_integer(playback.last_frame).c_str(), json_integer(playback.max_frame_step).c_str(),
        json_number(playback.seconds).c_str(), json_number(back).c_str(),
        json_number(forward).c_str(), json_boxes(boxes.boxes).c_str());
    if (!shot_written) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments->shot->file));
        return 1;
    }
    return 0;
}
