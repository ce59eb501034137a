/*
 * Draws the preview as textured quads through a gfx::Device: wall, frame, one hologram view chosen
 * by the camera's x, floor, then the overlay text. InitDevice creates the device and the scene,
 * and SetHologram must come before a preview's views, since it clears the list and resizes the
 * quads. The views are then either appended one by one, or placed by index into slots reserved
 * beforehand and closed up at the end. RenderFrame draws and presents, and rebuilds the device's
 * objects when the device was lost. The bits of busy_, one for a running load and one for a lost
 * device, decide whether a frame stays black.
 */
#include "viewer/PreviewRenderer.h"

#include <chrono>
#include <cstring>
#include <vector>
#include <thread>

#include "platform/Sinks.h"
#include "viewer/SceneMath.h"
#include "viewer/StoreIfChanged.h"

namespace {

using gfx::HResult;

// Vertices in strip order: left-bottom, left-top, right-bottom, right-top.
void QuadVertices(gfx::Vertex (&v)[4], float x0, float x1, float y0, float y1, float z, bool mirroredUV)
{
    // Hologram and frame carry u = 1 on the left so that they read unmirrored
    // from the camera, which sees world -x on the right.
    const float uLeft = mirroredUV ? 1.0f : 0.0f;
    const float uRight = mirroredUV ? 0.0f : 1.0f;
    // v is 1 at the bottom and 0 at the top, so the picture's first row lies along y1.
    v[0] = {x0, y0, z, uLeft, 1.0f};
    v[1] = {x0, y1, z, uLeft, 0.0f};
    v[2] = {x1, y0, z, uRight, 1.0f};
    v[3] = {x1, y1, z, uRight, 0.0f};
}

void FloorVertices(gfx::Vertex (&v)[4])
{
    v[0] = {-1.0f, -0.5f, 0.0f, 0.0f, 1.0f};
    v[1] = {-1.0f, -0.5f, 2.0f, 0.0f, 0.0f};
    v[2] = {1.0f, -0.5f, 0.0f, 1.0f, 1.0f};
    v[3] = {1.0f, -0.5f, 2.0f, 1.0f, 0.0f};
}

// A failure text with ReasonText in place of its %s.
std::string WithReason(std::string text, HResult code)
{
    // Only the first %s is replaced; a text without one comes back unchanged and the code is not
    // shown.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, ReasonText(code));
    return text;
}

}  // namespace

PreviewRenderer::PreviewRenderer(gfx::Device& device, MessageSink& messages, ResourceFinder findResource)
    : device_(device), messages_(messages), findResource_(std::move(findResource))
{
    // With these defaults the wait for a lost device blocks the drawing thread and handles no
    // messages between its tries.
    sleep_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    handleOneMessage_ = [] {};
}

// Teardown calls into the device, so the device must outlive the renderer.
PreviewRenderer::~PreviewRenderer() { Teardown(); }

void PreviewRenderer::ShowMessage(const std::string& text) { messages_.ShowMessage(text); }

void PreviewRenderer::InitDevice(gfx::WindowHandle window, int w, int h)
{
    if (window == nullptr) {
        statusText_ = "Handler to parent window is not defined (NULL).";
        return;
    }
    windowHandle_ = window;
    width_ = w;
    height_ = h;
    // Whole-number halves: a width of 801 gives 400, and the overlay is then placed from x = 420.
    halfWidth_ = w / 2;
    halfHeight_ = h / 2;

    // Kept as a flag so that Teardown releases it even when a later step here fails.
    direct3d_ = device_.CreateDirect3D();
    if (!direct3d_) {
        statusText_ = "Failed to create 3D Device.";
        ShowMessage(statusText_);
        return;
    }
    gfx::DisplayMode mode;
    HResult hr = device_.GetAdapterDisplayMode(mode);
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to get adapter display mode. %s", hr);
        ShowMessage(statusText_);
        return;
    }

    // Creating the device asks for the display mode once more.
    hr = device_.GetAdapterDisplayMode(mode);
    if (gfx::Failed(hr)) {
        ShowMessage("create error");
        // Sends the failed query through the same switch as a failed CreateDevice, where it ends
        // in the default case.
        hr = gfx::E_FAIL;
    } else {
        // Kept in a member because WaitForDeviceAndReset resets the device with these same
        // parameters.
        presentParameters_ = {};
        presentParameters_.backBufferFormat = mode.format;
        presentParameters_.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        presentParameters_.windowed = true;
        presentParameters_.enableAutoDepthStencil = true;
        presentParameters_.autoDepthStencilFormat = gfx::D3DFMT_D24S8;
        creationParameters_ = {};
        creationParameters_.adapter = 0;
        creationParameters_.deviceType = gfx::D3DDEVTYPE_HAL;
        creationParameters_.focusWindow = windowHandle_;
        creationParameters_.behaviorFlags = gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        hr = device_.CreateDevice(creationParameters_, presentParameters_);
    }
    if (gfx::Failed(hr)) {
        switch (hr) {
        case gfx::D3DERR_OUTOFVIDEOMEMORY: ShowMessage("Error: D3DERR_OUTOFVIDEOMEMORY"); break;
        case gfx::D3DERR_DEVICELOST: ShowMessage("Error: D3DERR_DEVICELOST"); break;
        case gfx::D3DERR_NOTAVAILABLE: ShowMessage("Error: D3DERR_NOTAVAILABLE"); break;
        case gfx::D3DERR_INVALIDCALL: ShowMessage("Error: D3DERR_INVALIDCALL"); break;
        default: ShowMessage("Error: Default"); break;
        }
        return;
    }

    hr = BuildScene();
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to create sprite buffer. %s", hr);
        ShowMessage(statusText_);
        return;
    }
    statusText_ = "No errors.";
}

