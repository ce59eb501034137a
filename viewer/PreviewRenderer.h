#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "previewfile/LitViews.h"
#include "viewer/Camera.h"
#include "viewer/gfx/Device.h"

class MessageSink;

// Bytes of a built-in resource, found by type and number; nothing when the
// program has no such resource, a null pointer when it cannot be loaded.
struct SceneResource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
using ResourceFinder = std::function<std::optional<SceneResource>(std::string_view type, int id)>;

inline constexpr int kWallTextureId = 311;
inline constexpr int kFloorTextureId = 312;
inline constexpr int kFrameTextureId = 313;
inline constexpr int kSamplePreviewId = 316;

// The drawing side of the preview control: device, scene, camera, overlay,
// status text, busy flag and the list of view textures.
//
// Every member function runs on the thread that owns the device (the UI
// thread), except SetLoadRunning and Busy, which the preview loading thread
// may call too. The setters of what a frame shows return whether a new frame
// is needed; the control draws one only then.
class PreviewRenderer {
public:
    PreviewRenderer(gfx::Device& device, MessageSink& messages, ResourceFinder findResource);
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Device lifecycle and frames.
    void InitDevice(gfx::WindowHandle window, int width, int height);
    // False (after a message naming the texture) when it cannot be made.
    [[nodiscard]] bool LoadSceneTexture(int id);
    void RenderFrame();
    bool BeginFrame();
    void WaitForDeviceAndReset();
    bool PostReset();

    // Scene.
    gfx::HResult BuildScene();
    bool RebuildHologramQuads();
    gfx::HResult DrawScene();
    void DrawOverlay(int x, const std::string& text);

