#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A bounded queue of interleaved float samples that remembers the media time of each run it
// was given, so that whoever takes samples out learns when they belong. Storage is allocated
// once: taking samples out never allocates or frees, which keeps the sound callback cheap.
// Not synchronised; its owner guards it.
class SampleRing {
public:
    SampleRing(std::size_t capacity_frames, int channels, int rate);

    std::size_t queued_frames() const { return static_cast<std::size_t>(write_pos - read_pos); }

    // Appends up to `frames` frames that begin at media time `start_seconds`; returns how many
    // were taken (fewer when the ring fills up).
    std::size_t put(const float* samples, std::size_t frames, double start_seconds);

    struct Taken {
        std::optional<double> start_seconds;  // media time of the first frame taken
        std::size_t frames = 0;
    };
    // Moves up to `frames` frames into `out`.
    Taken take(float* out, std::size_t frames);

    void clear();

private:
    struct Anchor {
        std::int64_t position;  // absolute frame number where a run starts
        double seconds;         // its media time
    };

    double expected_time_at(std::int64_t position) const;
    void drop_anchors_before(std::int64_t position);
    void copy_in(const float* samples, std::int64_t position, std::size_t frames);
    void copy_out(float* out, std::int64_t position, std::size_t frames) const;

    std::vector<float> storage;
    std::size_t capacity;
    int channels;
    int rate;
    std::int64_t write_pos = 0;
    std::int64_t read_pos = 0;

    // Runs continue one another on a steady stream, so a new anchor is needed only where the
    // timeline jumps; a small fixed ring of them is plenty.
    std::vector<Anchor> anchors;
    std::size_t anchor_head = 0;
    std::size_t anchor_count = 0;
};
