#pragma once
#include <memory>
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/Messages.h"

class CMainFrame;
class CMarnoxView;

// The document: it holds nothing; opening a file reads nothing from it.
class CMarnoxDoc {};

// The application: start-up, the frame with its view, the About command.
// A QApplication must exist (made after PrepareViewerApplication).
class CMarnoxApp {
public:
    // `settingsPath` is the settings file the Create Preview dialog reads and
    // writes (SettingsFilePath() in the program).
    explicit CMarnoxApp(std::string settingsPath);
    ~CMarnoxApp();

    // Start-up from the program's arguments as CheckViewerArguments found
    // them. Shows the frame maximised; the start sequence follows from the
    // event loop. False when start-up fails (the preview file named cannot
    // be opened): the program ends.
    bool InitInstance(const ViewerArguments& arguments);

    void OnAbout();
    // Help > Keyboard Shortcuts (F1).
    void OnShortcuts();

    CMainFrame& Frame() { return *frame_; }
    CMarnoxView& View() { return *view_; }
    ShellMessages& Messages() { return messages_; }

private:
    std::string settingsPath_;
    ShellMessages messages_;
    CMarnoxDoc document_;
    std::unique_ptr<CMainFrame> frame_;
    CMarnoxView* view_ = nullptr;
};

// The program: what main() runs.
int MarnoxMain(int argc, char** argv);
