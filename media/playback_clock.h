#pragma once

#include <chrono>
#include <optional>

// The media time that paces the picture: set from the sound's clock at every tick while sound
// plays, and running on by itself from the last time set where there is none.
class PlaybackClock {
public:
    // The clock reads `media_seconds` now and runs on from there.
    void set(double media_seconds) { anchor = Anchor{media_seconds, Steady::now()}; }
    void stop() { anchor.reset(); }
    bool running() const { return anchor.has_value(); }
    double now() const {
        if (!anchor) return 0;
        const std::chrono::duration<double> since = Steady::now() - anchor->taken;
        return anchor->media_seconds + since.count();
    }

private:
    using Steady = std::chrono::steady_clock;
    struct Anchor {
        double media_seconds;
        Steady::time_point taken;
    };
    std::optional<Anchor> anchor;
};
