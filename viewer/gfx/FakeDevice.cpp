/*
 * Imitates a Direct3D 9 style device in memory, so that tests can script failures and inspect what
 * was called. Calls other than Release and the plain queries pass through Enter, which logs them,
 * refuses most of them while there is no device, and then applies a failure set by Fail.
 * CreateDirect3D must succeed before CreateDevice can. A lost device is a small state machine
 * shared by Present, TestCooperativeLevel and Reset: Present sets needsReset_, and only a
 * successful Reset clears it.
 */
#include "viewer/gfx/FakeDevice.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "viewer/gfx/Dds.h"

namespace gfx {

// Keyed by the bare operation name, without the detail that the log adds. A second call for the
// same operation replaces the first, and times = 0 switches the failure off.
void FakeDevice::Fail(const std::string& operation, HResult code, int times) { failures_[operation] = {code, times}; }

// Only arms the loss: nothing changes until the next Present. With (1, 2) that Present is lost,
// two cooperative level queries read D3DERR_DEVICELOST, and the third reads D3DERR_DEVICENOTRESET.
void FakeDevice::LoseDevice(int presents, int lostLevels)
{
    lostPresents_ = presents;
    lostLevels_ = lostLevels;
}

int FakeDevice::Count(const std::string& call) const
{
    // Compares whole log entries: "SetTexture" does not count an entry "SetTexture 5".
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

std::pair<std::uint32_t, std::uint32_t> FakeDevice::TextureSize(Handle texture) const
{
    const auto it = objects_.find(texture);
    if (it == objects_.end())
        return {0, 0};
    return {it->second.width, it->second.height};
}

std::vector<Vertex> FakeDevice::Vertices(Handle buffer) const
{
    const auto it = objects_.find(buffer);
    // An unknown handle or a buffer too small for four vertices gives an empty vector, so test the
    // size before indexing.
    if (it == objects_.end() || it->second.bytes.size() < 4 * sizeof(Vertex))
        return {};
    std::vector<Vertex> v(4);
    std::memcpy(v.data(), it->second.bytes.data(), 4 * sizeof(Vertex));
    return v;
}

HResult FakeDevice::Enter(const std::string& operation, const std::string& detail)
{
    // Logged before any check, so refused and failing calls show up in `calls` too.
    calls.push_back(detail.empty() ? operation : operation + " " + detail);
    // Without a device only the object and device creation calls mean anything.
    static const char* const kWithoutDevice[] = {"Direct3DCreate9", "ReleaseDirect3D", "GetAdapterDisplayMode",
                                                 "CreateDevice", "ReleaseDevice"};
    bool allowed = device_;
    for (const char* name : kWithoutDevice)
        allowed = allowed || operation == name;
    // Returning here leaves the scripted failure unused: a call made without a device does not
    // lower its count.
    if (!allowed)
        return D3DERR_INVALIDCALL;
    const auto it = failures_.find(operation);
    if (it == failures_.end() || it->second.second == 0)
        return D3D_OK;
    // A negative count is never lowered and so fails for good. A count of 2 goes to 1, then 0, and
    // the third call succeeds.
    if (it->second.second > 0)
        --it->second.second;
    return it->second.first;
}

Handle FakeDevice::Make(Object object)
{
    // Handles count up from 1 and are not reused, so 0 can mean "none" and a released handle stays
    // dead.
    const Handle handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

bool FakeDevice::CreateDirect3D()
{
    direct3d_ = Succeeded(Enter("Direct3DCreate9"));
    return direct3d_;
}

void FakeDevice::ReleaseDirect3D()
{
    Enter("ReleaseDirect3D");
    direct3d_ = false;
}

HResult FakeDevice::GetAdapterDisplayMode(DisplayMode& mode)
{
    const HResult hr = Enter("GetAdapterDisplayMode");
    if (Succeeded(hr))
        mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return hr;
}

HResult FakeDevice::CreateDevice(const CreationParameters& creation, PresentParameters& present)
{
    HResult hr = Enter("CreateDevice");
    if (Succeeded(hr) && (!direct3d_ || creation.focusWindow == nullptr))
        hr = D3DERR_INVALIDCALL;
    if (Failed(hr))
        return hr;
    (void)present;
    device_ = true;
    return D3D_OK;
}

void FakeDevice::ReleaseDevice()
{
    Enter("ReleaseDevice");
    device_ = false;
}

HResult FakeDevice::TestCooperativeLevel()
{
    const HResult hr = Enter("TestCooperativeLevel");
    if (Failed(hr))
        return hr;
    if (!needsReset_)
        return D3D_OK;
    if (lostLevels_ > 0) {
        --lostLevels_;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HResult FakeDevice::Reset(PresentParameters&)
{
    HResult hr = Enter("Reset");
    // Reset does not lower lostLevels_; only TestCooperativeLevel does. A caller that retries
    // Reset without querying the level keeps getting D3DERR_DEVICELOST.
    if (Succeeded(hr) && needsReset_ && lostLevels_ > 0)
        hr = D3DERR_DEVICELOST;
    if (Succeeded(hr))
        needsReset_ = false;
    return hr;
}

HResult FakeDevice::Clear(std::uint32_t color, float, std::uint32_t)
{
    std::ostringstream detail;
    // Hex without prefix or padding: 0xff000000 is logged as "Clear ff000000".
    detail << std::hex << color;
    return Enter("Clear", detail.str());
}

HResult FakeDevice::BeginScene()
{
    const HResult hr = Enter("BeginScene");
    if (Succeeded(hr))
        inScene_ = true;
    return hr;
}

HResult FakeDevice::EndScene()
{
    const HResult hr = Enter("EndScene");
    if (Succeeded(hr) && !inScene_)
        return D3DERR_INVALIDCALL;
    // Also cleared when the call was scripted to fail, so another EndScene needs a new BeginScene
    // first.
    inScene_ = false;
    return hr;
}

HResult FakeDevice::Present()
{
    HResult hr = Enter("Present");
    // Until a reset succeeds every Present is lost, even with lostPresents_ at 0. If presents are
    // still owed after the reset, the next one loses the device again.
    if (Succeeded(hr) && (lostPresents_ > 0 || needsReset_)) {
        if (lostPresents_ > 0)
            --lostPresents_;
        needsReset_ = true;
        hr = D3DERR_DEVICELOST;
    }
    return hr;
}

HResult FakeDevice::CreateVertexBuffer(std::uint32_t length, Handle& buffer)
{
    const HResult hr = Enter("CreateVertexBuffer");
    if (Failed(hr))
        return hr;
    Object object;
    object.kind = "vertexbuffer";
    object.bytes.assign(length, 0);
    buffer = Make(std::move(object));
    return D3D_OK;
}

HResult FakeDevice::LockVertexBuffer(Handle buffer, void** data)
{
    const HResult hr = Enter("LockVertexBuffer");
    if (Failed(hr))
        return hr;
    const auto it = objects_.find(buffer);
    // The pointer handed out stays valid until the buffer is released: the bytes are not resized,
    // and map entries do not move when others are added.
    if (it == objects_.end() || it->second.kind != "vertexbuffer")
        return D3DERR_INVALIDCALL;
    *data = it->second.bytes.data();
    return D3D_OK;
}

HResult FakeDevice::UnlockVertexBuffer(Handle) { return Enter("UnlockVertexBuffer"); }

HResult FakeDevice::SetFVF(std::uint32_t value)
{
    const HResult hr = Enter("SetFVF");
    if (Succeeded(hr))
        fvf = value;
    return hr;
}

HResult FakeDevice::SetStreamSource(Handle buffer, std::uint32_t stride)
{
    const HResult hr = Enter("SetStreamSource", std::to_string(buffer));
    // Only the stride is checked here. A dead handle is accepted and makes DrawPrimitive fail
    // later.
    if (Succeeded(hr) && stride != sizeof(Vertex))
        return D3DERR_INVALIDCALL;
    if (Succeeded(hr))
        stream_ = buffer;
    return hr;
}

HResult FakeDevice::DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount)
{
    HResult hr = Enter("DrawPrimitive");
    if (Failed(hr))
        return hr;
    // Accepts one shape of draw, a quad: a strip of 2 triangles from vertex 0 uses 4 vertices, the
    // number Vertices reads back.
    if (type != D3DPT_TRIANGLESTRIP || startVertex != 0 || primitiveCount != 2 || !Alive(stream_))
        return D3DERR_INVALIDCALL;
    // Both lists grow together, so the same index in each describes the same draw.
    drawnTextures.push_back(texture_);
    const auto src = renderStates.find(RenderState::SrcBlend);
    drawnSrcBlends.push_back(src == renderStates.end() ? 0 : src->second);
    return D3D_OK;
}

HResult FakeDevice::SetTexture(Handle texture)
{
    const HResult hr = Enter("SetTexture", std::to_string(texture));
    if (Succeeded(hr))
        texture_ = texture;
    return hr;
}

HResult FakeDevice::SetTransform(TransformKind kind, const glm::mat4& matrix)
{
    const HResult hr = Enter("SetTransform");
    if (Succeeded(hr))
        transforms[kind] = matrix;
    return hr;
}

HResult FakeDevice::SetRenderState(RenderState state, std::uint32_t value)
{
    const HResult hr = Enter("SetRenderState");
    if (Succeeded(hr))
        renderStates[state] = value;
    return hr;
}

HResult FakeDevice::CreateTextureFromFileInMemory(const std::uint8_t* data, std::size_t size, Handle& texture)
{
    HResult hr = Enter("CreateTextureFromFileInMemory");
    Dxt1Image image;
    if (Succeeded(hr))
        hr = ParseDxt1Dds(data, size, image);
    if (Failed(hr))
        return hr;
    Object object;
    object.kind = "texture";
    object.width = image.width;
    object.height = image.height;
    texture = Make(std::move(object));
    return D3D_OK;
}

HResult FakeDevice::CreateTextureFromFileInMemoryEx(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                                    std::uint32_t height, Handle& texture)
{
    HResult hr = Enter("CreateTextureFromFileInMemoryEx");
    Dxt1Image image;
    if (Succeeded(hr))
        hr = ParseDxt1DdsExact(data, size, width, height, image);
    if (Failed(hr))
        return hr;
    Object object;
    object.kind = "texture";
    object.width = width;
    object.height = height;
    texture = Make(std::move(object));
    return D3D_OK;
}

HResult FakeDevice::CreateRgbaTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                      Handle& texture)
{
    const HResult hr = Enter("CreateRgbaTexture");
    if (Failed(hr))
        return hr;
    if (rgba == nullptr || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    Object object;
    object.kind = "texture";
    object.width = width;
    object.height = height;
    // Widened to size_t before multiplying, since 32768 x 32768 x 4 would wrap to 0 in 32 bits.
    object.bytes.assign(rgba, rgba + std::size_t{width} * height * 4);
    texture = Make(std::move(object));
    return D3D_OK;
}

HResult FakeDevice::CreateFont(const FontDesc& desc, Handle& font)
{
    const HResult hr = Enter("CreateFont", desc.face);
    if (Failed(hr))
        return hr;
    Object object;
    object.kind = "font";
    font = Make(std::move(object));
    return D3D_OK;
}

int FakeDevice::DrawText(Handle font, const std::string& text, Rect& rect, std::uint32_t format, std::uint32_t argb)
{
    if (Failed(Enter("DrawText")) || !Alive(font))
        return 0;
    int lines = 1;
    std::size_t longest = 0, current = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            current = 0;
        } else if (text[i] != '\r') {
            // '\r' has no width and other bytes count one each. "ab\r\nabcd" gives 2 lines and a
            // longest of 4, so it measures 40 by 48; empty text measures 0 by 24.
            longest = std::max(longest, ++current);
        }
    }
    const int height = 24 * lines;
    if (format & DT_CALCRECT) {
        rect.right = rect.left + 10 * static_cast<int>(longest);
        rect.bottom = rect.top + height;
        return height;
    }
    std::ostringstream drawn;
    // Colour in hex, then the rectangle in decimal, then the text, as in "ffffffff 1,2,31,26 abc".
    // Tests compare this string, so the format matters.
    drawn << std::hex << argb << std::dec << " " << rect.left << "," << rect.top << "," << rect.right << ","
          << rect.bottom << " " << text;
    drawnTexts.push_back(drawn.str());
    return height;
}

HResult FakeDevice::CreateLine(Handle& line)
{
    const HResult hr = Enter("CreateLine");
    if (Failed(hr))
        return hr;
    Object object;
    object.kind = "line";
    line = Make(std::move(object));
    return D3D_OK;
}

HResult FakeDevice::SetLineWidth(Handle, float width)
{
    // Set before Enter, so the width is kept even when the call fails; LineDraw treats its points
    // the same way.
    lineWidth = width;
    return Enter("SetLineWidth");
}

HResult FakeDevice::LineBegin(Handle) { return Enter("LineBegin"); }

HResult FakeDevice::LineDraw(Handle, const Point* points, std::uint32_t count, std::uint32_t argb)
{
    std::ostringstream detail;
    detail << std::hex << argb;
    linePoints.assign(points, points + count);
    return Enter("LineDraw", detail.str());
}

HResult FakeDevice::LineEnd(Handle) { return Enter("LineEnd"); }

void FakeDevice::Release(Handle object)
{
    if (object == 0)
        return;
    // Bypasses Enter, so it works without a device and cannot be scripted to fail.
    calls.push_back("Release " + std::to_string(object));
    objects_.erase(object);
    // Unbinding keeps a later draw from using or reporting a dead handle.
    if (stream_ == object)
        stream_ = 0;
    if (texture_ == object)
        texture_ = 0;
}

}  // namespace gfx
