/*
 * Ties one process-wide call queue to Qt's event loop: its wake-up posts a queued call that runs
 * the pending work on the application's thread.
 */
#include "shell/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

UiCallQueue& ShellUiCalls()
{
    static UiCallQueue queue([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { ShellUiCalls().RunPending(); }, Qt::QueuedConnection);
    });
    return queue;
}

bool IsUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the caller counts as the UI thread.
    return app == nullptr || QThread::currentThread() == app->thread();
}

void ShutDownUiCalls() { ShellUiCalls().Shutdown(); }
