#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "media/ffmpeg_handles.h"

struct SoundFormat {
    int rate = 0;
    int channels = 0;
};

// A stretch of decoded sound: interleaved float samples and the media time of the first.
struct SoundChunk {
    double start_seconds = 0;
    std::vector<float> samples;
};

// Decodes the sound track of a video file into float samples of a chosen rate and channel
// count. Media time is measured from the start of the picture, as the video reader counts it.
// Not synchronised; its owner guards it.
class AudioDecoder {
public:
    // None when the file has no sound track. Throws std::runtime_error with a readable
    // description when the file cannot be read or its sound track cannot be decoded.
    static std::unique_ptr<AudioDecoder> open(const std::filesystem::path& file);

    // The track's own rate and channel count, as far as the container tells them.
    SoundFormat source_format() const;

    // Chooses the format that next() delivers; must be called before the first next().
    void set_output(SoundFormat format);

    // Decodes the next stretch into `chunk`; false at the end of the track. Throws
    // std::runtime_error when the file can no longer be read or the track keeps failing.
    bool next(SoundChunk& chunk);

    // Continues with the sound at `seconds`: the first sample delivered afterwards is the one
    // at that time (or the end of the track, when it lies beyond).
    void seek(double seconds);

    AudioDecoder(FormatContextPtr format, int stream_index, CodecContextPtr codec, double origin);
    ~AudioDecoder();

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

private:
    void send_next_packet();
    void note_failure(int code);
    void match_resampler_to(const AVFrame& frame);
    void convert(const AVFrame* frame, SoundChunk& chunk);
    bool drain_resampler(SoundChunk& chunk);
    bool trim_before_target(SoundChunk& chunk);
    std::optional<double> frame_seconds(const AVFrame& frame) const;

    FormatContextPtr format;
    int stream_index;
    CodecContextPtr codec;
    double origin;  // seconds on the stream's timeline that count as media time 0
    FramePtr frame = make_frame();
    PacketPtr packet = make_packet();

    SoundFormat output;
    ResamplerPtr resampler;
    AVChannelLayout resampler_input_layout{};
    int resampler_input_rate = 0;
    int resampler_input_format = -1;

    double next_start_seconds = 0;  // where the next chunk begins when a frame lacks a time
    std::optional<double> discard_before;
    bool draining = false;
    bool finished = false;
    bool decoded_any = false;
    int failures_in_row = 0;
    int last_failure = 0;
};
