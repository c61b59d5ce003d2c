#include "export/new_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace {

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

// An open file descriptor, closed when it goes out of scope.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// A temporary file that is removed unless it has been given its final name.
struct TemporaryFile {
    TemporaryFile(std::filesystem::path path, int fd) : path(std::move(path)), descriptor(fd) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!published) ::unlink(path.c_str());
    }
    std::filesystem::path path;
    FileDescriptor descriptor;
    bool published = false;
};

std::string random_suffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// A hidden name with a suffix no save ever gives a final file, so that a temporary file left
// by a program that died mid-write never passes for a picture.
TemporaryFile create_temporary_file(const std::filesystem::path& directory) {
    for (;;) {
        std::filesystem::path path = directory / (".zelvoro-" + random_suffix() + ".part");
        // The usual permissions of a new file (0666 less the umask), unlike mkstemp's 0600.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TemporaryFile(std::move(path), fd);
        if (errno != EEXIST) throw_errno();
    }
}

void write_all(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// Gives the file at `from` the name `to` unless `to` exists; false when it does.
bool link_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw_errno();
    // File systems without an exclusive rename still refuse a hard link to a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw_errno();
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::filesystem::path write_new_numbered_file(const std::filesystem::path& directory,
                                              std::span<const unsigned char> bytes, int& serial,
                                              const std::function<std::string(int)>& name_for) {
    TemporaryFile temporary = create_temporary_file(directory);
    write_all(temporary.descriptor.fd, bytes);
    if (::fsync(temporary.descriptor.fd) != 0) throw_errno();
    for (;; ++serial) {
        std::filesystem::path target = directory / name_for(serial);
        if (link_without_replacing(temporary.path, target)) {
            temporary.published = true;
            return target;
        }
    }
}

bool is_complete_file(const std::filesystem::path& path, std::size_t size) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::size_t>(status.st_size) == size;
}

void sync_directory(const std::filesystem::path& directory) {
    const FileDescriptor descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.fd >= 0) ::fsync(descriptor.fd);
}
