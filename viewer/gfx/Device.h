#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>

#include "viewer/gfx/Result.h"

// The drawing operations the viewer relies on, in the shape the renderer was
// written for: a device with present parameters, cooperative level and reset,
// clear/begin/end/present, 80-byte vertex buffers holding four 20-byte
// vertices drawn as a triangle strip, DXT1 DDS textures made from memory
// (and RGBA overlays),
// transforms, render states, a font and a wide line.
//
// Not thread-safe: every call of one device comes from the thread that owns
// it (the UI thread in the program).
namespace gfx {

// Every object the device makes is named by a handle; 0 is "none".
using Handle = std::uint32_t;
using WindowHandle = const void*;

struct Vertex {
    float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20);

inline constexpr std::uint32_t D3DFVF_XYZ = 0x002;
inline constexpr std::uint32_t D3DFVF_TEX1 = 0x100;
inline constexpr std::uint32_t D3DPT_TRIANGLESTRIP = 5;
inline constexpr std::uint32_t D3DFMT_X8R8G8B8 = 22;
inline constexpr std::uint32_t D3DFMT_D24S8 = 75;
inline constexpr std::uint32_t D3DSWAPEFFECT_DISCARD = 1;
inline constexpr std::uint32_t D3DDEVTYPE_HAL = 1;
inline constexpr std::uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

enum class TransformKind { World, View, Projection };

// Render states with their Direct3D numbers and values.
enum class RenderState : std::uint32_t { ZEnable = 7, SrcBlend = 19, DestBlend = 20, CullMode = 22, AlphaBlendEnable = 27, Lighting = 137 };
inline constexpr std::uint32_t D3DCULL_NONE = 1;
inline constexpr std::uint32_t D3DBLEND_ONE = 2;
inline constexpr std::uint32_t D3DBLEND_SRCALPHA = 5;
inline constexpr std::uint32_t D3DBLEND_INVSRCALPHA = 6;

inline constexpr std::uint32_t DT_CENTER = 0x001;
inline constexpr std::uint32_t DT_CALCRECT = 0x400;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct DisplayMode {
    std::uint32_t width = 0, height = 0, refreshRate = 0, format = 0;
};

struct PresentParameters {
    std::uint32_t backBufferWidth = 0;  // 0: the window's size at creation or reset
    std::uint32_t backBufferHeight = 0;
    std::uint32_t backBufferFormat = 0;
    std::uint32_t backBufferCount = 0;
    std::uint32_t multiSampleType = 0;
    std::uint32_t swapEffect = 0;
    WindowHandle deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    std::uint32_t autoDepthStencilFormat = 0;
    std::uint32_t flags = 0;
    std::uint32_t refreshRate = 0;
    std::uint32_t presentationInterval = 0;
};

struct CreationParameters {
    std::uint32_t adapter = 0;
    std::uint32_t deviceType = 0;
    WindowHandle focusWindow = nullptr;
    std::uint32_t behaviorFlags = 0;
};

struct FontDesc {
    std::string face;
    int height = 0;
    int width = 0;
    int weight = 0;
    int mipLevels = 0;
    bool italic = false;
    bool antialiased = false;
};

struct Point {
    float x = 0, y = 0;
};

class Device {
public:
    virtual ~Device() = default;

    // Direct3DCreate9 and the release of that object.
    virtual bool CreateDirect3D() = 0;
    virtual void ReleaseDirect3D() = 0;
    virtual HResult GetAdapterDisplayMode(DisplayMode& mode) = 0;
    // On success the device exists until ReleaseDevice; zero back-buffer
    // sizes in `present` are replaced by the window's size.
    virtual HResult CreateDevice(const CreationParameters& creation, PresentParameters& present) = 0;
    virtual void ReleaseDevice() = 0;
    virtual bool HasDevice() const = 0;
    virtual HResult TestCooperativeLevel() = 0;
    virtual HResult Reset(PresentParameters& present) = 0;

    virtual HResult Clear(std::uint32_t color, float z, std::uint32_t stencil) = 0;
    virtual HResult BeginScene() = 0;
    virtual HResult EndScene() = 0;
    virtual HResult Present() = 0;

    virtual HResult CreateVertexBuffer(std::uint32_t length, Handle& buffer) = 0;
    virtual HResult LockVertexBuffer(Handle buffer, void** data) = 0;
    virtual HResult UnlockVertexBuffer(Handle buffer) = 0;
    virtual HResult SetFVF(std::uint32_t fvf) = 0;
    virtual HResult SetStreamSource(Handle buffer, std::uint32_t stride) = 0;
    virtual HResult DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) = 0;

    // Texture stage 0; 0 unbinds.
    virtual HResult SetTexture(Handle texture) = 0;
    virtual HResult SetTransform(TransformKind kind, const glm::mat4& matrix) = 0;
    virtual HResult SetRenderState(RenderState state, std::uint32_t value) = 0;

    // Any DXT1 DDS file image, its own size, one level.
    virtual HResult CreateTextureFromFileInMemory(const std::uint8_t* data, std::size_t size, Handle& texture) = 0;
    // A DXT1 DDS file image of exactly width x height, one level, no filtering.
    virtual HResult CreateTextureFromFileInMemoryEx(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                                    std::uint32_t height, Handle& texture) = 0;
    // Straight-alpha RGBA texels, 4 bytes each, top row first, filtered: an
    // overlay stretched over a quad and blended.
    virtual HResult CreateRgbaTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                      Handle& texture) = 0;

    virtual HResult CreateFont(const FontDesc& desc, Handle& font) = 0;
    // Text in UTF-8, lines separated by "\r\n" or "\n". With DT_CALCRECT the
    // rectangle's right and bottom are set to the text's extent and nothing
    // is drawn. Returns the text height, 0 on failure.
    virtual int DrawText(Handle font, const std::string& text, Rect& rect, std::uint32_t format, std::uint32_t argb) = 0;

    virtual HResult CreateLine(Handle& line) = 0;
    virtual HResult SetLineWidth(Handle line, float width) = 0;
    virtual HResult LineBegin(Handle line) = 0;
    // Points in back-buffer pixels, colour ARGB.
    virtual HResult LineDraw(Handle line, const Point* points, std::uint32_t count, std::uint32_t argb) = 0;
    virtual HResult LineEnd(Handle line) = 0;

    // Releases any object made above; 0 is ignored.
    virtual void Release(Handle object) = 0;
};

// Owns one device object: released when replaced or destroyed.
class Object {
public:
    Object() = default;
    explicit Object(Device& device, Handle handle) : device_(&device), handle_(handle) {}
    Object(Object&& other) noexcept : device_(other.device_), handle_(std::exchange(other.handle_, 0)) {}
    Object& operator=(Object&& other) noexcept
    {
        if (this != &other) {
            Reset();
            device_ = other.device_;
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { Reset(); }

    void Reset()
    {
        if (handle_ != 0 && device_ != nullptr)
            device_->Release(handle_);
        handle_ = 0;
    }
    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

private:
    Device* device_ = nullptr;
    Handle handle_ = 0;
};

}  // namespace gfx
