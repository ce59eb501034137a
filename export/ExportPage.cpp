/*
 * Builds one HTML page with the chosen views embedded as base64 WebP images. ExportWebPage checks
 * the options and the preview, picks the views, and lets worker threads decode, scale and encode
 * them. Workers claim indices from a shared counter and each fills its own slot of a vector, so
 * the views can finish in any order and still be joined in sequence. The joined images, the
 * escaped title and the other texts then replace the markers of a template, and the page is
 * written in one go at the end.
 */
#include "export/ExportPage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <webp/encode.h>

#include "PageText.h"
#include "export/ExportSupport.h"
#include "platform/CpuCount.h"
#include "platform/OutputFile.h"
#include "platform/ThreadGroup.h"
#include "previewfile/PreviewFacts.h"

using namespace exportsupport;

namespace {

constexpr std::uint32_t kMinWidth = 16;
constexpr std::uint32_t kMaxWidth = 3840;
constexpr std::uint32_t kMaxCount = 1280;
// WebP rather than JPEG: at this quality a 720 px view of a rendered scene
// takes about 15 KB, JPEG of a like look about twice that; a page of 90 views
// is about 1.6 MB. Every browser of the last years shows WebP.
constexpr float kWebpQuality = 85.0f;

// Works byte by byte in a single pass, so the ampersands it adds are not escaped again and UTF-8
// sequences come through whole. Escaping a text twice does change it, so callers pass raw text.
std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Appends to out without clearing it; three bytes become four digits. The first digit needs no
// mask because v stays below 2^24.
void AppendBase64(const std::uint8_t* bytes, std::size_t size, std::string& out)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left over and the group is padded with equals signs. A single byte 4D
    // makes v 4D0000, whose digits 19 and 16 give "TQ==".
    if (i < size) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// The template with its @NAME@ markers replaced in one pass, so that no
// text put in is searched again.
std::string Filled(const std::string& text, const std::vector<std::pair<std::string, const std::string*>>& fields)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', from)) {
        // Only the text up to the very next @ counts as a name. If it is unknown, a single @ is
        // copied and the search resumes right after it, so in "a@b@TITLE@" the second @ can still
        // open the marker TITLE.
        const std::size_t end = text.find('@', at + 1);
        const std::string* value = nullptr;
        if (end != std::string::npos)
            for (const auto& [name, field] : fields)
                if (text.compare(at + 1, end - at - 1, name) == 0)
                    value = field;
        out.append(text, from, at - from);
        if (value == nullptr) {
            out += '@';
            from = at + 1;
        } else {
            out += *value;
            from = end + 1;
        }
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

std::string CheckPageOptions(const PageOptions& options)
{
    // The count is ignored when all views are wanted, so it is not checked then.
    if (!options.allViews && (options.viewCount < 2 || options.viewCount > kMaxCount))
        return "the number of views must be from 2 to " + std::to_string(kMaxCount);
    if (options.width < kMinWidth || options.width > kMaxWidth)
        return "the width must be from " + std::to_string(kMinWidth) + " to " + std::to_string(kMaxWidth) + " pixels";
    // Written as a negated range so that a NaN fails it as well.
    if (!(options.holopixelMm >= 0.1 && options.holopixelMm <= 10.0))
        return "the holopixel size must be from 0.1 to 10 mm";
    return {};
}

ExportStatus ExportWebPage(const std::uint8_t* data, std::size_t size, OutputFile& out,
                           const PageOptions& options, const ExportProgress& progress)
{
    if (!CheckPageOptions(options).empty())
        return ExportErrc::BadOptions;
    CheckedPreview preview;
    std::uint32_t first = 0, last = 0;
    if (const ExportStatus checked = CheckPreviewSpan(data, size, false, preview, first, last, options.span); !checked)
        return checked;
    const PreviewFileHeader& header = preview.header;
    // Both ends belong to the range, hence the + 1: views 100 to 189 are 90 views.
    const std::vector<std::uint32_t> shown =
        SpreadViews(first, last, options.allViews ? last - first + 1 : options.viewCount);

    // The canvas at the hologram's aspect.
    const std::uint32_t width = options.width;
    // A view of 400 by 300 at width 720 gives height 540. A very flat view still gets one row, and
    // the cap of 15360 below stays under WebP's limit of 16383 pixels a side.
    const auto height = static_cast<std::uint32_t>(
        std::max(1.0, std::round(static_cast<double>(width) * header.viewHeight / header.viewWidth)));
    if (height > kMaxWidth * 4)
        return ExportErrc::TooLarge;

    // The views are encoded on every CPU the process may use and put on the
    // page in order; only this thread reports, one step at a time.
    const auto total = static_cast<std::uint32_t>(shown.size());
    // The status starts as Stopped, so a slot that no worker has filled cannot pass for an encoded
    // view when the page is joined.
    struct Encoded {
        ExportStatus status = ExportErrc::Stopped;
        std::string base64;
    };
    std::vector<Encoded> encoded(total);
    // next hands out each index once, done counts the finished views, and failed tells the other
    // workers to quit early.
    std::atomic<std::uint32_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::uint32_t reported = 0;
    const auto report = [&](std::uint32_t upTo) {
        while (reported < upTo && !progress.Stopping())
            progress.Advance(++reported, total);
    };
    // The view and rgb buffers belong to the calling worker and are reused from one view to the
    // next. Only the worker that claimed i writes to encoded[i], so the slots need no lock.
    const auto encode = [&](std::uint32_t i, DecodedView& view, std::vector<std::uint8_t>& rgb) -> ExportStatus {
        DecodeAt(preview, shown[i], view);
        if (const ExportStatus scaled = Scaled(view, width, height, rgb); !scaled)
            return scaled;
        std::uint8_t* webp = nullptr;
        const std::size_t bytes = WebPEncodeRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                                static_cast<int>(width * 3), kWebpQuality, &webp);
        // Takes ownership before the size is tested, so the WebP bytes are released even if
        // AppendBase64 throws.
        const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(webp, WebPFree);
        if (bytes == 0)
            return ExportErrc::Encoder;
        AppendBase64(webp, bytes, encoded[i].base64);
        return {};
    };
    const unsigned threads = std::min<unsigned>(UsableCpuCount(), std::max<std::uint32_t>(total, 1));
    RunOnThreads(threads, [&](unsigned t) noexcept {
        DecodedView view;
        std::vector<std::uint8_t> rgb;
        // A stop or a failure is noticed between views; a view already begun is finished first.
        for (std::uint32_t i = next++; i < total && !failed && !progress.Stopping(); i = next++) {
            try {
                // The worker function is noexcept, so an exception leaving it would end the
                // process. Running out of memory is caught here and becomes the view's status.
                encoded[i].status = encode(i, view, rgb);
            } catch (const std::bad_alloc&) {
                encoded[i].status = ExportErrc::OutOfMemory;
            }
            if (!encoded[i].status)
                failed = true;
            ++done;
            // Only worker 0 reports, which lets reported be a plain integer. It may announce
            // several steps at once when other workers have finished views in the meantime.
            if (t == 0)
                report(done);
        }
    });
    // Catches up on views that finished after worker 0 last reported.
    report(done);
    std::string images;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (progress.Stopping())
            return ExportErrc::Stopped;
        if (!encoded[i].status)
            return encoded[i].status;
        // The view's index for the page's script; no visitor reads it.
        images += "<img alt=\"\" data-view=\"" + std::to_string(shown[i]) +
                  "\" src=\"data:image/webp;base64,";
        images += encoded[i].base64;
        images += "\">\n";
        // Swapping with an empty string gives the memory back at once, where clear() would usually
        // keep it, so the encoded views are not all held twice.
        std::string().swap(encoded[i].base64);
    }

    // Filled inserts values as they are, so the title is escaped here, once, before it goes into
    // both TITLE and FACTS.
    const std::string title = Escaped(options.title.empty() ? std::string("Hologram") : options.title);
    // As the viewer's overlay states it.
    const std::string facts =
        title + " Hologram\n" + SizeCaption(header.viewWidth, header.viewHeight, options.holopixelMm, ", ");
    const std::string widthText = std::to_string(width), heightText = std::to_string(height);
    // The field list holds pointers to std::string, so the constants are copied into named strings
    // that live until Filled returns.
    const std::string style = kPageStyle, script = kPageScript;
    const std::string page = Filled(kPageTemplate, {{"STYLE", &style},
                                                    {"SCRIPT", &script},
                                                    {"TITLE", &title},
                                                    {"FACTS", &facts},
                                                    {"WIDTH", &widthText},
                                                    {"HEIGHT", &heightText},
                                                    {"VIEWS", &images}});
    if (progress.Stopping())
        return ExportErrc::Stopped;
    return WriteWhole(out, reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
}

// Gives callers the same escaping the page title gets. PageOptions::title must not be passed
// through it first, or its ampersands would be escaped twice.
std::string PageText(const std::string& text)
{
    return Escaped(text);
}
