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
        RunOnUiThread([&] {
            if (handler || detailHandler) {
                if (handler)
                    handler(text, icon);
                if (detailHandler && !detail.empty())
                    detailHandler(text, detail);
                return;
            }
            // A quit signal may have come while this call waited for the UI
            // thread.
            if (quitting_)
                return;
            QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, kAppTitle,
                            QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
            // Shown under the message, not behind a button: which file, and why.
            if (!detail.empty())
                box.setInformativeText(QString::fromStdString(detail));
            box.exec();
        });
    } catch (...) {
        // A message that cannot be shown is dropped; nothing crosses a sink.
    }
}
