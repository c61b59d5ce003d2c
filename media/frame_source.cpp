#include "media/frame_source.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Frames decoded after a seek before one of them is found in the index; past this the stretch is
// too ambiguous to place and the seek starts earlier.
constexpr std::size_t kMostUnplacedFrames = 64;
// Frames after the first one placed whose timestamps must agree with the numbering: a timestamp
// that sits out of order in the index would otherwise place the frames wrongly.
constexpr int kConfirmingFrames = 2;
// Key frames tried, each earlier than the one before, before decoding from the start.
constexpr int kKeyFrameAttempts = 3;

std::optional<std::int64_t> timestamp_of(const AVFrame& frame) {
    const std::int64_t timestamp =
        frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE) return std::nullopt;
    return timestamp;
}

}  // namespace

FrameSource::FrameSource(const std::filesystem::path& video,
                         std::shared_ptr<const VideoIndex> known_index)
    : path(video), decoder(std::make_unique<FrameDecoder>(video)) {
    file_index = known_index ? std::move(known_index)
                             : std::make_shared<const VideoIndex>(scan_video_index(video));
    decode_first_frame();
}

FrameSource::FrameSource(const std::filesystem::path& video, IndexGivenLater)
    : path(video), decoder(std::make_unique<FrameDecoder>(video)) {
    decode_first_frame();
}

// The first frame that decodes from the start is frame 0 wherever the index counts from.
void FrameSource::decode_first_frame() {
    FramePtr first = make_frame();
    if (!decode_into(*first)) return;
    first_timestamp = timestamp_of(*first);
    if (file_index) first_rank = rank_of(*first).value_or(0);
    backlog.push_back(std::move(first));
}

void FrameSource::adopt_index(std::shared_ptr<const VideoIndex> learnt) {
    file_index = std::move(learnt);
    const auto rank =
        first_timestamp ? frame_with_timestamp(*file_index, *first_timestamp) : std::nullopt;
    first_rank = rank.value_or(0);
}

std::int64_t FrameSource::frame_count() const {
    if (!file_index) return 0;
    const std::int64_t by_index = std::max<std::int64_t>(0, file_index->frame_count - first_rank);
    const std::int64_t end = decoded_end;
    return end >= 0 ? std::min(by_index, end) : by_index;
}

// A video ends where decoding ends, even where its index promises more frames, as it does for a
// file that breaks off; the last frame that decodes is its last frame everywhere.
void FrameSource::note_end(std::int64_t frames_that_decode) {
    if (frames_that_decode > 0) decoded_end = frames_that_decode;
}

double FrameSource::frame_seconds(std::int64_t frame) const {
    if (!file_index) return 0;
    return ::frame_seconds(*file_index, frame + first_rank);
}

std::int64_t FrameSource::frame_at_seconds(double seconds) const {
    if (!file_index) return 0;
    const std::int64_t frame = ::frame_at_seconds(*file_index, seconds) - first_rank;
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(frame_count() - 1, 0));
}

std::optional<std::int64_t> FrameSource::key_frame_at_or_before(std::int64_t frame) const {
    if (!file_index) return std::nullopt;
    const auto key = key_timestamp_before(*file_index, frame + first_rank);
    if (!key) return std::nullopt;
    const std::optional<std::int64_t> rank = frame_with_timestamp(*file_index, *key);
    if (!rank) return std::nullopt;
    return *rank - first_rank;
}

std::optional<std::int64_t> FrameSource::next(AVFrame& frame) {
    FramePtr taken = take_frame();
    if (!taken) {
        note_end(next_number);
        return std::nullopt;
    }
    av_frame_unref(&frame);
    av_frame_move_ref(&frame, taken.get());
    return next_number++;
}

FramePtr FrameSource::take_frame() {
    if (!backlog.empty()) {
        FramePtr frame = std::move(backlog.front());
        backlog.pop_front();
        return frame;
    }
    FramePtr frame = make_frame();
    if (!decode_into(*frame)) return nullptr;
    return frame;
}

