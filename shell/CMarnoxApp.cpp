#include "shell/CMarnoxApp.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/IniFile.h"
#include "platform/SafeFile.h"
#include "shell/CAboutDlg.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CMarnoxView.h"
#include "shell/ShellIds.h"
#include "shell/ShellRules.h"
#include "shell/Theme.h"
#include "viewer/HologramPreviewStaticCtrl.h"

namespace {
constexpr const char* kFailedToOpenDocument = "Failed to open document.";
}

CMarnoxApp::CMarnoxApp(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

CMarnoxApp::~CMarnoxApp() = default;

bool CMarnoxApp::InitInstance(std::vector<std::string> args)
{
    const bool showCreatePreview = TakeCreatePreviewSwitch(args);

    // The framework's shell command opens a file argument as the document,
    // which reads nothing from it but must be able to open it.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty() || args[i].front() == '-')
            continue;
        // Opened without blocking: a named pipe is refused, not waited on.
        const int document = OpenRegularFileForReading(args[i]);
        if (document < 0) {
            messages_.ShowMessage(kFailedToOpenDocument);
            return false;
        }
        ::close(document);
        break;
    }

    frame_ = std::make_unique<CMainFrame>();
    view_ = new CMarnoxView(*frame_, messages_, settingsPath_);
    frame_->setCentralWidget(view_);
    frame_->routeCommand = [this](int command) {
        if (command == kCmdAbout) {
            OnAbout();
            return true;
        }
        return view_->OnCommand(command);
    };
    frame_->beforeClose = [this] { view_->PrepareExit(); };
    if (showCreatePreview)
        view_->afterStart = [this] {
            CCreatePreviewDlg* dialog = view_->CreatePreviewDialog();
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        };

    view_->OnInitialUpdate(BuildCommandLine(args));
    // Without a window manager nothing maximises the window, so its normal
    // size is already the screen's work area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame_->setGeometry(screen->availableGeometry());
    frame_->showMaximized();
    frame_->setWindowTitle(kWindowTitle);
    frame_->setWindowIcon(AppIcon());
    return true;
}

void CMarnoxApp::OnAbout()
{
    CAboutDlg about(frame_.get());
    about.exec();
}

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitPipe[1], &byte, 1);
}

// Ends the program as File > Exit does. Every modal window (a message box,
// a file dialog) runs an event loop of its own on the UI thread, and a worker
// may be waiting for its box: the windows are closed first, and Exit comes
// once their loops have returned, so that the run can be stopped and waited
// for. No new box opens meanwhile.
void QuitFromSignal(CMainFrame& frame, ShellMessages& messages, QObject* owner)
{
    messages.Quit();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(10, owner, [&frame, &messages, owner] { QuitFromSignal(frame, messages, owner); });
        return;
    }
    frame.Exit();
}

// SIGTERM and SIGINT (a logout, Ctrl+C in the terminal) end the program as
// File > Exit does: a run is stopped and waited for, the settings written.
void ExitOnQuitSignals(CMainFrame& frame, ShellMessages& messages, QObject* owner)
{
    if (::pipe(quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&frame, &messages, owner] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(quitPipe[0], &byte, 1);
        QuitFromSignal(frame, messages, owner);
    });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int MarnoxMain(int argc, char** argv)
{
    PrepareViewerApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setWindowIcon(AppIcon());
    std::vector<std::string> args(argv, argv + argc);
    int result = 1;
    {
        CMarnoxApp marnox(SettingsFilePath());
        if (marnox.InitInstance(std::move(args))) {
            ExitOnQuitSignals(marnox.Frame(), marnox.Messages(), &application);
            result = QApplication::exec();
        }
    }
    return result;
}
