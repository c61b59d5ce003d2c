#include "media/frame_decoder.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
}

#include "media/quoted_name.h"
#include "media/video_demuxer.h"

namespace {

// A decoder that has been sent the end holds a few frames back for reordering and for its
// threads; more failures than that in a row mean it has nothing left to give.
constexpr int kMostFailuresWhileDraining = 64;

// The pictures that the frame threads of one decoder may hold between them: fourteen at full HD,
// three at 4K. Each thread holds a picture or two of its own, so that a thread per processor
// would make a large video take more memory the more processors the machine has.
constexpr std::size_t kPicturesInFlightBytes = std::size_t{44} << 20;
constexpr int kMostThreads = 16;
constexpr int kFewestThreads = 2;

std::size_t picture_bytes(const AVCodecParameters& parameters) {
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(parameters.format),
                                               parameters.width, parameters.height, 1);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

}  // namespace

int decoding_threads(int cores, std::size_t picture_bytes) {
    int threads = std::clamp(cores + 1, 1, kMostThreads);
    if (picture_bytes > 0) {
        const auto affordable = static_cast<int>(
            std::min<std::size_t>(kPicturesInFlightBytes / picture_bytes, kMostThreads));
        threads = std::min(threads, std::max(affordable, kFewestThreads));
    }
    return threads;
}

FrameDecoder::FrameDecoder(const std::filesystem::path& video)
    : name(quoted_name(video)), packet(make_packet()) {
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
    // The processors this process may run on, as FFmpeg counts them for its own choice.
    decoder->thread_count = decoding_threads(av_cpu_count(), picture_bytes(*stream.codecpar));
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    check_ffmpeg(avcodec_open2(decoder.get(), codec, nullptr),
                 "cannot open the decoder for " + name);
}

bool FrameDecoder::next(AVFrame& frame) {
    av_frame_unref(&frame);
    for (;;) {
        const int status = avcodec_receive_frame(decoder.get(), &frame);
        if (status == 0) {
            failures_while_draining = 0;
            return true;
        }
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) {
            // A frame that fails is passed over; the decoder goes on with the next packet, or at
            // the end with the frames it still holds back.
            passed_over = ffmpeg_error_text(status);
            if (draining && ++failures_while_draining > kMostFailuresWhileDraining) return false;
            continue;
        }
        feed_decoder();
    }
}

// Sends the next packet of the video stream, or the end of the file.
void FrameDecoder::feed_decoder() {
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR(EAGAIN)) continue;
        if (status < 0) {
            // A file that breaks off, or whose rest cannot be read, ends here as it does for a
            // player; the decoder still hands out what it holds back for reordering.
            if (status != AVERROR_EOF) passed_over = ffmpeg_error_text(status);
            draining = true;
            send(nullptr);
            return;
        }
        // An empty packet (a dropped-frame chunk) holds no picture, and sent it would read as the
        // end of the stream.
        const bool ours = packet->stream_index == stream_index && packet->size > 0;
        if (ours) send(packet.get());
        av_packet_unref(packet.get());
        if (ours) return;
    }
}

// A packet that does not decode is passed over; the frames before and after it still come.
void FrameDecoder::send(const AVPacket* sent) {
    const int status = avcodec_send_packet(decoder.get(), sent);
    if (status < 0 && status != AVERROR_EOF) passed_over = ffmpeg_error_text(status);
}

std::int64_t FrameDecoder::decode(const std::function<bool(const AVFrame&)>& on_frame) {
    const FramePtr frame = make_frame();
    std::int64_t delivered = 0;
    while (next(*frame)) {
        ++delivered;
        if (!on_frame(*frame)) break;
    }
    av_frame_unref(frame.get());
    return delivered;
}

void FrameDecoder::seek(std::int64_t timestamp) {
    check_ffmpeg(av_seek_frame(format.get(), stream_index, timestamp, AVSEEK_FLAG_BACKWARD),
                 "cannot seek in " + name);
    avcodec_flush_buffers(decoder.get());
    draining = false;
    failures_while_draining = 0;
}
