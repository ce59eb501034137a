#pragma once
// marnox-create run from the export tests: exit status, standard output and
// standard error.
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/previewfile/WriterTestSupport.h"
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

// A preview `name` in `dir` of `stored` views of 40 x 24, each its own
// picture, after `paint` has changed the images of each blob (blob k holds
// views 2N - 1 - 2k and 2N - 2 - 2k of the 2N the writer takes).
inline std::string WritePreview(const testsupport::TempDir& dir, const std::string& name, std::size_t stored,
                                const std::function<void(std::size_t blob, Image& image)>& paint = {})
{
    const std::string path = dir.File(name);
    previewtest::Views views(stored * 2, 40, 24);
    if (paint)
        for (std::size_t v = 0; v < stored * 2; ++v)
            paint((stored * 2 - 1 - v) / 2, *views.images[v]);
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views.pointers));
    return path;
}

}  // namespace exporttest
