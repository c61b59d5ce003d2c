// open_bench VIDEO: how long the window takes to appear and how long opening VIDEO takes.
// Prints one JSON line: {"window_shown_seconds": ..., "open_seconds": ..., "audio": ...}.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "media/audio_player.h"

namespace {

// Seconds since this process was started by the kernel, so that loading the libraries counts.
double seconds_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Field 22 (start time in clock ticks since boot) follows the command name in parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22; ++i) fields >> field;
    long long start_ticks = 0;
    fields >> start_ticks;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - static_cast<double>(start_ticks) / sysconf(_SC_CLK_TCK);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_bench VIDEO\n");
        return 2;
    }
    QApplication application(argc, argv);
    App app;
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) return 1;
    const double window_shown = seconds_since_process_start();

    QElapsedTimer timer;
    timer.start();
    app.select_video_from_path(std::filesystem::absolute(argv[1]));
    const double open_seconds = timer.nsecsElapsed() / 1e9;

    std::printf("{\"window_shown_seconds\": %.3f, \"open_seconds\": %.3f, \"audio\": %s}\n",
                window_shown, open_seconds, app.audio_player ? "true" : "false");
    app.on_closing();
    return app.cap ? 1 : 0;
}
