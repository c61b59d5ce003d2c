#pragma once

#include <filesystem>
#include <string>

#include "media/ffmpeg_handles.h"

// A file opened for reading the video stream that the video reader plays, with the demuxer told
// to skip every other stream rather than read it and throw it away.
struct VideoDemuxer {
    FormatContextPtr format;
    int stream_index = -1;  // -1 when the file has no video stream
};

// Throws std::runtime_error naming the file as `name` when it cannot be opened or its streams
// cannot be read.
VideoDemuxer open_video_demuxer(const std::filesystem::path& video, const std::string& name);
