#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// The media time of the sound being heard, worked out from what the sound callback hands to
// the device. What one callback hands over is heard only after the device has played the
// buffer before it, so the clock runs one callback behind the samples delivered, and between
// callbacks it moves on with a steady clock, never past the samples actually delivered.
// Not synchronised; its owner guards it.
class AudioClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit AudioClock(int rate) : rate(rate) {}

    // The clock stands at `seconds` until sound from there on is heard.
    void hold_at(std::optional<double> seconds);

    // A callback at `now` handed `frames` frames of sound starting at `start_seconds` (none
    // when it had nothing), followed by silence; `track_ended` when nothing more will come.
    void delivered(Clock::time_point now, std::optional<double> start_seconds, std::size_t frames,
                   bool track_ended);

    // The device stopped asking for sound at `now`; the clock stands still until it asks again.
    void stop(Clock::time_point now);

    std::optional<double> position(Clock::time_point now) const;

private:
    struct Run {
        std::optional<double> start_seconds;  // none: no time known
        std::size_t frames = 0;               // 0: the clock stands at start_seconds
        bool track_ended = false;
    };

    int rate;
    Run heard;  // what the device plays since `heard_since`
    Clock::time_point heard_since;
    Run handed;  // what the last callback gave, heard from the next one on
};
