/*
 * Picks the folder for saved files by trying candidates in order: `output` beside the program,
 * then a folder under the pictures folder. A program folder under a system directory skips the
 * first candidate without touching the disk there. Making a candidate yields an error code, and
 * only when nothing is left to try does it become an exception.
 */
#include "export/output_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// Makes the folder and checks that this user may add files to it. The check goes by the
// effective user, as the kernel does when the files are written, and catches a read-only file
// system too. An error code, not a throw: the first failure only moves the save elsewhere.
std::error_code make_writable_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error;
    if (!std::filesystem::is_directory(folder, error)) {
        // is_directory can return false with `error` clear, when something else holds the name;
        // returning that empty code would read as success.
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    }
    // Adding a file to a folder takes search permission as well as write permission.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

// Compared with the first component below the root only: /usr/local/bin matches through "usr",
// while /home/ann/opt does not match.
constexpr std::string_view kSystemFolders[] = {"usr",   "opt",    "bin",  "sbin", "lib", "lib32",
                                               "lib64", "libx32", "snap", "app",  "nix"};

[[noreturn]] void throw_folder_error(const std::error_code& error,
                                     const std::filesystem::path& folder) {
    throw std::runtime_error(error.message() + ": " + folder.string());
}

}  // namespace

bool is_system_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
    // This fallback tidies the path by its text alone, so links stay unfollowed.
    if (error) real = std::filesystem::absolute(folder).lexically_normal();
    // The first element of an absolute path is the root "/", so the next is the top folder; for
    // "/" itself there is none and the answer is false.
    const auto top = std::next(real.begin());
    return top != real.end() && std::find(std::begin(kSystemFolders), std::end(kSystemFolders),
                                          top->string()) != std::end(kSystemFolders);
}

std::filesystem::path prepare_output_folder(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& pictures_folder) {
    const std::filesystem::path beside_program = program_folder / "output";
    if (is_system_folder(program_folder)) {
        if (pictures_folder.empty()) {
            throw std::runtime_error("no pictures folder to save into: the home folder is unknown");
        }
    } else {
        const std::error_code program_error = make_writable_folder(beside_program);
        if (!program_error) return beside_program;
        // The first error is reported only here; with a pictures folder to try, it is dropped and
        // a later failure reports its own.
        if (pictures_folder.empty()) throw_folder_error(program_error, beside_program);
    }

    const std::filesystem::path in_pictures = pictures_folder / "Zelvoro";
    if (const std::error_code error = make_writable_folder(in_pictures)) {
        throw_folder_error(error, in_pictures);
    }
    return in_pictures;
}

std::filesystem::path user_pictures_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
}
