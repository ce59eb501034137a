#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

// Runs `f` on the thread of `context` (the UI thread) and returns when it has
// run: at once when called there, else as a blocking queued call, so a worker
// waits as it did on a synchronous window message. The UI thread must keep
// handling events while any worker may call this; it never waits on such a
// worker without doing so.
template <typename F>
void RunOnUiThread(QObject* context, F&& f)
{
    if (QThread::currentThread() == context->thread())
        std::forward<F>(f)();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// Runs `f` on the thread of `context` (the UI thread): at once when called
// there, else handed over without waiting, for what a worker shows but
// nobody must acknowledge. Handed-over work runs in the order given and is
// dropped when `context` is gone first.
template <typename F>
void PostToUiThread(QObject* context, F&& f)
{
    if (QThread::currentThread() == context->thread())
        std::forward<F>(f)();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}
