#pragma once
// What every export shares with its callers: the decoded view, why an export
// failed, and how a long one reports and is stopped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Status.h"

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
    InputChanged,  // the preview file was rewritten or cut short while it was read; nothing was written
    SheetTooLarge, // the proof sheet's grid and cell width give more than a sheet may have a side
    VideoMemory,   // the video at its size needs more memory than is left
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
