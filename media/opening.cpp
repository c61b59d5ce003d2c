#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iostream>

#include "app/app.h"
#include "media/audio_player.h"
#include "media/file_name_bytes.h"
#include "media/frame_fit.h"
#include "media/frame_image.h"
#include "media/index_learner.h"
#include "media/time_format.h"
#include "media/video_file_dialog.h"

namespace {

// Exactly one local path naming an existing regular file; anything else is not a video to open.
std::optional<std::filesystem::path> single_dropped_file(const QList<QUrl>& urls) {
    if (urls.size() != 1) return std::nullopt;
    const std::optional<std::filesystem::path> path = local_path_of_url(urls.front());
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
    return std::filesystem::absolute(*path);
}

}  // namespace

void App::select_video() {
    const QString chosen = ask_for_video_file(this, dialog_start_folder(video_path));
    if (chosen.isEmpty()) return;
    select_video_from_path(std::filesystem::absolute(QFile::encodeName(chosen).toStdString()));
}

void App::_on_drop(const QList<QUrl>& urls) {
    if (const auto path = single_dropped_file(urls)) {
        select_video_from_path(*path);
    } else {
        show_warning("警告", "無効なファイルがドロップされました。");
    }
}

// The new file is opened before the open one is let go of: a file that fails costs the user
// neither the video they had open nor its gallery. Its first frame is shown at once; the controls
// that move in the video wait for its index, which is read beside the window.
void App::select_video_from_path(const std::filesystem::path& path) {
    if (is_playing) stop_playback();
    std::filesystem::current_path(base_dir);
    std::unique_ptr<VideoReader> reader = open_reader_for(path);
    if (!reader) return;

    release_media();
    ++openings;
    video_path = path;
    opened_file = file_identity(path);
    playback_counters = {};
    take_reader(std::move(reader));
    sound_failure_told = false;
    open_audio_player();

    enable_video_controls(false);
    seek_bar->setRange(0, 0);
    seek_bar->setValue(0);
    shown_frame = 0;
    time_label->setText(format_mmss(0) + " / --:--");
    // The gallery goes, and with it every still and the temporary file that held them.
    scene_detector.release_stills();
    added_stills.reset();
    clear_gallery();
    detected_settings.reset();
    update_cut_strip();
    show_next_frame();

    const std::uint64_t opening = openings;
    std::shared_ptr<const VideoIndex> index = learn_index();
    if (closed || opening != openings) return;
    if (!index) {
        release_media();
        video_path.reset();
        show_error("エラー", "動画ファイルを開けませんでした。");
        return;
    }
    take_index(std::move(index));
}

// Reads the open video's index on a thread of its own while the window goes on handling events,
// and returns it once read: none when it could not be read, or when the window was closed or
// another video opened meanwhile.
std::shared_ptr<const VideoIndex> App::learn_index() {
    const std::uint64_t opening = openings;
    learnt_index.reset();
    index_learner = std::make_unique<IndexLearner>(*video_path, [this, opening](auto index) {
        QMetaObject::invokeMethod(
            this,
            [this, opening, index] {
                if (opening != openings) return;
                learnt_index = index;
                if (index_wait) index_wait->quit();
            },
            Qt::QueuedConnection);
    });
    QEventLoop waiting;
    index_wait = &waiting;
    if (!learnt_index) waiting.exec();
    index_wait = nullptr;
    index_learner.reset();
    if (closed || opening != openings || !learnt_index) return nullptr;
    return *learnt_index;
}

void App::take_index(std::shared_ptr<const VideoIndex> index) {
    cap->adopt_index(index);
    video_index = std::move(index);
    fps = cap->get_fps();
    total_frames = cap->frame_count();
    seek_bar->setRange(0, std::max(total_frames - 1, 0));
    // Page Up and Page Down go a second back and on.
    seek_bar->setPageStep(std::max(qRound(fps), 1));
    seek_bar->setValue(shown_frame);
    enable_video_controls(true);
    _update_time_label(shown_frame);
}

