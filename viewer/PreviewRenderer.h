#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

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
// thread); only `busy` is also set and cleared by the preview loading thread.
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
    std::size_t TextureCount() const { return textureList_.size(); }

    // Releases everything the device made, then the device itself.
    void Teardown();

    // Waits of the lost-device loop, replaceable so that tests need not wait:
    // sleep for the given milliseconds; handle at most one pending message.
    std::function<void(int milliseconds)> sleep;
    std::function<void()> handleOneMessage;

    // Device-side state.
    gfx::WindowHandle windowHandle = nullptr;
    int width = 0;
    int height = 0;
    int halfWidth = 0;
    int halfHeight = 0;
    std::atomic<bool> busy{false};
    std::string statusText = "No errors.";
    gfx::PresentParameters presentParameters{};
    gfx::CreationParameters creationParameters{};

    // Scene state.
    std::string hologramName;
    std::uint16_t hologramWidth = 400;
    std::uint16_t hologramHeight = 300;
    float holopixelSize = 0.8f;
    float cameraX = 0.0f;
    float cameraDistance = 2.6f;
    std::string overlayText;
    glm::mat4 world{1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};

    // Frames drawn so far, counted at each successful present.
    std::uint64_t framesPresented = 0;

    gfx::Device& Device() { return device_; }
    std::optional<SceneResource> FindResource(std::string_view type, int id) const
    {
        return findResource_ ? findResource_(type, id) : std::nullopt;
    }
    gfx::Handle TextureAt(std::size_t index) const { return textureList_.at(index).Get(); }

private:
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

    gfx::Object wallQuad_, floorQuad_, frameQuad_, hologramQuad_;
    gfx::Object wallTexture_, floorTexture_, frameTexture_;
    gfx::Object font_;
    std::vector<gfx::Object> textureList_;
};