// Fills `slot` with a new vertex buffer. The slot is emptied first and takes the buffer only after
// lock, copy and unlock have all succeeded, so on failure it is empty and never holds a
// half-written quad.
gfx::HResult PreviewRenderer::CreateQuad(gfx::Object& slot, const gfx::Vertex (&vertices)[4])
{
    slot.Reset();
    gfx::Handle buffer = 0;
    HResult hr = device_.CreateVertexBuffer(sizeof vertices, buffer);
    if (gfx::Failed(hr))
        return hr;
    // Owns the buffer from here on, so that the early returns below release it.
    gfx::Object owned(device_, buffer);
    void* data = nullptr;
    hr = device_.LockVertexBuffer(buffer, &data);
    if (gfx::Failed(hr))
        return hr;
    std::memcpy(data, vertices, sizeof vertices);
    hr = device_.UnlockVertexBuffer(buffer);
    if (gfx::Failed(hr))
        return hr;
    slot = std::move(owned);
    return gfx::D3D_OK;
}

// The frame is 5% wider and 10% taller than the hologram and lies just behind it: half extents of
// 0.4 and 0.3 give a frame of 0.42 and 0.33. Its z of -0.005 is halfway between the hologram at 0
// and the wall at -0.01, which keeps the three from sharing a depth.
gfx::HResult PreviewRenderer::CreateHologramAndFrameQuads()
{
    const HalfExtents e = HologramHalfExtents(hologramWidth_, hologramHeight_, holopixelSize_);
    gfx::Vertex v[4];
    QuadVertices(v, -e.hx, e.hx, -e.hy, e.hy, 0.0f, true);
    HResult hr = CreateQuad(hologramQuad_, v);
    if (gfx::Failed(hr))
        return hr;
    const float fx = e.hx * 1.05f;
    const float fy = e.hy * 1.1f;
    QuadVertices(v, -fx, fx, -fy, fy, -0.005f, true);
    return CreateQuad(frameQuad_, v);
}

gfx::HResult PreviewRenderer::CreateFloorAndWallQuads()
{
    gfx::Vertex v[4];
    FloorVertices(v);
    HResult hr = CreateQuad(floorQuad_, v);
    if (gfx::Failed(hr))
        return hr;
    QuadVertices(v, -0.7f, 0.7f, -0.6f, 0.6f, -0.01f, false);
    return CreateQuad(wallQuad_, v);
}

// Must run again after each device reset, which is why PostReset calls it as BuildScene does. The
// view matrix is not set here, because DrawQuad sets it from the camera for each quad.
gfx::HResult PreviewRenderer::SetStates()
{
    const HResult hr = device_.SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX1);
    if (gfx::Failed(hr))
        return hr;
    // These results are not checked: a device that takes the vertex format
    // takes matrices and states too.
    device_.SetTransform(gfx::TransformKind::Projection, Camera::Projection());
    device_.SetTransform(gfx::TransformKind::World, glm::mat4(1.0f));
    // With culling off the winding of a strip does not matter, so the quads need no common facing.
    device_.SetRenderState(gfx::RenderState::CullMode, gfx::D3DCULL_NONE);
    device_.SetRenderState(gfx::RenderState::Lighting, 0);
    device_.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    // The source factor is left at Direct3D's default of ONE: an opaque texel (alpha 1) replaces
    // what is behind it, as the destination is multiplied by 0. DrawScene relies on this and puts
    // ONE back after the depth overlay.
    device_.SetRenderState(gfx::RenderState::DestBlend, gfx::D3DBLEND_INVSRCALPHA);
    return gfx::D3D_OK;
}

