/*
 * Writes preview files from rendered views and checks existing ones. Writing goes from the header
 * through one encoded texture per view to a single commit at the end, and any failure or stop
 * returns before that commit. Checking runs the same steps on bytes in memory or on an open
 * descriptor, because both supply only a size and a read function. It goes from the cheapest test
 * to the dearest and stops at the first problem, so later steps can rely on fields that earlier
 * ones have confirmed.
 */
#include "previewfile/PreviewFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Image.h"
#include "platform/SafeFile.h"
#include "previewfile/PreviewFileWriter.h"
#include "platform/Sinks.h"

namespace {

bool ReadAllAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    // pread takes its own offset, so the descriptor's file position is neither used nor moved.
    return MoveAll(size, [&](std::size_t done, std::size_t left) {
        return ::pread(fd, out + done, left, static_cast<off_t>(offset + done));
    });
}

std::string HeaderBytesProblem(std::uint64_t size, std::uint64_t expected, const PreviewFileHeader& h)
{
    return "the file has " + std::to_string(size) + " bytes, but its header describes 14 + " +
           std::to_string(h.viewCount) + " x " + std::to_string(h.blobSize) + " = " + std::to_string(expected) +
           " bytes";
}

// The check on any storage: `read` fills n bytes from an offset that lies
// within `size`, false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t n)>;

PreviewFileCheck CheckPreview(std::uint64_t size, const ReadAt& read)
{
    // ok stays false until the last test has passed, while headerRead and headerConsistent record
    // how far the check came. A caller can therefore tell a file with a readable header but wrong
    // contents from one with no usable header.
    PreviewFileCheck check;
    std::uint8_t head[kPreviewFileHeaderSize];
    if (size < kPreviewFileHeaderSize) {
        check.problem = "the file is shorter than the 14-byte preview file header";
        return check;
    }
    if (!read(0, head, sizeof head) || !ReadPreviewFileHeader(head, sizeof head, check.header)) {
        check.problem = "the preview file header cannot be read";
        return check;
    }
    check.headerRead = true;
    const PreviewFileHeader& h = check.header;

    // The blob size follows from the texture sides, so the stored value is compared with it before
    // it is used to work out the file length and the blob offsets.
    const std::size_t textureBytes = TextureBlobSize(h.textureWidth, h.textureHeight);
    if (h.blobSize != textureBytes) {
        check.problem = "blobSize " + std::to_string(h.blobSize) + " does not match a DXT1 texture of " +
                        std::to_string(h.textureWidth) + " x " + std::to_string(h.textureHeight) + " (" +
                        std::to_string(textureBytes) + " bytes)";
        return check;
    }
    check.headerConsistent = true;
    // At most 65535 blobs of under 4 GiB each: the 64-bit product cannot wrap.
    const std::uint64_t expected = kPreviewFileHeaderSize + std::uint64_t{h.viewCount} * h.blobSize;
    // The length must match exactly: both a cut-off file and one with extra bytes at the end are
    // refused. After this, every blob's start computed below lies within the file.
    if (size != expected) {
        check.problem = HeaderBytesProblem(size, expected, h);
        return check;
    }
    std::uint8_t blobHeader[kTextureHeaderSize];
    // Only the header of each blob is read, which keeps the check short on large files; the
    // compressed pixels themselves are not examined. Blob 2 starts at 14 + 2 x blobSize.
    for (std::uint32_t k = 0; k < h.viewCount; ++k) {
        const std::uint64_t offset = kPreviewFileHeaderSize + std::uint64_t{k} * h.blobSize;
        if (!read(offset, blobHeader, sizeof blobHeader)) {
            check.problem = "blob " + std::to_string(k) + " cannot be read";
            return check;
        }
        if (!TextureBlobHeaderMatches(blobHeader, h.textureWidth, h.textureHeight)) {
            check.problem = "blob " + std::to_string(k) + " (at byte " + std::to_string(offset) +
                            ") does not start with the DDS DXT1 header of a " + std::to_string(h.textureWidth) +
                            " x " + std::to_string(h.textureHeight) + " texture";
            return check;
        }
    }
    check.ok = true;
    return check;
}

}  // namespace

namespace {

// The views the file can describe: none missing, sides and count within the
// header's 16-bit fields.
bool ViewsCanBeWritten(const std::vector<Image*>& views)
{
    // Must come first, as the size test below uses front(). Only the first view's sides are
    // tested, because they alone go into the header and set the texture size that all written
    // views are resampled to.
    if (views.empty())
        return false;
    for (const Image* view : views)
        if (view == nullptr)
            return false;
    // The header holds 16-bit sides and a 16-bit N.
    return views.front()->Width() <= 0xFFFF && views.front()->Height() <= 0xFFFF && views.size() / 2 <= 0xFFFF;
}

}  // namespace

