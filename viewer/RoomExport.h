#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "previewfile/Export.h"
#include "viewer/Camera.h"
#include "viewer/PreviewRenderer.h"

class MessageSink;
class PreviewFileWriter;

// The room as the viewer shows it (wall, floor, frame, hologram, and the
// overlay unless it is left out), drawn off-screen by the viewer's own
// renderer at a size of its own (the scene at 4:3 and full height, centred
// on black, as the view places its control), as a still or as a video in which the
// camera sweeps across the lit views and back.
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
};

inline constexpr std::uint32_t kMinRoomSide = 64;
inline constexpr std::uint32_t kMaxRoomWidth = 7680;
inline constexpr std::uint32_t kMaxRoomHeight = 4320;

// Empty when the options are fine, else a message for people. The video's
// timing is checked as the sweep video's is.
std::string CheckRoomOptions(const RoomOptions& options, bool video);

// The camera positions of the room video's frames: framesPerSecond x
// secondsOneWay frames from the low end to the high one, then back without
// showing either end twice in a row, so that it loops.
std::vector<float> RoomSweepPositions(float low, float high, const RoomOptions& options);

// The pixels of the frame last drawn: width x height x 3 bytes (R, G, B),
// top row first; false when they cannot be read.
using ReadRoomFrame = std::function<bool(std::vector<std::uint8_t>& rgb)>;

// A renderer of its own on `device` (a device that draws off-screen) with a
// preview's views loaded. Not thread-safe: the device's thread only.
class RoomScene {
public:
    RoomScene(gfx::Device& device, MessageSink& messages, ResourceFinder findResource);

    // The device at options.width x height, the scene, and the views of the
    // preview bytes. On failure `problem` says why, for people.
    ExportStatus Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options, std::string& problem);
    // Draws one frame from `camera`.
    void Draw(const Camera& camera);
    // The frame last drawn as the window shows it: the scene at 4:3 and
    // full height, centred on black (cut at both sides when narrower), in
    // rgb (width x height x 3, top row first).
    bool Frame(const ReadRoomFrame& read, std::vector<std::uint8_t>& rgb);
    PreviewRenderer& Renderer() { return renderer_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    // The scene's own size, that of the device's back buffer.
    static std::uint32_t SceneWidth(std::uint32_t height) { return (height * 4 + 1) / 3; }

private:
    PreviewRenderer renderer_;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> scene_;
};

// One frame from `camera` as a PNG through `out` (an open writer), committed.
ExportStatus ExportRoomPng(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera,
                           PreviewFileWriter& out);

// The sweep across the lit views at the camera's distance as an MP4 through
// `out` (an open writer), committed; sides rounded down to even ones.
ExportStatus ExportRoomVideo(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera,
                             const RoomOptions& options, PreviewFileWriter& out, const ExportProgress& progress = {});