// A failure is not reported: font_ stays empty, DrawOverlay then returns at once, and the rest of
// the scene is still drawn.
void PreviewRenderer::CreateOverlayFont()
{
    font_.Reset();
    gfx::FontDesc desc;
    desc.face = "Arial";
    desc.height = 24;
    desc.width = 10;
    desc.weight = 700;
    desc.mipLevels = 1;
    desc.italic = false;
    desc.antialiased = true;
    gfx::Handle font = 0;
    if (gfx::Succeeded(device_.CreateFont(desc, font)))
        font_ = gfx::Object(device_, font);
}

// The frame and hologram quads get fixed sizes here, as no preview has given its dimensions yet.
// RebuildHologramQuads or PostReset later replaces them with computed ones.
gfx::HResult PreviewRenderer::BuildScene()
{
    gfx::Vertex v[4];
    QuadVertices(v, -0.43f, 0.43f, -0.4f, 0.4f, 0.005f, true);
    HResult hr = CreateQuad(frameQuad_, v);
    if (gfx::Failed(hr))
        return hr;
    QuadVertices(v, -0.46f, 0.46f, -0.46f, 0.46f, 0.01f, true);
    hr = CreateQuad(hologramQuad_, v);
    if (gfx::Failed(hr))
        return hr;
    hr = CreateFloorAndWallQuads();
    if (gfx::Failed(hr))
        return hr;
    hr = SetStates();
    if (gfx::Failed(hr))
        return hr;
    CreateOverlayFont();
    return gfx::D3D_OK;
}

// Needed after a change of hologram or holopixel size, since the sizes are baked into the
// vertices. On failure the overlay text keeps its old value.
bool PreviewRenderer::RebuildHologramQuads()
{
    hologramQuad_.Reset();
    frameQuad_.Reset();
    if (gfx::Failed(CreateHologramAndFrameQuads()))
        return false;
    overlayText_ = ::OverlayText(hologramName_, hologramWidth_, hologramHeight_, holopixelSize_);
    return true;
}

gfx::HResult PreviewRenderer::DrawQuad(const gfx::Object& quad, gfx::Handle texture)
{
    HResult hr = device_.SetStreamSource(quad.Get(), sizeof(gfx::Vertex));
    if (gfx::Failed(hr))
        return hr;
    hr = device_.SetTexture(texture);
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to set texture. %s", hr);
        return hr;
    }
    hr = device_.SetTransform(gfx::TransformKind::View, camera_.View());
    if (gfx::Failed(hr))
        return hr;
    // Four vertices in a strip make two triangles.
    return device_.DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, 2);
}

gfx::HResult PreviewRenderer::DrawScene()
{
    viewDrawn_ = false;
    // A load that has put views on the device lets them be drawn; any other
    // busy frame is black.
    const unsigned busy = busy_.load();
    // The early return counts as success: BeginFrame has already cleared to black, and RenderFrame
    // still presents that. During a load, the first placed view ends the black frames; a lost
    // device keeps them black whatever has been placed.
    if ((busy & kDeviceLost) != 0 || (busy != 0 && viewsPlaced_ == 0))
        return gfx::D3D_OK;
    HResult hr = DrawQuad(wallQuad_, wallTexture_.Get());
    if (gfx::Failed(hr))
        return hr;
    hr = DrawQuad(frameQuad_, frameTexture_.Get());
    if (gfx::Failed(hr))
        return hr;
    // Without a view the wall, frame and floor are still drawn, and viewDrawn_ stays false.
    if (const std::optional<std::size_t> index = DrawnViewIndex()) {
        hr = DrawQuad(hologramQuad_, textureList_[*index].Get());
        if (gfx::Failed(hr))
            return hr;
        viewDrawn_ = true;
        if (depthOverlay_) {
            // The scene's blend adds the source whole (its textures are
            // opaque); the overlay's alpha is straight.
            device_.SetRenderState(gfx::RenderState::SrcBlend, gfx::D3DBLEND_SRCALPHA);
            // Drawn on the same quad as the view, so both have equal depth and the depth test has
            // to let equal values pass.
            hr = DrawQuad(hologramQuad_, depthOverlay_.Get());
            // Put back before the result is checked, so that a failed overlay does not leave its
            // blending to later quads.
            device_.SetRenderState(gfx::RenderState::SrcBlend, gfx::D3DBLEND_ONE);
            if (gfx::Failed(hr))
                return hr;
        }
    }
    hr = DrawQuad(floorQuad_, floorTexture_.Get());
    if (gfx::Failed(hr))
        return hr;
    if (overlayShown_)
        DrawOverlay(halfWidth_ + 20, overlayText_);
    return gfx::D3D_OK;
}

