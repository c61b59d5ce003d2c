#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scenes/still_store.h"
#include "work/task_progress.h"

struct FrameExportReport {
    int saved_count = 0;
    std::vector<std::filesystem::path> saved_files;  // in the order of the frames
    // One "<file name> (<reason>)" per frame that could not be saved.
    std::vector<std::string> failed_files;
    bool cancelled = false;  // stopped before the last frame; every file written is whole
};

// Writes each still (8-bit BGR, full size) as a new PNG file into `output_dir`, named from the
// cleaned base name, the time stamp and serial numbers from 001 on in the order of the frames;
// a name already taken moves the serial on to the next free one, so nothing is overwritten.
// A frame that cannot be read back, encoded or written is reported and the others are still
// written. One full-size picture at a time is taken out of its still.
// Failures other than those of encoding or of the file system (an exception from the encoder,
// for instance) are thrown. `progress` advances by each frame; once it is cancelled no further
// file is begun.
FrameExportReport export_frames_as_png(const std::vector<Still>& frames,
                                       const std::filesystem::path& output_dir,
                                       const std::string& cleaned_base_name,
                                       const std::string& time_stamp, TaskProgress& progress);
