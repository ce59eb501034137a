#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "export/ExportRequest.h"
#include "export/ExportVideo.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileWriter.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::FolderEntries;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Runs `check` as a user without rights when the test runs as root (root
// may write anywhere), and returns what it returned.
std::string AsUnprivileged(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string result = "cannot drop rights";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            result = check();
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

// The process's file mode creation mask, set for a scope.
class UmaskFor {
public:
    explicit UmaskFor(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskFor() { ::umask(old_); }
    UmaskFor(const UmaskFor&) = delete;
    UmaskFor& operator=(const UmaskFor&) = delete;

private:
    mode_t old_;
};

// The file system calls that make a file durable, in the order a traced
// program made them: each a sync of the file or folder `path`, or a rename of
// `path` to `to` (names as the program gave them, perhaps relative to a
// folder).
struct DiskCall {
    bool sync = false;
    std::string path;
    std::string to;
};

// Runs `command` under strace and returns its syncs and renames; empty with
// `ok` false when strace cannot trace here. Calls are matched where they
// start, so a line strace splits between threads still counts.
std::vector<DiskCall> TraceDiskCalls(const TempDir& dir, const std::string& command, bool& ok)
{
    const std::string trace = dir.File("strace.txt");
    // The leak checker stops the world with ptrace, which a traced program
    // cannot: under the address sanitizer it would fail the run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    const std::string traced = "ASAN_OPTIONS='" + asanOptions +
                               "' strace -f -qq -y -e signal=none -e trace=fsync,fdatasync,rename,renameat,renameat2 -o '" +
                               trace + "' " + command + " >/dev/null 2>&1";
    ok = std::system(traced.c_str()) == 0;
    std::vector<DiskCall> calls;
    std::ifstream in(trace);
    const std::regex sync(R"re((?:fsync|fdatasync)\(\d+<([^>]*)>)re");
    const std::regex rename(R"re(\brename(?:at2?)?\([^"]*"([^"]*)"[^"]*"([^"]*)")re");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, sync))
            calls.push_back({true, m[1], {}});
        else if (std::regex_search(line, m, rename))
            calls.push_back({false, m[1], m[2]});
    }
    fs::remove(trace);
    return calls;
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool WriteWhole(PreviewFileWriter& writer, const std::string& path, std::uint8_t fill)
{
    const std::vector<std::uint8_t> blob(40, fill);
    return writer.Open(path, ReplaceAllowed()) && writer.WriteHeader(2, 8, 8) &&
           writer.WriteBlob(blob.data(), blob.size()) && writer.Commit();
}

// One way of writing a file under a name: what it reports and what it says.
struct WritingPath {
    const char* name;
    // Writes `out` from the preview `input`; on a failure `problem` names
    // the output and why.
    std::function<bool(const std::string& input, const std::string& out, bool replace, std::string& problem)> write;
};

// An export of `input` into `out`, quick: its first view, or a short sweep.
bool Exported(ExportKind kind, const std::string& input, const std::string& out, bool replace, std::string& problem)
{
    ExportRequest request;
    request.kind = kind;
    request.view.given = true;
    request.view.number = 1;
    request.sweep.framesPerSecond = 2;
    request.sweep.secondsOneWay = 1.0;
    request.previewPath = input;
    request.outPath = out;
    request.replace = replace;
    return static_cast<bool>(RunExport(request, {}, problem));
}

const std::vector<WritingPath>& WritingPaths()
{
    static const std::vector<WritingPath> paths = {
        {"preview",
         [](const std::string& input, const std::string& out, bool replace, std::string& problem) {
             PreviewFileWriter writer;
             WriteTargetRules rules;
             rules.setImages = {input};
             rules.replace = replace;
             const std::vector<std::uint8_t> blob(40, 5);
             const bool ok = writer.Open(out, rules) && writer.WriteHeader(2, 8, 8) &&
                             writer.WriteBlob(blob.data(), blob.size()) && writer.Commit();
             problem = writer.Error();
             return ok;
         }},
        {"file",
         [](const std::string& input, const std::string& out, bool replace, std::string& problem) {
             OutputFile file;
             WriteTargetRules rules;
             rules.inputs = {input};
             rules.replace = replace;
             const std::vector<std::uint8_t> bytes(40, 5);
             const bool ok = file.Open(out, rules, "file") && file.Write(bytes.data(), bytes.size()) && file.Commit();
             problem = file.Error();
             return ok;
         }},
        {"png",
         [](const std::string& input, const std::string& out, bool replace, std::string& problem) {
             return Exported(ExportKind::View, input, out, replace, problem);
         }},
        {"webp",
         [](const std::string& input, const std::string& out, bool replace, std::string& problem) {
             return Exported(ExportKind::Sweep, input, out, replace, problem);
         }},
    };
    return paths;
}

}  // namespace

