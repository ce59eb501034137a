// marnox-create as a program: argument vector -> exit status and first line,
// outputs checked before any image is decoded, --reverse, batches, signals,
// and the progress on a pipe and on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What a test judges a finished run by. The default status of -1 stands when the pipes could not
// be made, and it equals no status the tests expect.
struct Result {
    int status = -1;  // the exit status; -1 when killed or timed out
    std::string out;
    std::string err;
};

// Without a line break find gives npos, and substr then returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs marnox-create with `args` in `cwd` (prefixed by `wrapper`, e.g. to run
// as another user). `onErr` sees standard error as it grows and may act on
// the child (send it a signal). A run that outlives the timeout is killed:
// a hang fails the test instead of blocking it.
Result RunCreate(const std::vector<std::string>& args, const std::string& cwd = {},
           const std::function<void(pid_t, const std::string&)>& onErr = {},
           const std::vector<std::string>& wrapper = {})
{
    Result r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    // The wrapper comes first and so becomes the program that is started; {"taskset", "-c", "0"}
    // gives taskset -c 0 marnox-create and then the arguments.
    std::vector<std::string> all = wrapper;
    all.push_back(MARNOX_CREATE_PATH);
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's two outputs go into separate pipes, so that tests can tell what was said on
        // which.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        // _exit leaves out the exit handlers and stream buffers the child has copied from the test
        // program. Status 127 is the shell's own for a command that could not be started.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        // The pointers lead into the strings of `all`, which must stay unchanged until execvp has
        // replaced the process; the list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent's copies of the write ends have to go: while one is open, read never reports the
    // end of the output and the loop would last until the deadline.
    close(out[1]);
    close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // Both pipes are watched together. Reading one to its end first could leave the child
        // blocked on the other, once that is full. The 200 ms limit brings the loop back to its
        // deadline check while the child is silent.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (poll(fds, 2, 200) < 0)
            break;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A finished pipe stays in the array and poll goes on reporting it, so the flag keeps
            // it from being read again.
            if ((i == 0 ? !outOpen : !errOpen) || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // Zero is the end of the output; a read error is treated like it.
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
            // The callback gets the whole text so far, not the new piece, so a word split between
            // two reads is still found. It may see the same word many times and must remember that
            // it has acted.
            if (i == 1 && onErr)
                onErr(pid, r.err);
        }
    }
    // An open pipe here means the deadline passed or poll failed. The kill comes before waitpid,
    // which would otherwise wait for a child that may never end.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    close(out[0]);
    close(err[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    // Only a normal exit gives a status. A child that dies of a signal reads as -1, so the 130 and
    // 143 of the signal test must be exit statuses the program chose itself.
    r.status = !(outOpen || errOpen) && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// `count` JPEG viewpoint images view1.jpg ... in `folder`, each its own.
void MakeSet(const fs::path& folder, int count, const std::string& prefix = "view")
{
    fs::create_directories(folder);
    // The step of 37 gives each image its own value: 37, 74, 111 and so on, wrapping past 255 (the
    // seventh gets 3). A failed ASSERT_TRUE leaves this function but not the test that called it,
    // though it does mark that test as failed.
    for (int i = 1; i <= count; ++i)
        ASSERT_TRUE(testsupport::MakeTestImage(48, 24, static_cast<std::uint8_t>(i * 37))
                        .Save((folder / (prefix + std::to_string(i) + ".jpg")).string(), ImageFormat::JPG, 95));
}

// The program's own --info is the judge, in a process of its own: it must exit with 0 and say the
// phrase, so a missing file is not whole.
bool Whole(const std::string& preview)
{
    const Result info = RunCreate({"--info", preview});
    return info.status == 0 && info.out.find("whole and consistent") != std::string::npos;
}

// Gives each test its own temporary folder with a set of six images in "shot", a folder without
// images, and "out" for results. Several tests count the entries of these folders, so a file added
// here changes the numbers they expect.
class CreateCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        set = (dir.Path() / "shot").string();
        MakeSet(set, 6);
        fs::create_directory(dir.Path() / "empty");
        fs::create_directory(dir.Path() / "out");
    }
    // Only builds the path; nothing is created, so tests can ask afterwards whether the program
    // made the file.
    std::string Out(const std::string& name) const { return (dir.Path() / "out" / name).string(); }

    testsupport::TempDir dir;
    std::string set;
};