PreviewWriteStatus WritePreviewViews(PreviewFileWriter& writer, const std::vector<Image*>& views,
                                     const std::atomic<bool>& stopRequested, ProgressSink& progress,
                                     TextureHeaderTemplate& header)
{
    if (!ViewsCanBeWritten(views))
        return PreviewWriteErrc::InvalidViews;
    const std::uint32_t w = views.front()->Width();
    const std::uint32_t h = views.front()->Height();
    // Half the list is written, rounded down. The narrowing casts here and in WriteHeader lose
    // nothing, since ViewsCanBeWritten has limited all three values to 65535.
    const std::uint16_t n = static_cast<std::uint16_t>(views.size() / 2);
    const TextureSize texture = ComputeTextureSize(w, h);
    progress.SetRange(0, n);
    if (const PreviewWriteStatus written = writer.WriteHeader(n, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        !written)
        return written;

    for (std::uint32_t k = 0; k < n; ++k) {
        // Takes every second view, from the back of the list: with 8 views n is 4 and the blobs
        // hold views 7, 5, 3 and 1. An odd last view is skipped, so 7 views give 5, 3 and 1. The
        // image is resampled in place, so the caller's view is changed.
        Image& view = *views[2 * std::size_t{n} - 1 - 2 * k];
        // A view that holds pixels fails to resample only for want of memory.
        if (!view.Resample(texture.width, texture.height))
            return view.IsValid() ? PreviewWriteStatus{PreviewWriteErrc::OutOfMemory, ENOMEM}
                                  : PreviewWriteStatus{PreviewWriteErrc::InvalidViews};
        // One blob buffer at a time, released after its write.
        std::unique_ptr<std::uint8_t[]> blob(new (std::nothrow) std::uint8_t[texture.blobSize]);
        if (!blob)
            return {PreviewWriteErrc::OutOfMemory, ENOMEM};
        EncodeTextureBlob(view, texture.width, texture.height, blob.get(), header);
        // Blobs must be written in loop order, because the file stores no index and a view's place
        // is found from its number alone.
        if (const PreviewWriteStatus written = writer.WriteBlob(blob.get(), texture.blobSize); !written)
            return written;
        blob.reset();
        progress.SetPos(static_cast<int>(k + 1));
        // Tested after each blob, the last one included, so a stop during the final view still
        // prevents the commit.
        if (stopRequested.load())
            return PreviewWriteErrc::Stopped;
    }
    return writer.Commit();
}

PreviewWriteStatus WritePreviewFile(const std::string& previewPath, const std::vector<Image*>& views,
                                    const std::atomic<bool>& stopRequested, ProgressSink& progress,
                                    TextureHeaderTemplate& header)
{
    // Tested before the writer is opened, so that unusable views never touch the output path.
    // WritePreviewViews tests again because it can also be called with a writer opened elsewhere.
    if (!ViewsCanBeWritten(views))
        return PreviewWriteErrc::InvalidViews;
    PreviewFileWriter writer;
    if (const PreviewWriteStatus opened = writer.Open(previewPath, ReplaceAllowed()); !opened)
        return opened;
    return WritePreviewViews(writer, views, stopRequested, progress, header);
}

PreviewFileCheck CheckPreviewBytes(const std::uint8_t* data, std::size_t size)
{
    // Null data counts as an empty file and is reported as too short, with no byte read.
    if (data == nullptr)
        size = 0;
    return CheckPreview(size, [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        // The offset is compared first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. With size 100 and offset 90, a read of 20 fails because only 10
        // bytes are left.
        if (offset > size || n > size - offset)
            return false;
        std::memcpy(out, data + offset, n);
        return true;
    });
}

PreviewFileCheck CheckPreviewDescriptor(int fd)
{
    PreviewFileCheck check;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        check.problem = "the file cannot be opened: " + std::string(std::strerror(errno));
        return check;
    }
    // The check relies on st_size and on reads at given offsets, which pipes and devices do not
    // offer.
    if (!S_ISREG(st.st_mode)) {
        check.problem = "not a regular file";
        return check;
    }
    return CheckPreview(static_cast<std::uint64_t>(st.st_size),
                        [fd](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                            return ReadAllAt(fd, offset, out, n);
                        });
}

bool ReadPreviewBytesAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    return ReadAllAt(fd, offset, out, size);
}
