#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "export/Export.h"

class OutputFile;

// RGB frames (top row first, 3 bytes a pixel) to an H.264 MP4 in yuv420p
// with its index at the front (faststart), so that browsers and phones play
// it while it loads. The packets go to the output as they come, and the
// index is moved to the front there at the end.
class Mp4Encoder {
public:
    Mp4Encoder();
    ~Mp4Encoder();
    Mp4Encoder(const Mp4Encoder&) = delete;
    Mp4Encoder& operator=(const Mp4Encoder&) = delete;

    // Sides must be even and >= 2 (callers round down); fps > 0. The MP4
    // goes to `out` (not committed: the caller commits), which must outlive
    // the encoder.
    ExportStatus Open(std::uint32_t width, std::uint32_t height, int framesPerSecond, OutputFile& out);
    // One frame of the size given to Open.
    ExportStatus AddFrame(const std::uint8_t* rgb, std::size_t rowBytes);
    // Ends the stream and completes the MP4 in the output.
    ExportStatus Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
