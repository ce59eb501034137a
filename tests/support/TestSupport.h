#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Sinks.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as the engine takes it: with one trailing separator.
    std::string Folder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A w x h image whose pixel (x, y) is (x * 7 + seed, y * 11 + seed, x + y + seed),
// each modulo 256: every pixel tells where it came from.
Image MakeTestImage(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0);

// view1.bmp to view<count>.bmp of 48 x 24 in `folder`; the header of view
// `runLength` says it is run-length coded, a kind of BMP not read.
void WriteBmpSetWithRunLengthView(const std::string& folder, int count, int runLength);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A character device of the test's own at `path` (the null device's numbers),
// so that a target check that lets a device through breaks nothing of the
// machine's. Empty when made, else why not (not root, no CAP_MKNOD): the
// caller leaves its device case out and says so.
std::string MakeDeviceNode(const std::string& path);

// A command run by the shell: its exit status (-1 when it did not exit) and
// what it wrote to standard output.
struct ShellResult {
    int status = -1;
    std::string out;
};
ShellResult RunShell(const std::string& command);
// What a terminal shows of a program run on one (argv[0] its path), within
// two minutes, and its exit status (-1 when it did not exit).
ShellResult RunOnTerminal(const std::vector<std::string>& argv);

// Sinks that record what they are given.
class RecordingTextSink final : public TextSink {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

class RecordingImageSink final : public ImageSink {
public:
    void SetImage(const Image& image) override
    {
        last = image;
        ++calls;
    }
    Image last;
    int calls = 0;
};

}  // namespace testsupport
