#include "creation/ImageSet.h"

#include <cstdio>

#include "platform/DirectoryListing.h"
#include "platform/Image.h"
#include "platform/ImageRows.h"
#include "platform/Sinks.h"

namespace {

// Takes an image's size; the rows are decoded and dropped.
class SizeOnly final : public ImageRowSink {
public:
    bool Begin(std::uint32_t w, std::uint32_t h) noexcept override
    {
        width = w;
        height = h;
        return false;
    }
    std::uint8_t* NextRow() noexcept override { return nullptr; }
    void RowDone() noexcept override {}

    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::string Format(const char* fmt, double a, double b)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;  // a UTF-8 continuation byte
}

}  // namespace

const char* PatternOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::JPG: return "*.jpg";
    case ImageFormat::PNG: return "*.png";
    case ImageFormat::BMP: break;
    }
    return "*.bmp";
}

const char* ReportLineOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::JPG: return "Image format: JPG";
    case ImageFormat::PNG: return "Image format: PNG";
    case ImageFormat::BMP: break;
    }
    return "Image format: BMP";
}

std::int32_t CountMatches(const std::string& folder, const std::string& pattern)
{
    return static_cast<std::int32_t>(ListMatchingEntries(folder + pattern).size());
}

std::string ImagePath(const std::string& folder, const std::string& pattern, std::int64_t n)
{
    if (n < 1)
        return {};
    const auto names = ListMatchingEntries(folder + pattern);
    if (static_cast<std::uint64_t>(n) > names.size())
        return {};
    return folder + names[static_cast<std::size_t>(n - 1)];
}

std::string SetImagePath(const ImageSetState& set, std::int64_t n)
{
    if (n < 1 || n > set.imageCount)
        return {};
    return ImagePath(set.imageFolder, set.Pattern(), set.reverseOrder ? std::int64_t{set.imageCount} + 1 - n : n);
}

std::string ViewpointOrderText(const ImageSetState& set)
{
    // One short line: it ends the dialog's report, in a narrow box.
    return set.reverseOrder ? "Image 1 = rightmost camera" : "Image 1 = leftmost camera";
}

std::string LeftOutText(const ImageSetState& set)
{
    if (set.leftOutCount <= 0)
        return {};
    // Short: the dialog's status line is narrow.
    char line[96];
    std::snprintf(line, sizeof line, "%d file%s of another format left out.", set.leftOutCount,
                  set.leftOutCount == 1 ? "" : "s");
    return line;
}

std::string ImageSetReport(std::int32_t count, ImageFormat format, std::uint32_t w, std::uint32_t h)
{
    char line[64];
    std::string report;
    std::snprintf(line, sizeof line, "Image number: %d\r\n", count);
    report += line;
    report += ReportLineOf(format);
    std::snprintf(line, sizeof line, " %u x %u, px\r\n", w, h);
    report += line;
    report += "Hologram size (W x H), mm:\r\n";
    report += Format("   0.5mm pixel: %.1f x %.1f\r\n", w * 0.5, h * 0.5);
    report += Format("   0.8mm pixel: %.1f x %.1f\r\n", w * 0.8, h * 0.8);
    report += Format("   1.6mm pixel: %.1f x %.1f\r\n", w * 1.6, h * 1.6);
    return report;
}

bool DiscoverImageSet(ImageSetState& state, TextSink& info, ImageSink& preview)
{
    const std::int32_t bmp = CountMatches(state.imageFolder, PatternOf(ImageFormat::BMP));
    const std::int32_t jpg = CountMatches(state.imageFolder, PatternOf(ImageFormat::JPG));
    const std::int32_t png = CountMatches(state.imageFolder, PatternOf(ImageFormat::PNG));
    if (bmp == 0 && jpg == 0 && png == 0) {
        info.SetText(kImagesNotFoundText);
        return false;
    }

    // The most files wins; on ties BMP before JPG before PNG.
    ImageFormat format;
    std::int32_t count;
    if (bmp >= jpg) {
        format = png > bmp ? ImageFormat::PNG : ImageFormat::BMP;
        count = png > bmp ? png : bmp;
    } else {
        format = png > jpg ? ImageFormat::PNG : ImageFormat::JPG;
        count = png > jpg ? png : jpg;
    }
    state.imageFormat = format;
    state.imageCount = count;
    state.leftOutCount = bmp + jpg + png - count;

    const std::int32_t middle = count / 2;
    // An image that cannot be read is 0 x 0: the report shows that size and
    // the run refuses the set, saying why.
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (preview.WantsImage()) {
        Image image;
        state.middleImage = image.Load(SetImagePath(state, middle), format);
        preview.SetImage(image);
        w = image.Width();
        h = image.Height();
    } else {
        // Only its size and that it reads: decoded row by row, nothing kept.
        SizeOnly sink;
        std::vector<std::uint8_t> bytes;
        state.middleImage = LoadImageRows(SetImagePath(state, middle), format, sink, bytes);
        if (state.middleImage) {
            w = sink.width;
            h = sink.height;
        }
    }

    HologramGeometry& g = state.geometry;
    g.widthMm = static_cast<float>(static_cast<double>(g.holopixelMm) * w);
    g.heightMm = static_cast<float>(static_cast<double>(g.holopixelMm) * h);

    info.SetText(ImageSetReport(count, format, w, h));
    return true;
}

std::string DefaultPreviewName(const std::string& imageFolder)
{
    // Skip the last character (normally the trailing separator), whole.
    std::size_t end = imageFolder.size();
    if (end == 0)
        return {};
    do
        --end;
    while (end > 0 && IsContinuation(imageFolder[end]));
    if (end == 0)
        return {};
    const auto slash = imageFolder.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return imageFolder.substr(begin, end - begin);
}
