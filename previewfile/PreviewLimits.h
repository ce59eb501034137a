#pragma once
#include <cstdint>
#include <string>

#include "previewfile/PreviewFile.h"

// What a preview may ask of the machine that opens it. The file format
// allows 65535 textures of up to 65535 x 65535 pixels; a file within the
// format can still be far beyond what a viewer can hold, and a sparse file of
// a few megabytes on disk can describe tens of gigabytes of textures.

// The largest texture side the viewer creates.
inline constexpr std::uint32_t kMaxViewerTextureSide = 8192;

// The textures of a preview may take at most this share of the memory the
// machine can give: the graphics driver keeps its own copy of every texture
// beside the one it draws from, and the rest of the program and the system
// need room too.
inline constexpr std::uint64_t kTextureMemoryDivisor = 2;

// Memory the machine can give now, in bytes (what the system reports as
// available); 0 when it cannot be told.
std::uint64_t AvailableMemoryBytes();

// Address space this process may still take under its limit (ulimit -v);
// UINT64_MAX when there is no limit.
std::uint64_t AddressSpaceLeftBytes();

// Bytes the preview's textures take once loaded: viewCount blobs of
// blobSize bytes (64-bit; cannot wrap).
std::uint64_t PreviewTextureBytes(const PreviewFileHeader& header);

// Why the viewer cannot open a preview with this header, for people; empty
// when it can. Checks the device's largest texture side and the memory rule
// (textures within 1 / kTextureMemoryDivisor of `availableBytes`; an
// `availableBytes` of 0 means unknown and skips that rule).
std::string PreviewOpenProblem(const PreviewFileHeader& header, std::uint64_t availableBytes,
                               std::uint32_t maxTextureSide = kMaxViewerTextureSide);

// The stored views a preview may hold: the creator stores every second of
// its 1280 views; a single view shows no parallax.
inline constexpr std::uint16_t kMinPreviewViews = 2;
inline constexpr std::uint16_t kMaxPreviewViews = 640;

// Why the viewer cannot show a preview with this header, for people; empty
// when it can: a view size of 0, fewer than kMinPreviewViews or more than
// kMaxPreviewViews views, a texture side of 0, and what PreviewOpenProblem
// refuses. --info refuses these too (JudgePreviewFile).
std::string PreviewShowProblem(const PreviewFileHeader& header, std::uint64_t availableBytes,
                               std::uint32_t maxTextureSide = kMaxViewerTextureSide);

// The verdict on a checked file for `marnox-create --info`: a file that is
// whole and consistent is still refused (ok false, the reason in text) when
// the creation run could not have made it and the viewer cannot open it
// (PreviewShowProblem). Textures off the size rule that the viewer shows
// are accepted, saying so.
struct PreviewVerdict {
    bool ok = false;
    std::string text;  // one line for people
};
PreviewVerdict JudgePreviewFile(const PreviewFileCheck& check, std::uint64_t availableBytes);
