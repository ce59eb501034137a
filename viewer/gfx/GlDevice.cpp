/*
 * Carries out a Direct3D-style device interface with OpenGL 3.3, on a Qt context or a headless EGL
 * one. CreateDirect3D has to succeed before CreateDevice, which builds the context, two shader
 * programs and an offscreen back buffer. The setters just store state; DrawPrimitive turns that
 * state into a self-contained record and either queues it or draws it at once. A frame runs from
 * Clear, which picks the window or the back buffer object as target, through the draws to Present.
 * Code that draws over the queued scene, reads it back, or changes objects it uses has to call
 * FlushPendingDraws first.
 */
#include "viewer/gfx/GlDevice.h"

#include "viewer/gfx/EglContext.h"
#include "viewer/gfx/GlApi.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

#include <glm/gtc/type_ptr.hpp>

namespace {

using namespace gfx;

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
// The token belongs to an extension and not to core OpenGL, so a GL header may lack it.
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif

// Both programs link this shader. Attribute locations 0 and 1 have to agree with the pointers set
// in IssueDraw and DrawScreenStrip. The screen-space branch takes pixels with y down: in an
// 800x600 buffer (0, 0) becomes (-1, 1) and (400, 300) becomes (0, 0). In the other branch, with w
// = 1, depth 0 becomes -1 and depth 1 stays 1.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
uniform mat4 mvp;
uniform int screenSpace;
uniform vec2 bufferSize;
out vec2 uv;
void main()
{
    vec4 p;
    if (screenSpace != 0) {
        p = vec4(2.0 * position.x / bufferSize.x - 1.0, 1.0 - 2.0 * position.y / bufferSize.y, 0.0, 1.0);
    } else {
        p = mvp * vec4(position, 1.0);
        // Direct3D's depth runs 0..w, OpenGL's -w..w.
        p.z = 2.0 * p.z - p.w;
    }
    uv = texcoord;
    gl_Position = p;
}
)";

// The colour multiplies the texel, so white leaves a texture unchanged. With useTexture at 0 the
// colour alone is written, which is how lines and untextured quads are drawn.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
uniform int useTexture;
uniform vec4 color;
out vec4 fragColor;
void main()
{
    fragColor = useTexture != 0 ? texture(tex, uv) * color : color;
}
)";

// Textured scene quads are drawn in white: the texel as it is. Without the
// colour and the choice a software renderer shades each pixel faster.
constexpr const char* kTexelFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
out vec4 fragColor;
void main()
{
    fragColor = texture(tex, uv);
}
)";

// The input is packed as 0xAARRGGBB while the output is in the red, green, blue, alpha order that
// glClearColor and glUniform4fv expect. 0x80FF0000 gives {1, 0, 0, 0.502}.
void ArgbToFloats(std::uint32_t argb, float (&out)[4])
{
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

// The result matters just for draws that really blend; DrawPrimitive passes fixed factors for the
// others. A value outside the list falls back to GL_ONE instead of failing the draw.
GLenum BlendFactor(std::uint32_t d3dBlend)
{
    switch (d3dBlend) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

}  // namespace

GlDevice::GlDevice(GlContextKind kind) : kind_(kind) {}

// This is a request, not a guarantee: Qt may deliver another format, so CreateDevice checks the
// version it got. A window to be presented to needs a compatible format, because the same context
// is made current on it.
QSurfaceFormat GlDevice::SurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    // Frames are drawn straight into the window when it shows the back
    // buffer pixel for pixel, so the window has the depth buffer too.
    format.setDepthBufferSize(24);
    // Together with the 24-bit depth this mirrors the GL_DEPTH24_STENCIL8 storage of the back
    // buffer object, so Clear and the depth test have the same buffers to work with on either
    // target.
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // Frames are drawn on events only; nothing gains from waiting for a
    // vertical blank.
    format.setSwapInterval(0);
    return format;
}

GlDevice::~GlDevice() { ReleaseDevice(); }

// Nothing is created here. Screens, fonts and Qt contexts depend on a running QGuiApplication, so
// its presence is the condition. CreateDevice and GetAdapterDisplayMode refuse to work until the
// flag is set.
bool GlDevice::CreateDirect3D()
{
    direct3d_ = QGuiApplication::instance() != nullptr;
    return direct3d_;
}

void GlDevice::ReleaseDirect3D() { direct3d_ = false; }

HResult GlDevice::GetAdapterDisplayMode(DisplayMode& mode)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!direct3d_ || screen == nullptr)
        return D3DERR_NOTAVAILABLE;
    const QSize size = screen->size();
    // The refresh rate is a real number in Qt and is rounded to the nearest integer, so 59.94 Hz
    // is reported as 60.
    mode = {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height()),
            static_cast<std::uint32_t>(std::lround(screen->refreshRate())), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

// Methods that issue GL calls go through this first and treat false as "no usable device". It
// reads onWindow_, so that flag must be settled before the call. When the right context is current
// already it returns early and avoids a costly switch.
bool GlDevice::MakeCurrent()
{
    if (egl_)
        return egl_->MakeCurrent();
    if (!context_)
        return false;
    // A frame drawn on the window needs the window's surface; anything else
    // draws into the back buffer object, whatever surface is current.
    QSurface* wanted = onWindow_ ? static_cast<QSurface*>(presentWindow_) : nullptr;
    if (QOpenGLContext::currentContext() == context_.get() && (wanted == nullptr || context_->surface() == wanted))
        return true;
    return context_->makeCurrent(wanted != nullptr ? wanted : surface_.get());
}

