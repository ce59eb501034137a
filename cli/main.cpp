// marnox-create: the creation engine from a terminal.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/CreateRun.h"
#include "cli/DepthRun.h"
#include "cli/ExportReport.h"
#include "cli/ExportRoom.h"
#include "cli/Options.h"
#include "creation/Geometry.h"
#include "export/ExportRequest.h"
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

// The exports of a preview file into OUT, each made by one request.
int ExportFromTerminal(const CliOptions& options)
{
    ExportRequest request;
    switch (options.mode) {
    case CliMode::ExportView: request.kind = ExportKind::View; break;
    case CliMode::ExportSweep: request.kind = ExportKind::Sweep; break;
    case CliMode::ExportPage: request.kind = ExportKind::Page; break;
    case CliMode::ExportVideo: request.kind = ExportKind::Video; break;
    default: request.kind = ExportKind::Sheet; break;
    }
    request.previewPath = options.operands[0];
    request.outPath = options.operands[1];
    request.replace = options.force;
    request.view.given = options.viewGiven;
    request.view.number = options.viewNumber;
    request.view.allViews = options.allViews;
    request.range = ExportRange(options);
    request.sweep.allViews = options.allViews;
    request.sweep.secondsOneWay = options.video.secondsOneWay;
    request.sweep.framesPerSecond = options.video.framesPerSecond;
    request.video = options.video;
    request.page = options.page;
    request.sheet = options.sheet;
    if (options.mode == CliMode::ExportSheet && options.sheetDepth) {
        std::string error;
        if (!PreviewDepthCaption(request.previewPath, options.sheet.holopixelMm, request.sheet.depthText, error)) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(error).c_str());
            return 1;
        }
    }
    return RunTerminalExport(request, options.quiet);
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
    case CliMode::Depth:
        return ReportFolders(options);
    case CliMode::ExportView:
    case CliMode::ExportSweep:
    case CliMode::ExportPage:
    case CliMode::ExportVideo:
    case CliMode::ExportSheet:
        return ExportFromTerminal(options);
    case CliMode::ExportRoom:
        return ExportRoomFromTerminal(options);
    case CliMode::ExportDepth:
        return ExportDepthFromTerminal(options);
    case CliMode::Create:
        break;
    }
    return CreatePreviews(options);
}
