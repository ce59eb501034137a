// Windows of the shell under a display (Xvfb in CI): menu, accelerators and
// status bar of the frame, the close block, the Create Preview dialog's
// controls and keys, the image preview, the skinned dialog and the About box.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/IniFile.h"
#include "shell/CAboutDlg.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CDialogSK.h"
#include "shell/CImagePreview.h"
#include "shell/CMainFrame.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "shell/Layout.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

using guitest::Find;

namespace {

// The tests of this file share this fixture. It holds no state of its own: a test builds the
// windows it needs and destroys them at its end.
class ShellWidgets : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, because Qt lets no widget be built before
    // the application object exists.
    static void SetUpTestSuite() { guitest::App(); }
};

// Turns a rectangle of the dialog template into pixels with the shell's own conversion, so the
// tables below can stay in dialog units: (84, 167, 50, 14) becomes x 126, y 271, 75 wide and 23
// high. The conversion itself is checked against fixed numbers in the DialogUnitsToPixels test.
QRect DialogRect(int x, int y, int w, int h)
{
    const auto r = DialogUnitsToPixels(x, y, w, h);
    return {r.x, r.y, r.width, r.height};
}

// A Create Preview dialog on a settings file of its own whose message boxes
// are recorded instead of shown.
struct DialogFixture {
    // The order matters. The folder goes into the settings file first, since the dialog reads it
    // while it is created, and the handler is in place before that too, so that a message raised
    // during creation is recorded. With an empty imageFolder no key is written at all, which the
    // dialog treats differently from a key with an empty value.
    explicit DialogFixture(const std::string& imageFolder = "")
    {
        if (!imageFolder.empty())
            WriteSetting(settings, kSettingsSection, kSettingsImageFolder, imageFolder);
        // The handler keeps a pointer to this fixture, so the fixture has to stay where it was
        // built. It fills both lists together: icons[i] belongs to shown[i].
        messages.handler = [this](const std::string& text, ShellMessages::Icon icon) {
            shown.push_back(text);
            icons.push_back(icon);
        };
        dialog = std::make_unique<CCreatePreviewDlg>(settings, messages);
        // Builds the controls and reads the settings but leaves the window hidden; a test that
        // needs it on screen calls show() itself.
        dialog->CreateHidden(nullptr, nullptr);
    }
    // The order of the members is part of the design. settings is built from dir and so must
    // follow it. dialog comes last and is therefore destroyed first, while the messages it was
    // given and the folder it writes its settings into still exist.
    testsupport::TempDir dir;
    std::string settings = dir.File("settings.ini");
    ShellMessages messages;
    std::vector<std::string> shown;
    std::vector<ShellMessages::Icon> icons;
    std::unique_ptr<CCreatePreviewDlg> dialog;
};

