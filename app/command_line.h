#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class App;

// What the program is asked to do by its command line: `zelvoro [FILE]`, `--help`, `--version`.
struct CommandLine {
    enum class Action {
        open_window,  // start the window, opening `file` when one is given
        help,
        version,
        usage_error,  // `problem` says what is wrong
    };
    Action action = Action::open_window;
    std::optional<std::filesystem::path> file;  // absolute
    QString problem;
    // The problem is an option this program does not know that is one the toolkit takes for
    // itself (-platform, -style, ...), so that the arguments are read again once it has.
    bool toolkit_option = false;
};

// Reads the arguments, the program's name first, from left to right: `--help` or `--version`
// answers at once, an unknown option is an error, and `--` makes every later argument a file
// name. At most one file may be given; a relative name is made absolute here, before anything
// changes the working directory. The arguments are the bytes the program was given: a file name
// keeps its bytes, UTF-8 or not.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// For every action but opening the window: writes the help or the version to `out`, or the problem
// and a short usage to `err`, and returns the exit status (0, or 2 for a usage error).
std::optional<int> answer_command_line(const CommandLine& command, std::ostream& out,
                                       std::ostream& err);

// Opens the file as a dropped file would be opened, once the shown window is back in the event
// loop; a path that names no file gives a warning that names it.
void open_given_file(App& app, const std::filesystem::path& file);
