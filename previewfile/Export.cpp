#include "previewfile/Export.h"

#include "previewfile/LitViews.h"
#include "previewfile/PreviewFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "platform/Image.h"
#include "platform/MappedFile.h"
#include "platform/SafeFile.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/TextureBlob.h"

namespace {

// Textures larger than this are refused rather than decoded: a preview of
// the creator never exceeds 720, and a sweep holds two frames in memory.
constexpr std::uint32_t kMaxExportSide = 16384;

ExportOutcome Failure(std::string problem) { return {false, std::move(problem)}; }

// The preview's header, once the whole file has been checked.
ExportOutcome CheckedHeader(const std::uint8_t* data, std::size_t size, PreviewFileHeader& header)
{
    const PreviewFileCheck check = CheckPreviewBytes(data, size);
    if (!check.ok)
        return Failure("not a preview file: " + check.problem);
    header = check.header;
    if (header.viewCount == 0)
        return Failure("the preview file holds no views");
    if (header.textureWidth == 0 || header.textureHeight == 0 || header.textureWidth > kMaxExportSide ||
        header.textureHeight > kMaxExportSide)
        return Failure("the textures are too large");
    return {true, {}};
}

void DecodeAt(const std::uint8_t* data, const PreviewFileHeader& header, std::uint32_t index, DecodedView& view)
{
    const std::uint8_t* blob = data + kPreviewFileHeaderSize + std::uint64_t{index} * header.blobSize;
    const std::vector<std::uint8_t> rgba =
        DecodeDxt1Blocks(blob + kTextureHeaderSize, header.textureWidth, header.textureHeight);
    view.width = header.textureWidth;
    view.height = header.textureHeight;
    const std::size_t pixels = std::size_t{view.width} * view.height;
    view.rgb.resize(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        view.rgb[p * 3 + 0] = rgba[p * 4 + 0];
        view.rgb[p * 3 + 1] = rgba[p * 4 + 1];
        view.rgb[p * 3 + 2] = rgba[p * 4 + 2];
    }
}

// Writes the bytes to a fresh file beside `path`, then renames it over
// `path`: a failed export never leaves half a file under the chosen name.
ExportOutcome WriteWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    const std::string part = path + ".part";
    const int fd = CreateFreshFile(part);
    if (fd < 0)
        return Failure("the file cannot be written: " + std::string(std::strerror(errno)));
    bool ok = true;
    int error = 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(part.c_str());
        return Failure("the file cannot be written: " + std::string(std::strerror(error ? error : EIO)));
    }
    return {true, {}};
}

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

struct PictureGuard {
    WebPPicture picture{};
    bool initialised = false;
    ~PictureGuard()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
};

struct WebPDataGuard {
    WebPData data{};
    WebPDataGuard() { WebPDataInit(&data); }
    ~WebPDataGuard() { WebPDataClear(&data); }
};

}  // namespace

ExportOutcome ExportFromFile(const std::string& previewPath, const ExportBytes& exportBytes)
{
    MappedFile file;
    switch (file.Open(previewPath)) {
    case MappedFile::Result::Ok: break;
    case MappedFile::Result::OpenFailed:
        return Failure(errno == ENOENT ? std::string("not found") : "cannot be opened: " + std::string(std::strerror(errno)));
    case MappedFile::Result::MappingFailed: return Failure("not a preview file (not a regular file, or empty)");
    case MappedFile::Result::ViewFailed: return Failure("cannot be read into memory");
    }
    if (file.Size() > SIZE_MAX)
        return Failure("too large");
    return exportBytes(file.Data(), static_cast<std::size_t>(file.Size()));
}

ExportOutcome DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view)
{
    PreviewFileHeader header;
    ExportOutcome outcome = CheckedHeader(data, size, header);
    if (!outcome.ok)
        return outcome;
    if (index >= header.viewCount)
        return Failure("there is no view " + std::to_string(index) + "; the preview holds views 0 to " +
                       std::to_string(header.viewCount - 1));
    DecodeAt(data, header, index, view);
    return {true, {}};
}

ExportOutcome ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index,
                            const std::string& outPath)
{
    DecodedView view;
    ExportOutcome outcome = DecodePreviewView(data, size, index, view);
    if (!outcome.ok)
        return outcome;
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()))
        return Failure("out of memory");
    std::vector<std::uint8_t> png;
    if (!imagecodec::EncodePng(image, png))
        return Failure("the PNG image cannot be encoded");
    return WriteWhole(outPath, png.data(), png.size());
}

std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options)
{
    if (viewCount == 0)
        return {};
    return SweepViewSequence(0, viewCount - 1, options);
}

