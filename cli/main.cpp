// marnox-create: the creation engine from a terminal.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/CreateRun.h"
#include "cli/Options.h"
#include "previewfile/Export.h"
#include "previewfile/PreviewFileReader.h"
#include "previewfile/PreviewLimits.h"

namespace {

// The header fields of a preview file, one a line, then the verdict.
int Info(const std::string& path)
{
    const PreviewFileReader reader(path);
    // The verdict says what is wrong, from the check itself; the header is
    // shown whenever it could be read, even of a damaged file.
    const PreviewFileCheck& check = reader.Check();
    if (check.headerRead) {
        const PreviewFileHeader& h = check.header;
        std::printf("viewCount: %u\nviewWidth: %u\nviewHeight: %u\nblobSize: %u\ntextureWidth: %u\ntextureHeight: %u\n",
                    unsigned{h.viewCount}, unsigned{h.viewWidth}, unsigned{h.viewHeight}, unsigned{h.blobSize},
                    unsigned{h.textureWidth}, unsigned{h.textureHeight});
    }
    const PreviewVerdict verdict = JudgePreviewFile(check, AvailableMemoryBytes());
    std::printf("%s\n", Printable(verdict.text).c_str());
    std::fflush(stdout);
    return verdict.ok ? 0 : 1;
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
            ExportViewPngFromFile(options.operands[0], options.viewIndex, options.operands[1], options.force, problem);
        return Exported(status, problem);
    }
    case CliMode::ExportSweep: {
        std::string problem;
        const ExportStatus status =
            ExportSweepWebpFromFile(options.operands[0], options.operands[1], options.force, problem);
        return Exported(status, problem);
    }
    case CliMode::Create:
        break;
    }
    return CreatePreviews(options);
}
