#include "shell/Messages.h"

#include <QApplication>
#include <QMessageBox>

#include "shell/ShellIds.h"
#include "shell/UiThread.h"

void ShellMessages::Show(const std::string& text, Icon icon)
{
    try {
        if (!QCoreApplication::instance())
            return;
        RunOnUiThread(QCoreApplication::instance(), [&] {
            if (handler) {
                handler(text, icon);
                return;
            }
            QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, kAppTitle,
                            QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
            box.exec();
        });
    } catch (...) {
        // A message that cannot be shown is dropped; nothing crosses a sink.
    }
}
