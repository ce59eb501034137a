/*
 * Builds the main window's menus, accelerators and status bar and passes what the user does on to
 * callbacks. Menu items and accelerators meet in OnCommand, which handles exit and the status bar
 * itself and sends other commands to routeCommand; recent files and drops have routes of their
 * own. Key presses are caught by an application-wide event filter and tried in TakeKey before the
 * focused widget sees them. Closing goes through closeEvent, which can refuse and which calls
 * beforeClose first.
 */
#include "shell/CMainFrame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QMenu>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include "shell/ShellIds.h"

namespace {

// The framework's standard status-bar prompts of the menu commands.
const char* PromptOf(int command)
{
    // A command without a prompt gives nullptr, and CreateMenu then sets no status tip.
    switch (command) {
    case kCmdNewPreview: return "Make a preview file from a folder of images";
    case kCmdOpenPreview: return "Open an existing document";
    case kCmdExportView: return "Save the view on show as a PNG image";
    case kCmdExportSweep: return "Save an animated WebP image that sweeps across the views";
    case kCmdExportSweepVideo: return "Save an MP4 video that sweeps across the views";
    case kCmdExportRoomPng: return "Save the room as the viewer shows it as a PNG image";
    case kCmdExportRoomVideo: return "Save an MP4 video of the room with the camera sweeping across the views";
    case kCmdExportPage: return "Save a web page in which the mouse or a tilt of the phone picks the view";
    case kCmdExportSheet: return "Save a PNG sheet of views across the lit range, to print or attach";
    case kCmdExit: return "Quit the application; prompts to save documents";
    case kCmdStatusBar: return "Show or hide the status bar";
    case kCmdAbout: return "Display program information, version number and copyright";
    case kCmdProperties: return "Show what the preview file holds";
    case kCmdShortcuts: return "List every key and mouse action of the viewer";
    case kCmdResetView: return "Put the camera back to the centre at the start distance";
    case kCmdWheelUpZoomsIn: return "Turn the mouse wheel's zoom direction round";
    case kCmdDepthBudget: return "Colour each part of the hologram by how far from its surface it lies";
    case kCmdNextPreview: return "Open the next preview file of the folder";
    case kCmdPreviousPreview: return "Open the previous preview file of the folder";
    default: return nullptr;
    }
}

}  // namespace

CMainFrame::CMainFrame()
{
    setWindowTitle(kAppTitle);
    CreateMenu();
    CreateAccelerators();
    CreateStatusBar();
    setAcceptDrops(true);
    // Keys are looked at before any widget of the window takes them, so that
    // the menu bar cannot keep the viewer's keys after a menu was closed.
    qApp->installEventFilter(this);
}

// Installed on the application, this sees the events of every object on the UI thread, so each
// branch first narrows down whose event it is. Only a key that was taken is swallowed; a Hide
// event is watched and passed on.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // A dialog or message box of this window closes: the window takes
        // the keyboard back, even where the window manager gives it to no
        // window.
        auto* closing = static_cast<QWidget*>(watched);
        if (closing != this && closing->isWindow() && closing->parentWidget() != nullptr &&
            closing->parentWidget()->window() == this && isVisible()) {
            // The work waits for the next turn of the event loop, as the dialog is still closing
            // here. It may be deleted before then, so it is held by a QPointer, which turns null
            // instead of dangling.
            QPointer<QWidget> gone(closing);
            QTimer::singleShot(0, this, [this, gone] {
                QWidget* active = QApplication::activeWindow();
                // The focus is left alone when another dialog or menu has opened meanwhile or
                // another window of the program is active. An active window that is still the
                // closing one counts as none.
                if (QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr &&
                    (active == nullptr || active == gone)) {
                    activateWindow();
                    FocusView();
                }
            });
        }
    }
    // Qt offers a key that nobody accepts to the parent widgets in turn, and the filter runs for
    // each of them. The same press can therefore reach TakeKey several times, so routeKey should
    // change nothing when it returns false.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && QApplication::activePopupWidget() == nullptr &&
        QApplication::activeModalWidget() == nullptr && TakeKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::TakeKey(QKeyEvent* event)
{
    const int key = event->key();
    // Keys of the numeric keypad carry an extra modifier; without this mask they would fail the
    // comparisons with NoModifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    bool taken = false;
    if (key == Qt::Key_F11 && mods == Qt::NoModifier) {
        ToggleFullScreen();
        // Escape is the window's own key only in full screen; otherwise it falls through to
        // routeKey like any other.
        taken = true;
    } else if (key == Qt::Key_Escape && mods == Qt::NoModifier && fullScreen_) {
        ToggleFullScreen();
        taken = true;
    } else if (key == Qt::Key_Q && mods == Qt::ControlModifier) {
        // Leaves at once, without FocusView, because the window may already have closed.
        OnCommand(kCmdExit);
        return true;
    } else {
        taken = routeKey && routeKey(event);
    }
    if (taken)
        FocusView();
    return taken;
}

