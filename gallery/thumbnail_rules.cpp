#include "gallery/thumbnail_rules.h"

#include <algorithm>
#include <cstdint>

#include "gallery/gallery_layout.h"
#include "media/frame_fit.h"

cv::Size thumbnail_size(cv::Size frame) {
    // 120 / (w / h) with the fraction dropped, in integers so that an exact height such as 90 for
    // a 4:3 frame never comes out as 89.999...
    const std::int64_t height =
        static_cast<std::int64_t>(kThumbnailWidth) * frame.height / std::max(frame.width, 1);
    return {kThumbnailWidth, static_cast<int>(std::max<std::int64_t>(height, 1))};
}

cv::Size thumbnail_device_size(cv::Size frame, double device_pixel_ratio) {
    return device_pixel_size(thumbnail_size(frame), device_pixel_ratio);
}

GridPlace grid_place(int index) {
    return {index / kGalleryColumns, index % kGalleryColumns};
}

std::optional<int> keyed_entry(std::optional<int> selected, int count, int step) {
    if (count <= 0) return std::nullopt;
    if (!selected || *selected < 0 || *selected >= count) return 0;
    const int next = *selected + step;
    return next >= 0 && next < count ? next : *selected;
}
