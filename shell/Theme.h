#pragma once
#include <QFont>
#include <QIcon>

// Icon 128 from the resources (an empty icon when it is missing).
QIcon AppIcon();

// The dialogs' font, "MS Shell Dlg" 8 of the templates: 8 points in a sans
// serif of the same metrics, so that controls placed from dialog units fit.
QFont DialogFont();
