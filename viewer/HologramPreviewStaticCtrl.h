#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "viewer/ViewerKeys.h"

class GlDevice;
class PreviewSurface;
class MessageSink;
class PreviewRenderer;
class PreviewLoader;

// The control in which the preview is drawn. It owns the OpenGL device and
// one PreviewRenderer. Frames are drawn only on events: a paint, and a mouse
// move, a wheel turn, a key or a holopixel-size change that changes what the
// renderer shows. Such an event asks the window for a frame; the frame is
// drawn when the window system is ready for it, so that events which come
// in meanwhile make one frame.
//
// The control is filled by a native window of its own (so that a frame goes
// to the screen without being composed into the whole top-level window);
// that window takes the mouse and the paints and hands them to the
// control's handlers. The device draws into a back buffer of the size given
// to Initialise, and each frame is stretched over the control (drawn
// straight into the window while the two sizes are equal).
class CHologramPreviewStaticCtrl : public QWidget {
    Q_OBJECT
public:
    // `messages` shows the device's message boxes; it is called on the UI
    // thread only and must outlive the control.
    explicit CHologramPreviewStaticCtrl(MessageSink& messages, QWidget* parent = nullptr);
    ~CHologramPreviewStaticCtrl() override;

    // Once, when the view first lays out the control: device, scene and the
    // wall, floor and frame textures for a back buffer of width x height.
    void Initialise(int width, int height);
    // The view keeps the control's size current on every resize (the mouse
    // mapping reads it).
    void SetSize(int width, int height)
    {
        controlWidth = width;
        controlHeight = height;
    }
    // 0.5, 0.8 or 1.6 mm: rebuilds the hologram, frame and overlay and draws.
    void SetHolopixelSize(float size);
    // Invalidates the whole control: a paint, and so a frame, follows.
    void Invalidate();
    // Asks for a frame (coalesced with the others asked for meanwhile).
    void RequestFrame();
    // Runs after each frame drawn (the host shows which view is on show).
    std::function<void()> frameDrawn;
    // The wheel turned round: a turn away from the user comes nearer.
    bool wheelUpZoomsIn = false;

    PreviewRenderer& Renderer() { return *renderer_; }
    GlDevice& Device() { return *device_; }
    // The native window that shows the frames and takes the mouse.
    QWindow* Surface() const;

    // The control's fields. Its size in pixels is controlWidth and
    // controlHeight (QWidget's width() and height() keep their meaning).
    int controlWidth = 0;
    int controlHeight = 0;
    int frameBorder = 0;
    bool initialised = false;

    // The handlers of the platform's messages (x in pixels from the control's
    // left; delta as the wheel reports it, 120 per notch).
    void OnPaint();
    void OnMouseMove(int x);
    void OnMouseWheel(int delta);
    // A viewer key (steps, zoom, sweep). A mouse move takes over from the
    // keys: it stops a sweep.
    void OnKey(ViewerKey key);
    // The key of a key press, if it is one of the viewer's.
    static bool ViewerKeyOf(const QKeyEvent& event, ViewerKey& key);
    bool SweepRunning() const { return sweep_.Running(); }
    void StopSweep();
    // The native window's surface is about to be destroyed.
    void WindowSurfaceGoes();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SweepStep();

    std::unique_ptr<GlDevice> device_;
    std::unique_ptr<PreviewRenderer> renderer_;
    PreviewSurface* surface_ = nullptr;  // owned by container_
    QWidget* container_ = nullptr;       // child widget
    CameraSweep sweep_;
    QTimer sweepTimer_;
    QElapsedTimer clock_;
};

// Sets what the control needs before the QApplication exists (nothing at
// present; kept so that programs need not change when it does).
void PrepareViewerApplication();

// Owns a PreviewLoader for a control and connects it to the Qt event loop:
// the loading thread's work for the UI thread runs through queued calls, and
// an invalidation updates the control. Destroy it before the control.
class PreviewLoaderHost : public QObject {
    Q_OBJECT
public:
    PreviewLoaderHost(CHologramPreviewStaticCtrl& control, MessageSink& messages, QObject* parent = nullptr);
    ~PreviewLoaderHost() override;
    PreviewLoader& Loader() { return *loader_; }

private:
    std::unique_ptr<PreviewLoader> loader_;
};
