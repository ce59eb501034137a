/*
 * Turns the views of a preview file, stored as DXT1 textures, into a PNG of one view or an
 * animated WebP that sweeps through them and back. The FromFile functions go through
 * ExportPreviewFile, which opens the output, maps the preview and passes its bytes to an exporter.
 * An exporter checks the header, decodes views to RGB, encodes the image in memory and only then
 * writes and commits it. The header check must come before any decoding, as the decoding step
 * itself tests nothing.
 */
#include "previewfile/Export.h"
#include "previewfile/ExportSupport.h"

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
#include <iterator>
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "platform/Image.h"
#include "platform/MappedFile.h"
#include "platform/Module.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileWriter.h"
#include "previewfile/TextureBlob.h"

namespace {

// Textures larger than this are refused rather than decoded: a preview of
// the creator never exceeds 720, and a sweep holds two frames in memory.
constexpr std::uint32_t kMaxExportSide = 16384;

// In the order of ExportErrc.
constexpr const char* kWords[] = {
    "no error",
    "the preview file is not there",
    "the preview file cannot be read",
    "not a preview file (not a regular file, or empty)",
    "not a whole preview file",
    "the preview file holds no views",
    "the textures are too large",
    "the preview holds no such view",
    "the export's options are out of range",
    "there is not enough memory",
    "the image cannot be encoded",
    "the image cannot be written",
    "the image already exists",
    "the export was stopped",
    "a module of the program cannot be loaded",
};
// A code added after NoModule, or one added before it without its words, stops the build here. The
// order of the words is not checked.
static_assert(std::size(kWords) == static_cast<std::size_t>(ExportErrc::NoModule) + 1);

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// The flag keeps WebPPictureFree away from a picture that WebPPictureInit has not set up, so every
// early return can rely on the destructor.
struct PictureGuard {
    WebPPicture picture{};
    bool initialised = false;
    ~PictureGuard()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
};

// Frees the assembled file, which libwebp allocates, on every way out.
struct WebPDataGuard {
    WebPData data{};
    WebPDataGuard() { WebPDataInit(&data); }
    ~WebPDataGuard() { WebPDataClear(&data); }
};

}  // namespace

