#pragma once

// Geometry of the thumbnail grid, shared by the window (which sizes the gallery column to show
// three thumbnails side by side) and the gallery itself.
inline constexpr int kGalleryColumns = 3;
inline constexpr int kThumbnailWidth = 120;
inline constexpr int kCellMargin = 5;          // free space on each side of a cell
inline constexpr int kCellBorderSelected = 2;  // the widest border a cell gets