// What may stand under an output's name, and what each writing path makes of
// it, with and without leave to replace: refused targets are found before
// anything is made, stay as they were, and the message names the output.
TEST(OutputFile, TargetsTable)
{
    // Under the usual mask a new preview is readable by everyone, as any new
    // file of the user is.
    const UmaskFor mask(022);
    TempDir dir;
    // The input: a preview for the exports, "one of the set's images" for
    // the preview writer; also under a second name.
    const std::string input = dir.File("input.trv");
    {
        previewtest::Views views(2, 8, 8);
        previewtest::WriteRun run;
        ASSERT_TRUE(run.Write(input, views.pointers));
    }
    const std::vector<std::uint8_t> inputBytes = ReadFileBytes(input);
    fs::create_hard_link(input, dir.File("alias.trv"));
    fs::create_directory(dir.File("folder"));
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
    WriteFileBytes(dir.File("readonly"), {9});
    fs::permissions(dir.File("readonly"), fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink(dir.File("missing-target"), dir.File("dangling"));
    const std::string device = dir.File("device");
    const std::string noDevice = testsupport::MakeDeviceNode(device);
    if (!noDevice.empty())
        std::cout << noDevice << "\n";

    struct Case {
        std::string path;
        std::string problem;  // without replacing; empty: written
        std::string problemReplacing;
    };
    const std::string exists = "it already exists";
    const std::vector<Case> cases = {
        {dir.File("new"), "", ""},
        {dir.File("old"), exists, ""},
        {dir.File("dangling"), exists, ""},
        {dir.File(std::string(255, 'n')), "", ""},
        {dir.File(std::string(256, 'n')), "the file name is too long", "the file name is too long"},
        {dir.File("folder"), "it is a folder", "it is a folder"},
        {dir.Folder(), "it is a folder", "it is a folder"},
        {dir.File("pipe"), "it is a named pipe", "it is a named pipe"},
        {dir.File("readonly"), exists, "it is read-only"},
        {dir.File("nowhere/p"), "its folder does not exist", "its folder does not exist"},
        {input + "/p", "its folder is not a folder", "its folder is not a folder"},
        {"", "no file name was given", "no file name was given"},
    };
    for (const WritingPath& writing : WritingPaths()) {
        for (const bool replace : {false, true}) {
            std::vector<Case> all = cases;
            const std::string inputWord = std::string(writing.name) == "preview" ? "it is one of the images of the set"
                                                                                 : "it is the file being read";
            all.push_back({input, inputWord, inputWord});
            all.push_back({dir.File("alias.trv"), inputWord, inputWord});
            if (noDevice.empty())
                all.push_back({device, "it is a device", "it is a device"});
            for (const Case& c : all) {
                SCOPED_TRACE(std::string(writing.name) + (replace ? " replacing " : " ") + c.path);
                WriteFileBytes(dir.File("old"), {7, 7});
                fs::permissions(dir.File("old"), fs::perms::owner_read | fs::perms::owner_write);
                const std::string& expected = replace ? c.problemReplacing : c.problem;
                if (std::string(writing.name) == "preview") {
                    WriteTargetRules rules;
                    rules.setImages = {input};
                    rules.replace = replace;
                    EXPECT_EQ(Describe(CheckPreviewTarget(c.path, rules)),
                              expected.empty() ? std::string("no error") : expected);
                }
                std::string problem;
                const bool written = writing.write(input, c.path, replace, problem);
                EXPECT_EQ(written, expected.empty()) << problem;
                if (!written) {
                    EXPECT_NE(problem.find(c.path + ": " + expected), std::string::npos) << problem;
                    continue;
                }
                EXPECT_GT(ReadFileBytes(c.path).size(), 2u);
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.path)));
                if (c.path == dir.File("old")) {
                    // A replaced file keeps its permissions.
                    EXPECT_EQ(fs::status(c.path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
                } else {
                    const auto mode = static_cast<unsigned>(fs::status(c.path).permissions());
                    EXPECT_EQ(mode, 0644u) << "mode " << std::oct << mode;
                }
                fs::remove(c.path);
                if (c.path == dir.File("dangling"))
                    fs::create_symlink(dir.File("missing-target"), dir.File("dangling"));
            }
            // Refused targets are as they were.
            EXPECT_EQ(ReadFileBytes(input), inputBytes);
            EXPECT_EQ(ReadFileBytes(dir.File("readonly")), std::vector<std::uint8_t>{9});
            EXPECT_TRUE(fs::is_fifo(dir.File("pipe")));
            if (noDevice.empty()) {
                EXPECT_TRUE(fs::is_character_file(device));
            }
            for (const std::string& name : FolderEntries(dir.Path()))
                EXPECT_EQ(name.find(".marnox-"), std::string::npos) << name;
        }
    }
}

