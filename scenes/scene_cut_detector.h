#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "scenes/still_store.h"
#include "work/task_progress.h"

struct SceneCutSettings {
    int threshold = 27;      // on the 0-255 scale of the frame score
    int min_scene_len = 15;  // frames between two cuts at least
    bool luma_only = false;  // compare brightness only
};

struct DetectedScene {
    std::int64_t first_frame;  // 0-based, in the order the decoder delivers frames
    // The scene's first frame as the video reader delivers it: 8-bit BGR at full size.
    Still first_picture;
};

// Finds the scene cuts of a video file by comparing each decoded frame with the ones before, and
// takes the first frame of each scene from that same decode. What it learnt of the last file
// analysed is kept, so that detecting again on the same, unchanged file with other settings
// decodes nothing but the first frames of scenes it has not met yet.
class SceneCutDetector {
public:
    SceneCutDetector();
    ~SceneCutDetector();

    // The scenes in order: the first starts at frame 0, each further one on a cut. Damage inside
    // the file is passed over and a file that breaks off gives the scenes of what is there.
    // Throws std::runtime_error with a description when the file cannot be opened or not one of
    // its video frames decodes.
    std::vector<DetectedScene> detect(const std::filesystem::path& video,
                                      const SceneCutSettings& settings);

    // The same, advancing `progress` by every frame it decodes. Once `progress` is cancelled it
    // stops within a frame and throws TaskCancelled, and what was kept before the call stays.
    std::vector<DetectedScene> detect(const std::filesystem::path& video,
                                      const SceneCutSettings& settings, TaskProgress& progress);

    // What the kept analysis tells of `video`, when it is of that file as it is now, and empty
    // otherwise: each frame's change from the frame before as `luma_only` compares pictures (the
    // value the cut rule weighs against the threshold), and the cuts `settings` give, as detect()
    // would find them. Neither decodes anything.
    std::vector<float> kept_changes(const std::filesystem::path& video, bool luma_only) const;
    std::vector<std::int64_t> kept_cuts(const std::filesystem::path& video,
                                        const SceneCutSettings& settings) const;

    // Lets go of the stills kept of the last file analysed, and of the temporary file that holds
    // those beyond the memory budget, once no gallery shows them; the rest of what was learnt
    // stays, so that detecting on that file again decodes only the first frames of its scenes.
    void release_stills();

    // Frames decoded by the last call of detect(): 0 when it found every picture kept.
    std::int64_t frames_decoded_last() const;

    // The size of the small picture made beside each still of the files analysed from now on,
    // while its full-size picture is at hand.
    void set_small_picture_size(std::function<cv::Size(cv::Size)> rule);

    // The bytes of full-size stills that each analysis keeps in memory; beyond them stills wait
    // in a nameless temporary file in the system's temporary folder (TMPDIR), or stay in memory
    // when that folder takes no more.
    void set_still_memory(std::size_t resident_bytes);

    // Why the kept analysis's stills stay in memory beyond its budget, once: see
    // StillStore::take_spill_failure.
    std::string take_spill_failure();

private:
    struct Analysis;
    bool keeps(const std::filesystem::path& video) const;
    // Decodes the file that `analysis` names and fills in what is learnt of it.
    void analyse(Analysis& analysis, const SceneCutSettings& settings, TaskProgress& progress);
    void fetch_missing(const std::vector<std::int64_t>& starts, TaskProgress& progress);

    StillStore::Options still_options;
    std::unique_ptr<Analysis> kept;
    std::int64_t decoded_last = 0;
};
