#include "scenes/still_fetcher.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "media/frame_source.h"
#include "scenes/frame_digest.h"

namespace {

using Stills = std::map<std::int64_t, Still>;

// The index that places the frames by what the pass in sequence learnt of them. Where their
// timestamps do not tell every frame apart, it has none, and the frames are found by decoding on
// from the start, the way that is exact on any file.
std::shared_ptr<const VideoIndex> index_of(const std::vector<FrameRecord>& records) {
    auto index = std::make_shared<VideoIndex>();
    index->frame_count = static_cast<std::int64_t>(records.size());
    for (std::size_t frame = 0; frame < records.size(); ++frame) {
        const FrameRecord& record = records[frame];
        if (record.timestamp == AV_NOPTS_VALUE ||
            (frame > 0 && record.timestamp <= records[frame - 1].timestamp)) {
            index->timestamps.clear();
            index->key_timestamps.clear();
            return index;
        }
        index->timestamps.push_back(record.timestamp);
        if (record.key) index->key_timestamps.push_back(record.timestamp);
    }
    return index;
}

std::shared_ptr<const VideoIndex> counting_only(const std::vector<FrameRecord>& records) {
    auto index = std::make_shared<VideoIndex>();
    index->frame_count = static_cast<std::int64_t>(records.size());
    return index;
}

// Takes stills from one decode of the file, placed by the frame source; each frame it decodes
// advances `progress`.
class StillTaker {
public:
    StillTaker(const std::filesystem::path& video, std::shared_ptr<const VideoIndex> index,
               TaskProgress& progress)
        : source(video, std::move(index)),
          conversion(std::make_shared<StillConversion>(source.stream())),
          progress(progress) {
        count_decoded();
    }

    // The still of frame `target`, when the frame the source lands on is that frame; with
    // `digest`, only when its pixels are also those recorded for it.
    std::optional<Still> take(std::int64_t target, std::optional<std::uint64_t> digest,
                              StillStore& store) {
        source.seek(target, &watcher);
        const FramePtr frame = make_frame();
        const std::optional<std::int64_t> number = source.next(*frame);
        count_decoded();
        if (number != target || (digest && frame_digest(*frame) != *digest)) return std::nullopt;
        return store.add(*frame, source.coded_size(), conversion);
    }

    std::int64_t decoded() const { return source.frames_decoded(); }

private:
    void count_decoded() {
        progress.advance(source.frames_decoded() - counted);
        counted = source.frames_decoded();
        progress.throw_if_cancelled();
    }

    FrameSource source;
    std::shared_ptr<StillConversion> conversion;
    TaskProgress& progress;
    std::int64_t counted = 0;
    const PassedFrames watcher{[this](AVFrame&, std::int64_t) { count_decoded(); }, [] {}};
};

}  // namespace

Stills fetch_stills(const std::filesystem::path& video, const std::vector<FrameRecord>& records,
                    const std::vector<std::int64_t>& wanted, StillStore& store,
                    std::int64_t& frames_decoded, TaskProgress& progress) {
    Stills stills;
    if (wanted.empty()) return stills;
    std::vector<std::int64_t> missed;
    {
        StillTaker seeking(video, index_of(records), progress);
        for (const std::int64_t target : wanted) {
            const std::uint64_t digest = records[static_cast<std::size_t>(target)].digest;
            if (auto still = seeking.take(target, digest, store)) {
                stills[target] = std::move(*still);
            } else {
                missed.push_back(target);
            }
        }
        frames_decoded += seeking.decoded();
    }
    if (missed.empty()) return stills;
    // A frame the timestamps placed wrongly is found by counting from the start.
    StillTaker counting(video, counting_only(records), progress);
    for (const std::int64_t target : missed) {
        if (auto still = counting.take(target, std::nullopt, store)) stills[target] = *still;
    }
    frames_decoded += counting.decoded();
    return stills;
}