// Needs a working device and gives an empty string otherwise. glGetString may return null, which
// is turned into an empty part instead of being passed to std::string.
std::string GlDevice::RendererDescription()
{
    if (!MakeCurrent())
        return {};
    const auto text = [this](GLenum name) {
        const GLubyte* value = gl_->glGetString(name);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}

// The comparison is made in device pixels: a window 800 wide at a ratio of 1.5 counts as 1200.
// Present computes the window size in the same way, fraction cut off. Equality is needed for
// drawing directly, since the viewport is set to the back buffer's size.
bool GlDevice::WindowMatchesBackBuffer() const
{
    QWindow* window = presentWindow_;
    if (window == nullptr || !window->isExposed())
        return false;
    const qreal ratio = window->devicePixelRatio();
    return static_cast<int>(window->width() * ratio) == bufferWidth_ &&
           static_cast<int>(window->height() * ratio) == bufferHeight_;
}

// OpenGL may hold several error flags, so they are read until none is left; otherwise a leftover
// would be blamed on the next method that asks. The flag read last decides the result.
HResult GlDevice::GlError()
{
    HResult result = D3D_OK;
    for (GLenum error = gl_->glGetError(); error != GL_NO_ERROR; error = gl_->glGetError())
        result = error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : D3DERR_INVALIDCALL;
    return result;
}

// The context and its surface are built in local pointers and moved into the members once they
// work, so an early return leaves no half-made device. After gl_ is set, a failure has to go
// through ReleaseDevice, because GL objects may exist by then.
HResult GlDevice::CreateDevice(const CreationParameters& creation, PresentParameters& present)
{
    if (!direct3d_ || creation.focusWindow == nullptr)
        return D3DERR_INVALIDCALL;
    // A second call replaces the device: the old one goes even if the new one then cannot be made,
    // and handles handed out before are no longer usable.
    ReleaseDevice();
    auto api = std::make_unique<GlApi>();
    if (kind_ == GlContextKind::Headless) {
        auto egl = std::make_unique<EglContext>();
        if (!egl->Create(contextProblem_) || !api->Load(&EglContext::ProcAddress))
            return D3DERR_NOTAVAILABLE;
        egl_ = std::move(egl);
    } else {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(SurfaceFormat());
        if (!context->create())
            return D3DERR_NOTAVAILABLE;
        const QSurfaceFormat got = context->format();
        // The pairs compare the major number first, so 3.2 is refused and 4.1 is accepted.
        if (got.version() < qMakePair(3, 3))
            return D3DERR_NOTAVAILABLE;
        auto surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(got);
        surface->create();
        if (!surface->isValid() || !context->makeCurrent(surface.get()))
            return D3DERR_NOTAVAILABLE;
        // Load runs while the context is current, because on some platforms function addresses can
        // be looked up just then. The raw pointer avoids capturing the local unique_ptr, which is
        // moved into context_ afterwards.
        QOpenGLContext* raw = context.get();
        if (!api->Load([raw](const char* name) { return reinterpret_cast<void*>(raw->getProcAddress(name)); }))
            return D3DERR_NOTAVAILABLE;
        context_ = std::move(context);
        surface_ = std::move(surface);
    }
    gl_ = std::move(api);
    s3tc_ = gl_->HasExtension("GL_EXT_texture_compression_s3tc");

    // The general program: scene quads in world space, overlay in pixels;
    // and the one for textured scene quads.
    auto compile = [this](GLenum type, const char* source) {
        const GLuint shader = gl_->glCreateShader(type);
        gl_->glShaderSource(shader, 1, &source, nullptr);
        gl_->glCompileShader(shader);
        GLint ok = 0;
        gl_->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            gl_->glDeleteShader(shader);
            return GLuint{0};
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    const GLuint texelFs = compile(GL_FRAGMENT_SHADER, kTexelFragmentShader);
    // The program's name is stored before the link result is known. If linking fails,
    // ReleaseDevice can still find the program and delete it.
    auto link = [this, vs](GLuint fragment, unsigned& program) {
        GLint linked = 0;
        if (vs != 0 && fragment != 0) {
            program = gl_->glCreateProgram();
            gl_->glAttachShader(program, vs);
            gl_->glAttachShader(program, fragment);
            gl_->glLinkProgram(program);
            gl_->glGetProgramiv(program, GL_LINK_STATUS, &linked);
        }
        return linked != 0;
    };
    // When the first link fails the second is not tried and texelProgram_ stays 0, which
    // ReleaseDevice takes as nothing to delete.
    const bool linked = link(fs, program_) && link(texelFs, texelProgram_);
    // Deleting a shader that is attached to a program just marks it; it lives on until the program
    // goes. The linked programs therefore keep working.
    gl_->glDeleteShader(vs);
    gl_->glDeleteShader(fs);
    gl_->glDeleteShader(texelFs);
    if (!linked) {
        ReleaseDevice();
        return D3DERR_NOTAVAILABLE;
    }
    uMvp_ = gl_->glGetUniformLocation(program_, "mvp");
    uScreenSpace_ = gl_->glGetUniformLocation(program_, "screenSpace");
    uBufferSize_ = gl_->glGetUniformLocation(program_, "bufferSize");
    uUseTexture_ = gl_->glGetUniformLocation(program_, "useTexture");
    uColor_ = gl_->glGetUniformLocation(program_, "color");
    uTex_ = gl_->glGetUniformLocation(program_, "tex");
    // The texel program has no colour or texture switch to look up. Its bufferSize is left alone
    // too, because IssueDraw runs this program with screenSpace at 0, where the shader does not
    // read it.
    uTexelMvp_ = gl_->glGetUniformLocation(texelProgram_, "mvp");
    uTexelScreenSpace_ = gl_->glGetUniformLocation(texelProgram_, "screenSpace");
    uTexelTex_ = gl_->glGetUniformLocation(texelProgram_, "tex");
    // A core profile context refuses to draw without a vertex array object. One is shared by scene
    // and overlay, and the attribute pointers are set again for each draw.
    gl_->glGenVertexArrays(1, &vao_);
    gl_->glGenBuffers(1, &screenVbo_);

    // A size of zero means the stored window size, separately for width and height: 0x600 takes
    // the window's width and keeps 600. Reset follows the same rule.
    const int width = present.backBufferWidth != 0 ? static_cast<int>(present.backBufferWidth) : windowWidth_;
    const int height = present.backBufferHeight != 0 ? static_cast<int>(present.backBufferHeight) : windowHeight_;
    const HResult hr = CreateBackBuffer(width, height);
    if (Failed(hr)) {
        ReleaseDevice();
        return hr;
    }
    // With no states stored, DrawPrimitive uses its fallback values, so a new device starts with
    // depth test on and blending off.
    states_.clear();
    return D3D_OK;
}

// Waiting draws belong to the old target and have to be issued before it is deleted. A size of 0
// becomes 1 and one above 16384 is cut to it, so the stored size may differ from the requested
// one. The new contents are undefined until Clear. On failure the names stay in the members, for
// ReleaseDevice or the next call to delete.
HResult GlDevice::CreateBackBuffer(int width, int height)
{
    FlushPendingDraws();
    DeleteBackBuffer();
    bufferWidth_ = std::clamp(width, 1, 16384);
    bufferHeight_ = std::clamp(height, 1, 16384);
    gl_->glGenTextures(1, &colorTexture_);
    gl_->glBindTexture(GL_TEXTURE_2D, colorTexture_);
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bufferWidth_, bufferHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_->glGenRenderbuffers(1, &depthStencil_);
    gl_->glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    gl_->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, bufferWidth_, bufferHeight_);
    gl_->glGenFramebuffers(1, &framebuffer_);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    gl_->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    const bool complete = gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    target_ = framebuffer_;
    onWindow_ = false;
    // The GL error is looked at before completeness, so running out of memory is reported as such
    // and not as an incomplete framebuffer.
    const HResult hr = GlError();
    if (Failed(hr))
        return hr;
    return complete ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

// Zero marks an object that does not exist, which lets this run before the first back buffer and
// again after the last. It also sets target_ to 0, the default framebuffer's name in OpenGL, so
// CreateBackBuffer has to set it again before drawing goes on.
void GlDevice::DeleteBackBuffer()
{
    if (framebuffer_ != 0)
        gl_->glDeleteFramebuffers(1, &framebuffer_);
    if (depthStencil_ != 0)
        gl_->glDeleteRenderbuffers(1, &depthStencil_);
    if (colorTexture_ != 0)
        gl_->glDeleteTextures(1, &colorTexture_);
    framebuffer_ = depthStencil_ = colorTexture_ = target_ = 0;
    onWindow_ = lastFrameOnWindow_ = false;
}

// The context must be current. Queued draws are dropped, not issued, because they name buffers and
// textures that are deleted here. Fonts and lines own no GL objects. The handle counter goes on,
// so a new object does not get the number of an old one.
void GlDevice::ReleaseAll()
{
    pending_.clear();
    for (auto& [handle, buffer] : buffers_)
        gl_->glDeleteBuffers(1, &buffer.vbo);
    for (auto& [handle, texture] : textures_)
        gl_->glDeleteTextures(1, &texture.id);
    for (auto& [key, image] : textCache_)
        gl_->glDeleteTextures(1, &image.texture);
    buffers_.clear();
    textures_.clear();
    textCache_.clear();
    fonts_.clear();
    lines_.clear();
}

// Runs from the destructor, at the start of CreateDevice and on its late failures, so it accepts
// any stage of construction and may be repeated. Without gl_ there are no GL objects, just perhaps
// a context to drop.
void GlDevice::ReleaseDevice()
{
    if (!gl_) {
        context_.reset();
        surface_.reset();
        egl_.reset();
        return;
    }
    // GL names can be deleted only with their context current. If that cannot be had, the deletion
    // is skipped and the names are just forgotten before the context itself is destroyed.
    if (MakeCurrent()) {
        ReleaseAll();
        DeleteBackBuffer();
        if (program_ != 0)
            gl_->glDeleteProgram(program_);
        if (texelProgram_ != 0)
            gl_->glDeleteProgram(texelProgram_);
        if (vao_ != 0)
            gl_->glDeleteVertexArrays(1, &vao_);
        if (screenVbo_ != 0)
            gl_->glDeleteBuffers(1, &screenVbo_);
        if (egl_)
            egl_->DoneCurrent();
        else
            context_->doneCurrent();
    }
    program_ = texelProgram_ = vao_ = screenVbo_ = 0;
    stream_ = texture_ = 0;
    gl_.reset();
    context_.reset();
    surface_.reset();
    egl_.reset();
}

HResult GlDevice::TestCooperativeLevel()
{
    // An OpenGL context is never lost to another application.
    return gl_ ? D3D_OK : D3DERR_INVALIDCALL;
}

// Just the back buffer is rebuilt. Textures, vertex buffers, fonts, lines and render states
// survive, and their handles stay valid.
HResult GlDevice::Reset(PresentParameters& present)
{
    if (!MakeCurrent())
        return D3DERR_INVALIDCALL;
    const int width = present.backBufferWidth != 0 ? static_cast<int>(present.backBufferWidth) : windowWidth_;
    const int height = present.backBufferHeight != 0 ? static_cast<int>(present.backBufferHeight) : windowHeight_;
    return CreateBackBuffer(width, height);
}

HResult GlDevice::Clear(std::uint32_t color, float z, std::uint32_t stencil)
{
    // A frame starts here. When the window shows the back buffer pixel for
    // pixel the frame is drawn in the window's own back buffer: with a
    // software renderer the copy from a framebuffer object costs as much as
    // a textured quad over the whole window.
    onWindow_ = WindowMatchesBackBuffer();
    // MakeCurrent looks at onWindow_, so here it tries the window's surface. If that fails the
    // flag is taken back and the next call settles for any surface, with the frame going to the
    // back buffer object.
    if (onWindow_ && !MakeCurrent())
        onWindow_ = false;
    if (!MakeCurrent())
        return D3DERR_INVALIDCALL;
    target_ = onWindow_ ? context_->defaultFramebufferObject() : framebuffer_;
    float c[4];
    ArgbToFloats(color, c);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, target_);
    gl_->glViewport(0, 0, bufferWidth_, bufferHeight_);
    // glClear obeys the write masks, so depth and stencil writing must be on or those buffers
    // would keep their old values.
    gl_->glDepthMask(GL_TRUE);
    gl_->glStencilMask(0xFF);
    gl_->glClearColor(c[0], c[1], c[2], c[3]);
    gl_->glClearDepth(z);
    gl_->glClearStencil(static_cast<GLint>(stencil));
    gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // What was drawn before is gone; depth is the clear value everywhere.
    // (At the far plane, where a depth may equal it, nothing is drawn.)
    pending_.clear();
    depthUntouched_ = true;
    return GlError();
}

// The flag just enforces pairing: a second BeginScene without an EndScene fails, and so does an
// EndScene alone. The draw methods do not look at it.
HResult GlDevice::BeginScene()
{
    if (!MakeCurrent() || inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HResult GlDevice::EndScene()
{
    if (!MakeCurrent() || !inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HResult GlDevice::Present()
{
    if (!MakeCurrent())
        return D3DERR_INVALIDCALL;
    // The queue has to go out before onWindow_ changes and before the swap or the copy, or the
    // shown frame would lack its opaque quads.
    FlushPendingDraws();
    QWindow* window = presentWindow_;
    if (onWindow_) {
        // Drawn in the window's back buffer already. The frame is over: what
        // comes before the next one may run on any surface.
        onWindow_ = false;
        context_->swapBuffers(window);
        ++framesShown_;
        lastFrameOnWindow_ = true;
        return GlError();
    }
    lastFrameOnWindow_ = false;  // the frame is in the back buffer object
    // The default framebuffer belongs to the surface, so the context has to be on this window
    // before the copy. With no exposed window the commands are just sent on, and the frame stays
    // in the back buffer object, where it can be read back.
    if (window == nullptr || !window->isExposed() || !context_->makeCurrent(window)) {
        gl_->glFlush();
        return D3D_OK;
    }
    // The whole back buffer over the whole window, stretched as needed.
    const qreal ratio = window->devicePixelRatio();
    const int width = static_cast<int>(window->width() * ratio);
    const int height = static_cast<int>(window->height() * ratio);
    gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context_->defaultFramebufferObject());
    const bool sameSize = width == bufferWidth_ && height == bufferHeight_;
    // Both images have their first row at the bottom, so no flip is needed. Width and height scale
    // on their own: 800x600 on a 1600x900 window is stretched by 2 and 1.5. Filtering is needed
    // just when the sizes differ.
    gl_->glBlitFramebuffer(0, 0, bufferWidth_, bufferHeight_, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                           sameSize ? GL_NEAREST : GL_LINEAR);
    context_->swapBuffers(window);
    ++framesShown_;
    // The context stays on the window: moving it to the offscreen surface
    // and back costs more than the frame itself with a software renderer.
    // LeaveWindow moves it before the window's surface goes.
    return GlError();
}

// The old window has to be left while presentWindow_ still names it, as queued draws may be meant
// for it. With null, Present stops showing frames and they stay offscreen.
void GlDevice::SetPresentWindow(QWindow* window)
{
    LeaveWindow();
    presentWindow_ = window;
}

void GlDevice::LeaveWindow()
{
    // Draws waiting for the window go there before the context leaves it.
    if (context_ && QOpenGLContext::currentContext() == context_.get())
        FlushPendingDraws();
    pending_.clear();
    onWindow_ = false;
    lastFrameOnWindow_ = false;
    target_ = framebuffer_;
    if (context_ && QOpenGLContext::currentContext() == context_.get() && context_->surface() != surface_.get())
        context_->makeCurrent(surface_.get());
}

// The data lives twice: in a zero-filled copy in main memory that callers write to, and in the GL
// buffer, which stays undefined until UnlockVertexBuffer uploads the copy. The handle is written
// on success only.
HResult GlDevice::CreateVertexBuffer(std::uint32_t length, Handle& buffer)
{
    if (!MakeCurrent() || length == 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer vb;
    vb.shadow.assign(length, 0);
    gl_->glGenBuffers(1, &vb.vbo);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, vb.vbo);
    gl_->glBufferData(GL_ARRAY_BUFFER, length, nullptr, GL_STATIC_DRAW);
    const HResult hr = GlError();
    if (Failed(hr)) {
        gl_->glDeleteBuffers(1, &vb.vbo);
        return hr;
    }
    buffer = next_++;
    buffers_.emplace(buffer, std::move(vb));
    return D3D_OK;
}

// Gives out the main memory copy, so no context is needed and nothing waits for the GPU. The
// pointer holds until the buffer is released. The caller must keep within the length given at
// creation; writes have no effect on drawing until the unlock.
HResult GlDevice::LockVertexBuffer(Handle buffer, void** data)
{
    const auto it = buffers_.find(buffer);
    if (it == buffers_.end() || data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = it->second.shadow.data();
    return D3D_OK;
}

// The whole copy is uploaded, however little was changed, because no range is recorded at the
// lock.
HResult GlDevice::UnlockVertexBuffer(Handle buffer)
{
    const auto it = buffers_.find(buffer);
    if (it == buffers_.end() || !MakeCurrent())
        return D3DERR_INVALIDCALL;
    FlushPendingDraws();  // they read the buffer as it was
    gl_->glBindBuffer(GL_ARRAY_BUFFER, it->second.vbo);
    gl_->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(it->second.shadow.size()), it->second.shadow.data());
    return GlError();
}

// A position plus one pair of texture coordinates is the one layout the attribute pointers
// describe: three floats, then two. DrawPrimitive refuses to draw until this has been set.
HResult GlDevice::SetFVF(std::uint32_t fvf)
{
    if (!gl_ || fvf != (D3DFVF_XYZ | D3DFVF_TEX1))
        return D3DERR_INVALIDCALL;
    fvf_ = fvf;
    return D3D_OK;
}

// Zero detaches the buffer, after which DrawPrimitive fails. The stride must be that of Vertex
// because IssueDraw uses the same size in its attribute pointers.
HResult GlDevice::SetStreamSource(Handle buffer, std::uint32_t stride)
{
    if (!gl_ || stride != sizeof(Vertex) || (buffer != 0 && buffers_.count(buffer) == 0))
        return D3DERR_INVALIDCALL;
    stream_ = buffer;
    return D3D_OK;
}

// Zero means no texture, and the quad is then drawn in plain white.
HResult GlDevice::SetTexture(Handle texture)
{
    if (!gl_ || (texture != 0 && textures_.count(texture) == 0))
        return D3DERR_INVALIDCALL;
    texture_ = texture;
    return D3D_OK;
}

// The matrix takes effect at the next DrawPrimitive. Draws queued earlier hold their own finished
// product and are not moved by it.
HResult GlDevice::SetTransform(TransformKind kind, const glm::mat4& matrix)
{
    if (!gl_)
        return D3DERR_INVALIDCALL;
    (kind == TransformKind::World ? world_ : kind == TransformKind::View ? view_ : projection_) = matrix;
    return D3D_OK;
}

HResult GlDevice::SetRenderState(RenderState state, std::uint32_t value)
{
    if (!gl_)
        return D3DERR_INVALIDCALL;
    states_[state] = value;
    return D3D_OK;
}

// Draws a strip from the current stream, in which n triangles take n + 2 vertices: two triangles
// read 4 vertices, or 80 bytes at 20 bytes a vertex. The range is checked against the main memory
// copy, which has the same size as the GL buffer.
HResult GlDevice::DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount)
{
    const auto vb = buffers_.find(stream_);
    if (!MakeCurrent() || vb == buffers_.end() || type != D3DPT_TRIANGLESTRIP || fvf_ == 0 ||
        (startVertex + primitiveCount + 2) * sizeof(Vertex) > vb->second.shadow.size())
        return D3DERR_INVALIDCALL;
    auto state = [this](RenderState s, std::uint32_t fallback) {
        const auto it = states_.find(s);
        return it == states_.end() ? fallback : it->second;
    };
    const auto tex = textures_.find(texture_);
    SceneDraw draw;
    // The record holds GL names, not handles, and a finished matrix, so later setters cannot
    // change a queued draw. In return, Release must flush before it deletes a buffer or texture.
    draw.vbo = vb->second.vbo;
    draw.first = static_cast<int>(startVertex);
    draw.count = static_cast<int>(primitiveCount + 2);
    draw.texture = tex != textures_.end() ? tex->second.id : 0;
    // Read from right to left: a vertex goes to world space, then view space, then clip space.
    draw.mvp = projection_ * view_ * world_;
    // The device's defaults: depth test on (there is a depth buffer) with
    // less-or-equal, blending off, source factor one.
    const bool depthTest = state(RenderState::ZEnable, 1) != 0;
    // With source alpha 1 these factors give the source colour unchanged:
    // blending an opaque texture (or plain white) costs a software renderer
    // a read of every covered pixel for nothing.
    const std::uint32_t srcBlend = state(RenderState::SrcBlend, D3DBLEND_ONE);
    const std::uint32_t destBlend = state(RenderState::DestBlend, 1);
    // Without a texture the quad is plain white with alpha 1, so it counts as opaque.
    const bool opaqueSource = tex == textures_.end() || tex->second.opaque;
    const bool blendIsCopy = opaqueSource && (srcBlend == D3DBLEND_ONE || srcBlend == D3DBLEND_SRCALPHA) &&
                             (destBlend == 1 || destBlend == D3DBLEND_INVSRCALPHA);
    const bool blend = state(RenderState::AlphaBlendEnable, 0) != 0 && !blendIsCopy;
    // Queued draws are later issued in reverse, which gives the right picture only if nothing has
    // been drawn into depth since Clear. The first draw that does not qualify flushes the queue,
    // and from there on the frame is drawn in the order given. A full queue has the same effect.
    if (depthTest && !blend && depthUntouched_ && !drawInOrder_ && pending_.size() < kMaxPendingDraws) {
        pending_.push_back(draw);
        return D3D_OK;
    }
    FlushPendingDraws();
    // FlushPendingDraws returns early on an empty queue and leaves the flag alone, so it is
    // cleared here too; otherwise later opaque draws would be queued behind this one.
    depthUntouched_ = false;
    IssueDraw(draw, depthTest ? GL_LEQUAL : GL_ALWAYS, blend ? BlendFactor(srcBlend) : GL_ONE,
              blend ? BlendFactor(destBlend) : GL_ZERO, blend);
    return GlError();
}

// Sets all the state it relies on, because overlay draws change the same switches in between. The
// target and the context must be right on entry.
void GlDevice::IssueDraw(const SceneDraw& draw, unsigned depthFunc, unsigned srcFactor, unsigned destFactor, bool blend)
{
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, target_);
    gl_->glViewport(0, 0, bufferWidth_, bufferHeight_);
    gl_->glDisable(GL_CULL_FACE);
    if (depthFunc != GL_ALWAYS) {
        gl_->glEnable(GL_DEPTH_TEST);
        gl_->glDepthFunc(depthFunc);
    } else {
        // With the depth test off OpenGL writes no depth either, whatever the mask says. Such a
        // draw covers what is there but does not hide what comes later.
        gl_->glDisable(GL_DEPTH_TEST);
    }
    gl_->glDepthMask(GL_TRUE);
    if (blend) {
        gl_->glEnable(GL_BLEND);
        gl_->glBlendFunc(srcFactor, destFactor);
    } else {
        gl_->glDisable(GL_BLEND);
    }
    if (draw.texture != 0) {
        gl_->glUseProgram(texelProgram_);
        gl_->glUniformMatrix4fv(uTexelMvp_, 1, GL_FALSE, glm::value_ptr(draw.mvp));
        gl_->glUniform1i(uTexelScreenSpace_, 0);
        gl_->glUniform1i(uTexelTex_, 0);
    } else {
        gl_->glUseProgram(program_);
        gl_->glUniformMatrix4fv(uMvp_, 1, GL_FALSE, glm::value_ptr(draw.mvp));
        gl_->glUniform1i(uScreenSpace_, 0);
        const float white[4] = {1, 1, 1, 1};
        gl_->glUniform4fv(uColor_, 1, white);
        gl_->glUniform1i(uUseTexture_, 0);
        gl_->glUniform1i(uTex_, 0);
    }
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, draw.texture);
    gl_->glBindVertexArray(vao_);
    // glVertexAttribPointer records the buffer bound at that moment, so the bind has to come
    // first. The last argument is then an offset in bytes: the texture coordinates begin at 12,
    // after three floats of 4 bytes.
    gl_->glBindBuffer(GL_ARRAY_BUFFER, draw.vbo);
    gl_->glEnableVertexAttribArray(0);
    gl_->glEnableVertexAttribArray(1);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl_->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    gl_->glDrawArrays(GL_TRIANGLE_STRIP, draw.first, draw.count);
}

void GlDevice::FlushPendingDraws()
{
    if (pending_.empty())
        return;
    // Opaque, depth-tested draws since the clear, nearest first as far as
    // the order of drawing goes: the last one drawn in front. A pixel hidden
    // by a later quad then fails the depth test before its texture is read.
    // Strictly less keeps what less-or-equal in the given order keeps: of
    // fragments at the same depth, the one drawn last.
    std::vector<SceneDraw> draws;
    // The queue is emptied before the draws are issued. Take A and then B, both at depth 0.5,
    // after a clear to 1. B goes first and passes as 0.5 < 1; A fails as 0.5 < 0.5 is false. B
    // stays visible, just as with less-or-equal in the given order.
    draws.swap(pending_);
    depthUntouched_ = false;
    for (auto it = draws.rbegin(); it != draws.rend(); ++it)
        IssueDraw(*it, GL_LESS, GL_ONE, GL_ZERO, false);
}

// Expects a texture that has just been uploaded and takes charge of it: an upload error deletes
// it, success gives it a handle. Handles of all object kinds come from one counter, so a number
// names one object and Release can find its kind by searching.
HResult GlDevice::KeepTexture(const Texture& t, Handle& texture)
{
    const HResult hr = GlError();
    if (Failed(hr)) {
        gl_->glDeleteTextures(1, &t.id);
        return hr;
    }
    texture = next_++;
    textures_.emplace(texture, t);
    return D3D_OK;
}

HResult GlDevice::CreateTexture(const Dxt1Image& image, Handle& texture)
{
    if (!MakeCurrent())
        return D3DERR_INVALIDCALL;
    Texture t;
    t.width = image.width;
    t.height = image.height;
    gl_->glGenTextures(1, &t.id);
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, t.id);
    // Point sampling, one level, as the scene was drawn.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // DXT1 stores blocks of 4x4 texels. A 256x128 image goes up compressed; one 250 wide is
    // decoded to RGBA first.
    const bool blockAligned = image.width % 4 == 0 && image.height % 4 == 0;
    if (UsesCompressedTextures() && blockAligned) {
        gl_->glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, static_cast<GLsizei>(image.width),
                                    static_cast<GLsizei>(image.height), 0, static_cast<GLsizei>(image.blockBytes),
                                    image.blocks);
        t.opaque = true;  // the RGB format has no transparent texels
    } else {
        const std::vector<std::uint8_t> rgba = DecodeDxt1(image);
        t.opaque = true;
        // Alpha is the fourth byte of each texel, hence the start at 3 and steps of 4. The search
        // ends at the first value below 255. DrawPrimitive uses the answer to leave out blending.
        for (std::size_t i = 3; i < rgba.size() && t.opaque; i += 4)
            t.opaque = rgba[i] == 255;
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                          static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    return KeepTexture(t, texture);
}
// Parsing needs no GL, so bad data is refused before the context is touched or a texture name is
// made.
HResult GlDevice::CreateTextureFromFileInMemory(const std::uint8_t* data, std::size_t size, Handle& texture)
{
    Dxt1Image image;
    const HResult hr = ParseDxt1Dds(data, size, image);
    return Failed(hr) ? hr : CreateTexture(image, texture);
}

