#include "creation/ImageSet.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "creation/SetSource.h"
#include "platform/DirectoryListing.h"
#include "platform/Image.h"
#include "platform/ImageHeader.h"
#include "platform/ImageRows.h"
#include "platform/Sinks.h"
#include "platform/ThreadGroup.h"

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

// One decimal, always with a point: the report's numbers do not follow the
// user's locale (a decimal comma would sit beside the points elsewhere).
std::string OneDecimal(double value)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    return std::string(buf, result.ptr);
}

std::string Format(const char* label, double a, double b)
{
    return std::string(label) + OneDecimal(a) + " x " + OneDecimal(b) + "\r\n";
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
    case ImageFormat::TIF: return "*.tif;*.tiff";
    case ImageFormat::WEBP: return "*.webp";
    case ImageFormat::EXR: return "*.exr";
    case ImageFormat::BMP: break;
    }
    return "*.bmp";
}

const char* ReportLineOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::JPG: return "Image format: JPG";
    case ImageFormat::PNG: return "Image format: PNG";
    case ImageFormat::TIF: return "Image format: TIF";
    case ImageFormat::WEBP: return "Image format: WEBP";
    case ImageFormat::EXR: return "Image format: EXR";
    case ImageFormat::BMP: break;
    }
    return "Image format: BMP";
}

std::vector<std::string> ListImageEntries(const std::string& folder, const std::string& pattern,
                                          std::int32_t* skipped)
{
    std::vector<std::string> names = ListMatchingEntries(folder + pattern);
    const auto kept = std::remove_if(names.begin(), names.end(), [&](const std::string& name) {
        struct stat st {};
        // stat follows links: a dangling or looping one fails, a folder is
        // no regular file.
        return name.empty() || name[0] == '.' || ::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    });
    if (skipped != nullptr)
        *skipped += static_cast<std::int32_t>(names.end() - kept);
    names.erase(kept, names.end());
    return names;
}

std::int32_t CountMatches(const std::string& folder, const std::string& pattern)
{
    return static_cast<std::int32_t>(ListImageEntries(folder, pattern).size());
}

std::string ImagePath(const std::string& folder, const std::string& pattern, std::int64_t n)
{
    if (n < 1)
        return {};
    const auto names = ListImageEntries(folder, pattern);
    if (static_cast<std::uint64_t>(n) > names.size())
        return {};
    return folder + names[static_cast<std::size_t>(n - 1)];
}

std::string SetImagePath(const ImageSetState& set, std::int64_t n)
{
    if (n < 1 || n > set.imageCount)
        return {};
    if (set.source.IsVideo())
        return VideoFrameName(set, n);
    const std::int64_t file = set.reverseOrder ? std::int64_t{set.imageCount} + 1 - n : n;
    if (set.listedNames.size() == static_cast<std::size_t>(set.imageCount) && set.listedFolder == set.imageFolder &&
        set.listedFormat == set.imageFormat)
        return set.imageFolder + set.listedNames[static_cast<std::size_t>(file - 1)];
    return ImagePath(set.imageFolder, set.Pattern(), file);
}

std::string ViewpointOrderText(const ImageSetState& set)
{
    // One short line: it ends the dialog's report, in a narrow box.
    return set.reverseOrder ? "Image 1 = rightmost camera" : "Image 1 = leftmost camera";
}

std::string LeftOutText(const ImageSetState& set)
{
    // Short: the dialog's status line is narrow.
    char line[96];
    std::string text;
    if (set.leftOutCount > 0) {
        std::snprintf(line, sizeof line, "%d file%s of another format left out.", set.leftOutCount,
                      set.leftOutCount == 1 ? "" : "s");
        text = line;
    }
    if (set.skippedCount > 0) {
        std::snprintf(line, sizeof line, "%d hidden or non-file entr%s skipped.", set.skippedCount,
                      set.skippedCount == 1 ? "y" : "ies");
        if (!text.empty())
            text += ' ';
        text += line;
    }
    return text;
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
    report += HologramSizeReport(w, h);
    if (format == ImageFormat::EXR)
        report += kExrLinearText;
    return report;
}

std::string HologramSizeReport(std::uint32_t w, std::uint32_t h)
{
    std::string report = "Hologram size (W x H), mm:\r\n";
    report += Format("   0.5mm pixel: ", w * 0.5, h * 0.5);
    report += Format("   0.8mm pixel: ", w * 0.8, h * 0.8);
    report += Format("   1.6mm pixel: ", w * 1.6, h * 1.6);
    return report;
}

