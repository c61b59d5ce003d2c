#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <chrono>

#include "app/app.h"
#include "media/audio_player.h"
#include "media/playback_rules.h"

void App::toggle_play() {
    is_playing = !is_playing;
    if (is_playing) {
        play_btn->setText("❚❚ 一時停止");
        if (audio_player) audio_player->resume();
        play_video();
    } else {
        stop_playback();
    }
}

void App::play_video() {
    if (!is_playing || !cap) return;
    const auto tick_start = std::chrono::steady_clock::now();

    follow_sound_clock();
    FrameImage frame;
    if (!cap->read(frame)) {
        toggle_play();
        return;
    }
    note_time_of_frame_read();
    const int current_frame = reader_position();
    _display_main_preview(frame);
    // While the user holds the slider it shows where they are dragging, not where playback is;
    // the release then seeks to the place they chose.
    if (!seek_press_active) seek_bar->setValue(current_frame);
    _update_time_label(current_frame);

    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - tick_start;
    after_id->start(next_tick_delay_ms(fps, elapsed.count()));
}

void App::follow_sound_clock() {
    if (!audio_player) return;
    const std::optional<double> sound_seconds = audio_player->get_position();
    if (!sound_seconds) return;
    const int current_frame = reader_position();
    const std::optional<int> target = drift_correction(*sound_seconds, fps, current_frame);
    if (!target) return;
    if (catch_up_by_decoding(current_frame, *target, fps)) {
        for (int frame = current_frame; frame < *target; ++frame) {
            if (!grab_in_sequence()) break;
        }
    } else {
        cap->set(cv::CAP_PROP_POS_FRAMES, *target);
        // The reader's count is its estimate from here on, as it has always been after this jump.
        lose_track_of_reader();
    }
}
