/*
 * Works out how many CPUs the process may use: its affinity mask, lowered by any smaller cgroup
 * quota, and at least 1. The overload without parameters collects the mask and the cgroup text
 * from the system; the other does the calculation and reads files only through the reader it is
 * given.
 */
#include "platform/CpuCount.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

namespace {

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool ParseCount(const std::string& word, std::uint64_t& value)
{
    const char* end = word.data() + word.size();
    const auto [p, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be a number: "12x" is refused, as is a value too large for 64 bits.
    return ec == std::errc() && p == end;
}

// The unified hierarchy's path of the process ("0::/user.slice/x"), empty
// when it has none (cgroup v1 only).
std::string UnifiedCgroupPath(const std::string& procSelfCgroup)
{
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    return {};
}

}  // namespace

// 0 means no limit, which covers "max" as well as text that cannot be parsed.
unsigned CpusOfCpuMax(const std::string& text)
{
    std::istringstream in(text);
    std::string quotaWord, periodWord;
    if (!(in >> quotaWord >> periodWord) || quotaWord == "max")
        return 0;
    std::uint64_t quota = 0, period = 0;
    if (!ParseCount(quotaWord, quota) || !ParseCount(periodWord, period) || quota == 0 || period == 0)
        return 0;
    // Rounded up, so a part of a CPU counts as one: 150000 of 100000 gives 2. Adding the remainder
    // separately avoids the overflow that quota + period - 1 could have.
    const std::uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<std::uint64_t>(cpus, std::numeric_limits<unsigned>::max()));
}

unsigned UsableCpuCount(const cpu_set_t* mask, std::size_t maskBytes, const std::string& procSelfCgroup,
                        const CpuFileReader& readFile)
{
    unsigned cpus = 0;
    if (mask != nullptr)
        cpus = static_cast<unsigned>(CPU_COUNT_S(maskBytes, mask));
    // Also reached with an empty mask; hardware_concurrency may return 0 when it does not know.
    if (cpus == 0)
        cpus = std::max(1u, std::thread::hardware_concurrency());
    // A quota anywhere up the tree limits every cgroup below it.
    std::string path = UnifiedCgroupPath(procSelfCgroup);
    // "/a/b" is read as "/a/b", "/a" and "/", and the smallest quota wins. An empty path skips the
    // loop, and a level whose cpu.max cannot be read is passed over.
    while (!path.empty() && path.front() == '/') {
        std::string text;
        if (readFile("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max", text)) {
            const unsigned quota = CpusOfCpuMax(text);
            if (quota > 0 && quota < cpus)
                cpus = quota;
        }
        if (path == "/")
            break;
        const auto slash = path.find_last_of('/');
        // A slash at position 0 means the parent is the root, which substr would turn into an
        // empty path, ending the loop before the root is read.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return std::max(cpus, 1u);
}

unsigned UsableCpuCount()
{
    std::string cgroup;
    // The result is not checked: if the read fails, the text has no path and no quota is applied.
    ReadWholeFile("/proc/self/cgroup", cgroup);
    // A machine of more CPUs than a cpu_set_t holds refuses the small mask.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        // Memory from CPU_ALLOC has to go back through CPU_FREE, hence the deleter.
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(cpus), [](cpu_set_t* m) { CPU_FREE(m); });
        if (!mask)
            break;
        if (sched_getaffinity(0, bytes, mask.get()) == 0)
            return UsableCpuCount(mask.get(), bytes, cgroup, ReadWholeFile);
        // Only EINVAL can mean that the mask was too small, so other errors end the search for a
        // larger one.
        if (errno != EINVAL)
            break;
    }
    // With no mask the count starts from hardware_concurrency, still lowered by the quotas.
    return UsableCpuCount(nullptr, 0, cgroup, ReadWholeFile);
}
