// playback_bench VIDEO SECONDS
//
// Plays VIDEO in the real window for SECONDS and watches how well the picture keeps to the sound's
// clock, then, stopped, releases the seek bar near the end (positioning by time), at the middle
// (reopening and decoding forward, timed) and at three quarters (positioning by time, timed).
// Prints one JSON line. Runs headless unless QT_QPA_PLATFORM and SDL_AUDIODRIVER say otherwise.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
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

namespace {

struct PlaybackFigures {
    int frames_shown = 0;
    int corrections = 0;
    double seconds = 0;
    std::vector<double> av_distances_ms;
};

void run_event_loop_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// A message box would wait for a click that never comes: report it and dismiss it.
void answer_message_boxes(QTimer& poll) {
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message box: %s: %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            box->accept();
        }
    });
    poll.start(20);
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VIDEO SECONDS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path video = std::filesystem::absolute(argv[1]);
    const double play_seconds = std::atof(argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");

    QApplication application(argc, argv);
    QTimer box_poll;
    answer_message_boxes(box_poll);
    App app;
    app.show();
    run_event_loop_for(0.2);
    app.select_video_from_path(video);
    if (!app.cap || app.fps <= 0 || app.total_frames <= 0) {
        std::fprintf(stderr, "cannot play %s\n", video.c_str());
        return 1;
    }

    const PlaybackFigures playback = play_for(app, play_seconds);
    const int total = app.total_frames;
    seek_seconds(app, total - static_cast<int>(std::lround(app.fps)));
    const double back = seek_seconds(app, total / 2);
    const double forward = seek_seconds(app, total * 3 / 4);
    app.close();

    std::printf(
        "{\"video_fps\": %s, \"shown_fps\": %s, \"median_av_ms\": %s, \"max_av_ms\": %s, "
        "\"corrections\": %d, \"seek_back_seconds\": %s, \"seek_forward_seconds\": %s}\n",
        json_number(app.fps).c_str(), json_number(playback.frames_shown / playback.seconds).c_str(),
        json_number(median(playback.av_distances_ms)).c_str(),
        json_number(maximum(playback.av_distances_ms)).c_str(), playback.corrections,
        json_number(back).c_str(), json_number(forward).c_str());
    return 0;
}
