#include <QSlider>
#include <QString>

#include <iostream>

#include "app/app.h"
#include "media/audio_player.h"
#include "media/playback_rules.h"

void App::on_seek_release() {
    if (!cap) return;
    const bool was_playing = is_playing;
    if (was_playing) stop_playback();

    const int target = seek_bar->value();
    if (target < reader_frame_position(*cap) || target == 0) {
        if (!seek_by_restart(target)) return;
    } else {
        seek_forward(target);
    }

    FrameImage frame;
    if (!cap->read(frame)) {
        show_warning("警告", "シーク後にフレームを読み込めませんでした。");
        return;
    }
    _display_main_preview(frame);
    _update_time_label(target);
    // Stopped, toggling starts playback again with the sound, from the frame after this one.
    if (was_playing) toggle_play();
}

bool App::seek_by_restart(int target) {
    release_media();
    cap = std::make_unique<cv::VideoCapture>(video_path->string(), cv::CAP_FFMPEG);
    if (!cap->isOpened()) {
        cap.reset();
        show_error("エラー", "動画ファイルを開けませんでした。");
        return false;
    }
    open_audio_player();
    // Frame positioning is not exact on every container, so walk to the target from the start;
    // grabbing decodes without converting the frames nobody looks at.
    for (int skipped = 0; skipped < target; ++skipped) {
        if (!cap->grab()) break;
    }
    seek_sound_to(target, "Error seeking audio during fast-forward: ",
                  "早送り中の音声シーク中にエラーが発生しました: ");
    return true;
}

void App::seek_forward(int target) {
    // Without a frame rate there is no time to position by; the frame number serves instead.
    if (fps > 0) {
        cap->set(cv::CAP_PROP_POS_MSEC, target / fps * 1000);
    } else {
        cap->set(cv::CAP_PROP_POS_FRAMES, target);
    }
    seek_sound_to(target, "Error seeking audio: ", "音声シーク中にエラーが発生しました: ");
}

void App::seek_sound_to(int target, const char* log_prefix, const char* warning_prefix) {
    if (!audio_player) return;
    try {
        audio_player->seek(frame_seconds(target, fps));
    } catch (const std::exception& error) {
        std::cout << log_prefix << error.what() << std::endl;
        show_warning("警告", QString::fromUtf8(warning_prefix) + QString::fromUtf8(error.what()));
    }
}
