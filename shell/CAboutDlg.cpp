#include "shell/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/ShellIds.h"
#include "shell/Layout.h"
#include "shell/Theme.h"

namespace {
void Place(QWidget* w, int x, int y, int width, int height)
{
    const auto r = DialogUnitsToPixels(x, y, width, height);
    w->setGeometry(r.x, r.y, r.width, r.height);
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kAboutCaption);
    setFont(DialogFont());
    const auto size = DialogUnitsToPixels(0, 0, 173, 62);
    setFixedSize(size.width, size.height);

    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(kIconId));
    Place(icon, 14, 14, 21, 20);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QLabel(this);
    text->setObjectName(QString::number(kCtlAboutText));
    text->setTextFormat(Qt::PlainText);  // no prefix processing
    Place(text, 42, 14, 112, 8);
    text->setText(kAboutText);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(kCtlOk));
    Place(ok, 116, 41, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