// Draws the text centred on x - 24 over a translucent black box. For x = 420 and a text of 100 by
// 48, the box runs from 326 to 466 across and 10 to 78 down, and the text from 346 to 446 and 20
// to 68: margins of 20 at the sides and 10 above and below.
void PreviewRenderer::DrawOverlay(int x, const std::string& text)
{
    if (!font_)
        return;
    gfx::Rect measured{x, 20, x, 20};
    // DT_CALCRECT only measures: it grows the empty rectangle to the text's size and draws
    // nothing.
    device_.DrawText(font_.Get(), text, measured, gfx::DT_CALCRECT, 0xFFFFFFFFu);
    const int w = measured.right - measured.left;
    const int h = measured.bottom - measured.top;

    gfx::Handle line = 0;
    if (gfx::Succeeded(device_.CreateLine(line))) {
        gfx::Object owned(device_, line);
        // The box is one vertical line as thick as the box is wide. If no line can be created, the
        // text is drawn without it.
        device_.SetLineWidth(line, static_cast<float>(w + 40));
        device_.LineBegin(line);
        const gfx::Point points[2] = {{static_cast<float>(x - 24), 10.0f}, {static_cast<float>(x - 24), static_cast<float>(h + 30)}};
        device_.LineDraw(line, points, 2, 0x64000000u);
        device_.LineEnd(line);
    }

    gfx::Rect a{x - w / 2 - 24, 20, x - w / 2 - 24, 20};
    gfx::Rect b{a.left + 2, a.top + 2, a.right + 2, a.bottom + 2};
    // Both rectangles start empty and must be measured before DT_CENTER has a width to centre in.
    device_.DrawText(font_.Get(), text, a, gfx::DT_CALCRECT, 0xFFFFFFFFu);
    device_.DrawText(font_.Get(), text, b, gfx::DT_CALCRECT, 0xFF000000u);
    // The black copy, 2 pixels right and down, goes first so that the white text lies over its
    // shadow.
    device_.DrawText(font_.Get(), text, b, gfx::DT_CENTER, 0xFF000000u);
    device_.DrawText(font_.Get(), text, a, gfx::DT_CENTER, 0xFFFFFFFFu);
}

// An id that is neither the wall's nor the floor's is taken as the frame's. A missing resource
// leaves the old texture in place; a failed creation leaves the slot empty, as it is reset just
// before.
bool PreviewRenderer::LoadSceneTexture(int id)
{
    const char* name = id == kWallTextureId ? "Wall" : id == kFloorTextureId ? "Floor" : "Frame";
    gfx::Object* slot = id == kWallTextureId ? &wallTexture_ : id == kFloorTextureId ? &floorTexture_ : &frameTexture_;
    const std::optional<SceneResource> resource = FindResource("RC_DATA", id);
    if (!resource) {
        ShowMessage(std::string(name) + " resource not found");
        return false;
    }
    if (resource->data == nullptr) {
        ShowMessage("Load Resource is NULL");
        return false;
    }
    slot->Reset();
    gfx::Handle texture = 0;
    const HResult hr = device_.CreateTextureFromFileInMemory(resource->data, resource->size, texture);
    if (gfx::Failed(hr)) {
        statusText_ = "Failed to create " + std::string(name) + WithReason(" texture from data in memory. %s", hr);
        ShowMessage("Failed to create " + std::string(name) + " texture");
        return false;
    }
    *slot = gfx::Object(device_, texture);
    return true;
}

bool PreviewRenderer::BeginFrame()
{
    // Opaque black, and depth at its farthest value of 1. This black is all that a busy frame
    // shows.
    HResult hr = device_.Clear(0xFF000000u, 1.0f, 0);
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to clear device. %s", hr);
        return false;
    }
    hr = device_.BeginScene();
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to start scene. %s", hr);
        return false;
    }
    return true;
}

