/*
 * Runs UsableCpuCount on a table of CPU masks, cgroup texts and quota files, so those results do
 * not depend on the machine. The quota files live in a map that a callback reads from, and a path
 * absent from the map counts as a file that cannot be read. Two more tests take the cases without
 * a mask and the real process, whose count is held against its own affinity mask.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/CpuCount.h"

TEST(CpuCount, FollowsTheMaskAndTheTightestQuotaUpTheTree)
{
    const struct {
        const char* what;
        std::vector<int> mask;  // the CPUs allowed; empty: the mask could not be read
        const char* cgroup;
        std::map<std::string, std::string> files;
        // The quota divided by its period, rounded up and capped by the mask: 150000 / 100000
        // gives 2, 20000 / 100000 gives 1, and 800000 / 100000 gives 8, which a mask of two CPUs
        // brings down to 2.
        unsigned expected;
    } cases[] = {
        {"mask only", {0, 1}, "0::/\n", {}, 2},
        {"sparse mask", {3, 9, 17}, "", {}, 3},
        {"no limit", {0, 1, 2, 3}, "0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 4},
        {"quota rounds up", {0, 1, 2, 3}, "0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}}, 2},
        {"quota below one cpu", {0, 1, 2, 3}, "0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "20000 100000\n"}}, 1},
        {"quota above the mask", {0, 1}, "0::/job\n", {{"/sys/fs/cgroup/job/cpu.max", "800000 100000\n"}}, 2},
        {"parent's quota", {0, 1, 2, 3, 4, 5, 6, 7}, "0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "max 100000"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000"}}, 3},
        {"tightest wins", {0, 1, 2, 3, 4, 5, 6, 7}, "0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "200000 100000"}, {"/sys/fs/cgroup/a/cpu.max", "500000 100000"}}, 2},
        {"container root", {0, 1, 2, 3}, "0::/\n", {{"/sys/fs/cgroup/cpu.max", "100000 100000"}}, 1},
        {"v1 lines ignored", {0, 1, 2, 3}, "12:cpu,cpuacct:/x\n0::/y\n",
         {{"/sys/fs/cgroup/x/cpu.max", "100000 100000"}, {"/sys/fs/cgroup/y/cpu.max", "300000 100000"}}, 3},
        {"garbage quota", {0, 1, 2}, "0::/j\n", {{"/sys/fs/cgroup/j/cpu.max", "lots 100000"}}, 3},
        {"zero period", {0, 1, 2}, "0::/j\n", {{"/sys/fs/cgroup/j/cpu.max", "100000 0"}}, 3},
        {"empty text", {0, 1, 2}, "0::/j\n", {{"/sys/fs/cgroup/j/cpu.max", ""}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (const int cpu : c.mask)
            CPU_SET(cpu, &mask);
        const auto read = [&c](const std::string& path, std::string& text) {
            const auto it = c.files.find(path);
            if (it == c.files.end())
                return false;
            text = it->second;
            return true;
        };
        EXPECT_EQ(UsableCpuCount(c.mask.empty() ? nullptr : &mask, sizeof mask, c.cgroup, read), c.expected);
    }
}

TEST(CpuCount, UnreadableMaskFallsBackToAtLeastOne)
{
    const auto none = [](const std::string&, std::string&) { return false; };
    EXPECT_GE(UsableCpuCount(nullptr, 0, "", none), 1u);
    // Every path answers with half a CPU, which rounds up to 1, so this result is exact although
    // the mask is missing.
    EXPECT_EQ(UsableCpuCount(nullptr, 0, "0::/j\n",
                             [](const std::string&, std::string& t) {
                                 t = "50000 100000";
                                 return true;
                             }),
              1u);
}

TEST(CpuCount, TheProcessSeesNoMoreThanItsMask)
{
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    const unsigned usable = UsableCpuCount();
    EXPECT_GE(usable, 1u);
    // An upper bound, not an equality: a cgroup quota on the test machine may bring the count
    // below the mask's.
    EXPECT_LE(usable, static_cast<unsigned>(CPU_COUNT(&mask)));
}