HResult GlDevice::CreateTextureFromFileInMemoryEx(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                                  std::uint32_t height, Handle& texture)
{
    Dxt1Image image;
    const HResult hr = ParseDxt1DdsExact(data, size, width, height, image);
    return Failed(hr) ? hr : CreateTexture(image, texture);
}

// The input must hold width * height * 4 bytes with no padding between rows. It is read during the
// call and not kept.
HResult GlDevice::CreateRgbaTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                    Handle& texture)
{
    if (rgba == nullptr || width == 0 || height == 0 || !MakeCurrent())
        return D3DERR_INVALIDCALL;
    Texture t;
    t.width = width;
    t.height = height;
    // The product is formed in std::size_t. In 32 bits 65536 x 65536 would wrap to 0 and the alpha
    // check would look at nothing.
    const std::size_t bytes = std::size_t{width} * height * 4;
    t.opaque = true;
    for (std::size_t i = 3; i < bytes && t.opaque; i += 4)
        t.opaque = rgba[i] == 255;
    gl_->glGenTextures(1, &t.id);
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, t.id);
    // Rows as the DDS images go up (top first), so the quad's texture
    // coordinates mean the same for both.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                      GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return KeepTexture(t, texture);
}

HResult GlDevice::CreateFont(const FontDesc& desc, Handle& font)
{
    if (!gl_ || desc.height <= 0)
        return D3DERR_INVALIDCALL;
    // A cell `height` pixels tall (ascent plus descent) whose characters
    // average `width` pixels across.
    QFont probe(QString::fromStdString(desc.face));
    // Qt sets the em size, not the cell height, so the ratio is measured at 100 pixels and scaled.
    // If the probe is 117 tall and 20 is wanted, 100 * 20 / 117 gives 17 pixels.
    probe.setPixelSize(100);
    const int probeHeight = QFontMetrics(probe).height();
    Font f;
    f.font = QFont(QString::fromStdString(desc.face));
    f.font.setPixelSize(std::max(1, static_cast<int>(std::lround(100.0 * desc.height / std::max(1, probeHeight)))));
    f.font.setWeight(desc.weight >= 700 ? QFont::Bold : QFont::Normal);
    f.font.setItalic(desc.italic);
    f.font.setStyleStrategy(desc.antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
    if (desc.width > 0) {
        const int average = QFontMetrics(f.font).averageCharWidth();
        // Stretch is a percentage of the natural width: 8 wanted against an average of 10 gives
        // 80. It is measured at the final size and after weight and slant are set, since these
        // alter the average. A width of zero or less keeps the font's own proportions.
        if (average > 0)
            f.font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * desc.width / average)), 1, 4000));
    }
    f.cellHeight = desc.height;
    // The ascent places the baseline inside the cell. Limiting it to the cell height keeps the
    // baseline from falling below the cell when the font turns out taller than asked for.
    f.ascent = std::min(desc.height, QFontMetrics(f.font).ascent());
    font = next_++;
    fonts_.emplace(font, std::move(f));
    return D3D_OK;
}

