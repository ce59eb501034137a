/*
 * Builds a preview in an OutputFile, either by appending the header and blobs in order or by
 * putting each blob at its computed offset, and gives it the target's name on Commit. Open comes
 * first and clears any layout, so PlaceBlobs has to follow it. The record of placed blobs is
 * shared by the threads in WriteBlobAt, and Commit reads it once they are done.
 */
#include "previewfile/PreviewFileWriter.h"

#include <cerrno>

#include "platform/LittleEndian.h"
#include "previewfile/PreviewHeader.h"

// Of and Fail cast between the two enums by number; a code inserted before Rename in only one of
// them breaks this.
static_assert(static_cast<int>(PreviewWriteErrc::Rename) == static_cast<int>(OutputErrc::Rename));

TargetStatus CheckPreviewTarget(const std::string& previewPath, const WriteTargetRules& rules)
{
    return CheckWriteTarget(previewPath, rules);
}

// The output file's codes are the first of the preview's.
PreviewWriteStatus PreviewFileWriter::Of(const OutputStatus& status)
{
    return {static_cast<PreviewWriteErrc>(status.Code()), status.SystemError()};
}

PreviewWriteStatus PreviewFileWriter::Fail(PreviewWriteErrc code, const char* verb, int error)
{
    static_cast<void>(file_.Fail(static_cast<OutputErrc>(code), verb, error));
    return {code, error};
}

PreviewWriteStatus PreviewFileWriter::Open(const std::string& previewPath, const WriteTargetRules& rules,
                                           const std::string& noun)
{
    // With nothing laid out placedLeft_ is 0, so a file written only by appending passes the check
    // in Commit.
    PlaceBlobs(0, 0);
    return Of(file_.Open(previewPath, rules, noun));
}

PreviewWriteStatus PreviewFileWriter::WriteHeader(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight)
{
    // Views of 1440 x 720 give textures of 720 x 360 and blobs of 720 * 360 / 2 + 128 = 129728
    // bytes.
    const TextureSize texture = ComputeTextureSize(viewWidth, viewHeight);
    std::uint8_t header[kPreviewFileHeaderSize];
    littleendian::Put16(header + 0, viewCount);
    littleendian::Put16(header + 2, viewWidth);
    littleendian::Put16(header + 4, viewHeight);
    littleendian::Put32(header + 6, texture.blobSize);
    littleendian::Put16(header + 10, texture.width);
    littleendian::Put16(header + 12, texture.height);
    return WriteBlob(header, sizeof header);
}

PreviewWriteStatus PreviewFileWriter::WriteBlob(const std::uint8_t* data, std::size_t size)
{
    return Of(file_.Write(data, size));
}

void PreviewFileWriter::PlaceBlobs(std::uint32_t count, std::uint32_t blobSize)
{
    std::lock_guard<std::mutex> lock(placedMutex_);
    placedSize_ = blobSize;
    placed_.assign(count, false);
    placedLeft_ = count;
    placedSinceHint_ = 0;
}

PreviewWriteStatus PreviewFileWriter::WriteBlobAt(std::uint32_t index, const std::uint8_t* data)
{
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(placedMutex_);
        if (!file_.IsOpen())
            return Fail(PreviewWriteErrc::Write, "write", EBADF);
        if (index >= placed_.size())
            return Fail(PreviewWriteErrc::Write, "write", EINVAL);
        size = placedSize_;
    }
    // Written outside the lock, so that threads can write different blobs in parallel.
    if (const int error = file_.WriteAt(kPreviewFileHeaderSize + std::uint64_t{index} * size, data, size);
        error != 0) {
        // Several threads may fail at once, and Fail changes the error state they share in file_.
        std::lock_guard<std::mutex> lock(placedMutex_);
        return Fail(PreviewWriteErrc::Write, "write", error);
    }
    bool hint = false;
    {
        std::lock_guard<std::mutex> lock(placedMutex_);
        // Marked only after a successful write, and counted once even if written twice. Different
        // blobs need the lock too, because vector<bool> packs neighbours into one word.
        if (!placed_[index]) {
            placed_[index] = true;
            --placedLeft_;
        }
        placedSinceHint_ += size;
        if (placedSinceHint_ >= kWritebackBytes) {
            placedSinceHint_ = 0;
            hint = true;
        }
    }
    // The blobs come in no order, so the whole file is handed over.
    if (hint)
        file_.StartWriteback();
    return {};
}

PreviewWriteStatus PreviewFileWriter::Commit()
{
    if (!file_.IsOpen())
        return Fail(PreviewWriteErrc::Write, "write", EBADF);
    // A file with a blob missing is not whole: it never takes the target's name.
    if (placedLeft_ != 0)
        return Fail(PreviewWriteErrc::Write, "write", EIO);
    return Of(file_.Commit());
}

bool PreviewFileWriter::Abort()
{
    return file_.Abort();
}
