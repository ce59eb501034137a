// marnox-create: the creation engine from a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cli/CreateRun.h"
#include "creation/ImageSet.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"

namespace {

const char* const kHelp =
    "Usage: marnox-create FOLDER [-o FILE.trv] [--engine NAME]\n"
    "       marnox-create --report FOLDER\n"
    "       marnox-create --info FILE.trv\n"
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
    "  --engine NAME    how the preview is made: direct (the default) assembles\n"
    "                   each stored view straight from the images in memory;\n"
    "                   channel-files goes through temporary channel files in\n"
    "                   the image folder. Both write the same file.\n"
    "  --report FOLDER  print the image set report: image count, format, size in\n"
    "                   pixels and the hologram size in millimetres for the\n"
    "                   holopixel sizes 0.5, 0.8 and 1.6 mm. Exit status 0 when an\n"
    "                   image set was found, 1 otherwise.\n"
    "  --info FILE.trv  print the preview file's header fields and whether the\n"
    "                   file is whole and consistent. Exit status 0 when it is,\n"
    "                   1 otherwise.\n"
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

}  // namespace

int main(int argc, char** argv)
{
    // --engine NAME may stand anywhere; it is taken out before the rest is read.
    CreationEngine engine = CreationEngine::Direct;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine") != 0)
            continue;
        if (i + 1 >= argc || !ParseCreationEngine(argv[i + 1], engine)) {
            std::fprintf(stderr, "marnox-create: --engine takes direct or channel-files\n");
            return 2;
        }
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        --i;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--report") == 0)
        return Report(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--info") == 0)
        return Info(argv[2]);
    if ((argc == 2 || (argc == 4 && std::strcmp(argv[2], "-o") == 0)) && argv[1][0] != '-')
        return CreatePreview(FolderArgument(argv[1]), argc == 4 ? argv[3] : "", engine);
    std::fputs(kHelp, stderr);
    return 2;
}
