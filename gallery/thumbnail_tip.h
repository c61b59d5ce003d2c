#pragma once

#include <QString>

#include <cstdint>

// What a thumbnail's tooltip says of its frame: the time it is shown at and its number, counted
// from 0 as the seek bar counts, and whether the user added it by hand.
QString thumbnail_tip(std::int64_t frame, double seconds, bool added_by_hand);
