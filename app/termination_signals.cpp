#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "app/app.h"
#include "app/handler_guard.h"

namespace {

// The pipe through which a handler wakes the event loop; a handler may do little else. Its write
// end is only ever written by the handlers, its read end only read by the notifier below.
int wake_pipe[2] = {-1, -1};

void on_termination_signal(int) {
    const int saved_errno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void drain_wake_pipe() {
    char bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void handle_with_wake_up(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal_number, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction");
    }
}

}  // namespace

void end_on_termination_signals(App& app) {
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        drain_wake_pipe();
        run_guarded("end_on_signal", [&app] { app.end_on_signal(); });
    });
    handle_with_wake_up(SIGTERM);
    handle_with_wake_up(SIGINT);
}
