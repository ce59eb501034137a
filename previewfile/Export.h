#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Export of a preview for people who have no viewer: one view as a PNG at its
// texture size, or a looping animated WebP that sweeps across the views. The
// preview is given as the whole file's bytes (a mapped file or the built-in
// sample); it is checked whole before anything is decoded.

// One view decoded: textureWidth x textureHeight pixels, top row first,
// 3 bytes a pixel (R, G, B).
struct DecodedView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// What an export did; `problem` says, for people, what went wrong.
struct ExportOutcome {
    bool ok = false;
    std::string problem;
};

// Decodes view `index` (0 is the first of the file) of the preview bytes.
ExportOutcome DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view);

// Writes view `index` of the preview bytes as a PNG file at `outPath`.
ExportOutcome ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index,
                            const std::string& outPath);

struct SweepOptions {
    int framesPerSecond = 30;
    double secondsOneWay = 3.0;
    float quality = 85.0f;  // lossy WebP quality, 0..100
    // Every view; by default the sweep keeps to the lit views (LitViews.h).
    bool allViews = false;
};

// The views shown by a sweep across `viewCount` views: framesPerSecond x
// secondsOneWay frames from the first view to the last (views chosen evenly),
// then back, without showing either end twice in a row, so that the loop is
// seamless. Runs of the same view are left in; the encoder joins them.
std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options);
// The same from view `first` to view `last` (none when last < first).
std::vector<std::uint32_t> SweepViewSequence(std::uint32_t first, std::uint32_t last, const SweepOptions& options);

// Writes the sweep of the preview bytes as a looping animated WebP at
// `outPath`, at the texture size. Consecutive frames of the same view become
// one frame that is shown for as long.
ExportOutcome ExportSweepWebp(const std::uint8_t* data, std::size_t size, const std::string& outPath,
                              const SweepOptions& options = {});

// Runs `exportBytes` on a preview file's bytes, mapped read-only meanwhile.
using ExportBytes = std::function<ExportOutcome(const std::uint8_t* data, std::size_t size)>;
ExportOutcome ExportFromFile(const std::string& previewPath, const ExportBytes& exportBytes);

// The same from a preview file, mapped read-only while it is exported.
ExportOutcome ExportViewPngFromFile(const std::string& previewPath, std::uint32_t index, const std::string& outPath);
ExportOutcome ExportSweepWebpFromFile(const std::string& previewPath, const std::string& outPath,
                                      const SweepOptions& options = {});
