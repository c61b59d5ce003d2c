#pragma once

// The video reader that playback, seeking and the preview use. A thread of its own decodes ahead
// of the frame shown into a small queue of frames already converted and scaled for the preview,
// so that the GUI thread only shows them. Every frame carries its number (display order from 0,
// as decoding from the start hands them out), the time it is shown at and its picture, upright as
// the stream's display matrix turns it. All public operations are called from one thread.

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "media/frame_source.h"
#include "media/preview_scaler.h"
#include "media/reader_conversion.h"

// A decoded picture at the video's full size: rows x columns, 8-bit BGR.
using FrameImage = cv::Mat;

// Where the preview draws a frame: the area it fits the frame into, in layout pixels, and the
// screen's density.
struct PreviewTarget {
    cv::Size area;
    double device_pixel_ratio = 1;
    bool operator==(const PreviewTarget& other) const {
        return area == other.area && device_pixel_ratio == other.device_pixel_ratio;
    }
};

struct DecodedFrame {
    std::int64_t number = 0;
    double seconds = 0;
    // The upright picture's full size, and the picture scaled for the preview as it was when the
    // frame was decoded.
    cv::Size picture_size;
    QImage preview;
};

class VideoReader {
public:
    // Opens the file for reading from its first frame; the index of a file read before may be
    // given to save reading it again. Throws std::runtime_error when the file has no video that
    // can be decoded.
    explicit VideoReader(const std::filesystem::path& video,
                         std::shared_ptr<const VideoIndex> known_index = {});
    // Opens the file without reading its index, which is given later with adopt_index(): the
    // first frame can be read at once. Until then the count and the times are 0 and a seek
    // decodes from the start.
    VideoReader(const std::filesystem::path& video, IndexGivenLater);
    ~VideoReader();

    void adopt_index(std::shared_ptr<const VideoIndex> learnt);

    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The stream's average frame rate, or 25 when it states none.
    double get_fps() const;
    int frame_count() const;
    // The number of the frame that read() returns next.
    std::int64_t position() const { return read_position; }
    double frame_seconds(std::int64_t frame) const { return source.frame_seconds(frame); }
    std::int64_t frame_at_seconds(double seconds) const { return source.frame_at_seconds(seconds); }
    const std::shared_ptr<const VideoIndex>& index() const { return source.index(); }
    std::optional<std::int64_t> key_frame_at_or_before(std::int64_t frame) const {
        return source.key_frame_at_or_before(frame);
    }

    // The preview's frames from here on are scaled for this target.
    void set_preview_target(const PreviewTarget& target);

    // The next frame, waiting for it to be decoded; none once the video has ended.
    std::optional<DecodedFrame> read();
    // The next frame when it is decoded already, without waiting.
    std::optional<DecodedFrame> take_ready();
    // The times of the frames decoded ahead, in the order they come.
    std::vector<double> ready_seconds();
    // Whether the video has ended: every frame has been read.
    bool ended();

    // Called on the decoding thread once a frame is ready, or the video has ended, after
    // wake_when_ready() asked for it.
    void set_frame_ready_callback(std::function<void()> callback);
    // Asks for the callback when no frame is ready yet and the video goes on, and returns true;
    // false when a frame is ready or the video has ended already.
    bool wake_when_ready();

    // Makes `frame` the next frame read, exactly; the last frame when the video ends before it.
    // No frame decoded before a seek is read after it. The frames a seek decodes just before its
    // target are kept, so that the next steps back are shown without decoding again.
    void seek(std::int64_t frame);

private:
    void start_decoding_ahead();
    void stop_decoding_ahead();
    void decode_ahead(std::optional<std::int64_t> first_seek);
    bool seek_source_ahead(std::int64_t frame);
    std::optional<DecodedFrame> pop_ready();  // with the mutex held
    DecodedFrame convert(const AVFrame& frame, std::int64_t number, const PreviewTarget& target);
    void seek_keeping_passed(std::int64_t frame);
    void keep_passed(std::map<std::int64_t, DecodedFrame>&& passed, std::int64_t target);

    FrameSource source;  // the decoding thread's while it runs
    ReaderConversion conversion;
    PreviewScaler scaler;
    std::int64_t read_position = 0;
    // Frames recently decoded on the way to a seek's target, by number, at the preview's size.
    // Only the GUI thread uses them, while no decoding runs ahead.
    std::map<std::int64_t, DecodedFrame> kept_frames;
    // Where the source is to go before it decodes ahead, once a kept frame was shown instead.
    // The GUI thread's while no decoding runs ahead; the decoding thread puts back the place it
    // was stopped on the way to.
    std::optional<std::int64_t> source_seek_due;

    // Guards ready, preview_target, source_ended, stop_requested, wake_requested and frame_ready,
    // which the decoding thread shares.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<DecodedFrame> ready;
    PreviewTarget preview_target;
    bool source_ended = false;
    bool stop_requested = false;
    bool wake_requested = false;
    std::function<void()> frame_ready;
    std::thread decoding;
};
