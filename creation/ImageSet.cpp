/*
 * Turns a folder, or a video's planned frames, into numbered images, and words the reports about
 * the set. A listing is filtered down to visible regular files, and an image's number is its place
 * in that filtered listing, so counting and lookup agree as long as the folder stays unchanged.
 * Lookups through the set state also apply the reversed order and prefer the names discovery
 * stored. The report functions only build text from the values they are given.
 */
#include "creation/ImageSet.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/DirectoryListing.h"

namespace {

// One decimal, always with a point: the report's numbers do not follow the
// user's locale (a decimal comma would sit beside the points elsewhere).
std::string OneDecimal(double value)
{
    // to_chars writes no terminator, so the string is built from the two pointers. The largest
    // value the report passes, 4294967295 * 1.6, takes 12 characters.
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
    // BMP shares the return below with any value outside the enumeration. With no default label, a
    // compiler can warn when a new format lacks a case.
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
    // remove_if keeps the remaining names in their listing order, on which the image numbers rest.
    const auto kept = std::remove_if(names.begin(), names.end(), [&](const std::string& name) {
        struct stat st {};
        // stat follows links: a dangling or looping one fails, a folder is
        // no regular file.
        return name.empty() || name[0] == '.' || ::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode);
    });
    // Adds to the caller's count, so one counter can total several patterns; it must be
    // initialised beforehand. Counted before the erase, which invalidates `kept`.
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
    // Lists and stats the whole folder on each call, so a loop over many images is better served
    // by a stored list.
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
    // Reversed, a set of 5 maps image 1 to file 5 and image 5 to file 1. The sum is 64-bit so that
    // the largest count cannot overflow.
    const std::int64_t file = set.reverseOrder ? std::int64_t{set.imageCount} + 1 - n : n;
    // The stored names serve only while count, folder and format all match the set; otherwise the
    // folder is listed afresh.
    if (set.listedNames.size() == static_cast<std::size_t>(set.imageCount) && set.listedFolder == set.imageFolder &&
        set.listedFormat == set.imageFormat)
        return set.imageFolder + set.listedNames[static_cast<std::size_t>(file - 1)];
    return ImagePath(set.imageFolder, set.Pattern(), file);
}

std::string VideoFrameName(const ImageSetState& set, std::int64_t n)
{
    // StoredIndex applies the reversed order here, so callers pass n in the set's order, not
    // already reversed.
    const std::int32_t b = StoredIndex(set, static_cast<std::int32_t>(n - 1));
    const auto& numbers = set.plan.frameNumbers;
    if (b < 0 || static_cast<std::size_t>(b) >= numbers.size())
        return set.source.videoPath;
    return set.source.videoPath + " (frame " + std::to_string(numbers[static_cast<std::size_t>(b)]) + ")";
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
    // Completes the line ReportLineOf began, which carries no line end of its own.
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
    // One image pixel is one holopixel: 1000 x 500 pixels give 500.0 x 250.0 mm here and 800.0 x
    // 400.0 mm at 0.8.
    report += Format("   0.5mm pixel: ", w * 0.5, h * 0.5);
    report += Format("   0.8mm pixel: ", w * 0.8, h * 0.8);
    report += Format("   1.6mm pixel: ", w * 1.6, h * 1.6);
    return report;
}

std::string DefaultPreviewName(const std::string& imageFolder)
{
    // Skip the last character (normally the trailing separator), whole.
    std::size_t end = imageFolder.size();
    if (end == 0)
        return {};
    // Steps back over a whole UTF-8 character, so a name without a trailing separator is never cut
    // inside one.
    do
        --end;
    while (end > 0 && IsContinuation(imageFolder[end]));
    if (end == 0)
        return {};
    // For "/a/set/", end is 6 and the search from 5 finds the slash at 2, giving "set". Without
    // the last slash the result is "se". The check above keeps end - 1 from wrapping.
    const auto slash = imageFolder.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return imageFolder.substr(begin, end - begin);
}
