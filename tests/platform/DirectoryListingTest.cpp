/*
 * Checks wildcard matching on plain strings and the listing of real temporary folders. The pattern
 * travels as the last part of the path, so a listing test fills a folder, appends something like
 * "*.jpg" and looks at the names that come back. A folder that cannot be listed shows up as an
 * empty result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/DirectoryListing.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

TEST(DirectoryListing, WildcardIgnoresCase)
{
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.jpg", "a.jpg", true},  {"*.jpg", "A.JPG", true},  {"*.jpg", "a.jpeg", false},
        {"*.jpg", ".jpg", true},   {"*.jpg", "a.jpg.txt", false}, {"img?.png", "IMG1.PNG", true},
        {"img?.png", "img10.png", false}, {"*", "anything", true}, {"*.bmp", "x.bmp.bmp", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(DirectoryListing, NaturalOrderIsStableAndCountsNumbers)
{
    TempDir dir;
    for (const char* name : {"img10.jpg", "img2.jpg", "IMG1.JPG", "img002.jpg", "img1.jpg", "notes.txt"})
        testsupport::WriteFileBytes(dir.File(name), {1});
    std::filesystem::create_directory(dir.Path() / "sub.jpg");  // a matching folder counts too

    const auto names = ListMatchingEntries(dir.Folder() + "*.jpg");
    // Digits compare by value, so img2 comes before img10. IMG1 and img1, or img2 and img002, are
    // equal in that sense and still need one fixed order, since a directory gives its entries in
    // no promised order.
    const std::vector<std::string> expected = {"IMG1.JPG", "img1.jpg", "img2.jpg", "img002.jpg", "img10.jpg",
                                               "sub.jpg"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ListMatchingEntries(dir.Folder() + "*.jpg"), names);  // same numbering at every call
}

TEST(DirectoryListing, UnreadableFoldersListNothing)
{
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("a.bmp"), {1});
    EXPECT_TRUE(ListMatchingEntries(dir.File("missing") + "/*.bmp").empty());
    EXPECT_TRUE(ListMatchingEntries(dir.File("a.bmp") + "/*.bmp").empty());  // not a folder
    EXPECT_TRUE(ListMatchingEntries(dir.Folder()).empty());                   // no pattern
    if (geteuid() != 0) {  // root reads every folder
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::none);
        EXPECT_TRUE(ListMatchingEntries(dir.Folder() + "*.bmp").empty());
    }
}

TEST(DirectoryListing, LongPathsWork)
{
    TempDir dir;
    std::filesystem::path deep = dir.Path();
    // Twelve names of 40 characters with their slashes add 492 characters to the temporary
    // folder's path, while each name stays below the usual limit of 255 bytes.
    for (int i = 0; i < 12; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    testsupport::WriteFileBytes((deep / "view1.png").string(), {1});
    ASSERT_GT(deep.string().size(), 260u);
    EXPECT_EQ(ListMatchingEntries(deep.string() + "/*.png"), std::vector<std::string>{"view1.png"});
}