// An empty text gives one empty line, and a trailing line break adds another: "a\r\nb\n" becomes
// "a", "b" and "". DrawText counts these in the height.
QStringList GlDevice::SplitLines(const std::string& text) const
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s.split(QLatin1Char('\n'));
}

// Returns the height of the whole text, or 0 for an unknown font or a failure. DT_CALCRECT just
// measures: it keeps left and top, moves right and bottom, and draws nothing. Otherwise the text
// is painted into an image of the rectangle's size, which also clips it, and that image is drawn
// as a quad.
int GlDevice::DrawText(Handle font, const std::string& text, Rect& rect, std::uint32_t format, std::uint32_t argb)
{
    const auto it = fonts_.find(font);
    if (it == fonts_.end() || !MakeCurrent())
        return 0;
    const Font& f = it->second;
    const QFontMetrics metrics(f.font);
    const QStringList lines = SplitLines(text);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Lines advance by the cell height requested for the font, not by Qt's line spacing: 3 lines
    // at 20 give 60.
    const int height = f.cellHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
        return height;
    }
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return height;

    // The same text in the same place is drawn on every frame: its image is
    // kept as a texture.
    const std::string key = std::to_string(font) + "|" + std::to_string(format) + "|" + std::to_string(argb) + "|" +
                            std::to_string(w) + "x" + std::to_string(h) + "|" + text;
    auto cached = textCache_.find(key);
    if (cached == textCache_.end()) {
        QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the image before the
            // pixels are uploaded.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing, f.font.styleStrategy() & QFont::PreferAntialias);
            painter.setFont(f.font);
            painter.setPen(QColor::fromRgba(argb));
            for (int i = 0; i < lines.size(); ++i) {
                const int advance = metrics.horizontalAdvance(lines[i]);
                const int x = (format & DT_CENTER) ? (w - advance) / 2 : 0;
                painter.drawText(x, i * f.cellHeight + f.ascent, lines[i]);
            }
        }
        // Making room before the insertion keeps the cache at 16 images or fewer. The one used
        // longest ago goes. Overlay quads are drawn at once and not queued, so no waiting draw can
        // still need its texture.
        if (textCache_.size() >= 16) {
            auto oldest = std::min_element(textCache_.begin(), textCache_.end(),
                                           [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            gl_->glDeleteTextures(1, &oldest->second.texture);
            textCache_.erase(oldest);
        }
        TextImage entry;
        entry.width = w;
        entry.height = h;
        gl_->glGenTextures(1, &entry.texture);
        gl_->glActiveTexture(GL_TEXTURE0);
        gl_->glBindTexture(GL_TEXTURE_2D, entry.texture);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
        if (Failed(GlError())) {
            gl_->glDeleteTextures(1, &entry.texture);
            return 0;
        }
        cached = textCache_.emplace(key, entry).first;
    }
    // A counter serves as the clock: the larger the number, the more recent the use. It is renewed
    // for cached and new images alike.
    cached->second.lastUse = ++textUse_;
    // Left-top, left-bottom, right-top, right-bottom, in pixels with y down;
    // the image's first row at v = 0.
    const auto x0 = static_cast<float>(rect.left), y0 = static_cast<float>(rect.top);
    const auto x1 = static_cast<float>(rect.left + w), y1 = static_cast<float>(rect.top + h);
    const float quad[20] = {x0, y0, 0, 0, 0, x0, y1, 0, 0, 1, x1, y0, 0, 1, 0, x1, y1, 0, 1, 1};
    const float white[4] = {1, 1, 1, 1};
    DrawScreenStrip(quad, cached->second.texture, white, true);
    return height;
}

