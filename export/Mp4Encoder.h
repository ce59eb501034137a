#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "export/Export.h"

class OutputFile;

// RGB frames (top row first, 3 bytes a pixel) to an H.264 MP4 in yuv420p
// with its index at the front (faststart), so that browsers and phones play
// it while it loads. The MP4 is made in memory and written whole at the end.
class Mp4Encoder {
public:
    Mp4Encoder();
    ~Mp4Encoder();
    Mp4Encoder(const Mp4Encoder&) = delete;
    Mp4Encoder& operator=(const Mp4Encoder&) = delete;

    // Sides must be even and >= 2 (callers round down); fps > 0.
    ExportStatus Open(std::uint32_t width, std::uint32_t height, int framesPerSecond);
    // One frame of the size given to Open.
    ExportStatus AddFrame(const std::uint8_t* rgb, std::size_t rowBytes);
    // Ends the stream and writes the whole MP4 through `out` (not committed: the caller commits).
    ExportStatus Finish(OutputFile& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
