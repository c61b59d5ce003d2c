#pragma once

// Scores decoded frames against the few frames before them, as the cut rules need.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <thread>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "scenes/scene_scoring.h"
#include "scenes/small_picture.h"
#include "scenes/steady_shapes.h"
#include "scenes/still_catcher.h"

// Turns each frame into a small HSV picture and compares it with the kComparedFrames pictures
// before it and with those across kTransitionHalfSpans. Only the last kLongestComparison small
// pictures are held (a few megabytes), so memory grows with the video's length by the scores alone.
class FrameScorer {
public:
    void add(const AVFrame& frame);
    const std::vector<FrameScores>& scores_so_far() const { return scores; }
    std::vector<FrameScores> take_scores() { return std::move(scores); }

private:
    PictureDifference compared_with(const HsvPlanes& picture, std::int64_t frames_back) const;
    float structure_against(const Layout& layout, std::int64_t frames_back) const;
    // The layout of the frame `frames_back` places before the one being added.
    const Layout& layout_before(std::int64_t frames_back) const;

    std::int64_t count = 0;
    SmallPictureMaker shrinker;
    cv::Mat small_bgr;
    cv::Mat hsv_scratch;
    std::array<HsvPlanes, kLongestComparison + 1> recent;
    cv::Mat layout_scratch;
    std::array<Layout, kLongestComparison + 1> recent_layouts;
    SteadyShapes steady_shapes;
    std::vector<FrameScores> scores;
};

// Scores frames on a thread of its own. The thread that decodes then goes on feeding the decoder
// while a frame is scored, instead of leaving the decoder's threads waiting for their next packet.
// With a catcher, each scored frame goes on to it on the same thread.
class ConcurrentScorer {
public:
    explicit ConcurrentScorer(StillCatcher* catcher = nullptr);
    ~ConcurrentScorer();
    ConcurrentScorer(const ConcurrentScorer&) = delete;
    ConcurrentScorer& operator=(const ConcurrentScorer&) = delete;

    // Queues a reference to the frame, waiting while many are queued. `coded_size` is the size
    // the decoder worked at when it gave the frame. Throws what scoring threw.
    void add(const AVFrame& frame, cv::Size coded_size);

    // Waits until every queued frame is scored, and tells the catcher that no frame follows.
    // Throws what scoring threw.
    std::vector<FrameScores> finish();

private:
    struct QueuedFrame {
        FramePtr frame;
        cv::Size coded_size;
    };

    void score_queued();
    void score(const QueuedFrame& queued_frame);
    void stop();

    FrameScorer scorer;
    StillCatcher* catcher;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedFrame> queued;
    bool closing = false;
    std::exception_ptr failure;
    std::thread worker;  // last, so that it starts once the members it uses exist
};
