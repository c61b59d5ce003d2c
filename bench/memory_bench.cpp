// How much memory long videos and large galleries take. Prints one JSON line.
//
//   memory_bench [WORK_DIR]
//       makes the clips below with the ffmpeg command line in WORK_DIR (a new folder under /tmp
//       when omitted; clips already there are reused) and measures each in a process of its own:
//       - scene detection alone on 1-minute and 10-minute 1280x720 clips, 30 fps, a cut every
//         20 s: the process's peak resident memory (VmHWM), which must stay flat with the length;
//       - the window with a gallery of 150 full-HD frames, detected from a 1920x1080 clip of 150
//         scenes: what the gallery adds to the window's resident memory, against what the 150
//         frames weigh (1920 x 1080 x 3 bytes each);
//       - the same for a film-length gallery: 1,500 full-HD scenes (16 minutes at 25 fps), with
//         the time the gallery's cells take to build again from the kept stills and how long a
//         page of the gallery takes to draw while scrolling through it, and how long the cut
//         strip takes to draw at its width in the window, for the film's frames and for its
//         changes repeated to two hours at 25 fps, at densities 1 and 2 (slowest of 20 draws).
//   memory_bench --detect VIDEO     one detection, nothing else in the process
//   memory_bench --gallery VIDEO    the window: open VIDEO, detect, measure
//
// Headless unless QT_QPA_PLATFORM and SDL_AUDIODRIVER say otherwise.

#include <malloc.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/memory_release.h"
#include "modal_watcher.h"
#include "process_status.h"
#include "scenes/cut_strip.h"
#include "scenes/scene_cut_detector.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int detect_only(const fs::path& video) {
    const double rss_before = status_mib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    SceneCutDetector detector;
    const std::size_t scenes = detector.detect(video, SceneCutSettings{}).size();
    std::printf(
        "{\"video\": \"%s\", \"frames\": %lld, \"scenes\": %zu, \"seconds\": %.1f, "
        "\"rss_mb_before\": %.1f, \"peak_rss_mb\": %.1f}\n",
        video.c_str(), static_cast<long long>(detector.frames_decoded_last()), scenes,
        seconds_since(start), rss_before, status_mib("VmHWM"));
    return 0;
}

// Message boxes would wait for a click: they are answered as they come and reported here.
int report_boxes(const QList<ShownBox>& boxes) {
    for (const ShownBox& box : boxes) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    }
    return static_cast<int>(boxes.size());
}

// What the allocator holds: in use by the program, and freed but kept for reuse (in MiB).
struct HeapFigures {
    double in_use_mb;
    double free_held_mb;
};

HeapFigures heap_figures() {
    const struct mallinfo2 info = mallinfo2();
    return {static_cast<double>(info.uordblks + info.hblkhd) / kMiB,
            static_cast<double>(info.fordblks) / kMiB};
}

double thumbnail_pixmaps_mb(const App& app) {
    double bytes = 0;
    for (const QFrame* cell : app.thumbnail_widgets) {
        for (const QLabel* label : cell->findChildren<QLabel*>()) {
            const QPixmap pixmap = label->pixmap();
            bytes += static_cast<double>(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
        }
    }
    return bytes / kMiB;
}

double frames_mb(const App& app) {
    double bytes = 0;
    for (const Still& frame : app.extracted_frames) {
        bytes += static_cast<double>(frame.size().area()) * 3;
    }
    return bytes / kMiB;
}

struct GalleryTimes {
    double build_seconds = 0;
    std::size_t pages = 0;
    double median_page_ms = 0;
    double slowest_page_ms = 0;
};

// Builds the cells again from the stills the gallery keeps, then scrolls through it a page at a
// time, drawing each page as the screen would.
GalleryTimes time_gallery(App& app) {
    GalleryTimes times;
    const std::vector<Still> stills = app.extracted_frames;
    app.clear_gallery();
    app.extracted_frames = stills;
    auto start = std::chrono::steady_clock::now();
    app._display_thumbnails();
    // The grid is laid out when its posted layout requests are handled, part of the build.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    times.build_seconds = seconds_since(start);

    QScrollBar* bar = app.frames_canvas->verticalScrollBar();
    std::vector<double> pages_ms;
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
        start = std::chrono::steady_clock::now();
        bar->setValue(value);
        // Drawn into a pixmap of its own, so that the page is drawn whatever the platform.
        app.frames_canvas->viewport()->grab();
        pages_ms.push_back(seconds_since(start) * 1000);
    }
    times.pages = pages_ms.size();
    if (!pages_ms.empty()) {
        std::sort(pages_ms.begin(), pages_ms.end());
        times.median_page_ms = pages_ms[pages_ms.size() / 2];
        times.slowest_page_ms = pages_ms.back();
    }
    return times;
}

