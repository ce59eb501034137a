#pragma once
// The resource generator: paints every built-in resource and turns it into
// the bytes the program embeds. Deterministic: the same bytes at every run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Image;

namespace resgen {

struct GeneratedFile {
    std::string name;  // e.g. "311.dds"
    std::vector<std::uint8_t> bytes;
};

// The sample preview's fixed layout.
inline constexpr std::uint16_t kSampleViewWidth = 1600, kSampleViewHeight = 788;

// Every resource, in a fixed order: 311.dds, 312.dds, 313.dds, 315.bmp,
// 316.trv, 128.png (256 x 256) and the smaller icons 128-16.png, 128-32.png,
// 128-48.png.
std::vector<GeneratedFile> GenerateResources();

// The sizes of the preview file's icon in the icon theme.
inline constexpr int kFileIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The files of the desktop integration, installed but not embedded:
// application-x-marnox-preview-SIZE.png for each of kFileIconSizes, and
// marnox.svg, the program's icon as a scalable drawing.
std::vector<GeneratedFile> GenerateDesktopFiles();

// Writes the files into `folder`; false with a reason when one cannot be
// written.
bool WriteFiles(const std::string& folder, const std::vector<GeneratedFile>& files, std::string& problem);

// Decodes a DXT1 TextureBlob back into an image, for looking at it; an image
// of 0 x 0 when the blob is not one.
Image DecodeTextureBlob(const std::uint8_t* blob, std::size_t size);

// PNG of RGBA pixels, rows from the top.
std::vector<std::uint8_t> EncodeRgbaPng(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace resgen
