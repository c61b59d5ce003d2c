/*
 * Finds the scenes of a video and a still of the first frame of each, keeping the analysis of one
 * file for later calls. detect decodes and scores the whole file when its key differs from the
 * kept one; otherwise it goes straight to find_cuts on the kept scores, so trying other settings
 * needs no new pass over the video. Stills that the pass did not catch, or that release_stills
 * dropped, are fetched afterwards with the help of the frame records. The kept_ queries read the
 * same analysis and decode nothing.
 */
#include "scenes/scene_cut_detector.h"

#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "media/frame_decoder.h"
#include "media/quoted_name.h"
#include "scenes/frame_record.h"
#include "scenes/frame_scorer.h"
#include "scenes/scene_scoring.h"
#include "scenes/still_catcher.h"
#include "scenes/still_fetcher.h"

namespace {

namespace fs = std::filesystem;

// What identifies the content of a file well enough to reuse what was learnt of it: a file
// rewritten since has another size or modification time.
struct FileKey {
    fs::path path;
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    bool operator==(const FileKey&) const = default;
};

FileKey key_of(const fs::path& video) {
    std::error_code error;
    FileKey key;
    // Made absolute and normalised so that "a/../b.mp4" and "b.mp4" compare equal. Symbolic links
    // are not resolved, so a link and its target count as different files.
    key.path = fs::absolute(video, error).lexically_normal();
    // Each step runs only if those before it succeeded, so the message reports the first error.
    if (!error) key.size = fs::file_size(key.path, error);
    if (!error) key.modified = fs::last_write_time(key.path, error);
    if (error) {
        throw std::runtime_error("cannot read " + quoted_name(video) + ": " + error.message());
    }
    return key;
}

std::runtime_error nothing_decoded(const FrameDecoder& decoder) {
    const std::string reason = decoder.last_passed_over();
    // The reason is left out when the decoder recorded none.
    return std::runtime_error("no frame of " + decoder.file_name() + " could be decoded" +
                              (reason.empty() ? "" : ": " + reason));
}

}  // namespace

struct SceneCutDetector::Analysis {
    FileKey file;
    std::vector<FrameScores> scores;
    std::vector<FrameRecord> records;
    // Null after release_stills, until fetch_missing needs a store again.
    std::shared_ptr<StillStore> store;
    std::map<std::int64_t, Still> stills;  // every scene's first frame met so far, by number
};

SceneCutDetector::SceneCutDetector() = default;
SceneCutDetector::~SceneCutDetector() = default;

void SceneCutDetector::analyse(Analysis& analysis, const SceneCutSettings& settings,
                               TaskProgress& progress) {
    FrameDecoder decoder(analysis.file.path);
    analysis.store = StillStore::create(still_options);
    // The catcher uses the decoder's stream and the store, and the scorer's threads use the
    // catcher. Locals are destroyed in reverse order, so when an exception leaves this method the
    // scorer goes first, while what it uses still exists.
    StillCatcher catcher(settings, decoder.stream(), *analysis.store);
    ConcurrentScorer scorer(&catcher);
    decoded_last = decoder.decode([&](const AVFrame& frame) {
        scorer.add(frame, decoder.coded_size());
        progress.advance();
        // Returning false ends decoding early, and the check after the loop turns that into an
        // exception before incomplete scores can be kept.
        return !progress.cancelled();
    });
    progress.throw_if_cancelled();
    // Has to come before the records and stills are taken: it waits for the queued frames and
    // tells the catcher that no more follow.
    analysis.scores = scorer.finish();
    if (decoded_last == 0) throw nothing_decoded(decoder);
    analysis.records = catcher.take_records();
    analysis.stills = catcher.take_stills();
}

std::vector<DetectedScene> SceneCutDetector::detect(const fs::path& video,
                                                    const SceneCutSettings& settings) {
    TaskProgress uncancelled;
    return detect(video, settings, uncancelled);
}

