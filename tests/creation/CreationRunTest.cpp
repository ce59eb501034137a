// Image sets that a creation run refuses before it loads anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "creation/CreationRun.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::RunRecorder;
using testsupport::TempDir;

bool HasFileEnding(const TempDir& dir, const std::string& ending)
{
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = e.path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

TEST(CreationRun, RefusesSetsThatCannotMakeAPreview)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::uint64_t availableMemory;  // 0: plenty
        std::string message;
        CreationEngine engine = CreationEngine::Direct;
    };
    const auto garbage = [](const TempDir& dir, const std::string& name) {
        testsupport::WriteFileBytes(dir.File(name), {1, 2, 3, 4});
    };
    const Case cases[] = {
        {"a single image: the middle number 0 names none",
         [](const TempDir& d) { testsupport::WriteImageSet(d, 1, 40, 24); }, 0,
         "Cannot create a preview: the middle image of the set cannot be read."},
        {"unreadable middle image",
         [&](const TempDir& d) {
             testsupport::WriteImageSet(d, 3, 40, 24);
             garbage(d, "view1.png");
         },
         0, "Cannot create a preview: the middle image of the set cannot be read."},
        {"one column", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 1, 5); }, 0,
         "Cannot create a preview: the images are 1 x 5 pixels; at least 2 x 2 are needed."},
        {"one row", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 5, 1); }, 0,
         "Cannot create a preview: the images are 5 x 1 pixels; at least 2 x 2 are needed."},
        {"so wide that no view is left", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 8000, 2); }, 0,
         "Cannot create a preview: images 8000 pixels wide leave no views to fill."},
        {"more than the memory there is", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 40, 24); },
         1024 * 1024,
         "Not enough memory to create this preview: it needs about 46 MB, but only 1 MB are available.",
         CreationEngine::ChannelFiles},
        {"more than the memory there is, by the direct engine's own estimate",
         [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 2000, 24); }, 1024 * 1024,
         "Not enough memory to create this preview: it needs about 12 MB, but only 1 MB are available."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        CreationRunState state;
        state.imageSet.imageFolder = dir.Folder();
        state.previewPath = dir.File("out.trv");
        state.hooks.mixStartDelay = std::chrono::milliseconds(0);
        state.engine = c.engine;
        state.threads = 2;
        if (c.availableMemory != 0)
            state.hooks.availableMemory = [m = c.availableMemory] { return m; };
        RunRecorder rec;
        RunPreviewCreation(state, rec.Sinks());

        EXPECT_EQ(rec.messages.Messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(rec.status.Texts(), std::vector<std::string>{kStatusReady}) << c.name;
        EXPECT_EQ(rec.events.calls, (std::vector<std::string>{"started", "ended"})) << c.name;
        EXPECT_EQ(rec.events.reasons, std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(HasFileEnding(dir, ".hpd")) << c.name;
        EXPECT_FALSE(HasFileEnding(dir, ".trv")) << c.name;
        EXPECT_FALSE(state.inProgress) << c.name;
    }
}

TEST(CreationRun, FolderWithoutImagesEndsAtOnce)
{
    TempDir dir;
    CreationRunState state;
    state.imageSet.imageFolder = dir.Folder();
    state.stopRequested = true;
    RunRecorder rec;
    RunPreviewCreation(state, rec.Sinks());
    EXPECT_EQ(rec.info.Texts(), std::vector<std::string>{kImagesNotFoundText});
    EXPECT_EQ(rec.status.Texts(), std::vector<std::string>{kStatusReady});
    EXPECT_EQ(rec.events.calls, std::vector<std::string>{"ended"});
    EXPECT_EQ(rec.events.outcomes, std::vector<RunOutcome>{RunOutcome::NoImageSet});
    EXPECT_TRUE(rec.messages.Messages().empty());
    for (const auto& bar : rec.progress)
        EXPECT_EQ(bar.Calls(), std::vector<std::string>{"pos 0"});
    // The stop flag is the owner's: the run reads it and leaves it as it was.
    EXPECT_TRUE(state.stopRequested);
}

}  // namespace
