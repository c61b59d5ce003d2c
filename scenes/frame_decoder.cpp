#include "scenes/frame_decoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

// A file whose frames end this much before the length it states for its video has been cut short.
constexpr double kShortfallSeconds = 1.0;

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// The stream the video reader plays: the first video stream that is not a cover picture.
int first_video_stream(const AVFormatContext& format) {
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        const AVStream& stream = *format.streams[index];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Containers in which the video reader finds a frame by its number exactly, given a constant
// frame rate.
bool container_positions_by_timestamp(const AVFormatContext& format) {
    const std::string name = format.iformat->name;
    return name.find("mp4") != std::string::npos || name.find("matroska") != std::string::npos;
}

// The length that Matroska files state for a track in its DURATION tag ("01:02:03.500000000"),
// in seconds; negative when the track states none.
double stated_seconds(const AVStream& stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    if (!tag || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Whether an MPEG transport stream does not end on a whole packet: its last packet starts with
// the sync byte one packet length before the end (192-byte packets carry a 4-byte prefix).
bool ends_inside_transport_packet(const AVFormatContext& format,
                                  const std::filesystem::path& path) {
    if (std::string(format.iformat->name) != "mpegts" || !format.iformat->priv_class) return false;
    std::int64_t packet_size = 0;
    if (av_opt_get_int(format.priv_data, "ts_packetsize", 0, &packet_size) < 0 ||
        packet_size <= 0) {
        return false;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::int64_t size = file ? static_cast<std::int64_t>(file.tellg()) : -1;
    const std::int64_t sync_offset = packet_size == 192 ? 4 : 0;
    if (size < packet_size) return size >= 0;
    file.seekg(size - packet_size + sync_offset);
    return file.get() != 0x47;
}

std::int64_t frame_duration(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

}  // namespace

void TimestampWatch::add(std::int64_t timestamp, std::int64_t duration) {
    if (timestamp == AV_NOPTS_VALUE) {
        all_stamped = false;
        return;
    }
    if (first == AV_NOPTS_VALUE) first = timestamp;
    if (previous != AV_NOPTS_VALUE) {
        const std::int64_t step = timestamp - previous;
        shortest_step = std::min(shortest_step, step);
        longest_step = std::max(longest_step, step);
    }
    previous = timestamp;
    last_end = timestamp + std::max<std::int64_t>(duration, 0);
}

bool TimestampWatch::is_constant_rate() const {
    // A single frame shows no rate at all, and the video reader cannot position within such a
    // file: once it has read that frame, going back to it fails.
    const bool stepped = shortest_step <= longest_step;
    return all_stamped && stepped && shortest_step > 1 && longest_step - shortest_step <= 1;
}

std::int64_t TimestampWatch::covered() const {
    return first == AV_NOPTS_VALUE ? 0 : last_end - first;
}

FrameDecoder::FrameDecoder(const std::filesystem::path& video) : path(video), name(quoted(video)) {
    AVFormatContext* opened = nullptr;
    check_ffmpeg(avformat_open_input(&opened, video.c_str(), nullptr, nullptr),
                 "cannot open " + name);
    format.reset(opened);
    check_ffmpeg(avformat_find_stream_info(format.get(), nullptr),
                 "cannot read the streams of " + name);
    stream_index = first_video_stream(*format);
    if (stream_index < 0) throw std::runtime_error(name + " has no video stream");
    // Other streams are skipped by the demuxer rather than read and thrown away.
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        if (static_cast<int>(index) != stream_index) {
            format->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    open_decoder(*format->streams[stream_index]);
}

void FrameDecoder::open_decoder(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) {
        throw std::runtime_error("no decoder for the video of " + name + " (" +
                                 avcodec_get_name(stream.codecpar->codec_id) + ")");
    }
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder) throw std::runtime_error("out of memory opening a decoder");
    check_ffmpeg(avcodec_parameters_to_context(decoder.get(), stream.codecpar),
                 "cannot set up the decoder for " + name);
    decoder->pkt_timebase = stream.time_base;
    decoder->thread_count = 0;  // one per core
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    check_ffmpeg(avcodec_open2(decoder.get(), codec, nullptr),
                 "cannot open the decoder for " + name);
}

void FrameDecoder::decode_all(const std::function<void(const AVFrame&)>& on_frame) {
    const PacketPtr packet = make_packet();
    const FramePtr frame = make_frame();
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF) break;
        check_ffmpeg(status, "cannot read " + name + after_frames());
        if (packet->stream_index == stream_index) {
            ++packets;
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                throw std::runtime_error(name + " is damaged" + after_frames());
            }
            send(packet.get());
            receive_all(*frame, on_frame);
        }
        av_packet_unref(packet.get());
    }
    // The decoder holds frames back for reordering and threading until it is told of the end.
    send(nullptr);
    receive_all(*frame, on_frame);
    if (frames == 0) throw std::runtime_error("no frame of " + name + " could be decoded");
    check_complete();
}

void FrameDecoder::send(const AVPacket* packet) {
    check_ffmpeg(avcodec_send_packet(decoder.get(), packet),
                 "cannot decode " + name + after_frames());
}

void FrameDecoder::receive_all(AVFrame& frame,
                               const std::function<void(const AVFrame&)>& on_frame) {
    for (;;) {
        const int status = avcodec_receive_frame(decoder.get(), &frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        check_ffmpeg(status, "cannot decode " + name + after_frames());
        // The decoder patches over damage, such as a stream cut off in the middle of a frame,
        // and marks the frame: a guessed picture is reported rather than compared.
        if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT)) {
            throw std::runtime_error(name + " is damaged at frame " + std::to_string(frames));
        }
        timestamps.add(frame.best_effort_timestamp, frame_duration(frame));
        on_frame(frame);
        ++frames;
        av_frame_unref(&frame);
    }
}

void FrameDecoder::check_complete() const {
    const AVStream& stream = *format->streams[stream_index];
    if (stream.nb_frames > 0 && packets < stream.nb_frames) {
        throw cut_short("it ends after " + std::to_string(packets) + " of the " +
                        std::to_string(stream.nb_frames) + " frames its index lists");
    }
    const double stated = stated_seconds(stream);
    const double decoded = double(timestamps.covered()) * av_q2d(stream.time_base);
    if (stated > 0 && decoded < stated - kShortfallSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, "it ends after %.1f s of the %.1f s it states", decoded,
                      stated);
        throw cut_short(text);
    }
    if (ends_inside_transport_packet(*format, path)) {
        throw cut_short("its last transport stream packet is broken off");
    }
}

std::runtime_error FrameDecoder::cut_short(const std::string& reason) const {
    return std::runtime_error(name + " is cut short: " + reason);
}

bool FrameDecoder::positions_exactly() const {
    return container_positions_by_timestamp(*format) && timestamps.is_constant_rate();
}

std::string FrameDecoder::after_frames() const {
    return " after " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}
