#pragma once
#include <QDialog>

#include <QString>

// The About box (template 100), with the program's version, the Qt version,
// the OpenGL renderer in use and the licence below the template's line.
class CAboutDlg : public QDialog {
public:
    // `renderer`: "renderer, OpenGL version", empty when unknown.
    explicit CAboutDlg(QWidget* parent = nullptr, const QString& renderer = {});
    // The lines below the template's: version, Qt, OpenGL, licence.
    static QString Details(const QString& renderer);
};
