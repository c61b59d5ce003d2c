#pragma once

// The frames of a file's video stream, numbered in display order from 0 as decoding the file from
// its start hands them out, and placed exactly at any frame: from the key frame before it wherever
// the file's index tells the frames apart by their timestamps, and from the start elsewhere.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "media/ffmpeg_handles.h"
#include "media/frame_decoder.h"
#include "media/video_index.h"

// The frames a seek decodes on its way to its target, told as they pass so that they can be kept.
struct PassedFrames {
    // A frame before the target with its number; the frame is not to be changed.
    std::function<void(AVFrame& frame, std::int64_t number)> passed;
    // The frames told so far were numbered on a guess that failed: they are to be forgotten.
    std::function<void()> forget;
};

// Opens a file whose index is given later, with adopt_index().
struct IndexGivenLater {};

class FrameSource {
public:
    // Opens the file and reads its index, unless one read before is given. Throws
    // std::runtime_error naming the file when it cannot be opened or has no video.
    explicit FrameSource(const std::filesystem::path& video,
                         std::shared_ptr<const VideoIndex> known_index = {});
    // Opens the file and decodes its first frame without reading the index. Until the index is
    // given, frames are only numbered by counting, and seeks decode from the start.
    FrameSource(const std::filesystem::path& video, IndexGivenLater);

    void adopt_index(std::shared_ptr<const VideoIndex> learnt);

    // Fills `frame` with the next frame and returns its number, or none once the video has ended.
    std::optional<std::int64_t> next(AVFrame& frame);

    // Makes `target` the next frame, or the last frame of the video when it ends before `target`;
    // `watcher`, when given, is told of the frames decoded on the way, and may stop the seek by
    // throwing. Throws std::runtime_error when the file cannot be read again from its start.
    // After a seek that throws, only another seek places the frames again.
    void seek(std::int64_t target, const PassedFrames* watcher = nullptr);

    // The number of the frame that next() hands out.
    std::int64_t position() const { return next_number; }

    // The frames that decode, by the index: the frames before the first that decodes from the
    // start (leading frames that need a picture the file does not hold) do not count, nor those
    // past the last that decoding has found to decode where a file breaks off. 0 while no index
    // is known. May be called from another thread while this one decodes.
    std::int64_t frame_count() const;

    // Seconds from the first frame at which `frame` is shown; for frame_count(), the video's end.
    double frame_seconds(std::int64_t frame) const;

    // The last key frame at or before `frame`, where the index tells it.
    std::optional<std::int64_t> key_frame_at_or_before(std::int64_t frame) const;

    // The frame shown at `seconds` from the first frame.
    std::int64_t frame_at_seconds(double seconds) const;

    // The frames decoded since the file was opened, on every seek and in every frame handed out.
    std::int64_t frames_decoded() const { return decoded_count; }

    const std::shared_ptr<const VideoIndex>& index() const { return file_index; }
    const AVStream& stream() const { return decoder->stream(); }
    cv::Size coded_size() const { return decoder->coded_size(); }

private:
    std::optional<std::int64_t> rank_of(const AVFrame& frame) const;
    bool key_frame_between(std::int64_t from, std::int64_t to) const;
    void skip_to(std::int64_t target, const PassedFrames* watcher);
    bool land_from_key_frame(std::int64_t key_timestamp, std::int64_t target,
                             const PassedFrames* watcher);
    void decode_first_frame();
    void note_end(std::int64_t frames_that_decode);
    void restart();
    FramePtr take_frame();
    bool decode_into(AVFrame& frame);

    std::filesystem::path path;
    std::shared_ptr<const VideoIndex> file_index;
    std::unique_ptr<FrameDecoder> decoder;
    // Frames decoded but not handed out yet, numbered on from `next_number`.
    std::deque<FramePtr> backlog;
    std::int64_t next_number = 0;
    // Whether the decoder's place is the one `next_number` and `backlog` say.
    bool placed = true;
    // The index's place of frame 0.
    std::int64_t first_rank = 0;
    // The frames that decode, once decoding has come to the end of the video; -1 before.
    std::atomic<std::int64_t> decoded_end{-1};
    // The timestamp of frame 0, which places it in an index given later.
    std::optional<std::int64_t> first_timestamp;
    std::int64_t decoded_count = 0;
};
