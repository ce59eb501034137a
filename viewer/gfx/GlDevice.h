#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QImage>

#include "viewer/gfx/Dds.h"
#include "viewer/gfx/Device.h"

class EglContext;
class QOffscreenSurface;
class QOpenGLContext;
struct GlApi;
class QSurfaceFormat;
class QWindow;

// The drawing layer on OpenGL 3.3 core, the only code that calls OpenGL.
//
// The device draws with its own context into a back buffer (a framebuffer
// object of the size the device was created with, on an offscreen surface);
// Present stretches the whole back buffer over the whole window it presents
// to and swaps that window's buffers. So the device exists before and apart
// from the window, and a frame is on screen when Present returns. While the
// window is exactly the back buffer's size, a frame is drawn straight into
// the window's own buffers instead and Present only swaps them.
//
// Depth runs 0..1 as in Direct3D and is converted in the vertex shader; DXT1
// data is uploaded compressed, or decoded on the CPU when the driver lacks
// S3TC. A headless device draws with an EGL context that needs no display
// (its frames stay in the back buffer; text still needs a QGuiApplication,
// which the offscreen platform gives). Not thread-safe: all calls on the thread that created the device.
enum class GlContextKind { Window, Headless };

class GlDevice final : public gfx::Device {
public:
    explicit GlDevice(GlContextKind kind = GlContextKind::Window);
    ~GlDevice() override;

    // The window's client size, used for a back buffer of size 0.
    void SetWindowSize(int width, int height)
    {
        windowWidth_ = width;
        windowHeight_ = height;
    }
    // The window Present shows the back buffer in (none: frames stay in the
    // back buffer). It must have SurfaceFormat() and outlive the device's use
    // of it.
    void SetPresentWindow(QWindow* window);
    // Moves the context off the present window; the window calls it before
    // its surface is destroyed.
    void LeaveWindow();
    static QSurfaceFormat SurfaceFormat();
    // Frames put on the window so far.
    std::uint64_t FramesShown() const { return framesShown_; }
    // The last frame shown was drawn straight into the window (which shows
    // the back buffer pixel for pixel), not copied there.
    bool LastFrameOnWindow() const { return lastFrameOnWindow_; }
    // Decode DXT1 on the CPU even when the driver could take it compressed.
    void SetDecodeDxt1OnCpu(bool decode) { forceCpuDecode_ = decode; }
    bool UsesCompressedTextures() const { return s3tc_ && !forceCpuDecode_; }
    // Draw every quad at once, in the order given (the picture is the same).
    void SetDrawInOrder(bool inOrder) { drawInOrder_ = inOrder; }

    // "renderer, OpenGL version" of the context in use; empty before the
    // device exists.
    std::string RendererDescription();
    int BackBufferWidth() const { return bufferWidth_; }
    int BackBufferHeight() const { return bufferHeight_; }
    QOpenGLContext* Context() const { return context_.get(); }
    // The back buffer's pixels, top row first: those of the last frame.
    QImage ReadBackBuffer();
    // The same as 3 bytes a pixel (R, G, B), rows packed; false when there is
    // no back buffer.
    bool ReadBackBufferRgb(std::vector<std::uint8_t>& rgb);
    // Why a headless context could not be made (empty otherwise).
    const std::string& ContextProblem() const { return contextProblem_; }

    bool CreateDirect3D() override;
    void ReleaseDirect3D() override;
    gfx::HResult GetAdapterDisplayMode(gfx::DisplayMode& mode) override;
    gfx::HResult CreateDevice(const gfx::CreationParameters& creation, gfx::PresentParameters& present) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return gl_ != nullptr; }
    gfx::HResult TestCooperativeLevel() override;
    gfx::HResult Reset(gfx::PresentParameters& present) override;
    gfx::HResult Clear(std::uint32_t color, float z, std::uint32_t stencil) override;
    gfx::HResult BeginScene() override;
    gfx::HResult EndScene() override;
    gfx::HResult Present() override;
    gfx::HResult CreateVertexBuffer(std::uint32_t length, gfx::Handle& buffer) override;
    gfx::HResult LockVertexBuffer(gfx::Handle buffer, void** data) override;
    gfx::HResult UnlockVertexBuffer(gfx::Handle buffer) override;
    gfx::HResult SetFVF(std::uint32_t fvf) override;
    gfx::HResult SetStreamSource(gfx::Handle buffer, std::uint32_t stride) override;
    gfx::HResult DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) override;
    gfx::HResult SetTexture(gfx::Handle texture) override;
    gfx::HResult SetTransform(gfx::TransformKind kind, const glm::mat4& matrix) override;
    gfx::HResult SetRenderState(gfx::RenderState state, std::uint32_t value) override;
    gfx::HResult CreateTextureFromFileInMemory(const std::uint8_t* data, std::size_t size, gfx::Handle& texture) override;
    gfx::HResult CreateTextureFromFileInMemoryEx(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                                 std::uint32_t height, gfx::Handle& texture) override;
    gfx::HResult CreateRgbaTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                   gfx::Handle& texture) override;
    gfx::HResult CreateFont(const gfx::FontDesc& desc, gfx::Handle& font) override;
    int DrawText(gfx::Handle font, const std::string& text, gfx::Rect& rect, std::uint32_t format,
                 std::uint32_t argb) override;
    gfx::HResult CreateLine(gfx::Handle& line) override;
    gfx::HResult SetLineWidth(gfx::Handle line, float width) override;
    gfx::HResult LineBegin(gfx::Handle line) override;
    gfx::HResult LineDraw(gfx::Handle line, const gfx::Point* points, std::uint32_t count, std::uint32_t argb) override;
    gfx::HResult LineEnd(gfx::Handle line) override;
    void Release(gfx::Handle object) override;

