#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "app/app.h"
#include "media/audio_player.h"

void App::stop_playback() {
    is_playing = false;
    play_btn->setText("▶ 再生");
    if (audio_player) audio_player->pause();
    after_id->stop();
}

void App::toggle_play() {
    is_playing = !is_playing;
    if (is_playing) {
        play_btn->setText("❚❚ 一時停止");
        if (audio_player) audio_player->resume();
        // The clock starts again from the sound, or from the first frame shown.
        playback_clock.stop();
        play_video();
    } else {
        stop_playback();
    }
}

// One tick: shows the frame that is due on the clock, drops the frames that are already late,
// and comes back when the next frame is due.
void App::play_video() {
    if (!is_playing || !cap) return;
    cap->set_preview_target(preview_target());
    const std::vector<double> ready = cap->ready_seconds();
    if (ready.empty()) {
        // Decoding has fallen behind: the next frame calls the tick when it is ready.
        if (cap->wake_when_ready()) return;
        if (cap->ended()) {
            keep_to_video_end();
            toggle_play();
            return;
        }
        after_id->start(0);
        return;
    }
    const double now = playback_clock_now(ready.front());
    const TickPlan plan = plan_tick(ready, now);
    if (plan.jump && catch_up_with_clock(now)) {
        // The frame shown is the key frame jumped to.
    } else if (plan.show) {
        for (int late = 0; late < plan.frames_to_drop; ++late) cap->take_ready();
        playback_counters.dropped_frames += plan.frames_to_drop;
        show_frame(*cap->take_ready());
        // While the user holds the slider it shows where they are dragging, not where playback
        // is; the release then seeks to the place they chose.
        if (!seek_press_active) seek_bar->setValue(shown_frame);
        _update_time_label(shown_frame);
    }
    const double next_due = plan.show ? cap->frame_seconds(shown_frame + 1) : ready.front();
    after_id->start(delay_until_ms(next_due, playback_clock_now(next_due)));
}

// The sound's clock while it plays; where there is none, a steady clock that runs on from the
// sound's last time or, failing that, starts at `first_due`, the time of the first frame due.
double App::playback_clock_now(double first_due) {
    const std::optional<double> sound =
        audio_player ? audio_player->get_position() : std::optional<double>{};
    if (sound) {
        playback_clock.set(*sound);
    } else if (!playback_clock.running()) {
        playback_clock.set(first_due);
    }
    return playback_clock.now();
}

// The picture has fallen more than half a second behind, after a stall or on a machine too slow
// for the video. It jumps to the last key frame before the frame due, where one lies ahead: that
// costs a frame's decoding, where landing on the frame due itself could cost more than the lag
// it makes up. Without one it catches up frame by frame, dropping the late ones.
bool App::catch_up_with_clock(double clock_seconds) {
    const std::optional<std::int64_t> key =
        cap->key_frame_at_or_before(cap->frame_at_seconds(clock_seconds));
    if (!key || *key <= cap->position()) return false;
    ++playback_counters.corrections;
    cap->seek(*key);
    return show_next_frame();
}
