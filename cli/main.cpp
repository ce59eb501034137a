// marnox-create: the creation engine from a terminal.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/CreateRun.h"
#include "cli/ExportRoom.h"
#include "cli/Options.h"
#include "creation/Geometry.h"
#include "previewfile/Export.h"
#include "previewfile/ExportPage.h"
#include "previewfile/ExportSheet.h"
#include "previewfile/ExportVideo.h"
#include "previewfile/LitViews.h"
#include "previewfile/PreviewFacts.h"
#include "previewfile/PreviewFileReader.h"
#include "previewfile/PreviewLimits.h"

namespace {

// The header fields of a preview file, one a line, then the verdict. The
// fields only of a header that agrees with itself: of any other file they
// would be invented numbers, so the verdict stands alone.
int Info(const std::string& path)
{
    const PreviewFileReader reader(path);
    const PreviewFileCheck& check = reader.Check();
    if (check.headerConsistent) {
        const PreviewFileHeader& h = check.header;
        // What the creator stores: every second one of the views it makes.
        const std::string stored = h.viewCount == kViewCount / 2
                                       ? " (" + std::to_string(kViewCount / 2) + " of the " +
                                             std::to_string(kViewCount) + " views are stored, every second one)"
                                       : std::string();
        std::printf("viewCount: %u%s\nviewWidth: %u\nviewHeight: %u\nblobSize: %u\ntextureWidth: %u\n"
                    "textureHeight: %u\n",
                    unsigned{h.viewCount}, stored.c_str(), unsigned{h.viewWidth}, unsigned{h.viewHeight},
                    unsigned{h.blobSize}, unsigned{h.textureWidth}, unsigned{h.textureHeight});
    }
    const PreviewVerdict verdict = JudgePreviewFile(check, AvailableMemoryBytes());
    // Of a whole file, what it holds as people read it (the viewer's File >
    // Properties shows the same), between the fields and the verdict.
    PreviewFacts facts;
    std::string problem;
    if (verdict.ok && GatherPreviewFacts(path, facts, problem)) {
        const std::string lines = PreviewFactsText(facts);
        std::printf("\n");
        for (std::size_t begin = 0, end; (end = lines.find('\n', begin)) != std::string::npos; begin = end + 1)
            std::printf("%s\n", Printable(lines.substr(begin, end - begin)).c_str());
        std::printf("\n");
    }
    const std::string text = check.headerRead && !check.headerConsistent ? "not a preview file: " + verdict.text
                                                                          : verdict.text;
    std::printf("%s\n", Printable(text).c_str());
    std::fflush(stdout);
    return verdict.ok ? 0 : 1;
}

// The middle lit view (of all views with allViews) as a PNG.
ExportStatus ExportMiddleView(const std::string& previewPath, const std::string& outPath, bool allViews,
                              bool replace, std::string& problem)
{
    return ExportPreviewFile(previewPath, outPath, replace,
                             [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& out) -> ExportStatus {
                                 PreviewFileReader reader(data, size);
                                 if (!reader.Status())
                                     return ExportErrc::NotPreview;
                                 LitRange lit;
                                 std::string litProblem;
                                 if (!allViews && !FindLitRange(reader, lit, litProblem))
                                     return ExportErrc::NotPreview;
                                 return ExportViewPng(data, size, lit.Middle(reader.ViewCount()), out);
                             },
                             problem);
}

// An export's outcome: nothing on success, the reason on standard error
// (naming the file it concerns: the preview, or the output).
int Exported(const ExportStatus& status, const std::string& problem)
{
    if (!status) {
        std::string text = problem;
        if (status.Code() == ExportErrc::Exists)
            text += " Use --force to replace it.";
        std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(text).c_str());
        return 1;
    }
    return 0;
}

// The preview's name for a page or sheet: its file name without the folder
// and the extension.
std::string PreviewTitle(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// The web page, the sweep video or the proof sheet of a preview file.
int ExportShared(const CliOptions& options)
{
    const std::string& preview = options.operands[0];
    PageOptions page = options.page;
    SheetOptions sheet = options.sheet;
    page.title = sheet.title = PreviewTitle(preview);
    std::string problem;
    const ExportStatus status = ExportPreviewFile(
        preview, options.operands[1], options.force,
        [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& out) {
            switch (options.mode) {
            case CliMode::ExportPage: return ExportWebPage(data, size, out, page);
            case CliMode::ExportVideo: return ExportSweepVideo(data, size, out, options.video);
            default: return ExportProofSheet(data, size, out, sheet);
            }
        },
        problem,
        options.mode == CliMode::ExportPage    ? "web page"
        : options.mode == CliMode::ExportVideo ? "video"
                                               : "proof sheet");
    return Exported(status, problem);
}

}  // namespace

int main(int argc, char** argv)
{
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgramName, Printable(error).c_str(), kProgramName);
        return 2;
    }
    switch (options.mode) {
    case CliMode::Help:
        std::fputs(HelpText(), stdout);
        return 0;
    case CliMode::Version:
        std::printf("%s (Marnox) %s\n", kProgramName, MARNOX_VERSION);
        return 0;
    case CliMode::Info:
        return Info(options.operands.front());
    case CliMode::Report:
        return ReportFolders(options);
    case CliMode::ExportView: {
        std::string problem;
        const ExportStatus status =
            options.viewGiven
                ? ExportViewPngFromFile(options.operands[0], options.viewIndex, options.operands[1], options.force,
                                        problem)
                : ExportMiddleView(options.operands[0], options.operands[1], options.allViews, options.force, problem);
        return Exported(status, problem);
    }
    case CliMode::ExportSweep: {
        SweepOptions sweep;
        sweep.allViews = options.allViews;
        std::string problem;
        const ExportStatus status =
            ExportSweepWebpFromFile(options.operands[0], options.operands[1], options.force, problem, sweep);
        return Exported(status, problem);
    }
    case CliMode::ExportPage:
    case CliMode::ExportVideo:
    case CliMode::ExportSheet:
        return ExportShared(options);
    case CliMode::ExportRoom:
        return ExportRoomFromTerminal(options);
    case CliMode::Create:
        break;
    }
    return CreatePreviews(options);
}
