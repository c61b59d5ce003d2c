#include "media/playback_rules.h"

#include <algorithm>
#include <cmath>

#include <opencv2/videoio.hpp>

namespace {

constexpr double kFallbackFps = 25.0;

}  // namespace

double pacing_fps(double fps) {
    return fps > 0 ? fps : kFallbackFps;
}

int next_tick_delay_ms(double fps, double elapsed_ms) {
    const double ideal_ms = 1000.0 / pacing_fps(fps);
    return std::max(1, static_cast<int>(std::trunc(ideal_ms - elapsed_ms)));
}

std::optional<int> drift_correction(double sound_seconds, double fps, int current_frame) {
    const double rate = pacing_fps(fps);
    const int target = static_cast<int>(std::trunc(sound_seconds * rate));
    if (std::abs(target - current_frame) > rate / 2) return target;
    return std::nullopt;
}

bool catch_up_by_decoding(int current_frame, int target, double fps) {
    // Two seconds of frames decode in a fraction of that time, and far less than a long run of
    // frames from a key frame.
    const double longest_catch_up = 2 * pacing_fps(fps);
    return target > current_frame && target - current_frame <= longest_catch_up;
}

double frame_seconds(int frame, double fps) {
    return frame / pacing_fps(fps);
}

int reader_frame_position(const cv::VideoCapture& reader) {
    return static_cast<int>(std::trunc(reader.get(cv::CAP_PROP_POS_FRAMES)));
}
