#pragma once
#include <mutex>

#include <QFrame>
#include <QImage>
#include <QRect>

#include "platform/Sinks.h"

class Image;

// Shows one source image, scaled once to fit the client area with a margin
// of 2 pixels along the limiting side, centred on grey RGB(190, 190, 190).
class CImagePreview : public QFrame, public ImageSink {
public:
    explicit CImagePreview(QWidget* parent = nullptr);

    // Set once by the owner after the window exists; never updated.
    QRect clientRect;

    // Takes its own fitted copy of the image. Any thread: the copy is made
    // and scaled on the calling thread, then installed on the UI thread
    // (the caller waits), so a paint never sees a half-made image.
    void SetImage(const Image& image) override;

    QImage ShownImage() const { return shownImage_; }
    // Where a paint puts the image's top-left corner, in client coordinates.
    QPoint ImagePosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage shownImage_;  // touched on the UI thread only
};
