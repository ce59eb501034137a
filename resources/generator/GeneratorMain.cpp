// marnox-resources OUTDIR [--docs DOCDIR]: writes the built-in resources into
// OUTDIR, with the icons the desktop integration installs; with --docs also decoded pictures of them for the documentation.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/Image.h"
#include "previewfile/PreviewFile.h"
#include "resources/generator/Generate.h"
#include "resources/generator/RoomPreview.h"

namespace {

// Cuts one texture blob out of a larger buffer, decodes it and saves it as PNG. The range test
// comes before the pointer is formed, so a buffer that ends too early gives false. A shrink of 2
// halves both sides by integer division, while 1 skips the resampling.
bool SaveDecoded(const std::vector<std::uint8_t>& blob, std::size_t offset, std::size_t size, int shrink,
                 const std::string& path)
{
    if (offset + size > blob.size())
        return false;
    Image image = resgen::DecodeTextureBlob(blob.data() + offset, size);
    if (shrink > 1 && !image.Resample(image.Width() / shrink, image.Height() / shrink))
        return false;
    return static_cast<bool>(image.Save(path, ImageFormat::PNG));
}

// The preview file's icon at three sizes, and the scalable program icon.
bool WriteDesktopPictures(const std::string& folder)
{
    std::vector<resgen::GeneratedFile> shown;
    // The returned vector lives until the loop ends, so chosen files can be moved out of it. The
    // dash and dot around each number tie the match to a whole size.
    for (resgen::GeneratedFile& f : resgen::GenerateDesktopFiles())
        if (f.name.find("-128.") != std::string::npos || f.name.find("-32.") != std::string::npos ||
            f.name.find("-16.") != std::string::npos || f.name == "marnox.svg")
            shown.push_back(std::move(f));
    std::string problem;
    return resgen::WriteFiles(folder, shown, problem);
}

// Relies on the fixed order of GenerateResources: three textures, the splash, the sample, then the
// icons. Once `ok` is false no further picture is saved, but those already written stay.
bool WriteDocs(const std::string& folder, const std::vector<resgen::GeneratedFile>& files)
{
    bool ok = SaveDecoded(files[0].bytes, 0, files[0].bytes.size(), 2, folder + "/wall-311.png") &&
              SaveDecoded(files[1].bytes, 0, files[1].bytes.size(), 2, folder + "/floor-312.png") &&
              SaveDecoded(files[2].bytes, 0, files[2].bytes.size(), 2, folder + "/frame-313.png");
    const std::vector<std::uint8_t>& sample = files[4].bytes;
    PreviewFileHeader header;
    ok = ok && ReadPreviewFileHeader(sample.data(), sample.size(), header);
    // First, middle and last blob: with 93 views these are 0, 46 and 92, where SampleCameraX gives
    // 1, 0 and -1. Blobs lie end to end after the header, blobSize apart.
    for (int k : {0, header.viewCount / 2, header.viewCount - 1})
        ok = ok && SaveDecoded(sample, kPreviewFileHeaderSize + std::size_t(k) * header.blobSize, header.blobSize, 1,
                               folder + "/sample-316-blob" + std::to_string(k) + ".png");
    // The room as the viewer shows it, from two camera positions.
    auto decode = [&](std::size_t i) { return resgen::DecodeTextureBlob(files[i].bytes.data(), files[i].bytes.size()); };
    const Image wall = decode(0), floor = decode(1), frame = decode(2);
    auto view = [&](int k) {
        return resgen::DecodeTextureBlob(sample.data() + kPreviewFileHeaderSize + std::size_t(k) * header.blobSize,
                                         header.blobSize);
    };
    // Testing `ok` first means view() uses blobSize only after the header was read.
    // SampleCameraX(74) is about -0.61 and SampleCameraX(23) is 0.5, opposite in sign to the
    // room's cameraX because that camera has world -x on its right.
    ok = ok && resgen::RenderRoomPreview(wall, floor, frame, view(74), 0.6f, 2.6f).Save(folder + "/room.png", ImageFormat::PNG) &&
         resgen::RenderRoomPreview(wall, floor, frame, view(23), -0.5f, 1.5f)
             .Save(folder + "/room-near.png", ImageFormat::PNG);
    Image splash;
    ok = ok && splash.Decode(files[3].bytes.data(), files[3].bytes.size(), ImageFormat::BMP) &&
         splash.Save(folder + "/splash-315.png", ImageFormat::PNG);
    std::string problem;
    // The icons are already PNG, so their bytes are written unchanged under new names.
    return ok && resgen::WriteFiles(folder, {{"icon-128.png", files[5].bytes}, {"icon-128-16.png", files[6].bytes},
                                             {"icon-128-32.png", files[7].bytes}},
                                    problem) &&
           WriteDesktopPictures(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    // argv[2] is looked at only when argc is 4. Wrong usage exits with 2, a failure later on with
    // 1.
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--docs") == 0)) {
        std::fprintf(stderr, "usage: marnox-resources OUTDIR [--docs DOCDIR]\n");
        return 2;
    }
    std::vector<resgen::GeneratedFile> files;
    try {
        files = resgen::GenerateResources();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marnox-resources: %s\n", e.what());
        return 1;
    }
    std::string problem;
    if (!resgen::WriteFiles(argv[1], files, problem) ||
        !resgen::WriteFiles(argv[1], resgen::GenerateDesktopFiles(), problem)) {
        std::fprintf(stderr, "marnox-resources: %s\n", problem.c_str());
        return 1;
    }
    // Runs last, so when the pictures fail the resources are already in OUTDIR.
    if (argc == 4 && !WriteDocs(argv[3], files)) {
        std::fprintf(stderr, "marnox-resources: cannot write the pictures into %s\n", argv[3]);
        return 1;
    }
    return 0;
}