namespace exportsupport {

// The preview's header, once the whole file has been checked.
ExportStatus CheckedHeader(const std::uint8_t* data, std::size_t size, PreviewFileHeader& header)
{
    const PreviewFileCheck check = CheckPreviewBytes(data, size);
    if (!check.ok)
        return ExportErrc::NotPreview;
    header = check.header;
    if (header.viewCount == 0)
        return ExportErrc::NoViews;
    // A side of 0 is refused with the same code as one over the limit; 16384 itself is still
    // allowed.
    if (header.textureWidth == 0 || header.textureHeight == 0 || header.textureWidth > kMaxExportSide ||
        header.textureHeight > kMaxExportSide)
        return ExportErrc::TooLarge;
    return {};
}

// The encoded image through the writer, committed.
ExportStatus CommitWritten(PreviewFileWriter& out)
{
    // An existing target is told apart because the caller may react to it; other failures to
    // commit become Write.
    if (const PreviewWriteStatus committed = out.Commit(); !committed)
        return committed.Code() == PreviewWriteErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    return {};
}

ExportStatus WriteWhole(PreviewFileWriter& out, const std::uint8_t* bytes, std::size_t size)
{
    if (!out.WriteBlob(bytes, size))
        return ExportErrc::Write;
    return CommitWritten(out);
}

// Expects a header that passed CheckedHeader and an index below its viewCount; neither is tested
// here. The view's buffer is reused, so a sweep does not allocate a new one for each frame.
void DecodeAt(const std::uint8_t* data, const PreviewFileHeader& header, std::uint32_t index, DecodedView& view)
{
    // The blobs lie back to back after the file header, so view 3 starts three blob sizes in. The
    // product is taken in 64 bits, where 32 could overflow in a large file.
    const std::uint8_t* blob = data + kPreviewFileHeaderSize + std::uint64_t{index} * header.blobSize;
    const std::vector<std::uint8_t> rgba =
        DecodeDxt1Blocks(blob + kTextureHeaderSize, header.textureWidth, header.textureHeight);
    view.width = header.textureWidth;
    view.height = header.textureHeight;
    const std::size_t pixels = std::size_t{view.width} * view.height;
    view.rgb.resize(pixels * 3);
    // Four bytes a pixel become three: the alpha is dropped.
    for (std::size_t p = 0; p < pixels; ++p) {
        view.rgb[p * 3 + 0] = rgba[p * 4 + 0];
        view.rgb[p * 3 + 1] = rgba[p * 4 + 1];
        view.rgb[p * 3 + 2] = rgba[p * 4 + 2];
    }
}


// Gives an inclusive range, either all the views or the span from the first lit one to the last.
ExportStatus ViewSpan(const std::uint8_t* data, std::size_t size, bool allViews, std::uint32_t& first,
                      std::uint32_t& last)
{
    PreviewFileHeader header;
    if (const ExportStatus checked = CheckedHeader(data, size, header); !checked)
        return checked;
    first = 0;
    // Does not wrap below 0, as CheckedHeader has refused a file without views.
    last = header.viewCount - 1u;
    if (allViews)
        return {};
    PreviewFileReader reader(data, size);
    LitRange lit;
    std::string problem;
    if (!reader.Status() || !FindLitRange(reader, lit, problem))
        return ExportErrc::NotPreview;
    // With no view lit, the full range set above stays.
    if (lit.any) {
        first = lit.first;
        last = lit.last;
    }
    return {};
}

ExportStatus Scaled(const DecodedView& view, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& rgb)
{
    // At the same size the pixels are copied as they are, without a pass through the resampler.
    if (width == view.width && height == view.height) {
        rgb = view.rgb;
        return {};
    }
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()) || !image.Resample(width, height))
        return ExportErrc::OutOfMemory;
    rgb = image.TopDownRgb();
    return {};
}

// Picks `count` views evenly, both ends included: 10 to 20 with a count of 3 gives 10, 15, 20. An
// empty range or a count of 0 gives an empty list.
std::vector<std::uint32_t> SpreadViews(std::uint32_t first, std::uint32_t last, std::uint32_t count)
{
    std::vector<std::uint32_t> views;
    if (last < first || count == 0)
        return views;
    const std::uint32_t span = last - first;
    // Compared with `span` rather than span + 1, which could overflow. With the count capped, the
    // steps are at least one view wide and no view comes twice.
    if (count > span)
        count = span + 1;
    // A single view is taken from the middle, 15 for 10 to 20; the formula below would divide by
    // count - 1, which is 0.
    if (count == 1)
        return {first + span / 2};
    for (std::uint32_t i = 0; i < count; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(count - 1))));
    return views;
}

}  // namespace exportsupport

using namespace exportsupport;

std::string Describe(const ExportStatus& status)
{
    // The loader's words name the module's file and what failed.
    if (status.Code() == ExportErrc::NoModule) {
        const std::string problem = LastModuleProblem();
        if (!problem.empty())
            return problem;
    }
    return DescribeStatus(status, kWords, ExportErrc::OutOfMemory);
}

// The mapping lasts only until this function returns, so `exportBytes` must not keep the pointer
// it is given.
ExportStatus ExportFromFile(const std::string& previewPath, const ExportBytes& exportBytes)
{
    MappedFile file;
    switch (file.Open(previewPath)) {
    case MappedFile::Result::Ok: break;
    case MappedFile::Result::OpenFailed:
        return errno == ENOENT ? ExportStatus(ExportErrc::NotFound) : ExportStatus(ExportErrc::CannotOpen, errno);
    case MappedFile::Result::MappingFailed: return ExportErrc::NotRegular;
    case MappedFile::Result::ViewFailed: return {ExportErrc::CannotOpen, errno};
    }
    // Matters where size_t is narrower than the file size; the cast below would cut the size
    // short.
    if (file.Size() > SIZE_MAX)
        return ExportErrc::TooLarge;
    return exportBytes(file.Data(), static_cast<std::size_t>(file.Size()));
}

