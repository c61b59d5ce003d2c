/*
 * Looks thumbnails up in two lists: an entry asked for moves from the last round's list to the
 * current one, and ending the round drops whatever was not moved.
 */
#include "gallery/thumbnail_cache.h"

#include <algorithm>

namespace {

// Compares the pixel address and the shape, not the pixels, so a copied frame counts as another
// one.
bool same_frame(const cv::Mat& a, const cv::Mat& b) {
    return a.data == b.data && a.size() == b.size() && a.type() == b.type() && a.step == b.step;
}

}  // namespace

QPixmap ThumbnailCache::pixmap_for(const cv::Mat& frame, qreal density,
                                   const std::function<QPixmap()>& make) {
    const auto matches = [&](const Entry& entry) {
        return same_frame(entry.frame, frame) && entry.pixmap.devicePixelRatio() == density;
    };
    // A gallery never shows one frame twice: byte-identical frames are left out of it.
    const auto found = std::find_if(kept.begin(), kept.end(), matches);
    if (found == kept.end()) {
        used.push_back({frame, make()});
    } else {
        used.push_back(std::move(*found));
        kept.erase(found);
    }
    return used.back().pixmap;
}

void ThumbnailCache::keep_only_used() {
    kept = std::move(used);
    used.clear();
}
