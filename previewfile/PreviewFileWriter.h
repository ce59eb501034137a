#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OutputFile.h"
#include "previewfile/PreviewWriteError.h"

// Writes a preview file through an OutputFile (see there: the target's
// checks, the temporary file, the commit): the header and the blobs in
// order, or at their places.
//
// Not thread-safe: one thread drives a writer, except that blobs laid out
// by PlaceBlobs may be written by WriteBlobAt from several threads at once.
class PreviewFileWriter {
public:
    PreviewFileWriter() = default;  // the temporary file goes with it unless committed
    PreviewFileWriter(const PreviewFileWriter&) = delete;
    PreviewFileWriter& operator=(const PreviewFileWriter&) = delete;

    // Checks the target as CheckWriteTarget does (Refused, or Exists when a
    // file is there and the rules do not allow replacing it), then creates
    // the temporary file (Create). On a failure Error() says it for people,
    // naming the target as "the <noun> <path>".
    PreviewWriteStatus Open(const std::string& previewPath, const WriteTargetRules& rules,
                            const std::string& noun = "preview file");

    // The 14-byte header for viewCount stored views of viewWidth x viewHeight
    // and the texture size the size rule gives them.
    PreviewWriteStatus WriteHeader(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight);

    // Appends bytes (blobs in blob order). Fails with Write.
    PreviewWriteStatus WriteBlob(const std::uint8_t* data, std::size_t size);

    // For blobs written at their places, in any order: the file is the
    // header (WriteHeader, before or after) and then `count` blobs of
    // `blobSize` bytes, blob i at header + i x blobSize. Commit refuses the
    // file (Write) until WriteBlobAt has put every one of them.
    void PlaceBlobs(std::uint32_t count, std::uint32_t blobSize);
    // Blob `index` (blobSize bytes from `data`) at its place. Callable from
    // several threads at once, for different blobs, while no other member
    // is called. Fails with Write.
    PreviewWriteStatus WriteBlobAt(std::uint32_t index, const std::uint8_t* data);

    // Syncs the file (Write), gives it the target's name (Refused when a
    // folder, device or pipe was put there meanwhile; Exists when a file got
    // there and replacing is not allowed; Rename) and syncs the folder.
    // Succeeds only when the target is now this writer's file.
    PreviewWriteStatus Commit();

    // Removes the temporary file now. False (errno kept in ErrorNumber())
    // when it was there and could not be removed.
    [[nodiscard]] bool Abort();

    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& PreviewPath() const { return file_.Path(); }
    const std::string& TemporaryPath() const { return file_.TemporaryPath(); }

    // For people: what failed, on which file, and the system's reason.
    const std::string& Error() const { return file_.Error(); }
    // Why the target was refused, when it was.
    const TargetStatus& Target() const { return file_.Target(); }
    int ErrorNumber() const { return file_.ErrorNumber(); }

private:
    PreviewWriteStatus Fail(PreviewWriteErrc code, const char* verb, int error);
    static PreviewWriteStatus Of(const OutputStatus& status);

    OutputFile file_;
    // Blobs at their places: which are written, guarded by placedMutex_.
    std::mutex placedMutex_;
    std::uint32_t placedSize_ = 0;
    std::vector<bool> placed_;
    std::uint32_t placedLeft_ = 0;
    std::uint64_t placedSinceHint_ = 0;
    static constexpr std::uint64_t kWritebackBytes = 8u << 20;
};

// The checks Open makes, without creating anything, so that a caller can
// fail before any image is decoded (see CheckWriteTarget).
TargetStatus CheckPreviewTarget(const std::string& previewPath, const WriteTargetRules& rules);
