#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "previewfile/PreviewHeader.h"
#include "previewfile/PreviewWriteError.h"
#include "texture/TextureBlob.h"

class Image;
class ProgressSink;
class PreviewFileWriter;

// Stores every second view (blob k = view 2N - 1 - 2k, N = floor(n / 2)),
// each resampled in place to the texture size and encoded, through an open
// writer, and commits it. Progress range 0..N, position k + 1 after blob k;
// `stopRequested` is read after each blob (Stopped). Succeeds only when the
// whole file is on disk at the writer's target. On a failure the target is
// untouched; the writer still holds its temporary file until it is aborted
// or goes (its Error() says why when a write failed). An empty list, a null
// entry, more than 131071 views or a first view with a side above 65535 is
// refused before anything is written (InvalidViews). One view (N = 0) gives
// a valid empty preview: the header alone.
PreviewWriteStatus WritePreviewViews(PreviewFileWriter& writer, const std::vector<Image*>& views,
                       const std::atomic<bool>& stopRequested, ProgressSink& progress, TextureHeaderTemplate& header);

// The same into a writer of its own opened on previewPath (refused targets
// as PreviewFileWriter::Open refuses them); nothing is left but the target.
PreviewWriteStatus WritePreviewFile(const std::string& previewPath, const std::vector<Image*>& views,
                      const std::atomic<bool>& stopRequested, ProgressSink& progress, TextureHeaderTemplate& header);

// The result of checking a whole preview file before it is shown.
struct PreviewFileCheck {
    bool ok = false;
    bool headerRead = false;  // header holds the file's first 14 bytes
    // The header agrees with itself (blobSize is the size of a DXT1 texture
    // of its texture sides): it describes a preview, whole or not. Any other
    // file's first 14 bytes only look like fields.
    bool headerConsistent = false;
    PreviewFileHeader header;
    std::string problem;  // for people: what is wrong, empty when ok
};

// A preview file is whole and consistent when its length is exactly
// 14 + viewCount * blobSize and every blob is a DDS DXT1 image of
// textureWidth x textureHeight whose size matches blobSize.
// Reads only the header and each blob's 128-byte DDS header.
PreviewFileCheck CheckPreviewBytes(const std::uint8_t* data, std::size_t size);
// Opens the file once, without blocking (a named pipe or a device is not a
// regular file and is refused), and checks it through that descriptor (see
// PreviewFileReader, which goes on to read it).
PreviewFileCheck CheckPreviewFile(const std::string& path);
// The same through a descriptor the caller opened (see OpenRegularFileForReading)
// and goes on reading: what is checked is what is loaded, whatever the name
// points to by then.
PreviewFileCheck CheckPreviewDescriptor(int fd);
// Reads exactly `size` bytes at `offset`; false on an error or an early end
// (the file shrank since it was checked).
bool ReadPreviewBytesAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);
