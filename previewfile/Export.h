#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Status.h"

class PreviewFileWriter;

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

// Why an export failed.
enum class ExportErrc {
    None,
    NotFound,      // the preview file is not there
    CannotOpen,    // it cannot be opened or read into memory
    NotRegular,    // it is not a regular file, or empty
    NotPreview,    // it is not a whole, consistent preview file
    NoViews,       // it holds no views
    TooLarge,      // its textures are larger than an export takes
    NoSuchView,    // the view asked for is not in it
    BadOptions,    // options out of range (each export's Check...Options says which)
    OutOfMemory,
    Encoder,       // the image encoder failed
    Write,         // the output could not be written (the writer's Error() says why)
    Exists,        // a file is under the output's name, and replacing it was not allowed
    Stopped,       // the user stopped it; nothing was written
    NoModule,      // the module that makes it (video.so, room.so) cannot be loaded
};

// How a long export reports and is stopped.
struct ExportProgress {
    // Called from the exporting thread: done of total steps. May be empty.
    std::function<void(std::uint32_t done, std::uint32_t total)> advance;
    // When set and true, the export ends with ExportErrc::Stopped and writes nothing.
    const std::atomic<bool>* stop = nullptr;

    bool Stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
    void Advance(std::uint32_t done, std::uint32_t total) const
    {
        if (advance)
            advance(done, total);
    }
};

using ExportStatus = Status<ExportErrc>;

// For people: what went wrong, with the system's reason when there is one.
std::string Describe(const ExportStatus& status);

// Decodes view `index` (0 is the first of the file) of the preview bytes.
ExportStatus DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view);

// Writes view `index` of the preview bytes as a PNG file through `out`, an
// open writer, and commits it.
ExportStatus ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index, PreviewFileWriter& out);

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

// Writes the sweep of the preview bytes as a looping animated WebP through
// `out`, an open writer, at the texture size, and commits it. Consecutive
// frames of the same view become one frame that is shown for as long.
ExportStatus ExportSweepWebp(const std::uint8_t* data, std::size_t size, PreviewFileWriter& out,
                             const SweepOptions& options = {});

// Runs `exportBytes` on a preview file's bytes, mapped read-only meanwhile.
using ExportBytes = std::function<ExportStatus(const std::uint8_t* data, std::size_t size)>;
ExportStatus ExportFromFile(const std::string& previewPath, const ExportBytes& exportBytes);

// An export from a preview file into a writer of its own: the output is
// checked (the preview itself, folders, devices, pipes and sockets are
// never replaced, an existing file only with `replace`) and its temporary
// file made before the preview is read. On a failure `problem` says, for
// people, what failed and names the file it concerns.
using ExportInto = std::function<ExportStatus(const std::uint8_t* data, std::size_t size, PreviewFileWriter& out)>;
// `noun` names the output in the problem ("the image OUT.png").
ExportStatus ExportPreviewFile(const std::string& previewPath, const std::string& outPath, bool replace,
                               const ExportInto& work, std::string& problem, const std::string& noun = "image");
ExportStatus ExportViewPngFromFile(const std::string& previewPath, std::uint32_t index, const std::string& outPath,
                                   bool replace, std::string& problem);
ExportStatus ExportSweepWebpFromFile(const std::string& previewPath, const std::string& outPath, bool replace,
                                     std::string& problem, const SweepOptions& options = {});
