#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A bounded queue of interleaved float samples laid out on the media time line: each frame
// queued has its place in time, one frame after the other from where the queue was started.
// Sound is queued at the time its timestamps give: a gap since the sound queued before is
// filled with silence, so that the clock runs through it at the speed of real time, and sound
// for a time already queued is dropped. Storage is allocated once: taking samples out never
// allocates or frees, which keeps the sound callback cheap.
// Not synchronised; its owner guards it.
class SampleRing {
public:
    SampleRing(std::size_t capacity_frames, int channels, int rate);

    std::size_t queued_frames() const { return static_cast<std::size_t>(write_pos - read_pos); }
    bool full() const { return queued_frames() == capacity; }

    // Empties the queue; the next frame queued plays at media time `seconds`.
    void restart_at(double seconds);

    // Queues up to `frames` frames that begin at media time `start_seconds`, after the silence
    // that leads up to them. Returns how many of them were used, queued or dropped: fewer when
    // the ring fills up, none while it still fills the silence before them.
    std::size_t put(const float* samples, std::size_t frames, double start_seconds);

    struct Taken {
        std::optional<double> start_seconds;  // media time of the first frame taken
        std::size_t frames = 0;
    };
    // Moves up to `frames` frames into `out`.
    Taken take(float* out, std::size_t frames);

private:
    double seconds_at(std::int64_t position) const;
    std::size_t room() const { return capacity - queued_frames(); }
    void fill_silence(std::size_t frames);
    void copy_in(const float* samples, std::size_t frames);
    void copy_out(float* out, std::size_t frames) const;

    std::vector<float> storage;
    std::size_t capacity;
    int channels;
    int rate;
    std::int64_t write_pos = 0;
    std::int64_t read_pos = 0;
    // Frame `origin_pos` plays at `origin_seconds`; every later one a frame's time after it.
    std::int64_t origin_pos = 0;
    double origin_seconds = 0;
};