// Draws one frame, and draws it again after each lost device until Present reports something else.
// A drawing failure is only noted in statusText_; the scene is still ended and presented.
void PreviewRenderer::RenderFrame()
{
    // A message handled while waiting for a lost device may ask for another
    // frame; that one is dropped, the loop draws when the device is back.
    if (!device_.HasDevice() || inLostDeviceLoop_)
        return;
    for (;;) {
        BeginFrame();
        const HResult drawn = DrawScene();
        if (gfx::Failed(drawn))
            statusText_ = WithReason("Failed to draw a sprite. %s", drawn);
        device_.EndScene();
        const HResult presented = device_.Present();
        if (presented != gfx::D3DERR_DEVICELOST) {
            if (gfx::Succeeded(presented)) {
                ++framesPresented_;
                // Black frames and frames without a view count in framesPresented_ only.
                if (viewDrawn_)
                    ++viewFramesPresented_;
            }
            return;
        }
        inLostDeviceLoop_ = true;
        // Set as a single bit, because the loading thread may clear its own bit of busy_ in the
        // meantime.
        busy_.fetch_or(kDeviceLost);
        WaitForDeviceAndReset();
        PostReset();
        busy_.fetch_and(~kDeviceLost);
        // Cleared only after the rebuild, so that a frame asked for by a message handled during
        // the wait cannot start a nested loop.
        inLostDeviceLoop_ = false;
    }
}

// Blocks until the device has been reset, with no limit on the tries. The first reset is tried
// whatever the level, but its success counts only if the device did not read "lost" just before;
// otherwise the loop asks the device again.
void PreviewRenderer::WaitForDeviceAndReset()
{
    HResult level = device_.TestCooperativeLevel();
    if (gfx::Succeeded(device_.Reset(presentParameters_)) && level != gfx::D3DERR_DEVICELOST)
        return;
    for (;;) {
        // If the level is already "not reset", the wait is skipped and the reset is tried again at
        // once.
        while (level != gfx::D3DERR_DEVICENOTRESET) {
            sleep_(1000);
            handleOneMessage_();
            level = device_.TestCooperativeLevel();
            // A reset that took while the level still read "lost" leaves
            // nothing to wait for once the device says it is usable.
            if (level == gfx::D3D_OK)
                return;
        }
        if (gfx::Succeeded(device_.Reset(presentParameters_)))
            return;
        // Ask again only after the next wait, so a failing reset never spins.
        level = gfx::D3DERR_DEVICELOST;
    }
}

// Rebuilds the quads, font and states after a reset, using the stored hologram and holopixel sizes
// rather than the fixed ones of BuildScene. The textures are not touched.
bool PreviewRenderer::PostReset()
{
    hologramQuad_.Reset();
    frameQuad_.Reset();
    floorQuad_.Reset();
    wallQuad_.Reset();
    font_.Reset();
    HResult hr = CreateHologramAndFrameQuads();
    if (gfx::Succeeded(hr))
        hr = CreateFloorAndWallQuads();
    if (gfx::Succeeded(hr)) {
        CreateOverlayFont();
        hr = SetStates();
    }
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("PostReset: Failed to setup device. %s", hr);
        return false;
    }
    overlayText_ = ::OverlayText(hologramName_, hologramWidth_, hologramHeight_, holopixelSize_);
    statusText_ = "No errors.";
    return true;
}

// Clears the old views first, so that they are never drawn on the new preview's quads. When the
// quads cannot be built it returns false, but the new name and size stay stored for a later
// rebuild.
bool PreviewRenderer::SetHologram(const std::string& name, std::uint16_t viewWidth, std::uint16_t viewHeight)
{
    ClearTextureList();
    hologramName_ = name;
    hologramWidth_ = viewWidth;
    hologramHeight_ = viewHeight;
    return RebuildHologramQuads();
}

// Appends, so a view's index is its place among those that succeeded: if the second of three
// fails, the third gets index 1. viewsPlaced_ is not raised, so views added this way do not end
// the black frames of a running load.
bool PreviewRenderer::AddViewTexture(const std::uint8_t* bytes, std::size_t blobSize, std::uint16_t textureWidth,
                                     std::uint16_t textureHeight)
{
    gfx::Handle texture = 0;
    const HResult hr = device_.CreateTextureFromFileInMemoryEx(bytes, blobSize, textureWidth, textureHeight, texture);
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to create texture from Red data in memory. %s", hr);
        return false;
    }
    textureList_.emplace_back(device_, texture);
    return true;
}

