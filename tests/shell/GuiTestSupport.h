#pragma once
#include <chrono>

#include <QApplication>
#include <QCoreApplication>
#include <QString>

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

// The child whose objectName is the control or command number.
template <typename W>
W* Find(QObject* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

}  // namespace guitest