// Draws four vertices in buffer pixels over what is there. The flush puts the waiting scene
// beneath the overlay; without it, the scene would be drawn later and cover the text. Depth is
// neither tested nor written.
void GlDevice::DrawScreenStrip(const float (&vertices)[20], unsigned texture, const float (&color)[4], bool premultiplied)
{
    FlushPendingDraws();
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, target_);
    gl_->glViewport(0, 0, bufferWidth_, bufferHeight_);
    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glDisable(GL_CULL_FACE);
    gl_->glEnable(GL_BLEND);
    // Premultiplied colours contain their alpha already. White at half opacity is stored as 0.5,
    // and with GL_ONE adds 0.5; GL_SRC_ALPHA would multiply again and add 0.25, leaving dark edges
    // around text.
    gl_->glBlendFunc(premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_->glUseProgram(program_);
    gl_->glUniform1i(uScreenSpace_, 1);
    gl_->glUniform2f(uBufferSize_, static_cast<float>(bufferWidth_), static_cast<float>(bufferHeight_));
    gl_->glUniform4fv(uColor_, 1, color);
    gl_->glUniform1i(uUseTexture_, texture != 0 ? 1 : 0);
    gl_->glUniform1i(uTex_, 0);
    gl_->glActiveTexture(GL_TEXTURE0);
    gl_->glBindTexture(GL_TEXTURE_2D, texture);
    gl_->glBindVertexArray(vao_);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, screenVbo_);
    // Supplying the data anew lets the driver give the buffer fresh storage, so an earlier strip
    // that is still being drawn keeps its own vertices.
    gl_->glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    gl_->glEnableVertexAttribArray(0);
    gl_->glEnableVertexAttribArray(1);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl_->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

