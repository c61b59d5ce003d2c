#include <QPushButton>

#include <vector>

#include "app/app.h"
#include "app/busy_cursor.h"
#include "gallery/thumbnail_rules.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"

namespace {

// Frame 0, then each scene's first frame that is identical to none kept before it.
void keep_scene_pictures(const std::vector<DetectedScene>& scenes,
                         std::vector<GalleryEntry>& entries) {
    std::vector<Still> kept;
    for (const DetectedScene& scene : scenes) {
        if (scene.first_picture.empty()) continue;
        if (scene.first_frame == 0 || !identical_to_any(scene.first_picture, kept)) {
            kept.push_back(scene.first_picture);
            entries.push_back({scene.first_picture, {scene.first_frame, false}, false});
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
    const std::filesystem::path video = *video_path;
    const SceneCutSettings settings{scene_threshold, min_scene_len, luma_only()};
    // The thumbnails are scaled from the full-size frames while the detector has them at hand:
    // afterwards most of them wait in a temporary file.
    const qreal density = scrollable_frame->devicePixelRatio();
    scene_detector.set_small_picture_size(
        [density](cv::Size frame) { return thumbnail_device_size(frame, density); });
    TaskProgress progress(total_frames);
    std::vector<GalleryEntry> stills;
    try {
        // The gallery shown stays until the new one is ready, so that a cancelled detection
        // costs nothing.
        const TaskEnd end = run_in_background("シーンを検出中…", progress, [&] {
            const std::vector<DetectedScene> scenes = run_step("find the scene cuts", [&] {
                return scene_detector.detect(video, settings, progress);
            });
            run_step("keep the first frame of each scene",
                     [&] { keep_scene_pictures(scenes, stills); });
        });
        if (closed || end == TaskEnd::cancelled) return;
        std::vector<GalleryEntry> added = entries_added_by_hand();
        detected_settings = settings;
        update_cut_strip();
        busy.release();
        show_detected(std::move(stills), std::move(added));
    } catch (...) {
        const FailureAccount account = account_for(std::current_exception());
        if (closed) return;
        // What the user added by hand is theirs, whatever the detector made of the file.
        show_gallery(entries_added_by_hand());
        // The box is for reading: no busy cursor over it.
        busy.release();
        show_error("シーン検出エラー", detection_error_text(account));
    }
}

void App::show_detected(std::vector<GalleryEntry> detected, std::vector<GalleryEntry> added) {
    const bool found_none = detected.empty();
    show_gallery(keep_added_entries(detected, added));
    if (found_none) show_information("情報", "ユニークなフレームを抽出できませんでした。");
    const std::string spill_failure = scene_detector.take_spill_failure();
    if (!spill_failure.empty()) {
        show_warning(
            "警告", QString("一時フォルダに書き込めないため、シーンの画像をメモリに置いています。\n"
                            "理由: %1")
                        .arg(QString::fromStdString(spill_failure)));
    }
}
