/*
 * Runs the index scan on a thread that shares a stop flag with the destructor and reports by
 * callback.
 */
#include "media/index_learner.h"

#include <exception>
#include <iostream>

IndexLearner::IndexLearner(const std::filesystem::path& video, Learnt learnt) {
    reading = std::thread([this, video, learnt = std::move(learnt)] {
        std::shared_ptr<const VideoIndex> index;
        try {
            index = std::make_shared<const VideoIndex>(scan_video_index(video, &stopping));
        } catch (const std::exception& error) {
            if (stopping) return;
            std::cerr << "Cannot read the index of the video: " << error.what() << std::endl;
        }
        learnt(std::move(index));
    });
}

IndexLearner::~IndexLearner() {
    stopping = true;
    // The thread reads the flag through this, so it must end before the members go.
    reading.join();
}
