#pragma once

// The frames of a file's video stream, numbered in display order from 0 as decoding the file from
// its start hands them out, and placed exactly at any frame: from the key frame before it wherever
// the file's index tells the frames apart by their timestamps, and from the start elsewhere.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "media/ffmpeg_handles.h"
#include "media/frame_decoder.h"
#include "media/video_index.h"

class FrameSource {
public:
    // Opens the file and reads its index, unless one read before is given. Throws
    // std::runtime_error naming the file when it cannot be opened or has no video.
    explicit FrameSource(const std::filesystem::path& video,
                         std::shared_ptr<const VideoIndex> known_index = {});

    // Fills `frame` with the next frame and returns its number, or none once the video has ended.
    std::optional<std::int64_t> next(AVFrame& frame);

    // Makes `target` the next frame, or the last frame of the video when it ends before `target`.
    // Throws std::runtime_error when the file cannot be read again from its start.
    void seek(std::int64_t target);

    // The number of the frame that next() hands out.
    std::int64_t position() const { return next_number; }

    // The frames that decode, by the index: the frames before the first that decodes from the
    // start (leading frames that need a picture the file does not hold) do not count.
    std::int64_t frame_count() const;

    // Seconds from the first frame at which `frame` is shown; for frame_count(), the video's end.
    double frame_seconds(std::int64_t frame) const;

    // The last key frame at or before `frame`, where the index tells it.
    std::optional<std::int64_t> key_frame_at_or_before(std::int64_t frame) const;

    // The frame shown at `seconds` from the first frame.
    std::int64_t frame_at_seconds(double seconds) const;

    const std::shared_ptr<const VideoIndex>& index() const { return file_index; }
    const AVStream& stream() const { return decoder->stream(); }
    cv::Size coded_size() const { return decoder->coded_size(); }

private:
    std::optional<std::int64_t> rank_of(const AVFrame& frame) const;
    bool key_frame_between(std::int64_t from, std::int64_t to) const;
    void skip_to(std::int64_t target);
    bool land_from_key_frame(std::int64_t key_timestamp, std::int64_t target);
    void restart();
    FramePtr take_frame();

    std::filesystem::path path;
    std::shared_ptr<const VideoIndex> file_index;
    std::unique_ptr<FrameDecoder> decoder;
    // Frames decoded but not handed out yet, numbered on from `next_number`.
    std::deque<FramePtr> backlog;
    std::int64_t next_number = 0;
    // The index's place of frame 0.
    std::int64_t first_rank = 0;
};