struct StripTimes {
    double film_ms = 0;
    double two_hours_ms = 0;
};

// The slowest of 20 draws of the strip into an image of its size at `density`.
double slowest_strip_draw_ms(CutStrip& strip, qreal density) {
    QImage image(strip.size() * density, QImage::Format_RGB32);
    image.setDevicePixelRatio(density);
    double slowest = 0;
    for (int draw = 0; draw < 20; ++draw) {
        const auto start = std::chrono::steady_clock::now();
        strip.render(&image);
        slowest = std::max(slowest, seconds_since(start) * 1000);
    }
    return slowest;
}

StripTimes time_strip(App& app) {
    StripTimes times;
    CutStrip& strip = *app.cut_strip;
    const CutStrip::Content film = strip.content();
    for (const qreal density : {1.0, 2.0}) {
        times.film_ms = std::max(times.film_ms, slowest_strip_draw_ms(strip, density));
    }
    CutStrip::Content long_film = film;
    const std::size_t two_hours = 2 * 3600 * 25;
    long_film.changes.clear();
    while (!film.changes.empty() && long_film.changes.size() < two_hours) {
        long_film.changes.insert(long_film.changes.end(), film.changes.begin(), film.changes.end());
    }
    long_film.changes.resize(two_hours);
    strip.set_content(std::move(long_film));
    for (const qreal density : {1.0, 2.0}) {
        times.two_hours_ms = std::max(times.two_hours_ms, slowest_strip_draw_ms(strip, density));
    }
    strip.set_content(film);
    return times;
}

// Resident memory once the event loop has run a while, as between two clicks of the user's.
double settled_rss_mb() {
    QTest::qWait(500);
    return status_mib("VmRSS");
}

int gallery(int argc, char** argv, const fs::path& video) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication application(argc, argv);
    ModalWatcher answerer;
    App app;
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) return 1;

    app.select_video_from_path(video);
    const double rss_open = settled_rss_mb();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);
    const double detect_seconds = seconds_since(start);
    const double rss_gallery = settled_rss_mb();
    const HeapFigures heap_gallery = heap_figures();
    const std::size_t frames = app.extracted_frames.size();
    const double frames_weight = frames_mb(app);
    const double thumbnails_weight = thumbnail_pixmaps_mb(app);
    const double added = rss_gallery - rss_open;
    const GalleryTimes times = time_gallery(app);
    const StripTimes strip = time_strip(app);

    // Opening the video again empties the gallery: what it held should go back.
    app.select_video_from_path(video);
    const double rss_emptied = settled_rss_mb();

    std::printf(
        "{\"video\": \"%s\", \"frames\": %zu, \"frames_mb\": %.1f, \"thumbnails_mb\": %.1f, "
        "\"detect_seconds\": %.1f, \"rss_mb_video_open\": %.1f, \"rss_mb_with_gallery\": %.1f, "
        "\"gallery_added_mb\": %.1f, \"overhead_mb\": %.1f, \"overhead_beyond_thumbnails_mb\": "
        "%.1f, \"heap_in_use_mb\": %.1f, \"heap_free_held_mb\": %.1f, "
        "\"gallery_build_seconds\": %.2f, \"pages_drawn\": %zu, \"median_page_draw_ms\": %.1f, "
        "\"slowest_page_draw_ms\": %.1f, \"strip_width\": %d, \"strip_draw_ms\": %.1f, "
        "\"strip_draw_ms_two_hours\": %.1f, \"rss_mb_gallery_emptied\": %.1f, "
        "\"peak_rss_mb\": %.1f, \"boxes\": %d}\n",
        video.c_str(), frames, frames_weight, thumbnails_weight, detect_seconds, rss_open,
        rss_gallery, added, added - frames_weight, added - frames_weight - thumbnails_weight,
        heap_gallery.in_use_mb, heap_gallery.free_held_mb, times.build_seconds, times.pages,
        times.median_page_ms, times.slowest_page_ms, app.cut_strip->width(), strip.film_ms,
        strip.two_hours_ms, rss_emptied, status_mib("VmHWM"), report_boxes(answerer.boxes));
    app.close();
    return 0;
}

