#include "shell/Messages.h"

#include <QApplication>
#include <QMessageBox>

#include "shell/ShellIds.h"
#include "shell/UiThread.h"

void ShellMessages::Show(const std::string& text, Icon icon, const std::string& detail)
{
    try {
        if (!QCoreApplication::instance() || quitting_)
            return;
        RunOnUiThread(QCoreApplication::instance(), [&] {
            if (handler) {
                handler(text, icon);
                if (detailHandler && !detail.empty())
                    detailHandler(detail);
                return;
            }
            // A quit signal may have come while this call waited for the UI
            // thread.
            if (quitting_)
                return;
            QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, kAppTitle,
                            QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
            if (!detail.empty())
                box.setDetailedText(QString::fromStdString(detail));
            box.exec();
        });
    } catch (...) {
        // A message that cannot be shown is dropped; nothing crosses a sink.
    }
}