ExportStatus DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view)
{
    PreviewFileHeader header;
    if (const ExportStatus checked = CheckedHeader(data, size, header); !checked)
        return checked;
    if (index >= header.viewCount)
        return ExportErrc::NoSuchView;
    DecodeAt(data, header, index, view);
    return {};
}

ExportStatus ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index, PreviewFileWriter& out)
{
    DecodedView view;
    if (const ExportStatus decoded = DecodePreviewView(data, size, index, view); !decoded)
        return decoded;
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()))
        return ExportErrc::OutOfMemory;
    std::vector<std::uint8_t> png;
    // The PNG is complete in memory before the writer gets a byte, so a failed encoding writes
    // nothing.
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    return WriteWhole(out, png.data(), png.size());
}

std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options)
{
    // Without this, viewCount - 1 would wrap to the largest number.
    if (viewCount == 0)
        return {};
    return SweepViewSequence(0, viewCount - 1, options);
}

// Lists the view shown at each frame of one loop, there and back. Views 0 to 4 at 5 frames a
// second for 1 second one way give 0, 1, 2, 3, 4, 3, 2, 1.
std::vector<std::uint32_t> SweepViewSequence(std::uint32_t first, std::uint32_t last, const SweepOptions& options)
{
    std::vector<std::uint32_t> views;
    if (last < first)
        return views;
    const std::uint32_t span = last - first;
    const double wanted = std::round(options.framesPerSecond * options.secondsOneWay);
    // At least both ends; never an absurd count from odd options.
    const std::uint32_t oneWay = static_cast<std::uint32_t>(std::clamp(wanted, 2.0, 100000.0));
    // The lower bound of 2 keeps oneWay - 1 from being 0. With more frames than views some repeat:
    // views 0 to 2 over 5 frames give 0, 1, 1, 2, 2.
    for (std::uint32_t i = 0; i < oneWay; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(oneWay - 1))));
    // Back, leaving out the last view (just shown) and the first (the loop
    // starts with it again).
    for (std::uint32_t i = oneWay - 2; i >= 1; --i)
        views.push_back(views[i]);
    return views;
}