// Images a1.png... of 60 x 30 in `images`, and the same frames at 5 a
// second as a lossless video.
bool WriteSliderVideo(testsupport::TempDir& images, int count, const std::string& video)
{
    // The third argument of MakeTestImage is the character for the frame number, '1' for 1, so
    // count should stay below 10 for it to be a digit. The names start at a1.png, where ffmpeg's
    // a%d.png pattern can pick them up.
    for (int i = 1; i <= count; ++i) {
        const std::string name = std::string("a").append(std::to_string(i)).append(".png");
        if (!testsupport::MakeTestImage(60, 30, static_cast<std::uint8_t>('0' + i)).Save(images.File(name),
                                                                                        ImageFormat::PNG))
            return false;
    }
    // At 5 frames a second the frames begin at 0, 0.2, 0.4, 0.6 and 0.8 seconds; the tests of
    // start and end times count on that. The paths stand in single quotes for the shell, so they
    // must not contain one themselves. -nostdin keeps ffmpeg from reading the terminal of the test
    // run.
    const std::string command = "ffmpeg -nostdin -loglevel error -framerate 5 -i '" + images.File("a%d.png") +
                                "' -c:v ffv1 '" + video + "'";
    // The result is also nonzero where ffmpeg is not installed, and the tests that call this then
    // fail at their ASSERT.
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST_F(ShellWidgets, MenuTextsIdsAndAccelerators)
{
    CMainFrame frame;
    std::vector<int> routed;
    // Records the commands that the menu and the keys send, in order of arrival, so the test can
    // compare numbers without any command being carried out.
    frame.routeCommand = [&](int command) {
        routed.push_back(command);
        return true;
    };

    const struct {
        const char* popup;
        std::vector<std::pair<const char*, int>> items;  // id 0: separator
    } menus[] = {
        {"&File",
         {{"Create Preview...\tCtrl+N", kCmdNewPreview},
          {"&Open Preview...\tCtrl+O", kCmdOpenPreview},
          {"", 0},
          {"&Export", -1},
          {"", 0},
          {"P&roperties...", kCmdProperties},
          {"&Next Preview in Folder\tPage Down", kCmdNextPreview},
          {"Pre&vious Preview in Folder\tPage Up", kCmdPreviousPreview},
          {"", 0},
          {"", 0},  // closes the recent files, hidden while there are none
          {"E&xit\tCtrl+Q", kCmdExit}}},
        {"Holopixel Size", {{"0.5 mm", 32773}, {"0.8 mm", 32774}, {"1.6 mm", 32776}}},
        {"&View", {{"&Status Bar", 59393}, {"", 0}, {"&Reset View\t0", kCmdResetView}, {"&Wheel Up Zooms In", kCmdWheelUpZoomsIn},
                   {"&Depth Budget", kCmdDepthBudget}}},
        {"&Help", {{"&Keyboard Shortcuts", kCmdShortcuts}, {"&About", 57664}}},
    };
    // File > Export; id -1 above is the item that opens it.
    const std::vector<std::pair<const char*, int>> exports = {
        {"&View as PNG...", kCmdExportView},       {"&Sweep as WebP...", kCmdExportSweep},
        {"Sweep as Vi&deo...", kCmdExportSweepVideo}, {"", 0},
        {"&Room as PNG...", kCmdExportRoomPng},    {"Roo&m as Video...", kCmdExportRoomVideo},
        {"", 0},
        {"&Web Page...", kCmdExportPage},          {"&Proof Sheet...", kCmdExportSheet},
    };
    using Items = std::vector<std::pair<const char*, int>>;
    // A std::function, because the check calls itself for the Export submenu and a lambda held in
    // auto cannot name itself. It compares one popup item by item: a separator by its kind, a
    // submenu by its own list, any other item by text and command number.
    std::function<void(const QList<QAction*>&, const Items&, const char*)> check =
        [&](const QList<QAction*>& items, const Items& expected, const char* popup) {
        // This leaves the lambda, not the test: a popup of the wrong length is reported without
        // indexing past its end, and the next popup is still checked.
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.size())) << popup;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [text, id] = expected[i];
            if (id == 0) {
                EXPECT_TRUE(items[i]->isSeparator());
                continue;
            }
            EXPECT_EQ(items[i]->text().toStdString(), text);
            if (id == -1) {
                ASSERT_NE(items[i]->menu(), nullptr) << text;
                check(items[i]->menu()->actions(), exports, text);
                continue;
            }
            // An action carries its command number as its object name, in decimal. MenuAction has
            // to return this very object, so the next line compares pointers.
            EXPECT_EQ(items[i]->objectName().toInt(), id);
            EXPECT_EQ(frame.MenuAction(id), items[i]);
        }
    };
    const auto popups = frame.menuBar()->actions();
    // The loop indexes both popups and menus up to 3, so the count must be right before it starts.
    ASSERT_EQ(popups.size(), 4);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(popups[m]->text().toStdString(), menus[m].popup);
        check(popups[m]->menu()->actions(), menus[m].items, menus[m].popup);
    }
    EXPECT_EQ(frame.MenuAction(kCmdOpenPreview)->statusTip(), "Open an existing document");

    // Accelerator table 128: every key leads to its command.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence("Ctrl+N"), 57600},      {QKeySequence("Ctrl+O"), 57601},      {QKeySequence("Ctrl+S"), 57603},
        {QKeySequence("Ctrl+Z"), 57643},      {QKeySequence("Ctrl+X"), 57635},      {QKeySequence("Ctrl+C"), 57634},
        {QKeySequence("Ctrl+V"), 57637},      {QKeySequence("Alt+Backspace"), 57643},
        {QKeySequence("Shift+Del"), 57635},   {QKeySequence("Ctrl+Ins"), 57634},
        {QKeySequence("Shift+Ins"), 57637},   {QKeySequence("F6"), 57680},          {QKeySequence("Shift+F6"), 57681},
    };
    // The frame's own actions are the accelerators. Comparing the count catches a key too many,
    // while the loop after it catches one that is missing or leads to another command.
    std::vector<QKeySequence> found;
    for (QAction* a : frame.actions())
        found.push_back(a->shortcut());
    EXPECT_EQ(found.size(), std::size(keys));
    for (const auto& [key, command] : keys) {
        routed.clear();
        // The window is not shown yet, so the actions are triggered directly. Two actions on one
        // key would route two commands, and a missing key none; either way the comparison with a
        // list of one fails.
        for (QAction* a : frame.actions())
            if (a->shortcut() == key)
                a->trigger();
        EXPECT_EQ(routed, std::vector<int>{command}) << key.toString().toStdString();
    }
    // The menu item carries no key of its own, so Ctrl+O is not ambiguous.
    EXPECT_TRUE(frame.MenuAction(kCmdOpenPreview)->shortcut().isEmpty());

    // From here real key events are sent. Qt gives shortcuts to the active window, so the test has
    // to wait for activation before it types.
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    routed.clear();
    QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(routed, (std::vector<int>{57601, 57600}));
}

TEST_F(ShellWidgets, StatusBarPanesAndToggle)
{
    CMainFrame frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QStatusBar* bar = frame.statusBar();
    EXPECT_EQ(bar->objectName(), "59393");
    EXPECT_EQ(frame.MessagePane()->text(), "Ready");
    const std::pair<int, const char*> indicators[] = {{59137, "CAP"}, {59138, "NUM"}, {59139, "SCRL"}};
    // Starts below 0 so that a first pane at x = 0 also counts as further right.
    int lastX = -1;
    for (const auto& [id, text] : indicators) {
        auto* pane = Find<QLabel>(bar, id);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->text(), text);
        EXPECT_GT(pane->x(), lastX);  // in this order, left to right
        lastX = pane->x();
    }
    QAction* item = frame.MenuAction(kCmdStatusBar);
    EXPECT_TRUE(item->isChecked());
    // The bar and the check mark have to change together, so both are read after a trigger in
    // either direction.
    item->trigger();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(item->isChecked());
}

