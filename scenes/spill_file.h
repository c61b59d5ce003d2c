#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// A temporary file that has no name from the moment it exists. However the program ends, the
// system frees its space with the last descriptor, and no stray file is ever left in the folder.
class SpillFile {
public:
    // Throws std::system_error naming `folder` when no file can be made there.
    explicit SpillFile(const std::filesystem::path& folder);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Writes `bytes` at the end and returns where they start. Throws std::system_error.
    std::uint64_t append(const void* data, std::size_t bytes);

    // Reads back `bytes` written at `offset`. Throws std::system_error.
    void read(std::uint64_t offset, void* data, std::size_t bytes) const;

private:
    template <typename Byte, typename Transfer>
    void transfer_all(Byte* data, std::size_t bytes, std::uint64_t offset, Transfer transfer,
                      int error_when_stuck, const char* failure) const;

    int descriptor = -1;
    std::uint64_t end = 0;
    std::filesystem::path folder;
};
