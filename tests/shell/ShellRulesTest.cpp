/*
 * Checks the shell rules that need no window: the viewer's command line, layout arithmetic, the
 * run's state changes, the walk through a folder's previews and the settings file. Most tests keep
 * a table of inputs beside the expected results, loop over it and name the failing row in the
 * message. The tests share no fixture: where files are needed, a test fills a temporary folder of
 * its own, writes there first and then calls the rule on those paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "creation/CreationRun.h"
#include "creation/ImageSet.h"
#include "platform/IniFile.h"
#include "shell/CommandLine.h"
#include "shell/Layout.h"
#include "shell/RunControls.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellIds.h"
#include "tests/support/TestSupport.h"

// The arguments are parsed once, and a file named reaches the view as given:
// quotes, spaces and letters of any script are characters of its name.
TEST(ViewerArguments, ParsedOnceAndThePathTakenAsGiven)
{
    testsupport::TempDir dir;
    const std::string quoted = dir.File("6\" Löwe print.trv");
    using A = ViewerArguments::Action;
    // These are names that a second parse would spoil: a quote would be dropped, a space would cut
    // "big lion.trv" in two, and the multi-byte letters show that the bytes come through
    // unchanged.
    for (const std::string& name : {quoted, dir.File("big lion.trv"), dir.File("голограмма.trv"),
                                    dir.File("中文 ünï.trv"), dir.File("\xE2\x80\x9C" "b\xE2\x80\x9D.trv"),
                                    dir.File("\".trv"), dir.File("\"a\" \"b\".trv")}) {
        // The file has to exist before the check, because a path without a file is refused, as the
        // table below shows.
        testsupport::WriteFileBytes(name, {'x'});
        const ViewerArguments checked = CheckViewerArguments({"/usr/bin/marnox", name});
        EXPECT_EQ(checked.action, A::Run) << name << ": " << checked.message;
        EXPECT_EQ(checked.preview, name);
    }

    // This file is not created. Its quote and spaces show that a refusal, too, carries the name as
    // it was given.
    const std::string missing = dir.File("missing \" one.trv");
    // messageHas is a fragment to search for, not the whole message. An empty fragment is found at
    // position 0 of any string, so the rows that give "" leave the message unchecked.
    const struct {
        std::vector<std::string> args;
        A action;
        std::string preview;
        bool createPreview;
        std::string unopenable;
        const char* messageHas;
    } cases[] = {
        {{"/usr/bin/marnox"}, A::Run, "", false, "", ""},  // the sample
        {{"/bin/marnox", "--create-preview", quoted, "--create-preview"}, A::Run, quoted, true, "", ""},
        {{"/bin/marnox", "--create-preview"}, A::Run, "", true, "", ""},
        {{"/bin/marnox", missing}, A::Refuse, missing, false, missing, ": no such file\n"},
        {{"/bin/marnox", dir.Folder()}, A::Refuse, dir.Folder(), false, dir.Folder(), ": is a folder"},
        {{"/bin/marnox", ""}, A::Run, "", false, "", ""},  // an empty path: the sample
        {{"/bin/marnox", "", quoted}, A::Run, quoted, false, "", ""},
        {{"/bin/marnox", quoted, missing}, A::Refuse, "", false, "", "one preview file at a time, 2 were named"},
        {{"/bin/marnox", "--frobnicate", quoted}, A::Refuse, "", false, "", "unknown option --frobnicate"},
        {{"/bin/marnox", quoted, "--help"}, A::Help, "", false, "", "Usage: marnox [FILE.trv]"},
        {{"/bin/marnox", "--version"}, A::Version, "", false, "", "marnox (Marnox) "},
    };
    for (const auto& c : cases) {
        std::string label;
        // The brackets keep the arguments apart in a failure message, and an empty argument still
        // shows, as [].
        for (const std::string& a : c.args)
            label += "[" + a + "]";
        const ViewerArguments checked = CheckViewerArguments(c.args);
        EXPECT_EQ(checked.action, c.action) << label;
        EXPECT_EQ(checked.preview, c.preview) << label;
        EXPECT_EQ(checked.createPreview, c.createPreview) << label;
        EXPECT_EQ(checked.unopenable, c.unopenable) << label;
        EXPECT_NE(checked.message.find(c.messageHas), std::string::npos) << label << ": " << checked.message;
    }
}

TEST(ShellRules, PreviewControlLayout)
{
    // The width depends on the height alone, a little under 4/3 of it and cut to a whole number:
    // 600 gives 799, 1000 gives 1333, 3 gives 3. x is half of the remaining width, cut towards
    // zero: (1920 - 1333) / 2 = 293. In a client narrower than the control it turns negative: (700
    // - 799) / 2 = -49.
    const struct {
        int cx, cy, x, width;
    } cases[] = {
        {700, 600, -49, 799}, {1920, 1000, 293, 1333}, {800, 600, 0, 799}, {0, 0, 0, 0}, {100, 3, 48, 3},
    };
    for (const auto& c : cases) {
        const auto p = PlacePreviewControl(c.cx, c.cy);
        EXPECT_EQ(p.x, c.x) << c.cx << "x" << c.cy;
        EXPECT_EQ(p.width, c.width) << c.cx << "x" << c.cy;
    }
}

TEST(ShellRules, DefaultPreviewNameAndTrailingSeparator)
{
    // One character is dropped from the end, whatever it is, and the name is what follows the last
    // slash still there. With a closing slash "lion" stays whole; without one its own last letter
    // goes and "lio" is left. A folder to be named in full must therefore end in a separator.
    const struct {
        const char* folder;
        const char* name;
    } names[] = {
        {"/data/scans/lion/", "lion"}, {"/data/scans/lion", "lio"}, {"/", ""},  {"", ""},
        {"/a/", "a"},                  {"lion/", "lion"},           {"ab", "a"}, {"/data/löwe/", "löwe"},
        {"/data/löwé", "löw"},  // the last character is skipped whole
    };
    for (const auto& c : names)
        EXPECT_EQ(DefaultPreviewName(c.folder), c.name) << c.folder;

    // A run of closing slashes shrinks to one and a missing slash is added, but the root stays "/"
    // and does not become empty.
    const struct {
        const char* picked;
        const char* folder;
    } separators[] = {
        {"/data/lion", "/data/lion/"}, {"/data/lion/", "/data/lion/"}, {"/data/lion///", "/data/lion/"},
        {"/", "/"},                    {"//", "/"},
    };
    for (const auto& c : separators)
        EXPECT_EQ(WithOneTrailingSeparator(c.picked), c.folder) << c.picked;
}

TEST(ShellRules, ImagePreviewFit)
{
    // The margins take 4 pixels from each side length. The height is tried first: 1080 x 1920 gets
    // 160 - 4 = 156 high and 156 * 1080 / 1920 = 87 wide. If that width exceeds the client, the
    // width decides instead: 1920 x 1080 would be 277 wide, so it gets 236 and a height of 236 *
    // 1080 / 1920 = 132. Fractions are cut, in the offsets too: (240 - 87) / 2 = 76.
    const struct {
        std::uint32_t w, h;
        int cw, ch;
        std::int64_t fitW, fitH;
        int x, y;
    } cases[] = {
        {1920, 1080, 240, 160, 236, 132, 2, 14},
        {1080, 1920, 240, 160, 87, 156, 76, 2},
        // A height-limited width of CW - 3 .. CW stays: the image may touch a side.
        {239, 156, 240, 160, 239, 156, 0, 2},
        {240, 156, 240, 160, 240, 156, 0, 2},
        {241, 156, 240, 160, 236, 152, 2, 4},
    };
    for (const auto& c : cases) {
        const auto fit = FitImageToClient(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(fit.width, c.fitW) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.fitH) << c.w << "x" << c.h;
        EXPECT_EQ(CentredOffset(c.cw, fit.width), c.x) << c.w << "x" << c.h;
        EXPECT_EQ(CentredOffset(c.ch, fit.height), c.y) << c.w << "x" << c.h;
    }
    // A client too small for the margins asks for sides below 1, which the
    // kit's resample leaves alone; an empty image asks for nothing.
    EXPECT_EQ(FitImageToClient(100, 100, 3, 3).height, -1);
    EXPECT_EQ(FitImageToClient(0, 10, 240, 160).width, 0);
}

TEST(ShellRules, SkinnedDialogPlacements)
{
    // Tile: nine copies at x = 0, 500, 1000 in rows y = 0, 274, 548.
    const auto tiles = SkinBlits(static_cast<int>(DrawMode::Tile), 1200, 600, 500, 274);
    // The loop below reads tiles[0] to tiles[8], so a wrong count has to end the test here. Three
    // columns of 500 are needed to cover 1200, and three rows of 274 to cover 600.
    ASSERT_EQ(tiles.size(), 9u);
    int i = 0;
    for (int y : {0, 274, 548})
        for (int x : {0, 500, 1000}) {
            EXPECT_EQ(tiles[i].x, x);
            EXPECT_EQ(tiles[i].y, y);
            // A tile carries the size of the client, 1200 x 600, and not that of the 500 x 274
            // bitmap.
            EXPECT_EQ(tiles[i].width, 1200);
            EXPECT_EQ(tiles[i].height, 600);
            ++i;
        }
    // With a client height of 0 not even the row at y = 0 is wanted.
    EXPECT_TRUE(SkinBlits(static_cast<int>(DrawMode::Tile), 1200, 0, 500, 274).empty());

    // A bitmap larger than the client starts outside it, so that its middle shows: (400 - 500) / 2
    // = -50 and (200 - 274) / 2 = -37.
    const auto centre = SkinBlits(static_cast<int>(DrawMode::Centre), 400, 200, 500, 274);
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0].x, -50);
    EXPECT_EQ(centre[0].y, -37);

    // These modes place a single copy at the origin in the size of the client; what sets Stretch
    // apart is the flag.
    for (DrawMode mode : {DrawMode::Copy, DrawMode::SizedToBitmap, DrawMode::Stretch}) {
        const auto one = SkinBlits(static_cast<int>(mode), 300, 100, 500, 274);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].x, 0);
        EXPECT_EQ(one[0].y, 0);
        EXPECT_EQ(one[0].width, 300);
        EXPECT_EQ(one[0].height, 100);
        EXPECT_EQ(one[0].stretch, mode == DrawMode::Stretch);
    }
    // The mode is passed as a plain int, so numbers outside the enumeration can arrive; they draw
    // nothing.
    EXPECT_TRUE(SkinBlits(7, 300, 100, 500, 274).empty());
    EXPECT_TRUE(SkinBlits(-1, 300, 100, 500, 274).empty());
}

TEST(ShellRules, DialogUnitsToPixels)
{
    // Across, a unit is 1.5 pixels; down, it is 13/8. Both are rounded to the nearest pixel,
    // halves up: 82 * 13 / 8 = 133.25 gives 133, 327 * 1.5 = 490.5 gives 491, and 12 * 13 / 8 =
    // 19.5 gives 20.
    const auto r = DialogUnitsToPixels(165, 82, 327, 12);
    EXPECT_EQ(r.x, 248);  // 247.5 rounds up
    EXPECT_EQ(r.y, 133);
    EXPECT_EQ(r.width, 491);
    EXPECT_EQ(r.height, 20);
    const auto dialog = DialogUnitsToPixels(0, 0, 500, 195);
    EXPECT_EQ(dialog.width, 750);
    EXPECT_EQ(dialog.height, 317);
}

TEST(RunControls, PhaseLabelAndCloseBlockFollowTheRun)
{
    using P = RunPhase;
    const RunEvent start{RunEvent::StartRequested}, started{RunEvent::Started}, stop{RunEvent::StopRequested},
        ended{RunEvent::Ended};
    const auto stage = [](RunStep s) { return RunEvent{RunEvent::StageChanged, s}; };
    // A row is one transition: phase and close block before, the event, then phase, label and
    // block after. Loading without the block is the time between the request and Started. Started
    // sets the block even when a stop came first, and Ended clears it from whichever phase the run
    // had reached.
    const struct {
        P phase;
        bool blocked;
        RunEvent event;
        P nextPhase;
        const char* label;
        bool nextBlocked;
    } cases[] = {
        {P::Idle, false, start, P::Loading, "Stop", false},  // the set is not found yet: close stays free
        {P::Loading, false, started, P::Loading, "Stop", true},
        {P::Loading, true, stage(RunStep::Begin), P::Loading, "Stop", true},
        {P::Loading, true, stage(RunStep::Loading), P::Loading, "Stop", true},
        {P::Loading, true, stage(RunStep::Pixelswap), P::Swapping, "Stop", true},
        {P::Swapping, true, stage(RunStep::Mixing), P::Mixing, "Stop", true},
        {P::Mixing, true, stage(RunStep::Saving), P::Saving, "Stop", true},
        {P::Loading, true, stage(RunStep::Saving), P::Saving, "Stop", true},  // the direct engine
        {P::Saving, true, ended, P::Idle, "Create Preview", false},
        {P::Loading, false, ended, P::Idle, "Create Preview", false},  // no image set
        {P::Mixing, true, stop, P::Stopping, "Stop", true},
        {P::Stopping, true, stage(RunStep::Saving), P::Stopping, "Stop", true},  // a stop holds
        {P::Stopping, true, stop, P::Stopping, "Stop", true},
        {P::Loading, false, stop, P::Stopping, "Stop", false},
        {P::Stopping, false, started, P::Stopping, "Stop", true},
        {P::Stopping, true, ended, P::Idle, "Create Preview", false},
        {P::Idle, false, stop, P::Idle, "Create Preview", false},  // nothing to stop
        {P::Saving, true, start, P::Saving, "Stop", true},          // one run at a time
    };
    for (const auto& c : cases) {
        // The label before the event follows from the phase, so the table does not have to state
        // it.
        const RunControls now{c.phase, c.phase == P::Idle ? kButtonCreate : kButtonStop, c.blocked};
        const RunControls next = NextRunControls(now, c.event);
        const std::string what = std::to_string(static_cast<int>(c.phase)) + " + event " +
                                 std::to_string(static_cast<int>(c.event.kind)) + "/" +
                                 std::to_string(static_cast<int>(c.event.step));
        EXPECT_EQ(next.phase, c.nextPhase) << what;
        // Both sides are C strings, so their characters have to be compared; EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(next.button, c.label) << what;
        EXPECT_EQ(next.closeBlocked, c.nextBlocked) << what;
    }
}

// Page Down and Page Up walk the folder's previews in name order (digit
// runs as numbers), past other files and folders, and stop at either end.
TEST(NeighbourPreview, WalksTheFolderInNameOrder)
{
    testsupport::TempDir dir;
    // Compared as plain text, b10 would come before b2. The capital .TRV checks that the case of
    // the extension does not matter, and c.trv.txt that the extension is taken from the end of the
    // name.
    for (const char* name : {"a.trv", "b2.trv", "b10.TRV", "notes.txt", "c.trv.txt"})
        testsupport::WriteFileBytes(dir.File(name), {1, 2, 3});
    // A folder with a preview's extension sorts after b10.TRV, so the step forward from there
    // would find it if folders were not passed over.
    std::filesystem::create_directory(dir.File("folder.trv"));
    // A start that is not itself a preview in the folder has no neighbour, and neither has a step
    // of 0.
    const struct {
        const char* from;
        int step;
        const char* to;  // empty: none
    } cases[] = {
        {"a.trv", 1, "b2.trv"},       {"b2.trv", 1, "b10.TRV"}, {"b10.TRV", 1, ""},
        {"b10.TRV", -1, "b2.trv"},    {"a.trv", -1, ""},        {"missing.trv", 1, ""},
        {"notes.txt", 1, ""},         {"a.trv", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.step));
        // "None" is an empty string; joined to the folder it would become the folder's own path.
        const std::string expected = *c.to ? dir.File(c.to) : std::string();
        EXPECT_EQ(NeighbourPreview(dir.File(c.from), c.step), expected);
    }
}

// The settings file as a user has it, in the keys it has always had: one
// written by hand is read, and one the program writes reads back in a plain
// INI reader (section lines, "key=value", nothing of the program's own).
TEST(ShellRules, SettingsAreTheFileUsersHave)
{
    testsupport::TempDir dir;
    const std::string byHand = dir.File("by-hand.ini");
    // The same key stands under [other] first, so a reader that ignored sections would return the
    // wrong file. The empty second entry is passed over and the third moves up, which leaves a
    // list of two.
    const std::string text = "; kept from an earlier version\n"
                             "[other]\nRecent File 1=/elsewhere/no.trv\n"
                             "[settings]\n"
                             "Recent File 1=/home/me/b.trv\n"
                             "Recent File 2=\n"
                             "Recent File 3=/home/me/a.trv\n"
                             "Holopixel Size=1.6\n"
                             "Wheel Up Zooms In=1\n"
                             "Engine=channel-files\n"
                             "Image Folder=/home/me/shot/\n";
    testsupport::WriteFileBytes(byHand, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(ReadRecentFiles(byHand), (std::vector<std::string>{"/home/me/b.trv", "/home/me/a.trv"}));
    EXPECT_EQ(ReadHolopixelSize(byHand), 1.6f);
    EXPECT_TRUE(ReadWheelUpZoomsIn(byHand));
    CreationEngine engine = CreationEngine::Direct;
    // The fallback names the other engine, so the check after this passes only if the value came
    // from the file.
    ASSERT_TRUE(ParseCreationEngine(ReadSetting(byHand, kSettingsSection, kSettingsEngine, kEngineDirect), engine));
    EXPECT_EQ(engine, CreationEngine::ChannelFiles);
    EXPECT_EQ(ReadSetting(byHand, kSettingsSection, kSettingsImageFolder, ""), "/home/me/shot/");

    const std::string written = dir.File("written.ini");
    // Three separate writes go to one file, and the checks at the end look for the keys of all
    // three: a later write must keep what an earlier one stored.
    ASSERT_TRUE(WriteRecentFiles(written, {"/home/me/c.trv", "/home/me/d.trv"}));
    ASSERT_TRUE(WriteHolopixelSize(written, 0.5f));
    ASSERT_TRUE(WriteWheelUpZoomsIn(written, true));
    std::map<std::string, std::string> plain;  // "section/key" -> value
    {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(written);
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        std::string section;
        // A text of blanks alone comes out empty: the first erase removes everything, and in the
        // second npos + 1 wraps to 0, which is a valid position in an empty string.
        const auto trim = [](std::string t) {
            t.erase(0, t.find_first_not_of(" \t\r"));
            t.erase(t.find_last_not_of(" \t\r") + 1);
            return t;
        };
        for (std::string line; std::getline(lines, line);) {
            line = trim(line);
            if (line.empty() || line[0] == ';' || line[0] == '#')
                continue;
            // front() and back() need a character to look at; the empty line was skipped just
            // above.
            if (line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
                continue;
            }
            const std::size_t equals = line.find('=');
            ASSERT_NE(equals, std::string::npos) << line;
            plain[section + "/" + trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
        }
    }
    // operator[] adds an empty value for a key that is absent, so a setting that was not written
    // fails the comparison.
    EXPECT_EQ(plain["settings/Recent File 1"], "/home/me/c.trv");
    EXPECT_EQ(plain["settings/Recent File 2"], "/home/me/d.trv");
    EXPECT_EQ(plain["settings/Holopixel Size"], "0.5");
    EXPECT_EQ(plain["settings/Wheel Up Zooms In"], "1");
}

TEST(WheelUpZoomsIn, RememberedInTheSettings)
{
    testsupport::TempDir dir;
    const std::string settings = dir.File("settings.ini");
    EXPECT_FALSE(ReadWheelUpZoomsIn(settings));  // no file: the usual direction
    ASSERT_TRUE(WriteWheelUpZoomsIn(settings, true));
    EXPECT_TRUE(ReadWheelUpZoomsIn(settings));
    // Writing the opposite value to the same file shows that the old one is replaced.
    ASSERT_TRUE(WriteWheelUpZoomsIn(settings, false));
    EXPECT_FALSE(ReadWheelUpZoomsIn(settings));
}

// Recent files are stored by absolute name: a relative one would open
// another folder's file later.
TEST(ShellRules, RecentFilesAreAbsolute)
{
    const std::string here = std::filesystem::current_path().string();
    const std::vector<std::string> list = WithRecentFile({"/a/one.trv"}, "s1.trv");
    EXPECT_EQ(list, (std::vector<std::string>{here + "/s1.trv", "/a/one.trv"}));
    // The test makes no folder "sub", so the dots have to be resolved from the text of the path
    // alone.
    EXPECT_EQ(WithRecentFile(list, "./sub/../s1.trv"), list);  // the same file, not a second entry
    EXPECT_EQ(AbsolutePath("/b/./c/../p.trv"), "/b/p.trv");
    // An empty name stays empty and does not turn into the current folder.
    EXPECT_EQ(AbsolutePath(""), "");
}
