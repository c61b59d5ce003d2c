/*
 * Reads the process's own memory figures and open descriptors from Linux's /proc.
 */
#include "process_status.h"

#include <filesystem>
#include <fstream>
#include <string>

double status_mib(const char* field) {
    const std::string prefix = std::string(field) + ":";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number is padded and followed by its unit; stod skips the one and stops at the
        // other, so "2048 kB" gives 2.0.
        if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
}

int descriptors_into(const char* folder) {
    namespace fs = std::filesystem;
    // Descriptor links hold resolved paths, so the folder is resolved too. The closing slash keeps
    // /tmp/ab out of a count for /tmp/a.
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string().starts_with(prefix)) ++count;
    }
    return count;
}
