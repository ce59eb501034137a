/*
 * Checks reading and writing of one key in a settings file, and the choice of where that file and
 * the default image folder lie. The file tests share a pattern: put exact bytes into a temporary
 * folder, call ReadSetting or WriteSetting, then compare the returned value or the whole file
 * text. Reading falls back to the caller's default, while writing reports refusal as false and
 * must then leave the folder's contents alone. The path tests pass the program folder, XDG value
 * and home as arguments, except the last one, which changes the process's HOME and puts it back.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Bytes pass through unconverted, so a comparison also catches a changed line end.
std::string FileText(const std::string& path)
{
    const auto bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

TEST(IniFile, ReadsLikeThePrivateProfile)
{
    // Section and key match without regard to case, blanks around names and values are dropped,
    // and one pair of quotes is stripped but keeps the blanks inside it. The first matching key
    // wins, and the value starts after the first equals sign, so "a=b" stays whole.
    const struct {
        const char* file;
        const char* expected;  // nullptr: the default is used
    } cases[] = {
        {"", nullptr},
        {"[settings]\nImage Folder=/data/lion/\n", "/data/lion/"},
        {"[settings]\nImage Folder=\n", ""},  // present but empty: not the default
        {"[SETTINGS]\r\nimage folder = /a b/ \r\n", "/a b/"},
        {"  [ settings ]  \n\tImage Folder\t=\t/x/\n", "/x/"},
        {"[settings]\nImage Folder=\"  padded  \"\n", "  padded  "},
        {"[settings]\nImage Folder='q'\n", "q"},
        {"[other]\nImage Folder=/wrong/\n[settings]\nImage Folder=/right/\n", "/right/"},
        {"[settings]\nImage Folder=/first/\nImage Folder=/second/\n", "/first/"},
        {"[settings]\n;Image Folder=/comment/\n", nullptr},
        {"[settings]\nImage Folder\n", nullptr},
        {"[settings]\n[next]\nImage Folder=/next/\n", nullptr},
        {"Image Folder=/no-section/\n", nullptr},
        {"[settings\nImage Folder=/unclosed/", "/unclosed/"},
        {"\xEF\xBB\xBF[settings]\rImage Folder=/cr/\r", "/cr/"},
        {"[settings]\nImage Folder=a=b\n", "a=b"},
    };
    testsupport::TempDir dir;
    const auto path = dir.File("settings.ini");
    // Each case overwrites the same path, so the value must come from the file as it is now. "DEF"
    // occurs in no case, which tells a missing key from an empty value.
    for (const auto& c : cases) {
        WriteText(path, c.file);
        EXPECT_EQ(ReadSetting(path, "settings", "Image Folder", "DEF"), c.expected ? c.expected : "DEF") << c.file;
    }
    EXPECT_EQ(ReadSetting(dir.File("missing.ini"), "settings", "Image Folder", "/home/u/"), "/home/u/");
}

TEST(IniFile, LongValuesAreCutTo4095Characters)
{
    testsupport::TempDir dir;
    const auto path = dir.File("settings.ini");
    WriteText(path, "[settings]\nImage Folder=" + std::string(5000, 'a') + "\n");
    EXPECT_EQ(ReadSetting(path, "settings", "Image Folder", ""), std::string(4095, 'a'));

    // Characters, not bytes: a multi-byte character is never split.
    const std::string wide = "\xC3\xA9";  // é
    // Each of these characters takes two bytes, so 4095 of them are 8190 bytes. A cut at 4095
    // bytes would end in the middle of the 2048th.
    std::string value;
    for (int i = 0; i < 5000; ++i)
        value += wide;
    WriteText(path, "[settings]\nImage Folder=" + value + "\n");
    const auto read = ReadSetting(path, "settings", "Image Folder", "");
    EXPECT_EQ(read.size(), 4095u * 2);
    // Three characters here are five bytes: a, b and a three-byte one. The literal is in two
    // pieces because "cd" directly after \xAC would be read as more hex digits.
    EXPECT_EQ(CutToChars("ab\xE2\x82\xAC" "cd", 3), "ab\xE2\x82\xAC");
}

TEST(IniFile, WriteKeepsOtherSectionsKeysAndLineEnds)
{
    testsupport::TempDir dir;
    const auto path = dir.File("settings.ini");

    // A fresh file.
    ASSERT_TRUE(WriteSetting(path, "settings", "Image Folder", "/home/u/"));
    EXPECT_EQ(FileText(path), "[settings]\nImage Folder=/home/u/\n");

    // CRLF ends, names in other case, the same key in another section and a last line without an
    // end: each must survive a write to one key.
    WriteText(path,
              "; kept\r\n[Other]\r\nImage Folder=/other/\r\n[SETTINGS]\r\nZoom=3\r\nIMAGE FOLDER=/old/\r\n"
              "Last=1\r\n\r\n[Tail]\r\nx=y");
    // The section header keeps its spelling, but the replaced line takes the key as the caller
    // spelled it.
    ASSERT_TRUE(WriteSetting(path, "settings", "Image Folder", "/new/"));
    EXPECT_EQ(FileText(path),
              "; kept\r\n[Other]\r\nImage Folder=/other/\r\n[SETTINGS]\r\nZoom=3\r\nImage Folder=/new/\r\n"
              "Last=1\r\n\r\n[Tail]\r\nx=y");

    // A new key goes to the end of its section, before the blank lines.
    ASSERT_TRUE(WriteSetting(path, "tail", "z", "1"));
    ASSERT_TRUE(WriteSetting(path, "Other", "New", "v"));
    // The last line had no end, so it gets one before "z=1" follows; otherwise the two would run
    // together as "x=yz=1". The added ends are CRLF like the rest of the file.
    EXPECT_EQ(FileText(path),
              "; kept\r\n[Other]\r\nImage Folder=/other/\r\nNew=v\r\n[SETTINGS]\r\nZoom=3\r\nImage Folder=/new/\r\n"
              "Last=1\r\n\r\n[Tail]\r\nx=y\r\nz=1\r\n");
    EXPECT_EQ(ReadSetting(path, "Other", "Image Folder", ""), "/other/");
}

// A settings file that links to a dotfiles folder stays linked: the setting
// is written where the link points, also through a chain of links, also
// when the file there is not made yet.
TEST(IniFile, WritesThroughALinkToItsTarget)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("dotfiles"));
    const auto target = dir.File("dotfiles/settings.ini");
    WriteText(target, "[settings]\nZoom=3\n");
    // A relative link target counts from the link's own folder, not from the working directory.
    // The chain mixes a relative and an absolute link so that both are followed.
    std::filesystem::create_symlink("dotfiles/settings.ini", dir.File("middle.ini"));
    std::filesystem::create_symlink(dir.File("middle.ini"), dir.File("settings.ini"));
    std::filesystem::create_symlink("dotfiles/new.ini", dir.File("dangling.ini"));
    for (const std::string name : {"settings.ini", "dangling.ini"}) {
        ASSERT_TRUE(WriteSetting(dir.File(name), "settings", "Image Folder", "/x/")) << name;
        // is_symlink looks at the name itself without following it, so a regular file put in the
        // link's place fails here.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name))) << name;
        EXPECT_EQ(ReadSetting(dir.File(name), "settings", "Image Folder", ""), "/x/") << name;
    }
    EXPECT_EQ(FileText(target), "[settings]\nZoom=3\nImage Folder=/x/\n");
    EXPECT_EQ(FileText(dir.File("dotfiles/new.ini")), "[settings]\nImage Folder=/x/\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("middle.ini")));
}

TEST(IniFile, ReadsBackWhatItWrites)
{
    testsupport::TempDir dir;
    const auto path = dir.File("settings.ini");
    // Blanks or quotes at the ends would be lost on reading if written bare, so they have to be
    // protected on the way out. The 4095 characters are the longest value that reading returns
    // uncut.
    for (const std::string& value : std::vector<std::string>{"", "/plain/", " lead", "trail ", "\"quoted\"", "'single'", "a\"b", "=",
                                    "ünï cødé/", std::string(4095, 'z')}) {
        ASSERT_TRUE(WriteSetting(path, "settings", "Image Folder", value)) << value;
        EXPECT_EQ(ReadSetting(path, "settings", "Image Folder", "DEF"), value);
    }
    // What cannot be read back is refused, and the file stays as it was.
    const auto before = FileText(path);
    // A line break would end the value early. A key "a=b" would come back as key "a" with the
    // value "b=v".
    EXPECT_FALSE(WriteSetting(path, "settings", "Image Folder", "two\nlines"));
    EXPECT_FALSE(WriteSetting(path, "settings", "a=b", "v"));
    EXPECT_FALSE(WriteSetting(path, "sec]tion", "k", "v"));
    EXPECT_EQ(FileText(path), before);
}

TEST(IniFile, FailedWritesLeaveNothingBehind)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(WriteSetting(dir.File("no/such/folder/settings.ini"), "settings", "Image Folder", "/x/"));
    // A file too large to be a settings file is neither read nor rewritten.
    const auto big = dir.File("big.ini");
    // The setting stands at the very front, so getting "DEF" shows that the file is refused as a
    // whole and not read up to the limit.
    WriteText(big, "[settings]\nImage Folder=/x/\n" + std::string(IniFile::kMaxFileBytes, ';'));
    EXPECT_EQ(ReadSetting(big, "settings", "Image Folder", "DEF"), "DEF");
    EXPECT_FALSE(WriteSetting(big, "settings", "Image Folder", "/y/"));
    EXPECT_EQ(std::filesystem::file_size(big), 28 + IniFile::kMaxFileBytes);
    // A folder where the file should be.
    std::filesystem::create_directory(dir.File("adir.ini"));
    EXPECT_EQ(ReadSetting(dir.File("adir.ini"), "settings", "Image Folder", "DEF"), "DEF");
    EXPECT_FALSE(WriteSetting(dir.File("adir.ini"), "settings", "Image Folder", "/y/"));
    // Also fails if the missing folders were created, since "no" has no extension.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().extension(), ".ini") << e.path();
}

TEST(SettingsFilePath, XdgUnlessAPortableCopyHasItsFileBesideTheProgram)
{
    testsupport::TempDir dir;
    // A writable program folder without a settings file stays clean.
    EXPECT_EQ(SettingsFilePath(dir.Path().string(), "/xdg", "/home/u"), "/xdg/marnox/settings.ini");
    EXPECT_FALSE(std::filesystem::exists(dir.File("settings.ini")));
    // An empty file is enough: its presence decides, not its content.
    testsupport::WriteFileBytes(dir.File("settings.ini"), {});
    EXPECT_EQ(SettingsFilePath(dir.Path().string(), "/xdg", "/home/u"), dir.File("settings.ini"));
    // A folder of that name is no settings file.
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_directory(dir.File("sub/settings.ini"));
    EXPECT_EQ(SettingsFilePath(dir.File("sub"), "", "/home/u"), "/home/u/.config/marnox/settings.ini");
    const std::string gone = dir.File("gone");
    EXPECT_EQ(SettingsFilePath(gone, "/xdg", "/home/u"), "/xdg/marnox/settings.ini");
    EXPECT_EQ(SettingsFilePath(gone, "", "/home/u"), "/home/u/.config/marnox/settings.ini");
    // A relative XDG value is treated like an empty one, so the path goes under the home folder.
    EXPECT_EQ(SettingsFilePath(gone, "relative", "/home/u"), "/home/u/.config/marnox/settings.ini");
    EXPECT_EQ(SettingsFilePath("", "", ""), "/.config/marnox/settings.ini");
    EXPECT_EQ(SettingsFilePath("/usr/bin", "", "/root"), "/root/.config/marnox/settings.ini");
}

TEST(SettingsFilePath, DefaultImageFolderIsTheHomeWithOneSeparator)
{
    const char* before = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer serves
    // just to tell whether HOME was set.
    const std::string saved = before != nullptr ? before : "";
    const struct {
        const char* home;
        const char* folder;
    } cases[] = {
        {"/home/ann", "/home/ann/"},
        {"/home/ann/", "/home/ann/"},
        {"/home/ann///", "/home/ann/"},
        {"/srv/a b/\xc3\xa9", "/srv/a b/\xc3\xa9/"},
        {"/", "/"},
        {"//", "/"},
    };
    for (const auto& c : cases) {
        setenv("HOME", c.home, 1);
        EXPECT_EQ(DefaultImageFolder(), c.folder) << c.home;
    }
    // Without HOME: the account's home folder.
    unsetenv("HOME");
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // getpwuid returns storage that a later call may overwrite, so the name is copied before
    // DefaultImageFolder runs.
    const std::string accountHome = account->pw_dir;
    EXPECT_EQ(DefaultImageFolder(), accountHome == "/" ? "/" : accountHome + "/");
    // The environment belongs to the whole process, so later tests would otherwise see the changed
    // HOME.
    if (before != nullptr)
        setenv("HOME", saved.c_str(), 1);
}