bool run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

// Runs the ffmpeg command line unless the clip is there already (a cut-off run leaves none:
// ffmpeg writes to a temporary name that is renamed at the end).
bool make_clip(const fs::path& clip, const std::string& source, double seconds) {
    if (fs::exists(clip)) return true;
    const fs::path partial = clip.parent_path() / ("partial-" + clip.filename().string());
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i \"" + source +
        "\" -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 1 '" + partial.string() +
        "'";
    return run(command) && (fs::rename(partial, clip), true);
}

// The picture changes at every scene start: its hues turn and it alternates with its negative.
std::string cutting_source(const std::string& size, int rate, const std::string& scene_index) {
    return "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ",hue=h='" + scene_index +
           "*67',negate=enable='mod(" + scene_index + ",2)'";
}

// Runs this program on one clip in a process of its own and returns the JSON line it prints.
std::string measure_in_child(const std::string& mode, const fs::path& clip) {
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' " + mode +
                                " '" + clip.string() + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return "null";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
    const int status = pclose(child);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return status == 0 && !output.empty() ? output : "null";
}

int measure_all(const fs::path& work_dir) {
    fs::create_directories(work_dir);
    const fs::path one_minute = work_dir / "720p-1min.mp4";
    const fs::path ten_minutes = work_dir / "720p-10min.mp4";
    const fs::path full_hd = work_dir / "1080p-150-scenes.mp4";
    const fs::path film = work_dir / "1080p-1500-scenes.mp4";
    const std::string every_20_seconds = cutting_source("1280x720", 30, "floor(t/20)");
    // 150 scenes of 16 frames each: one more than the default minimum scene length.
    const std::string every_16_frames = cutting_source("1920x1080", 25, "floor(n/16)");
    if (!make_clip(one_minute, every_20_seconds, 60) ||
        !make_clip(ten_minutes, every_20_seconds, 600) ||
        !make_clip(full_hd, every_16_frames, 150 * 16 / 25.0) ||
        !make_clip(film, every_16_frames, 1500 * 16 / 25.0)) {
        return 1;
    }
    std::printf(
        "{\"detect_1min_720p\": %s, \"detect_10min_720p\": %s, \"gallery_150_1080p\": %s, "
        "\"gallery_1500_1080p\": %s}\n",
        measure_in_child("--detect", one_minute).c_str(),
        measure_in_child("--detect", ten_minutes).c_str(),
        measure_in_child("--gallery", full_hd).c_str(),
        measure_in_child("--gallery", film).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Allocation as in the program, whose entry asks for this first.
    share_one_heap();
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (argc == 3 && mode == "--detect") return detect_only(fs::absolute(argv[2]));
        if (argc == 3 && mode == "--gallery") return gallery(argc, argv, fs::absolute(argv[2]));
        if (argc <= 2 && !mode.starts_with("--")) {
            if (argc == 2) return measure_all(mode);
            char pattern[] = "/tmp/memory_bench-XXXXXX";
            if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder under /tmp");
            return measure_all(pattern);
        }
        std::fprintf(stderr, "usage: memory_bench [WORK_DIR] | --detect VIDEO | --gallery VIDEO\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "memory_bench: %s\n", error.what());
        return 1;
    }
}
