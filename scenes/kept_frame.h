#pragma once

// A decoded frame kept as the decoder gave it, at half the bytes of its converted picture for the
// usual YUV formats. Its buffers can leave memory for a temporary file and come back byte for
// byte, each plane at its place in them, so that converting it again gives the same picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "scenes/spill_file.h"

class KeptFrame {
public:
    // Whether every plane of `frame` lies in one of its buffers, as a decoder's frames do; only
    // such a frame can be kept.
    static bool keepable(const AVFrame& frame);

    // Shares the buffers of `frame`, which must be keepable.
    explicit KeptFrame(const AVFrame& frame);

    bool resident() const { return frame != nullptr; }

    // The bytes of all its buffers.
    std::size_t bytes() const;

    // A new reference to the frame, which must be resident.
    FramePtr reference() const;

    // Appends the buffers to `file`, leaving the frame resident. Throws std::system_error.
    void write(SpillFile& file);

    bool written() const { return !written_at.empty(); }

    // Lets the buffers go; they must have been written.
    void release();

    // Reads the buffers back from `file` where they were written. Throws std::system_error, and
    // std::bad_alloc when there is no memory for them.
    void read(const SpillFile& file);

private:
    struct PlaneAt {
        int buffer = -1;
        std::ptrdiff_t offset = 0;
    };

    FramePtr frame;       // null while released
    FramePtr properties;  // the frame without its buffers: size, format, colours
    std::array<PlaneAt, AV_NUM_DATA_POINTERS> planes{};
    std::vector<std::size_t> buffer_sizes;
    std::vector<std::uint64_t> written_at;  // where each buffer went in the file, once written
};
