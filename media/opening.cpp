#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "app/app.h"
#include "media/audio_player.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "media/time_format.h"
#include "media/video_file_dialog.h"

namespace {

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

// Exactly one local path naming an existing regular file; anything else is not a video to open.
std::optional<std::filesystem::path> single_dropped_file(const QList<QUrl>& urls) {
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const std::filesystem::path path = to_path(urls.front().toLocalFile());
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return std::filesystem::absolute(path);
}

// The reader's frame count, fraction dropped. A damaged header can claim any length, so the
// count is kept within what the seek bar can hold instead of overflowing.
int frame_count_of(const cv::VideoCapture& reader) {
    const double count = reader.get(cv::CAP_PROP_FRAME_COUNT);
    if (!(count > 0)) return 0;
    return static_cast<int>(std::min(count, static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

void App::select_video() {
    const QString chosen = ask_for_video_file(this);
    if (chosen.isEmpty()) return;
    select_video_from_path(std::filesystem::absolute(to_path(chosen)));
}

void App::_on_drop(const QList<QUrl>& urls) {
    if (const auto path = single_dropped_file(urls)) {
        select_video_from_path(*path);
    } else {
        show_warning("警告", "無効なファイルがドロップされました。");
    }
}

void App::select_video_from_path(const std::filesystem::path& path) {
    if (is_playing) stop_playback();
    release_media();
    video_path = path;
    forget_frame_times();
    std::filesystem::current_path(base_dir);

    cap = std::make_unique<cv::VideoCapture>(path.string(), cv::CAP_FFMPEG);
    if (!cap->isOpened()) {
        cap.reset();
        show_error("エラー", "動画ファイルを開けませんでした。");
        return;
    }
    open_audio_player();

    fps = cap->get(cv::CAP_PROP_FPS);
    total_frames = frame_count_of(*cap);
    detect_scenes_btn->setEnabled(true);
    play_btn->setEnabled(true);
    seek_bar->setEnabled(true);
    seek_bar->setRange(0, total_frames - 1);
    seek_bar->setValue(0);
    _update_time_label(0);
    clear_gallery();

    FrameImage first_frame;
    if (cap->read(first_frame)) _display_main_preview(first_frame);
}

void App::open_audio_player() {
    try {
        audio_player = std::make_unique<AudioPlayer>(*video_path);
        audio_player->pause();
    } catch (const std::exception& error) {
        audio_player.reset();
        show_warning("警告", QString("音声ファイルの読み込みに失敗しました: %1").arg(error.what()));
    }
}

void App::release_media() {
    if (cap) {
        cap->release();
        cap.reset();
    }
    if (audio_player) {
        audio_player->close();
        audio_player.reset();
    }
}

void App::_display_main_preview(const FrameImage& frame) {
    const cv::Size area = preview_area(video_frame->width(), video_frame->height());
    const cv::Size shown = fit_into_area(frame.size(), area);
    video_preview_label->setPixmap(
        frame_pixmap(frame, shown, video_preview_label->devicePixelRatio()));
}

void App::_update_time_label(int current_frame) {
    const QString text = time_label_text(current_frame, total_frames, fps);
    if (!text.isEmpty()) time_label->setText(text);
}

void App::stop_playback() {
    is_playing = false;
    play_btn->setText("▶ 再生");
    if (audio_player) audio_player->pause();
    after_id->stop();
}

void App::on_closing() {
    if (is_playing) stop_playback();
    release_media();
    closed = true;
    close();
}
