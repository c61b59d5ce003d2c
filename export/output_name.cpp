/*
 * Builds the name of a saved picture in steps: the video's name loses its extension, then its
 * special characters, and is finally joined to a time stamp and a serial. Cleaning has to come
 * before the joining, because output_file_name replaces no characters itself.
 */
#include "export/output_name.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view kCharactersToReplace = "\\/:*?\"<>|";

bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Cuts the text to at most max_bytes without splitting a multi-byte character.
std::string cut_to_bytes(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[cut] is the first byte dropped; if it continues a character, the cut moves back to that
    // character's first byte. "abcé" is 5 bytes, so a limit of 4 gives "abc".
    std::size_t cut = max_bytes;
    while (cut > 0 && is_utf8_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

}  // namespace

std::string video_base_name(const std::filesystem::path& video) {
    const std::string name = video.filename().string();
    const std::size_t last_dot = name.rfind('.');
    if (last_dot == std::string::npos) return name;
    // For ".mp4" the first non-dot is at 1 and the last dot at 0, so the name stays whole; a name
    // of dots alone gives npos and stays whole too.
    const bool only_dots_before = name.find_first_not_of('.') >= last_dot;
    return only_dots_before ? name : name.substr(0, last_dot);
}

std::string clean_base_name(std::string base_name) {
    std::replace_if(
        base_name.begin(), base_name.end(),
        [](char c) { return kCharactersToReplace.find(c) != std::string_view::npos; }, '_');
    return base_name;
}

std::string time_stamp_text(const std::tm& local_time) {
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local_time);
    return std::string(text, length);
}

std::string serial_text(int serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", serial);
    return text;
}

std::string output_file_name(const std::string& cleaned_base_name, const std::string& time_stamp,
                             int serial) {
    const std::string suffix = "_" + time_stamp + "_" + serial_text(serial) + ".png";
    // Only the base name is shortened, never the stamp or serial. A 14-digit stamp and 3-digit
    // serial make a 23-byte suffix, leaving 232 bytes. The subtraction is unsigned, so the suffix
    // must not exceed the limit.
    return cut_to_bytes(cleaned_base_name, kMaxFileNameBytes - suffix.size()) + suffix;
}

std::tm current_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
