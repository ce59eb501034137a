#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "viewer/gfx/Device.h"

namespace gfx {

// A scripted device for tests: records every call, keeps just enough state to
// check its use (objects alive, stream and texture bound, inside a scene), and
// can be told to fail any operation with a given code or to report a lost
// device for a number of presents. Text is measured as 10 pixels per
// character of the longest line and 24 pixels per line.
class FakeDevice : public Device {
public:
    // The next `times` calls of `operation` (its name in this interface,
    // "Direct3DCreate9" for CreateDirect3D) fail with `code`; times < 0: all.
    void Fail(const std::string& operation, HResult code, int times = 1);
    // The next `presents` presents report D3DERR_DEVICELOST; the cooperative
    // level then reads D3DERR_DEVICELOST for `lostLevels` queries before
    // turning to D3DERR_DEVICENOTRESET until a reset succeeds.
    void LoseDevice(int presents, int lostLevels = 0);

    std::vector<std::string> calls;           // "Present", "SetTexture 5", ...
    std::vector<Handle> drawnTextures;        // texture bound at each DrawPrimitive
    std::vector<std::uint32_t> drawnSrcBlends;  // SrcBlend at each DrawPrimitive (0: never set)
    std::vector<std::string> drawnTexts;      // each DrawText without DT_CALCRECT
    int Count(const std::string& call) const;
    std::size_t LiveObjects() const { return objects_.size(); }
    bool Alive(Handle object) const { return objects_.count(object) != 0; }
    // Width and height of a texture made by this device.
    std::pair<std::uint32_t, std::uint32_t> TextureSize(Handle texture) const;
    // The four vertices of a vertex buffer.
    std::vector<Vertex> Vertices(Handle buffer) const;
    Handle BoundStream() const { return stream_; }

    bool CreateDirect3D() override;
    void ReleaseDirect3D() override;
    HResult GetAdapterDisplayMode(DisplayMode& mode) override;
    HResult CreateDevice(const CreationParameters& creation, PresentParameters& present) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return device_; }
    HResult TestCooperativeLevel() override;
    HResult Reset(PresentParameters& present) override;
    HResult Clear(std::uint32_t color, float z, std::uint32_t stencil) override;
    HResult BeginScene() override;
    HResult EndScene() override;
    HResult Present() override;
    HResult CreateVertexBuffer(std::uint32_t length, Handle& buffer) override;
    HResult LockVertexBuffer(Handle buffer, void** data) override;
    HResult UnlockVertexBuffer(Handle buffer) override;
    HResult SetFVF(std::uint32_t fvf) override;
    HResult SetStreamSource(Handle buffer, std::uint32_t stride) override;
    HResult DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) override;
    HResult SetTexture(Handle texture) override;
    HResult SetTransform(TransformKind kind, const glm::mat4& matrix) override;
    HResult SetRenderState(RenderState state, std::uint32_t value) override;
    HResult CreateTextureFromFileInMemory(const std::uint8_t* data, std::size_t size, Handle& texture) override;
    HResult CreateTextureFromFileInMemoryEx(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                            std::uint32_t height, Handle& texture) override;
    HResult CreateRgbaTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                              Handle& texture) override;
    HResult CreateFont(const FontDesc& desc, Handle& font) override;
    int DrawText(Handle font, const std::string& text, Rect& rect, std::uint32_t format, std::uint32_t argb) override;
    HResult CreateLine(Handle& line) override;
    HResult SetLineWidth(Handle line, float width) override;
    HResult LineBegin(Handle line) override;
    HResult LineDraw(Handle line, const Point* points, std::uint32_t count, std::uint32_t argb) override;
    HResult LineEnd(Handle line) override;
    void Release(Handle object) override;

    std::map<RenderState, std::uint32_t> renderStates;
    std::map<TransformKind, glm::mat4> transforms;
    std::uint32_t fvf = 0;
    float lineWidth = 0;
    std::vector<Point> linePoints;

private:
    struct Object {
        std::string kind;
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 0, height = 0;
    };
    // Records the call and returns the scripted failure, if any.
    HResult Enter(const std::string& operation, const std::string& detail = {});
    Handle Make(Object object);

    std::map<std::string, std::pair<HResult, int>> failures_;
    std::map<Handle, Object> objects_;
    Handle next_ = 1;
    Handle stream_ = 0;
    Handle texture_ = 0;
    bool direct3d_ = false;
    bool device_ = false;
    bool inScene_ = false;
    int lostPresents_ = 0;
    int lostLevels_ = 0;
    bool needsReset_ = false;
};

}  // namespace gfx
