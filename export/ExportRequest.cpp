#include "export/ExportRequest.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <new>

#include "export/ExportSupport.h"
#include "platform/MappedFile.h"
#include "platform/OutputFile.h"
#include "previewfile/ViewNumbers.h"

using namespace exportsupport;

namespace {

// Maps a preview file read-only for the work.
ExportStatus MapPreview(const std::string& previewPath, MappedFile& file)
{
    switch (file.Open(previewPath)) {
    case MappedFile::Result::Ok: break;
    case MappedFile::Result::OpenFailed:
        return errno == ENOENT ? ExportStatus(ExportErrc::NotFound) : ExportStatus(ExportErrc::CannotOpen, errno);
    case MappedFile::Result::MappingFailed: return ExportErrc::NotRegular;
    case MappedFile::Result::ViewFailed: return {ExportErrc::CannotOpen, errno};
    }
    if (file.Size() > SIZE_MAX)
        return ExportErrc::TooLarge;
    return {};
}

// The views the request's range names, as indices; NoSuchView, told with
// the range there is, when it names views the preview does not hold.
ExportStatus ResolveRange(const CheckedPreview& preview, const RangeChoice& range, bool allViews, ExportSpan& span,
                          std::string& detail)
{
    const std::uint32_t count = preview.header.viewCount;
    span.set = true;
    if (range.given) {
        if (!ViewIndexOf(range.first, count, span.first) || !ViewIndexOf(range.last, count, span.last) ||
            span.first > span.last) {
            detail = "views " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                     "; its views are " + ViewRangeText(count);
            return ExportErrc::NoSuchView;
        }
        return {};
    }
    ViewSpan(preview, range.all || allViews, span.first, span.last);
    return {};
}

// The view a View export takes: the one asked for, else the middle lit one
// (or the middle of the range asked for).
// A number that names no view is told with the range there is.
ExportStatus ExportChosenView(const std::uint8_t* data, std::size_t size, const ViewChoice& choice,
                              const RangeChoice& range, OutputFile& out, std::string& detail)
{
    CheckedPreview preview;
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    if (!choice.given && range.given) {
        ExportSpan span;
        if (const ExportStatus resolved = ResolveRange(preview, range, false, span, detail); !resolved)
            return resolved;
        return ExportCheckedViewPng(preview, span.first + (span.last - span.first) / 2, out);
    }
    if (choice.given) {
        std::uint32_t index = 0;
        if (!ViewIndexOf(choice.number, preview.header.viewCount, index)) {
            detail = "view " + std::to_string(choice.number) + "; its views are " +
                     ViewRangeText(preview.header.viewCount);
            return ExportErrc::NoSuchView;
        }
        return ExportCheckedViewPng(preview, index, out);
    }
    const LitRange lit = choice.allViews || range.all ? LitRange{} : LitViewsOf(preview);
    return ExportCheckedViewPng(preview, lit.Middle(preview.header.viewCount), out);
}

ExportStatus Make(const ExportRequest& request, const std::uint8_t* data, std::size_t size, OutputFile& out,
                  const ExportProgress& progress, std::string& detail)
{
    const std::string title = PreviewTitle(request.previewPath);
    if (request.kind == ExportKind::View)
        return ExportChosenView(data, size, request.view, request.range, out, detail);
    // The span, chosen once for every kind.
    ExportSpan span;
    {
        CheckedPreview preview;
        if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
            return checked;
        const bool allViews = (request.kind == ExportKind::Sweep && request.sweep.allViews) ||
                              (request.kind == ExportKind::Video && request.video.allViews);
        if (const ExportStatus resolved = ResolveRange(preview, request.range, allViews, span, detail); !resolved)
            return resolved;
    }
    switch (request.kind) {
    case ExportKind::View: break;
    case ExportKind::Sweep: {
        SweepOptions sweep = request.sweep;
        sweep.span = span;
        return ExportSweepWebp(data, size, out, sweep, progress);
    }
    case ExportKind::Video: {
        VideoOptions video = request.video;
        video.span = span;
        return ExportSweepVideo(data, size, out, video, progress);
    }
    case ExportKind::Page: {
        PageOptions page = request.page;
        page.title = title;
        page.span = span;
        return ExportWebPage(data, size, out, page, progress);
    }
    case ExportKind::Sheet: {
        SheetOptions sheet = request.sheet;
        sheet.title = title;
        sheet.span = span;
        return ExportProofSheet(data, size, out, sheet, progress);
    }
    case ExportKind::RoomStill:
    case ExportKind::RoomVideo: {
        if (request.roomDrawing == nullptr)
            return ExportErrc::Encoder;
        RoomOptions room = request.room;
        room.span = span;
        return request.roomDrawing->Export(data, size, room, request.kind == ExportKind::RoomVideo, out, progress,
                                           detail);
    }
    }
    return ExportErrc::BadOptions;
}

// A failed allocation anywhere in the work is the export's want of memory,
// not the end of the program.
ExportStatus MakeOrRunOut(const ExportRequest& request, const std::uint8_t* data, std::size_t size, OutputFile& out,
                          const ExportProgress& progress, std::string& detail)
{
    try {
        return Make(request, data, size, out, progress, detail);
    } catch (const std::bad_alloc&) {
        return {ExportErrc::OutOfMemory, ENOMEM};
    }
}

}  // namespace

