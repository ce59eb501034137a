#include "viewer/HologramPreviewStaticCtrl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "platform/Sinks.h"
#include "resources/Resources.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/GlDevice.h"

namespace {

// The frame metric of the windowing platform has no equivalent here; the
// usual sizing-frame width of 4 pixels stands in for it.
constexpr int kSizingFrameWidth = 4;

std::optional<SceneResource> FindEmbeddedResource(std::string_view type, int id)
{
    const std::optional<ResourceBytes> found = FindResource(type, id);
    if (!found)
        return std::nullopt;
    return SceneResource{found->data, found->size};
}

}  // namespace

void PrepareViewerApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

CHologramPreviewStaticCtrl::CHologramPreviewStaticCtrl(MessageSink& messages, QWidget* parent)
    : QOpenGLWidget(parent), device_(std::make_unique<GlDevice>())
{
    renderer_ = std::make_unique<PreviewRenderer>(*device_, messages, FindEmbeddedResource);
    renderer_->handleOneMessage = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); };
    device_->SetPresentHook([this] {
        presentPending_ = true;
        update();
    });
    setMouseTracking(true);
    setAutoFillBackground(false);
}

CHologramPreviewStaticCtrl::~CHologramPreviewStaticCtrl()
{
    // The device's objects go with the renderer, then the device; the
    // widget's own context needs nothing freed (it holds no objects of ours).
    renderer_.reset();
    device_.reset();
}

void CHologramPreviewStaticCtrl::Initialise(int width, int height)
{
    controlWidth = width;
    controlHeight = height;
    device_->SetWindowSize(width, height);
    renderer_->InitDevice(this, width, height);
    renderer_->LoadSceneTexture(kFloorTextureId);
    renderer_->LoadSceneTexture(kFrameTextureId);
    renderer_->LoadSceneTexture(kWallTextureId);
    zoomDistance = 2.6f;
    renderer_->cameraDistance = 2.6f;
    frameBorder = 2 * kSizingFrameWidth;
    initialised = true;
}

void CHologramPreviewStaticCtrl::SetHolopixelSize(float size)
{
    renderer_->holopixelSize = size;
    renderer_->RebuildHologramQuads();
    renderer_->RenderFrame();
}

void CHologramPreviewStaticCtrl::initializeGL() {}

void CHologramPreviewStaticCtrl::paintGL()
{
    // A paint asked for by Present only shows the frame already drawn; any
    // other paint (exposure, invalidation) draws a frame first.
    if (initialised && !presentPending_) {
        device_->SetPresentHook({});
        renderer_->RenderFrame();
        device_->SetPresentHook([this] {
            presentPending_ = true;
            update();
        });
    }
    presentPending_ = false;
    makeCurrent();
    QOpenGLContext* own = context();
    QOpenGLExtraFunctions* gl = own->extraFunctions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const unsigned texture = device_->BackBufferTexture();
    if (texture == 0)
        return;
    const int targetWidth = static_cast<int>(width() * devicePixelRatioF());
    const int targetHeight = static_cast<int>(height() * devicePixelRatioF());
    if (!QOpenGLContext::areSharing(own, device_->Context())) {
        // Without shared contexts the frame takes the slow road through memory.
        QPainter painter(this);
        painter.drawImage(rect(), device_->ReadBackBuffer());
        return;
    }
    GLuint readBuffer = 0;
    gl->glGenFramebuffers(1, &readBuffer);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, readBuffer);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    // Present stretches the whole back buffer over the whole control.
    gl->glBlitFramebuffer(0, 0, device_->BackBufferWidth(), device_->BackBufferHeight(), 0, 0, targetWidth,
                          targetHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl->glDeleteFramebuffers(1, &readBuffer);
}

void CHologramPreviewStaticCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (initialised) {
        renderer_->cameraX = CameraXFromCursor(static_cast<int>(event->position().x()), controlWidth, frameBorder);
        renderer_->RenderFrame();
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void CHologramPreviewStaticCtrl::wheelEvent(QWheelEvent* event)
{
    if (initialised) {
        zoomDistance = StepZoom(event->angleDelta().y(), zoomDistance);
        renderer_->cameraDistance = zoomDistance;
        renderer_->RenderFrame();
    }
    QOpenGLWidget::wheelEvent(event);
}

PreviewLoaderHost::PreviewLoaderHost(CHologramPreviewStaticCtrl& control, MessageSink& messages, QObject* parent)
    : QObject(parent)
{
    QPointer<CHologramPreviewStaticCtrl> target(&control);
    loader_ = std::make_unique<PreviewLoader>(
        control.Renderer(), messages,
        [this] {
            QMetaObject::invokeMethod(this, [this] { loader_->RunPendingUiCalls(); }, Qt::QueuedConnection);
        },
        [target] {
            if (target)
                target->update();
        });
}

PreviewLoaderHost::~PreviewLoaderHost() { loader_.reset(); }
