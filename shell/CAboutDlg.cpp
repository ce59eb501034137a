/*
 * Builds the fixed-size About box: its controls are placed in dialog units, and the block of
 * details is composed by a static function that needs no dialog.
 */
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

QString CAboutDlg::Details(const QString& renderer)
{
    // One arg call with all four texts fills the places in a single pass, so a "%1" inside the
    // renderer's name stays as it is. qVersion() names the Qt library loaded at run time.
    return QStringLiteral("Version %1\nQt %2\nOpenGL: %3\n%4")
        .arg(QStringLiteral(MARNOX_VERSION), QString::fromLatin1(qVersion()),
             renderer.isEmpty() ? QStringLiteral("not started") : renderer, QString::fromUtf8(kLicenceLine));
}

CAboutDlg::CAboutDlg(QWidget* parent, const QString& renderer) : QDialog(parent)
{
    setWindowTitle(kAboutCaption);
    setFont(DialogFont());
    // The template's box, taller by the lines of details.
    const auto size = DialogUnitsToPixels(0, 0, 173, 62 + 64);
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
    Place(ok, 116, 41 + 64, 50, 14);

    auto* details = new QLabel(this);
    details->setObjectName(QStringLiteral("about-details"));
    // Keeps Qt from guessing rich text, so markup characters in the renderer's name show
    // literally.
    details->setTextFormat(Qt::PlainText);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(details, 42, 26, 124, 74);
    details->setText(Details(renderer));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
