#include "scenes/frame_decoder.h"

#include <stdexcept>

#include "media/video_demuxer.h"
#include "scenes/quoted_name.h"

FrameDecoder::FrameDecoder(const std::filesystem::path& video) : name(quoted_name(video)) {
    VideoDemuxer demuxer = open_video_demuxer(video, name);
    if (demuxer.stream_index < 0) throw std::runtime_error(name + " has no video stream");
    format = std::move(demuxer.format);
    stream_index = demuxer.stream_index;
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

std::int64_t FrameDecoder::decode(const std::function<bool(const AVFrame&)>& on_frame) {
    const PacketPtr packet = make_packet();
    const FramePtr frame = make_frame();
    std::int64_t delivered = 0;
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR(EAGAIN)) continue;
        if (status < 0) {
            // A file that breaks off, or whose rest cannot be read, ends here as it does for a
            // player; what the decoder holds still counts.
            if (status != AVERROR_EOF) passed_over = ffmpeg_error_text(status);
            break;
        }
        bool go_on = true;
        if (packet->stream_index == stream_index) {
            send(packet.get());
            go_on = receive_all(*frame, on_frame, delivered);
        }
        av_packet_unref(packet.get());
        if (!go_on) return delivered;
    }
    // The decoder holds frames back for reordering and threading until it is told of the end.
    send(nullptr);
    receive_all(*frame, on_frame, delivered);
    return delivered;
}

// A packet that does not decode is passed over; the frames before and after it still come.
void FrameDecoder::send(const AVPacket* packet) {
    const int status = avcodec_send_packet(decoder.get(), packet);
    if (status < 0 && status != AVERROR_EOF) passed_over = ffmpeg_error_text(status);
}

// False when on_frame asked to stop.
bool FrameDecoder::receive_all(AVFrame& frame, const std::function<bool(const AVFrame&)>& on_frame,
                               std::int64_t& delivered) {
    for (;;) {
        const int status = avcodec_receive_frame(decoder.get(), &frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            passed_over = ffmpeg_error_text(status);
            return true;
        }
        ++delivered;
        const bool go_on = on_frame(frame);
        av_frame_unref(&frame);
        if (!go_on) return false;
    }
}

void FrameDecoder::seek(std::int64_t timestamp) {
    check_ffmpeg(av_seek_frame(format.get(), stream_index, timestamp, AVSEEK_FLAG_BACKWARD),
                 "cannot seek in " + name);
    avcodec_flush_buffers(decoder.get());
}
