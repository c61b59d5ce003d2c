#include "media/frame_index.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/ffmpeg_handles.h"

namespace {

// The stream the video reader plays: the first video stream that is not a cover picture.
int reader_video_stream(const AVFormatContext& format) {
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        const AVStream& stream = *format.streams[index];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

FormatContextPtr open_for_reading(const std::filesystem::path& video) {
    AVFormatContext* opened = nullptr;
    // A "file:" URL, so that a name such as "http:clip.mp4" is read from the disk.
    check_ffmpeg(avformat_open_input(&opened, ("file:" + video.string()).c_str(), nullptr, nullptr),
                 "cannot open " + video.filename().string());
    FormatContextPtr format(opened);
    check_ffmpeg(avformat_find_stream_info(format.get(), nullptr),
                 "cannot read the streams of " + video.filename().string());
    return format;
}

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
    const FormatContextPtr format = open_for_reading(video);
    const int stream_index = reader_video_stream(*format);
    if (stream_index < 0) return {};
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        if (static_cast<int>(index) != stream_index) {
            format->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    std::vector<std::int64_t> timestamps = packet_timestamps(*format, stream_index);
    std::sort(timestamps.begin(), timestamps.end());
    if (std::adjacent_find(timestamps.begin(), timestamps.end()) != timestamps.end()) return {};

    const AVStream& stream = *format->streams[stream_index];
    FrameTimeList times;
    times.reserve(timestamps.size());
    for (const std::int64_t pts : timestamps) {
        times.push_back(reader_milliseconds(pts, stream.time_base, stream.start_time));
    }
    return times;
}
