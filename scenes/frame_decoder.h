#pragma once

// Decodes every frame of a file's video stream, in the order and number that the video reader
// (OpenCV's VideoCapture, reading from start to end) delivers them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "media/ffmpeg_handles.h"

// Watches the timestamps of the frames in output order: whether they step at a constant rate,
// and how much time they cover.
class TimestampWatch {
public:
    void add(std::int64_t timestamp, std::int64_t duration);

    // A container whose time base does not divide the frame duration rounds each timestamp, so
    // steps that differ by one tick are still a constant rate.
    bool is_constant_rate() const;

    // From the first frame's start to the last frame's end, in time-base ticks.
    std::int64_t covered() const;

private:
    bool all_stamped = true;
    std::int64_t first = AV_NOPTS_VALUE;
    std::int64_t previous = AV_NOPTS_VALUE;
    std::int64_t last_end = AV_NOPTS_VALUE;
    std::int64_t shortest_step = INT64_MAX;
    std::int64_t longest_step = 0;
};

class FrameDecoder {
public:
    // Opens the file and the decoder of its video stream; throws std::runtime_error naming the
    // file when it cannot.
    explicit FrameDecoder(const std::filesystem::path& video);

    // Calls on_frame for every frame in output order. Throws std::runtime_error when the file
    // turns out damaged or cut short, or gives no frame at all.
    void decode_all(const std::function<void(const AVFrame&)>& on_frame);

    // Whether the video reader finds each frame of this file by its number exactly: a constant
    // frame rate in MP4/MOV or Matroska/WebM. Known after decode_all.
    bool positions_exactly() const;

private:
    void open_decoder(const AVStream& stream);
    void send(const AVPacket* packet);
    void receive_all(AVFrame& frame, const std::function<void(const AVFrame&)>& on_frame);
    void check_complete() const;
    std::runtime_error cut_short(const std::string& reason) const;
    std::string after_frames() const;

    std::filesystem::path path;
    std::string name;
    FormatContextPtr format;
    CodecContextPtr decoder;
    int stream_index = -1;
    std::int64_t packets = 0;  // of the video stream
    std::int64_t frames = 0;
    TimestampWatch timestamps;
};
