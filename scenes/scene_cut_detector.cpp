#include "scenes/scene_cut_detector.h"

#include <algorithm>
#include <array>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "media/ffmpeg_handles.h"
#include "scenes/frame_decoder.h"
#include "scenes/scene_scoring.h"
#include "scenes/small_picture.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// What identifies the content of a file well enough to reuse its scores: a file rewritten since
// has another size or modification time.
struct FileKey {
    fs::path path;
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    bool operator==(const FileKey&) const = default;
};

FileKey key_of(const fs::path& video) {
    std::error_code error;
    FileKey key;
    key.path = fs::absolute(video, error).lexically_normal();
    if (!error) key.size = fs::file_size(key.path, error);
    if (!error) key.modified = fs::last_write_time(key.path, error);
    if (error) throw std::runtime_error("cannot read " + quoted(video) + ": " + error.message());
    return key;
}

// Turns decoded frames into small HSV pictures and scores each against the few frames before it.
// Only those few pictures are held, so memory does not grow with the video's length beyond the
// scores themselves.
class FrameScorer {
public:
    void add(const AVFrame& frame) {
        const std::size_t slot = static_cast<std::size_t>(count % recent.size());
        shrinker.make(frame, small_bgr);
        to_hsv_planes(small_bgr, hsv_scratch, recent[slot]);
        FrameScores frame_scores;
        const std::int64_t reachable = std::min<std::int64_t>(count, kComparedFrames);
        for (std::int64_t back = 1; back <= reachable; ++back) {
            const auto earlier = static_cast<std::size_t>((count - back) % recent.size());
            frame_scores.back[static_cast<std::size_t>(back - 1)] =
                picture_difference(recent[slot], recent[earlier]);
        }
        scores.push_back(frame_scores);
        ++count;
    }

    std::vector<FrameScores> take_scores() { return std::move(scores); }

private:
    std::int64_t count = 0;
    SmallPictureMaker shrinker;
    cv::Mat small_bgr;
    cv::Mat hsv_scratch;
    std::array<HsvPlanes, kComparedFrames + 1> recent;
    std::vector<FrameScores> scores;
};

}  // namespace

struct SceneCutDetector::Analysis {
    FileKey file;
    std::vector<FrameScores> scores;
    bool positioning_exact = false;
};

SceneCutDetector::SceneCutDetector() = default;
SceneCutDetector::~SceneCutDetector() = default;

std::vector<DetectedScene> SceneCutDetector::detect(const fs::path& video,
                                                    const SceneCutSettings& settings) {
    decoded_last = 0;
    // Nothing is claimed about a file whose analysis fails, so what was kept is set aside first.
    std::unique_ptr<Analysis> previous = std::move(kept);
    // Taken before decoding, so that a file rewritten while it is read is decoded again next time.
    FileKey file = key_of(video);
    if (previous && previous->file == file) {
        kept = std::move(previous);
    } else {
        previous.reset();
        FrameDecoder decoder(file.path);
        FrameScorer scorer;
        decoder.decode_all([&](const AVFrame& frame) {
            scorer.add(frame);
            ++decoded_last;
        });
        kept = std::make_unique<Analysis>(
            Analysis{std::move(file), scorer.take_scores(), decoder.positions_exactly()});
    }
    std::vector<DetectedScene> scenes{{0}};
    for (const std::int64_t cut : find_cuts(kept->scores, settings)) scenes.push_back({cut});
    return scenes;
}

std::int64_t SceneCutDetector::frames_decoded_last() const {
    return decoded_last;
}

bool SceneCutDetector::frame_positioning_is_exact() const {
    return kept && kept->positioning_exact;
}