TEST_F(ShellWidgets, CloseIsBlockedButExitIsNot)
{
    CMainFrame frame;
    int beforeClose = 0;
    // Counts the closes that go through. A refused close must not run this hook, since the window
    // stays in use.
    frame.beforeClose = [&] { ++beforeClose; };
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_EQ(frame.closeBlocked.load(), 1);  // from construction

    // The window manager's close (title bar, Alt+F4) reaches the window as a
    // close request of its native window.
    frame.windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.isVisible());
    // The second way to close, a direct call on the widget, is refused as well and says so by
    // returning false.
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(beforeClose, 0);

    // closeBlocked is still 1 here: Exit gets past the block, and it runs the hook exactly once.
    frame.MenuAction(kCmdExit)->trigger();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(beforeClose, 1);

    // Unblocked, the window manager's close works.
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The block is a value set from outside the frame, and clearing it is enough for the next
    // close request to succeed.
    frame.closeBlocked = 0;
    frame.windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(ShellWidgets, CreatePreviewDialogTemplate)
{
    DialogFixture f;
    CCreatePreviewDlg& dlg = *f.dialog;
    EXPECT_EQ(dlg.windowTitle(), "Create Preview");
    // In pixels that is 750 x 372: 500 * 1.5, and 229 * 13 / 8 = 372.125 rounded down.
    EXPECT_EQ(dlg.size(), DialogRect(0, 0, 500, 229).size());  // two rows below the template
    EXPECT_FALSE(dlg.isVisible());

    // Positions and sizes are in dialog units. OK and Cancel exist under the ids 1 and 2 but stay
    // hidden, and the group box is found under -1.
    const struct {
        int id;
        const char* text;  // nullptr: no text to check
        int x, y, w, h;
        bool visible;
    } controls[] = {
        {1, "OK", 84, 167, 50, 14, false},
        {2, "Cancel", 26, 166, 50, 14, false},
        {1002, nullptr, 5, 55, 152, 101, true},
        {1003, nullptr, 17, 23, 262, 12, true},
        {1004, "Browse...", 286, 22, 53, 16, true},
        {1005, nullptr, 165, 82, 327, 12, true},
        {1006, nullptr, 165, 102, 327, 12, true},
        {1007, nullptr, 165, 122, 327, 12, true},
        {1008, nullptr, 165, 142, 327, 12, true},
        {1009, "Create Preview", 203, 167, 94, 21, true},
        {1010, nullptr, 358, 11, 135, 66, true},  // taller: the report's seven lines
        // No image folder chosen yet: a hint instead of "Ready.".
        {1011, "Choose a folder of numbered images with Browse...", 166, 56, 182, 12, true},
        {-1, " Image Folder ", 7, 7, 341, 42, true},
        {1012, "Reverse order", 7, 170, 90, 12, true},
        {1013, "", 60, 195, 34, 12, true},
        {1014, "", 189, 195, 32, 12, true},
        {1015, "", 233, 195, 32, 12, true},
        {1016, "", 277, 195, 32, 12, true},
        {1017, "", 321, 195, 32, 12, true},
        {1026, "Key point...", 7, 210, 50, 14, true},
        {1027, "", 92, 211, 30, 12, true},
        {1028, "", 150, 211, 36, 12, true},
        {1029, "", 212, 211, 36, 12, true},
        {1030, "Align", 256, 211, 40, 12, true},
    };
    // Visibility and geometry are compared after the window is exposed, because a child of a
    // hidden window does not count as visible.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (const auto& c : controls) {
        auto* w = Find<QWidget>(&dlg, c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), DialogRect(c.x, c.y, c.w, c.h)) << c.id;
        EXPECT_EQ(w->isVisible(), c.visible) << c.id;
        if (!c.text)
            continue;
        // Buttons, check boxes among them, line edits and the group box keep their text in
        // different properties. For a widget of another kind the text stays empty, so a row that
        // expects words there would fail.
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        EXPECT_EQ(text.toStdString(), c.text) << c.id;
    }
    for (int id : {1005, 1006, 1007, 1008}) {
        EXPECT_EQ(Find<QProgressBar>(&dlg, id)->value(), 0);
        EXPECT_FALSE(Find<QProgressBar>(&dlg, id)->toolTip().isEmpty()) << id;  // the bar's name
    }
    EXPECT_FALSE(Find<QCheckBox>(&dlg, kCtlReverseOrder)->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(&dlg, 1003)->isReadOnly());
    EXPECT_TRUE(Find<QLineEdit>(&dlg, 1011)->isReadOnly());
    EXPECT_TRUE(Find<QPlainTextEdit>(&dlg, 1010)->isReadOnly());
    // The image preview's client area is its inside, fixed at initialisation.
    EXPECT_EQ(dlg.ImagePreview()->clientRect, dlg.ImagePreview()->contentsRect());
    // The hint goes once a folder is chosen.
    ASSERT_TRUE(dlg.ChooseImageFolder(f.dir.Path().string()));
    // The folder chosen is the fixture's own temporary one, into which this test puts no images:
    // the choice alone is enough to replace the hint.
    EXPECT_EQ(Find<QLineEdit>(&dlg, 1011)->text(), "Ready.");
}

TEST_F(ShellWidgets, ReportShowsItsSevenLinesWithoutAScroll)
{
    testsupport::TempDir images;
    // The middle image of three is the first: four-digit sizes make the
    // widest lines a real set gives.
    ASSERT_TRUE(testsupport::MakeTestImage(2000, 1000).Save(images.File("a1.jpg"), ImageFormat::JPG));
    // The other two only have to be there to make a set of three; they can be tiny because the
    // report gives the size of the first.
    for (const char* name : {"a2.jpg", "a3.jpg"})
        ASSERT_TRUE(testsupport::MakeTestImage(8, 8).Save(images.File(name), ImageFormat::JPG));
    // The images have to be on disk by now, since the dialog looks through the folder while it is
    // created.
    DialogFixture f(images.Folder());
    f.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dialog.get()));
    auto* info = Find<QPlainTextEdit>(f.dialog.get(), kCtlInfo);
    // Blocks are the paragraphs of the text, and lines are what is laid out in the width of the
    // box. Seven of both means that no paragraph wraps, and a scroll maximum of 0 means that the
    // seven fit in the height.
    EXPECT_EQ(info->document()->blockCount(), 7) << info->toPlainText().toStdString();
    EXPECT_EQ(info->document()->lineCount(), 7);  // no line wraps
    EXPECT_EQ(info->verticalScrollBar()->maximum(), 0);
}

TEST_F(ShellWidgets, FolderPickerButtonSaysWhatItsTitleSays)
{
    DialogFixture f;
    QString title, accept;
    // Queued before the call below, because pickFolder opens a modal dialog and returns only once
    // that is closed. The timer fires inside the dialog's own event loop, reads what it needs and
    // closes it.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (picker == nullptr)
            return;
        title = picker->windowTitle();
        // The button is found by its role and not by its text, since the text is what the test is
        // about.
        if (auto* box = picker->findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = b->text();
        // Without this the modal loop would go on and the test would hang. A rejected picker gives
        // an empty path, which is checked as well.
        picker->reject();
    });
    EXPECT_EQ(f.dialog->pickFolder(f.dir.Folder()), "");
    EXPECT_EQ(title, "Please select directory.  Then click OK.");
    EXPECT_EQ(accept, "OK");
}