TEST_F(CreateCommand, CommandLineTable)
{
    // A failing run: the third image is no JPEG.
    const std::string broken = (dir.Path() / "broken").string();
    MakeSet(broken, 4);
    // Three bytes of text replace a good JPEG, so the file keeps its place in the set and fails
    // only when it is read.
    testsupport::WriteFileBytes(broken + "/view3.jpg", {'n', 'o', 't'});
    const std::string empty = (dir.Path() / "empty").string();
    const std::string out = (dir.Path() / "out").string();

    // One run and what must come of it. An empty `whole` skips the check of a preview, an empty
    // `cwd` keeps the test's own folder, and an empty `firstLine` matches whatever is printed.
    struct Case {
        std::vector<std::string> args;
        int status;
        bool onStdout;
        std::string firstLine;  // the start of the first line
        std::string whole;      // a preview that must now be whole
        std::string cwd;
    };
    // Status 2 is for a command line that is wrong in itself, 1 for work that could not be done.
    // "--re" fits both --reverse and --report, hence ambiguous. "--threads" followed by the folder
    // takes the folder as its value, so the message quotes a path. The name with an escape
    // character must come back with that character spelled out, so that a terminal does not act on
    // it. Cases that write use different output names, because without --force an existing file is
    // refused.
    const std::vector<Case> cases = {
        {{"--help"}, 0, true, "Usage: marnox-create [OPTION]... FOLDER|VIDEO...", {}, {}},
        {{"-h"}, 0, true, "Usage: marnox-create", {}, {}},
        {{"--version"}, 0, true, "marnox-create (Marnox) ", {}, {}},
        {{}, 2, false, "marnox-create: no image folder named", {}, {}},
        {{"--bogus", set}, 2, false, "marnox-create: unknown option '--bogus'", {}, {}},
        {{set, "-x"}, 2, false, "marnox-create: unknown option '-x'", {}, {}},
        {{set, "-o"}, 2, false, "marnox-create: option '-o' requires an argument", {}, {}},
        {{set, "--output="}, 2, false, "marnox-create: option '--output' requires an argument", {}, {}},
        {{set, "--output"}, 2, false, "marnox-create: option '--output' requires an argument", {}, {}},
        {{"--force=yes", set}, 2, false, "marnox-create: option '--force' takes no argument", {}, {}},
        {{"--re", set}, 2, false, "marnox-create: option '--re' is ambiguous", {}, {}},
        {{"--engine=fast", set}, 2, false, "marnox-create: unknown engine 'fast'", {}, {}},
        {{"--threads=0", set}, 2, false, "marnox-create: '0' is not a thread count (use 1 to 64)", {}, {}},
        {{"--threads", "65", set}, 2, false, "marnox-create: '65' is not a thread count (use 1 to 64)", {}, {}},
        {{"--threads=2x", set}, 2, false, "marnox-create: '2x' is not a thread count (use 1 to 64)", {}, {}},
        {{"--threads", set}, 2, false, "marnox-create: '" + set + "' is not a thread count (use 1 to 64)", {}, {}},
        {{"-q", "--threads=1", set, "-o", Out("t1.trv")}, 0, true, "", Out("t1.trv"), {}},
        {{"--report", "--info", set}, 2, false,
         "marnox-create: --report, --info and the --export options cannot be used together", {}, {}},
        {{"--export-view"}, 2, false, "marnox-create: option '--export-view' requires an argument", {}, {}},
        {{"--export-view", "1x", "a.trv", "a.png"}, 2, false, "marnox-create: '1x' is not a view number", {}, {}},
        {{"--export-view", "x", "a.trv", "a.png"}, 2, false, "marnox-create: an export takes one preview file and one output", {}, {}},
        {{"--export-sweep", "a.trv"}, 2, false, "marnox-create: no output file named", {}, {}},
        {{"--export-view=0", empty + "/none.trv", Out("v.png")}, 1, false, "marnox-create: " + empty + "/none.trv: ", {},
         {}},
        {{"--report", set}, 0, true, "Image number: 6", {}, {}},
        {{set, "--report"}, 0, true, "Image number: 6", {}, {}},
        {{"--report", empty}, 1, true, "Images in image path folder are not found.", {}, {}},
        {{"--report", set + "/shot"}, 1, false, "marnox-create: the folder does not exist: '" + set + "/shot'", {}, {}},
        {{""}, 1, false, "marnox-create: the folder does not exist: ''", {}, {}},
        {{"--report", "gone.MP4"}, 1, false, "marnox-create: the video does not exist: 'gone.MP4'", {}, {}},
        {{"--report", "bad\x1b[2Jname"}, 1, false, "marnox-create: the folder does not exist: 'bad\\x1b[2Jname'", {}, {}},
        // Options after operands, and "--opt=value" as "--opt value".
        {{set, "--quiet", "--output=" + Out("eq.trv")}, 0, true, "", Out("eq.trv"), {}},
        {{"-o", Out("o.trv"), set}, 0, true, "Image number: 6", Out("o.trv"), {}},
        {{"--engine", "channel-files", set}, 0, true, "Image number: 6", Out("shot.trv"), out},
        {{"-q", broken, "-o", Out("broken.trv")}, 1, false, "marnox-create: Image 3 cannot be read", {}, {}},
        {{set, "--crop", "2x2", "-o", Out("c.trv")}, 1, false,
         "marnox-create: Cannot create a preview: images of 2 x 2 pixels make textures of 0 x 0", {}, {}},
        // A video's options on a folder are refused, not ignored.
        {{set, "--frames", "3", "-o", Out("f.trv")}, 1, false,
         "marnox-create: --frames picks the frames of a video, but '" + set + "' is a folder of images", {}, {}},
        {{"--report", set, "--start", "5", "--end", "6"}, 1, false,
         "marnox-create: --start, --end pick the frames of a video, but '" + set + "' is a folder of images", {}, {}},
    };
    for (const Case& c : cases) {
        // Brackets make an empty argument visible as [] in a failure message.
        std::string shown;
        for (const std::string& a : c.args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const Result r = RunCreate(c.args, c.cwd);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string line = FirstLine(c.onStdout ? r.out : r.err);
        // Only the beginning is compared: substr cuts a longer line to the expected length, while
        // a shorter line stays short and differs.
        EXPECT_EQ(line.substr(0, c.firstLine.size()), c.firstLine) << r.out << r.err;
        // After a wrong command line, standard error holds the message and this hint and nothing
        // more, since the rest of the text is compared, not searched.
        if (c.status == 2) {
            EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'marnox-create --help'.\n");
        }
        if (!c.whole.empty()) {
            EXPECT_TRUE(Whole(c.whole)) << c.whole;
        }
    }
    EXPECT_FALSE(fs::exists(Out("broken.trv")));
    // The four images and nothing else: a channel file left in the folder would raise the count.
    EXPECT_EQ(testsupport::FolderEntries(broken).size(), 4u);  // no channel file left behind
    // Why, on the line under the message.
    const Result r = RunCreate({"-q", broken, "-o", Out("broken.trv")});
    // The search text begins with the end of the message's own line, so the reason has to stand
    // directly below it.
    EXPECT_NE(r.err.find("/view3.jpg\nmarnox-create:   the file is damaged or not an image of its kind\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CreateCommand, HelpDocumentsOptionsExitCodesAndOrder)
{
    const Result r = RunCreate({"--help"});
    // The words may stand anywhere in the help; 130 and 143 are the exit statuses after an
    // interrupt and a termination signal. A new option belongs in this list too.
    for (const char* needle : {"--output", "--force", "--quiet", "--reverse", "--dry-run", "--engine", "--report",
                               "--info", "--version", "130", "143", "leftmost camera", "--frames", "--every",
                               "--start", "--end", "--crop", "--shift", "--key", "--align", "--threads"})
        EXPECT_NE(r.out.find(needle), std::string::npos) << needle;
    // Help that was asked for is a result, so it goes to standard output alone.
    EXPECT_TRUE(r.err.empty());
}

// The memory --dry-run tells follows the threads: those --threads asks for,
// else one per CPU the process may use (one under taskset -c N).
TEST_F(CreateCommand, DryRunMemoryFollowsTheThreads)
{
    // taskset can only pick a CPU this process is allowed to use, and CPU 0 may not be among them.
    // With CPUs 2 and 3 allowed, the loop below stops at 2. It ends because a running process has
    // at least one.
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mask))
        ++cpu;
    // Returns the memory line of a dry run, or an empty text when there is none. The search for
    // its end starts at at + 1 because the match itself begins with a line break.
    const auto memory = [&](const std::vector<std::string>& args, const std::vector<std::string>& wrapper) {
        std::vector<std::string> all = {"--dry-run", set, "-o", Out("dry.trv")};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = RunCreate(all, {}, {}, wrapper);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto at = r.out.find("\nMemory: about ");
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at + 1) - at);
    };
    const std::string one = memory({"--threads=1"}, {});
    // Needed before the comparisons: two runs that both lacked the line would compare equal.
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(memory({}, {"taskset", "-c", std::to_string(cpu)}), one);
    // Shows that the figure depends on the threads at all; a constant would pass the comparison
    // above.
    EXPECT_NE(memory({"--threads=6"}, {}), one);
}

