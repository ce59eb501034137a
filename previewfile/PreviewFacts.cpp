/*
 * Collects what is known about a preview file and turns it into text for people. Gathering goes
 * through the reader first, since the header and the lit range depend on it, and asks the file
 * system for size and time separately. Formatting works from the gathered facts alone and opens no
 * file, so it also serves a preview without a path.
 */
#include "previewfile/PreviewFacts.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "previewfile/PreviewFileReader.h"
#include "previewfile/ViewNumbers.h"

namespace {

// 81182734 -> "81,182,734"
std::string Grouped(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string text;
    // A comma goes in where the digits still to come are a multiple of three: with 8 digits,
    // before indexes 2 and 5. Index 0 is left out so that 123 does not become ",123".
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string Format(const char* format, double a, double b)
{
    // The format may use one or both values; an unused one is ignored. Text beyond 95 characters
    // is cut off.
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string HumanBytes(std::uint64_t n)
{
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(n);
    // Minus one stands for plain bytes. Below 1024 the result is empty, as the caller already
    // shows the exact count; 81182734 is divided twice and gives " (77.4 MB)". Division stops at
    // TB however large the value.
    int unit = -1;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    if (unit < 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, " (%.1f %s)", value, units[unit]);
    return text;
}

}  // namespace

bool GatherPreviewFacts(const std::string& path, PreviewFacts& facts, std::string& problem)
{
    facts = {};
    facts.path = path;
    PreviewFileReader reader(path);
    if (!reader.Status()) {
        problem = Describe(reader.Status(), reader);
        return false;
    }
    facts.header = reader.Header();
    struct stat info {};
    // A failed stat is not an error: the size stays 0 and modifiedKnown false, which leaves out
    // the date line later.
    if (::stat(path.c_str(), &info) == 0) {
        facts.fileBytes = static_cast<std::uint64_t>(info.st_size);
        facts.modifiedKnown = true;
        facts.modifiedSeconds = static_cast<std::int64_t>(info.st_mtime);
    }
    // The header, size and time are already filled in when this fails, so the facts count only
    // when the result is true.
    return FindLitRange(reader, facts.lit, problem);
}

std::string SizeCaption(std::uint16_t viewWidth, std::uint16_t viewHeight, double holopixelMm,
                        const char* separator)
{
    // The sides' product is exact in double precision, so rounding it to
    // single precision once gives what a product in single precision gives.
    const auto mm = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    };
    // Each side is narrowed to float before it is formatted, while the holopixel size stays
    // double. A view 500 wide at 0.5 mm gives "Width: 250.0 mm".
    return "Width: " + mm(static_cast<float>(viewWidth * holopixelMm)) + " mm" + separator + "Height: " +
           mm(static_cast<float>(viewHeight * holopixelMm)) + " mm" + separator + "Holopixel size: " +
           mm(holopixelMm) + " mm";
}

std::string PreviewFactsText(const PreviewFacts& facts)
{
    const PreviewFileHeader& h = facts.header;
    std::string text;
    const auto line = [&text](const std::string& name, const std::string& value) {
        text += name + ": " + value + "\n";
    };
    if (facts.path.empty()) {
        line("File", "the built-in sample");
    } else {
        const std::size_t slash = facts.path.find_last_of('/');
        line("File", slash == std::string::npos ? facts.path : facts.path.substr(slash + 1));
        // A bare name has "." as its folder, and a file directly under the root keeps "/" where
        // cutting at the slash would leave nothing.
        line("Folder", slash == std::string::npos ? "." : slash == 0 ? "/" : facts.path.substr(0, slash));
        line("Size on disk", Grouped(facts.fileBytes) + " bytes" + HumanBytes(facts.fileBytes));
    }
    line("Views", std::to_string(h.viewCount));
    line("View size", std::to_string(h.viewWidth) + " x " + std::to_string(h.viewHeight) + " pixels");
    line("Texture size", std::to_string(h.textureWidth) + " x " + std::to_string(h.textureHeight) + " pixels, " +
                             Grouped(h.blobSize) + " bytes a view");
    if (facts.lit.any)
        line("Lit views", ViewNumberText(facts.lit.first) + "\u2013" +
                              ViewNumberText(facts.lit.last) + " (" +
                              std::to_string(facts.lit.last - facts.lit.first + 1) + " of " +
                              std::to_string(h.viewCount) + ")");
    else
        line("Lit views", "none");
    // The loop variable is float so that the products below are rounded to single precision.
    for (const float size : {0.5f, 0.8f, 1.6f}) {
        // As the overlay computes it: single precision, then shown.
        const double w = static_cast<float>(h.viewWidth * size);
        const double hh = static_cast<float>(h.viewHeight * size);
        line(Format("Hologram at %.1f mm", size, 0), Format("%.1f x %.1f mm", w, hh));
    }
    if (facts.modifiedKnown) {
        const std::time_t when = static_cast<std::time_t>(facts.modifiedSeconds);
        std::tm local {};
        char date[64] = "";
        // When the time cannot be converted, date keeps its empty text and the line is still
        // written.
        if (localtime_r(&when, &local) != nullptr)
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
        line("Modified", date);
    }
    return text;
}
