/*
 * Shows two images side by side and lets the user click one column in each. A click is turned from
 * widget pixels into image pixels, stored, drawn as a red line and reported through the changed
 * callback, by which the dialog enables OK once both pictures have a column. Shown gives the
 * fitted rectangle that painting and both conversions share, so they agree on where a pixel lies.
 */
#include "shell/CKeyPointDlg.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Image.h"
#include "shell/QtImage.h"
#include "shell/ShellIds.h"

namespace {
constexpr int kPictureSide = 420;  // pixels; each picture fits a square this big
}

CKeyPicture::CKeyPicture(const QImage& image, QWidget* parent) : QFrame(parent), image_(image)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setFixedSize(kPictureSide, kPictureSide);
    setCursor(Qt::CrossCursor);
}

QRect CKeyPicture::Shown() const
{
    const QRect room = contentsRect();
    if (image_.isNull())
        return {};
    // The fit keeps the proportions and centres the rest: an 800 x 400 image in a room of 400 x
    // 400 is shown 400 x 200, starting 100 pixels down.
    const QSize fitted = image_.size().scaled(room.size(), Qt::KeepAspectRatio);
    return {room.x() + (room.width() - fitted.width()) / 2, room.y() + (room.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

QPoint CKeyPicture::WidgetPosition(int x, int y) const
{
    const QRect shown = Shown();
    // One scale serves both directions, as the fit keeps the proportions. The added half aims at
    // the pixel's centre: for an image 1600 wide shown 400 wide, column 42 lands at floor(42.5 *
    // 0.25) = 10.
    const double scale = static_cast<double>(shown.width()) / image_.width();
    return {shown.x() + static_cast<int>(std::floor((x + 0.5) * scale)),
            shown.y() + static_cast<int>(std::floor((y + 0.5) * scale))};
}

void CKeyPicture::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect shown = Shown();
    painter.drawImage(shown, image_);
    if (Picked()) {
        const double scale = static_cast<double>(shown.width()) / image_.width();
        const int x = shown.x() + static_cast<int>(std::floor((pickedX_ + 0.5) * scale));
        painter.setPen(QPen(Qt::red, 1));
        painter.drawLine(x, shown.top(), x, shown.bottom());
    }
}

void CKeyPicture::mousePressEvent(QMouseEvent* event)
{
    const QRect shown = Shown();
    const QPoint at = event->position().toPoint();
    // A null image has an empty rectangle that contains no point, so the division below is never
    // reached with a width of zero.
    if (event->button() != Qt::LeftButton || !shown.contains(at))
        return;
    // Back to the image's own pixels (the picture is scaled to fit): the one
    // under the clicked pixel's centre.
    const double scale = static_cast<double>(image_.width()) / shown.width();
    // With 1600 columns shown in 400, a click 10 pixels in gives floor(10.5 * 4) = 42. The clamp
    // keeps rounding at the edges inside the image.
    pickedX_ = std::clamp(static_cast<int>(std::floor((at.x() - shown.x() + 0.5) * scale)), 0, image_.width() - 1);
    update();
    if (changed)
        changed();
}

CKeyPointDlg::CKeyPointDlg(const Image& first, const Image& last, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kKeyPointTitle);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(kKeyPointHint, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* row = new QHBoxLayout;
    const int ids[2] = {kCtlKeyPointFirst, kCtlKeyPointLast};
    const Image* images[2] = {&first, &last};
    for (int i = 0; i < 2; ++i) {
        auto* picture = new CKeyPicture(ToQImage(*images[i]), this);
        picture->setObjectName(QString::number(ids[i]));
        // ok_ is created after this loop; that works because the callback runs only on a click. A
        // picked column is never cleared, so OK stays enabled once it is.
        picture->changed = [this] { ok_->setEnabled(Picked()); };
        pictures_[static_cast<std::size_t>(i)] = picture;
        row->addWidget(picture);
    }
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName(QString::number(kCtlOk));
    ok_->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName(QString::number(kCtlCancel));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}