ExportStatus ExportSweepWebp(const std::uint8_t* data, std::size_t size, PreviewFileWriter& out,
                             const SweepOptions& options)
{
    PreviewFileHeader header;
    if (const ExportStatus checked = CheckedHeader(data, size, header); !checked)
        return checked;
    // The rate is a divisor in the timestamps below. The negated test also refuses a NaN duration.
    if (options.framesPerSecond <= 0 || !(options.secondsOneWay > 0.0))
        return ExportErrc::BadOptions;
    std::vector<std::uint32_t> sequence = SweepViewSequence(header.viewCount, options);
    if (!options.allViews) {
        // The views outside the viewing zone are black: the sweep keeps to
        // the lit ones (all of them when none is lit).
        PreviewFileReader reader(data, size);
        LitRange lit;
        std::string problem;
        if (!reader.Status() || !FindLitRange(reader, lit, problem))
            return ExportErrc::NotPreview;
        if (lit.any)
            sequence = SweepViewSequence(lit.first, lit.last, options);
    }

    WebPAnimEncoderOptions animOptions;
    WebPConfig config;
    // Both calls fail when the libwebp loaded does not fit the headers this was built with.
    if (!WebPAnimEncoderOptionsInit(&animOptions) || !WebPConfigInit(&config))
        return ExportErrc::Encoder;
    animOptions.anim_params.loop_count = 0;  // forever
    animOptions.anim_params.bgcolor = 0xFF000000u;
    config.quality = options.quality;
    config.method = 2;  // a sweep of hundreds of frames should take seconds, not minutes
    // The quality comes from the caller; one outside libwebp's range is caught here, before any
    // view is decoded.
    if (!WebPValidateConfig(&config))
        return ExportErrc::Encoder;

    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder(
        WebPAnimEncoderNew(header.textureWidth, header.textureHeight, &animOptions));
    if (!encoder)
        return ExportErrc::OutOfMemory;

    PictureGuard picture;
    if (!WebPPictureInit(&picture.picture))
        return ExportErrc::Encoder;
    // Set only after a successful init, since it tells the guard that there is something to free.
    picture.initialised = true;
    // The import takes the size from these fields, and each import replaces the pixels of the one
    // before, so one picture serves the whole sweep.
    picture.picture.width = header.textureWidth;
    picture.picture.height = header.textureHeight;
    picture.picture.use_argb = 1;

    // Timestamps from the frame number, so that 33.3 ms frames do not drift.
    const auto timestampOf = [&](std::size_t frame) {
        return static_cast<int>(std::llround(static_cast<double>(frame) * 1000.0 / options.framesPerSecond));
    };
    DecodedView view;
    // A run of the same view is decoded and added once, and is shown until the next picture's
    // timestamp. At 30 frames a second the sequence 0, 1, 1, 2 becomes three pictures at 0, 33 and
    // 100 ms.
    for (std::size_t frame = 0; frame < sequence.size();) {
        const std::uint32_t index = sequence[frame];
        std::size_t next = frame + 1;
        while (next < sequence.size() && sequence[next] == index)
            ++next;
        DecodeAt(data, header, index, view);
        if (!WebPPictureImportRGB(&picture.picture, view.rgb.data(), static_cast<int>(view.width * 3)))
            return ExportErrc::OutOfMemory;
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestampOf(frame), &config))
            return ExportErrc::Encoder;
        frame = next;
    }
    // Each timestamp is a picture's start, so the last one needs this closing call to get its
    // duration. In the example of four frames the loop ends at 133 ms.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampOf(sequence.size()), nullptr))
        return ExportErrc::Encoder;
    WebPDataGuard webp;
    if (!WebPAnimEncoderAssemble(encoder.get(), &webp.data))
        return ExportErrc::Encoder;
    return WriteWhole(out, webp.data.bytes, webp.data.size);
}

ExportStatus ExportPreviewFile(const std::string& previewPath, const std::string& outPath, bool replace,
                               const ExportInto& work, std::string& problem, const std::string& noun)
{
    problem.clear();
    PreviewFileWriter out;
    WriteTargetRules rules;
    rules.inputs.push_back(previewPath);
    rules.replace = replace;
    // The output is opened before the preview is read, so a refused target is reported without any
    // decoding.
    if (const PreviewWriteStatus opened = out.Open(outPath, rules, noun); !opened) {
        problem = out.Error();
        return opened.Code() == PreviewWriteErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    }
    const ExportStatus status = ExportFromFile(previewPath, [&](const std::uint8_t* data, std::size_t size) {
        return work(data, size, out);
    });
    // The writer's own words say more about a failed write than the general ones. Other failures
    // are put down to the preview, with its path in front, and on success `problem` stays empty.
    if (status.Code() == ExportErrc::Write || status.Code() == ExportErrc::Exists)
        problem = out.Error();
    else if (status.Code() == ExportErrc::NoModule)
        problem = Describe(status);  // not a fault of the preview
    else if (!status)
        problem = previewPath + ": " + Describe(status);
    return status;
}

ExportStatus ExportViewPngFromFile(const std::string& previewPath, std::uint32_t index, const std::string& outPath,
                                   bool replace, std::string& problem)
{
    return ExportPreviewFile(previewPath, outPath, replace,
                             [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& out) {
                                 return ExportViewPng(data, size, index, out);
                             },
                             problem);
}

ExportStatus ExportSweepWebpFromFile(const std::string& previewPath, const std::string& outPath, bool replace,
                                     std::string& problem, const SweepOptions& options)
{
    // The options can be captured by reference because the work runs before ExportPreviewFile
    // returns.
    return ExportPreviewFile(previewPath, outPath, replace,
                             [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& out) {
                                 return ExportSweepWebp(data, size, out, options);
                             },
                             problem);
}