TEST_F(CreateCommand, OutputsAreCheckedBeforeAnyImageIsDecoded)
{
    const std::string one = (dir.Path() / "one").string();
    MakeSet(one, 1);
    const std::string locked = (dir.Path() / "locked").string();
    fs::create_directory(locked);
    // Readable and searchable for everyone, writable for no one: the program can look into the
    // folder but not create a file there.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    testsupport::WriteFileBytes(Out("taken.trv"), {'o', 'l', 'd'});
    // Root may write anywhere: the unwritable folder is tried as nobody, who
    // must reach the program and the set.
    std::vector<std::string> asUser;
    // setpriv changes user and group and drops the supplementary groups before it starts the
    // program, so none of root's rights remain to write into the folder.
    if (geteuid() == 0)
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    // One output path and the answer it gets. `reported` tells whether the run came as far as
    // printing the set's report, which must not happen when the output is refused.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> wrapper;
        int status;
        std::string message;  // on standard error
        bool reported;        // the set's report printed (its middle image decoded)
    };
    const std::string device = Out("device");
    // An empty answer means the node exists. Otherwise the answer is the reason, which is printed,
    // and the device case is left out, as not every machine lets a test make one.
    const std::string noDevice = testsupport::MakeDeviceNode(device);
    if (!noDevice.empty())
        std::cout << noDevice << "\n";
    // The order matters for taken.trv: it is refused first while it still holds the old bytes, and
    // replaced by the last entry of this list, with -f. The output path is the third argument of
    // each case, which the trace below relies on.
    std::vector<Case> cases = {
        {{set, "-o", locked + "/p.trv"}, asUser, 1, "is not writable", false},
        {{set, "-o", dir.File("gone") + "/p.trv"}, {}, 1, "its folder does not exist", false},
        {{set, "-o", dir.File("out")}, {}, 1, "it is a folder", false},
        {{set, "-o", set + "/view2.jpg", "--force"}, {}, 1, "it is one of the images of the set", false},
        {{set, "-o", Out("taken.trv")}, {}, 1, "already exists; use --force to replace it", false},
        {{one, "-o", Out("one.trv")}, {}, 1, "a preview needs at least 2 images", false},
        {{set, "-o", Out("taken.trv"), "-f"}, {}, 0, "", true},
    };
    if (noDevice.empty())
        cases.push_back({{set, "-o", device, "--force"}, {}, 1, "it is a device", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Result r = RunCreate(c.args, {}, {}, c.wrapper);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.message.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        // Compares presence with expectation, so a report printed by a refused run fails as much
        // as one missing from a good run.
        EXPECT_EQ(r.out.find("Image number:") != std::string::npos, c.reported) << r.out;
    }
    EXPECT_TRUE(Whole(Out("taken.trv")));
    if (noDevice.empty()) {
        // Even with --force the node must still be a device and not have been replaced by an
        // ordinary file.
        EXPECT_TRUE(fs::is_character_file(device));
    }
    EXPECT_FALSE(fs::exists(Out("one.trv")));
    EXPECT_TRUE(fs::is_empty(locked));
    // Six entries are the images alone, so no refused or finished run left a working file among
    // them.
    EXPECT_EQ(testsupport::FolderEntries(set).size(), 6u);

    // "." and a trailing '/' name the output after the folder itself.
    const auto before = testsupport::FolderEntries(dir.Path());
    // "." has no name of its own, so the output's name must come from the folder it stands for.
    // The first pair spells out its type because the list's element type is deduced from it.
    for (const auto& [arg, cwd] : {std::pair<std::string, std::string>{".", set}, {"shot/", dir.Path().string()},
                                   {"shot//", dir.Path().string()}}) {
        const Result r = RunCreate({"--dry-run", arg}, cwd);
        EXPECT_EQ(r.status, 0) << arg << r.err;
        EXPECT_NE(r.out.find("\nOutput: shot.trv\n"), std::string::npos) << arg << r.out;
        EXPECT_NE(r.out.find("\nMemory: about "), std::string::npos) << r.out;
        EXPECT_EQ(testsupport::FolderEntries(set).size(), 6u);  // nothing made
        // The same listing as before the loop: a dry run names shot.trv but must not create it,
        // here or in the set.
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), before);
    }
}

