#include <QApplication>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/memory_release.h"
#include "app/program_identity.h"
#include "app/termination_signals.h"
#include "app/toolkit_translation.h"
#include "app/window_fit.h"

namespace {

std::vector<std::string> arguments_of(int argc, char* argv[]) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A write past a file-size limit must fail with an error the save can report, not end the
    // program with the user's unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);

    // Help, version and usage errors are answered before the toolkit starts, so that they work
    // where there is no display. An option of the toolkit's (-platform, -style, ...) waits until
    // the toolkit has taken its own options out of the arguments, which it does in argv.
    const CommandLine early = parse_command_line(arguments_of(argc, argv));
    if (!early.toolkit_option) {
        if (const auto status = answer_command_line(early, std::cout, std::cerr)) return *status;
    }

    share_one_heap();
    QApplication application(argc, argv);
    const CommandLine command = parse_command_line(arguments_of(argc, argv));
    if (const auto status = answer_command_line(command, std::cout, std::cerr)) return *status;

    set_program_identity(application);
    install_toolkit_japanese(application);
    App app;
    end_on_termination_signals(app);
    show_fitted_to_screen(app);
    if (command.file) open_given_file(app, *command.file);
    return application.exec();
}
