/*
 * Reads through the packets of a video stream to build a table of frame times, then answers
 * lookups between frame numbers, timestamps and seconds from it. scan_video_index gathers the
 * packets in file order and sorts their timestamps, so a frame's number is its position in the
 * sorted list. The lookups are binary searches or direct indexing and rely on that order. When
 * timestamps are incomplete the list stays empty, and conversions to and from seconds fall back to
 * the frame rate.
 */
#include "media/video_index.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "media/video_demuxer.h"

namespace {

constexpr double kFallbackFps = 25.0;

struct PacketScan {
    std::vector<std::int64_t> timestamps;
    std::vector<std::int64_t> key_timestamps;
    std::int64_t count = 0;
    std::int64_t end = AV_NOPTS_VALUE;
    bool all_stamped = true;
};

// Notes one packet of the video stream. Packets that give no frame are passed over: those the
// demuxer marks to be dropped after decoding (before an edit list's start) and empty ones (an
// AVI's dropped-frame chunks).
void note_packet(const AVPacket& packet, PacketScan& scan) {
    if ((packet.flags & AV_PKT_FLAG_DISCARD) || packet.size <= 0) return;
    ++scan.count;
    // The packet still counts as a frame, so the count stays usable when timestamps are not.
    if (packet.pts == AV_NOPTS_VALUE) {
        scan.all_stamped = false;
        return;
    }
    scan.timestamps.push_back(packet.pts);
    if (packet.flags & AV_PKT_FLAG_KEY) scan.key_timestamps.push_back(packet.pts);
    const std::int64_t packet_end = packet.pts + std::max<std::int64_t>(packet.duration, 0);
    // Packets come in decoding order, so the last one read need not be shown last; the greatest
    // end is kept.
    if (scan.end == AV_NOPTS_VALUE || packet_end > scan.end) scan.end = packet_end;
}

PacketScan scan_packets(AVFormatContext& format, int stream_index,
                        const std::atomic<bool>* cancelled) {
    const PacketPtr packet = make_packet();
    PacketScan scan;
    for (;;) {
        // Throwing keeps a cancelled scan from passing for a short file, since a read error below
        // returns what was gathered.
        if (cancelled && cancelled->load()) throw std::runtime_error("the reading was cancelled");
        const int status = av_read_frame(&format, packet.get());
        if (status == AVERROR(EAGAIN)) continue;
        // A file that cannot be read to its end has the frames up to the break.
        if (status < 0) return scan;
        if (packet->stream_index == stream_index) note_packet(*packet, scan);
        av_packet_unref(packet.get());
    }
}

double stream_average_fps(const AVStream& stream) {
    // An unknown rate of 0/0 divides to NaN, which the finite test rejects along with infinity.
    const double rate = av_q2d(stream.avg_frame_rate);
    if (std::isfinite(rate) && rate > 0) return rate;
    const double real = av_q2d(stream.r_frame_rate);
    return std::isfinite(real) && real > 0 ? real : 0;
}

// Where a last frame gave no duration, it lasts as long as the one before it.
std::int64_t end_of_last_frame(const std::vector<std::int64_t>& timestamps, std::int64_t end) {
    if (timestamps.empty()) return 0;
    // With timestamps 0, 40, 80 and no durations, end is 80, so the result is 80 + 40 = 120. A
    // lone frame has no predecessor to copy and ends where it starts.
    if (end > timestamps.back() || timestamps.size() < 2) return std::max(end, timestamps.back());
    return timestamps.back() + (timestamps.back() - timestamps[timestamps.size() - 2]);
}

double ticks_to_seconds(const VideoIndex& index, std::int64_t ticks) {
    // Whole microseconds, so that a length of exactly 90 s does not read as 89.999.
    const std::int64_t micros = av_rescale_q(ticks, index.time_base, AVRational{1, 1000000});
    return static_cast<double>(micros) / 1e6;
}

}  // namespace