HResult GlDevice::CreateLine(Handle& line)
{
    if (!gl_)
        return D3DERR_INVALIDCALL;
    line = next_++;
    lines_.emplace(line, Line{});
    return D3D_OK;
}

// The width is in buffer pixels and applies from the next LineDraw on; segments already drawn are
// not touched.
HResult GlDevice::SetLineWidth(Handle line, float width)
{
    const auto it = lines_.find(line);
    if (it == lines_.end())
        return D3DERR_INVALIDCALL;
    it->second.width = width;
    return D3D_OK;
}

// Begin and end just confirm the handle. They keep no state, and LineDraw does not depend on them.
HResult GlDevice::LineBegin(Handle line) { return lines_.count(line) ? D3D_OK : D3DERR_INVALIDCALL; }
HResult GlDevice::LineEnd(Handle line) { return lines_.count(line) ? D3D_OK : D3DERR_INVALIDCALL; }

// Each pair of neighbouring points becomes a quad of its own, so n points give n - 1 segments with
// no joins between them. The test i + 1 < count also handles a count of 0, where count - 1 would
// wrap.
HResult GlDevice::LineDraw(Handle line, const Point* points, std::uint32_t count, std::uint32_t argb)
{
    const auto it = lines_.find(line);
    if (it == lines_.end() || points == nullptr || !MakeCurrent())
        return D3DERR_INVALIDCALL;
    float color[4];
    ArgbToFloats(argb, color);
    const float half = it->second.width / 2.0f;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        const Point a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Two equal points have no direction, and the division below would be by zero.
        if (length == 0.0f)
            continue;
        // The segment widened across its direction.
        const float nx = -dy / length * half, ny = dx / length * half;
        const float quad[20] = {a.x + nx, a.y + ny, 0, 0, 0, a.x - nx, a.y - ny, 0, 0, 0,
                                b.x + nx, b.y + ny, 0, 0, 0, b.x - nx, b.y - ny, 0, 0, 0};
        DrawScreenStrip(quad, 0, color, false);
    }
    return GlError();
}