void PreviewRenderer::ClearTextureList()
{
    textureList_.clear();
    // Reset together with the list, so that a running load shows black again until its first view
    // is placed.
    viewsPlaced_ = 0;
    litRange_ = {};
    depthOverlay_.Reset();
}

// The old overlay goes first, so after a failure there is none rather than one that belongs to
// earlier data.
bool PreviewRenderer::SetDepthOverlay(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    depthOverlay_.Reset();
    gfx::Handle texture = 0;
    if (const HResult hr = device_.CreateRgbaTexture(rgba, width, height, texture); gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to create the depth overlay. %s", hr);
        return false;
    }
    depthOverlay_ = gfx::Object(device_, texture);
    return true;
}

// Makes `count` empty slots, which PlaceViewTexture needs because it assigns by index and does not
// grow the list.
void PreviewRenderer::ExpectViews(std::size_t count)
{
    ClearTextureList();
    textureList_.resize(count);
}

// Views may come in any order; the loader starts with the one on show, so for five views with 2 on
// show it places 2, 3, 1, 4, 0. A view that fails leaves its slot empty. An index beyond the slots
// of ExpectViews throws std::out_of_range.
bool PreviewRenderer::PlaceViewTexture(std::size_t index, const std::uint8_t* bytes, std::size_t blobSize,
                                       std::uint16_t textureWidth, std::uint16_t textureHeight)
{
    gfx::Handle texture = 0;
    const HResult hr = device_.CreateTextureFromFileInMemoryEx(bytes, blobSize, textureWidth, textureHeight, texture);
    if (gfx::Failed(hr)) {
        statusText_ = WithReason("Failed to create texture from Red data in memory. %s", hr);
        return false;
    }
    textureList_.at(index) = gfx::Object(device_, texture);
    ++viewsPlaced_;
    return true;
}

// Closes the gaps and keeps the order: of five slots with 1 and 3 empty, views 0, 2 and 4 become
// 0, 1 and 2. It must follow the last PlaceViewTexture, as the indices no longer match the file's
// afterwards.
void PreviewRenderer::EndPlacedViews()
{
    std::erase_if(textureList_, [](const gfx::Object& slot) { return !slot; });
    // viewsPlaced_ stays: until the load's busy is cleared its frames keep
    // showing the view rather than a black one.
}

// The filled slot nearest to the one the camera selects; of two equally near, the lower. With 4
// selected and only 2 and 6 filled, step 2 finds 2 first. Empty when no slot is filled.
std::optional<std::size_t> PreviewRenderer::DrawnViewIndex() const
{
    if (textureList_.empty())
        return std::nullopt;
    const std::size_t selected = SelectViewIndex(textureList_.size(), camera_.X());
    // Only a load leaves slots empty; outside one the selected view is there.
    for (std::size_t step = 0; step < textureList_.size(); ++step) {
        // Tested before the subtraction, which would wrap round on an unsigned index.
        if (selected >= step && textureList_[selected - step])
            return selected - step;
        if (selected + step < textureList_.size() && textureList_[selected + step])
            return selected + step;
    }
    return std::nullopt;
}

// Changes the stored value only; the quads and the overlay text follow at the next
// RebuildHologramQuads.
bool PreviewRenderer::SetHolopixelSize(float size) { return StoreIfChanged(holopixelSize_, size); }

bool PreviewRenderer::SetOverlayShown(bool shown) { return StoreIfChanged(overlayShown_, shown); }

// Called from the loading thread as well as the UI thread. The atomic bit operations leave
// kDeviceLost as it is.
void PreviewRenderer::SetLoadRunning(bool running)
{
    if (running)
        busy_.fetch_or(kLoadRunning);
    else
        busy_.fetch_and(~kLoadRunning);
}

void PreviewRenderer::ReleaseScene()
{
    floorTexture_.Reset();
    wallTexture_.Reset();
    frameTexture_.Reset();
    font_.Reset();
    ClearTextureList();
    hologramQuad_.Reset();
    frameQuad_.Reset();
    floorQuad_.Reset();
    wallQuad_.Reset();
}

// Releases in the reverse order of creation: the objects made on the device, the device, then
// Direct3D. The two tests let it run after an InitDevice that stopped half way, and a second time.
void PreviewRenderer::Teardown()
{
    ReleaseScene();
    if (device_.HasDevice())
        device_.ReleaseDevice();
    if (direct3d_) {
        device_.ReleaseDirect3D();
        direct3d_ = false;
    }
}
