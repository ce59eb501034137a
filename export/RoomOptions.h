#pragma once
#include <cstdint>
#include <string>

#include "export/ExportSpan.h"

// The room as the viewer shows it (wall, floor, frame, hologram, and the
// overlay unless it is left out), drawn off-screen by the viewer's own
// renderer at a size of its own (the scene at 4:3 and full height, centred
// on black, as the view places its control), as a still or as a video in
// which the camera sweeps across the lit views and back. The drawing is the
// viewer's (RoomDrawing in ExportRequest.h); the options are checked here so
// that a front end can refuse them without it.
struct RoomOptions {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    bool overlay = true;
    // The video: frames per second, seconds across the lit views (it comes
    // back in as many).
    int framesPerSecond = 30;
    double secondsOneWay = 3.0;
    // The hologram's size in the room and in the overlay.
    float holopixelMm = 0.8f;
    // The preview's name in the overlay (empty: the sample's text).
    std::string name;
    // The video's camera sweeps across these views (unset: across the lit ones).
    ExportSpan span;
};

inline constexpr std::uint32_t kMinRoomSide = 64;
inline constexpr std::uint32_t kMaxRoomWidth = 7680;
inline constexpr std::uint32_t kMaxRoomHeight = 4320;

// Empty when the options are fine, else a message for people. The video's
// timing is checked as the sweep video's is.
std::string CheckRoomOptions(const RoomOptions& options, bool video);
