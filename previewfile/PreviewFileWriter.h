#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a .trv safely: a unique temporary file in the target's folder,
// created before any work, written, synced, renamed over the target, the
// folder synced. Not thread-safe: one thread drives a writer.
class PreviewFileWriter {
public:
    PreviewFileWriter() = default;
    ~PreviewFileWriter();  // removes the temporary file unless committed
    PreviewFileWriter(const PreviewFileWriter&) = delete;
    PreviewFileWriter& operator=(const PreviewFileWriter&) = delete;

    // Refuses a target that is a folder, device, FIFO, socket, a read-only
    // existing file, one of `protectedPaths`, or whose folder is missing or
    // not writable; then creates the temporary file.
    [[nodiscard]] bool Open(const std::string& previewPath, const std::vector<std::string>& protectedPaths = {});
    // The 14-byte header for viewCount stored views of viewWidth x viewHeight.
    [[nodiscard]] bool WriteHeader(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight);
    [[nodiscard]] bool WriteBlob(const std::uint8_t* data, std::size_t size);  // blobs in blob order
    [[nodiscard]] bool Commit();  // sync, rename over previewPath, sync the folder
    bool Abort();                 // removes the temporary file now
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what, int error);
    int fd_ = -1;
    std::string previewPath_;
    std::string temporaryPath_;
    std::string error_;
};

// The same target checks as Open, without creating anything: "" when fine,
// otherwise the reason.
std::string CheckPreviewTarget(const std::string& previewPath, const std::vector<std::string>& protectedPaths = {});
