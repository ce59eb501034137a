#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportSpan.h"
#include "export/ExportStatus.h"

class OutputFile;

// Export of a preview for people who have no viewer: one view as a PNG at its
// texture size, or a looping animated WebP that sweeps across the views. The
// preview is given as the whole file's bytes (a mapped file or the built-in
// sample); it is checked whole before anything is decoded. The front ends
// reach every export through one request (ExportRequest.h).

// Decodes view `index` (0 is the first of the file) of the preview bytes.
ExportStatus DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view);

// Writes view `index` of the preview bytes as a PNG file through `out`, an
// open writer, and commits it.
ExportStatus ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index, OutputFile& out);

struct SweepOptions {
    int framesPerSecond = 30;
    double secondsOneWay = 3.0;
    float quality = 85.0f;  // lossy WebP quality, 0..100
    // Every view; by default the sweep keeps to the views that show most of
    // the picture (LitViews.h).
    bool allViews = false;
    ExportSpan span;  // set: these views, whatever allViews says
};

// The views shown by a sweep across `viewCount` views: framesPerSecond x
// secondsOneWay frames from the first view to the last (views chosen evenly),
// then back, without showing either end twice in a row, so that the loop is
// seamless. Runs of the same view are left in; the encoder joins them.
std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options);
// The same from view `first` to view `last` (none when last < first).
std::vector<std::uint32_t> SweepViewSequence(std::uint32_t first, std::uint32_t last, const SweepOptions& options);

// Writes the sweep of the preview bytes as a looping animated WebP through
// `out`, an open writer, at the texture size, and commits it. Consecutive
// frames of the same view become one frame that is shown for as long.
ExportStatus ExportSweepWebp(const std::uint8_t* data, std::size_t size, OutputFile& out,
                             const SweepOptions& options = {}, const ExportProgress& progress = {});