// Finds the kind of the object by looking through the maps in turn. An unknown handle ends in the
// lines' erase and does nothing.
void GlDevice::Release(Handle object)
{
    if (object == 0 || !MakeCurrent())
        return;
    FlushPendingDraws();  // they may use the object
    if (const auto it = buffers_.find(object); it != buffers_.end()) {
        gl_->glDeleteBuffers(1, &it->second.vbo);
        buffers_.erase(it);
    } else if (const auto t = textures_.find(object); t != textures_.end()) {
        gl_->glDeleteTextures(1, &t->second.id);
        textures_.erase(t);
    } else if (fonts_.erase(object) != 0) {
        for (auto c = textCache_.begin(); c != textCache_.end();) {
            // The search at position 0 is a test for a prefix. The bar belongs to it: without it,
            // releasing font 1 would also delete the images of font 12.
            if (c->first.rfind(std::to_string(object) + "|", 0) == 0) {
                gl_->glDeleteTextures(1, &c->second.texture);
                c = textCache_.erase(c);
            } else {
                ++c;
            }
        }
    } else {
        lines_.erase(object);
    }
    // A released object must not stay selected. Without a stream DrawPrimitive refuses to draw;
    // without a texture it draws in white.
    if (stream_ == object)
        stream_ = 0;
    if (texture_ == object)
        texture_ = 0;
}

