#include "viewer/HologramPreviewStaticCtrl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/Sinks.h"
#include "resources/Resources.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/Camera.h"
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

// The native window inside the control: passes paints, mouse moves and
// wheel turns to the control's handlers.
class PreviewSurface final : public QWindow {
public:
    explicit PreviewSurface(CHologramPreviewStaticCtrl& control) : control_(control)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(GlDevice::SurfaceFormat());
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            control_.OnPaint();
            return true;
        }
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            control_.WindowSurfaceGoes();
        return QWindow::event(event);
    }
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            control_.OnPaint();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        control_.OnMouseMove(static_cast<int>(event->position().x()));
        QWindow::mouseMoveEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys go to the control, and from there up to the main window when
        // the control does not take them.
        QCoreApplication::sendEvent(&control_, event);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        // A sideways scroll is no turn of the wheel.
        if (event->angleDelta().y() != 0)
            control_.OnMouseWheel(event->angleDelta().y());
        QWindow::wheelEvent(event);
    }

private:
    CHologramPreviewStaticCtrl& control_;
};

void PrepareViewerApplication() {}

CHologramPreviewStaticCtrl::CHologramPreviewStaticCtrl(MessageSink& messages, QWidget* parent)
    : QWidget(parent), device_(std::make_unique<GlDevice>())
{
    renderer_ = std::make_unique<PreviewRenderer>(*device_, messages, FindEmbeddedResource);
    renderer_->SetMessageHandler([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
    surface_ = new PreviewSurface(*this);
    container_ = QWidget::createWindowContainer(surface_, this);
    container_->setGeometry(rect());
    device_->SetPresentWindow(surface_);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);
    // A sweep frame about 60 times a second; each one moves the camera.
    sweepTimer_.setInterval(16);
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sweepTimer_, &QTimer::timeout, this, [this] { SweepStep(); });
    clock_.start();
}

CHologramPreviewStaticCtrl::~CHologramPreviewStaticCtrl()
{
    // The native window goes first, while this control is still whole (its
    // surface calls back into it as it goes) and off the device's context;
    // then everything the device made goes with the renderer, then the
    // device.
    device_->SetPresentWindow(nullptr);
    delete container_;
    container_ = nullptr;
    surface_ = nullptr;
    renderer_.reset();
    device_.reset();
}

void CHologramPreviewStaticCtrl::WindowSurfaceGoes()
{
    if (device_)
        device_->LeaveWindow();
}

QWindow* CHologramPreviewStaticCtrl::Surface() const { return surface_; }

void CHologramPreviewStaticCtrl::Initialise(int width, int height)
{
    controlWidth = width;
    controlHeight = height;
    device_->SetWindowSize(width, height);
    renderer_->InitDevice(this, width, height);
    for (const int id : {kFloorTextureId, kFrameTextureId, kWallTextureId}) {
        // The user has been told which texture failed; the scene is drawn
        // without it.
        if (!renderer_->LoadSceneTexture(id))
            qWarning("scene texture %d was not created", id);
    }
    frameBorder = 2 * kSizingFrameWidth;
    initialised = true;
}

void CHologramPreviewStaticCtrl::SetHolopixelSize(float size)
{
    if (!renderer_->SetHolopixelSize(size))
        return;
    renderer_->RebuildHologramQuads();
    RequestFrame();
}

void CHologramPreviewStaticCtrl::Invalidate() { RequestFrame(); }

void CHologramPreviewStaticCtrl::RequestFrame()
{
    // Drawn when the window system is ready for the next frame: the events
    // that come in meanwhile (a burst of mouse moves) make one frame.
    if (surface_)
        surface_->requestUpdate();
}

void CHologramPreviewStaticCtrl::OnPaint()
{
    if (!initialised)
        return;
    renderer_->RenderFrame();
    if (frameDrawn)
        frameDrawn();
}

void CHologramPreviewStaticCtrl::OnMouseMove(int x)
{
    if (!initialised)
        return;
    StopSweep();
    // A move along the column changes nothing on screen: no frame.
    if (renderer_->SetCameraX(CameraXFromCursor(x, controlWidth, frameBorder)))
        RequestFrame();
}

void CHologramPreviewStaticCtrl::OnKey(ViewerKey key)
{
    if (!initialised)
        return;
    if (key == ViewerKey::ToggleSweep) {
        if (sweep_.Running()) {
            StopSweep();
        } else {
            sweep_.Start(renderer_->GetCamera().X(), static_cast<double>(clock_.elapsed()),
                         SweepEndsFor(renderer_->TextureCount(), renderer_->LitViews()));
            sweepTimer_.start();
        }
        return;
    }
    StopSweep();
    Camera camera = renderer_->GetCamera();
    if (ApplyViewerKey(key, renderer_->TextureCount(), renderer_->LitViews(), camera) && renderer_->SetCamera(camera))
        RequestFrame();
}

void CHologramPreviewStaticCtrl::StopSweep()
{
    sweep_.Stop();
    sweepTimer_.stop();
}

void CHologramPreviewStaticCtrl::SweepStep()
{
    if (!sweep_.Running() || !initialised)
        return;
    if (renderer_->SetCameraX(sweep_.CameraXAt(static_cast<double>(clock_.elapsed()))))
        RequestFrame();
}

bool CHologramPreviewStaticCtrl::ViewerKeyOf(const QKeyEvent& event, ViewerKey& key)
{
    // Shift is allowed (it makes '+' on many layouts); other modifiers make
    // another command.
    if (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Left: key = ViewerKey::PreviousView; return true;
    case Qt::Key_Right: key = ViewerKey::NextView; return true;
    case Qt::Key_Home: key = ViewerKey::FirstView; return true;
    case Qt::Key_End: key = ViewerKey::LastView; return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal: key = ViewerKey::ZoomIn; return true;
    case Qt::Key_Minus: key = ViewerKey::ZoomOut; return true;
    case Qt::Key_Space: key = ViewerKey::ToggleSweep; return true;
    case Qt::Key_0: key = ViewerKey::ResetView; return true;
    default: return false;
    }
}

void CHologramPreviewStaticCtrl::keyPressEvent(QKeyEvent* event)
{
    ViewerKey key;
    if (ViewerKeyOf(*event, key)) {
        OnKey(key);
        event->accept();
        return;
    }
    event->ignore();
}

void CHologramPreviewStaticCtrl::OnMouseWheel(int delta)
{
    if (!initialised)
        return;
    StopSweep();
    // At either end of the zoom range a turn changes nothing on screen.
    if (renderer_->SetCameraDistance(StepZoom(wheelUpZoomsIn ? -delta : delta, renderer_->GetCamera().Distance())))
        RequestFrame();
}

void CHologramPreviewStaticCtrl::paintEvent(QPaintEvent*)
{
    // The native window covers the control; a paint of the control (an
    // invalidation by the view) asks that window for a frame.
    surface_->requestUpdate();
}

void CHologramPreviewStaticCtrl::resizeEvent(QResizeEvent* event)
{
    container_->setGeometry(0, 0, event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void CHologramPreviewStaticCtrl::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(static_cast<int>(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void CHologramPreviewStaticCtrl::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() != 0)
        OnMouseWheel(event->angleDelta().y());
    QWidget::wheelEvent(event);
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
                target->Invalidate();
        });
}

PreviewLoaderHost::~PreviewLoaderHost() { loader_.reset(); }
