#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small INI reader and writer with the behaviour of the platform's
// private-profile functions: section and key names compare without regard to
// ASCII letter case, spaces and tabs around names and values are ignored, one
// pair of double quotes around a value is removed, the first matching section
// and key win, and a write changes only the line of its key, leaving every
// other line of the file as it was (line ends and a UTF-8 byte-order mark
// included).
//
// The file is untrusted: any bytes parse; lines without '=' and lines
// starting with ';' are kept but never match a key. Text is taken as UTF-8.
class IniFile {
public:
    // Files larger than this are not read (the settings file holds one line
    // that matters); a write to such a file is refused rather than truncating it.
    static constexpr std::size_t kMaxFileBytes = 4u << 20;

    static IniFile Parse(std::string_view text);

    // The value of the key in the section, or nothing when either is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Replaces the key's line, or adds the key at the end of its section, or
    // adds the section at the end of the file. Values that would not read
    // back unchanged (leading or trailing blanks, surrounding quotes) are
    // written in quotes. Returns false, changing nothing, for names or values
    // holding a line break, or names that could not be read back.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

private:
    std::vector<std::string> lines_;  // each with its own line end
    std::string eol_ = "\n";          // the file's first line end, used for new lines
    bool bom_ = false;
    bool endsWithEol_ = true;
};

// Values longer than this many characters are cut, as the platform's
// 4096-character buffer does.
inline constexpr std::size_t kMaxSettingChars = 4095;

// The first `maxChars` characters (UTF-8 code points) of the text; never
// splits a multi-byte sequence.
std::string CutToChars(const std::string& text, std::size_t maxChars);

// GetPrivateProfileString: the value, cut to kMaxSettingChars; the default
// when the file, the section or the key is missing or the file is unreadable.
std::string ReadSetting(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& defaultValue);

// WritePrivateProfileString: creates the file when missing, keeps everything
// else in it. The file is replaced in one step (written beside it, then
// renamed), so a failed write leaves the old file. Returns false on failure.
bool WriteSetting(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value);

// Where the settings file lives: "settings.ini" in the program's folder only
// when a regular file of that name is already there (a portable copy), else
// in "marnox" under $XDG_CONFIG_HOME (default "$HOME/.config"; a relative
// value is ignored). `programFolder` is the folder of the running program;
// `xdgConfigHome` and `home` are the environment's values (empty when unset).
std::string SettingsFilePath(const std::string& programFolder, const std::string& xdgConfigHome,
                             const std::string& home);

// The same from the running program and the process environment.
std::string SettingsFilePath();

// The default image folder: the user's home folder with one trailing '/'.
std::string DefaultImageFolder();
