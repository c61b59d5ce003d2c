// Whether one window keeps its memory and threads over many runs of the user's whole path:
// open a video, play it a moment, detect its scenes, tick every frame, save. Prints one JSON line
// with the resident memory and the running threads after each run:
//   cycles_bench [VIDEO] [--runs N]
// Without VIDEO it makes a 12 s 1280x720 clip with a cut every 3 s and sound, with the ffmpeg
// command line, in a temporary folder; the PNGs go to a temporary folder too.
// Headless unless QT_QPA_PLATFORM and SDL_AUDIODRIVER say otherwise.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/memory_release.h"
#include "modal_watcher.h"
#include "process_status.h"

namespace {

namespace fs = std::filesystem;

// The names of this process's running threads, sorted, so that a change in number says whose.
std::vector<std::string> running_threads() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A save's success box is expected; any other box is a failure of the run.
int unexpected_boxes(const QList<ShownBox>& boxes) {
    int unexpected = 0;
    for (const ShownBox& box : boxes) {
        if (box.title == "成功") continue;
        ++unexpected;
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    }
    return unexpected;
}

bool make_clip(const fs::path& clip) {
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i "
        "\"testsrc2=size=1280x720:rate=30,hue=h='floor(t/3)*67',negate=enable='mod(floor(t/3),2)'\""
        " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 12 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -ac 1 '" +
        clip.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Each step a click of the user's, with the event loop running in between as it would.
void one_run(App& app, const fs::path& video) {
    app.select_video_from_path(video);
    QTest::qWait(20);
    QSignalSpy ticks(app.after_id, &QTimer::timeout);
    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    ticks.wait(1000);
    ticks.wait(1000);
    QTest::mouseClick(app.play_btn, Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(app.detect_scenes_btn, Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
    QTest::mouseClick(app.save_frame_btn, Qt::LeftButton);
    QTest::qWait(50);
}

std::string name_list(const std::vector<std::string>& names) {
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string escaped;
        for (const char c : names[i]) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        list += (i ? ", \"" : "\"") + escaped + "\"";
    }
    return list + "]";
}

std::string number_list(const std::vector<double>& values, const char* format) {
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, format, values[i]);
        list += (i ? ", " : "") + std::string(text);
    }
    return list + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    // Allocation as in the program, whose entry asks for this first.
    share_one_heap();
    QApplication application(argc, argv);

    fs::path video;
    int runs = 20;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--runs" && index + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++index]));
        } else if (video.empty() && !argument.starts_with("--")) {
            video = fs::absolute(argument);
        } else {
            std::fprintf(stderr, "usage: cycles_bench [VIDEO] [--runs N]\n");
            return 2;
        }
    }
    QTemporaryDir work;
    if (!work.isValid()) return 1;
    if (video.empty()) {
        video = fs::path(work.path().toStdString()) / "cuts-720p.mp4";
        if (!make_clip(video)) return 1;
    }

    ModalWatcher answerer;
    App app;
    app.base_dir = work.path().toStdString();
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) return 1;

    std::vector<double> resident;
    std::vector<double> threads;
    std::vector<std::string> threads_after_first;
    std::vector<std::string> threads_after_last;
    for (int run = 0; run < runs; ++run) {
        one_run(app, video);
        resident.push_back(status_mib("VmRSS"));
        threads_after_last = running_threads();
        threads.push_back(static_cast<double>(threads_after_last.size()));
        if (run == 0) threads_after_first = threads_after_last;
    }
    const std::size_t frames = app.extracted_frames.size();
    const int files =
        static_cast<int>(QDir(work.filePath("output")).entryList({"*.png"}, QDir::Files).size());
    app.close();
    const int others = unexpected_boxes(answerer.boxes);
    const auto successes = static_cast<int>(answerer.boxes.size()) - others;

    std::printf(
        "{\"video\": \"%s\", \"runs\": %d, \"frames_per_run\": %zu, \"files\": %d, "
        "\"success_boxes\": %d, \"other_boxes\": %d, \"rss_mb_after_first\": %.1f, "
        "\"rss_mb_after_last\": %.1f, \"rss_mb_growth\": %.1f, \"threads_after_first\": %zu, "
        "\"threads_after_last\": %zu, \"rss_mb\": %s, \"threads\": %s, "
        "\"thread_names_after_first\": %s, \"thread_names_after_last\": %s}\n",
        video.c_str(), runs, frames, files, successes, others, resident.front(), resident.back(),
        resident.back() - resident.front(), threads_after_first.size(), threads_after_last.size(),
        number_list(resident, "%.1f").c_str(), number_list(threads, "%.0f").c_str(),
        name_list(threads_after_first).c_str(), name_list(threads_after_last).c_str());
    return others == 0 ? 0 : 1;
}