// A folder the user cannot write to is found before anything is made.
TEST(OutputFile, ReadOnlyFolderIsRefused)
{
    TempDir dir;
    fs::create_directory(dir.File("locked"));
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string path = dir.File("locked/p.trv");
    const std::string problem = AsUnprivileged([&] { return Describe(CheckPreviewTarget(path, {})); });
    EXPECT_EQ(problem, "its folder is not writable: Permission denied");
    EXPECT_TRUE(FolderEntries(dir.File("locked")).empty());
}

// Two runs writing one new name: each writes a file of its own. Without
// leave to replace, the one that commits second fails with "it already
// exists" and the first file stays whole; with it, the one committed last
// stays.
TEST(OutputFile, TwoWritersOneName)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "not replacing");
        TempDir dir;
        const std::string path = dir.File("same.trv");
        WriteTargetRules rules;
        rules.replace = replace;
        PreviewFileWriter a;
        PreviewFileWriter b;
        const std::vector<std::uint8_t> blobA(40, 0xA), blobB(40, 0xB);
        ASSERT_TRUE(a.Open(path, rules) && b.Open(path, rules));
        EXPECT_NE(a.TemporaryPath(), b.TemporaryPath());
        ASSERT_TRUE(a.WriteHeader(2, 8, 8) && b.WriteHeader(2, 8, 8));
        ASSERT_TRUE(b.WriteBlob(blobB.data(), blobB.size()));
        ASSERT_TRUE(a.WriteBlob(blobA.data(), blobA.size()) && a.Commit());
        EXPECT_EQ(ReadFileBytes(path).back(), 0xA);
        EXPECT_EQ(ReadFileBytes(path).size(), 54u);
        const PreviewWriteStatus second = b.Commit();
        if (replace) {
            ASSERT_TRUE(second) << b.Error();
            EXPECT_EQ(ReadFileBytes(path).back(), 0xB);
        } else {
            EXPECT_EQ(second.Code(), PreviewWriteErrc::Exists);
            EXPECT_EQ(b.Error(), "Cannot create the preview file " + path + ": it already exists.");
            EXPECT_EQ(ReadFileBytes(path).back(), 0xA);
            EXPECT_TRUE(b.Abort());
        }
        EXPECT_EQ(ReadFileBytes(path).size(), 54u);
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"same.trv"});
    }
}

