#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A whole file mapped read-only into memory (POSIX mmap). The mapping keeps
// the file readable after the descriptor is closed; it is released with the
// object.
class MappedFile {
public:
    enum class Result {
        Ok,
        OpenFailed,     // the file cannot be opened for reading
        MappingFailed,  // no mapping can be made of it (not a regular file, empty)
        ViewFailed,     // mmap itself failed
    };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    Result Open(const std::string& path);
    void Close();

    // Lets the system drop the pages before `offset` from memory; reading
    // them again later is still valid. For files read front to back.
    void ReleaseBefore(std::uint64_t offset);

    const std::uint8_t* Data() const { return data_; }
    std::uint64_t Size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};