void CMainFrame::FocusView()
{
    // Moving the focus off the menu bar ends its keyboard mode.
    QWidget* focus = focusWidget();
    // The focus moves only when no widget or the menu bar holds it, so a child of the central
    // widget that has it keeps it.
    if (centralWidget() != nullptr && (focus == nullptr || focus == menuBar()))
        centralWidget()->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::SetWheelUpZoomsIn(bool on)
{
    // setChecked does not emit triggered, the signal the menu items are connected to, so setting
    // the tick from code sends no command back through OnCommand.
    if (QAction* item = MenuAction(kCmdWheelUpZoomsIn))
        item->setChecked(on);
}

void CMainFrame::SetDepthBudget(bool on)
{
    if (QAction* item = MenuAction(kCmdDepthBudget))
        item->setChecked(on);
}

// Local files of a drag, or none when it carries something else.
static std::vector<std::string> LocalPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    // Web addresses are skipped one by one: a drag of two files and one web link gives two paths,
    // in the order of the drag.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop to a widget that did not accept the drag's entry, so this decides what
    // dropEvent can receive.
    if (!LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (paths.empty() || !routeDrop)
        return;
    event->acceptProposedAction();
    routeDrop(paths);
}

void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths)
{
    // The whole list is kept, though the menu shows at most its first six.
    recentFiles_ = paths;
    for (QAction* action : recentActions_) {
        fileMenu_->removeAction(action);
        delete action;
    }
    recentActions_.clear();
    // Nine paths give six items, keyed 1 to 6 and named kCmdRecentFile1 up to kCmdRecentFile1 + 5.
    const std::size_t shown = std::min<std::size_t>(paths.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) {
        const QString path = QString::fromStdString(paths[i]);
        // "&1 scene.trv": the number is the item's key; the whole path is in
        // the tip, as two files of one name may sit in different folders.
        QString name = QFileInfo(path).fileName();
        // A single ampersand would mark a menu key: "R&D.trv" becomes "R&&D.trv" and is shown as
        // "R&D.trv". The name is filled in last below, so a "%1" inside it is not taken for a
        // placeholder.
        name.replace('&', "&&");
        auto* action = new QAction(QString("&%1 %2").arg(i + 1).arg(name), fileMenu_);
        action->setObjectName(QString::number(kCmdRecentFile1 + static_cast<int>(i)));
        action->setStatusTip(path);
        action->setToolTip(path);
        const std::string file = paths[i];
        connect(action, &QAction::triggered, this, [this, file] {
            if (routeRecentFile)
                routeRecentFile(file);
        });
        // Inserting each one before the separator keeps the order of the list.
        fileMenu_->insertAction(recentSeparator_, action);
        recentActions_.push_back(action);
    }
    recentSeparator_->setVisible(!recentActions_.empty());
}

