#include "media/video_reader.h"

#include <exception>
#include <iostream>
#include <limits>
#include <utility>

#include "media/frame_fit.h"
#include "media/frame_image.h"

namespace {

// Frames decoded ahead of the one shown: enough to ride out a slow frame, few enough that a seek
// throws little work away and a 4K video holds little memory.
constexpr std::size_t kFramesAhead = 4;
// The frames before a seek's target that are kept for the steps back after it: a second of a held
// key's repeats and more, within a bound on their memory whatever the preview's size.
constexpr std::int64_t kKeptBeforeTarget = 48;
constexpr std::size_t kMostKeptBytes = std::size_t{64} << 20;

std::size_t picture_bytes(const DecodedFrame& frame) {
    return static_cast<std::size_t>(frame.preview.sizeInBytes());
}

}  // namespace

VideoReader::VideoReader(const std::filesystem::path& video,
                         std::shared_ptr<const VideoIndex> known_index)
    : source(video, std::move(known_index)), conversion(source.stream()), scaler(source.stream()) {}

VideoReader::VideoReader(const std::filesystem::path& video, IndexGivenLater later)
    : source(video, later), conversion(source.stream()), scaler(source.stream()) {}

void VideoReader::adopt_index(std::shared_ptr<const VideoIndex> learnt) {
    stop_decoding_ahead();
    source.adopt_index(std::move(learnt));
    for (DecodedFrame& frame : ready) frame.seconds = source.frame_seconds(frame.number);
    for (auto& [number, frame] : kept_frames) frame.seconds = source.frame_seconds(number);
    start_decoding_ahead();
}

VideoReader::~VideoReader() {
    stop_decoding_ahead();
}

double VideoReader::get_fps() const {
    return pacing_fps(*source.index());
}

int VideoReader::frame_count() const {
    return static_cast<int>(
        std::min<std::int64_t>(source.frame_count(), std::numeric_limits<int>::max()));
}

void VideoReader::set_preview_target(const PreviewTarget& target) {
    // Frames kept for another size would be shown scaled again, less sharp than decoded anew.
    if (!(target == preview_target)) kept_frames.clear();
    const std::lock_guard lock(mutex);
    preview_target = target;
}

std::optional<DecodedFrame> VideoReader::read() {
    start_decoding_ahead();
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !ready.empty() || source_ended; });
    return pop_ready();
}

std::optional<DecodedFrame> VideoReader::take_ready() {
    start_decoding_ahead();
    const std::lock_guard lock(mutex);
    return pop_ready();
}

std::optional<DecodedFrame> VideoReader::pop_ready() {
    if (ready.empty()) return std::nullopt;
    DecodedFrame frame = std::move(ready.front());
    ready.pop_front();
    read_position = frame.number + 1;
    // The decoding thread has room for another frame.
    changed.notify_all();
    return frame;
}

std::vector<double> VideoReader::ready_seconds() {
    start_decoding_ahead();
    const std::lock_guard lock(mutex);
    std::vector<double> seconds;
    for (const DecodedFrame& frame : ready) seconds.push_back(frame.seconds);
    return seconds;
}

bool VideoReader::ended() {
    start_decoding_ahead();
    const std::lock_guard lock(mutex);
    return source_ended && ready.empty();
}

void VideoReader::set_frame_ready_callback(std::function<void()> callback) {
    stop_decoding_ahead();
    frame_ready = std::move(callback);
}

bool VideoReader::wake_when_ready() {
    start_decoding_ahead();
    const std::lock_guard lock(mutex);
    if (!ready.empty() || source_ended) return false;
    wake_requested = true;
    return true;
}

void VideoReader::seek(std::int64_t frame) {
    stop_decoding_ahead();
    // A frame decoded ahead is the target itself when the seek goes a frame or so forward.
    while (!ready.empty() && ready.front().number < frame) ready.pop_front();
    if (!ready.empty() && ready.front().number == frame) {
        read_position = frame;
        return;
    }
    ready.clear();
    source_ended = false;
    if (const auto kept = kept_frames.find(frame); kept != kept_frames.end()) {
        // The source follows only once frames after this one are wanted.
        ready.push_back(kept->second);
        source_seek_due = frame + 1;
        read_position = frame;
        return;
    }
    source_seek_due.reset();
    try {
        seek_keeping_passed(frame);
    } catch (const std::exception& error) {
        // Nothing more can be read; the caller reports the frame it cannot show.
        std::cerr << "Cannot seek in the video: " << error.what() << std::endl;
        source_ended = true;
    }
    read_position = source.position();
}

