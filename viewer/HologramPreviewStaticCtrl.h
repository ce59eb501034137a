#pragma once
#include <memory>

#include <QOpenGLWidget>

class GlDevice;
class MessageSink;
class PreviewRenderer;
class PreviewLoader;

// The control in which the preview is drawn. It owns the OpenGL device and
// one PreviewRenderer. Frames are drawn only on events: a paint, a mouse move
// or a wheel turn over the control, and a holopixel-size change.
//
// The program must set Qt::AA_ShareOpenGLContexts before it creates its
// QApplication (see PrepareViewerApplication): the device draws in its own
// context, shared with the widget's, into a back buffer of the size given to
// Initialise, which each paint stretches over the control.
class CHologramPreviewStaticCtrl : public QOpenGLWidget {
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

    PreviewRenderer& Renderer() { return *renderer_; }

    // The control's fields (`width` and `height` of the original are named
    // controlWidth and controlHeight here: QWidget already has width()).
    int controlWidth = 0;
    int controlHeight = 0;
    int frameBorder = 0;
    float zoomDistance = 0.0f;
    bool initialised = false;

protected:
    void initializeGL() override;
    void paintGL() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::unique_ptr<GlDevice> device_;
    std::unique_ptr<PreviewRenderer> renderer_;
    bool presentPending_ = false;
};

// Sets what the control needs before the QApplication exists.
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
