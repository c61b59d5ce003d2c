#include "media/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t anchor_capacity = 64;

// A run that starts within this much of where the previous one ends continues it.
constexpr double continuity_tolerance_seconds = 0.002;

}  // namespace

SampleRing::SampleRing(std::size_t capacity_frames, int channels, int rate)
    : storage(capacity_frames * static_cast<std::size_t>(channels)),
      capacity(capacity_frames),
      channels(channels),
      rate(rate),
      anchors(anchor_capacity) {}

double SampleRing::expected_time_at(std::int64_t position) const {
    const Anchor& last = anchors[(anchor_head + anchor_count - 1) % anchor_capacity];
    return last.seconds + static_cast<double>(position - last.position) / rate;
}

std::size_t SampleRing::put(const float* samples, std::size_t frames, double start_seconds) {
    if (queued_frames() == 0) drop_anchors_before(write_pos);
    const bool continues =
        anchor_count > 0 &&
        std::abs(expected_time_at(write_pos) - start_seconds) < continuity_tolerance_seconds;
    if (!continues && anchor_count == anchor_capacity) return 0;
    const std::size_t count = std::min(frames, capacity - queued_frames());
    if (count == 0) return 0;
    if (!continues) {
        anchors[(anchor_head + anchor_count) % anchor_capacity] = {write_pos, start_seconds};
        ++anchor_count;
    }
    copy_in(samples, write_pos, count);
    write_pos += static_cast<std::int64_t>(count);
    return count;
}

SampleRing::Taken SampleRing::take(float* out, std::size_t frames) {
    const std::size_t count = std::min(frames, queued_frames());
    if (count == 0) return {};
    drop_anchors_before(read_pos);
    const Anchor& current = anchors[anchor_head];
    const double start = current.seconds + static_cast<double>(read_pos - current.position) / rate;
    copy_out(out, read_pos, count);
    read_pos += static_cast<std::int64_t>(count);
    return {start, count};
}

void SampleRing::drop_anchors_before(std::int64_t position) {
    while (anchor_count > 1 && anchors[(anchor_head + 1) % anchor_capacity].position <= position) {
        anchor_head = (anchor_head + 1) % anchor_capacity;
        --anchor_count;
    }
}

void SampleRing::clear() {
    read_pos = write_pos;
    anchor_count = 0;
}

void SampleRing::copy_in(const float* samples, std::int64_t position, std::size_t frames) {
    const std::size_t start = static_cast<std::size_t>(position) % capacity;
    const std::size_t first = std::min(frames, capacity - start);
    const auto width = static_cast<std::size_t>(channels);
    std::memcpy(&storage[start * width], samples, first * width * sizeof(float));
    std::memcpy(storage.data(), samples + first * width, (frames - first) * width * sizeof(float));
}

void SampleRing::copy_out(float* out, std::int64_t position, std::size_t frames) const {
    const std::size_t start = static_cast<std::size_t>(position) % capacity;
    const std::size_t first = std::min(frames, capacity - start);
    const auto width = static_cast<std::size_t>(channels);
    std::memcpy(out, &storage[start * width], first * width * sizeof(float));
    std::memcpy(out + first * width, storage.data(), (frames - first) * width * sizeof(float));
}
