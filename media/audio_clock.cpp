/*
 * Keeps two runs of sound, the one being heard and the one handed over last; each callback
 * promotes the second to the first and restarts the time measured from it.
 */
#include "media/audio_clock.h"

#include <algorithm>

void AudioClock::hold_at(std::optional<double> seconds) {
    heard = {seconds, 0, false};
    handed = heard;
}

void AudioClock::delivered(Clock::time_point now, std::optional<double> start_seconds,
                           std::size_t frames, bool track_ended) {
    if (handed.frames > 0) {
        heard = {handed.start_seconds, handed.frames, false};
    } else if (handed.track_ended) {
        heard = {std::nullopt, 0, true};
    } else {
        // Nothing new reaches the speaker: the clock waits where it is.
        heard = {position(now), 0, heard.track_ended};
    }
    heard_since = now;
    handed = {start_seconds, start_seconds ? frames : 0, track_ended};
}

void AudioClock::stop(Clock::time_point now) {
    // A run of 0 frames adds no time in position(), so the clock stands still here.
    heard = {position(now), 0, heard.track_ended};
    heard_since = now;
}

std::optional<double> AudioClock::position(Clock::time_point now) const {
    if (heard.track_ended || !heard.start_seconds) return std::nullopt;
    const double played = std::chrono::duration<double>(now - heard_since).count();
    const double length = static_cast<double>(heard.frames) / rate;
    // With a start of 2.0 s, 480 frames at 48000 Hz and 25 ms gone by, the clamp stops at 0.01 s
    // and the result is 2.01.
    return std::max(0.0, *heard.start_seconds + std::clamp(played, 0.0, length));
}
