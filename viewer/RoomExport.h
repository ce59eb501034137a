#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/Export.h"
#include "export/RoomOptions.h"
#include "viewer/Camera.h"
#include "viewer/PreviewRenderer.h"

class MessageSink;
class OutputFile;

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
    // preview bytes. On failure `problem` says why, for people. `lit`: the
    // views' lit range when the caller already has it (a viewer showing the
    // same preview), so that the views are not scanned again for it.
    ExportStatus Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options, std::string& problem,
                      const std::optional<LitRange>& lit = std::nullopt);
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
    static std::uint32_t SceneWidth(std::uint32_t height);

private:
    PreviewRenderer renderer_;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> scene_;
};

// One frame from `camera` as a PNG through `out` (an open writer), committed.
ExportStatus ExportRoomPng(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera,
                           OutputFile& out);

// The sweep across the lit views at the camera's distance as an MP4 through
// `out` (an open writer), committed; sides rounded down to even ones.
ExportStatus ExportRoomVideo(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera,
                             const RoomOptions& options, OutputFile& out, const ExportProgress& progress = {});
