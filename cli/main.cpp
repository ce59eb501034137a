// marnox-create: the creation engine from a terminal.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cli/CreateRun.h"
#include "creation/ImageSet.h"
#include "platform/Sinks.h"
#include "previewfile/Export.h"
#include "previewfile/PreviewFile.h"

namespace {

const char* const kHelp =
    "Usage: marnox-create FOLDER [-o FILE.trv]\n"
    "       marnox-create --report FOLDER\n"
    "       marnox-create --info FILE.trv\n"
    "       marnox-create --export-view K FILE.trv OUT.png\n"
    "       marnox-create --export-sweep FILE.trv OUT.webp\n"
    "\n"
    "Examines a folder of numbered viewpoint images (BMP, JPEG or PNG, one per\n"
    "viewpoint, in viewpoint order) as the Create Preview dialog does, or checks\n"
    "a preview file.\n"
    "\n"
    "  FOLDER [-o FILE.trv]\n"
    "                   print the image set report, then create the preview\n"
    "                   file FILE.trv (by default the folder's name with .trv,\n"
    "                   in the current folder) as the Create Preview dialog\n"
    "                   does. Progress goes to standard error; Ctrl+C stops the\n"
    "                   run. Exit status 0 only when the preview file was\n"
    "                   written.\n"
    "  --report FOLDER  print the image set report: image count, format, size in\n"
    "                   pixels and the hologram size in millimetres for the\n"
    "                   holopixel sizes 0.5, 0.8 and 1.6 mm. Exit status 0 when an\n"
    "                   image set was found, 1 otherwise.\n"
    "  --info FILE.trv  print the preview file's header fields and whether the\n"
    "                   file is whole and consistent. Exit status 0 when it is,\n"
    "                   1 otherwise.\n"
    "  --export-view K FILE.trv OUT.png\n"
    "                   write view K of the preview file (0 is the first) as a\n"
    "                   PNG image at the size of its texture.\n"
    "  --export-sweep FILE.trv OUT.webp\n"
    "                   write a looping animated WebP image that sweeps from the\n"
    "                   first view to the last and back, 3 s each way at 30\n"
    "                   frames a second.\n"
    "  --help           show this text\n";

class StdoutTextSink final : public TextSink {
public:
    void SetText(const std::string& text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

// A folder named on the command line gets one trailing separator, as a folder
// picked with Browse does.
std::string FolderArgument(const char* arg)
{
    std::string folder(arg);
    struct stat st {};
    if (!folder.empty() && folder.back() != '/' && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        folder += '/';
    return folder;
}

int Report(const char* folderArg)
{
    ImageSetState state;
    state.imageFolder = FolderArgument(folderArg);
    StdoutTextSink info;
    NullImageSink preview;
    const bool found = DiscoverImageSet(state, info, preview);
    if (!found)
        std::fputc('\n', stdout);
    std::fflush(stdout);
    return found ? 0 : 1;
}

// The header fields of a preview file, one a line, then the verdict.
int Info(const char* path)
{
    const PreviewFileCheck check = CheckPreviewFile(path);
    if (check.headerRead) {
        const PreviewFileHeader& h = check.header;
        std::printf("viewCount: %u\nviewWidth: %u\nviewHeight: %u\nblobSize: %u\ntextureWidth: %u\ntextureHeight: %u\n",
                    unsigned{h.viewCount}, unsigned{h.viewWidth}, unsigned{h.viewHeight}, unsigned{h.blobSize},
                    unsigned{h.textureWidth}, unsigned{h.textureHeight});
    }
    std::printf("%s\n", check.ok ? "whole and consistent" : check.problem.c_str());
    std::fflush(stdout);
    return check.ok ? 0 : 1;
}

// A view number: decimal digits only, within 32 bits.
bool ParseViewIndex(const char* text, std::uint32_t& index)
{
    std::uint64_t value = 0;
    if (*text == '\0')
        return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    index = static_cast<std::uint32_t>(value);
    return true;
}

int Exported(const ExportOutcome& outcome, const char* previewPath)
{
    if (!outcome.ok) {
        std::fprintf(stderr, "marnox-create: %s: %s\n", previewPath, outcome.problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--report") == 0)
        return Report(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--info") == 0)
        return Info(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--export-view") == 0) {
        std::uint32_t index = 0;
        if (!ParseViewIndex(argv[2], index)) {
            std::fprintf(stderr, "marnox-create: %s is not a view number\n", argv[2]);
            return 2;
        }
        return Exported(ExportViewPngFromFile(argv[3], index, argv[4]), argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--export-sweep") == 0)
        return Exported(ExportSweepWebpFromFile(argv[2], argv[3]), argv[2]);
    if ((argc == 2 || (argc == 4 && std::strcmp(argv[2], "-o") == 0)) && argv[1][0] != '-')
        return CreatePreview(FolderArgument(argv[1]), argc == 4 ? argv[3] : "");
    std::fputs(kHelp, stderr);
    return 2;
}
