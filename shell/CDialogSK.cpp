/*
 * Builds the splash window and paints a bitmap over its client area. PrepareSplash sets the order:
 * the window gets its form, the bitmap is decoded from the resources, the window takes the
 * bitmap's size, and only then is it centred, as centring needs the final size. SetBitmap keeps
 * the picture and its size, which paintEvent hands to SkinBlits together with the draw mode.
 */
#include "shell/CDialogSK.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "platform/Image.h"
#include "resources/Resources.h"
#include "shell/QtImage.h"
#include "shell/ShellIds.h"

CDialogSK::CDialogSK(QWidget* parent) : QDialog(parent) {}

void CDialogSK::CreateSplashWindow()
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setEnabled(false);  // the template makes it take no input
    const auto size = DialogUnitsToPixels(0, 0, 349, 185);
    resize(size.width, size.height);
    const struct {
        int id;
        const char* text;
        int x, y;
    } buttons[] = {{kCtlOk, "OK", 153, 89}, {kCtlCancel, "Cancel", 205, 91}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        const auto r = DialogUnitsToPixels(b.x, b.y, 50, 14);
        button->setGeometry(r.x, r.y, r.width, r.height);
        // A child created before its parent is shown would appear with it; an explicit hide keeps
        // it hidden.
        button->hide();
    }
}

bool CDialogSK::SetBitmap(const QImage* bitmap)
{
    // The old bitmap goes first, so a null image leaves nothing to paint. bitmapWidth and
    // bitmapHeight keep their old values then, so ask HasBitmap before using them.
    backgroundBitmap_ = QImage();
    bool ok = true;
    if (bitmap) {
        if (bitmap->isNull()) {
            ok = false;
        } else {
            backgroundBitmap_ = *bitmap;
            bitmapWidth = static_cast<std::uint32_t>(bitmap->width());
            bitmapHeight = static_cast<std::uint32_t>(bitmap->height());
        }
    }
    update();
    return ok;
}

void CDialogSK::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (backgroundBitmap_.isNull())
        return;
    QPainter painter(this);
    const auto blits = SkinBlits(drawMode, width(), height(), bitmapWidth, bitmapHeight);
    for (const auto& b : blits) {
        if (b.stretch)
            painter.drawImage(QRect(b.x, b.y, b.width, b.height), backgroundBitmap_);
        else
            painter.drawImage(QPoint(b.x, b.y), backgroundBitmap_, QRect(0, 0, b.width, b.height));
    }
}

void CDialogSK::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!backgroundBitmap_.isNull())
        update();
}

void CDialogSK::mousePressEvent(QMouseEvent* event)
{
    if (dragByClientArea && event->button() == Qt::LeftButton) {
        // The window manager moves the window as if its caption were
        // dragged; without one we follow the mouse ourselves.
        QWindow* window = windowHandle();
        // Once the window manager has taken the move, dragging_ stays false and mouseMoveEvent
        // leaves the position alone. Otherwise the offset is kept: pressed at (500, 300) with the
        // frame at (420, 260) it is (80, 40), and a move to (510, 300) puts the frame at (430,
        // 260).
        if (!(window && window->startSystemMove())) {
            dragging_ = true;
            dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void CDialogSK::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no button of its own, so the held buttons are tested.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(event);
}

void CDialogSK::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

void PrepareSplash(CDialogSK& splash)
{
    splash.CreateSplashWindow();
    QImage bitmap;
    if (const auto bytes = FindResource("BITMAP", kSplashBitmapId)) {
        Image image;
        if (image.Decode(bytes->data, bytes->size, ImageFormat::BMP))
            bitmap = ToQImage(image);
    }
    // A missing bitmap leaves the splash at the template's size.
    if (!bitmap.isNull())
        splash.SetBitmap(&bitmap);
    splash.drawMode = static_cast<int>(DrawMode::SizedToBitmap);
    if (splash.HasBitmap())
        splash.resize(static_cast<int>(splash.bitmapWidth), static_cast<int>(splash.bitmapHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        splash.move(area.center() - QPoint(splash.width() / 2, splash.height() / 2));
    }
}
