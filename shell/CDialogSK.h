#pragma once
#include <cstdint>

#include <QDialog>
#include <QImage>
#include <QPoint>

#include "shell/Layout.h"

// A dialog whose client area is painted with a bitmap in one of five draw
// modes and which can be moved by dragging anywhere in its client area.
// The program's one use is the splash window.
class CDialogSK : public QDialog {
public:
    explicit CDialogSK(QWidget* parent = nullptr);

    // Gives the window the form of template 314: a frameless, disabled window
    // on top of the others, 349 x 185 dialog units, with hidden OK and Cancel.
    void CreateSplashWindow();

    // Replaces the bitmap. nullptr removes it (true); a bitmap that cannot be
    // read (a null image) leaves none and gives false.
    bool SetBitmap(const QImage* bitmap);
    bool HasBitmap() const { return !backgroundBitmap_.isNull(); }

    bool dragByClientArea = true;
    std::uint32_t bitmapWidth = 0;
    std::uint32_t bitmapHeight = 0;
    int drawMode = static_cast<int>(DrawMode::Copy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage backgroundBitmap_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The splash: template 314 with bitmap 315 from the resources, sized to the
// bitmap when there is one, centred on the screen, on top. Not yet shown.
void PrepareSplash(CDialogSK& splash);