VideoIndex scan_video_index(const std::filesystem::path& video,
                            const std::atomic<bool>* cancelled) {
    const VideoDemuxer demuxer = open_video_demuxer(video, video.filename().string());
    VideoIndex index;
    if (demuxer.stream_index < 0) return index;
    const AVStream& stream = *demuxer.format->streams[demuxer.stream_index];
    index.time_base = stream.time_base;
    index.average_fps = stream_average_fps(stream);

    PacketScan scan = scan_packets(*demuxer.format, demuxer.stream_index, cancelled);
    index.frame_count = scan.count;
    // A partial list would shift the frame numbers, so it is dropped whole; start and end stay 0.
    if (!scan.all_stamped || scan.timestamps.empty()) return index;
    // Packets read as 0, 120, 40, 80 become 0, 40, 80, 120, which makes 120 frame 3.
    std::sort(scan.timestamps.begin(), scan.timestamps.end());
    std::sort(scan.key_timestamps.begin(), scan.key_timestamps.end());
    // Taking the smaller value keeps frame times from going below 0.
    index.start = stream.start_time != AV_NOPTS_VALUE
                      ? std::min(stream.start_time, scan.timestamps.front())
                      : scan.timestamps.front();
    index.end = end_of_last_frame(scan.timestamps, scan.end);
    index.timestamps = std::move(scan.timestamps);
    index.key_timestamps = std::move(scan.key_timestamps);
    return index;
}

double pacing_fps(const VideoIndex& index) {
    return index.average_fps > 0 ? index.average_fps : kFallbackFps;
}

std::optional<std::int64_t> frame_with_timestamp(const VideoIndex& index, std::int64_t timestamp) {
    const auto [first, last] =
        std::equal_range(index.timestamps.begin(), index.timestamps.end(), timestamp);
    // Of 0, 40, 40, 80, the timestamp 80 gives frame 3, but 40 gives none because two frames share
    // it.
    if (last - first != 1) return std::nullopt;
    return first - index.timestamps.begin();
}

double frame_seconds(const VideoIndex& index, std::int64_t frame) {
    if (index.timestamps.empty()) {
        return static_cast<double>(frame) / pacing_fps(index);
    }
    if (frame < 0) return 0;
    const auto position = static_cast<std::size_t>(frame);
    // Any number past the last frame gives the end of the video.
    const std::int64_t timestamp =
        position < index.timestamps.size() ? index.timestamps[position] : index.end;
    return ticks_to_seconds(index, timestamp - index.start);
}

std::optional<std::int64_t> key_timestamp_before(const VideoIndex& index, std::int64_t frame,
                                                 std::optional<std::int64_t> earlier_than) {
    if (frame < 0 || static_cast<std::size_t>(frame) >= index.timestamps.size()) {
        return std::nullopt;
    }
    std::int64_t limit = index.timestamps[static_cast<std::size_t>(frame)];
    // Subtracting 1 makes the bound strict: with keys 0 and 400, a frame at 400 and earlier_than
    // 400, the limit is 399 and the result 0. Passing each result back in walks to earlier key
    // frames.
    if (earlier_than) limit = std::min(limit, *earlier_than - 1);
    const auto after =
        std::upper_bound(index.key_timestamps.begin(), index.key_timestamps.end(), limit);
    if (after == index.key_timestamps.begin()) return std::nullopt;
    return *std::prev(after);
}

std::int64_t frame_at_seconds(const VideoIndex& index, double seconds) {
    // Without this, the clamp below would return -1 for an empty video.
    if (index.frame_count <= 0) return 0;
    if (index.timestamps.empty()) {
        const auto frame =
            static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) * pacing_fps(index)));
        return std::min(frame, index.frame_count - 1);
    }
    const std::int64_t ticks = av_rescale_q(std::llround(std::max(0.0, seconds) * 1e6),
                                            AVRational{1, 1000000}, index.time_base) +
                               index.start;
    // In milliseconds from 0 with frames at 0, 40, 80, a time of 0.05 s is tick 50; the first
    // later frame is 80, so the one before it, frame 1, is returned. Times past the end give the
    // last frame.
    const auto after = std::upper_bound(index.timestamps.begin(), index.timestamps.end(), ticks);
    if (after == index.timestamps.begin()) return 0;
    return std::prev(after) - index.timestamps.begin();
}
