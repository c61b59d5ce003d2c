#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "scenes/frame_record.h"
#include "scenes/still_store.h"
#include "work/task_progress.h"

// Decodes the frames at the wanted numbers (ascending, each once, within `records`) again from a
// file analysed before, and converts them as the video reader converts. The frame source finds
// each frame, placed by the timestamps that `records` holds; a frame counts only when its digest is
// the one recorded for it, and what the timestamps do not place so is decoded in sequence from the
// file's start, the way that is exact on any file. Each still goes into `store` as it is met.
// `frames_decoded` grows by the frames this decodes, and `progress` advances by each of them.
// Throws std::runtime_error when the file cannot be opened, and TaskCancelled once `progress` is
// cancelled.
std::map<std::int64_t, Still> fetch_stills(const std::filesystem::path& video,
                                           const std::vector<FrameRecord>& records,
                                           const std::vector<std::int64_t>& wanted,
                                           StillStore& store, std::int64_t& frames_decoded,
                                           TaskProgress& progress);
