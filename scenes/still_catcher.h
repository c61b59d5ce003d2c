#pragma once

// Keeps, from one pass over a video, the picture of frame 0 and of every frame on which the cut
// rule starts a new scene, converted as the video reader converts, and what is needed to find any
// frame again. It runs beside the decoding thread, which then only feeds the decoder, and converts
// the stills on a thread of its own, so that the frames that follow a cut are scored meanwhile.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "scenes/frame_record.h"
#include "scenes/scene_scoring.h"
#include "scenes/still_store.h"
#include "scenes/work_queue.h"

class StillCatcher {
public:
    // The stills go into `store`, which must outlive the catcher.
    StillCatcher(const SceneCutSettings& settings, const AVStream& stream, StillStore& store);

    // Takes the next frame, whose score is the last of `scores` and whose frame_digest is
    // `digest`. A frame is held only until the cut rule has decided it: a decoded picture each,
    // for the few frames the rule looks ahead. Throws what converting a still threw.
    void add(const AVFrame& frame, cv::Size coded_size, std::uint64_t digest,
             const std::vector<FrameScores>& scores);

    // No frame follows: decides the frames still held and waits until their stills are kept.
    // Throws what converting a still threw.
    void finish(const std::vector<FrameScores>& scores);

    // Frame number to picture, once finished: frame 0 and each cut found.
    std::map<std::int64_t, Still> take_stills() { return std::move(stills); }

    // What was learnt of each frame, in order.
    std::vector<FrameRecord> take_records() { return std::move(records); }

private:
    struct HeldFrame {
        FramePtr frame;
        cv::Size coded_size;
    };
    struct StillToKeep {
        std::int64_t number = 0;
        FramePtr frame;
        cv::Size coded_size;
    };

    void keep_decided(const std::vector<std::int64_t>& cuts);
    const HeldFrame& held_frame(std::int64_t number) const;
    void keep(std::int64_t number, const AVFrame& frame, cv::Size coded_size);
    void convert(StillToKeep& still);

    CutFinder cuts;
    std::shared_ptr<StillConversion> conversion;
    StillStore& store;
    std::int64_t added = 0;
    std::deque<HeldFrame> held;  // the frames from number `first_held` on
    std::int64_t first_held = 0;
    // A decided frame the cut rule may still take, held beside the others.
    std::int64_t candidate_number = -1;
    HeldFrame candidate;
    std::map<std::int64_t, Still> stills;  // the converting thread's until finished
    std::vector<FrameRecord> records;
    WorkQueue<StillToKeep> converting;  // last, so that it ends before the members it uses go
};
