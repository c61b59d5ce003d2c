/*
 * Turns decoded frames into FrameScores in two stages joined by queues. ConcurrentScorer::add
 * queues a reference; the preparing stage shrinks the frame and measures it alone, then pushes it
 * on to the scoring stage, where FrameScorer compares it with earlier pictures held in a ring.
 * Frames must reach FrameScorer in output order, because its count serves both as frame number and
 * as ring position. An optional catcher sees a frame once its scores are in the list.
 */
#include "scenes/frame_scorer.h"

#include <opencv2/core.hpp>

namespace {

// Frames queued for each stage at most. Each holds one of the decoder's pictures, so the queues
// are kept short; a few frames are enough to ride out uneven decoding times.
constexpr std::size_t kMostQueued = 4;

}  // namespace

PreparedFrame FramePreparer::prepare(const AVFrame& frame) {
    // The scratch members are overwritten by the next call, so one preparer cannot serve two
    // threads at once.
    PreparedFrame prepared;
    shrinker.make(frame, small_bgr, &prepared.digest);
    to_hsv_planes(small_bgr, hsv_scratch, prepared.picture);
    to_layout(prepared.picture.value, layout_scratch, prepared.layout);
    // The mean of all three channels: a saturated colour is bright in its value, not near white.
    const cv::Scalar channel_means = cv::mean(small_bgr);
    // Pure blue (255, 0, 0) gives 85 here, though its value in HSV is 255.
    prepared.brightness =
        static_cast<float>((channel_means[0] + channel_means[1] + channel_means[2]) / 3);
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(prepared.picture.value, mean, deviation);
    prepared.contrast = static_cast<float>(deviation[0]);
    return prepared;
}

void FrameScorer::add(PreparedFrame frame) {
    // Until the end of add, count is the number of the frame being added. Its slot overwrites the
    // oldest picture, leaving the kLongestComparison frames before it in reach.
    const auto slot = static_cast<std::size_t>(count % std::int64_t(recent.size()));
    recent[slot] = std::move(frame.picture);
    recent_layouts[slot] = std::move(frame.layout);
    const HsvPlanes& picture = recent[slot];
    const Layout& layout = recent_layouts[slot];
    FrameScores frame_scores;
    for (int back = 1; back <= kComparedFrames; ++back) {
        const auto index = static_cast<std::size_t>(back - 1);
        frame_scores.back[index] = compared_with(picture, back);
        frame_scores.structure[index] = structure_against(layout, back);
    }
    // The first frame has no predecessor, and layout_before does not check for one itself.
    if (count >= 1) frame_scores.concentration = change_concentration(layout, layout_before(1));
    frame_scores.steady_structure = steady_shapes.add(picture.value);
    frame_scores.brightness = frame.brightness;
    frame_scores.contrast = frame.contrast;
    for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
        // With a half span of 4, frame 6 is compared with frame 2, while the comparison 8 frames
        // back yields zero.
        const int half_span = kTransitionHalfSpans[span];
        frame_scores.spans[span] = {
            compared_with(picture, half_span), compared_with(picture, 2 * half_span),
            structure_against(layout, 2 * half_span), structure_against(layout, half_span)};
    }
    scores.push_back(frame_scores);
    ++count;
}

// Zero where the video has no frame that far back.
PictureDifference FrameScorer::compared_with(const HsvPlanes& picture,
                                             std::int64_t frames_back) const {
    // Looking back further than kLongestComparison would wrap round to a wrong picture: going back
    // by the ring's full size lands on the frame itself.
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
    return recent_layouts[static_cast<std::size_t>(count - frames_back) % recent_layouts.size()];
}

ConcurrentScorer::ConcurrentScorer(StillCatcher* catcher)
    : catcher(catcher),
      scoring(kMostQueued, [this](QueuedFrame& queued) { score(queued); }),
      preparing(kMostQueued, [this](QueuedFrame& queued) { prepare(queued); }) {}

void ConcurrentScorer::add(const AVFrame& frame, cv::Size coded_size) {
    // A reference of its own is needed because the frame is used on other threads after this call
    // returns.
    preparing.push({clone_frame(frame), coded_size, {}});
}

std::vector<FrameScores> ConcurrentScorer::finish() {
    // The order matters: preparing still pushes into scoring until it has finished. After both, no
    // stage touches the scorer, and the catcher must read the scores before take_scores moves them
    // out.
    preparing.finish();
    scoring.finish();
    if (catcher) catcher->finish(scorer.scores_so_far());
    return scorer.take_scores();
}

void ConcurrentScorer::prepare(QueuedFrame& queued) {
    queued.prepared = preparer.prepare(*queued.frame);
    scoring.push(std::move(queued));
}

void ConcurrentScorer::score(QueuedFrame& queued) {
    const std::uint64_t digest = queued.prepared.digest;
    scorer.add(std::move(queued.prepared));
    if (catcher) {
        // Runs after scorer.add, so the last entry of the scores belongs to this frame.
        catcher->add(*queued.frame, queued.coded_size, digest, scorer.scores_so_far());
    }
}
