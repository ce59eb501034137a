// The module loader: a module is found in $MARNOX_MODULE_DIR and checked;
// what is not a module of this build is refused with the reason, never
// called into.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/Module.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(Module, LoadsAModuleAndRefusesWhatIsNone)
{
    testsupport::TempDir dir;
    const fs::path folder = dir.Path();
    // The test module also under another name than its own.
    for (const char* name : {"test", "other"})
        fs::copy_file(MARNOX_TEST_MODULE, folder / (std::string(name) + ".so"));
    fs::copy_file(MARNOX_OLD_TEST_MODULE, folder / "old.so");
    fs::copy_file(MARNOX_NO_ENTRY_MODULE, folder / "plain.so");
    testsupport::WriteFileBytes((folder / "text.so").string(), {'n', 'o', '\n'});
    ASSERT_EQ(setenv("MARNOX_MODULE_DIR", folder.c_str(), 1), 0);

    const auto path = [&](const char* name) { return (folder / (std::string(name) + ".so")).string(); };
    const struct {
        ModuleInfo wanted;
        std::string problem;  // empty: loaded; else the start of the reason
    } cases[] = {
        {{"test", "tests", 7}, ""},
        {{"other", "tests", 7}, "cannot load the other module " + path("other") + ", which tests need: it is another module"},
        {{"old", "tests", 7},
         "cannot load the old module " + path("old") + ", which tests need: it belongs to another version of the program"},
        {{"plain", "plain tests", 1},
         "cannot load the plain module " + path("plain") + ", which plain tests need: it has no MarnoxModuleTable"},
        {{"text", "tests", 1}, "cannot load the text module " + path("text") + ", which tests need: "},
        {{"absent", "tests", 1},
         "cannot load the absent module " + path("absent") +
             ", which tests need: cannot open shared object file: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string problem = "stale";
        const void* table = LoadModule(c.wanted, problem);
        SCOPED_TRACE(c.wanted.name);
        if (c.problem.empty()) {
            ASSERT_NE(table, nullptr) << problem;
            EXPECT_EQ(problem, "");
            EXPECT_EQ(static_cast<const ModuleHeader*>(table)->version, 7u);
            // Once loaded, the same table.
            EXPECT_EQ(LoadModule(c.wanted, problem), table);
        } else {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
            EXPECT_GT(problem.size(), c.problem.size() - (c.problem.back() == ' ' ? 0 : 1));
            EXPECT_EQ(LastModuleProblem(), problem);
        }
    }
}

}  // namespace
