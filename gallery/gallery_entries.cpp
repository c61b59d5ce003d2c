/*
 * Merges hand-added entries into a fresh detection: detected entries that clash with an added one
 * are dropped first, then each added entry is inserted at the index found by a linear search over
 * the frame numbers.
 */
#include "gallery/gallery_entries.h"

#include <algorithm>

#include "scenes/frame_identity.h"

std::size_t time_order_place(const std::vector<GalleryEntry>& entries, std::int64_t frame) {
    // With frames 10, 20, 20, 30 and a new entry at 20, the first greater frame is 30, so the
    // place is 3; with none greater it is the end.
    const auto after = std::find_if(entries.begin(), entries.end(), [frame](const auto& entry) {
        return entry.place.frame > frame;
    });
    return static_cast<std::size_t>(after - entries.begin());
}

std::vector<GalleryEntry> keep_added_entries(const std::vector<GalleryEntry>& detected,
                                             const std::vector<GalleryEntry>& added) {
    std::vector<Still> added_stills;
    for (const GalleryEntry& entry : added) added_stills.push_back(entry.still);
    std::vector<GalleryEntry> kept;
    for (const GalleryEntry& entry : detected) {
        const bool same_frame = std::any_of(added.begin(), added.end(), [&](const auto& other) {
            return other.place.frame == entry.place.frame;
        });
        if (!same_frame && !identical_to_any(entry.still, added_stills)) kept.push_back(entry);
    }
    for (const GalleryEntry& entry : added) {
        const auto at = static_cast<std::ptrdiff_t>(time_order_place(kept, entry.place.frame));
        kept.insert(kept.begin() + at, entry);
    }
    return kept;
}
