// Times a user's whole path through the real window with the default settings: open a video,
// detect its scenes, click the first, middle and last thumbnails, tick every frame, save, then
// detect again with "感度" raised by 10. Every message box that appears is recorded and answered,
// so nothing waits for a person. The PNGs land in `output` beside this program, as they would
// beside Zelvoro. With --grab, before detecting it releases the seek bar at FRAME, paused, and
// presses "この画面を追加", so that the gallery also holds that frame added by hand.
// Prints one JSON line:
//   extract_bench [--grab FRAME] VIDEO
// {"open_seconds", "detect_seconds", "click_seconds" (the slowest of the three clicks),
//  "save_seconds", "png_encode_seconds" (PNG encoding alone of the same frames, measured after
//  the save), "redetect_seconds", "peak_rss_mib" (the process's most resident memory, VmHWM),
//  "gui_stall_ms" (the longest gap between two runs of a 10 ms timer on the window's thread
//  during the detection and the save), "cancel_seconds" (in a second window, a detection from
//  scratch cancelled as soon as its progress dialog shows: from the press of "キャンセル" to the
//  dialog gone and the handler returned; -1 when no dialog showed), "frames", "files", "boxes",
//  and with --grab "grabbed_file" (the PNG saved for the frame added by hand, "" if none)}

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include "app/app.h"
#include "app/memory_release.h"

#include "bench_json.h"
#include "modal_watcher.h"
#include "process_status.h"
#include "progress_watcher.h"

namespace {

double seconds_taken(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::set<std::filesystem::path> pngs_in(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".png") found.insert(entry.path());
    }
    return found;
}

// The PNGs a save added, in serial order: they share the video's name and the time stamp, so
// a longer serial is a larger one.
std::vector<std::filesystem::path> added_pngs(const std::set<std::filesystem::path>& before,
                                              const std::set<std::filesystem::path>& after) {
    std::vector<std::filesystem::path> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) {
        const std::string x = a.filename().string();
        const std::string y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return added;
}

// The longest gap between two runs of a 10 ms timer on the calling thread while it is measuring:
// how long the window could not redraw.
class StallMeter {
public:
    StallMeter() {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.callOnTimeout([this] { tick(); });
    }

    void measure(const std::function<void()>& step) {
        last = std::chrono::steady_clock::now();
        ticks.start(10);
        step();
        tick();
        ticks.stop();
    }

    double longest_ms = 0;

private:
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        longest_ms =
            std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }

    QTimer ticks;
    std::chrono::steady_clock::time_point last;
};

// Opens the video in a window of its own, with nothing learnt of it yet, and cancels its
// detection as a user would once the progress dialog shows.
double cancel_seconds(const std::filesystem::path& video) {
    App app;
    app.show();
    app.select_video_from_path(video);
    ProgressWatcher watcher(press_cancel, 0);
    app.detect_scenes_btn->click();
    if (watcher.steps_when_acted < 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - watcher.acted_at)
        .count();
}

struct Timings {
    double open = 0;
    double detect = 0;
    double click = 0;
    double save = 0;
    double encode = 0;
    double redetect = 0;
    double stall_ms = 0;
    double peak_mib = 0;
    double cancel = 0;
};

double slowest_click(App& app) {
    const int count = static_cast<int>(app.extracted_frames.size());
    double slowest = 0;
    for (const int index : {0, count / 2, count - 1}) {
        if (index < 0) continue;
        slowest = std::max(slowest, seconds_taken([&] { app._on_thumbnail_click(index); }));
    }
    return slowest;
}

// What encoding alone costs: each frame is taken out of its still before the clock runs.
double png_encoding_seconds(const std::vector<Still>& stills) {
    double total = 0;
    for (const Still& still : stills) {
        const cv::Mat picture = still.picture();
        std::vector<unsigned char> png;
        total += seconds_taken([&] { cv::imencode(".png", picture, png); });
    }
    return total;
}

