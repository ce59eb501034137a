#pragma once
#include <array>
#include <functional>

#include <QDialog>
#include <QFrame>
#include <QImage>

class Image;
class QPushButton;

// One picture of the key point dialog: the image fitted to the frame, and
// the column the user clicked, in the image's own pixels.
class CKeyPicture : public QFrame {
public:
    CKeyPicture(const QImage& image, QWidget* parent);
    bool Picked() const { return pickedX_ >= 0; }
    int PickedX() const { return pickedX_; }
    // Where pixel (x, y) of the image lies on the widget: its centre.
    QPoint WidgetPosition(int x, int y) const;
    std::function<void()> changed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect Shown() const;
    QImage image_;
    int pickedX_ = -1;
};

// The first and the last image side by side: one point of the scene
// clicked in each gives the shift that keeps it still.
class CKeyPointDlg : public QDialog {
public:
    CKeyPointDlg(const Image& first, const Image& last, QWidget* parent = nullptr);
    CKeyPicture* Picture(int i) const { return pictures_[static_cast<std::size_t>(i)]; }
    bool Picked() const { return pictures_[0]->Picked() && pictures_[1]->Picked(); }

private:
    std::array<CKeyPicture*, 2> pictures_{};
    QPushButton* ok_ = nullptr;
};
