#include "media/frame_index.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/video_demuxer.h"

namespace {

// The timestamps of the stream's packets in file order; empty as soon as one has none. Packets
// that the demuxer marks to be dropped after decoding (before an edit list's start) give no frame.
std::vector<std::int64_t> packet_timestamps(AVFormatContext& format, int stream_index) {
    const PacketPtr packet = make_packet();
    std::vector<std::int64_t> timestamps;
    for (;;) {
        const int status = av_read_frame(&format, packet.get());
        if (status == AVERROR(EAGAIN)) continue;
        // A file that cannot be read to its end says nothing of the frames after the break.
        if (status == AVERROR_EOF) return timestamps;
        if (status < 0) return {};
        const bool ours = packet->stream_index == stream_index;
        const bool shown = !(packet->flags & AV_PKT_FLAG_DISCARD);
        const std::int64_t pts = packet->pts;
        av_packet_unref(packet.get());
        if (!ours || !shown) continue;
        if (pts == AV_NOPTS_VALUE) return {};
        timestamps.push_back(pts);
    }
}

}  // namespace

FrameTimeList scan_frame_index(const std::filesystem::path& video) {
    const VideoDemuxer demuxer = open_video_demuxer(video, video.filename().string());
    if (demuxer.stream_index < 0) return {};
    std::vector<std::int64_t> timestamps = packet_timestamps(*demuxer.format, demuxer.stream_index);
    std::sort(timestamps.begin(), timestamps.end());
    if (std::adjacent_find(timestamps.begin(), timestamps.end()) != timestamps.end()) return {};

    const AVStream& stream = *demuxer.format->streams[demuxer.stream_index];
    FrameTimeList times;
    times.reserve(timestamps.size());
    for (const std::int64_t pts : timestamps) {
        times.push_back(reader_milliseconds(pts, stream.time_base, stream.start_time));
    }
    return times;
}
