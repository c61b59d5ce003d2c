#pragma once

// Owning handles for FFmpeg objects, so that every error path releases what was opened.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>
#include <string>

struct FormatContextCloser {
    // FFmpeg nulls the pointer it is given the address of; here that is only the parameter, since
    // unique_ptr drops its own copy.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ScalerFreer {
    // Takes the pointer itself, unlike the other free functions here.
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// FFmpeg's own words for an error code, e.g. "Invalid data found when processing input".
inline std::string ffmpeg_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored: for a code it doesn't know, FFmpeg still writes a generic
    // message.
    av_strerror(code, text, sizeof text);
    return text;
}

// Throws std::runtime_error("<what>: <FFmpeg's description>") when code is negative.
inline int check_ffmpeg(int code, const std::string& what) {
    // Zero and positive results, such as a count of 3, pass through to the caller.
    if (code < 0) throw std::runtime_error(what + ": " + ffmpeg_error_text(code));
    return code;
}

inline FramePtr make_frame() {
    // Allocates no picture or sample buffers, only the empty frame that a decoder fills.
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::runtime_error("out of memory allocating a frame");
    return frame;
}

// Another reference to the frame's pixels, to hold it beyond the decoder's next frame.
inline FramePtr clone_frame(const AVFrame& frame) {
    FramePtr reference(av_frame_clone(&frame));
    if (!reference) throw std::runtime_error("out of memory holding a frame");
    return reference;
}

// The index in frame.buf of the buffer that holds `data`, or -1 where none does.
inline int buffer_holding(const AVFrame& frame, const std::uint8_t* data) {
    for (int index = 0; index < AV_NUM_DATA_POINTERS && frame.buf[index]; ++index) {
        const AVBufferRef& buffer = *frame.buf[index];
        if (data >= buffer.data && data < buffer.data + buffer.size) return index;
    }
    return -1;
}

inline PacketPtr make_packet() {
    // The packet starts without data; freeing it also drops whatever data it references by then.
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::runtime_error("out of memory allocating a packet");
    return packet;
}