void VideoReader::seek_keeping_passed(std::int64_t frame) {
    const PreviewTarget target = [this] {
        const std::lock_guard lock(mutex);
        return preview_target;
    }();
    std::map<std::int64_t, DecodedFrame> passed;
    const PassedFrames watcher{[&](AVFrame& decoded, std::int64_t number) {
                                   if (number >= frame - kKeptBeforeTarget) {
                                       passed[number] = convert(decoded, number, target);
                                   }
                               },
                               [&] { passed.clear(); }};
    source.seek(frame, &watcher);
    keep_passed(std::move(passed), frame);
}

// Adds the frames passed on the way to `target` to those kept, and lets go of the ones farthest
// from it while they hold more than their bound.
void VideoReader::keep_passed(std::map<std::int64_t, DecodedFrame>&& passed, std::int64_t target) {
    kept_frames.merge(passed);
    std::size_t bytes = 0;
    for (const auto& kept : kept_frames) bytes += picture_bytes(kept.second);
    while (bytes > kMostKeptBytes && !kept_frames.empty()) {
        const auto first = kept_frames.begin();
        const auto last = std::prev(kept_frames.end());
        const auto farthest = target - first->first >= last->first - target ? first : last;
        bytes -= picture_bytes(farthest->second);
        kept_frames.erase(farthest);
    }
}

void VideoReader::start_decoding_ahead() {
    if (decoding.joinable() || source_ended) return;
    // A kept frame waiting to be read costs no decoding; the source is placed after it only once
    // more frames are wanted.
    if (source_seek_due && !ready.empty()) return;
    stop_requested = false;
    decoding = std::thread([this, first_seek = std::exchange(source_seek_due, std::nullopt)] {
        decode_ahead(first_seek);
    });
}

void VideoReader::stop_decoding_ahead() {
    if (!decoding.joinable()) return;
    {
        const std::lock_guard lock(mutex);
        stop_requested = true;
    }
    changed.notify_all();
    decoding.join();
}

// Places the source at `frame`, after the kept frame before it was read; false, with the video
// ended, where no such frame follows it or the file cannot be read there.
bool VideoReader::seek_source_ahead(std::int64_t frame) {
    // A seek that starts or stops playback meanwhile need not wait for this one to end.
    struct Stopped {};
    const PassedFrames watcher{[this](AVFrame&, std::int64_t) {
                                   const std::lock_guard lock(mutex);
                                   if (stop_requested) throw Stopped{};
                               },
                               [] {}};
    bool placed = false;
    try {
        source.seek(frame, &watcher);
        placed = source.position() == frame;
    } catch (const Stopped&) {
        // Still to do when decoding ahead starts again, unless a seek comes first.
        source_seek_due = frame;
        return false;
    } catch (const std::exception& error) {
        std::cerr << "Cannot seek in the video: " << error.what() << std::endl;
    }
    if (placed) return true;
    bool wake = false;
    {
        const std::lock_guard lock(mutex);
        source_ended = true;
        wake = std::exchange(wake_requested, false);
    }
    changed.notify_all();
    if (wake && frame_ready) frame_ready();
    return false;
}

void VideoReader::decode_ahead(std::optional<std::int64_t> first_seek) {
    if (first_seek && !seek_source_ahead(*first_seek)) return;
    const FramePtr frame = make_frame();
    for (;;) {
        PreviewTarget target;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stop_requested || ready.size() < kFramesAhead; });
            if (stop_requested) return;
            target = preview_target;
        }
        bool finished = false;
        bool wake = false;
        try {
            const std::optional<std::int64_t> number = source.next(*frame);
            DecodedFrame decoded;
            if (number) decoded = convert(*frame, *number, target);
            av_frame_unref(frame.get());
            finished = !number;
            const std::lock_guard lock(mutex);
            if (number) ready.push_back(std::move(decoded));
            source_ended = finished;
            wake = std::exchange(wake_requested, false);
        } catch (const std::exception& error) {
            // The video ends here for playback, as it does where a file breaks off.
            std::cerr << "Decoding stopped: " << error.what() << std::endl;
            finished = true;
            const std::lock_guard lock(mutex);
            source_ended = true;
            wake = std::exchange(wake_requested, false);
        }
        changed.notify_all();
        if (wake && frame_ready) frame_ready();
        if (finished) return;
    }
}

// A preview at the picture's own size has exactly the stills' pixels; a smaller one is scaled
// straight from the decoder's planes.
DecodedFrame VideoReader::convert(const AVFrame& frame, std::int64_t number,
                                  const PreviewTarget& target) {
    DecodedFrame decoded;
    decoded.number = number;
    decoded.seconds = source.frame_seconds(number);
    decoded.picture_size = scaler.upright_size(frame);
    const cv::Size pixels =
        target.area.empty() ? decoded.picture_size
                            : device_pixel_size(fit_into_area(decoded.picture_size, target.area),
                                                target.device_pixel_ratio);
    decoded.preview =
        pixels == decoded.picture_size
            ? frame_preview_image(conversion.convert(frame, source.coded_size()), pixels)
            : scaler.scale(frame, pixels);
    return decoded;
}