void CMainFrame::ToggleFullScreen()
{
    if (!fullScreen_) {
        // The state to return to must be read before the bars are hidden and the window changes,
        // or it would record full screen's own state.
        wasMaximized_ = isMaximized();
        statusBarWasVisible_ = statusBar()->isVisible();
        fullScreen_ = true;
        menuBar()->hide();
        statusBar()->hide();
        showFullScreen();
        return;
    }
    fullScreen_ = false;
    menuBar()->show();
    // A status bar that the user had switched off stays off after full screen.
    statusBar()->setVisible(statusBarWasVisible_);
    if (wasMaximized_)
        showMaximized();
    else
        showNormal();
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // Reached when the filter let the key pass (a modal box was up when it
    // was sent, or it is no key of the window's).
    if (TakeKey(event))
        return;
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::CreateMenu()
{
    // Makes one menu item. The command number is both its object name and its key in menuActions_,
    // so MenuAction finds it later.
    const auto add = [this](QMenu* menu, const char* text, int command) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::number(command));
        if (const char* prompt = PromptOf(command))
            action->setStatusTip(prompt);
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        menuActions_[command] = action;
        return action;
    };
    // Menu texts carry their key after a tab, as the resource does; the keys
    // themselves belong to the accelerator table.
    QMenu* file = menuBar()->addMenu("&File");
    fileMenu_ = file;
    add(file, kCreatePreviewItem, kCmdNewPreview);
    add(file, "&Open Preview...\tCtrl+O", kCmdOpenPreview);
    file->addSeparator();
    QMenu* exports = file->addMenu(kExportMenu);
    exports->setObjectName("export-menu");
    add(exports, kExportViewItem, kCmdExportView);
    add(exports, kExportSweepItem, kCmdExportSweep);
    add(exports, kExportSweepVideoItem, kCmdExportSweepVideo);
    exports->addSeparator();
    add(exports, kExportRoomPngItem, kCmdExportRoomPng);
    add(exports, kExportRoomVideoItem, kCmdExportRoomVideo);
    exports->addSeparator();
    add(exports, kExportPageItem, kCmdExportPage);
    add(exports, kExportSheetItem, kCmdExportSheet);
    file->addSeparator();
    add(file, "P&roperties...", kCmdProperties)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // Page Down and Page Up are only shown here; TakeKey passes them on to routeKey.
    add(file, "&Next Preview in Folder\tPage Down", kCmdNextPreview);
    add(file, "Pre&vious Preview in Folder\tPage Up", kCmdPreviousPreview);
    file->addSeparator();
    // The recent files go above this separator (SetRecentFiles).
    recentSeparator_ = file->addSeparator();
    // Hidden while there are no recent files, as it would otherwise stand directly below the
    // separator before it.
    recentSeparator_->setVisible(false);
    add(file, "E&xit\tCtrl+Q", kCmdExit);

    QMenu* holopixel = menuBar()->addMenu("Holopixel Size");
    // No size is ticked here and no action group makes the three exclusive, so the ticks are left
    // to whoever takes the command.
    for (const auto& [text, command] :
         {std::pair{"0.5 mm", kCmdHolopixel05}, {"0.8 mm", kCmdHolopixel08}, {"1.6 mm", kCmdHolopixel16}})
        add(holopixel, text, command)->setCheckable(true);

    QMenu* view = menuBar()->addMenu("&View");
    QAction* statusBarItem = add(view, "&Status Bar", kCmdStatusBar);
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);
    view->addSeparator();
    add(view, "&Reset View\t0", kCmdResetView);
    add(view, "&Wheel Up Zooms In", kCmdWheelUpZoomsIn)->setCheckable(true);
    add(view, "&Depth Budget", kCmdDepthBudget)->setCheckable(true);

    QMenu* help = menuBar()->addMenu("&Help");
    add(help, "&Keyboard Shortcuts", kCmdShortcuts)->setShortcut(QKeySequence(Qt::Key_F1));
    add(help, "&About", kCmdAbout);

    // When a menu closes, the keys go back to the view at once.
    for (QAction* top : menuBar()->actions())
        if (QMenu* menu = top->menu())
            connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { FocusView(); }); });
}

