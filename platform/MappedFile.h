#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A whole file mapped read-only into memory (POSIX mmap), released with the
// object. The file is the user's: another program may rewrite or cut it
// short while it is mapped. A page that is no longer in the file then reads
// as zeros instead of killing the process (SIGBUS), and Changed() tells the
// reader that what it read cannot be trusted.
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

    // True when the file was written, cut short or replaced in place since
    // it was opened, or a page of the mapping was gone when read.
    bool Changed() const;

private:
    struct Identity {
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
    };

    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    int fd_ = -1;
    int slot_ = -1;  // where the SIGBUS handler finds the mapping; -1: not guarded
    Identity opened_;
};