namespace {

// Reads every image's header: the size most of them share, and the images
// that cannot be read or have another size, named by number and path.
void CheckSetHeaders(ImageSetState& state, const std::vector<std::string>& names)
{
    const std::size_t count = names.size();
    std::vector<std::uint32_t> widths(count), heights(count);
    std::vector<ImageStatus> read(count);
    // On every core, each thread taking every threads-th image.
    const unsigned threads =
        static_cast<unsigned>(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(count, 1)));
    RunOnThreads(threads, [&](unsigned t) noexcept {
        for (std::size_t i = t; i < count; i += threads) {
            try {
                read[i] = ReadImageSize(state.imageFolder + names[i], state.imageFormat, widths[i], heights[i]);
            } catch (const std::bad_alloc&) {
                read[i] = ImageErrc::OutOfMemory;
            }
        }
    });
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        if (read[i])
            ++sizes[{widths[i], heights[i]}];
    // The size most images share; on a tie the middle image's, else the
    // first image's of those tied.
    std::pair<std::uint32_t, std::uint32_t> common{0, 0};
    std::size_t best = 0;
    const auto middle = static_cast<std::size_t>(state.imageCount / 2 > 0 ? state.imageCount / 2 - 1 : 0);
    const auto fileOf = [&](std::size_t n) { return state.reverseOrder ? count - 1 - n : n; };
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = fileOf(n);
        if (!read[i])
            continue;
        const std::size_t shared = sizes[{widths[i], heights[i]}];
        const bool middleTie = shared == best && n == middle;
        if (shared > best || middleTie) {
            best = shared;
            common = {widths[i], heights[i]};
        }
    }
    state.setWidth = common.first;
    state.setHeight = common.second;
    state.imageProblem.clear();
    state.imageProblemDetail.clear();
    int odd = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = fileOf(n);
        if (read[i] && widths[i] == common.first && heights[i] == common.second)
            continue;
        const std::string path = state.imageFolder + names[i];
        char text[512];
        if (!read[i])
            std::snprintf(text, sizeof text, kImageUnreadableText, static_cast<int>(n + 1), path.c_str());
        else
            std::snprintf(text, sizeof text, kImageSizeText, static_cast<int>(n + 1), widths[i], heights[i],
                          static_cast<int>(common.first), static_cast<int>(common.second), path.c_str());
        // The first is the message (with its reason under it, as the
        // engines show an image they cannot read); the others follow.
        std::string line = text;
        if (++odd == 1) {
            state.imageProblem = line;
            if (!read[i])
                state.imageProblemDetail = Describe(read[i]);
        } else if (odd <= 10) {
            if (!read[i])
                line += " (" + Describe(read[i]) + ")";
            state.imageProblemDetail += (state.imageProblemDetail.empty() ? "" : "\n") + line;
        }
    }
    if (odd > 10)
        state.imageProblemDetail += "\nand " + std::to_string(odd - 10) + " more";
}

}  // namespace

bool DiscoverImageSet(ImageSetState& state, TextSink& info, ImageSink& preview)
{
    state.plan = SetSourcePlan{};
    state.listedNames.clear();
    if (state.source.IsVideo())
        return DiscoverVideoSet(state, info, preview);
    state.skippedCount = 0;
    // The format with the most files; on ties the earlier in kImageFormats
    // (BMP before JPG before PNG before the others).
    std::vector<std::string> names;
    ImageFormat format = ImageFormat::BMP;
    std::int32_t total = 0;
    for (const ImageFormat f : kImageFormats) {
        std::vector<std::string> listed = ListImageEntries(state.imageFolder, PatternOf(f), &state.skippedCount);
        total += static_cast<std::int32_t>(listed.size());
        if (listed.size() > names.size()) {
            names = std::move(listed);
            format = f;
        }
    }
    if (names.empty()) {
        info.SetText(kImagesNotFoundText);
        return false;
    }
    const auto count = static_cast<std::int32_t>(names.size());
    state.imageFormat = format;
    state.imageCount = count;
    state.leftOutCount = total - count;
    CheckSetHeaders(state, names);
    state.listedNames = std::move(names);
    state.listedFolder = state.imageFolder;
    state.listedFormat = format;

    if (state.source.Active())
        return FinishSourceDiscovery(state, info, preview);

    const std::int32_t middle = count / 2;
    // An image that cannot be read is 0 x 0: the run refuses the set, saying
    // why.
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
    // The set's size is the one most images share: an odd middle image is
    // named as the odd one, not taken as the measure of the others.
    if (!state.imageProblem.empty() && state.setWidth != 0 && state.setHeight != 0) {
        w = state.setWidth;
        h = state.setHeight;
    }

    HologramGeometry& g = state.geometry;
    g.widthMm = static_cast<float>(static_cast<double>(g.holopixelMm) * w);
    g.heightMm = static_cast<float>(static_cast<double>(g.holopixelMm) * h);

    // Without any size there is no report to show, only why.
    info.SetText((w == 0 || h == 0) && !state.imageProblem.empty() ? state.imageProblem
                                                                   : ImageSetReport(count, format, w, h));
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
