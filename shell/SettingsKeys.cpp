/*
 * Keeps the viewer's choices and recent files in one section of a settings file. Each write
 * function first makes the settings folder and tells of a failure only through its result.
 * WithRecentFile changes just a list in memory, so its result has to go to WriteRecentFiles to
 * last.
 */
#include "shell/SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/IniFile.h"

namespace {
constexpr const char* kRecentFileKey = "Recent File ";
constexpr const char* kHolopixelSizeKey = "Holopixel Size";
constexpr const char* kWheelUpZoomsInKey = "Wheel Up Zooms In";
constexpr const char* kSection = "settings";
}  // namespace

void MakeSettingsFolder(const std::string& settingsPath)
{
    std::error_code ec;
    const auto parent = std::filesystem::path(settingsPath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);  // a failure shows when the file is written
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Works on the text alone: in "/data", "a/../b.trv" becomes "/data/b.trv". Links are not
    // resolved, so one file reached by two names can be listed twice.
    return error ? path : absolute.lexically_normal().string();
}

std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& given)
{
    // A relative name would open another folder's file later.
    const std::string path = AbsolutePath(given);
    // Removed before it is inserted, so opening C again turns A, B, C into C, A, B. The cut below
    // then drops the oldest entry.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > kMaxRecentFiles)
        list.resize(kMaxRecentFiles);
    return list;
}

std::vector<std::string> ReadRecentFiles(const std::string& settingsPath)
{
    std::vector<std::string> list;
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i) {
        const std::string path = ReadSetting(settingsPath, kSection, kRecentFileKey + std::to_string(i), "");
        // Empty slots and repeats are skipped, so the list closes up: keys 1 and 3 alone give two
        // entries.
        if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    }
    return list;
}

bool WriteRecentFiles(const std::string& settingsPath, const std::vector<std::string>& list)
{
    MakeSettingsFolder(settingsPath);
    bool ok = true;
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i) {
        // Slots past the end of the list get an empty value, or names from a longer list would
        // come back at the next read.
        const std::string value = i <= list.size() ? list[i - 1] : std::string();
        const std::string key = kRecentFileKey + std::to_string(i);
        // Keys that would stay empty are left alone rather than written.
        if (value.empty() && ReadSetting(settingsPath, kSection, key, "").empty())
            continue;
        // The write stands before `&& ok` so that one failure does not keep the later slots from
        // being written.
        ok = WriteSetting(settingsPath, kSection, key, value) && ok;
    }
    return ok;
}

float ReadHolopixelSize(const std::string& settingsPath)
{
    const std::string value = ReadSetting(settingsPath, kSection, kHolopixelSizeKey, "");
    if (value == "0.5")
        return 0.5f;
    if (value == "1.6")
        return 1.6f;
    return 0.8f;
}

bool WriteHolopixelSize(const std::string& settingsPath, float size)
{
    // Exact comparison works for the values ReadHolopixelSize returns, as both use the same float
    // constants; any other size is stored as 0.8.
    const char* text = size == 0.5f ? "0.5" : size == 1.6f ? "1.6" : "0.8";
    MakeSettingsFolder(settingsPath);
    return WriteSetting(settingsPath, kSection, kHolopixelSizeKey, text);
}

bool ReadWheelUpZoomsIn(const std::string& settingsPath)
{
    return ReadSetting(settingsPath, kSection, kWheelUpZoomsInKey, "0") == "1";
}

bool WriteWheelUpZoomsIn(const std::string& settingsPath, bool on)
{
    MakeSettingsFolder(settingsPath);
    return WriteSetting(settingsPath, kSection, kWheelUpZoomsInKey, on ? "1" : "0");
}
