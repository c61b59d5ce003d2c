#include "export/output_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStandardPaths>

#include <cerrno>
#include <stdexcept>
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
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

[[noreturn]] void throw_folder_error(const std::error_code& error,
                                     const std::filesystem::path& folder) {
    throw std::runtime_error(error.message() + ": " + folder.string());
}

}  // namespace

std::filesystem::path prepare_output_folder(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& pictures_folder) {
    const std::filesystem::path beside_program = program_folder / "output";
    const std::error_code program_error = make_writable_folder(beside_program);
    if (!program_error) return beside_program;
    if (pictures_folder.empty()) throw_folder_error(program_error, beside_program);

    const std::filesystem::path in_pictures = pictures_folder / "Zelvoro";
    if (const std::error_code error = make_writable_folder(in_pictures)) {
        throw_folder_error(error, in_pictures);
    }
    return in_pictures;
}

std::filesystem::path user_pictures_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
}
