#include "scenes/scene_cut_detector.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "scenes/frame_decoder.h"
#include "scenes/frame_scorer.h"
#include "scenes/scene_scoring.h"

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

}  // namespace

struct SceneCutDetector::Analysis {
    FileKey file;
    std::vector<FrameScores> scores;
    bool positioning_exact = false;
    std::vector<std::int64_t> key_frames;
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
        ConcurrentScorer scorer;
        std::vector<std::int64_t> key_frames;
        decoder.decode_all([&](const AVFrame& frame) {
            if (frame.key_frame) key_frames.push_back(decoded_last);
            scorer.add(frame);
            ++decoded_last;
        });
        kept = std::make_unique<Analysis>(Analysis{
            std::move(file), scorer.finish(), decoder.positions_exactly(), std::move(key_frames)});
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

const std::vector<std::int64_t>& SceneCutDetector::key_frames() const {
    static const std::vector<std::int64_t> none;
    return kept ? kept->key_frames : none;
}
