/*
 * Holds stills in memory up to a byte budget and moves those used longest ago into one append-only
 * temporary file, from which they are read back on demand. A still that arrives or is read back
 * passes through make_resident, which evicts others until the budget is met or none is left to
 * try. Entries share ownership of the store, while the store lists them by plain pointer, so an
 * entry takes itself off the list as it is destroyed. One lock covers that bookkeeping and the
 * file's reads and writes; converting and scaling run outside it.
 */
#include "scenes/still_store.h"

#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "scenes/frame_digest.h"
#include "scenes/kept_frame.h"
#include "scenes/spill_file.h"

// The const fields are set before the entry is shared, so they are read without the lock. `bytes`
// measures what is kept, picture or decoded frame, while `digest` comes from the picture in both
// cases.
struct StillEntry {
    StillEntry(std::shared_ptr<StillStore> store, const cv::Mat& picture, std::size_t bytes)
        : store(std::move(store)),
          size(picture.size()),
          type(picture.type()),
          bytes(bytes),
          digest(picture_digest(picture)) {}
    // forget runs before any member is destroyed, so a thread that meets this entry in the list
    // meanwhile still finds it whole. It takes the store's lock, which is not recursive: the last
    // reference to an entry must not be dropped with that lock held.
    ~StillEntry() { store->forget(*this); }
    StillEntry(const StillEntry&) = delete;
    StillEntry& operator=(const StillEntry&) = delete;

    bool resident() const { return frame ? frame->resident() : !picture.empty(); }
    bool spilled() const { return frame ? frame->written() : picture_at.has_value(); }

    // Keeps the store, and with it the file that may hold the pixels, for as long as the still.
    const std::shared_ptr<StillStore> store;
    const cv::Size size;
    const int type;
    const std::size_t bytes;
    const std::uint64_t digest;
    // How a still kept as a decoded frame becomes its picture.
    std::shared_ptr<StillConversion> conversion;
    cv::Size coded_size;

    // The rest is guarded by the store's lock.
    cv::Mat picture;                           // a still kept as its picture, while in memory
    std::optional<KeptFrame> frame;            // a still kept as a decoded frame
    std::list<StillEntry*>::iterator recency;  // valid while resident
    std::optional<std::uint64_t> picture_at;   // where a spilled picture is in the file
    std::vector<std::pair<cv::Size, cv::Mat>> small_pictures;
};

struct StillStore::State {
    explicit State(Options options) : options(std::move(options)) {}

    const Options options;
    // Guards recent, resident, file, spill_failure, spill_failure_told and the fields of every
    // StillEntry that say so.
    std::mutex lock;
    std::list<StillEntry*> recent;  // the stills in memory, the one used last first
    // The sum of `bytes` over `recent`, without the small pictures, which are never spilled.
    std::size_t resident = 0;
    std::unique_ptr<SpillFile> file;
    std::string spill_failure;  // set once the temporary folder took no more
    bool spill_failure_told = false;
};

namespace {

cv::Mat scaled(const cv::Mat& picture, cv::Size pixels) {
    cv::Mat small;
    cv::resize(picture, small, pixels, 0, 0, cv::INTER_AREA);
    return small;
}

}  // namespace

// The entries need shared_from_this, which works only on a store owned by a shared_ptr. The
// constructor is private, so make_shared cannot reach it.
std::shared_ptr<StillStore> StillStore::create(Options options) {
    return std::shared_ptr<StillStore>(new StillStore(std::move(options)));
}

StillStore::StillStore(Options options) : state(std::make_unique<State>(std::move(options))) {}
// Defined here because destroying the unique_ptr needs the complete State.
StillStore::~StillStore() = default;

cv::Mat StillConversion::convert(const AVFrame& frame, cv::Size coded_size) {
    std::lock_guard guard(lock);
    return conversion.convert(frame, coded_size);
}

Still StillStore::add(cv::Mat picture) {
    // Spilling writes `bytes` in one run from picture.data, so the rows must lie without gaps: a
    // 1920 x 1080 BGR picture is 1920 * 1080 * 3 = 6,220,800 bytes.
    if (!picture.isContinuous()) picture = picture.clone();
    auto entry = std::make_shared<StillEntry>(shared_from_this(), picture,
                                              picture.total() * picture.elemSize());
    entry->picture = picture;
    return add(std::move(entry), picture);
}

Still StillStore::add(const AVFrame& frame, cv::Size coded_size,
                      const std::shared_ptr<StillConversion>& conversion) {
    // Converted even when only the frame is kept, as the entry's size, type and digest and the
    // small picture are taken from the result.
    cv::Mat picture = conversion->convert(frame, coded_size);
    if (!KeptFrame::keepable(frame)) return add(std::move(picture));
    KeptFrame kept(frame);
    auto entry = std::make_shared<StillEntry>(shared_from_this(), picture, kept.bytes());
    entry->conversion = conversion;
    entry->coded_size = coded_size;
    entry->frame.emplace(std::move(kept));
    return add(std::move(entry), picture);
}

