// Times the scene-cut detector on one video the way the window runs it, then once more with a
// higher threshold to time a detection from the kept scores, then the cut rule alone on the
// scores of a film two and a half hours long, and prints the figures as one JSON line:
//   scene_bench VIDEO [--threshold N] [--min-scene-len N] [--luma-only]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <sstream>
#include <string>

#include "process_status.h"
#include "scenes/scene_cut_detector.h"
#include "scenes/scene_scoring.h"

namespace {

struct Options {
    std::string video;
    SceneCutSettings settings;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: scene_bench VIDEO [--threshold N] [--min-scene-len N] [--luma-only]\n");
    std::exit(2);
}

int integer_argument(int argc, char** argv, int& index) {
    if (index + 1 >= argc) usage();
    char* end = nullptr;
    const long value = std::strtol(argv[++index], &end, 10);
    if (*end != '\0' || value < 1 || value > 255) usage();
    return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--threshold") {
            options.settings.threshold = integer_argument(argc, argv, index);
        } else if (argument == "--min-scene-len") {
            options.settings.min_scene_len = integer_argument(argc, argv, index);
        } else if (argument == "--luma-only") {
            options.settings.luma_only = true;
        } else if (options.video.empty() && !argument.starts_with("--")) {
            options.video = argument;
        } else {
            usage();
        }
    }
    if (options.video.empty()) usage();
    return options;
}

template <typename Work>
double seconds_taken(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scores like those of a film: scenes of 2 to 12 s, each calm, moving or busy, with a grain of
// noise on every frame and a cut between scenes. Made up rather than decoded, for the length.
std::vector<FrameScores> film_scores(std::int64_t frames) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> scene_frames(50, 300);
    std::uniform_int_distribution<int> motion_kind(0, 3);
    std::uniform_real_distribution<float> jitter(0.7f, 1.3f);
    const float motions[] = {1, 6, 20, 40};
    std::vector<FrameScores> series(static_cast<std::size_t>(frames));
    std::int64_t scene_end = 0;
    float motion = 0;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const bool cut = frame == scene_end;
        if (cut) {
            scene_end += scene_frames(random);
            motion = motions[motion_kind(random)];
        }
        FrameScores& scores = series[static_cast<std::size_t>(frame)];
        for (std::size_t back = 0; back < scores.back.size(); ++back) {
            const float value =
                cut ? 70 * jitter(random) : motion * float(back + 1) * jitter(random);
            scores.back[back] = {std::min(value, 255.0f), std::min(value, 255.0f)};
        }
        for (std::size_t span = 0; span < scores.spans.size(); ++span) {
            const float half = std::min(motion * float(kTransitionHalfSpans[span]), 80.0f);
            const float whole = std::min(2 * half, 90.0f) * jitter(random);
            scores.spans[span] = {{half, half}, {whole, whole}};
        }
    }
    return series;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        SceneCutDetector detector;
        std::vector<DetectedScene> scenes;
        const double seconds =
            seconds_taken([&] { scenes = detector.detect(options.video, options.settings); });
        const std::int64_t frames = detector.frames_decoded_last();

        SceneCutSettings stricter = options.settings;
        stricter.threshold += 10;
        const double redetect_seconds =
            seconds_taken([&] { detector.detect(options.video, stricter); });

        // Two and a half hours at 25 frames a second, in the slower of the two modes.
        const std::vector<FrameScores> film = film_scores(225000);
        double film_redetect_seconds = 0;
        for (const bool luma_only : {false, true}) {
            SceneCutSettings settings = options.settings;
            settings.luma_only = luma_only;
            film_redetect_seconds =
                std::max(film_redetect_seconds, seconds_taken([&] { find_cuts(film, settings); }));
        }

        std::ostringstream line;
        line << "{\"scenes\": [";
        for (std::size_t index = 0; index < scenes.size(); ++index) {
            line << (index ? ", " : "") << scenes[index].first_frame;
        }
        line << "], \"frames\": " << frames << ", \"seconds\": " << seconds
             << ", \"fps\": " << (seconds > 0 ? double(frames) / seconds : 0.0)
             << ", \"peak_rss_mb\": " << status_mib("VmHWM")
             << ", \"redetect_seconds\": " << redetect_seconds
             << ", \"film_frames\": " << film.size()
             << ", \"film_redetect_seconds\": " << film_redetect_seconds << "}";
        std::puts(line.str().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scene_bench: %s\n", error.what());
        return 1;
    }
}
