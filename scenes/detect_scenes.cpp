#include <QApplication>
#include <QPushButton>

#include <vector>

#include "app/app.h"
#include "app/memory_release.h"
#include "gallery/thumbnail_rules.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"

namespace {

// Shows the busy cursor, and lets it appear before the work holds the event loop, until
// release() or the end of the handler, however the handler ends.
class BusyCursor {
public:
    BusyCursor() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyCursor() { release(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void release() {
        if (!shown) return;
        shown = false;
        QApplication::restoreOverrideCursor();
    }

private:
    bool shown = true;
};

// Frame 0, then each scene's first frame that is identical to none kept before it.
void keep_scene_pictures(const std::vector<DetectedScene>& scenes, std::vector<Still>& kept) {
    for (const DetectedScene& scene : scenes) {
        if (scene.first_picture.empty()) continue;
        if (scene.first_frame == 0 || !identical_to_any(scene.first_picture, kept)) {
            kept.push_back(scene.first_picture);
        }
    }
}

QString detection_error_text(const FailureAccount& account) {
    QString text = QString("エラーが発生しました: %1\n\nトレースバック:\n")
                       .arg(QString::fromStdString(account.description));
    for (const std::string& line : account.trace) text += QString::fromStdString(line) + "\n";
    return text.trimmed();
}

}  // namespace

void App::detect_scenes() {
    if (!video_path) {
        show_warning("警告", "最初に動画を選択してください。");
        return;
    }
    if (is_playing) stop_playback();
    BusyCursor busy;
    // Showing the busy cursor lets waiting events through; a close request among them has
    // released the video with the window, and nothing is left to detect or to report.
    if (closed) return;
    clear_gallery();
    try {
        const SceneCutSettings settings{scene_threshold, min_scene_len, luma_only()};
        // The thumbnails are scaled from the full-size frames while the detector has them at
        // hand: afterwards most of them wait in a temporary file.
        const qreal density = scrollable_frame->devicePixelRatio();
        scene_detector.set_small_picture_size(
            [density](cv::Size frame) { return thumbnail_device_size(frame, density); });
        const std::vector<DetectedScene> scenes = run_step(
            "find the scene cuts", [&] { return scene_detector.detect(*video_path, settings); });
        run_step("keep the first frame of each scene",
                 [&] { keep_scene_pictures(scenes, extracted_frames); });
        // What decoding the whole file freed would otherwise stay resident beside the frames for
        // as long as the gallery is shown.
        return_freed_memory();
        if (extracted_frames.empty()) {
            busy.release();
            show_information("情報", "ユニークなフレームを抽出できませんでした。");
            return;
        }
        run_step("show the thumbnails", [&] { _display_thumbnails(); });
        frames_video_path = video_path;
        save_frame_btn->setEnabled(true);
        check_all_btn->setEnabled(true);
    } catch (...) {
        const FailureAccount account = account_for(std::current_exception());
        // The box is for reading: no busy cursor over it.
        busy.release();
        show_error("シーン検出エラー", detection_error_text(account));
    }
}
