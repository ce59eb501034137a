#pragma once
// marnox-create run from the export tests: exit status, standard output and
// standard error.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/TestSupport.h"

namespace exporttest {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The arguments as a shell reads them; standard error passes through a file of `dir`.
inline Outcome Create(const std::string& arguments, const testsupport::TempDir& dir)
{
    Outcome run;
    const std::string err = dir.File("stderr.txt");
    const std::string command = std::string(MARNOX_CREATE_PATH) + " " + arguments + " 2>'" + err + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, n);
        const int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(err);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace exporttest