TEST_F(ShellWidgets, EnterDoesNothingEscHidesOrWarnsDuringARun)
{
    DialogFixture f;
    CCreatePreviewDlg& dlg = *f.dialog;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* browse = Find<QPushButton>(&dlg, kCtlBrowse);
    int picks = 0;
    // Stands in for the picker: if Enter did press Browse, this would count it and no modal window
    // would hold up the test.
    dlg.pickFolder = [&](const std::string&) {
        ++picks;
        return std::string();
    };
    // With the focus on Browse the case is harder, because a push button in a QDialog normally
    // reacts to Enter. Return and the keypad's Enter are separate keys in Qt, so both are sent.
    for (QWidget* focus : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(browse)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(picks, 0);

    // During a run Esc, the close box and Cancel warn and leave it open.
    dlg.RunState().inProgress = true;
    // Esc and the window manager's close arrive by different ways and must each give one warning,
    // hence the two messages expected below.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    // The lines below read element 0 of both lists, so a missing message has to end the test here.
    ASSERT_EQ(f.shown.size(), 2u);
    EXPECT_EQ(f.shown[0], "Preview creation is in progress.");
    EXPECT_EQ(f.icons[0], ShellMessages::Icon::Warning);

    // With the run over, the same key hides the dialog, and the count of messages stays at 2.
    dlg.RunState().inProgress = false;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(f.shown.size(), 2u);
}

TEST_F(ShellWidgets, BrowseAppendsOneSeparatorAndRediscovers)
{
    testsupport::TempDir images;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(testsupport::MakeTestImage(30, 20).Save(images.File("img" + std::to_string(i) + ".png"),
                                                            ImageFormat::PNG));
    DialogFixture f;
    CCreatePreviewDlg& dlg = *f.dialog;
    auto* edit = Find<QLineEdit>(&dlg, kCtlFolder);
    // The fixture wrote no folder to the settings, so this is the dialog's default.
    const std::string start = dlg.ImageFolder();

    std::string seenStart;
    // The rows build on each other: a row starts from the folder that the one before it left
    // behind.
    const struct {
        std::string picked;
        std::string folder;  // empty: unchanged
    } cases[] = {
        {"", ""},  // cancelled
        {images.Path().string(), images.Folder()},
        {images.Path().string() + "///", images.Folder()},
        {"/", "/"},
    };
    std::string expected = start;
    for (const auto& c : cases) {
        // Replaced for each row, as it refers to the row's own values. It also notes where the
        // picker was asked to start.
        dlg.pickFolder = [&](const std::string& s) {
            seenStart = s;
            return c.picked;
        };
        // A path with no slash at its end and one with three must both end in exactly one, and a
        // cancelled picker must leave the folder alone.
        dlg.OnBrowse();
        EXPECT_EQ(seenStart, expected);  // the picker starts at the current folder
        if (!c.folder.empty())
            expected = c.folder;
        EXPECT_EQ(dlg.ImageFolder(), expected) << c.picked;
        EXPECT_EQ(edit->text().toStdString(), expected);
        // Only the rows that pick the image folder can promise a set of three, 30 pixels wide, and
        // a preview; what lies in "/" is unknown.
        if (c.folder == images.Folder()) {
            EXPECT_EQ(dlg.RunState().imageSet.imageCount, 3);
            EXPECT_NE(Find<QPlainTextEdit>(&dlg, kCtlInfo)->toPlainText().indexOf("30"), -1);
            EXPECT_FALSE(dlg.ImagePreview()->ShownImage().isNull());
        }
    }
}

TEST_F(ShellWidgets, SaveDialogSuggestionAndCancel)
{
    // The suggestion follows the DefaultPreviewName rule with ".trv" added. A folder stored
    // without its closing slash loses its last letter, and the root leaves the bare extension.
    const struct {
        std::string folder;
        std::string suggested;
    } cases[] = {
        {"/data/scans/lion/", "lion.trv"},
        {"/data/scans/lion", "lio.trv"},
        {"/", ".trv"},
    };
    for (const auto& c : cases) {
        // The folder is set through the settings file and not with Browse, because Browse would
        // add the separator that the second row has to lack. The test creates none of these
        // folders.
        DialogFixture f(c.folder);
        CCreatePreviewDlg& dlg = *f.dialog;
        EXPECT_EQ(dlg.ImageFolder(), c.folder);
        std::string suggested;
        // An empty path is how a cancelled save dialog is reported. No run may start then: the
        // button keeps its first label and there is no run thread.
        dlg.pickSavePath = [&](const std::string& name, const std::string&) {
            suggested = name;
            return std::string();  // cancelled
        };
        Find<QPushButton>(&dlg, kCtlCreate)->click();
        EXPECT_EQ(suggested, c.suggested);
        EXPECT_EQ(Find<QPushButton>(&dlg, kCtlCreate)->text(), "Create Preview");
        EXPECT_FALSE(dlg.RunThreadActive());
    }
}

TEST_F(ShellWidgets, SettingsReadAtCreationWrittenAtDestruction)
{
    testsupport::TempDir dir, home;
    ShellMessages messages;
    // Swallows the messages, so that no modal box can stop the test.
    messages.handler = [](const std::string&, ShellMessages::Icon) {};
    // A fresh installation: the default folder is the home, and the file
    // comes after the end.
    const char* realHome = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the text that getenv points to. The
    // pointer is kept to tell an unset HOME from an empty one.
    const std::string savedHome = realHome != nullptr ? realHome : "";
    // Has to come before the dialog is created, since that is when the default folder is worked
    // out.
    setenv("HOME", home.Path().c_str(), 1);
    // The folder "sub" does not exist yet, so writing the settings has to create it too.
    const std::string path = dir.File("sub/settings.ini");
    {
        // The inner scope ends the dialog's life at its closing brace, and that is what writes the
        // settings. Inside it the file must still be absent; after it the file is read.
        CCreatePreviewDlg dlg(path, messages);
        dlg.CreateHidden(nullptr, nullptr);
        EXPECT_EQ(dlg.ImageFolder(), home.Folder());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Put back before the next check that might fail, so that later tests in this process see the
    // real home.
    if (realHome != nullptr)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    // "none" is a fallback that no folder has, so a key that was not written would show.
    EXPECT_EQ(ReadSetting(path, "settings", "Image Folder", "none"), home.Folder());

    // An empty value is used as it is; other keys stay.
    testsupport::WriteFileBytes(path, {'[', 's', 'e', 't', 't', 'i', 'n', 'g', 's', ']', '\n', 'I', 'm', 'a',
                                       'g', 'e', ' ', 'F', 'o', 'l', 'd', 'e', 'r', '=', '\n', 'k', '=', 'v', '\n'});
    {
        // The file now holds "Image Folder=" with nothing after it, and a key "k" that the dialog
        // does not know. An empty value must not be mistaken for a missing key, which would bring
        // back the home folder.
        CCreatePreviewDlg dlg(path, messages);
        dlg.CreateHidden(nullptr, nullptr);
        EXPECT_EQ(dlg.ImageFolder(), "");
        EXPECT_EQ(Find<QLineEdit>(&dlg, kCtlStatus)->text(), "Ready.");  // a value, though empty: no hint
        dlg.pickFolder = [&](const std::string&) { return dir.Path().string(); };
        dlg.OnBrowse();
    }
    EXPECT_EQ(ReadSetting(path, "settings", "Image Folder", "none"), dir.Folder());
    // Saving changes the dialog's own keys and leaves a foreign one in the same section alone.
    EXPECT_EQ(ReadSetting(path, "settings", "k", "none"), "v");
}

TEST_F(ShellWidgets, ReverseOrderReversesTheSetAndIsRemembered)
{
    testsupport::TempDir images;
    // The middle image of three is the first file, or the last one reversed:
    // their sizes tell which was taken.
    ASSERT_TRUE(testsupport::MakeTestImage(40, 20).Save(images.File("a1.png"), ImageFormat::PNG));
    // The second image has a width of its own, so taking it by mistake would match neither of the
    // sizes looked for.
    ASSERT_TRUE(testsupport::MakeTestImage(50, 20).Save(images.File("a2.png"), ImageFormat::PNG));
    ASSERT_TRUE(testsupport::MakeTestImage(60, 30).Save(images.File("a3.png"), ImageFormat::PNG));
    ASSERT_TRUE(testsupport::MakeTestImage(8, 8).Save(images.File("other.jpg"), ImageFormat::JPG));
    auto f = std::make_unique<DialogFixture>(images.Folder());
    const std::string settings = f->settings;
    auto* info = Find<QPlainTextEdit>(f->dialog.get(), kCtlInfo);
    auto* box = Find<QCheckBox>(f->dialog.get(), kCtlReverseOrder);
    // The leading space is part of the search, so that a longer number ending in 40 does not
    // match.
    EXPECT_NE(info->toPlainText().indexOf(" 40 x 20, px"), -1) << info->toPlainText().toStdString();
    EXPECT_NE(info->toPlainText().indexOf("Image 1 = leftmost camera"), -1);
    // The JPEG beside the PNG set is left out, and the status line says so.
    EXPECT_EQ(Find<QLineEdit>(f->dialog.get(), kCtlStatus)->text().toStdString(),
              "1 file of another format left out.");

    // A click changes the state and sends the signals of a real one. The set and the report must
    // have followed by the time it returns; Browse is not used again.
    box->click();
    EXPECT_TRUE(f->dialog->RunState().imageSet.reverseOrder);
    EXPECT_NE(info->toPlainText().indexOf(" 60 x 30, px"), -1) << info->toPlainText().toStdString();
    EXPECT_NE(info->toPlainText().indexOf("Image 1 = rightmost camera"), -1);
    // Destroying the dialog is what saves the setting, so this has to come before the file is
    // read. The pointers info and box are dead from here on.
    f->dialog.reset();
    EXPECT_EQ(ReadSetting(settings, kSettingsSection, kSettingsReverseOrder, ""), "1");

    // A new dialog on the same settings starts reversed.
    ShellMessages messages;
    CCreatePreviewDlg dlg(settings, messages);
    dlg.CreateHidden(nullptr, nullptr);
    EXPECT_TRUE(Find<QCheckBox>(&dlg, kCtlReverseOrder)->isChecked());
    EXPECT_TRUE(dlg.RunState().imageSet.reverseOrder);
    EXPECT_NE(Find<QPlainTextEdit>(&dlg, kCtlInfo)->toPlainText().indexOf(" 60 x 30, px"), -1);
}

TEST_F(ShellWidgets, KeyShiftAndCropFieldsShowWhatIsKept)
{
    testsupport::TempDir images;
    for (const char* name : {"a1.png", "a2.png", "a3.png"})
        ASSERT_TRUE(testsupport::MakeTestImage(60, 30).Save(images.File(name), ImageFormat::PNG));
    DialogFixture f(images.Folder());
    CCreatePreviewDlg& dlg = *f.dialog;
    auto* info = Find<QPlainTextEdit>(&dlg, kCtlInfo);
    // setText alone does not send editingFinished, the signal that follows Enter or a loss of
    // focus in real use, so it is sent by hand to make the dialog take the value.
    const auto edit = [&](int id, const char* text) {
        auto* e = Find<QLineEdit>(&dlg, id);
        e->setText(text);
        emit e->editingFinished();
    };
    // The preview is scaled to its box, so its size says little; the ratio of its sides shows
    // which part of the image was used. The tolerance allows for sides cut to whole pixels: 60 x
    // 30 gives about 2.
    const auto aspect = [&] {
        const QImage shown = dlg.ImagePreview()->ShownImage();
        return static_cast<double>(shown.width()) / shown.height();
    };
    EXPECT_NEAR(aspect(), 2.0, 0.05);

    edit(kCtlCropWidth, "30");
    edit(kCtlCropHeight, "30");
    edit(kCtlCropX, "10");
    // The Y field was left empty and counts as 0.
    EXPECT_EQ(dlg.RunState().imageSet.source.crop, (CropRect{30, 30, 10, 0}));
    EXPECT_NE(info->toPlainText().indexOf("After crop and shift: 30 x 30, px"), -1) << info->toPlainText().toStdString();
    EXPECT_NEAR(aspect(), 1.0, 0.05);

    // Images 1, 2, 3 move by 0, 2 and 4 pixels: 26 columns all of them cover.
    edit(kCtlKeyShift, "2");
    EXPECT_NE(info->toPlainText().indexOf("After crop and shift: 26 x 30, px"), -1) << info->toPlainText().toStdString();
    EXPECT_NEAR(aspect(), 26.0 / 30.0, 0.05);

    // Without a width there is no crop; a crop outside the images says so.
    edit(kCtlCropWidth, "");
    edit(kCtlKeyShift, "");
    // Height and X are still filled in here, yet without a width they have no effect.
    EXPECT_FALSE(dlg.RunState().imageSet.source.Transforms());
    EXPECT_NE(info->toPlainText().indexOf(" 60 x 30, px"), -1) << info->toPlainText().toStdString();
    // X still holds 10 from before, so a crop 60 wide would end at column 70 of an image that has
    // 60.
    edit(kCtlCropWidth, "60");
    EXPECT_NE(info->toPlainText().indexOf("The crop 60x30+10+0 does not lie inside the images"), -1)
        << info->toPlainText().toStdString();
}

TEST_F(ShellWidgets, AVideoChosenIsTakenAsItsFramesAndRemembered)
{
    testsupport::TempDir images, videos;
    const std::string video = videos.File("slider.mkv");
    ASSERT_TRUE(WriteSliderVideo(images, 3, video));
    // The dialog starts on the image folder, so the switch to a video is a change of source and
    // not just a first choice.
    auto f = std::make_unique<DialogFixture>(images.Folder());
    const std::string settings = f->settings;
    ASSERT_TRUE(f->dialog->ChooseImageFolder(video));
    auto* info = Find<QPlainTextEdit>(f->dialog.get(), kCtlInfo);
    // The report counts the frames taken out of the frames the video has, and gives their size.
    EXPECT_NE(info->toPlainText().indexOf("Video frames: 3 of 3, 60 x 30, px"), -1) << info->toPlainText().toStdString();
    EXPECT_EQ(Find<QLineEdit>(f->dialog.get(), kCtlFolder)->text().toStdString(), video);
    // For a video the image folder is the one that holds the file, while the edit field and the
    // setting keep the full path of the video.
    EXPECT_EQ(f->dialog->ImageFolder(), videos.Folder());
    EXPECT_FALSE(f->dialog->ImagePreview()->ShownImage().isNull());
    // The setting is written when the dialog goes, so it can be read back only after this.
    f->dialog.reset();
    EXPECT_EQ(ReadSetting(settings, kSettingsSection, kSettingsImageFolder, ""), video);

    ShellMessages messages;
    CCreatePreviewDlg dlg(settings, messages);
    dlg.CreateHidden(nullptr, nullptr);
    // A stored path that names a video has to be taken up as a video again, not as a folder.
    EXPECT_EQ(dlg.RunState().imageSet.source.videoPath, video);
    EXPECT_NE(Find<QPlainTextEdit>(&dlg, kCtlInfo)->toPlainText().indexOf("Video frames: 3 of 3"), -1);
}

TEST_F(ShellWidgets, TheVideoFieldsPickTheFramesOfAVideoOnly)
{
    testsupport::TempDir images, videos;
    const std::string video = videos.File("slider.mkv");
    ASSERT_TRUE(WriteSliderVideo(images, 5, video));
    DialogFixture f(images.Folder());
    CCreatePreviewDlg& dlg = *f.dialog;
    auto* info = Find<QPlainTextEdit>(&dlg, kCtlInfo);
    // The fields that make sense for a video alone: they are disabled while the source is a folder
    // and enabled once a video is chosen.
    const int ids[] = {kCtlFrames, kCtlStart, kCtlEnd, kCtlAlign};
    for (int id : ids)
        EXPECT_FALSE(Find<QWidget>(&dlg, id)->isEnabled()) << id;
    // Typed for a folder, they are kept but not taken.
    Find<QLineEdit>(&dlg, kCtlFrames)->setText("2");
    // 0 stands for no choice of a frame count, as in the rows below that leave the field empty.
    EXPECT_EQ(dlg.RunState().imageSet.source.pick.frames, 0);

    ASSERT_TRUE(dlg.ChooseImageFolder(video));
    for (int id : ids)
        EXPECT_TRUE(Find<QWidget>(&dlg, id)->isEnabled()) << id;
    // Each as the terminal takes it: --frames 2, --start, --end as times.
    const struct {
        const char *frames, *start, *end;
        VideoPick pick;
        const char* report;
    } cases[] = {
        {"2", "", "", {-1.0, -1.0, 2, 0}, "Video frames: 2 of 5"},
        {"", "0:00.2", "", {0.2, -1.0, 0, 0}, "Video frames: 4 of 5"},
        {"", "0.2", "0:0.7", {0.2, 0.7, 0, 0}, "Video frames: 3 of 5"},
        {"", "1:", "", {-1.0, -1.0, 0, 0}, "Video frames: 5 of 5"},  // begun: the default
        {"", "", "", {-1.0, -1.0, 0, 0}, "Video frames: 5 of 5"},
    };
    // The rows set the three fields again each time, so nothing carries over. setText without
    // editingFinished is enough here: these fields act on every change, unlike the crop and shift
    // fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + "|" + c.start + "|" + c.end);
        Find<QLineEdit>(&dlg, kCtlFrames)->setText(c.frames);
        Find<QLineEdit>(&dlg, kCtlStart)->setText(c.start);
        Find<QLineEdit>(&dlg, kCtlEnd)->setText(c.end);
        // In a pick -1 stands for a time not given. With frames at 0, 0.2, 0.4, 0.6 and 0.8
        // seconds, a start of 0.2 leaves four, and an end of 0.7 takes the last one away as well,
        // which makes three. A time typed halfway, "1:", counts as not given.
        const VideoPick& pick = dlg.RunState().imageSet.source.pick;
        EXPECT_EQ(pick.frames, c.pick.frames);
        EXPECT_DOUBLE_EQ(pick.start, c.pick.start);
        EXPECT_DOUBLE_EQ(pick.end, c.pick.end);
        EXPECT_NE(info->toPlainText().indexOf(c.report), -1) << info->toPlainText().toStdString();
    }
    Find<QCheckBox>(&dlg, kCtlAlign)->setChecked(true);
    EXPECT_TRUE(dlg.RunState().imageSet.source.align);
    // The offsets come from comparing the frames themselves, so there must be one for each of the
    // five that the pick leaves.
    EXPECT_EQ(dlg.RunState().imageSet.plan.rowOffsets.size(), 5u);  // measured, one per image

    // Back to a folder: the video's pick and alignment no longer apply.
    ASSERT_TRUE(dlg.ChooseImageFolder(images.Folder()));
    // The check box was ticked a moment ago. Once the source is a folder it must be disabled, and
    // the tick must have no effect on the set.
    EXPECT_FALSE(Find<QWidget>(&dlg, kCtlAlign)->isEnabled());
    EXPECT_FALSE(dlg.RunState().imageSet.source.align);
    EXPECT_FALSE(dlg.RunState().imageSet.source.Transforms());
}

TEST_F(ShellWidgets, TheChooserTakesAFolderOrAVideo)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "renders");
    // A single byte is enough, because the chooser goes by the name and does not open the video.
    // The capital extension checks that case does not matter.
    testsupport::WriteFileBytes(dir.File("slider.MP4"), {'x'});
    DialogFixture f;
    for (const std::string& pick : {dir.File("slider.MP4"), dir.File("renders")}) {
        SCOPED_TRACE(pick);
        QStringList listed;
        // Runs inside the modal loop that pickFolder starts. The second's delay gives the chooser
        // time to open and list the folder before a name is typed.
        QTimer::singleShot(1000, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Inside the lambda an ASSERT ends the lambda alone; the test goes on in pickFolder.
            ASSERT_NE(chooser, nullptr);
            // As a user types the name into the chooser's name box.
            auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            // Just the name is typed, as the chooser is already in the folder that pickFolder was
            // given.
            name->setText(QFileInfo(QString::fromStdString(pick)).fileName());
            // QFileDialog declares accept() as protected, so it is called through the meta-object.
            QMetaObject::invokeMethod(chooser, "accept");  // as the OK button does
            // A chooser that refused the name is closed: the test fails, not hangs.
            QTimer::singleShot(0, chooser, [chooser] { chooser->reject(); });
        });
        // A folder comes back as plainly as a file, without a closing separator; adding one is
        // left to the dialog that asked.
        EXPECT_EQ(f.dialog->pickFolder(dir.Folder()), pick);
    }
}