std::string PreviewTitle(const std::string& previewPath)
{
    const std::size_t slash = previewPath.find_last_of('/');
    std::string name = slash == std::string::npos ? previewPath : previewPath.substr(slash + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

const char* ExportNoun(ExportKind kind)
{
    switch (kind) {
    case ExportKind::Page: return "web page";
    case ExportKind::Video:
    case ExportKind::RoomVideo: return "video";
    case ExportKind::Sheet: return "proof sheet";
    default: return "image";
    }
}

std::string CheckExportName(ExportKind kind, const std::string& outPath)
{
    const char* wanted = ".png";
    const char* format = "is written as PNG";
    switch (kind) {
    case ExportKind::View: format = "the view is written as PNG"; break;
    case ExportKind::Sheet: format = "the proof sheet is written as PNG"; break;
    case ExportKind::RoomStill: format = "the room is written as PNG"; break;
    case ExportKind::Sweep: wanted = ".webp", format = "the sweep is written as animated WebP"; break;
    case ExportKind::Video: wanted = ".mp4", format = "the video is written as MP4"; break;
    case ExportKind::RoomVideo: wanted = ".mp4", format = "the room video is written as MP4"; break;
    case ExportKind::Page: wanted = ".html", format = "the web page is written as HTML"; break;
    }
    const std::size_t slash = outPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? outPath : outPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name without an extension is the user's to choose.
    if (extension.empty() || extension == wanted || (kind == ExportKind::Page && extension == ".htm"))
        return {};
    return outPath + ": the name must end in " + wanted + (kind == ExportKind::Page ? " or .htm" : "") + " (" +
           format + ")";
}

ExportStatus RunExport(const ExportRequest& request, const ExportProgress& progress, std::string& problem)
{
    problem.clear();
    // The output is checked (the preview itself, folders, devices, pipes and
    // sockets are never replaced) and its temporary file made before the
    // preview is read.
    OutputFile out;
    WriteTargetRules rules;
    if (!request.previewPath.empty())
        rules.inputs.push_back(request.previewPath);
    rules.replace = request.replace;
    const std::string noun = request.noun.empty() ? std::string(ExportNoun(request.kind)) : request.noun;
    if (const OutputStatus opened = out.Open(request.outPath, rules, noun); !opened) {
        problem = out.Error();
        return opened.Code() == OutputErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    }
    // A target that may not be written is told first; the temporary file goes.
    if (std::string refused = CheckExportName(request.kind, request.outPath); !refused.empty()) {
        problem = std::move(refused);
        return ExportErrc::BadOptions;
    }
    std::string detail;
    ExportStatus status;
    // The preview is the user's file: a new run may rewrite it meanwhile.
    // What was read of a changed file is not trusted, and a stop that comes
    // after the work still keeps the file from taking its name.
    MappedFile mapped;
    out.WithdrawWhen([&] { return mapped.Changed() || progress.Stopping(); });
    if (!request.previewPath.empty()) {
        status = MapPreview(request.previewPath, mapped);
        if (status)
            status = MakeOrRunOut(request, mapped.Data(), static_cast<std::size_t>(mapped.Size()), out, progress, detail);
        if (mapped.Changed())
            status = ExportErrc::InputChanged;
    } else if (request.sampleData == nullptr) {
        problem = "the sample preview is missing";
        return ExportErrc::NotFound;
    } else {
        status = MakeOrRunOut(request, request.sampleData, request.sampleSize, out, progress, detail);
    }
    if (!status && progress.Stopping() && status.Code() != ExportErrc::InputChanged)
        status = ExportErrc::Stopped;
    if (status.Code() == ExportErrc::Stopped)
        problem = "the export was stopped; the " + noun + " " + request.outPath + " was not written";
    else if (status.Code() == ExportErrc::Write || status.Code() == ExportErrc::Exists)
        problem = out.Error();
    else if (status.Code() == ExportErrc::VideoMemory || status.Code() == ExportErrc::SheetTooLarge ||
             status.Code() == ExportErrc::OutOfMemory) {
        problem = "the " + noun + " " + request.outPath + ": " + Describe(status);  // its size, not the preview's
        if (status.Code() == ExportErrc::OutOfMemory && detail.empty())
            detail = "free some memory, or make a smaller one";
    }
    else if (status.Code() == ExportErrc::Encoder &&
             (request.kind == ExportKind::Video || request.kind == ExportKind::RoomVideo))
        // The preview was read; it is the encoder that gave up, and it does
        // so above all when it cannot get the memory it asks for.
        problem = "the " + noun + " " + request.outPath +
                  " could not be encoded: the H.264 encoder failed, most often for want of memory; take a smaller "
                  "width or free some memory";
    else if (status.Code() == ExportErrc::NoModule)
        problem = Describe(status);  // not a fault of the preview
    else if (!status)
        problem = request.previewPath.empty() ? Describe(status) : request.previewPath + ": " + Describe(status);
    if (!status && !detail.empty())
        problem += (problem.empty() ? "" : ": ") + detail;
    return status;
}
