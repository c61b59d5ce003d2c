#pragma once

// Decodes the frames of a file's video stream in display order, one at a time or in a run. The
// frames are numbered by the order in which they come out of the decoder from the file's start:
// the numbers that playback, seeking and the stills share.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <opencv2/core/types.hpp>

#include "media/ffmpeg_handles.h"

// The decoder's frame threads for `cores` processors and decoded pictures of `picture_bytes`
// each (0 when not known). Each thread holds a picture or two in flight, so beyond the one per
// processor and one more that FFmpeg would choose, the count is bounded by what those pictures
// weigh: about a dozen for full HD, a few for 4K, never fewer than two.
int decoding_threads(int cores, std::size_t picture_bytes);

class FrameDecoder {
public:
    // Opens the file and the decoder of its video stream; throws std::runtime_error naming the
    // file when it cannot.
    explicit FrameDecoder(const std::filesystem::path& video);

    // Fills `frame` with the next frame and returns true, or returns false once the video has
    // ended. Damage inside the file is passed over as players pass over it: a packet that does
    // not decode is skipped, a frame the decoder patched is delivered, and a file that breaks off
    // ends where it breaks. The frame holds its data until the next call or av_frame_unref.
    bool next(AVFrame& frame);

    // Calls on_frame for each frame from the current place on, until it returns false or the
    // video ends, and returns how many frames it was given.
    std::int64_t decode(const std::function<bool(const AVFrame&)>& on_frame);

    // Goes back to the key frame at or before `timestamp` (in the stream's time base) and drops
    // what the decoder still holds, so that decoding starts afresh there. Throws
    // std::runtime_error when the demuxer cannot seek.
    void seek(std::int64_t timestamp);

    const AVStream& stream() const { return *format->streams[stream_index]; }

    // The size the decoder works at, of which each frame is the top-left part.
    cv::Size coded_size() const { return {decoder->coded_width, decoder->coded_height}; }

    // The file's name in quotes, for messages.
    const std::string& file_name() const { return name; }

    // FFmpeg's words for the last failure that decoding passed over, empty when there was none.
    const std::string& last_passed_over() const { return passed_over; }

private:
    void open_decoder(const AVStream& stream);
    void feed_decoder();
    void send(const AVPacket* packet);

    std::string name;
    FormatContextPtr format;
    CodecContextPtr decoder;
    PacketPtr packet;
    int stream_index = -1;
    bool draining = false;  // the end of the file has been sent; what the decoder holds remains
    int failures_while_draining = 0;
    std::string passed_over;
};
