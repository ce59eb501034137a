#pragma once
#include <QObject>
#include <QPointer>
#include <utility>

#include "platform/UiCallQueue.h"

// The shell's one way to hand work to the UI thread: an application-wide
// UiCallQueue that a queued call on the application runs. Once the event
// loop has ended it is shut down (ShutDownUiCalls), so a worker that waits
// for the UI thread returns at once and can be joined.
UiCallQueue& ShellUiCalls();
bool IsUiThread();
void ShutDownUiCalls();

// Runs `f` on the UI thread and returns when it has run: at once when called
// there, else the worker waits as it did on a synchronous window message.
// After shutdown `f` does not run. The UI thread never waits on a worker that
// may be waiting here without handling events or shutting the queue down.
template <typename F>
void RunOnUiThread(F&& f)
{
    if (IsUiThread())
        std::forward<F>(f)();
    else
        static_cast<void>(ShellUiCalls().Call(std::forward<F>(f)));
}

// Runs `f` on the UI thread: at once when called there, else handed over
// without waiting, for what a worker shows but nobody must acknowledge.
// Handed-over work runs in the order given and is dropped when `context` is
// gone first. The guard is made on the UI thread by its owner.
template <typename F>
void PostToUiThread(const QPointer<QObject>& context, F&& f)
{
    if (IsUiThread()) {
        if (context)
            std::forward<F>(f)();
        return;
    }
    static_cast<void>(ShellUiCalls().Post([context, f = std::forward<F>(f)]() mutable {
        if (context)
            f();
    }));
}
