// Times the scene-cut detector on one video the way the window runs it, then once more with a
// higher threshold to time a detection from the kept scores, and prints the figures as one JSON
// line:
//   scene_bench VIDEO [--threshold N] [--min-scene-len N] [--luma-only]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "process_status.h"
#include "scenes/scene_cut_detector.h"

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

        std::ostringstream line;
        line << "{\"scenes\": [";
        for (std::size_t index = 0; index < scenes.size(); ++index) {
            line << (index ? ", " : "") << scenes[index].first_frame;
        }
        line << "], \"frames\": " << frames << ", \"seconds\": " << seconds
             << ", \"fps\": " << (seconds > 0 ? double(frames) / seconds : 0.0)
             << ", \"peak_rss_mb\": " << status_mib("VmHWM")
             << ", \"redetect_seconds\": " << redetect_seconds << "}";
        std::puts(line.str().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scene_bench: %s\n", error.what());
        return 1;
    }
}
