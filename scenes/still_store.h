#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/core/mat.hpp>

#include "media/ffmpeg_handles.h"
#include "media/reader_conversion.h"

class StillStore;
struct StillEntry;

// Converts the decoded frames kept for stills into their pictures as the video reader does, the
// same bytes each time, for whichever thread asks.
class StillConversion {
public:
    explicit StillConversion(const AVStream& stream) : conversion(stream) {}
    cv::Mat convert(const AVFrame& frame, cv::Size coded_size);

private:
    std::mutex lock;  // guards conversion
    ReaderConversion conversion;
};

// A scene's first frame at full size, kept as its picture or as the decoded frame it converts
// from. Its pixels stay in memory only while the store's budget allows; beyond it they wait in
// the store's temporary file and are read back, byte for byte, when asked for. Copies share one
// still.
class Still {
public:
    Still() = default;

    bool empty() const { return !entry; }
    cv::Size size() const;

    // The full-size 8-bit BGR picture, which nobody may change. A still kept as a decoded frame
    // converts it again on each call. Throws std::system_error when it cannot be read back, and
    // what converting throws.
    cv::Mat picture() const;

    // The picture scaled to `pixels` by pixel area, kept beside the still once made.
    cv::Mat small_picture(cv::Size pixels) const;

    // A digest of every byte of the picture: stills whose digests differ are not identical.
    std::uint64_t digest() const;

private:
    friend class StillStore;
    explicit Still(std::shared_ptr<StillEntry> entry) : entry(std::move(entry)) {}
    std::shared_ptr<StillEntry> entry;
};

// Keeps stills within a memory budget: the ones used last stay in memory, the others are written
// once to a nameless temporary file that the store opens at its first need and that goes with it.
// When the temporary folder takes no more (full, missing, read-only), every still from then on
// stays in memory, over the budget, rather than be lost.
class StillStore : public std::enable_shared_from_this<StillStore> {
public:
    struct Options {
        std::size_t resident_bytes = std::size_t{64} << 20;
        // The size of the small picture made from each still as it arrives, none when empty.
        std::function<cv::Size(cv::Size)> small_picture_size;
        // The system's temporary folder when empty, looked up when the file is first needed.
        std::filesystem::path spill_folder;
    };

    static std::shared_ptr<StillStore> create(Options options);
    ~StillStore();
    StillStore(const StillStore&) = delete;
    StillStore& operator=(const StillStore&) = delete;

    // Takes over `picture`, which nobody may change afterwards.
    Still add(cv::Mat picture);

    // Keeps `frame` itself, which takes half the memory of its picture for the usual formats, and
    // converts it with `conversion` whenever its picture is asked for. `coded_size` is the size
    // the decoder worked at. Throws what converting threw.
    Still add(const AVFrame& frame, cv::Size coded_size,
              const std::shared_ptr<StillConversion>& conversion);

    // Bytes of the stills held in memory now: their pictures, or their decoded frames' buffers.
    std::size_t resident_bytes() const;

    // Why the temporary folder stopped taking stills, the first time it is asked after that
    // happened; empty otherwise, so that the user hears of it once.
    std::string take_spill_failure();

private:
    friend class Still;
    friend struct StillEntry;
    struct State;
    explicit StillStore(Options options);

    Still add(std::shared_ptr<StillEntry> entry, const cv::Mat& picture);

    // These expect the store's lock held.
    void make_resident(StillEntry& entry);
    void read_back(StillEntry& entry);
    void evict(StillEntry& entry);
    bool spill(StillEntry& entry);
    void drop_resident(StillEntry& entry);
    std::filesystem::path spill_folder() const;

    cv::Mat picture_of(StillEntry& entry);
    cv::Mat small_picture_of(StillEntry& entry, cv::Size pixels);
    void forget(StillEntry& entry);

    std::unique_ptr<State> state;
};
