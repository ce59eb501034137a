#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/Export.h"

// The sweep across the lit views and back as an H.264 MP4.
struct VideoOptions {
    int framesPerSecond = 30;
    double secondsOneWay = 3.0;    // across the lit views; the video goes there and back
    std::uint32_t width = 0;       // 0: the texture's width; height follows the aspect; both made even
    bool allViews = false;
    ExportSpan span;  // set: these views, whatever allViews says
};

// Empty when the options are fine, else a message for people.
std::string CheckVideoOptions(const VideoOptions&);

// Writes the video of the preview bytes through `out`, an open writer, and commits it.
ExportStatus ExportSweepVideo(const std::uint8_t* data, std::size_t size, OutputFile& out,
                              const VideoOptions&, const ExportProgress& = {});