std::vector<std::uint32_t> SweepViewSequence(std::uint32_t first, std::uint32_t last, const SweepOptions& options)
{
    std::vector<std::uint32_t> views;
    if (last < first)
        return views;
    const std::uint32_t span = last - first;
    const double wanted = std::round(options.framesPerSecond * options.secondsOneWay);
    // At least both ends; never an absurd count from odd options.
    const std::uint32_t oneWay = static_cast<std::uint32_t>(std::clamp(wanted, 2.0, 100000.0));
    for (std::uint32_t i = 0; i < oneWay; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(oneWay - 1))));
    // Back, leaving out the last view (just shown) and the first (the loop
    // starts with it again).
    for (std::uint32_t i = oneWay - 2; i >= 1; --i)
        views.push_back(views[i]);
    return views;
}

ExportOutcome ExportSweepWebp(const std::uint8_t* data, std::size_t size, const std::string& outPath,
                              const SweepOptions& options)
{
    PreviewFileHeader header;
    ExportOutcome outcome = CheckedHeader(data, size, header);
    if (!outcome.ok)
        return outcome;
    if (options.framesPerSecond <= 0 || !(options.secondsOneWay > 0.0))
        return Failure("the sweep needs a positive frame rate and duration");
    std::vector<std::uint32_t> sequence = SweepViewSequence(header.viewCount, options);
    if (!options.allViews) {
        // The views outside the viewing zone are black: the sweep keeps to
        // the lit ones (all of them when none is lit).
        const PreviewFileReader reader(data, size);
        LitRange lit;
        std::string problem;
        if (!reader.Status() || !FindLitRange(reader, lit, problem))
            return Failure(reader.Status() ? problem : PreviewReadMessage(reader.Status()));
        if (lit.any)
            sequence = SweepViewSequence(lit.first, lit.last, options);
    }

    WebPAnimEncoderOptions animOptions;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&animOptions) || !WebPConfigInit(&config))
        return Failure("the WebP encoder does not match its headers");
    animOptions.anim_params.loop_count = 0;  // forever
    animOptions.anim_params.bgcolor = 0xFF000000u;
    config.quality = options.quality;
    config.method = 2;  // a sweep of hundreds of frames should take seconds, not minutes
    if (!WebPValidateConfig(&config))
        return Failure("the WebP settings are invalid");

    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder(
        WebPAnimEncoderNew(header.textureWidth, header.textureHeight, &animOptions));
    if (!encoder)
        return Failure("the WebP encoder cannot be made (out of memory?)");

    PictureGuard picture;
    if (!WebPPictureInit(&picture.picture))
        return Failure("the WebP encoder does not match its headers");
    picture.initialised = true;
    picture.picture.width = header.textureWidth;
    picture.picture.height = header.textureHeight;
    picture.picture.use_argb = 1;

    // Timestamps from the frame number, so that 33.3 ms frames do not drift.
    const auto timestampOf = [&](std::size_t frame) {
        return static_cast<int>(std::llround(static_cast<double>(frame) * 1000.0 / options.framesPerSecond));
    };
    DecodedView view;
    for (std::size_t frame = 0; frame < sequence.size();) {
        const std::uint32_t index = sequence[frame];
        std::size_t next = frame + 1;
        while (next < sequence.size() && sequence[next] == index)
            ++next;
        DecodeAt(data, header, index, view);
        if (!WebPPictureImportRGB(&picture.picture, view.rgb.data(), static_cast<int>(view.width * 3)))
            return Failure("out of memory");
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestampOf(frame), &config))
            return Failure("the WebP frame cannot be encoded: " + std::string(WebPAnimEncoderGetError(encoder.get())));
        frame = next;
    }
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampOf(sequence.size()), nullptr))
        return Failure("the WebP animation cannot be finished");
    WebPDataGuard webp;
    if (!WebPAnimEncoderAssemble(encoder.get(), &webp.data))
        return Failure("the WebP animation cannot be assembled: " + std::string(WebPAnimEncoderGetError(encoder.get())));
    return WriteWhole(outPath, webp.data.bytes, webp.data.size);
}

ExportOutcome ExportViewPngFromFile(const std::string& previewPath, std::uint32_t index, const std::string& outPath)
{
    return ExportFromFile(previewPath, [&](const std::uint8_t* data, std::size_t size) {
        return ExportViewPng(data, size, index, outPath);
    });
}

ExportOutcome ExportSweepWebpFromFile(const std::string& previewPath, const std::string& outPath,
                                      const SweepOptions& options)
{
    return ExportFromFile(previewPath, [&](const std::uint8_t* data, std::size_t size) {
        return ExportSweepWebp(data, size, outPath, options);
    });
}
