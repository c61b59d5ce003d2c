#include <QSlider>
#include <QString>

#include <algorithm>
#include <iostream>

#include "app/app.h"
#include "media/audio_player.h"

void App::on_seek_release() {
    if (!cap) return;
    const bool was_playing = is_playing;
    if (was_playing) stop_playback();
    if (!seek_to(seek_bar->value())) return;
    // Stopped, toggling starts playback again with the sound, from the frame after this one.
    if (was_playing) toggle_play();
}

// Steps the given number of frames from the one shown, paused, exactly as a release of the seek
// bar there would land.
void App::step_frame(int frames) {
    if (!cap) return;
    if (is_playing) stop_playback();
    const int target = std::clamp(shown_frame + frames, 0, std::max(total_frames - 1, 0));
    seek_bar->setValue(target);
    seek_to(target);
}

// Shows the frame `target` and sends the sound there. Going back, the reader and the sound are
// opened afresh, as at the start.
bool App::seek_to(int target) {
    const bool backward = target < cap->position() || target == 0;
    if (backward) {
        if (!open_reader()) {
            seek_bar->setValue(shown_frame);
            return false;
        }
        open_audio_player();
    }
    cap->seek(target);
    // A target past the frames that decode lands on the last one.
    const auto landed = static_cast<int>(cap->position());
    if (backward) {
        seek_sound_to(landed, "Error seeking audio during fast-forward: ",
                      "早送り中の音声シーク中にエラーが発生しました: ");
    } else {
        seek_sound_to(landed, "Error seeking audio: ", "音声シーク中にエラーが発生しました: ");
    }
    if (!show_next_frame()) {
        show_warning("警告", "シーク後にフレームを読み込めませんでした。");
        return false;
    }
    if (shown_frame != target && !seek_press_active) seek_bar->setValue(shown_frame);
    _update_time_label(shown_frame);
    return true;
}

void App::seek_sound_to(int target, const char* log_prefix, const char* warning_prefix) {
    if (!audio_player) return;
    try {
        audio_player->seek(cap->frame_seconds(target));
    } catch (const std::exception& error) {
        std::cout << log_prefix << error.what() << std::endl;
        // The sound's place is unknown now: the picture goes on by its own clock.
        audio_player->close();
        audio_player.reset();
        tell_sound_failure(QString::fromUtf8(warning_prefix) + QString::fromUtf8(error.what()));
    }
}
