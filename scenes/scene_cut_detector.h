#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

struct SceneCutSettings {
    int threshold = 27;      // on the 0-255 scale of the frame score
    int min_scene_len = 15;  // frames between two cuts at least
    bool luma_only = false;  // compare brightness only
};

struct DetectedScene {
    std::int64_t first_frame;  // 0-based, in the order the decoder delivers frames
};

// Finds the scene cuts of a video file by comparing each decoded frame with the one before.
// The frame scores of the last file analysed are kept, so that detecting again on the same,
// unchanged file with other settings needs no decoding.
class SceneCutDetector {
public:
    SceneCutDetector();
    ~SceneCutDetector();

    // The scenes in order: the first starts at frame 0, each further one on a cut. Throws
    // std::runtime_error with a description when the file cannot be opened or decoded, or turns
    // out damaged or cut short.
    std::vector<DetectedScene> detect(const std::filesystem::path& video,
                                      const SceneCutSettings& settings);

    // Frames decoded by the last call of detect(); 0 when it reused kept scores.
    std::int64_t frames_decoded_last() const;

    // True when the last file analysed has frames at a constant rate in a container where
    // OpenCV's frame positioning is exact (MP4/MOV, Matroska/WebM).
    bool frame_positioning_is_exact() const;

    // Numbers of the key frames of the last file analysed, ascending: where a positioning of the
    // video reader starts decoding.
    const std::vector<std::int64_t>& key_frames() const;

private:
    struct Analysis;
    std::unique_ptr<Analysis> kept;
    std::int64_t decoded_last = 0;
};
