#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SafeFile.h"
#include "platform/Status.h"
#include "previewfile/PreviewFile.h"

// Why a preview file cannot be read.
enum class PreviewReadErrc {
    None,
    NotFound,    // no file of that name
    Folder,      // the name is a folder
    NotRegular,  // a pipe, a device or the like
    CannotOpen,  // any other failure to open; the system's error says which
    NotPreview,  // not even a preview file header
    Damaged,     // the file disagrees with its header (cut short, or not a preview file)
    TooLarge,    // more than the machine or the graphics device can hold
    CutShort,    // the file shrank or failed while its views were read
    NoSuchView,  // a view past the last one was asked for
};

using PreviewReadStatus = Status<PreviewReadErrc>;

class PreviewFileReader;

// For people, one or two sentences (empty on success). The reader's form
// adds what exactly is wrong (which check failed, why the preview is too
// large); give it the reader that returned `status` last.
std::string Describe(const PreviewReadStatus& status);
std::string Describe(const PreviewReadStatus& status, const PreviewFileReader& reader);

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
    PreviewReadStatus CheckLimits(std::uint64_t availableBytes, std::uint32_t maxTextureSide);

    // Blob `index` (a DDS DXT1 texture of blobSize bytes) into `blob`. The
    // file was checked, but it may have shrunk since.
    PreviewReadStatus ReadView(std::uint32_t index, std::vector<std::uint8_t>& blob);

    // What exactly is wrong, for the last step that failed, without a
    // capital or a full stop; empty when none did.
    const std::string& Problem() const { return problem_; }

private:
    FileDescriptor file_{-1};
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    PreviewFileCheck check_;
    PreviewReadStatus status_;
    std::string problem_;
};