void App::enable_video_controls(bool enabled) {
    detect_scenes_btn->setEnabled(enabled);
    add_frame_btn->setEnabled(enabled);
    play_btn->setEnabled(enabled);
    seek_bar->setEnabled(enabled);
}

std::unique_ptr<VideoReader> App::open_reader_for(const std::filesystem::path& path) {
    try {
        return std::make_unique<VideoReader>(path, IndexGivenLater{});
    } catch (const std::exception& error) {
        std::cerr << "Cannot open the video: " << error.what() << std::endl;
        show_error("エラー", "動画ファイルを開けませんでした。");
        return nullptr;
    }
}

// Whether the open video's file is still the one opened, unchanged; when it is not, the user is
// told that it cannot be read again.
bool App::video_file_unchanged() {
    if (opened_file && still_the_same_file(*video_path, *opened_file)) return true;
    std::cerr << "Cannot open the video: the file has gone or changed since it was opened"
              << std::endl;
    show_error("エラー", "動画ファイルを開けませんでした。");
    return false;
}

void App::take_reader(std::unique_ptr<VideoReader> reader) {
    cap = std::move(reader);
    video_index.reset();
    // A frame decoded late brings the tick that waits for it; the tick is never doubled.
    cap->set_frame_ready_callback([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (is_playing) after_id->start(0);
            },
            Qt::QueuedConnection);
    });
}

void App::open_audio_player() {
    try {
        audio_player = std::make_unique<AudioPlayer>(*video_path);
        audio_player->pause();
    } catch (const std::exception& error) {
        audio_player.reset();
        tell_sound_failure(QString("音声ファイルの読み込みに失敗しました: %1").arg(error.what()));
    }
}

// A sound output that cannot start fails again on every later try: the user hears of it once
// for each video opened, and the picture plays on by itself.
void App::tell_sound_failure(const QString& text) {
    if (sound_failure_told) return;
    sound_failure_told = true;
    show_warning("警告", text);
}

void App::release_media() {
    // The index of a video let go of is read no further.
    index_learner.reset();
    if (index_wait) index_wait->quit();
    cap.reset();
    if (audio_player) {
        audio_player->close();
        audio_player.reset();
    }
}

PreviewTarget App::preview_target() const {
    return {preview_area(video_frame->width(), video_frame->height()),
            video_preview_label->devicePixelRatio()};
}

void App::_display_main_preview(const FrameImage& frame) {
    const cv::Size shown = fit_into_area(frame.size(), preview_target().area);
    video_preview_label->setPixmap(
        frame_pixmap(frame, shown, video_preview_label->devicePixelRatio()));
    preview_picture_size = frame.size();
}

// Shows a frame decoded ahead, scaled again where the preview has changed size since.
void App::show_frame(const DecodedFrame& frame) {
    const PreviewTarget target = preview_target();
    const cv::Size pixels = device_pixel_size(fit_into_area(frame.picture_size, target.area),
                                              target.device_pixel_ratio);
    const QSize wanted(pixels.width, pixels.height);
    QPixmap pixmap = QPixmap::fromImage(
        frame.preview.size() == wanted
            ? frame.preview
            : frame.preview.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(target.device_pixel_ratio);
    video_preview_label->setPixmap(pixmap);
    shown_frame = static_cast<int>(frame.number);
    preview_still.reset();
    preview_picture_size = frame.picture_size;
}

// Reads the next frame into the preview; false when there is none.
bool App::show_next_frame() {
    cap->set_preview_target(preview_target());
    const std::optional<DecodedFrame> frame = cap->read();
    if (!frame) return false;
    show_frame(*frame);
    return true;
}

void App::_update_time_label(int current_frame) {
    if (!cap) return;
    time_label->setText(
        time_label_text(cap->frame_seconds(current_frame), cap->frame_seconds(total_frames)));
}
