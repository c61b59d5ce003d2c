/*
 * Takes a file's identity from stat and later compares a fresh reading with it.
 */
#include "media/file_identity.h"

#include <sys/stat.h>

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows symbolic links, so a link yields its target's identity; any failure gives none.
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool still_the_same_file(const std::filesystem::path& path, const FileIdentity& identity) {
    const std::optional<FileIdentity> now = file_identity(path);
    // A failed stat counts as changed.
    return now && now->device == identity.device && now->inode == identity.inode &&
           now->size == identity.size && now->modified.tv_sec == identity.modified.tv_sec &&
           now->modified.tv_nsec == identity.modified.tv_nsec;
}
