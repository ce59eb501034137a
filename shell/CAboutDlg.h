#pragma once
#include <QDialog>

// The About box (template 100).
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