// Sets that cannot be made are found by --report and --dry-run (headers
// only) and refused by a run before any work, with the odd image named; what
// is no image is skipped and counted.
TEST_F(CreateCommand, SetsAreCheckedBeforeTheWork)
{
    // Uses EXPECT_TRUE because a fatal assertion returns without a value, which a lambda that
    // returns a string cannot do.
    const auto make = [&](const std::string& name, int count, std::uint32_t w, std::uint32_t h) {
        const fs::path folder = dir.Path() / name;
        fs::create_directories(folder);
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(testsupport::MakeTestImage(w, h, static_cast<std::uint8_t>(i * 37))
                            .Save((folder / ("view" + std::to_string(i) + ".jpg")).string(), ImageFormat::JPG, 95));
        return folder.string();
    };
    // The odd image is the fifth of nine here and the last of six in the next set, so a check that
    // stopped after the first images would miss both.
    const std::string middle = make("middle", 9, 48, 24);
    testsupport::WriteFileBytes(middle + "/view5.jpg", {});
    ASSERT_TRUE(testsupport::MakeTestImage(40, 24, 1).Save(middle + "/view5.jpg", ImageFormat::JPG, 95));
    const std::string last = make("last", 6, 48, 24);
    ASSERT_TRUE(testsupport::MakeTestImage(48, 20, 1).Save(last + "/view6.jpg", ImageFormat::JPG, 95));
    const std::string cut = make("cut", 6, 48, 24);
    // Three bytes are too few to hold a picture's size, so this already fails when only headers
    // are read.
    testsupport::WriteFileBytes(cut + "/view3.jpg", {0xFF, 0xD8, 0xFF});
    const std::string odd = make("odd", 6, 48, 24);
    // From here on the set gets five entries that are no images to take: two hidden files, a
    // folder with an image's name, a link to nothing and a link to itself. They make up the 5 in
    // the expected message, and the set still counts as good.
    testsupport::WriteFileBytes(odd + "/._view0001.jpg", {0, 5, 22, 7});
    testsupport::WriteFileBytes(odd + "/.hidden.jpg", {1});
    fs::create_directory(odd + "/folder.jpg");
    fs::create_symlink(odd + "/nothing", odd + "/dangling.jpg");
    fs::create_symlink(odd + "/loop.jpg", odd + "/loop.jpg");

    struct Case {
        std::string folder;
        int status;           // of --report, --dry-run and a run alike
        std::string message;  // on standard error
    };
    // The folders are made while this table is built. One zero side is enough to refuse a set: 2 x
    // 6000 fails by its width, 6000 x 2 by its height.
    const std::vector<Case> cases = {
        {make("tiny2", 3, 2, 2), 1, "textures of 0 x 0 pixels"},
        {make("tiny3", 3, 3, 3), 1, "textures of 0 x 0 pixels"},
        {make("narrow", 3, 2, 6000), 1, "textures of 0 x 720 pixels"},
        {make("flat", 3, 6000, 2), 1, "textures of 720 x 0 pixels"},
        {make("wide", 3, 8000, 100), 1, "leave no views to fill"},
        {middle, 1, "Image 5 is 40 x 24 pixels, but the images of this set are 48 x 24: " + middle + "/view5.jpg"},
        {last, 1, "Image 6 is 48 x 20 pixels, but the images of this set are 48 x 24: " + last + "/view6.jpg"},
        {cut, 1, "Image 3 cannot be read: " + cut + "/view3.jpg"},
        {odd, 0, "5 hidden or non-file entries skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The report, the dry run and the real run have to agree on status and message, so that
        // the cheap commands foretell what the real one does.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--report", c.folder}, {c.folder, "--dry-run", "-o", Out("dry.trv")},
              {c.folder, "-o", Out("run.trv"), "--force"}}) {
            SCOPED_TRACE(args.front() + " " + args[1]);
            const Result r = RunCreate(args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("0 x 0"), std::string::npos) << r.out;
            // --report prints what it found even about a set it rejects; the other two commands
            // print a report only for a set that can be made.
            EXPECT_EQ(r.out.find("Image number:") != std::string::npos, c.status == 0 || args.front() == "--report")
                << r.out;
        }
        EXPECT_EQ(fs::exists(Out("run.trv")), c.status == 0);
        // Lets the next case start without an output, so the check above cannot find an older one.
        // Removing a file that does not exist is no error.
        fs::remove(Out("run.trv"));
    }
}