TEST_F(ShellWidgets, ImagePreviewFitsCentresAndReplaces)
{
    CImagePreview preview;
    // The frame takes 2 pixels on each side. That leaves the 240 x 160 client whose numbers the
    // ImagePreviewFit test works out.
    preview.resize(240 + 4, 160 + 4);
    // In the dialog this is set at initialisation; a preview used alone has to be given its client
    // area by hand.
    preview.clientRect = preview.contentsRect();
    ASSERT_EQ(preview.clientRect.size(), QSize(240, 160));
    EXPECT_TRUE(preview.ShownImage().isNull());
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));

    // Before any image: grey only.
    QImage shot = preview.grab(preview.clientRect).toImage();
    EXPECT_EQ(shot.pixelColor(120, 80), QColor(190, 190, 190));

    preview.SetImage(testsupport::MakeTestImage(1920, 1080));
    EXPECT_EQ(preview.ShownImage().size(), QSize(236, 132));
    EXPECT_EQ(preview.ImagePosition(), QPoint(2, 14));
    shot = preview.grab(preview.clientRect).toImage();
    // The image begins at (2, 14), so these two points lie just outside it, one to the left and
    // one above, and must still show the grey ground.
    EXPECT_EQ(shot.pixelColor(1, 80), QColor(190, 190, 190));
    EXPECT_EQ(shot.pixelColor(120, 13), QColor(190, 190, 190));
    EXPECT_NE(shot.pixelColor(120, 80), QColor(190, 190, 190));

    // From a worker thread: the UI thread installs it while the worker waits.
    std::atomic<bool> installed{false};
    // SetImage does not return in the worker until the UI thread has installed the image. The test
    // therefore has to keep handling events while it waits; joining straight away would leave both
    // threads waiting for each other.
    std::thread worker([&] {
        preview.SetImage(testsupport::MakeTestImage(1080, 1920));
        installed = true;
    });
    if (!guitest::WaitFor([&] { return installed.load(); }, 20000)) {
        // The worker still waits for this thread; it cannot be joined.
        worker.detach();
        // Returns from the test. The worker had to be detached by then, because destroying a
        // std::thread that is still joinable ends the whole program.
        FAIL() << "the image from the worker was never installed";
    }
    worker.join();
    EXPECT_EQ(preview.ShownImage().size(), QSize(87, 156));
    EXPECT_EQ(preview.ImagePosition(), QPoint(76, 2));
    shot = preview.grab(preview.clientRect).toImage();
    // Column 30 lay inside the first image, which ran from 2 to 237, and lies outside the second,
    // which starts at 76. Grey here shows that the old picture was cleared and not just painted
    // over.
    EXPECT_EQ(shot.pixelColor(30, 80), QColor(190, 190, 190));  // the first image is gone
}

