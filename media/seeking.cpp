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
    if (target < reader_position() || target == 0) {
        if (!seek_backward(target)) return;
    } else {
        seek_forward(target);
    }

    FrameImage frame;
    if (!cap->read(frame)) {
        show_warning("警告", "シーク後にフレームを読み込めませんでした。");
        return;
    }
    note_time_of_frame_read();
    _display_main_preview(frame);
    _update_time_label(target);
    // Stopped, toggling starts playback again with the sound, from the frame after this one.
    if (was_playing) toggle_play();
}

// Lands exactly where reading the file from its start lands, on a reader and a sound opened
// afresh. Decoding from the start is the way that needs nothing known of the file, and its cost
// grows with the target; starting at the key frame before the target costs one key-frame
// interval wherever the frames are known by time.
bool App::seek_backward(int target) {
    release_media();
    if (!open_reader()) return false;
    open_audio_player();
    if (!seek_from_key_frame(target) && !walk_from_start(target)) return false;
    seek_sound_to(target, "Error seeking audio during fast-forward: ",
                  "早送り中の音声シーク中にエラーが発生しました: ");
    return true;
}

bool App::open_reader() {
    cap = std::make_unique<cv::VideoCapture>(video_path->string(), cv::CAP_FFMPEG);
    if (!cap->isOpened()) {
        cap.reset();
        show_error("エラー", "動画ファイルを開けませんでした。");
        return false;
    }
    reader_count_offset = 0;
    reader_in_sequence = true;
    return true;
}

// Reads and drops `target` frames from the start, stopping early at the first that fails;
// grabbing decodes without converting the frames nobody looks at.
bool App::walk_from_start(int target) {
    // A reader that has read nothing stands at the start; one that was positioned stands
    // nowhere known and is opened again.
    if (reader_frame_position(*cap) != 0) {
        cap.reset();
        if (!open_reader()) {
            release_media();
            return false;
        }
    }
    for (int skipped = 0; skipped < target; ++skipped) {
        if (!grab_in_sequence()) break;
    }
    return true;
}

void App::seek_forward(int target) {
    // Without a frame rate there is no time to position by; the frame number serves instead.
    if (fps > 0) {
        cap->set(cv::CAP_PROP_POS_MSEC, target / fps * 1000);
    } else {
        cap->set(cv::CAP_PROP_POS_FRAMES, target);
    }
    // The reader counts on from its own estimate of where it landed, as it always has here.
    lose_track_of_reader();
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
