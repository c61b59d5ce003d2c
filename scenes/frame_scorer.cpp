/*
 * Scores decoded frames against earlier ones, and does so on a second thread. FrameScorer keeps
 * recent small pictures and layouts in rings indexed by frame number, so an older frame is found
 * by counting back from the current one. ConcurrentScorer passes references to frames through a
 * short queue under a mutex, and its worker scores them in order before handing them to the
 * catcher. finish() lets the queue drain and gives out the scores; destruction without it drops
 * what is still queued.
 */
#include "scenes/frame_scorer.h"

#include <opencv2/core.hpp>
#include <stdexcept>

namespace {

// Frames queued for scoring at most. Each holds one of the decoder's pictures, so the queue is
// kept short; a few frames are enough to ride out uneven decoding times.
constexpr std::size_t kMostQueued = 4;

}  // namespace

void FrameScorer::add(const AVFrame& frame) {
    const auto slot = static_cast<std::size_t>(count % std::int64_t(recent.size()));
    shrinker.make(frame, small_bgr);
    // The ring has one slot more than the longest comparison, so the picture overwritten here is
    // already too old to be compared.
    to_hsv_planes(small_bgr, hsv_scratch, recent[slot]);
    const HsvPlanes& picture = recent[slot];
    Layout& layout = recent_layouts[static_cast<std::size_t>(count) % recent_layouts.size()];
    to_layout(picture.value, layout_scratch, layout);
    FrameScores frame_scores;
    for (int back = 1; back <= kComparedFrames; ++back) {
        const auto index = static_cast<std::size_t>(back - 1);
        frame_scores.back[index] = compared_with(picture, back);
        frame_scores.structure[index] = structure_against(layout, back);
    }
    // The first frame has no predecessor, and layout_before does not check for that itself.
    if (count >= 1) frame_scores.concentration = change_concentration(layout, layout_before(1));
    frame_scores.steady_structure = steady_shapes.add(picture.value);
    // The mean of all three channels: a saturated colour is bright in its value, not near white.
    const cv::Scalar channel_means = cv::mean(small_bgr);
    frame_scores.brightness =
        static_cast<float>((channel_means[0] + channel_means[1] + channel_means[2]) / 3);
    for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
        const int half_span = kTransitionHalfSpans[span];
        // A half-span of 6 would compare this frame with those 6 and 12 places back.
        frame_scores.spans[span] = {compared_with(picture, half_span),
                                    compared_with(picture, 2 * half_span),
                                    structure_against(layout, 2 * half_span)};
    }
    scores.push_back(frame_scores);
    // Advanced last: until here count is the number of the frame being added, and the comparisons
    // count back from it.
    ++count;
}

// Zero where the video has no frame that far back.
PictureDifference FrameScorer::compared_with(const HsvPlanes& picture,
                                             std::int64_t frames_back) const {
    // At count 3, three frames back is frame 0 and four back does not exist.
    if (frames_back > count) return {};
    const auto earlier =
        static_cast<std::size_t>((count - frames_back) % std::int64_t(recent.size()));
    return picture_difference(picture, recent[earlier]);
}

float FrameScorer::structure_against(const Layout& layout, std::int64_t frames_back) const {
    if (frames_back > count) return 0;
    return structure_difference(layout, layout_before(frames_back));
}

const Layout& FrameScorer::layout_before(std::int64_t frames_back) const {
    // Requires frames_back to be at most count, since a negative difference would wrap in the cast
    // to size_t.
    return recent_layouts[static_cast<std::size_t>(count - frames_back) % recent_layouts.size()];
}

ConcurrentScorer::ConcurrentScorer(StillCatcher* catcher)
    : catcher(catcher), worker([this] { score_queued(); }) {}

ConcurrentScorer::~ConcurrentScorer() {
    // The thread has to end before the members it uses go, and destroying a joinable std::thread
    // would terminate the program.
    stop();
}

void ConcurrentScorer::add(const AVFrame& frame, cv::Size coded_size) {
    // The clone shares the pixel buffers, so the decoder can unreference its own frame while this
    // one waits.
    FramePtr reference(av_frame_clone(&frame));
    if (!reference) throw std::runtime_error("out of memory queueing a frame");
    std::unique_lock lock(mutex);
    // A failure ends the wait too: the worker has returned by then and would take nothing more.
    changed.wait(lock, [this] { return queued.size() < kMostQueued || failure; });
    if (failure) std::rethrow_exception(failure);
    queued.push_back({std::move(reference), coded_size});
    changed.notify_all();
}

std::vector<FrameScores> ConcurrentScorer::finish() {
    {
        const std::lock_guard lock(mutex);
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        closing = true;
    }
    changed.notify_all();
    worker.join();
    // Read without the lock because the worker has been joined.
    if (failure) std::rethrow_exception(failure);
    // The catcher sees the scores before take_scores moves them out.
    if (catcher) catcher->finish(scorer.scores_so_far());
    return scorer.take_scores();
}

void ConcurrentScorer::score_queued() {
    for (;;) {
        QueuedFrame next;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !queued.empty() || closing; });
            // Closing alone does not end the loop; frames still queued are scored first.
            if (queued.empty()) return;
            next = std::move(queued.front());
            queued.pop_front();
        }
        changed.notify_all();
        try {
            // Runs outside the lock, so the decoding thread can queue frames meanwhile.
            score(next);
        } catch (...) {
            const std::lock_guard lock(mutex);
            // An exception leaving the thread function would terminate the program, so it is
            // stored for add() or finish() to rethrow.
            failure = std::current_exception();
            queued.clear();
            changed.notify_all();
            return;
        }
    }
}

void ConcurrentScorer::score(const QueuedFrame& queued_frame) {
    scorer.add(*queued_frame.frame);
    // The scorer goes first, so the scores passed on already end with this frame's own.
    if (catcher) catcher->add(*queued_frame.frame, queued_frame.coded_size, scorer.scores_so_far());
}

// Gives up what is still queued, as when decoding failed, and ends the thread.
void ConcurrentScorer::stop() {
    // After finish() the worker is no longer joinable, and the destructor has nothing to do.
    if (!worker.joinable()) return;
    {
        const std::lock_guard lock(mutex);
        closing = true;
        queued.clear();
    }
    changed.notify_all();
    worker.join();
}