// An image of a kind not read is named with the kind and what to do.
TEST_F(CreateCommand, AnImageOfAKindNotReadSaysWhichKind)
{
    const fs::path folder = dir.Path() / "rle";
    fs::create_directory(folder);
    // Five images, the third of them run-length coded; the message below has to name that one.
    testsupport::WriteBmpSetWithRunLengthView(folder.string(), 5, 3);
    const Result r = RunCreate({"-q", folder.string(), "-o", Out("rle.trv")});
    EXPECT_EQ(r.status, 1);
    // The whole text is compared: with -q there is no progress, only the image, the reason with
    // its remedy, and the word that nothing was written.
    EXPECT_EQ(r.err, "marnox-create: Image 3 cannot be read: " + (folder / "view3.bmp").string() +
                         "\nmarnox-create:   the file uses a kind of image that cannot be read: a BMP compressed "
                         "with run-length coding (RLE); save it uncompressed\n"
                         "marnox-create: no preview file was written: '" + Out("rle.trv") + "'\n");
    EXPECT_FALSE(fs::exists(Out("rle.trv")));
}

TEST_F(CreateCommand, ReverseEqualsTheSetRenamedInReverse)
{
    const fs::path renamed = dir.Path() / "renamed";
    fs::create_directory(renamed);
    // Image i is copied to number 7 - i: view1 becomes view6, view6 becomes view1. The contents
    // stay the same, only their order changes.
    for (int i = 1; i <= 6; ++i)
        fs::copy_file(set + "/view" + std::to_string(i) + ".jpg", renamed / ("view" + std::to_string(7 - i) + ".jpg"));
    ASSERT_EQ(RunCreate({"--reverse", set, "-o", Out("reversed.trv")}).status, 0);
    ASSERT_EQ(RunCreate({renamed.string(), "-o", Out("renamed.trv")}).status, 0);
    ASSERT_EQ(RunCreate({set, "-o", Out("forward.trv")}).status, 0);
    const auto reversed = testsupport::ReadFileBytes(Out("reversed.trv"));
    // Equal bytes mean that --reverse changes nothing but the order, and that neither the source
    // folder nor the output's name shows in the file.
    EXPECT_EQ(reversed, testsupport::ReadFileBytes(Out("renamed.trv")));
    // Without this the test would prove little: it shows that the order matters for this set.
    EXPECT_NE(reversed, testsupport::ReadFileBytes(Out("forward.trv")));

    const Result report = RunCreate({"--report", "--reverse", set});
    EXPECT_NE(report.out.find("Image 1 = rightmost camera"), std::string::npos) << report.out;
}