// The place in the gallery of the frame added by hand at `frame`, if it is there.
std::optional<std::size_t> grabbed_index(const App& app, std::int64_t frame) {
    for (std::size_t index = 0; index < app.extracted_frame_places.size(); ++index) {
        const StillPlace& place = app.extracted_frame_places[index];
        if (place.added_by_hand && place.frame == frame) return index;
    }
    return std::nullopt;
}

std::string json_line(const Timings& seconds, std::size_t frames,
                      const std::vector<std::filesystem::path>& files, const QList<ShownBox>& boxes,
                      const std::optional<std::filesystem::path>& grabbed_file) {
    char figures[500];
    std::snprintf(figures, sizeof figures,
                  "{\"open_seconds\": %.3f, \"detect_seconds\": %.3f, \"click_seconds\": %.3f, "
                  "\"save_seconds\": %.3f, \"png_encode_seconds\": %.3f, "
                  "\"redetect_seconds\": %.3f, \"peak_rss_mib\": %.0f, \"gui_stall_ms\": %.1f, "
                  "\"cancel_seconds\": %.3f, \"frames\": %zu, ",
                  seconds.open, seconds.detect, seconds.click, seconds.save, seconds.encode,
                  seconds.redetect, seconds.peak_mib, seconds.stall_ms, seconds.cancel, frames);
    std::string line = figures;
    line += "\"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        line += (i ? ", " : "") + json_string(files[i].string());
    }
    line += "], \"boxes\": " + json_boxes(boxes);
    if (grabbed_file) line += ", \"grabbed_file\": " + json_string(grabbed_file->string());
    return line + "}";
}

}  // namespace

int main(int argc, char** argv) {
    const bool grabbing = argc == 4 && std::string(argv[1]) == "--grab";
    if (argc != 2 && !grabbing) {
        std::fprintf(stderr, "usage: extract_bench [--grab FRAME] VIDEO\n");
        return 2;
    }
    const int grab_frame = grabbing ? std::atoi(argv[2]) : -1;
    const std::filesystem::path video = std::filesystem::absolute(argv[argc - 1]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    // Allocation as in the program, whose entry asks for this first.
    share_one_heap();

    QApplication application(argc, argv);
    ModalWatcher answerer;
    App app;
    app.show();
    QCoreApplication::processEvents();

    Timings seconds;
    seconds.open = seconds_taken([&] { app.select_video_from_path(video); });
    if (grabbing) {
        app.seek_bar->setValue(grab_frame);
        app.on_seek_release();
        app.add_frame_btn->click();
    }
    StallMeter stalls;
    stalls.measure(
        [&] { seconds.detect = seconds_taken([&] { app.detect_scenes_btn->click(); }); });
    const std::size_t frames = app.extracted_frames.size();
    seconds.click = slowest_click(app);
    app.check_all_btn->click();
    const std::filesystem::path output_dir = app.base_dir / "output";
    const auto before = pngs_in(output_dir);
    stalls.measure([&] { seconds.save = seconds_taken([&] { app.save_frame_btn->click(); }); });
    seconds.stall_ms = stalls.longest_ms;
    const auto files = added_pngs(before, pngs_in(output_dir));
    std::optional<std::filesystem::path> grabbed_file;
    if (grabbing) {
        const auto index = grabbed_index(app, grab_frame);
        grabbed_file =
            index && *index < files.size() ? files[*index].filename() : std::filesystem::path();
    }
    seconds.encode = png_encoding_seconds(app.extracted_frames);
    app.threshold_scale->setValue(app.scene_threshold + 10);
    seconds.redetect = seconds_taken([&] { app.detect_scenes_btn->click(); });
    seconds.peak_mib = status_mib("VmHWM");
    // The second window needs the sound device that this one holds.
    app.close();
    seconds.cancel = cancel_seconds(video);

    std::printf("%s\n", json_line(seconds, frames, files, answerer.boxes, grabbed_file).c_str());
    return 0;
}
