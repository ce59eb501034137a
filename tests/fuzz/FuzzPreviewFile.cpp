// The preview file check on arbitrary bytes: no crash, no read outside them,
// and a verdict that agrees with the header it reports.
#include <cstdlib>

#include "previewfile/PreviewFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PreviewFileHeader header;
    const bool headerRead = ReadPreviewFileHeader(data, size, header);
    const PreviewFileCheck check = CheckPreviewBytes(data, size);
    if (check.headerRead != headerRead || check.ok != check.problem.empty())
        std::abort();
    if (check.ok && size != kPreviewFileHeaderSize + std::size_t{header.viewCount} * header.blobSize)
        std::abort();
    return 0;
}