TEST_F(ShellWidgets, SkinnedDialogBitmapAndDrag)
{
    CDialogSK dlg;
    EXPECT_TRUE(dlg.dragByClientArea);
    EXPECT_EQ(dlg.drawMode, 0);
    QImage bitmap(50, 30, QImage::Format_RGB888);
    bitmap.fill(QColor(10, 200, 30));
    EXPECT_TRUE(dlg.SetBitmap(&bitmap));
    EXPECT_EQ(dlg.bitmapWidth, 50u);
    EXPECT_EQ(dlg.bitmapHeight, 30u);
    // A null image stands for a bitmap that could not be loaded. It is refused, and the bitmap set
    // before it goes as well.
    const QImage unreadable;
    EXPECT_FALSE(dlg.SetBitmap(&unreadable));
    EXPECT_FALSE(dlg.HasBitmap());
    EXPECT_TRUE(dlg.SetBitmap(&bitmap));
    // Passing no bitmap is a valid way to take the skin off, so this succeeds where the unreadable
    // one failed.
    EXPECT_TRUE(dlg.SetBitmap(nullptr));
    EXPECT_FALSE(dlg.HasBitmap());

    // Tiled over a larger client: the bitmap's colour everywhere.
    dlg.SetBitmap(&bitmap);
    dlg.drawMode = static_cast<int>(DrawMode::Tile);
    // Neither 120 nor 70 is a multiple of the bitmap's 50 x 30, so the last column and row of
    // tiles are cut off. The point (119, 69) lies in that last, partial tile.
    dlg.resize(120, 70);
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QImage shot = dlg.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(60, 40), QPoint(119, 69)})
        EXPECT_EQ(shot.pixelColor(p), QColor(10, 200, 30));

    // Plays a drag as three events sent straight to the window. The global position moves along
    // with the local one, as it would under a real pointer.
    const auto drag = [&](QPoint by) {
        const QPoint start(20, 20);
        const QPoint global = dlg.mapToGlobal(start);
        QMouseEvent press(QEvent::MouseButtonPress, start, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&dlg, &press);
        // A move is not caused by a button, hence NoButton, but the left one is still held and so
        // appears among the pressed buttons. For the release it is the other way round.
        QMouseEvent move(QEvent::MouseMove, start + by, global + by, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&dlg, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, start + by, global + by, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&dlg, &release);
        QCoreApplication::processEvents();
    };
    const QPoint before = dlg.pos();
    drag({30, 15});
    EXPECT_EQ(dlg.pos(), before + QPoint(30, 15));
    dlg.dragByClientArea = false;
    drag({30, 15});
    // The position is still that of the first drag: with dragging switched off the second one adds
    // nothing.
    EXPECT_EQ(dlg.pos(), before + QPoint(30, 15));
}

