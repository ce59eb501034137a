#include "shell/CMarnoxApp.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/IniFile.h"
#include "platform/SafeFile.h"
#include "shell/CAboutDlg.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/gfx/GlDevice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include "shell/CCreatePreviewDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CMarnoxView.h"
#include "shell/ShellIds.h"
#include "shell/CommandLine.h"
#include "shell/Theme.h"
#include "shell/UiThread.h"
#include "viewer/HologramPreviewStaticCtrl.h"

namespace {
constexpr const char* kFailedToOpenDocument = "Failed to open document.";

// Under the message: the file, and why it cannot be opened.
std::string OpenFailureDetail(const std::string& path, PathKind kind)
{
    const char* reason = kind == PathKind::Missing  ? "The file was not found."
                         : kind == PathKind::Folder ? "This is a folder, not a preview file."
                                                    : "This is not a regular file.";
    return path + "\n" + reason;
}
}  // namespace

CMarnoxApp::CMarnoxApp(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

CMarnoxApp::~CMarnoxApp() = default;

bool CMarnoxApp::InitInstance(const ViewerArguments& arguments)
{
    // The framework's shell command opens a file argument as the document,
    // which reads nothing from it but must be able to open it.
    // Checked without opening it: a named pipe must not hang the start.
    if (!arguments.preview.empty()) {
        const PathKind kind = KindOfPath(arguments.preview);
        if (kind != PathKind::RegularFile) {
            messages_.Show(kFailedToOpenDocument, ShellMessages::Icon::Warning,
                           OpenFailureDetail(arguments.preview, kind));
            return false;
        }
    }

    frame_ = std::make_unique<CMainFrame>();
    view_ = new CMarnoxView(*frame_, messages_, settingsPath_);
    frame_->setCentralWidget(view_);
    frame_->routeCommand = [this](int command) {
        if (command == kCmdAbout) {
            OnAbout();
            return true;
        }
        if (command == kCmdShortcuts) {
            OnShortcuts();
            return true;
        }
        return view_->OnCommand(command);
    };
    frame_->beforeClose = [this] { view_->PrepareExit(); };
    if (arguments.createPreview)
        view_->afterStart = [this] {
            CCreatePreviewDlg* dialog = view_->CreatePreviewDialog();
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        };

    view_->OnInitialUpdate(arguments.preview);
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
    QString renderer;
    if (CHologramPreviewStaticCtrl* control = view_->PreviewControl(); control && control->initialised)
        renderer = QString::fromStdString(control->Device().RendererDescription());
    CAboutDlg about(frame_.get(), renderer);
    about.exec();
}

namespace {
// Every key and mouse action of the main window, for Help > Keyboard Shortcuts.
constexpr std::pair<const char*, const char*> kShortcuts[] = {
    {"Mouse left and right", "Look around the hologram (picks the view)"},
    {"Mouse wheel", "Come nearer or go farther (View > Wheel Up Zooms In turns it round)"},
    {"Left, Right", "The previous or next view"},
    {"Home, End", "The first or last lit view"},
    {"Space", "Start or stop the sweep across the lit views"},
    {"+, -", "Come nearer, go farther"},
    {"0", "Reset the view: the centre, at the start distance"},
    {"Page Down, Page Up", "The next or previous preview of the folder"},
    {"F11", "Full screen on or off"},
    {"Esc", "Leave full screen"},
    {"Ctrl+O", "Open a preview"},
    {"Ctrl+N", "Create a preview from a folder of images"},
    {"Ctrl+I", "Properties of the preview on show"},
    {"Alt+F, E", "File > Export: the view, the sweep (WebP or video), the room (PNG or video), a web page, a proof sheet"},
    {"F1", "This list"},
    {"Ctrl+Q", "Exit"},
    {"Drop a .trv file", "Open it"},
    {"Drop a folder", "Make it the Create Preview dialog's image folder"},
};
}  // namespace

void CMarnoxApp::OnShortcuts()
{
    QDialog dialog(frame_.get());
    dialog.setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(static_cast<int>(std::size(kShortcuts)), 2, &dialog);
    table->setObjectName(QStringLiteral("shortcuts"));
    table->setHorizontalHeaderLabels({QStringLiteral("Key or mouse"), QStringLiteral("What it does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    int row = 0;
    for (const auto& [keys, action] : kShortcuts) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(keys)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(action)));
        ++row;
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeRowsToContents();
    // Tall enough for every row: the list is read at a glance, not scrolled.
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    // Wide enough for every text: the columns as their contents size them.
    const int width = table->columnWidth(0) + table->columnWidth(1) + 2 * table->frameWidth() + 2;
    table->setMinimumSize(std::max(640, width), height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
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

namespace {

// Qt ends the program when it cannot reach the display; say so plainly.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "marnox: cannot open the display (%s)\n", qPrintable(message.section('\n', 0, 0)));
        std::_Exit(1);
    }
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// True when Qt could only fail for want of a display.
bool NoDisplayNamed(int argc, char** argv)
{
    std::string platform;
    if (const char* env = std::getenv("QT_QPA_PLATFORM"))
        platform = env;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (platform.empty())
        return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
    if (platform.rfind("xcb", 0) == 0)
        return !set("DISPLAY");
    if (platform.rfind("wayland", 0) == 0)
        return !set("WAYLAND_DISPLAY");
    return false;  // offscreen, vnc and the like need none
}

}  // namespace

int MarnoxMain(int argc, char** argv)
{
    // --help and --version need no window; they are answered before Qt starts.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h" || a == "--version") {
            const ViewerArguments answer = CheckViewerArguments({"marnox", a});
            std::fputs(answer.message.c_str(), stdout);
            return 0;
        }
    }
    if (NoDisplayNamed(argc, argv)) {
        std::fputs("marnox: no display to show the viewer on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    PrepareViewerApplication();
    const QtMessageHandler previous = qInstallMessageHandler(NoDisplayHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // Qt has taken its own options out; what is left is ours.
    const ViewerArguments checked = CheckViewerArguments(std::vector<std::string>(argv, argv + argc));
    if (checked.action == ViewerArguments::Action::Refuse) {
        std::fputs(checked.message.c_str(), stderr);
        // Started from a launcher (standard error goes to no terminal, so
        // nobody reads the line above): the file is refused in a box as well.
        if (!checked.unopenable.empty() && ::isatty(STDERR_FILENO) == 0) {
            QApplication::setApplicationName(kAppTitle);
            QApplication::setWindowIcon(AppIcon());
            ShellMessages messages;
            messages.Show(kFailedToOpenDocument, ShellMessages::Icon::Warning,
                          OpenFailureDetail(checked.unopenable, KindOfPath(checked.unopenable)));
        }
        return 2;
    }
    QApplication::setApplicationName(kAppTitle);
    QApplication::setWindowIcon(AppIcon());
    int result = 1;
    {
        CMarnoxApp marnox(SettingsFilePath());
        if (marnox.InitInstance(checked)) {
            ExitOnQuitSignals(marnox.Frame(), marnox.Messages(), &application);
            result = QApplication::exec();
            // Workers still running are joined as the app goes: none may
            // wait for a UI thread that no longer handles events.
            ShutDownUiCalls();
        }
    }
    return result;
}
