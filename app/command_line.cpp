/*
 * Turns the arguments into a CommandLine, answers those that need no window, and opens the named
 * file. parse_command_line only decides; answer_command_line prints and yields the exit status for
 * main, or nothing when the window is to start. main goes through this pair before QApplication
 * exists and again once it has taken its own options out of argv, so neither may need an
 * application object. Later, open_given_file queues App::_open_given_file on the event loop, which
 * checks the path before the app opens it.
 */
#include "app/command_line.h"

#include <QTimer>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "app/handler_guard.h"

#ifndef ZELVORO_VERSION
#error "ZELVORO_VERSION must be defined by the build: it is the version the package carries"
#endif

namespace {

// Printed under the problem after a usage error. It repeats the first line of kHelp, so the two
// change together.
constexpr auto kUsage = "使い方: zelvoro [オプション] [ファイル]";

constexpr auto kHelp =
    "使い方: zelvoro [オプション] [ファイル]\n"
    "動画のシーンの切り替わりから静止画を取り出します。\n"
    "ファイルを指定すると、プレビューにドロップしたときと同じように開きます。\n"
    "\n"
    "オプション:\n"
    "  -h, --help     この説明を表示して終了します\n"
    "  -v, --version  バージョンを表示して終了します\n"
    "  --             これより後の引数をすべてファイル名として扱います\n"
    "\n"
    "保存した静止画は、プログラムと同じフォルダの output に置かれます。プログラムが\n"
    "/usr や /opt などのシステムのフォルダにあるときと、output に書き込めないときは、\n"
    "ピクチャフォルダの Zelvoro に置かれます。\n";

// The options QApplication and its platforms take out of the arguments, with one dash or two,
// the value after it or after "=".
constexpr std::string_view kToolkitOptions[] = {"platform",      "platformpluginpath",
                                                "platformtheme", "plugin",
                                                "qmljsdebugger", "qwindowgeometry",
                                                "qwindowicon",   "qwindowtitle",
                                                "reverse",       "session",
                                                "display",       "geometry",
                                                "style",         "stylesheet",
                                                "widgetcount",   "dialogs",
                                                "fontengine",    "name",
                                                "title",         "visual",
                                                "nograb",        "dograb",
                                                "sync"};

// Expects a leading dash, which the parser has checked. `--style=fusion` loses its dashes, then
// everything from "=", and `style` is looked up; without "=", find gives npos and substr keeps the
// whole name.
bool is_toolkit_option(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    argument = argument.substr(0, argument.find('='));
    return std::find(std::begin(kToolkitOptions), std::end(kToolkitOptions), argument) !=
           std::end(kToolkitOptions);
}

// With `toolkit_option` left false, main reports the problem before the toolkit starts; true puts
// the answer off until the second parse.
CommandLine usage_error(const QString& problem, bool toolkit_option = false) {
    CommandLine command;
    command.action = CommandLine::Action::usage_error;
    command.problem = problem;
    command.toolkit_option = toolkit_option;
    return command;
}

CommandLine answer_only(CommandLine::Action action) {
    CommandLine command;
    command.action = action;
    return command;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool options_ended = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-" counts as a file name, and after "--" so does `-h`.
        if (options_ended || argument == "-" || !argument.starts_with('-')) {
            files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            return answer_only(CommandLine::Action::help);
        } else if (argument == "-v" || argument == "--version") {
            return answer_only(CommandLine::Action::version);
        } else {
            // Stopping here keeps a toolkit option's value from being counted as a file: `-style
            // fusion a.mp4` ends at `-style`, before `fusion` and `a.mp4` would make two.
            return usage_error(
                QString("不明なオプションです: %1").arg(QString::fromLocal8Bit(argument)),
                is_toolkit_option(argument));
        }
    }
    // Checked after the loop, so `a.mp4 b.mp4 --help` still gives the help.
    if (files.size() > 1) {
        return usage_error(
            QString("開けるファイルは一つだけです（%1 個指定されています）").arg(files.size()));
    }
    CommandLine command;
    if (!files.empty()) command.file = std::filesystem::absolute(files.front());
    return command;
}

std::optional<int> answer_command_line(const CommandLine& command, std::ostream& out,
                                       std::ostream& err) {
    switch (command.action) {
        case CommandLine::Action::open_window:
            return std::nullopt;
        case CommandLine::Action::help:
            out << kHelp << std::flush;
            return 0;
        case CommandLine::Action::version:
            out << "zelvoro " << ZELVORO_VERSION << std::endl;
            return 0;
        case CommandLine::Action::usage_error:
            err << "zelvoro: " << command.problem.toStdString() << '\n'
                << kUsage << '\n'
                << "詳しくは「zelvoro --help」で表示されます。" << std::endl;
            return 2;
    }
    // Each enumerator returns above; this covers a value outside them.
    return std::nullopt;
}

// The lambda copies `file`, as it runs after this call has returned. With `app` as the timer's
// context, the call is dropped if `app` is destroyed first.
void open_given_file(App& app, const std::filesystem::path& file) {
    // The window is laid out by the time the event loop runs this, so the first frame is fitted
    // into the preview's real size, and any message box stands over the window.
    QTimer::singleShot(0, &app, [&app, file] {
        run_guarded("open_given_file", [&] { app._open_given_file(file); });
    });
}

void App::_open_given_file(const std::filesystem::path& file) {
    // The window may have been closed before the queued call ran.
    if (closed) return;
    std::error_code error;
    // The error_code overload reports failure in the status instead of throwing. Links are
    // followed, so a link to a video passes as a regular file, while a dangling one gets the
    // warning below.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        show_warning(
            "警告",
            QString("ファイルが見つかりません:\n%1").arg(QString::fromStdString(file.string())));
        return;
    }
    // A folder, a pipe or a device is not read at all: a pipe would wait for a writer, and a
    // device such as /dev/zero would never end.
    if (!std::filesystem::is_regular_file(status)) {
        show_error("エラー", "動画ファイルを開けませんでした。");
        return;
    }
    select_video_from_path(file);
}
