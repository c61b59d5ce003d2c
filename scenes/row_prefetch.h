#pragma once

// Decoded frames have mostly left the cache by the time detection reads them, and it reads only
// some of their rows, a jump the processor does not guess. Asking for a row a few rows ahead lets
// its memory arrive while the current row is worked on.

#include <cstdint>

// How many rows read ahead of the current one to ask for.
inline constexpr int kRowsAhead = 4;

// Asks for the `bytes` bytes from `row` on to be brought into the cache.
inline void prefetch_row(const std::uint8_t* row, int bytes) {
    for (int offset = 0; offset < bytes; offset += 64) __builtin_prefetch(row + offset);
}
