#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QMainWindow>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

// The main window: menu 128, accelerator table 128, the status bar with the
// message pane and the CAP, NUM and SCRL indicators, and the close block.
class CMainFrame : public QMainWindow {
public:
    CMainFrame();

    // While set, the window manager's close (title bar, Alt+F4) is ignored;
    // File > Exit still closes. Set from construction; written by the UI
    // thread and by a creation run.
    std::atomic<std::int32_t> closeBlocked{1};

    // Where commands go that the frame does not handle itself (the view and
    // the application); returns whether the command was handled.
    std::function<bool(int command)> routeCommand;
    // Called once the window is about to close, before it goes: stops and
    // waits for work that uses the window (the UI keeps handling events).
    std::function<void()> beforeClose;
    // Keys the frame does not take itself (the viewer's); true when taken.
    std::function<bool(QKeyEvent* event)> routeKey;
    // Local files and folders dropped on the window.
    std::function<void(const std::vector<std::string>& paths)> routeDrop;
    // A recent file chosen from the File menu.
    std::function<void(const std::string& path)> routeRecentFile;

    // The File menu's recent files, newest first (at most six shown).
    void SetRecentFiles(const std::vector<std::string>& paths);
    const std::vector<std::string>& RecentFiles() const { return recentFiles_; }

    // F11: the window fills the screen without menu and status bar; F11 or
    // Esc bring it back as it was.
    void ToggleFullScreen();
    bool FullScreen() const { return fullScreen_; }

    // The menu item or accelerator of a command (nullptr when none).
    QAction* MenuAction(int command) const;
    QAction* Accelerator(int command) const;
    QLabel* MessagePane() const { return messagePane_; }
    // The pane that says which view is on show.
    QLabel* ViewPane() const { return viewPane_; }

    // Runs a command as the menu or an accelerator would.
    void OnCommand(int command);
    // File > Exit: closes the window even while closeBlocked is set.
    void Exit();

    // Whether the wheel's turn away from the user comes nearer (View > Wheel
    // Up Zooms In); the check mark follows.
    void SetWheelUpZoomsIn(bool on);
    void SetDepthBudget(bool on);

    // A key meant for the main window, whichever of its widgets has the
    // focus (the menu bar too): F11, Esc in full screen, Ctrl+Q and the
    // viewer's keys. True when taken.
    bool TakeKey(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenu();
    void CreateAccelerators();
    void CreateStatusBar();
    // Gives the keyboard back to the view (out of the menu bar).
    void FocusView();

    std::map<int, QAction*> menuActions_;
    std::map<int, QAction*> accelerators_;
    QLabel* messagePane_ = nullptr;
    QLabel* viewPane_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recentActions_;
    std::vector<std::string> recentFiles_;
    bool fullScreen_ = false;
    bool wasMaximized_ = true;
    bool statusBarWasVisible_ = true;
    bool exitRequested_ = false;
    bool closing_ = false;
};
