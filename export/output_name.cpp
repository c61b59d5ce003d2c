/*
 * Builds the file name of a saved picture from a video's name, a time and a serial number. The
 * base name is first stripped of its extension, then decoded to valid UTF-8 and cleaned character
 * by character. Joining comes last and shortens only the base name, relying on that UTF-8 to find
 * character boundaries.
 */
#include "export/output_name.h"

#include <iconv.h>

#include <QList>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr std::string_view kCharactersToReplace = "\\/:*?\"<>|";

bool is_utf8_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Cuts the text to at most max_bytes without splitting a multi-byte character.
std::string cut_to_bytes(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[cut] is the first byte left out; if it continues a character, the cut moves back to
    // that character's start. "aé" is 61 C3 A9: with a limit of 2, A9 moves the cut to 1 and "a"
    // remains.
    std::size_t cut = max_bytes;
    while (cut > 0 && is_utf8_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

bool is_utf8(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder converts as its result is taken.
    [[maybe_unused]] const QString text =
        decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

std::optional<std::string> utf8_from_shift_jis(const std::string& bytes) {
    const iconv_t opened = iconv_open("UTF-8", "CP932");
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const std::unique_ptr<void, int (*)(iconv_t)> converter(opened, &iconv_close);
    // Each byte of Shift_JIS becomes at most three of UTF-8.
    std::string text(bytes.size() * 3, '\0');
    // iconv takes a non-const input pointer, hence the copy.
    std::string input = bytes;
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = text.data();
    std::size_t out_left = text.size();
    if (iconv(converter.get(), &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // iconv lowers out_left by what it wrote: one two-byte character that becomes three bytes
    // leaves 3 of 6, so the text shrinks to 3.
    text.resize(text.size() - out_left);
    return text;
}

// UTF-8 with each byte of no character replaced.
std::string utf8_characters_only(const std::string& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInvalidToNull);
    // Invalid input becomes U+0000, which no file name can contain, so the replacement below hits
    // nothing genuine.
    QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.replace(QChar(0), '_').toStdString();
}

// UTF-8 has to be tried first, because its bytes often pass as Shift_JIS too: C3 A9 is "é" in one
// and two half-width katakana in the other.
std::string readable_text(const std::string& bytes) {
    if (is_utf8(bytes)) return bytes;
    if (std::optional<std::string> text = utf8_from_shift_jis(bytes)) return *text;
    return utf8_characters_only(bytes);
}

bool is_control_character(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string video_base_name(const std::filesystem::path& video) {
    const std::string name = video.filename().string();
    const std::size_t last_dot = name.rfind('.');
    if (last_dot == std::string::npos) return name;
    // For ".mp4" the first non-dot is at 1, past the last dot at 0, so the name stays whole; for
    // "a.mp4" it is at 0, before the dot at 1, giving "a". A name of dots alone yields npos and
    // also stays whole.
    const bool only_dots_before = name.find_first_not_of('.') >= last_dot;
    return only_dots_before ? name : name.substr(0, last_dot);
}

std::string clean_base_name(const std::string& base_name) {
    const QString text = QString::fromStdString(readable_text(base_name));
    QString cleaned;
    for (const char32_t c : text.toUcs4()) {
        // The range test must precede the narrowing to char: U+012F would otherwise shrink to 2F
        // and pass for "/".
        const bool refused =
            c < 0x80 && kCharactersToReplace.find(char(c)) != std::string_view::npos;
        if (refused || is_control_character(c)) {
            cleaned += '_';
        } else {
            cleaned += QString::fromUcs4(&c, 1);
        }
    }
    return cleaned.toStdString();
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
    // With a 14-digit stamp and serial 001 the suffix takes 23 bytes, leaving 232 for the base
    // name. The subtraction is unsigned, so the suffix must not exceed the limit.
    return cut_to_bytes(cleaned_base_name, kMaxFileNameBytes - suffix.size()) + suffix;
}

std::tm current_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