TEST_F(CreateCommand, AVideoIsTakenAsItsFrames)
{
    const fs::path frames = dir.Path() / "frames";
    fs::create_directory(frames);
    // name[1] is the digit, whose character code gives each frame its own value. PNG and FFV1 both
    // keep pixels exactly, which makes the byte comparison below possible.
    for (const char* name : {"f1.png", "f2.png", "f3.png", "f4.png", "f5.png", "f6.png"})
        ASSERT_TRUE(testsupport::MakeTestImage(48, 24, static_cast<std::uint8_t>(name[1] * 37))
                        .Save((frames / name).string(), ImageFormat::PNG));
    const std::string video = (dir.Path() / "out" / "clip.mkv").string();
    const std::string command = "ffmpeg -nostdin -loglevel error -framerate 5 -i '" + (frames / "f%d.png").string() +
                                "' -c:v ffv1 '" + video + "'";
    // Runs through the shell, hence the single quotes around the paths. ffmpeg has to be
    // installed: a failure here ends the test before marnox-create is tried.
    ASSERT_EQ(std::system(command.c_str()), 0);

    // Named after the video, beside nothing else of it.
    const Result made = RunCreate({"clip.mkv", "--crop", "40x20+2+1"}, (dir.Path() / "out").string());
    // No -o was given, so the preview goes into the current folder under the video's name, and is
    // read below as Out("clip.trv").
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("Video frames: 6 of 6, 48 x 24, px\n"), std::string::npos) << made.out;
    // The rectangle is 40 x 20 with its corner at 2, 1; it reaches to 42 and 21 and so lies inside
    // the 48 x 24 frame.
    EXPECT_NE(made.out.find("After crop and shift: 40 x 20, px\n"), std::string::npos) << made.out;
    ASSERT_EQ(RunCreate({frames.string(), "--crop", "40x20+2+1", "-o", Out("frames.trv")}).status, 0);
    // The same pictures with the same crop must give the same file, whether they come from a video
    // or from a folder.
    EXPECT_EQ(testsupport::ReadFileBytes(Out("clip.trv")), testsupport::ReadFileBytes(Out("frames.trv")));
    // More frames asked for than there are: the report says how many were taken.
    const Result fewer = RunCreate({"--report", video, "--frames", "200"});
    EXPECT_NE(fewer.out.find("200 frames asked for; the range holds 6, all taken\n"), std::string::npos) << fewer.out;

    // Never written over the video it reads.
    const Result over = RunCreate({video, "-o", video, "--force"});
    EXPECT_EQ(over.status, 1);
    // rfind with position 0 looks at the beginning only, so this asks whether the line starts with
    // the text; what follows it is left open.
    EXPECT_EQ(FirstLine(over.err).rfind("marnox-create: cannot write '" + video + "'", 0), 0u) << over.err;

    testsupport::WriteFileBytes(Out("bad.mp4"), {'n', 'o'});
    const Result bad = RunCreate({"--report", Out("bad.mp4")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(FirstLine(bad.err), "marnox-create: The video cannot be read: " + Out("bad.mp4") +
                                      ": the file is damaged or not an image of its kind");
}

// The libraries a run of marnox-create loads, as the dynamic loader names
// them (LD_DEBUG=files): "libavcodec.so.59 libpng16.so.16 ...".
std::string LoadedLibraries(const std::vector<std::string>& args, const fs::path& log, int& status)
{
    // An earlier run's logs are removed first, or their libraries would count for this one.
    fs::remove_all(log);
    fs::create_directory(log);
    // env sets the variables for the started program only. The loader adds the process number to
    // the given name, so the log's exact name is unknown and the loop below reads the whole
    // folder.
    status = RunCreate(args, {}, {}, {"env", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (log / "ld").string()}).status;
    std::string names;
    for (const auto& entry : fs::directory_iterator(log)) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(entry.path().string());
        const std::string text(bytes.begin(), bytes.end());
        // Steps from one "file=" to the next: "file=/usr/lib/libc.so.6 [0]" gives "libc.so.6". A
        // name without a slash is kept whole, because npos + 1 is 0.
        for (std::size_t at = 0; (at = text.find("file=", at)) != std::string::npos;) {
            at += 5;
            const std::size_t end = text.find_first_of(" \t\n[", at);
            const std::string path = text.substr(at, end - at);
            names += ' ';
            names += path.substr(path.find_last_of('/') + 1);
        }
    }
    // With a space before and after each name, a search for " video.so " finds that module and not
    // a library whose name merely ends that way.
    return names + " ";
}

// Video sets and the MP4 export load libav through the video module, the
// depth budget OpenCV through the depth module; no other job loads them,
// nor Qt or EGL (the room export's, tested with it).
TEST_F(CreateCommand, EachJobLoadsOnlyTheLibrariesItNeeds)
{
    // The export and info cases below read this file, so it has to exist before the table is run.
    const std::string preview = Out("shot.trv");
    ASSERT_EQ(RunCreate({"-q", set, "-o", preview}).status, 0);
    const std::string video = Out("clip.mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -framerate 5 -i '" + set +
                                "/view%d.jpg' -c:v ffv1 '" + video + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        bool video;
    };
    // `video` says whether libav may and must be loaded. Depth jobs have no flag: they are told by
    // "depth" in their first argument, so a new one must put such an option first.
    const std::vector<Case> cases = {
        {{"--version"}, false},
        {{"--info", preview}, false},
        {{"-q", set, "-o", Out("again.trv")}, false},
        {{"--report", set}, false},
        {{"--dry-run", set}, false},
        {{"--export-view", preview, Out("view.png")}, false},
        {{"--export-sweep", preview, Out("sweep.webp")}, false},
        {{"--export-page", preview, Out("page.html")}, false},
        {{"--export-sheet", preview, Out("sheet.png")}, false},
        {{"-q", video, "-o", Out("clip.trv")}, true},
        {{"--report", video}, true},
        {{"--export-video", preview, Out("sweep.mp4")}, true},
        {{"--depth", set}, false},
        {{"--depth", preview}, false},
        {{"--export-depth", set, Out("depth.png")}, false},
        {{"--export-depth", preview, Out("preview-depth.png")}, false},
        {{"--depth", "--export-sheet", preview, Out("depth-sheet.png")}, false},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string names = LoadedLibraries(c.args, dir.Path() / "ld", status);
        SCOPED_TRACE(c.args.front() + " " + c.args.back() + ":" + names);
        EXPECT_EQ(status, 0);
        // Without this check an empty or unreadable log would pass each test for a library that is
        // absent.
        ASSERT_NE(names.find(" libc.so"), std::string::npos);  // the loader's log was read
        EXPECT_EQ(names.find(" video.so ") != std::string::npos, c.video);
        // No space at the end here, because the version follows the name, as in libavcodec.so.59.
        EXPECT_EQ(names.find(" libavcodec.so") != std::string::npos, c.video);
        // OpenCV: the depth budget and a video's capture check.
        const bool depth = c.args.front().find("depth") != std::string::npos || (c.video && c.args.front() == "--report");
        EXPECT_EQ(names.find(" depth.so ") != std::string::npos, depth);
        EXPECT_EQ(names.find(" libopencv_video.so") != std::string::npos, depth);
        // Debian's OpenCV core links GLX (its OpenGL interop): a depth job
        // maps it, and draws nothing with it.
        for (const char* heavy : {" libQt6", " libEGL", " libGL", " room.so "})
            if (!depth || std::string(heavy) != " libGL") {
                EXPECT_EQ(names.find(heavy), std::string::npos) << heavy;
            }
    }
}

