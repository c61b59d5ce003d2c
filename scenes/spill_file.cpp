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

// Moves every byte with `transfer` (pread or pwrite), which may move fewer bytes than asked or be
// interrupted. A transfer that moves nothing at all counts as `error_when_stuck`.
template <typename Byte, typename Transfer>
void SpillFile::transfer_all(Byte* data, std::size_t bytes, std::uint64_t offset, Transfer transfer,
                             int error_when_stuck, const char* failure) const {
    while (bytes > 0) {
        const ssize_t moved = transfer(descriptor, data, bytes, static_cast<off_t>(offset));
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) {
            if (moved == 0) errno = error_when_stuck;
            throw file_error(failure, folder);
        }
        data += moved;
        bytes -= static_cast<std::size_t>(moved);
        offset += static_cast<std::uint64_t>(moved);
    }
}

SpillFile::SpillFile(const std::filesystem::path& folder)
    : descriptor(open_nameless(folder)), folder(folder) {
    if (descriptor < 0) {
        throw file_error("cannot make a temporary file for the scene pictures", folder);
    }
}

SpillFile::~SpillFile() {
    ::close(descriptor);
}

std::uint64_t SpillFile::append(const void* data, std::size_t bytes) {
    const std::uint64_t start = end;
    transfer_all(static_cast<const char*>(data), bytes, start, ::pwrite, ENOSPC,
                 "cannot write the scene pictures to a temporary file");
    end += bytes;
    return start;
}

void SpillFile::read(std::uint64_t offset, void* data, std::size_t bytes) const {
    transfer_all(static_cast<char*>(data), bytes, offset, ::pread, EIO,
                 "cannot read the scene pictures back from a temporary file");
}
