#include "export/ExportRequest.h"

#include <cerrno>
#include <cstdint>
#include <functional>

#include "export/ExportSupport.h"
#include "platform/MappedFile.h"
#include "platform/OutputFile.h"
#include "previewfile/ViewNumbers.h"

using namespace exportsupport;

namespace {

// Runs `work` on a preview file's bytes, mapped read-only meanwhile.
ExportStatus WithMappedFile(const std::string& previewPath,
                            const std::function<ExportStatus(const std::uint8_t*, std::size_t)>& work)
{
    MappedFile file;
    switch (file.Open(previewPath)) {
    case MappedFile::Result::Ok: break;
    case MappedFile::Result::OpenFailed:
        return errno == ENOENT ? ExportStatus(ExportErrc::NotFound) : ExportStatus(ExportErrc::CannotOpen, errno);
    case MappedFile::Result::MappingFailed: return ExportErrc::NotRegular;
    case MappedFile::Result::ViewFailed: return {ExportErrc::CannotOpen, errno};
    }
    if (file.Size() > SIZE_MAX)
        return ExportErrc::TooLarge;
    return work(file.Data(), static_cast<std::size_t>(file.Size()));
}

// The view a View export takes: the one asked for, else the middle lit one.
// A number that names no view is told with the range there is.
ExportStatus ExportChosenView(const std::uint8_t* data, std::size_t size, const ViewChoice& choice, OutputFile& out,
                              std::string& detail)
{
    CheckedPreview preview;
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    if (choice.given) {
        std::uint32_t index = 0;
        if (!ViewIndexOf(choice.number, preview.header.viewCount, index)) {
            detail = "view " + std::to_string(choice.number) + "; its views are " +
                     ViewRangeText(preview.header.viewCount);
            return ExportErrc::NoSuchView;
        }
        return ExportCheckedViewPng(preview, index, out);
    }
    const LitRange lit = choice.allViews ? LitRange{} : LitViewsOf(preview);
    return ExportCheckedViewPng(preview, lit.Middle(preview.header.viewCount), out);
}

ExportStatus Make(const ExportRequest& request, const std::uint8_t* data, std::size_t size, OutputFile& out,
                  const ExportProgress& progress, std::string& detail)
{
    const std::string title = PreviewTitle(request.previewPath);
    switch (request.kind) {
    case ExportKind::View: return ExportChosenView(data, size, request.view, out, detail);
    case ExportKind::Sweep: return ExportSweepWebp(data, size, out, request.sweep, progress);
    case ExportKind::Video: return ExportSweepVideo(data, size, out, request.video, progress);
    case ExportKind::Page: {
        PageOptions page = request.page;
        page.title = title;
        return ExportWebPage(data, size, out, page, progress);
    }
    case ExportKind::Sheet: {
        SheetOptions sheet = request.sheet;
        sheet.title = title;
        return ExportProofSheet(data, size, out, sheet, progress);
    }
    case ExportKind::RoomStill:
    case ExportKind::RoomVideo:
        if (request.roomDrawing == nullptr)
            return ExportErrc::Encoder;
        return request.roomDrawing->Export(data, size, request.room, request.kind == ExportKind::RoomVideo, out,
                                           progress, detail);
    }
    return ExportErrc::BadOptions;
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
    case ExportKind::Video: return "video";
    case ExportKind::Sheet: return "proof sheet";
    default: return "image";
    }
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
    std::string detail;
    const auto make = [&](const std::uint8_t* data, std::size_t size) {
        return Make(request, data, size, out, progress, detail);
    };
    ExportStatus status;
    if (!request.previewPath.empty()) {
        status = WithMappedFile(request.previewPath, make);
    } else if (request.sampleData == nullptr) {
        problem = "the sample preview is missing";
        return ExportErrc::NotFound;
    } else {
        status = make(request.sampleData, request.sampleSize);
    }
    if (status.Code() == ExportErrc::Write || status.Code() == ExportErrc::Exists)
        problem = out.Error();
    else if (status.Code() == ExportErrc::NoModule)
        problem = Describe(status);  // not a fault of the preview
    else if (!status)
        problem = request.previewPath.empty() ? Describe(status) : request.previewPath + ": " + Describe(status);
    if (!status && !detail.empty())
        problem += (problem.empty() ? "" : ": ") + detail;
    return status;
}