    // Texture list.
    bool SetHologram(const std::string& name, std::uint16_t viewWidth, std::uint16_t viewHeight);
    bool AddViewTexture(const std::uint8_t* bytes, std::size_t blobSize, std::uint16_t textureWidth,
                        std::uint16_t textureHeight);
    void ClearTextureList();
    // The depth map's colours (straight-alpha RGBA, top row first) blended
    // over the hologram until cleared or a new preview's list is made.
    // False (with the status text) when the device cannot make it.
    bool SetDepthOverlay(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
    void ClearDepthOverlay() { depthOverlay_.Reset(); }
    bool HasDepthOverlay() const { return static_cast<bool>(depthOverlay_); }
    // A load's list laid out before its views arrive: `count` empty slots,
    // each filled by PlaceViewTexture in whatever order the loader picks, so
    // that the view on show can come first. While the load runs a frame
    // shows the view the camera selects or, while that one is missing, the
    // nearest one on the device; black while none is. EndPlacedViews drops
    // the slots left empty, so the list is the views made, in file order.
    void ExpectViews(std::size_t count);
    bool PlaceViewTexture(std::size_t index, const std::uint8_t* bytes, std::size_t blobSize,
                          std::uint16_t textureWidth, std::uint16_t textureHeight);
    void EndPlacedViews();
    // The slot a frame draws now, or nothing when no view is on the device.
    std::optional<std::size_t> DrawnViewIndex() const;
    std::size_t TextureCount() const { return textureList_.size(); }
    // The views of the texture list that carry picture; set by the loader
    // once the list is whole, emptied with it.
    void SetLitRange(const LitRange& range) { litRange_ = range; }
    const LitRange& LitViews() const { return litRange_; }

    // Releases everything the device made, then the device itself.
    void Teardown();

    // The camera. Each setter returns whether the camera moved.
    const Camera& GetCamera() const { return camera_; }
    bool SetCameraX(float x) { return camera_.SetX(x); }
    bool SetCameraDistance(float distance) { return camera_.SetDistance(distance); }
    bool SetCamera(const Camera& camera) { return camera_.Set(camera); }
    // The holopixel size in mm; whether it changed. The hologram's quads and
    // the overlay take it at their next rebuild (RebuildHologramQuads).
    bool SetHolopixelSize(float size);
    // Whether frames carry the overlay (the name and size); they do unless
    // told otherwise. Whether it changed.
    bool SetOverlayShown(bool shown);
    bool OverlayShown() const { return overlayShown_; }

    // A frame while busy shows the black background alone: while the device
    // is lost, and while a preview loads until its first view is placed
    // (see ExpectViews).
    // The loader says when its load starts and ends; the lost-device loop
    // keeps its own part, so neither clears the other's.
    bool Busy() const { return busy_.load() != 0; }
    void SetLoadRunning(bool running);

    // What the scene shows and the last failure, for the host and tests.
    const std::string& StatusText() const { return statusText_; }
    const std::string& HologramName() const { return hologramName_; }
    std::uint16_t HologramWidth() const { return hologramWidth_; }
    std::uint16_t HologramHeight() const { return hologramHeight_; }
    float HolopixelSize() const { return holopixelSize_; }
    const std::string& OverlayText() const { return overlayText_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int HalfWidth() const { return halfWidth_; }
    int HalfHeight() const { return halfHeight_; }
    const gfx::PresentParameters& PresentParameters() const { return presentParameters_; }
    // Frames drawn so far, counted at each successful present.
    std::uint64_t FramesPresented() const { return framesPresented_; }
    // Of those, the frames that showed a view of the hologram.
    std::uint64_t ViewFramesPresented() const { return viewFramesPresented_; }

    // Waits of the lost-device loop, replaceable so that tests need not wait:
    // sleep for the given milliseconds; handle at most one pending message.
    void SetSleep(std::function<void(int milliseconds)> sleep) { sleep_ = std::move(sleep); }
    void SetMessageHandler(std::function<void()> handleOneMessage) { handleOneMessage_ = std::move(handleOneMessage); }

    gfx::Device& Device() { return device_; }
    std::optional<SceneResource> FindResource(std::string_view type, int id) const
    {
        return findResource_ ? findResource_(type, id) : std::nullopt;
    }
    gfx::Handle TextureAt(std::size_t index) const { return textureList_.at(index).Get(); }

private:
    // The parts of busy_.
    static constexpr unsigned kLoadRunning = 1;
    static constexpr unsigned kDeviceLost = 2;

    gfx::HResult CreateQuad(gfx::Object& slot, const gfx::Vertex (&vertices)[4]);
    gfx::HResult CreateHologramAndFrameQuads();
    gfx::HResult CreateFloorAndWallQuads();
    gfx::HResult SetStates();
    void CreateOverlayFont();
    gfx::HResult DrawQuad(const gfx::Object& quad, gfx::Handle texture);
    void ShowMessage(const std::string& text);
    void ReleaseScene();

    gfx::Device& device_;
    MessageSink& messages_;
    ResourceFinder findResource_;
    bool direct3d_ = false;
    bool inLostDeviceLoop_ = false;
    std::function<void(int milliseconds)> sleep_;
    std::function<void()> handleOneMessage_;

    // Device-side state.
    gfx::WindowHandle windowHandle_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int halfWidth_ = 0;
    int halfHeight_ = 0;
    std::atomic<unsigned> busy_{0};
    std::string statusText_ = "No errors.";
    gfx::PresentParameters presentParameters_{};
    gfx::CreationParameters creationParameters_{};
    std::uint64_t framesPresented_ = 0;
    std::uint64_t viewFramesPresented_ = 0;
    bool viewDrawn_ = false;  // by the last DrawScene

    // Scene state.
    std::string hologramName_;
    std::uint16_t hologramWidth_ = 400;
    std::uint16_t hologramHeight_ = 300;
    float holopixelSize_ = 0.8f;
    Camera camera_;
    std::string overlayText_;
    bool overlayShown_ = true;

    gfx::Object wallQuad_, floorQuad_, frameQuad_, hologramQuad_;
    gfx::Object wallTexture_, floorTexture_, frameTexture_;
    gfx::Object font_;
    std::vector<gfx::Object> textureList_;
    std::size_t viewsPlaced_ = 0;  // slots filled since ExpectViews; kept to the next list
    LitRange litRange_;
    gfx::Object depthOverlay_;
};
