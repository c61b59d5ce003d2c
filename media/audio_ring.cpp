#include "media/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Containers round timestamps (Matroska to the millisecond) and the resampler's delay is an
// estimate, so sound that starts this close to where the queue has got to continues it. A
// larger difference is a real gap or overlap in the track's timestamps.
constexpr double continuity_tolerance_seconds = 0.005;

// A damaged file can carry any timestamp; a day of sound either way is far beyond any real gap
// and keeps the frame arithmetic within range.
constexpr double longest_gap_seconds = 24 * 60 * 60;

}  // namespace

SampleRing::SampleRing(std::size_t capacity_frames, int channels, int rate)
    : storage(capacity_frames * static_cast<std::size_t>(channels)),
      capacity(capacity_frames),
      channels(channels),
      rate(rate) {}

double SampleRing::seconds_at(std::int64_t position) const {
    return origin_seconds + static_cast<double>(position - origin_pos) / rate;
}

void SampleRing::restart_at(double seconds) {
    read_pos = write_pos;
    origin_pos = write_pos;
    origin_seconds = seconds;
}

std::size_t SampleRing::put(const float* samples, std::size_t frames, double start_seconds) {
    const auto tolerance = std::llround(continuity_tolerance_seconds * rate);
    const double gap_seconds = std::clamp(start_seconds - seconds_at(write_pos),
                                          -longest_gap_seconds, longest_gap_seconds);
    const auto ahead = std::llround(gap_seconds * rate);
    if (ahead > tolerance) {
        const auto silence = std::min(static_cast<std::size_t>(ahead), room());
        fill_silence(silence);
        if (silence < static_cast<std::size_t>(ahead)) return 0;
    }
    std::size_t dropped = 0;
    if (ahead < -tolerance) dropped = std::min(static_cast<std::size_t>(-ahead), frames);
    const std::size_t queued = std::min(frames - dropped, room());
    copy_in(samples + dropped * static_cast<std::size_t>(channels), queued);
    return dropped + queued;
}

SampleRing::Taken SampleRing::take(float* out, std::size_t frames) {
    const std::size_t count = std::min(frames, queued_frames());
    if (count == 0) return {};
    const double start = seconds_at(read_pos);
    copy_out(out, count);
    read_pos += static_cast<std::int64_t>(count);
    return {start, count};
}

void SampleRing::fill_silence(std::size_t frames) {
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t start = static_cast<std::size_t>(write_pos) % capacity;
    const std::size_t first = std::min(frames, capacity - start);
    std::fill_n(&storage[start * width], first * width, 0.0f);
    std::fill_n(storage.data(), (frames - first) * width, 0.0f);
    write_pos += static_cast<std::int64_t>(frames);
}

void SampleRing::copy_in(const float* samples, std::size_t frames) {
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t start = static_cast<std::size_t>(write_pos) % capacity;
    const std::size_t first = std::min(frames, capacity - start);
    std::memcpy(&storage[start * width], samples, first * width * sizeof(float));
    std::memcpy(storage.data(), samples + first * width, (frames - first) * width * sizeof(float));
    write_pos += static_cast<std::int64_t>(frames);
}

void SampleRing::copy_out(float* out, std::size_t frames) const {
    const auto width = static_cast<std::size_t>(channels);
    const std::size_t start = static_cast<std::size_t>(read_pos) % capacity;
    const std::size_t first = std::min(frames, capacity - start);
    std::memcpy(out, &storage[start * width], first * width * sizeof(float));
    std::memcpy(out + first * width, storage.data(), (frames - first) * width * sizeof(float));
}