TEST_F(ShellWidgets, SplashIsBitmapSizedCentredOnTopAndTakesNoInput)
{
    CDialogSK splash;
    PrepareSplash(splash);
    ASSERT_TRUE(splash.HasBitmap());
    EXPECT_EQ(splash.size(), QSize(500, 274));
    EXPECT_EQ(splash.drawMode, static_cast<int>(DrawMode::SizedToBitmap));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // A disabled window takes neither mouse nor keyboard input, so the splash cannot be dragged or
    // dismissed by the user.
    EXPECT_FALSE(splash.isEnabled());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, because an odd remainder cannot be split evenly between the two
    // sides.
    EXPECT_LE(std::abs(splash.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(splash.geometry().center().y() - screen.center().y()), 1);
    // isVisibleTo tells whether a button would show if the splash did. isVisible would be false
    // for any child of a window that is not on screen and so would prove nothing.
    for (int id : {1, 2})
        EXPECT_FALSE(Find<QPushButton>(&splash, id)->isVisibleTo(&splash));
}

TEST_F(ShellWidgets, AboutBox)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(Find<QLabel>(&about, 1011)->text(), "Marnox Viewer v2.1");
    auto* ok = Find<QPushButton>(&about, 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    // The default button is the one that Enter presses in a dialog.
    EXPECT_TRUE(ok->isDefault());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

// A set whose middle image cannot be read says so on a line of its own; a
// folder discovered after it keeps nothing of its problem.
TEST_F(ShellWidgets, AFolderAfterABrokenSetKeepsNoneOfItsProblem)
{
    testsupport::TempDir broken, empty;
    ASSERT_TRUE(testsupport::MakeTestImage(40, 20).Save(broken.File("q0.png"), ImageFormat::PNG));
    // The name puts this file into the set, and only reading it shows that it is no image. The set
    // is therefore found, but with a problem.
    testsupport::WriteFileBytes(broken.File("q1.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    ASSERT_TRUE(testsupport::MakeTestImage(40, 20).Save(broken.File("q2.png"), ImageFormat::PNG));
    auto f = std::make_unique<DialogFixture>(broken.Folder());
    const std::string text = Find<QPlainTextEdit>(f->dialog.get(), kCtlInfo)->toPlainText().toStdString();
    EXPECT_FALSE(f->dialog->RunState().imageSet.imageProblem.empty());
    // The line break in front proves that this sentence starts a line of its own. Run together
    // with a problem text that ends in a file name, it would read "pngImage 1", which the next
    // check rules out.
    EXPECT_NE(text.find("\nImage 1 = leftmost camera"), std::string::npos) << text;
    EXPECT_EQ(text.find("pngImage 1"), std::string::npos) << text;

    f->dialog->pickFolder = [&](const std::string&) { return empty.Path().string(); };
    // Goes through the same dialog object on purpose: what the broken set left in the run state
    // would still be there if discovery did not clear it.
    f->dialog->OnBrowse();
    EXPECT_EQ(f->dialog->ImageFolder(), empty.Folder());
    EXPECT_EQ(f->dialog->RunState().imageSet.imageProblem, "");
    EXPECT_EQ(f->dialog->RunState().imageSet.imageProblemDetail, "");
}
