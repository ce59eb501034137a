#pragma once
// What the viewer keeps in its settings file, and under which keys.
#include <cstddef>
#include <string>
#include <vector>

// The folder of the settings file and those above it, made when missing (a
// first run has no ~/.config/marnox/ yet). Every writer of settings calls it.
void MakeSettingsFolder(const std::string& settingsPath);

// The recent-files list of the File menu, newest first.
inline constexpr std::size_t kMaxRecentFiles = 6;
// `path` put first, absolute (see AbsolutePath); an earlier entry of the
// same path goes; the list is cut to kMaxRecentFiles.
std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& path);

// The path from the root, as the current folder makes it now ("a/../b.trv"
// becomes "/home/me/b.trv"); links are kept as named. Unchanged when empty.
std::string AbsolutePath(const std::string& path);
// The list in the settings file (keys "Recent File 1" to "Recent File 6" of
// section "settings"; empty or missing keys skipped, doubles dropped).
std::vector<std::string> ReadRecentFiles(const std::string& settingsPath);
// Writes the list, emptying the keys of entries it no longer has.
bool WriteRecentFiles(const std::string& settingsPath, const std::vector<std::string>& list);

// The holopixel size in the settings file (key "Holopixel Size"): 0.5, 0.8
// or 1.6; anything else reads as 0.8.
float ReadHolopixelSize(const std::string& settingsPath);
bool WriteHolopixelSize(const std::string& settingsPath, float size);

// Whether the wheel's turn away from the user comes nearer (key "Wheel Up
// Zooms In", "1" or "0"; off when missing).
bool ReadWheelUpZoomsIn(const std::string& settingsPath);
bool WriteWheelUpZoomsIn(const std::string& settingsPath, bool on);
