#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

// What the window tests share: one QApplication per test process, made on
// first use (after the viewer's preparation when the test draws with it),
// a wait that keeps handling events, and finding a control by its number.
namespace guitest {

// `prepareFirst` runs before the application is made (the viewer's
// PrepareViewerApplication for tests that draw).
inline QApplication& App(void (*prepareFirst)() = nullptr)
{
    static int argc = 1;
    static char name[] = "marnox";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        if (prepareFirst)
            prepareFirst();
        app = new QApplication(argc, argv);
    }
    return *app;
}

// Handles events until the condition holds; false when `ms` ran out first.
template <typename F>
bool WaitFor(F condition, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Acts on the next modal window from inside the event loop of its exec().
// Whatever happens, that exec() ends: a window that `act` leaves open (say
// after a failed assertion) is closed, and when no modal window shows within
// `ms` the test fails. The watch goes with `context`.
inline void OnNextModal(QObject* context, std::function<void(QWidget*)> act, int ms = 20000)
{
    auto* timer = new QTimer(context);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QObject::connect(timer, &QTimer::timeout, [timer, act, end] {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal && std::chrono::steady_clock::now() < end)
            return;
        timer->stop();
        timer->deleteLater();
        if (!modal) {
            ADD_FAILURE() << "no modal window showed";
            return;
        }
        act(modal);
        if (modal && modal->isVisible()) {
            ADD_FAILURE() << "the modal window was left open";
            modal->close();
        }
    });
    timer->start(20);
}

// The child whose objectName is the control or command number.
template <typename W>
W* Find(QObject* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

}  // namespace guitest