Still StillStore::add(std::shared_ptr<StillEntry> entry, const cv::Mat& picture) {
    if (state->options.small_picture_size) {
        const cv::Size pixels = state->options.small_picture_size(picture.size());
        // A small picture of full size would hold all the pixels in memory even after the still
        // was evicted.
        if (pixels != picture.size()) {
            entry->small_pictures.emplace_back(pixels, scaled(picture, pixels));
        }
    }
    std::lock_guard guard(state->lock);
    make_resident(*entry);
    return Still(std::move(entry));
}

std::size_t StillStore::resident_bytes() const {
    std::lock_guard guard(state->lock);
    return state->resident;
}

// Expects the pixels in place and the entry off the list. With a budget of 64 and stills of 30,
// the third brings the total to 90, and evicting the oldest returns it to 60. The loop walks a
// copy of the list because evict erases from it, and goes on past a still that cannot be written,
// since a later one may already be in the file.
void StillStore::make_resident(StillEntry& entry) {
    state->recent.push_front(&entry);
    entry.recency = state->recent.begin();
    state->resident += entry.bytes;
    // The still just placed stays, whatever its size: it is the one being asked for. The others
    // leave from the one used longest ago; one that can be written nowhere stays.
    const std::vector<StillEntry*> others(std::next(state->recent.begin()), state->recent.end());
    for (auto oldest = others.rbegin();
         oldest != others.rend() && state->resident > state->options.resident_bytes; ++oldest) {
        evict(**oldest);
    }
}

void StillStore::evict(StillEntry& entry) {
    // Pixels never change once kept, so a still already in the file is dropped without a second
    // write.
    if (!entry.spilled() && !spill(entry)) return;
    drop_resident(entry);
}

// Returns whether the pixels are now in the file. The first failure, finding the folder included,
// is recorded and stops further attempts; `picture_at` is set only once append has returned.
bool StillStore::spill(StillEntry& entry) {
    if (!state->spill_failure.empty()) return false;
    try {
        if (!state->file) state->file = std::make_unique<SpillFile>(spill_folder());
        if (entry.frame) {
            entry.frame->write(*state->file);
        } else {
            entry.picture_at = state->file->append(entry.picture.data, entry.bytes);
        }
        return true;
    } catch (const std::system_error& error) {
        state->spill_failure = error.what();
        return false;
    }
}

std::string StillStore::take_spill_failure() {
    std::lock_guard guard(state->lock);
    if (state->spill_failure_told) return {};
    state->spill_failure_told = !state->spill_failure.empty();
    return state->spill_failure;
}

std::filesystem::path StillStore::spill_folder() const {
    if (!state->options.spill_folder.empty()) return state->options.spill_folder;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) throw std::system_error(error, "no temporary folder for the scene pictures");
    return folder;
}

void StillStore::drop_resident(StillEntry& entry) {
    state->recent.erase(entry.recency);
    state->resident -= entry.bytes;
    if (entry.frame) {
        entry.frame->release();
    } else {
        entry.picture.release();
    }
}

// The returned Mat shares its pixels by reference count, so evicting the entry later does not take
// them from the caller. For a frame, the reference is taken under the lock because another thread
// may evict the entry once it is released.
cv::Mat StillStore::picture_of(StillEntry& entry) {
    FramePtr frame;
    {
        std::lock_guard guard(state->lock);
        if (entry.resident()) {
            // splice moves the node itself, so `recency` stays valid.
            state->recent.splice(state->recent.begin(), state->recent, entry.recency);
        } else {
            read_back(entry);
        }
        if (!entry.frame) return entry.picture;
        frame = entry.frame->reference();
    }
    // Converted outside the lock, so that other stills are served meanwhile.
    return entry.conversion->convert(*frame, entry.coded_size);
}

void StillStore::read_back(StillEntry& entry) {
    if (entry.frame) {
        entry.frame->read(*state->file);
    } else {
        cv::Mat picture(entry.size, entry.type);
        state->file->read(*entry.picture_at, picture.data, entry.bytes);
        entry.picture = picture;
    }
    // Comes last, so that a read that throws leaves the list and the total as they were.
    make_resident(entry);
}

// The lock is released before picture_of, which takes it itself. A size already made is served
// without touching the file or the still's place in the list.
cv::Mat StillStore::small_picture_of(StillEntry& entry, cv::Size pixels) {
    {
        std::lock_guard guard(state->lock);
        for (const auto& [size, small] : entry.small_pictures) {
            if (size == pixels) return small;
        }
    }
    const cv::Mat picture = picture_of(entry);
    if (pixels == entry.size) return picture;
    cv::Mat small = scaled(picture, pixels);
    std::lock_guard guard(state->lock);
    entry.small_pictures.emplace_back(pixels, small);
    return small;
}

// An evicted entry is already off the list. Bytes it wrote stay in the file until the store goes.
void StillStore::forget(StillEntry& entry) {
    std::lock_guard guard(state->lock);
    if (entry.resident()) drop_resident(entry);
}

cv::Size Still::size() const {
    return entry ? entry->size : cv::Size();
}

cv::Mat Still::picture() const {
    return entry ? entry->store->picture_of(*entry) : cv::Mat();
}

cv::Mat Still::small_picture(cv::Size pixels) const {
    return entry ? entry->store->small_picture_of(*entry, pixels) : cv::Mat();
}

std::uint64_t Still::digest() const {
    return entry ? entry->digest : 0;
}
