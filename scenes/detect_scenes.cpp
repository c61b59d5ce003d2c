#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <cstdint>

#include "app/app.h"
#include "app/memory_release.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"
#include "scenes/scene_frame_plan.h"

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

// The first frames of the scenes after the first one, ascending, each once.
std::vector<std::int64_t> later_scene_starts(SceneCutDetector& detector,
                                             const std::filesystem::path& video,
                                             const SceneCutSettings& settings) {
    const std::vector<DetectedScene> scenes = run_step(
        "decode and compare every frame", [&] { return detector.detect(video, settings); });
    std::vector<std::int64_t> starts;
    for (const DetectedScene& scene : scenes) {
        if (scene.first_frame > 0) starts.push_back(scene.first_frame);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

void keep_if_new(std::vector<FrameImage>& kept, FrameImage&& frame) {
    if (!identical_to_any(frame, kept)) kept.push_back(std::move(frame));
}

// Reads through the reader's own frame positioning; only for files where it lands exactly.
void read_by_positioning(cv::VideoCapture& reader, const std::vector<std::int64_t>& starts,
                         std::vector<FrameImage>& kept) {
    run_step("read frame 0", [&] {
        reader.set(cv::CAP_PROP_POS_FRAMES, 0);
        if (FrameImage first; reader.read(first)) kept.push_back(std::move(first));
    });
    for (const std::int64_t start : starts) {
        run_step("read frame " + std::to_string(start), [&] {
            reader.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(start));
            if (FrameImage frame; reader.read(frame)) keep_if_new(kept, std::move(frame));
        });
    }
}

// Reads from a freshly opened reader in one pass, decoding the frames between the starts without
// converting them, so that every frame read is exactly the one counted to, on any file.
void read_in_one_pass(cv::VideoCapture& reader, const std::vector<std::int64_t>& starts,
                      std::vector<FrameImage>& kept) {
    run_step("read frame 0", [&] {
        if (FrameImage first; reader.read(first)) kept.push_back(std::move(first));
    });
    std::int64_t next = 1;
    for (const std::int64_t start : starts) {
        const bool reached = run_step("decode up to frame " + std::to_string(start), [&] {
            for (; next < start; ++next) {
                if (!reader.grab()) return false;
            }
            return true;
        });
        // The video ended before this scene: none of the later ones can be read either.
        if (!reached) return;
        run_step("read frame " + std::to_string(start), [&] {
            FrameImage frame;
            ++next;
            if (reader.read(frame)) keep_if_new(kept, std::move(frame));
        });
    }
}

// Reads frame 0 and the frame at each start, keeping those not identical to one already kept.
// Unless positioning the reader is both exact and cheaper, the reader is replaced by one that reads
// the file from its start in one pass; it is left just past the last frame read either way.
void read_scene_frames(std::unique_ptr<cv::VideoCapture>& reader,
                       const std::filesystem::path& video, bool use_positioning,
                       const std::vector<std::int64_t>& starts, std::vector<FrameImage>& kept) {
    if (!reader || !reader->isOpened()) throw std::runtime_error("the video is not open");
    if (use_positioning) {
        read_by_positioning(*reader, starts, kept);
        return;
    }
    run_step("reopen the video", [&] {
        auto reopened = std::make_unique<cv::VideoCapture>(video.string(), cv::CAP_FFMPEG);
        if (!reopened->isOpened()) throw std::runtime_error("cannot open " + video.string());
        reader->release();
        reader = std::move(reopened);
    });
    read_in_one_pass(*reader, starts, kept);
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
        const std::vector<std::int64_t> starts = run_step("find the scene cuts", [&] {
            return later_scene_starts(scene_detector, *video_path, settings);
        });
        // Positioning decodes from the key frame before each scene; with many scenes and few
        // key frames, one pass over the file decodes less.
        const bool use_positioning = scene_detector.frame_positioning_is_exact() &&
                                     positioning_is_cheaper(starts, scene_detector.key_frames());
        run_step("read the first frame of each scene", [&] {
            read_scene_frames(cap, *video_path, use_positioning, starts, extracted_frames);
        });
        // What decoding the whole file and seeking to each scene freed would otherwise stay
        // resident beside the frames for as long as the gallery is shown.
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
