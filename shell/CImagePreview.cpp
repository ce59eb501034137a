#include "shell/CImagePreview.h"

#include <QPainter>

#include "platform/Image.h"
#include "shell/QtImage.h"
#include "shell/Layout.h"
#include "shell/UiThread.h"

namespace {
const QColor kBackground(190, 190, 190);
}

CImagePreview::CImagePreview(QWidget* parent) : QFrame(parent)
{
    // Black frame with the double (modal-frame) border of the template.
    setFrameStyle(QFrame::WinPanel | QFrame::Raised);
}

void CImagePreview::SetImage(const Image& image)
{
    QImage fitted;
    try {
        Image copy = image;
        const auto fit = FitImageToClient(copy.Width(), copy.Height(), clientRect.width(), clientRect.height());
        // One that cannot be resampled is shown as it is.
        static_cast<void>(copy.Resample(fit.width, fit.height));
        fitted = ToQImage(copy);
    } catch (...) {
        fitted = QImage();  // out of memory: show the grey background alone
    }
    RunOnUiThread([this, &fitted] {
        shownImage_ = std::move(fitted);
        update();
    });
}

QPoint CImagePreview::ImagePosition() const
{
    return {CentredOffset(clientRect.width(), shownImage_.width()),
            CentredOffset(clientRect.height(), shownImage_.height())};
}

void CImagePreview::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(clientRect, kBackground);
    if (!shownImage_.isNull()) {
        painter.setClipRect(clientRect);
        painter.drawImage(clientRect.topLeft() + ImagePosition(), shownImage_);
    }
}
