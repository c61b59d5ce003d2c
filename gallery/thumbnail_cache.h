#pragma once

#include <QPixmap>

#include <functional>
#include <vector>

#include <opencv2/core/mat.hpp>

// Keeps the thumbnails of the frames the gallery showed last. A detection run again with other
// settings shows mostly the same frames, shared with the detector rather than copied, and a
// thumbnail scaled down from a full-size frame costs more than the rest of the gallery together.
class ThumbnailCache {
public:
    // The thumbnail of `frame` for a screen of `density` device pixels per logical pixel: the one
    // made before for this very frame and density, or a new one by `make`.
    QPixmap pixmap_for(const cv::Mat& frame, qreal density, const std::function<QPixmap()>& make);

    // Lets go of the thumbnails not asked for since the last call.
    void keep_only_used();

private:
    struct Entry {
        cv::Mat frame;  // holds the pixels, so that their address names no other frame meanwhile
        QPixmap pixmap;
    };
    std::vector<Entry> kept;
    std::vector<Entry> used;
};
