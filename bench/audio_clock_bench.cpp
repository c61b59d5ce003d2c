// Measures how closely the sound player's clock follows real time while it plays, and prints
// the figures as one JSON line:
//   audio_clock_bench VIDEO [--seconds N]
// The video needs a sound track of at least N + 1 seconds (default N = 4). Without a sound card
// run it with SDL_AUDIODRIVER=dummy (or disk), as the tests do.
//
// rate: media seconds per wall second (least-squares slope); residual_*_ms: how far single
// readings stray from that line; max_step_back_ms: the largest backward move between two
// readings; start_lag_ms: wall time from resume() until the clock first moves; pause_drift_ms:
// how far the clock moves in the 300 ms after pause(); open_ms: time to construct the player.
// With SDL_AUDIODRIVER=disk the device's own progress is known too (the bytes written to
// SDL_DISKAUDIOFILE), and the clock is compared with it: device_rate is the device's media
// seconds per wall second, clock_minus_device_* how far the clock stands from the sound the
// device has taken: one to two device buffers behind by design, as the buffer handed over last
// is still to play; the spread mostly shows the device taking a whole buffer at a time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/audio_player.h"
#include "media/ffmpeg_handles.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Reading {
    double wall;
    double media;
    double device = 0;  // media seconds the disk device has written, when known
};

// The disk device writes the track's own format: 32-bit floats at the track's rate, mono for a
// mono track and stereo otherwise.
double device_bytes_per_second(const char* video) {
    AVFormatContext* raw = nullptr;
    check_ffmpeg(avformat_open_input(&raw, video, nullptr, nullptr), "cannot open the video");
    FormatContextPtr context(raw);
    check_ffmpeg(avformat_find_stream_info(context.get(), nullptr), "cannot read the video");
    const int index = check_ffmpeg(
        av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), "no sound");
    const AVCodecParameters& sound = *context->streams[index]->codecpar;
    const int channels = sound.ch_layout.nb_channels == 1 ? 1 : 2;
    return 4.0 * channels * sound.sample_rate;
}

std::optional<std::string> disk_file() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || std::string(driver) != "disk") return std::nullopt;
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    return std::string(file ? file : "sdlaudio.raw");
}

struct Fit {
    double slope;
    double offset;
};

Fit least_squares(const std::vector<Reading>& readings) {
    double mean_wall = 0;
    double mean_media = 0;
    for (const Reading& r : readings) {
        mean_wall += r.wall;
        mean_media += r.media;
    }
    mean_wall /= static_cast<double>(readings.size());
    mean_media /= static_cast<double>(readings.size());
    double covariance = 0;
    double variance = 0;
    for (const Reading& r : readings) {
        covariance += (r.wall - mean_wall) * (r.media - mean_media);
        variance += (r.wall - mean_wall) * (r.wall - mean_wall);
    }
    const double slope = covariance / variance;
    return {slope, mean_media - slope * mean_wall};
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: audio_clock_bench VIDEO [--seconds N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) usage();
    double measured_seconds = 4;
    if (argc == 4) {
        if (std::string(argv[2]) != "--seconds") usage();
        measured_seconds = std::atof(argv[3]);
        if (measured_seconds <= 0) usage();
    }
    try {
        const auto opening = Clock::now();
        AudioPlayer player(argv[1]);
        player.pause();
        const double open_ms = seconds_since(opening) * 1000;
        const std::optional<double> opened_at = player.get_position();
        if (!opened_at) throw std::runtime_error("the video has no sound track");

        const std::optional<std::string> disk = disk_file();
        const double bytes_per_second = disk ? device_bytes_per_second(argv[1]) : 0;
        const auto device_seconds = [&] {
            return disk ? static_cast<double>(std::filesystem::file_size(*disk)) / bytes_per_second
                        : 0.0;
        };
        const double device_at_resume = device_seconds();

        const auto start = Clock::now();
        player.resume();
        std::vector<Reading> readings;
        double start_lag = -1;
        while (seconds_since(start) < measured_seconds) {
            const std::optional<double> position = player.get_position();
            if (!position) throw std::runtime_error("the sound track ended during the measurement");
            const double wall = seconds_since(start);
            if (start_lag < 0 && *position > *opened_at) start_lag = wall;
            if (start_lag >= 0) {
                readings.push_back({wall, *position, device_seconds() - device_at_resume});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        player.pause();
        const double paused_at = player.get_position().value_or(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double pause_drift = player.get_position().value_or(0) - paused_at;
        player.close();

        const Fit fit = least_squares(readings);
        double worst = 0;
        double squares = 0;
        double step_back = 0;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const double residual = readings[i].media - (fit.offset + fit.slope * readings[i].wall);
            worst = std::max(worst, std::abs(residual));
            squares += residual * residual;
            if (i > 0) step_back = std::max(step_back, readings[i - 1].media - readings[i].media);
        }
        std::string device_figures;
        if (disk) {
            std::vector<Reading> device_progress;
            double mean = 0;
            for (const Reading& r : readings) {
                device_progress.push_back({r.wall, r.device});
                mean += r.media - *opened_at - r.device;
            }
            mean /= static_cast<double>(readings.size());
            double spread = 0;
            double farthest = 0;
            for (const Reading& r : readings) {
                const double difference = r.media - *opened_at - r.device;
                spread += (difference - mean) * (difference - mean);
                farthest = std::max(farthest, std::abs(difference));
            }
            char text[200];
            std::snprintf(text, sizeof text,
                          ",\"device_rate\":%.5f,\"clock_minus_device_mean_ms\":%.2f,"
                          "\"clock_minus_device_rms_ms\":%.2f,\"clock_minus_device_max_ms\":%.2f",
                          least_squares(device_progress).slope, mean * 1000,
                          std::sqrt(spread / static_cast<double>(readings.size())) * 1000,
                          farthest * 1000);
            device_figures = text;
        }
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        std::printf(
            "{\"driver\":\"%s\",\"readings\":%zu,\"rate\":%.5f,\"residual_rms_ms\":%.3f,"
            "\"residual_max_ms\":%.3f,\"max_step_back_ms\":%.3f,\"start_lag_ms\":%.1f,"
            "\"pause_drift_ms\":%.3f,\"open_ms\":%.1f%s}\n",
            driver ? driver : "", readings.size(), fit.slope,
            std::sqrt(squares / static_cast<double>(readings.size())) * 1000, worst * 1000,
            step_back * 1000, start_lag * 1000, pause_drift * 1000, open_ms,
            device_figures.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "audio_clock_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