void FrameSource::seek(std::int64_t target, const PassedFrames* watcher) {
    if (frame_count() > 0) target = std::min(target, frame_count() - 1);
    target = std::max<std::int64_t>(target, 0);
    if (placed && target == next_number) return;
    const bool decode_on =
        placed && target > next_number && !key_frame_between(next_number, target);
    // A seek that fails or is stopped part way leaves the decoder somewhere unknown: the next one
    // places it afresh.
    placed = false;
    if (decode_on) {
        skip_to(target, watcher);
        placed = true;
        return;
    }
    std::optional<std::int64_t> earlier_than;
    for (int attempt = 0; file_index && attempt < kKeyFrameAttempts; ++attempt) {
        const auto key = key_timestamp_before(*file_index, target + first_rank, earlier_than);
        if (!key) break;
        if (land_from_key_frame(*key, target, watcher)) {
            placed = true;
            return;
        }
        if (watcher) watcher->forget();
        earlier_than = key;
    }
    restart();
    skip_to(target, watcher);
    placed = true;
}

// Whether a key frame lies after `from` and at or before `to`, so that decoding from it is
// shorter than decoding on.
bool FrameSource::key_frame_between(std::int64_t from, std::int64_t to) const {
    if (!file_index) return false;
    const std::vector<std::int64_t>& stamps = file_index->timestamps;
    const std::int64_t from_rank = from + first_rank;
    if (from_rank < 0 || static_cast<std::size_t>(from_rank) >= stamps.size()) return false;
    const auto key = key_timestamp_before(*file_index, to + first_rank);
    return key && *key > stamps[static_cast<std::size_t>(from_rank)];
}

// Decodes on to `target`; where the video ends before it, its last frame is next. The target
// itself is decoded too, so that a video whose last frame is the one before it ends there.
void FrameSource::skip_to(std::int64_t target, const PassedFrames* watcher) {
    FramePtr last;
    for (;;) {
        FramePtr frame = take_frame();
        if (!frame) {
            note_end(next_number);
            if (last) {
                backlog.push_front(std::move(last));
                --next_number;
            }
            return;
        }
        if (next_number == target) {
            backlog.push_front(std::move(frame));
            return;
        }
        if (watcher) watcher->passed(*frame, next_number);
        last = std::move(frame);
        ++next_number;
    }
}

// Decodes from the key frame at `key_timestamp` and numbers the frames by the first whose
// timestamp only one frame of the index has, checked against the next ones. False when the
// frames land after `target`, cannot be placed or disagree with the index; the decoder is then
// somewhere unknown and the caller places it again.
bool FrameSource::land_from_key_frame(std::int64_t key_timestamp, std::int64_t target,
                                      const PassedFrames* watcher) {
    try {
        decoder->seek(key_timestamp);
    } catch (const std::runtime_error&) {
        return false;
    }
    backlog.clear();
    std::deque<FramePtr> landed;
    std::optional<std::int64_t> front_number;
    int confirmations = 0;
    for (;;) {
        FramePtr frame = make_frame();
        if (!decode_into(*frame)) {
            if (front_number) note_end(*front_number + static_cast<std::int64_t>(landed.size()));
            break;
        }
        const std::optional<std::int64_t> rank = rank_of(*frame);
        landed.push_back(std::move(frame));
        const auto behind = static_cast<std::int64_t>(landed.size()) - 1;
        if (rank) {
            const std::int64_t number = *rank - first_rank;
            if (!front_number) {
                if (number - behind < 0 || number - behind > target) return false;
                front_number = number - behind;
            } else if (*front_number + behind != number) {
                return false;
            } else {
                ++confirmations;
            }
        } else if (!front_number && landed.size() > kMostUnplacedFrames) {
            return false;
        }
        if (!front_number) continue;
        // The frames before the target are dropped as they come, all but the last one decoded, so
        // that a video ending before the target still has a frame to show.
        while (*front_number < target && landed.size() > 1) {
            if (watcher) watcher->passed(*landed.front(), *front_number);
            landed.pop_front();
            ++*front_number;
        }
        if (*front_number == target && confirmations >= kConfirmingFrames) break;
    }
    if (!front_number) return false;
    backlog = std::move(landed);
    next_number = *front_number;
    return true;
}

std::optional<std::int64_t> FrameSource::rank_of(const AVFrame& frame) const {
    const std::optional<std::int64_t> timestamp = timestamp_of(frame);
    if (!timestamp || !file_index) return std::nullopt;
    return frame_with_timestamp(*file_index, *timestamp);
}

bool FrameSource::decode_into(AVFrame& frame) {
    if (!decoder->next(frame)) return false;
    ++decoded_count;
    return true;
}

void FrameSource::restart() {
    backlog.clear();
    decoder = std::make_unique<FrameDecoder>(path);
    next_number = 0;
}
