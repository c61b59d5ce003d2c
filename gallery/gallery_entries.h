#pragma once

#include <cstdint>
#include <vector>

#include "scenes/still_store.h"

// Where a gallery entry came from: the frame number it was taken at, -1 when unknown, and
// whether the user added it by hand rather than the detector finding it.
struct StillPlace {
    std::int64_t frame = -1;
    bool added_by_hand = false;
    bool operator==(const StillPlace&) const = default;
};

// One gallery entry with the state the user gave it.
struct GalleryEntry {
    Still still;
    StillPlace place;
    bool ticked = false;
};

// The index at which an entry taken at `frame` goes so that the gallery stays in time order:
// after every entry at or before that frame. Entries of unknown place count as earlier.
std::size_t time_order_place(const std::vector<GalleryEntry>& entries, std::int64_t frame);

// A new detection's entries with the ones the user added by hand kept among them, in time order.
// A detected entry at the frame of an added one, or identical to one, gives way to it, so that the
// user's tick stays.
std::vector<GalleryEntry> keep_added_entries(const std::vector<GalleryEntry>& detected,
                                             const std::vector<GalleryEntry>& added);