// Without the video module, what needs it fails with the reason (naming the
// file and what it is for) and the rest works.
TEST_F(CreateCommand, AMissingModuleIsAClearErrorAndTheRestWorks)
{
    // Made while the modules can still be found; it serves as input for the exports and as the
    // measure for the run without them.
    const std::string preview = Out("shot.trv");
    ASSERT_EQ(RunCreate({"-q", set, "-o", preview}).status, 0);
    const fs::path none = dir.Path() / "no-modules";
    fs::create_directory(none);
    // Points the program to an empty folder for its modules, for the runs that use this wrapper
    // only.
    const std::vector<std::string> without = {"env", "MARNOX_MODULE_DIR=" + none.string()};
    const std::string reason = "cannot load the video module " + (none / "video.so").string() +
                               ", which video sets and MP4 exports need: ";
    // The file need not be a video: the module is missed before the contents matter, so the
    // message must blame the module and not the file.
    testsupport::WriteFileBytes(Out("clip.mp4"), {'n', 'o'});

    const Result video = RunCreate({"-q", Out("clip.mp4"), "-o", Out("clip.trv")}, {}, {}, without);
    EXPECT_EQ(video.status, 1);
    EXPECT_EQ(FirstLine(video.err).rfind("marnox-create: The video cannot be read: " + Out("clip.mp4") + ": " + reason, 0),
              0u)
        << video.err;
    EXPECT_FALSE(fs::exists(Out("clip.trv")));
    const Result mp4 = RunCreate({"--export-video", preview, Out("sweep.mp4")}, {}, {}, without);
    EXPECT_EQ(mp4.status, 1);
    EXPECT_EQ(FirstLine(mp4.err).rfind("marnox-create: " + reason, 0), 0u) << mp4.err;
    EXPECT_FALSE(fs::exists(Out("sweep.mp4")));

    EXPECT_EQ(RunCreate({"-q", set, "-o", Out("again.trv")}, {}, {}, without).status, 0);
    // A folder of images has no use for the video module, so the result must be the same to the
    // byte.
    EXPECT_EQ(testsupport::ReadFileBytes(Out("again.trv")), testsupport::ReadFileBytes(preview));
    EXPECT_EQ(RunCreate({"--export-view", preview, Out("view.png")}, {}, {}, without).status, 0);
}

