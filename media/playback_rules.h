#pragma once

#include <vector>

// What one playback tick does, given the times of the frames decoded ahead and the clock.
struct TickPlan {
    int frames_to_drop = 0;  // late frames taken from the queue without being shown
    bool show = false;       // the frame after those is due and is shown now
    bool jump = false;       // more than half a second behind: a jump ahead is worth trying
};

// The frame due is the last one whose time has come on the clock; those before it are late
// because a later frame is due as well. No frame is due while the first is still to come. When
// the frame due is more than half a second behind, a jump is asked for as well.
TickPlan plan_tick(const std::vector<double>& ready_seconds, double clock_seconds);

// Milliseconds until a frame at `due_seconds` is due on the clock, at least 1, rounded up so that
// the tick never comes before it.
int delay_until_ms(double due_seconds, double clock_seconds);

// What playback did to keep the picture on the clock since the video was opened.
struct PlaybackCounters {
    int dropped_frames = 0;
    int corrections = 0;  // jumps of more than half a second
};