private:
    struct VertexBuffer {
        unsigned vbo = 0;
        std::vector<std::uint8_t> shadow;
    };
    struct Texture {
        unsigned id = 0;
        std::uint32_t width = 0, height = 0;
        bool opaque = false;  // every texel's alpha is 1: blending changes nothing
    };
    struct Font {
        QFont font;
        int cellHeight = 0;
        int ascent = 0;
    };
    struct Line {
        float width = 1.0f;
    };
    // A scene quad as DrawPrimitive was asked to draw it.
    struct SceneDraw {
        unsigned vbo = 0;
        int first = 0, count = 0;
        unsigned texture = 0;  // 0: white
        glm::mat4 mvp{1.0f};
    };
    struct TextImage {
        unsigned texture = 0;
        int width = 0, height = 0;
        std::uint64_t lastUse = 0;
    };

    bool MakeCurrent();
    bool WindowMatchesBackBuffer() const;
    gfx::HResult CreateBackBuffer(int width, int height);
    void DeleteBackBuffer();
    gfx::HResult CreateTexture(const gfx::Dxt1Image& image, gfx::Handle& texture);
    // Names the texture just made, unless GL reports an error (then it is deleted).
    gfx::HResult KeepTexture(const Texture& t, gfx::Handle& texture);
    gfx::HResult GlError();
    // Draws four vertices (x, y in back-buffer pixels, z unused, u, v) as a
    // strip over everything, blended; texture 0 draws the colour alone.
    void IssueDraw(const SceneDraw& draw, unsigned depthFunc, unsigned srcFactor, unsigned destFactor, bool blend);
    // Draws the opaque scene quads held back since the clear, last first.
    void FlushPendingDraws();
    void DrawScreenStrip(const float (&vertices)[20], unsigned texture, const float (&color)[4], bool premultiplied);
    QStringList SplitLines(const std::string& text) const;
    void ReleaseAll();

    GlContextKind kind_;
    std::unique_ptr<GlApi> gl_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<EglContext> egl_;
    std::string contextProblem_;
    bool direct3d_ = false;
    bool s3tc_ = false;
    bool forceCpuDecode_ = false;
    int windowWidth_ = 0, windowHeight_ = 0;
    int bufferWidth_ = 0, bufferHeight_ = 0;
    unsigned framebuffer_ = 0, colorTexture_ = 0, depthStencil_ = 0;
    // Where the frame in progress is drawn: the back buffer object, or the
    // present window's own framebuffer (onWindow_).
    unsigned target_ = 0;
    bool onWindow_ = false;
    bool lastFrameOnWindow_ = false;
    // Opaque depth-tested quads drawn after a clear are held back and drawn
    // nearest first (the last one given first) before anything else is
    // drawn or shown, so hidden pixels skip their texture reads; depth then
    // decides as it would have.
    static constexpr std::size_t kMaxPendingDraws = 64;
    std::vector<SceneDraw> pending_;
    bool depthUntouched_ = false;
    bool drawInOrder_ = false;
    unsigned program_ = 0, texelProgram_ = 0, vao_ = 0, screenVbo_ = 0;
    int uMvp_ = -1, uScreenSpace_ = -1, uBufferSize_ = -1, uUseTexture_ = -1, uColor_ = -1, uTex_ = -1;
    int uTexelMvp_ = -1, uTexelScreenSpace_ = -1, uTexelTex_ = -1;

    QWindow* presentWindow_ = nullptr;
    std::uint64_t framesShown_ = 0;
    gfx::Handle next_ = 1;
    std::unordered_map<gfx::Handle, VertexBuffer> buffers_;
    std::unordered_map<gfx::Handle, Texture> textures_;
    std::unordered_map<gfx::Handle, Font> fonts_;
    std::unordered_map<gfx::Handle, Line> lines_;
    std::map<std::string, TextImage> textCache_;
    std::uint64_t textUse_ = 0;

    gfx::Handle stream_ = 0;
    gfx::Handle texture_ = 0;
    std::uint32_t fvf_ = 0;
    glm::mat4 world_{1.0f}, view_{1.0f}, projection_{1.0f};
    std::map<gfx::RenderState, std::uint32_t> states_;
    bool inScene_ = false;
};
