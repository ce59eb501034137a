/*
 * Supplies the look the shell's windows share; an icon resource that is missing or cannot be
 * decoded gives an empty icon rather than an error.
 */
#include "shell/Theme.h"

#include <QImage>

#include "resources/Resources.h"
#include "shell/ShellIds.h"

QIcon AppIcon()
{
    QIcon icon;
    if (const auto bytes = FindResource("ICON", kIconId)) {
        QImage image;
        if (image.loadFromData(bytes->data, static_cast<int>(bytes->size), "PNG"))
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QFont DialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}
