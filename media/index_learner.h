#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "media/video_index.h"

// Reads a file's index on a thread of its own, so that a big file opens without the window
// waiting for the whole of it to be read.
class IndexLearner {
public:
    // Called on the reading thread with the index once read, or with none when the file could
    // not be read; not called when the reading is stopped first.
    using Learnt = std::function<void(std::shared_ptr<const VideoIndex>)>;

    IndexLearner(const std::filesystem::path& video, Learnt learnt);
    // Stops the reading and waits for the thread.
    ~IndexLearner();

    IndexLearner(const IndexLearner&) = delete;
    IndexLearner& operator=(const IndexLearner&) = delete;

private:
    std::atomic<bool> stopping{false};
    std::thread reading;
};
