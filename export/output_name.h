#pragma once

#include <ctime>
#include <filesystem>
#include <string>

// Names of the PNG files a save writes: "<cleaned base name>_<time stamp>_<serial>.png".

// The longest file name, in bytes, that common file systems accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The video's file name without its extension. The extension runs from the last dot on, unless
// only dots precede that dot: a file named ".mp4" keeps its whole name.
std::string video_base_name(const std::filesystem::path& video);

// The base name as readable UTF-8 text, with each character that file systems or shells treat
// specially (\ / : * ? " < > |) and each control character (a newline, a tab, C0, DEL, C1)
// replaced by "_". A name whose bytes are not UTF-8 is read as Shift_JIS (Windows' code page
// 932), as names from Japanese archives made on old Windows are; where it is not that either, each
// byte that is not part of a UTF-8 character becomes "_".
std::string clean_base_name(const std::string& base_name);

// "YYYYmmddHHMMSS" of a local date and time.
std::string time_stamp_text(const std::tm& local_time);

// The serial number with at least three digits: 001 ... 999, 1000 ...
std::string serial_text(int serial);

// The whole file name. A base name so long that the name would exceed kMaxFileNameBytes is cut
// at a character boundary, so that every frame can still be written.
std::string output_file_name(const std::string& cleaned_base_name, const std::string& time_stamp,
                             int serial);

// The system's local date and time now.
std::tm current_local_time();
