#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/SafeFile.h"
#include "previewfile/PreviewFile.h"

// Why a preview file cannot be read.
enum class PreviewReadError {
    none,
    notFound,    // no file of that name
    folder,      // the name is a folder
    notRegular,  // a pipe, a device or the like
    cannotOpen,  // any other failure to open; the system's error says which
    notPreview,  // not even a preview file header
    damaged,     // the file disagrees with its header (cut short, or not a preview file)
    tooLarge,    // more than the machine or the graphics device can hold
    cutShort,    // the file shrank or failed while its views were read
    noSuchView,  // a view past the last one was asked for
};

// The outcome of a step of reading: the error, what it concerns and the
// system's errno where there is one. True when the step succeeded.
class [[nodiscard]] PreviewReadStatus {
public:
    PreviewReadStatus() = default;
    explicit PreviewReadStatus(PreviewReadError error, std::string detail = {}, int systemError = 0)
        : error_(error), detail_(std::move(detail)), systemError_(systemError)
    {
    }
    explicit operator bool() const { return error_ == PreviewReadError::none; }
    PreviewReadError Error() const { return error_; }
    // For people, without a capital or a full stop: what exactly is wrong.
    const std::string& Detail() const { return detail_; }
    int SystemError() const { return systemError_; }

private:
    PreviewReadError error_ = PreviewReadError::none;
    std::string detail_;
    int systemError_ = 0;
};

// The status as one or two sentences for people (empty when it succeeded).
std::string PreviewReadMessage(const PreviewReadStatus& status);

// Reads a preview: opens it once, checks it whole (header, length, every
// blob's texture header) before anything is allocated for its views, then
// hands out its views blob by blob.
//
// A file is opened without blocking and read through that one descriptor
// only: what the name points to may change meanwhile (a named pipe put in
// its place must not make us wait), and what was checked is what is read.
class PreviewFileReader {
public:
    // Opens and checks the file at `path`.
    explicit PreviewFileReader(const std::string& path);
    // Checks a preview held in memory (a built-in resource); the bytes must
    // outlive the reader.
    PreviewFileReader(const std::uint8_t* data, std::size_t size);
    PreviewFileReader(const PreviewFileReader&) = delete;
    PreviewFileReader& operator=(const PreviewFileReader&) = delete;

    // Whether the preview opened and is whole and consistent.
    const PreviewReadStatus& Status() const { return status_; }
    // The check in full: the header when it could be read, the problem.
    const PreviewFileCheck& Check() const { return check_; }
    const PreviewFileHeader& Header() const { return check_.header; }
    std::uint32_t ViewCount() const { return Status() ? check_.header.viewCount : 0; }

    // Whether a viewer whose device takes sides up to `maxTextureSide` can
    // hold the views in `availableBytes` of memory (0: unknown, not checked).
    PreviewReadStatus CheckLimits(std::uint64_t availableBytes, std::uint32_t maxTextureSide) const;

    // Blob `index` (a DDS DXT1 texture of blobSize bytes) into `blob`. The
    // file was checked, but it may have shrunk since.
    PreviewReadStatus ReadView(std::uint32_t index, std::vector<std::uint8_t>& blob) const;

private:
    FileDescriptor file_{-1};
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    PreviewFileCheck check_;
    PreviewReadStatus status_;
};
