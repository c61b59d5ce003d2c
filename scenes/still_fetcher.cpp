#include "scenes/still_fetcher.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "app/task_progress.h"
#include "media/frame_decoder.h"
#include "scenes/frame_digest.h"
#include "scenes/still_fetch_plan.h"

namespace {

using Stills = std::map<std::int64_t, Still>;

// Frames decoded past a run's last target before giving up on it: a seek that landed after the
// key frame never meets its targets, and decoding on would find them no more.
constexpr std::int64_t kOvershootFrames = 64;

constexpr int kSeekAttempts = 3;

class Fetcher {
public:
    Fetcher(const std::filesystem::path& video, const std::vector<FrameRecord>& records,
            StillStore& store, TaskProgress& progress)
        : video(video), records(records), store(store), progress(progress) {}

    void fetch(const FetchRun& run, Stills& stills) {
        if (run.seek) {
            fetch_after_seek(run, stills);
        } else {
            fetch_in_sequence(run.targets, stills);
        }
    }

    void fetch_in_sequence(const std::vector<std::int64_t>& targets, Stills& stills) {
        if (targets.empty()) return;
        FrameDecoder decoder(video);
        const auto conversion = std::make_shared<StillConversion>(decoder.stream());
        auto next = targets.begin();
        std::int64_t number = 0;
        decoded += decoder.decode([&](const AVFrame& frame) {
            count_decoded();
            if (number++ != *next) return true;
            stills[*next] = store.add(frame, decoder.coded_size(), conversion);
            return ++next != targets.end();
        });
    }

    std::int64_t decoded = 0;

private:
    // A container whose seeking goes by decoding times, not by the pictures' own, may land on the
    // key frame after the one asked for; each further try starts one key frame earlier.
    void fetch_after_seek(const FetchRun& run, Stills& stills) {
        std::int64_t from = run.from;
        for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
            if (!landed_late(from, run, stills) || from == 0) return;
            from = key_frame_before(from - 1);
        }
    }

    // Decodes the run from the key frame `from`; true when the seek landed past the run's first
    // target, so that nothing was taken.
    bool landed_late(std::int64_t from, const FetchRun& run, Stills& stills) {
        Seeker& seeker = seeking_decoder();
        try {
            seeker.decoder.seek(records[static_cast<std::size_t>(from)].timestamp);
        } catch (const std::runtime_error&) {
            // A file the demuxer cannot seek in still gives its frames in sequence.
            return false;
        }
        const std::int64_t last = run.targets.back();
        const std::int64_t budget = last - from + 1 + kOvershootFrames;
        std::int64_t spent = 0;
        bool placed = false;
        bool late = false;
        decoded += seeker.decoder.decode([&](const AVFrame& frame) {
            count_decoded();
            const std::int64_t number = number_of(frame);
            if (number < 0) return ++spent < budget;
            if (!placed) {
                placed = true;
                late = number > run.targets.front();
                if (late) return false;
            }
            if (is_target(run, number) && !stills.contains(number) &&
                frame_digest(frame) == records[static_cast<std::size_t>(number)].digest) {
                stills[number] = store.add(frame, seeker.decoder.coded_size(), seeker.conversion);
            }
            return number < last && ++spent < budget;
        });
        return late;
    }

    void count_decoded() {
        progress.advance();
        progress.throw_if_cancelled();
    }

    std::int64_t key_frame_before(std::int64_t frame) const {
        while (frame > 0 && !records[static_cast<std::size_t>(frame)].key) --frame;
        return frame;
    }

    static bool is_target(const FetchRun& run, std::int64_t number) {
        return std::binary_search(run.targets.begin(), run.targets.end(), number);
    }

    std::int64_t number_of(const AVFrame& frame) {
        if (numbers.empty()) {
            numbers.reserve(records.size());
            for (std::size_t index = 0; index < records.size(); ++index) {
                numbers.emplace(records[index].timestamp, static_cast<std::int64_t>(index));
            }
        }
        const auto found = numbers.find(frame.best_effort_timestamp);
        return found == numbers.end() ? -1 : found->second;
    }

    // One decoder for every seek of a fetch, opened at the first.
    struct Seeker {
        explicit Seeker(const std::filesystem::path& video)
            : decoder(video), conversion(std::make_shared<StillConversion>(decoder.stream())) {}
        FrameDecoder decoder;
        std::shared_ptr<StillConversion> conversion;
    };

    Seeker& seeking_decoder() {
        if (!seeker) seeker = std::make_unique<Seeker>(video);
        return *seeker;
    }

    const std::filesystem::path& video;
    const std::vector<FrameRecord>& records;
    StillStore& store;
    TaskProgress& progress;
    std::unique_ptr<Seeker> seeker;
    std::unordered_map<std::int64_t, std::int64_t> numbers;
};

}  // namespace

Stills fetch_stills(const std::filesystem::path& video, const std::vector<FrameRecord>& records,
                    const std::vector<std::int64_t>& wanted, StillStore& store,
                    std::int64_t& frames_decoded, TaskProgress& progress) {
    Stills stills;
    Fetcher fetcher(video, records, store, progress);
    std::vector<std::int64_t> missed_after_seeks;
    for (const FetchRun& run : plan_fetch(records, wanted)) {
        fetcher.fetch(run, stills);
        if (!run.seek) continue;
        for (const std::int64_t target : run.targets) {
            if (!stills.contains(target)) missed_after_seeks.push_back(target);
        }
    }
    if (!missed_after_seeks.empty()) fetcher.fetch_in_sequence(missed_after_seeks, stills);
    frames_decoded += fetcher.decoded;
    return stills;
}
