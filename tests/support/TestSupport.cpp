/*
 * Gives the tests scratch folders, patterned images, sets of BMP files, whole-file reads and
 * writes, and commands run with their output kept. The images feed the BMP sets, which reach the
 * disk through the same byte writer the tests can call. A scratch folder that cannot be made
 * throws, while a process that cannot be started comes back as a result with status -1 and no
 * output.
 */
#include "tests/support/TestSupport.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace testsupport {

TempDir::TempDir()
{
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("marnox-test-" + std::to_string(rd()) + std::to_string(attempt));
        // True only when this call made the folder: a name already taken is passed over for the
        // next, so the destructor does not remove a folder that was there before.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Without the owner's rights, which a test may have taken away, remove_all could not list or
    // empty the folder. Both calls take an error_code because an exception leaving a destructor
    // would end the program.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

Image MakeTestImage(std::uint32_t w, std::uint32_t h, std::uint8_t seed)
{
    Image img;
    static_cast<void>(img.Create(w, h));  // a size the kit refuses gives the empty image
    // The casts wrap: with seed 0, pixel (40, 2) is (280 mod 256, 22, 42) = (24, 22, 42).
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetPixelColor(x, y,
                              {static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 11 + seed),
                               static_cast<std::uint8_t>(x + y + seed), 0});
    return img;
}

void WriteBmpSetWithRunLengthView(const std::string& folder, int count, int runLength)
{
    for (int i = 1; i <= count; ++i) {
        std::vector<std::uint8_t> bytes;
        static_cast<void>(imagecodec::EncodeBmp(MakeTestImage(48, 24, static_cast<std::uint8_t>(i * 30)), bytes));
        // Two header bytes change and the pixel data stay as encoded. The size check covers both
        // indexes; a `runLength` outside 1..count leaves the whole set plain.
        if (i == runLength && bytes.size() > 30) {  // 8 bits a pixel, RLE8
            bytes[28] = 8;
            bytes[30] = 1;
        }
        WriteFileBytes(folder + "/view" + std::to_string(i) + ".bmp", bytes);
    }
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeDeviceNode(const std::string& path)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return std::string("no device node of the test's own (") + std::strerror(errno) +
               "): the device case is left out";
    return {};
}

ShellResult RunOnTerminal(const std::vector<std::string>& argv)
{
    ShellResult r;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        std::vector<std::string> all = argv;
        std::vector<char*> pointers;
        for (std::string& a : all)
            pointers.push_back(a.data());
        // execv needs a null after the last argument. The pointers reach into `all`, which
        // therefore lives beside them.
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        // After 200 ms of silence the loop returns to the deadline check, so a quiet child cannot
        // block it in read.
        if (poll(&fd, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the child has gone
        r.out.append(buffer, static_cast<std::size_t>(n));
    }
    int raw = 0;
    // Zero means the child has not ended: it is killed and reaped, and a death by signal gives
    // status -1. The master is closed after this, since closing it hangs up the child's terminal.
    if (waitpid(pid, &raw, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    close(master);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

ShellResult RunShell(const std::string& command)
{
    ShellResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

}  // namespace testsupport

std::vector<std::string> testsupport::FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code, a folder that cannot be opened gives an empty range instead of an
    // exception. The order of entries is unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
