// Image sets that a creation run refuses before it loads anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "creation/CreationRun.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::RunRecorder;
using testsupport::kStepEnd;
using testsupport::TempDir;

// Matches on the end of the name, so the caller needs no exact file name: ".hpd" finds a channel
// file of whichever colour. Only entries directly in the folder count, since the iterator does not
// descend into subfolders.
bool HasFileEnding(const TempDir& dir, const std::string& ending)
{
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = e.path().filename().string();
        // The size test must come first: for a name shorter than the ending the unsigned
        // subtraction would wrap round, and compare would throw std::out_of_range.
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

TEST(CreationRun, RefusesSetsThatCannotMakeAPreview)
{
    // One refused set. `make` fills a fresh folder, and `message` is the whole text expected, with
    // {dir} standing for that folder, whose path is known only at run time. Rows that leave out
    // `engine` get Direct.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        std::uint64_t availableMemory;  // 0: plenty
        std::string message;
        CreationEngine engine = CreationEngine::Direct;
    };
    // Four bytes that are no image, written over a file of the set; it has to run after
    // WriteImageSet, which would otherwise put the good image back.
    const auto garbage = [](const TempDir& dir, const std::string& name) {
        testsupport::WriteFileBytes(dir.File(name), {1, 2, 3, 4});
    };
    // The expected texts follow from the middle number, the count halved and rounded down: 1 image
    // gives 0, 3 give image 1, 5 give image 2. Texture sides are multiples of 8, so sides of 2 or
    // 3 pixels come out as 0, while 6000 comes out as 720.
    const Case cases[] = {
        {"a single image: the middle number 0 names none",
         [](const TempDir& d) { testsupport::WriteImageSet(d, 1, 40, 24); }, 0,
         "Cannot create a preview: the middle image of the set cannot be read."},
        {"unreadable middle image, named before any work",
         [&](const TempDir& d) {
             testsupport::WriteImageSet(d, 3, 40, 24);
             garbage(d, "view1.png");
         },
         0, "Image 1 cannot be read: {dir}view1.png"},
        {"an odd image in the middle is named, not taken as the set's size",
         [&](const TempDir& d) {
             testsupport::WriteImageSet(d, 5, 40, 24);
             // ASSERT_TRUE returns from this lambda only: a failed save is recorded, but the loop
             // below still runs the case.
             ASSERT_TRUE(testsupport::MakeTestImage(30, 24, 9).Save(d.File("view2.png"), ImageFormat::PNG));
         },
         0, "Image 2 is 30 x 24 pixels, but the images of this set are 40 x 24: {dir}view2.png"},
        {"an odd image at the end",
         [&](const TempDir& d) {
             testsupport::WriteImageSet(d, 5, 40, 24);
             // Only the height differs, and only in the last image, so a check of widths alone or
             // of the first images would miss it.
             ASSERT_TRUE(testsupport::MakeTestImage(40, 20, 9).Save(d.File("view5.png"), ImageFormat::PNG));
         },
         0, "Image 5 is 40 x 20 pixels, but the images of this set are 40 x 24: {dir}view5.png"},
        {"2 x 2: empty textures", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 2, 2); }, 0,
         "Cannot create a preview: images of 2 x 2 pixels make textures of 0 x 0 pixels; a side of 0 cannot be shown."},
        {"3 x 3: empty textures", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 3, 3); }, 0,
         "Cannot create a preview: images of 3 x 3 pixels make textures of 0 x 0 pixels; a side of 0 cannot be shown."},
        {"2 x 6000: an empty texture width", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 2, 6000); }, 0,
         "Cannot create a preview: images of 2 x 6000 pixels make textures of 0 x 720 pixels; a side of 0 cannot be "
         "shown."},
        {"6000 x 2: an empty texture height", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 6000, 2); }, 0,
         "Cannot create a preview: images of 6000 x 2 pixels make textures of 720 x 0 pixels; a side of 0 cannot be "
         "shown."},
        {"one column", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 1, 5); }, 0,
         "Cannot create a preview: the images are 1 x 5 pixels; at least 2 x 2 are needed."},
        {"one row", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 5, 1); }, 0,
         "Cannot create a preview: the images are 5 x 1 pixels; at least 2 x 2 are needed."},
        {"so wide that no view is left", [](const TempDir& d) { testsupport::WriteImageSet(d, 3, 8000, 100); }, 0,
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
        // A new folder for each case keeps one set's images and leftovers out of the next one's
        // checks.
        TempDir dir;
        c.make(dir);
        CreationRunState state;
        state.imageSet.imageFolder = dir.Folder();
        state.previewPath = dir.File("out.trv");
        state.hooks.mixStartDelay = std::chrono::milliseconds(0);
        state.engine = c.engine;
        state.threads = 2;
        // With 0 the hook stays unset. Otherwise the number is copied into the lambda; 1024 * 1024
        // bytes is the "1 MB" of the expected messages.
        if (c.availableMemory != 0)
            state.hooks.availableMemory = [m = c.availableMemory] { return m; };
        RunRecorder rec;
        // Runs on this thread and returns when the run is over, so the recorder can be read
        // without waiting.
        RunPreviewCreation(state, rec.Sinks());

        std::string message = c.message;
        // Replaces the first {dir} only, which is enough as no row has two; 5 is the length of
        // that mark.
        if (const std::size_t at = message.find("{dir}"); at != std::string::npos)
            message.replace(at, 5, dir.Folder());
        // Comparing the whole list also fails on a second message, for instance if two checks
        // refused the same set.
        EXPECT_EQ(rec.messages.Messages(), std::vector<std::string>{message}) << c.name;
        // The end text alone shows that the run never reached its loading step.
        EXPECT_EQ(rec.steps.Texts(), std::vector<std::string>{kStepEnd}) << c.name;
        EXPECT_EQ(rec.events.calls, (std::vector<std::string>{"started", "ended"})) << c.name;
        EXPECT_EQ(rec.events.reasons, std::vector<std::string>{message}) << c.name;
        EXPECT_FALSE(HasFileEnding(dir, ".hpd")) << c.name;
        EXPECT_FALSE(HasFileEnding(dir, ".trv")) << c.name;
        // A refusal must clear this flag too, as a finished run does.
        EXPECT_FALSE(state.inProgress) << c.name;
    }
}

// An empty folder is reported through the info text, not as a message, and the run ends without a
// "started" event.
TEST(CreationRun, FolderWithoutImagesEndsAtOnce)
{
    TempDir dir;
    CreationRunState state;
    state.imageSet.imageFolder = dir.Folder();
    // Set beforehand to show which result wins: the outcome below is NoImageSet, not Stopped.
    state.stopRequested = true;
    RunRecorder rec;
    RunPreviewCreation(state, rec.Sinks());
    EXPECT_EQ(rec.info.Texts(), std::vector<std::string>{kImagesNotFoundText});
    EXPECT_EQ(rec.steps.Texts(), std::vector<std::string>{kStepEnd});
    EXPECT_EQ(rec.events.calls, std::vector<std::string>{"ended"});
    EXPECT_EQ(rec.events.outcomes, std::vector<RunOutcome>{RunOutcome::NoImageSet});
    EXPECT_TRUE(rec.messages.Messages().empty());
    // No range is ever set, but the reset to 0 that closes a run still reaches each bar.
    for (const auto& bar : rec.progress)
        EXPECT_EQ(bar.Calls(), std::vector<std::string>{"pos 0"});
    // The stop flag is the owner's: the run reads it and leaves it as it was.
    EXPECT_TRUE(state.stopRequested);
}

}  // namespace
