#include "creation/DirectMemory.h"

#include <algorithm>
#include <exception>
#include <string>

#include <sys/stat.h>

#include "creation/DirectViews.h"
#include "creation/SetSource.h"
#include "platform/ImageRows.h"

namespace {

// Bytes a thread's decoder may take for an image of the set at once: the
// file's bytes (their buffer grows by doubling and, while it does, the old
// one is still there) and, once they are read, the decoder's own memory.
std::uint64_t DecodingMemory(const ImageSetState& set)
{
    using U = std::uint64_t;
    U largest = 0;
    bool wholeJpeg = false;
    for (std::int32_t b = 1; b <= set.imageCount; ++b) {
        struct stat st {};
        const std::string path = SetImagePath(set, b);
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_size <= 0)
            continue;  // a file that cannot be read ends the run when its turn comes
        largest = std::max(largest, static_cast<U>(st.st_size));
        if (set.imageFormat == ImageFormat::JPG && !wholeJpeg)
            wholeJpeg = imagecodec::JpegBuffersWholeImage(path);
    }
    const auto w = static_cast<U>(set.geometry.columns);
    const auto h = static_cast<U>(set.geometry.rows);
    const U picture = (w * 3 + 3) * h;
    U decoder = 0;
    switch (set.imageFormat) {
    case ImageFormat::JPG:
        // Decoded a few rows at a time: its tables and row groups; a
        // progressive file holds every block's coefficients (64 of 2 bytes,
        // up to three colours at full size, blocks rounded up to whole MCUs).
        decoder = (1u << 20) + 64 * (w + 64) * 3 * 2;
        if (wholeJpeg)
            decoder += 3 * ((w + 7) / 8 + 4) * ((h + 7) / 8 + 4) * 64 * 2;
        break;
    case ImageFormat::PNG:
        // Decoded whole, then copied into the picture handed over, each row
        // with a pointer; the decoder's rows and inflate window beside them.
        decoder = 2 * picture + h * sizeof(void*) + (1u << 20) + 4 * w * 8;
        break;
    case ImageFormat::BMP: decoder = picture + (1u << 20); break;
    case ImageFormat::TIF:
        // Decoded whole: beside the picture a band of rows up to the whole
        // image of 16-bit RGBA and libtiff's buffer of the packed band (up
        // to as large), or libtiff's RGBA raster.
        decoder = 2 * picture + 16 * w * h + (1u << 20);
        break;
    case ImageFormat::WEBP:
        // Decoded whole; a lossless file is held as 32-bit pixels too.
        decoder = 2 * picture + 4 * w * h + (1u << 20);
        break;
    case ImageFormat::EXR:
        // Decoded whole, a band of float rows at a time; a chunk holds up
        // to 256 rows of four 32-bit channels, packed and unpacked.
        decoder = 2 * picture + 2 * 256 * 16 * w + 32 * 12 * w + (1u << 20);
        break;
    }
    return 2 * largest + std::max(2 * largest, decoder) + SetReaderMemory(set);
}

}  // namespace

std::uint64_t DirectEngineMemory(const ImageSetState& set, unsigned threads, const DirectViews* planned)
{
    using U = std::uint64_t;
    const HologramGeometry& g = set.geometry;
    const U working = std::clamp<U>(threads, 1, std::max<U>(1, static_cast<U>(set.imageCount)));
    U engine = 0;
    try {
        // The same plan the run makes, so the same passes held.
        if (planned != nullptr) {
            engine = planned->PlannedMemory(threads);
        } else {
            DirectViews views(g, set.imageCount);
            views.Plan();
            engine = views.PlannedMemory(threads);
        }
    } catch (const std::exception&) {
        // The plan does not fit now; a bound without it: every image's pass
        // held at once.
        const TextureSize t = ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows));
        const U perImage = static_cast<U>(g.columns) * t.height * 3 * sizeof(resample::Intermediate) +
                           U{t.width} * t.height * 4 + t.blobSize;
        engine = static_cast<U>(set.imageCount) * perImage + static_cast<U>(g.columns) * kViewCount * sizeof(std::int32_t) +
                 working * (U{t.width} * t.height * 3 + 3 * U{t.blobSize});
    }
    // The paths of the images.
    engine += static_cast<U>(set.imageCount) * (set.imageFolder.size() + 64);
    return engine + working * DecodingMemory(set);
}
