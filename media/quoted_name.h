#pragma once

#include <filesystem>
#include <string>

// A file's name in double quotes, as messages name the file they are about.
inline std::string quoted_name(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}
