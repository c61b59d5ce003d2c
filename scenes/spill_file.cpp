#include "scenes/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

std::system_error file_error(const std::string& what, const std::filesystem::path& folder) {
    return std::system_error(errno, std::generic_category(),
                             what + " in \"" + folder.string() + "\"");
}

// Not every file system can make a file without a name; there a named one is unlinked at once,
// which leaves a name only for the moment between the two calls.
int open_nameless(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return descriptor;
    std::string name = (folder / "zelvoro-stills-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

SpillFile::SpillFile(const std::filesystem::path& folder)
    : descriptor(open_nameless(folder)), folder(folder) {
    if (descriptor < 0)
        throw file_error("cannot make a temporary file for the scene pictures", folder);
}

SpillFile::~SpillFile() {
    ::close(descriptor);
}

std::uint64_t SpillFile::append(const void* data, std::size_t bytes) {
    const std::uint64_t start = end;
    const auto* next = static_cast<const char*>(data);
    std::size_t left = bytes;
    while (left > 0) {
        const ssize_t written = ::pwrite(descriptor, next, left, static_cast<off_t>(end));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            throw file_error("cannot write the scene pictures to a temporary file", folder);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
        end += static_cast<std::uint64_t>(written);
    }
    return start;
}

void SpillFile::read(std::uint64_t offset, void* data, std::size_t bytes) const {
    auto* next = static_cast<char*>(data);
    std::size_t left = bytes;
    while (left > 0) {
        const ssize_t got = ::pread(descriptor, next, left, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            throw file_error("cannot read the scene pictures back from a temporary file", folder);
        }
        next += got;
        left -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}
