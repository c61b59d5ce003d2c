#pragma once

#include <ctime>
#include <filesystem>
#include <optional>

#include <sys/types.h>

// What tells a file apart from another put in its place, or from itself after it was written to.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

// The identity of the file at `path` now; none when there is no file there.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Whether the file at `path` is still the one that had `identity`, unchanged.
bool still_the_same_file(const std::filesystem::path& path, const FileIdentity& identity);
