#pragma once

#include <filesystem>
#include <optional>

class QUrl;

// File names are bytes to the file system, and need not be UTF-8: old archives unpack names in
// Shift_JIS. The toolkit's text turns each byte that is not UTF-8 into U+FFFD, a name of no file,
// so a path is never made from that text where the bytes can still be had.

// The local file a URL names, with the bytes that its percent-encoding carries; none for a URL
// that names no local file.
std::optional<std::filesystem::path> local_path_of_url(const QUrl& url);
