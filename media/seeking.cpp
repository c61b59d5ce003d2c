#include <QKeyEvent>
#include <QSlider>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <iostream>

#include "app/app.h"
#include "app/handler_guard.h"
#include "media/audio_player.h"

namespace {

// The keys with which a focused slider moves its handle.
bool moves_slider(const QEvent& event) {
    if (event.type() == QEvent::Wheel) return true;
    if (event.type() != QEvent::KeyPress) return false;
    switch (static_cast<const QKeyEvent&>(event).key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
    }
}

}  // namespace

void App::on_seek_release() {
    if (!cap || !video_index) return;
    const bool was_playing = is_playing;
    if (was_playing) stop_playback();
    if (!seek_to(seek_bar->value())) return;
    // Stopped, toggling starts playback again with the sound, from the frame after this one.
    if (was_playing) toggle_play();
}

// The seek bar's own keys and the wheel move its handle; the picture, the time and the sound follow
// it there through the seek of a release, once the slider has taken the key or the wheel and holds
// its new value. Until then no playback tick moves the handle. While the mouse holds the handle its
// release seeks instead.
void App::seek_after_key_or_wheel(const QEvent& event) {
    if (seek_press_active || !cap || !moves_slider(event)) return;
    seek_press_active = true;
    QTimer::singleShot(0, this, [this] {
        seek_press_active = false;
        if (!closed && cap && seek_bar->value() != shown_frame) {
            run_guarded("on_seek_release", [this] { on_seek_release(); });
        }
    });
}

// Steps the given number of frames from the one shown, paused, exactly as a release of the seek
// bar there would land.
void App::step_frame(int frames) {
    if (!cap || !video_index) return;
    if (is_playing) stop_playback();
    const int target = std::clamp(shown_frame + frames, 0, std::max(total_frames - 1, 0));
    seek_bar->setValue(target);
    seek_to(target);
}

// Shows the frame `target` and sends the sound there. Going back, the open reader decodes again
// from a key frame, unless it kept the frame from a seek before; a file gone or changed since it
// was opened is not read back.
bool App::seek_to(int target) {
    const bool backward = target < cap->position() || target == 0;
    if (backward && !video_file_unchanged()) {
        seek_bar->setValue(shown_frame);
        return false;
    }
    cap->seek(target);
    keep_to_video_end();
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

// A video found to end before its index said, as a file that breaks off does, ends there for the
// seek bar and the time label too.
void App::keep_to_video_end() {
    const int frames = cap->frame_count();
    if (frames <= 0 || frames >= total_frames) return;
    total_frames = frames;
    seek_bar->setMaximum(frames - 1);
    _update_time_label(shown_frame);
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
