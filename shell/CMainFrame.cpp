#include "shell/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include "shell/ShellIds.h"

namespace {

// The framework's standard status-bar prompts of the menu commands.
const char* PromptOf(int command)
{
    switch (command) {
    case kCmdOpenPreview: return "Open an existing document";
    case kCmdExit: return "Quit the application; prompts to save documents";
    case kCmdStatusBar: return "Show or hide the status bar";
    case kCmdAbout: return "Display program information, version number and copyright";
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
}

void CMainFrame::CreateMenu()
{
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
    add(file, "&Open Preview...\tCtrl+O", kCmdOpenPreview);
    file->addSeparator();
    add(file, "E&xit", kCmdExit);

    QMenu* holopixel = menuBar()->addMenu("Holopixel Size");
    for (const auto& [text, command] :
         {std::pair{"0.5 mm", kCmdHolopixel05}, {"0.8 mm", kCmdHolopixel08}, {"1.6 mm", kCmdHolopixel16}})
        add(holopixel, text, command)->setCheckable(true);

    QMenu* view = menuBar()->addMenu("&View");
    QAction* statusBarItem = add(view, "&Status Bar", kCmdStatusBar);
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);

    QMenu* help = menuBar()->addMenu("&Help");
    add(help, "&About", kCmdAbout);
}

void CMainFrame::CreateAccelerators()
{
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
    bar->addWidget(messagePane_, 1);
    for (const auto& [id, text] :
         {std::pair{kIndicatorCaps, "CAP"}, {kIndicatorNum, "NUM"}, {kIndicatorScroll, "SCRL"}}) {
        auto* pane = new QLabel(text, bar);
        pane->setObjectName(QString::number(id));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance("SCRL") + 12);
        // The lock states cannot be read portably; the panes show greyed
        // as the indicators of keys that are off.
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
    }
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
    exitRequested_ = true;
    if (!close())
        exitRequested_ = false;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A close while one is being prepared (the wait below handles events) or
    // from the window manager while blocked has no effect.
    if (closing_ || (!exitRequested_ && closeBlocked.load() != 0)) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (beforeClose)
        beforeClose();
    closing_ = false;
    event->accept();
}
