#pragma once

#include <filesystem>
#include <string>

// A file's name in double quotes, as messages name the file they are about.
inline std::string quoted_name(const std::filesystem::path& path) {
    std::string quoted(1, '"');
    quoted.append(path.string()).push_back('"');
    return quoted;
}