void CMainFrame::CreateAccelerators()
{
    // A command may have two keys: Ctrl+Z and Alt+Backspace both send kCmdUndo, and
    // Accelerator(kCmdUndo) gives the action of Ctrl+Z, which comes first.
    const std::pair<QKeySequence, int> table[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), kCmdNewPreview},
        {QKeySequence(Qt::CTRL | Qt::Key_O), kCmdOpenPreview},
        {QKeySequence(Qt::CTRL | Qt::Key_S), kCmdSave},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), kCmdUndo},
        {QKeySequence(Qt::CTRL | Qt::Key_X), kCmdCut},
        {QKeySequence(Qt::CTRL | Qt::Key_C), kCmdCopy},
        {QKeySequence(Qt::CTRL | Qt::Key_V), kCmdPaste},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), kCmdUndo},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), kCmdCut},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), kCmdCopy},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), kCmdPaste},
        {QKeySequence(Qt::Key_F6), kCmdNextPane},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), kCmdPrevPane},
    };
    for (const auto& [keys, command] : table) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setObjectName(QString("accel-%1-%2").arg(command).arg(keys.toString()));
        // The command is copied into a capture of its own, because C++17 does not let a lambda
        // capture a structured binding directly.
        connect(action, &QAction::triggered, this, [this, command = command] { OnCommand(command); });
        addAction(action);
        accelerators_.emplace(command, action);  // the first key of a command is its main one
    }
}

void CMainFrame::CreateStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QString::number(kIdStatusBar));
    messagePane_ = new QLabel(kIdleStatusText, bar);
    messagePane_->setObjectName("0");
    // The stretch gives this pane the spare width. While a status tip shows, Qt hides this pane
    // but not the permanent ones, and brings it back afterwards.
    bar->addWidget(messagePane_, 1);
    viewPane_ = new QLabel(bar);
    viewPane_->setObjectName(QString::number(kViewStatusPane));
    viewPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(viewPane_);
    for (const auto& [id, text] :
         {std::pair{kIndicatorCaps, "CAP"}, {kIndicatorNum, "NUM"}, {kIndicatorScroll, "SCRL"}}) {
        auto* pane = new QLabel(text, bar);
        pane->setObjectName(QString::number(id));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        // All three are measured by the longest text, so "CAP" and "NUM" get at least the width of
        // "SCRL".
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance("SCRL") + 12);
        // The lock states cannot be read portably; the panes show greyed
        // as the indicators of keys that are off.
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
    }
    // From here on statusBar() returns this bar; called earlier, it would create a plain one.
    setStatusBar(bar);
}

QAction* CMainFrame::MenuAction(int command) const
{
    const auto it = menuActions_.find(command);
    return it == menuActions_.end() ? nullptr : it->second;
}

QAction* CMainFrame::Accelerator(int command) const
{
    const auto it = accelerators_.find(command);
    return it == accelerators_.end() ? nullptr : it->second;
}

void CMainFrame::OnCommand(int command)
{
    switch (command) {
    case kCmdExit:
        Exit();
        return;
    case kCmdStatusBar: {
        // A click has already flipped the item's tick, so the tick is set again from the bar's
        // real state and the two cannot drift apart.
        const bool show = !statusBar()->isVisible();
        statusBar()->setVisible(show);
        MenuAction(kCmdStatusBar)->setChecked(show);
        return;
    }
    default:
        // Commands without an operation (Ctrl+S, the edit and pane keys)
        // change nothing.
        if (routeCommand)
            routeCommand(command);
        return;
    }
}

void CMainFrame::Exit()
{
    // The flag lets this close pass closeBlocked. When closeEvent refuses it, the flag is taken
    // back, so that a later click on the close box is held up again.
    exitRequested_ = true;
    if (!close())
        exitRequested_ = false;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A close while one is being prepared (the wait below handles events) or
    // from the window manager while blocked has no effect.
    if (closing_ || (!exitRequested_ && closeBlocked.load() != 0)) {
        // With closeBlocked at 1 the close box is ignored here, while Exit gets through.
        event->ignore();
        return;
    }
    // Set around beforeClose only, because events handled in there can bring a second close, which
    // would otherwise call beforeClose again.
    closing_ = true;
    if (beforeClose)
        beforeClose();
    closing_ = false;
    event->accept();
}
