#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

// Writes bytes to a new file under the first free name of a numbered series, never touching a
// file or folder that already holds a name of the series.
//
// The bytes go to a temporary file in `directory`, flushed to disk, which then takes its final
// name in one step that fails when the name is taken; so no reader ever sees a partly written
// file under a final name, and two writers can never write the same file. `serial` starts at the
// number to try first and ends at the number of the name used (or, on failure, the one being
// tried); `name_for` gives the file name of a number.
//
// Throws std::system_error on a file-system failure, after removing the temporary file.
std::filesystem::path write_new_numbered_file(const std::filesystem::path& directory,
                                              std::span<const unsigned char> bytes, int& serial,
                                              const std::function<std::string(int)>& name_for);

// Whether a regular file of exactly `size` bytes stands at `path`.
bool is_complete_file(const std::filesystem::path& path, std::size_t size);

// Makes the names given in `directory` survive a power loss; a failure here loses no data
// already written, so it is ignored.
void sync_directory(const std::filesystem::path& directory);
