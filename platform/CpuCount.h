#pragma once
// How many threads a stage may keep busy: the CPUs this process may run on,
// not the machine's. Under taskset, a container, a batch scheduler or beside
// other jobs the machine's count oversubscribes the CPUs and holds memory for
// workers that only wait.
#include <sched.h>

#include <cstddef>
#include <functional>
#include <string>

// The CPUs of the affinity mask (what nproc prints), fewer when a cgroup v2
// cpu.max quota of the process's cgroup or one above it grants less time
// (rounded up); at least 1.
unsigned UsableCpuCount();

// The same from given parts, for tests: the affinity mask (`maskBytes` of it;
// null when it could not be read), the text of /proc/self/cgroup, and a
// reader of the files under /sys/fs/cgroup (false when there is none).
using CpuFileReader = std::function<bool(const std::string& path, std::string& text)>;
unsigned UsableCpuCount(const cpu_set_t* mask, std::size_t maskBytes, const std::string& procSelfCgroup,
                        const CpuFileReader& readFile);

// The CPUs a cpu.max text ("QUOTA PERIOD", or "max PERIOD") grants, rounded
// up; 0 for no limit or a text that is not one.
unsigned CpusOfCpuMax(const std::string& text);
