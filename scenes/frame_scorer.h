#pragma once

// Scores decoded frames against the few frames before them, as the cut rules need.

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "scenes/scene_scoring.h"
#include "scenes/small_picture.h"
#include "scenes/steady_shapes.h"
#include "scenes/still_catcher.h"
#include "scenes/work_queue.h"

// What scoring needs of one frame on its own, before it is compared with the frames before it.
struct PreparedFrame {
    HsvPlanes picture;
    Layout layout;
    float brightness = 128;    // FrameScores::brightness
    float contrast = 0;        // FrameScores::contrast
    std::uint64_t digest = 0;  // frame_digest of the frame
};

// Turns each frame into its small HSV picture and that picture's layout. Frames are prepared
// independently of each other, so that this can run beside the comparing.
class FramePreparer {
public:
    PreparedFrame prepare(const AVFrame& frame);

private:
    SmallPictureMaker shrinker;
    cv::Mat small_bgr;
    cv::Mat hsv_scratch;
    cv::Mat layout_scratch;
};

// Compares each prepared frame with the kComparedFrames pictures before it and with those across
// kTransitionHalfSpans. Only the last kLongestComparison small pictures are held (a few
// megabytes), so memory grows with the video's length by the scores alone.
class FrameScorer {
public:
    void add(PreparedFrame frame);
    const std::vector<FrameScores>& scores_so_far() const { return scores; }
    std::vector<FrameScores> take_scores() { return std::move(scores); }

private:
    PictureDifference compared_with(const HsvPlanes& picture, std::int64_t frames_back) const;
    float structure_against(const Layout& layout, std::int64_t frames_back) const;
    // The layout of the frame `frames_back` places before the one being added.
    const Layout& layout_before(std::int64_t frames_back) const;

    std::int64_t count = 0;
    std::array<HsvPlanes, kLongestComparison + 1> recent;
    std::array<Layout, kLongestComparison + 1> recent_layouts;
    SteadyShapes steady_shapes;
    std::vector<FrameScores> scores;
};

// Scores frames beside the thread that decodes them, which then only feeds the decoder: one thread
// prepares each frame, another compares it with the frames before and hands it on to the catcher,
// if there is one. Each stage works on one frame while the one before it works on the next.
class ConcurrentScorer {
public:
    explicit ConcurrentScorer(StillCatcher* catcher = nullptr);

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
        PreparedFrame prepared;
    };

    void prepare(QueuedFrame& queued);
    void score(QueuedFrame& queued);

    FrameScorer scorer;
    FramePreparer preparer;
    StillCatcher* catcher;
    // Declared in the order frames pass through them, so that a stage ends before the one it
    // feeds goes.
    WorkQueue<QueuedFrame> scoring;
    WorkQueue<QueuedFrame> preparing;
};