// A writer that died (killed, no clean-up) leaves its temporary file; the
// next writer in that folder removes it, and never one a live writer holds.
TEST(OutputFile, DeadWritersFilesGoLiveOnesStay)
{
    TempDir dir;
    PreviewFileWriter live;
    ASSERT_TRUE(live.Open(dir.File("live.trv"), {}));
    const pid_t child = ::fork();
    if (child == 0) {
        PreviewFileWriter dying;
        ::_exit(dying.Open(dir.File("dead.trv"), {}) ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(FolderEntries(dir.Path()).size(), 2u);

    PreviewFileWriter next;
    ASSERT_TRUE(WriteWhole(next, dir.File("next.trv"), 1));
    const std::vector<std::string> left = FolderEntries(dir.Path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(dir.File(left[0]), live.TemporaryPath());
    EXPECT_EQ(left[1], "next.trv");
    // Something else of that shape but not a file of ours is left alone.
    fs::create_directory(dir.File(".marnox-ABCDEF.part"));
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Path().string()), 0);
    EXPECT_TRUE(fs::is_directory(dir.File(".marnox-ABCDEF.part")));
}

// A disk that fills up during the write: the failure says which file and why,
// the earlier file stays, nothing else is left. Needs a small file system of
// its own, which only root can mount.
// What is written can be read back before the commit: the MP4 muxer moves
// its index to the front in the output itself.
TEST(OutputFile, ReadsBackWhatIsWritten)
{
    TempDir dir;
    OutputFile file;
    ASSERT_TRUE(file.Open(dir.File("v.mp4"), {}, "video"));
    const std::string text = "abcdef";
    ASSERT_TRUE(file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_EQ(file.WriteAt(1, reinterpret_cast<const std::uint8_t*>("XY"), 2), 0);
    const struct {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    } reads[] = {{0, 6, "aXYdef"}, {2, 3, "Yde"}, {4, 10, "ef"}, {6, 4, ""}, {100, 1, ""}};
    for (const auto& r : reads) {
        std::string got(r.size, '\0');
        std::size_t n = 99;
        EXPECT_EQ(file.ReadAt(r.offset, reinterpret_cast<std::uint8_t*>(got.data()), r.size, n), 0);
        EXPECT_EQ(got.substr(0, n), r.expected) << r.offset;
    }
    OutputFile closed;
    std::size_t n = 99;
    std::uint8_t byte = 0;
    EXPECT_EQ(closed.ReadAt(0, &byte, 1, n), EBADF);
    EXPECT_EQ(n, 0u);
}

TEST(OutputFile, FullDiskSaysWhy)
{
    TempDir dir;
    const std::string mountPoint = dir.File("small");
    fs::create_directory(mountPoint);
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string path = mountPoint + "/p.trv";
    WriteFileBytes(path, {4, 4});
    {
        PreviewFileWriter writer;
        ASSERT_TRUE(writer.Open(path, ReplaceAllowed()));
        const std::vector<std::uint8_t> blob(1 << 20, 3);
        ASSERT_TRUE(writer.WriteHeader(2, 8, 8));
        EXPECT_EQ(writer.WriteBlob(blob.data(), blob.size()), PreviewWriteStatus(PreviewWriteErrc::Write, ENOSPC));
        EXPECT_EQ(writer.Error(), "Cannot write the preview file " + path + ": No space left on device");
        EXPECT_TRUE(writer.Abort());
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{4, 4}));
    EXPECT_EQ(FolderEntries(mountPoint), std::vector<std::string>{"p.trv"});

    // An MP4 goes to the disk as it is made: the disk filling up on the way
    // fails the export with the output's reason, and leaves nothing.
    const std::string preview = dir.File("p.trv");
    {
        previewtest::Views views(4, 40, 24);
        previewtest::WriteRun run;
        ASSERT_TRUE(run.Write(preview, views.pointers));
    }
    const std::vector<std::uint8_t> bytes = ReadFileBytes(preview);
    WriteFileBytes(mountPoint + "/filler", std::vector<std::uint8_t>(56 << 10, 1));
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(mountPoint + "/v.mp4", {}, "video"));
        VideoOptions options;
        options.width = 640;
        EXPECT_EQ(ExportSweepVideo(bytes.data(), bytes.size(), out, options, {}).Code(), ExportErrc::Write);
        EXPECT_EQ(out.Error(), "Cannot write the video " + mountPoint + "/v.mp4: No space left on device");
    }
    EXPECT_EQ(FolderEntries(mountPoint), (std::vector<std::string>{"filler", "p.trv"}));
    ::umount(mountPoint.c_str());
}

// What reaches the disk, seen from outside by tracing marnox-create: the
// new file is synced before it takes the preview's name (or a crash right
// after "written" could leave an empty file where the good one was), and the
// folder after it (or the new name itself could be lost).
TEST(OutputFile, SyncsTheFileBeforeTheRenameAndTheFolderAfter)
{
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    TempDir dir;
    fs::create_directory(dir.File("set"));
    for (int n = 1; n <= 2; ++n)
        ASSERT_TRUE(testsupport::MakeTestImage(24, 8, static_cast<std::uint8_t>(n * 50))
                        .Save(dir.File("set/view" + std::to_string(n) + ".png"), ImageFormat::PNG));
    fs::create_directory(dir.File("out"));
    const std::string folder = fs::canonical(dir.File("out")).string();
    const std::string create = std::string(MARNOX_CREATE_PATH) + " --quiet --force '" + dir.File("set") + "' -o '" +
                               folder + "/p.trv'";
    const struct {
        const char* what;
        std::string command;
        std::string name;  // of the file written, in `folder`
        bool replaces;
    } cases[] = {
        {"a new preview", create, "p.trv", false},
        {"a preview replaced", create, "p.trv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = folder + "/" + c.name;
        if (c.replaces)
            WriteFileBytes(target, {1, 2, 3});
        else
            fs::remove(target);
        bool ok = false;
        const std::vector<DiskCall> calls = TraceDiskCalls(dir, c.command, ok);
        ASSERT_TRUE(ok);
        // The rename that gave the file its name, from a temporary file.
        const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const DiskCall& call) {
            return !call.sync && NameOf(call.to) == c.name;
        });
        ASSERT_NE(renamed, calls.end());
        const std::string temporary = NameOf(renamed->path);
        EXPECT_NE(temporary, c.name);
        EXPECT_TRUE(std::any_of(calls.begin(), renamed, [&](const DiskCall& call) {
            return call.sync && call.path == folder + "/" + temporary;
        })) << "the file " << temporary << " was not synced before the rename";
        EXPECT_TRUE(std::any_of(renamed + 1, calls.end(), [&](const DiskCall& call) {
            return call.sync && call.path == folder;
        })) << "the folder was not synced after the rename";
        EXPECT_GT(ReadFileBytes(target).size(), 3u);
    }
}
