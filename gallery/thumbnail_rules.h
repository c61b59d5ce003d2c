#pragma once

#include <optional>

#include <opencv2/core.hpp>

// Where the gallery puts things, free of any widget so that the rules can be checked directly.

// The size of a frame's thumbnail: always kThumbnailWidth wide (narrower frames are enlarged),
// as high as the frame's aspect ratio gives with the fraction dropped, and never less than one row
// so that even an extremely wide frame still has a picture.
cv::Size thumbnail_size(cv::Size frame);

// The pixels a frame's thumbnail is drawn from on a screen of the given density.
cv::Size thumbnail_device_size(cv::Size frame, double device_pixel_ratio);

struct GridPlace {
    int row = 0;
    int column = 0;
    bool operator==(const GridPlace&) const = default;
};

// The grid place of gallery entry `index`: entries fill each row of kGalleryColumns from the left.
GridPlace grid_place(int index);

// The entry that an arrow key selects in a gallery of `count` entries: `step` entries on from the
// one selected (1 or -1 along a row, kGalleryColumns or its negative along a column), the selected
// one where that leaves the gallery, the first when none is selected; none in an empty gallery.
std::optional<int> keyed_entry(std::optional<int> selected, int count, int step);
