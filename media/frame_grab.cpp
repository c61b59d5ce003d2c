/*
 * Places a FrameSource on the wanted frame, decodes that one and converts it at the stream's coded
 * size.
 */
#include "media/frame_grab.h"

#include <stdexcept>
#include <string>

#include "media/frame_source.h"
#include "media/reader_conversion.h"

cv::Mat grab_full_frame(const std::filesystem::path& video, std::int64_t frame,
                        std::shared_ptr<const VideoIndex> known_index,
                        const std::function<void()>& on_frame_passed) {
    FrameSource source(video, std::move(known_index));
    const PassedFrames watcher{[&](AVFrame&, std::int64_t) { on_frame_passed(); }, [] {}};
    source.seek(frame, on_frame_passed ? &watcher : nullptr);
    const FramePtr decoded = make_frame();
    const std::optional<std::int64_t> number = source.next(*decoded);
    // A seek past the end settles on the last frame, so asking for 500 of 300 frames gives 299
    // here; a video without frames gives none.
    if (number != frame) {
        throw std::runtime_error("the video has no frame " + std::to_string(frame));
    }
    ReaderConversion conversion(source.stream());
    return conversion.convert(*decoded, source.coded_size());
}