TEST_F(CreateCommand, BatchMakesOnePerFolderAndFailsWhenOneFails)
{
    const std::string second = (dir.Path() / "second").string();
    MakeSet(second, 3, "img");
    // Left-out files of another format are noted.
    ASSERT_TRUE(testsupport::MakeTestImage(48, 24).Save(second + "/extra.png", ImageFormat::PNG));
    // The folder without images stands in the middle, so that the third shows whether the batch
    // goes on after a failure.
    const Result r = RunCreate({set, dir.File("empty"), second, "-o", dir.File("out") + "/"});
    EXPECT_EQ(r.status, 1) << r.err;
    // An exact list: one preview for each good folder and nothing for the failed one.
    EXPECT_EQ(testsupport::FolderEntries(dir.Path() / "out"), (std::vector<std::string>{"second.trv", "shot.trv"}));
    EXPECT_TRUE(Whole(Out("shot.trv")));
    EXPECT_TRUE(Whole(Out("second.trv")));
    // Standard output ends up with a line for each folder, telling what became of it.
    EXPECT_NE(r.out.find(set + ": written " + dir.File("out") + "/shot.trv\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(dir.File("empty") + ": failed ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(second + ": written "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("marnox-create: 1 file of another format left out; the set is the 3 JPG files.\n"), std::string::npos)
        << r.err;

    // Several folders want -o to name a folder.
    EXPECT_EQ(RunCreate({set, second, "-o", Out("x.trv")}).status, 1);

    // Two folders of one name would write one file: even with --force the
    // second must not replace the first's preview and call both written.
    const std::string namesake = (dir.Path() / "other" / "shot").string();
    // Also called "shot", so its preview would be shot.trv as well, but with three other images,
    // so that a replaced file would be noticed.
    MakeSet(namesake, 3, "img");
    fs::create_directory(dir.Path() / "clash");
    const std::string clashOut = dir.File("clash") + "/";
    const Result clash = RunCreate({"--force", set, namesake, "-o", clashOut});
    EXPECT_EQ(clash.status, 1) << clash.err;
    EXPECT_NE(clash.out.find(set + ": written " + clashOut + "shot.trv\n"), std::string::npos) << clash.out;
    EXPECT_NE(clash.out.find(namesake + ": failed ("), std::string::npos) << clash.out;
    EXPECT_NE(clash.err.find("an earlier folder of this batch writes it"), std::string::npos) << clash.err;
    EXPECT_EQ(testsupport::FolderEntries(dir.Path() / "clash"), std::vector<std::string>{"shot.trv"});
    // The file equals the one the earlier batch made from the same set, so the first folder's
    // preview was not touched by the second.
    EXPECT_EQ(testsupport::ReadFileBytes(clashOut + "shot.trv"), testsupport::ReadFileBytes(Out("shot.trv")));
}

TEST_F(CreateCommand, SignalsStopTheRunAndLeaveNothing)
{
    // The statuses are 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    struct Case {
        int signo;
        int status;
        const char* stage;  // sent once this stage's line is on standard error
    };
    for (const Case c : {Case{SIGINT, 130, "\nmixing"}, Case{SIGTERM, 143, "\nmixing"}, Case{SIGTERM, 143, "\nswapping"},
                         Case{SIGINT, 130, "\nloading"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signo)) + c.stage);
        bool sent = false;
        // A batch: the second folder is skipped. The channel-file engine is
        // slow enough on this set for each stage to be caught under way.
        const Result r = RunCreate({set, set, "-o", dir.File("out"), "--force", "--engine=channel-files"}, {},
                                   [&](pid_t pid, const std::string& err) {
            // The line break put in front lets a stage match that begins the very first line.
            // `sent` keeps the signal to one, since the text seen here still holds the stage at
            // each later call.
            if (!sent && ("\n" + err).find(c.stage) != std::string::npos) {
                kill(pid, c.signo);
                sent = true;
            }
        });
        // A run that finished before the stage was seen would prove nothing, so the case ends
        // here.
        ASSERT_TRUE(sent) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(": skipped"), std::string::npos) << r.out;
        // front() is evaluated only when the check fails, and then the folder has an entry to
        // name.
        EXPECT_TRUE(fs::is_empty(dir.Path() / "out")) << testsupport::FolderEntries(dir.Path() / "out").front();
        // The channel files of the interrupted run must be gone from the set too, leaving its six
        // images.
        EXPECT_EQ(testsupport::FolderEntries(set).size(), 6u);
    }
}

TEST_F(CreateCommand, ProgressOnAPipeAndOnATerminal)
{
    // Piped: a line as each stage begins and ends, plain text; the direct
    // engine has no swapping or mixing stage.
    const Result direct = RunCreate({set, "-o", Out("direct.trv")});
    ASSERT_EQ(direct.status, 0) << direct.err;
    // The added line breaks tie each word to the start of a line, so a stage named in the middle
    // of a message does not count.
    for (const char* stage : {"loading ", "saving ", "loading   done in ", "saving    done in "})
        EXPECT_NE(("\n" + direct.err).find(std::string("\n") + stage), std::string::npos) << stage << direct.err;
    for (const char* stage : {"swapping ", "mixing "})
        EXPECT_EQ(("\n" + direct.err).find(std::string("\n") + stage), std::string::npos) << stage << direct.err;
    const Result piped = RunCreate({set, "-o", Out("piped.trv"), "--engine", "channel-files"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    for (const char* stage : {"loading ", "swapping ", "mixing ", "saving "})
        EXPECT_NE(("\n" + piped.err).find(std::string("\n") + stage), std::string::npos) << stage << piped.err;
    // Without a terminal there must be no escape sequences, which would only clutter a log file.
    EXPECT_EQ(piped.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(FirstLine(piped.out), "Image number: 6");
    EXPECT_NE(piped.out.find("Preview file written: " + Out("piped.trv") + "\n"), std::string::npos);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);

    // On a terminal: bars redrawn in place, finished ones at 100 %.
    const testsupport::ShellResult terminal = testsupport::RunOnTerminal({MARNOX_CREATE_PATH, set, "-o", Out("tty.trv"), "--engine",
              "channel-files"});
    const std::string& screen = terminal.out;
    EXPECT_EQ(terminal.status, 0) << screen;
    EXPECT_NE(screen.find("\x1b["), std::string::npos);
    // Four marks after the bracket show that a bar was drawn with progress in it, not just empty.
    for (const char* bar : {"loading   [####", "swapping  [####", "mixing    [####", "saving    [####"})
        EXPECT_NE(screen.find(bar), std::string::npos) << bar;
    // The last drawing shows the finished saving bar at 100 %.
    const std::string last = screen.substr(screen.rfind("saving "));
    // Cut at the line's end, so that the 100% must belong to the saving bar itself.
    EXPECT_NE(last.substr(0, last.find('\n')).find("]  100%"), std::string::npos) << last;
    EXPECT_TRUE(Whole(Out("tty.trv")));
}

}  // namespace