std::vector<DetectedScene> SceneCutDetector::detect(const fs::path& video,
                                                    const SceneCutSettings& settings,
                                                    TaskProgress& progress) {
    // Stays 0 when the kept analysis serves and no still has to be fetched.
    decoded_last = 0;
    // Taken before decoding, so that a file rewritten while it is read is decoded again next time.
    FileKey file = key_of(video);
    // Settings are not part of the key. The scores do not depend on them, and stills missing under
    // new settings are fetched below.
    if (!kept || kept->file != file) {
        auto fresh = std::make_unique<Analysis>();
        fresh->file = std::move(file);
        // What was kept goes only once the new file is known: a failed or cancelled analysis
        // leaves it as it was.
        analyse(*fresh, settings, progress);
        kept = std::move(fresh);
    }
    // The first scene starts at frame 0, which is not a cut. Cuts at 120 and 300 give starts 0,
    // 120 and 300, and so three scenes.
    std::vector<std::int64_t> starts{0};
    for (const std::int64_t cut : find_cuts(kept->scores, settings)) starts.push_back(cut);
    fetch_missing(starts, progress);
    std::vector<DetectedScene> scenes;
    for (const std::int64_t start : starts) {
        const auto still = kept->stills.find(start);
        // A start whose still could not be had remains in the result with a default Still, so
        // scenes and starts correspond one to one.
        scenes.push_back({start, still == kept->stills.end() ? Still() : still->second});
    }
    return scenes;
}

void SceneCutDetector::fetch_missing(const std::vector<std::int64_t>& starts,
                                     TaskProgress& progress) {
    std::vector<std::int64_t> missing;
    for (const std::int64_t start : starts) {
        if (!kept->stills.contains(start)) missing.push_back(start);
    }
    if (missing.empty()) return;
    if (!kept->store) kept->store = StillStore::create(still_options);
    // The fetch completes before anything is merged, so one that throws leaves the stills as they
    // were. Numbers already present were filtered out above and cannot clash.
    kept->stills.merge(fetch_stills(kept->file.path, kept->records, missing, *kept->store,
                                    decoded_last, progress));
}

bool SceneCutDetector::keeps(const fs::path& video) const {
    if (!kept) return false;
    try {
        return key_of(video) == kept->file;
    } catch (const std::runtime_error&) {
        // A file that has been deleted or cannot be read counts as not kept, rather than as an
        // error.
        return false;
    }
}

std::vector<float> SceneCutDetector::kept_changes(const fs::path& video, bool luma_only) const {
    std::vector<float> changes;
    if (!keeps(video)) return changes;
    changes.reserve(kept->scores.size());
    // One value per decoded frame, so the index is the frame number; the 1 selects the comparison
    // with the frame directly before.
    for (const FrameScores& frame : kept->scores) changes.push_back(score(frame, 1, luma_only));
    return changes;
}

std::vector<std::int64_t> SceneCutDetector::kept_cuts(const fs::path& video,
                                                      const SceneCutSettings& settings) const {
    return keeps(video) ? find_cuts(kept->scores, settings) : std::vector<std::int64_t>();
}

void SceneCutDetector::release_stills() {
    if (!kept) return;
    // Scores and records stay, so a later detect on the same file fetches the stills it needs
    // instead of analysing everything again.
    kept->stills.clear();
    kept->store.reset();
}

std::int64_t SceneCutDetector::frames_decoded_last() const {
    return decoded_last;
}

void SceneCutDetector::set_small_picture_size(std::function<cv::Size(cv::Size)> rule) {
    // The options are read when a store is created: by the next analysis, or by fetch_missing
    // after release_stills. Changing them does not discard a kept analysis.
    still_options.small_picture_size = std::move(rule);
}

void SceneCutDetector::set_still_memory(std::size_t resident_bytes) {
    still_options.resident_bytes = resident_bytes;
}

std::string SceneCutDetector::take_spill_failure() {
    // Empty also when there is no analysis or its store has been released, so ask before calling
    // release_stills.
    return kept && kept->store ? kept->store->take_spill_failure() : std::string();
}