// Returns a null image without a device or back buffer. OpenGL gives the bottom row first and
// QImage begins at the top, hence the vertical flip at the end.
QImage GlDevice::ReadBackBuffer()
{
    if (!MakeCurrent() || framebuffer_ == 0)
        return {};
    FlushPendingDraws();
    QImage image(bufferWidth_, bufferHeight_, QImage::Format_RGBA8888);
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The context must be on the window to reach its framebuffer. If it cannot be made current
    // there, the back buffer object is read instead.
    if (lastFrameOnWindow_ && presentWindow_ != nullptr && context_->makeCurrent(presentWindow_)) {
        // The last frame was drawn in the window's back buffer, of the same
        // size. A swap may leave that buffer undefined; Mesa's software
        // renderer copies it to the window and keeps it as it was.
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
        gl_->glReadBuffer(GL_BACK);
        gl_->glReadPixels(0, 0, bufferWidth_, bufferHeight_, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    } else {
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_->glReadPixels(0, 0, bufferWidth_, bufferHeight_, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    }
    return image.mirrored();
}

// Fills the vector with rows from the top down, 3 bytes a pixel and no padding, whichever buffer
// holds the frame. The vector is resized to fit.
bool GlDevice::ReadBackBufferRgb(std::vector<std::uint8_t>& rgb)
{
    if (!MakeCurrent() || framebuffer_ == 0)
        return false;
    if (lastFrameOnWindow_) {
        // The frame is in the window's buffer: read it the way that knows.
        const QImage image = ReadBackBuffer().convertToFormat(QImage::Format_RGB888);
        // QImage pads its rows to a multiple of 4 bytes: 5 pixels take 15 bytes in a row of 16.
        // Copying row by row leaves the padding out.
        const std::size_t row = static_cast<std::size_t>(image.width()) * 3;
        rgb.resize(row * static_cast<std::size_t>(image.height()));
        for (int y = 0; y < image.height(); ++y)
            std::copy_n(image.constScanLine(y), row, rgb.data() + row * static_cast<std::size_t>(y));
        return true;
    }
    FlushPendingDraws();
    const std::size_t row = static_cast<std::size_t>(bufferWidth_) * 3;
    std::vector<std::uint8_t> bottomUp(row * static_cast<std::size_t>(bufferHeight_));
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // With an alignment of 4 OpenGL would pad rows whose length is not a multiple of 4 and write
    // past the end of the vector. The usual value is put back afterwards.
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_->glReadPixels(0, 0, bufferWidth_, bufferHeight_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (Failed(GlError()))
        return false;
    rgb.resize(bottomUp.size());
    // Turns the rows over: at a height of 600, output row 0 comes from row 599 and row 599 from
    // row 0.
    for (int y = 0; y < bufferHeight_; ++y)
        std::copy_n(bottomUp.data() + row * static_cast<std::size_t>(bufferHeight_ - 1 - y), row,
                    rgb.data() + row * static_cast<std::size_t>(y));
    return true;
}
