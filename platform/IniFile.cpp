#include "platform/IniFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/OutputFile.h"
#include "platform/SafeFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const auto close = line.find(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return Trim(line);
}

// Key and raw value of a "key=value" line, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> KeyOf(std::string_view line)
{
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return std::nullopt;
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1)));
}

bool IsQuoted(std::string_view v)
{
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Reads the file through one descriptor opened without blocking: a named
// pipe or a device under the settings file's name is refused, never waited on.
bool ReadWholeFile(const std::string& path, std::string& out, bool& missing)
{
    missing = false;
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    out.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
        if (out.size() > IniFile::kMaxFileBytes) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text)
{
    IniFile f;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        f.bom_ = true;
        text.remove_prefix(3);
    }
    // Each line is stored with its own line end, so that a rewrite keeps
    // the file's ends; only the last line may lack one.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            f.lines_.emplace_back(text.substr(pos));
            f.endsWithEol_ = false;
            break;
        }
        const std::size_t eolLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        if (f.lines_.empty())
            f.eol_ = std::string(text.substr(end, eolLen));
        f.lines_.emplace_back(text.substr(pos, end - pos + eolLen));
        pos = end + eolLen;
    }
    return f;
}

namespace {

std::string_view Body(const std::string& stored)
{
    std::string_view s = stored;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// [first, last) line indexes of the body of the first section with the name,
// or nothing.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const std::vector<std::string>& lines,
                                                               std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(Body(lines[i]));
        if (!name || !SameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionOf(Body(lines[end])))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const
{
    const auto range = FindSection(lines_, Trim(section));
    if (!range)
        return std::nullopt;
    for (std::size_t i = range->first; i < range->second; ++i) {
        const auto kv = KeyOf(Body(lines_[i]));
        if (!kv || !SameName(kv->first, Trim(key)))
            continue;
        auto value = kv->second;
        if (IsQuoted(value))
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    if (section.empty() || section.find(']') != std::string_view::npos || Trim(section) != section)
        return false;
    if (key.empty() || key.find('=') != std::string_view::npos || Trim(key) != key || key.front() == ';' ||
        key.front() == '[')
        return false;

    std::string line(key);
    line += '=';
    if (Trim(value) != value || IsQuoted(value))
        line += '"' + std::string(value) + '"';
    else
        line += value;

    const auto range = FindSection(lines_, section);
    if (range) {
        std::size_t insertAt = range->first;
        for (std::size_t i = range->first; i < range->second; ++i) {
            if (!Trim(Body(lines_[i])).empty())
                insertAt = i + 1;
            const auto kv = KeyOf(Body(lines_[i]));
            if (kv && SameName(kv->first, key)) {
                const std::string_view stored = lines_[i];
                lines_[i] = line + std::string(stored.substr(Body(lines_[i]).size()));
                return true;
            }
        }
        if (insertAt > 0 && insertAt == lines_.size() && !endsWithEol_) {
            lines_.back() += eol_;
            endsWithEol_ = true;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line + eol_);
        return true;
    }
    if (!lines_.empty() && !endsWithEol_) {
        lines_.back() += eol_;
        endsWithEol_ = true;
    }
    lines_.push_back("[" + std::string(section) + "]" + eol_);
    lines_.push_back(line + eol_);
    return true;
}

std::string IniFile::Text() const
{
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const auto& l : lines_)
        out += l;
    return out;
}

std::string CutToChars(const std::string& text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == maxChars)
            return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::string ReadSetting(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& defaultValue)
{
    std::string text;
    bool missing = false;
    std::optional<std::string> value;
    if (ReadWholeFile(path, text, missing))
        value = IniFile::Parse(text).Get(section, key);
    return CutToChars(value ? *value : defaultValue, kMaxSettingChars);
}

namespace {

// Where a name that is a link (or a chain of them) finally points; the name
// itself when it is no link. A settings file kept in a dotfiles folder and
// linked from its usual place is written there, as editors do, and the link
// stays.
std::string FollowLinks(std::string path)
{
    constexpr int kMaxLinks = 40;  // as the system follows them
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : FolderOfPath(path) + "/" + target;
    }
    return path;
}

}  // namespace

bool WriteSetting(const std::string& linkedPath, const std::string& section, const std::string& key,
                  const std::string& value)
{
    const std::string path = FollowLinks(linkedPath);
    std::string text;
    bool missing = false;
    if (!ReadWholeFile(path, text, missing) && !missing)
        return false;
    IniFile ini = IniFile::Parse(missing ? std::string_view{} : std::string_view{text});
    if (!ini.Set(section, key, value))
        return false;
    const std::string out = ini.Text();
    // The settings file is ours to replace, but never a folder, a device or
    // a pipe that stands under its name. Its temporary file has a name of
    // its own beside it: two programs writing at once, or anything planted
    // under a fixed name, cannot make us write elsewhere.
    OutputFileStyle style;
    style.besideTarget = true;
    style.mode = 0644;
    OutputFile file;
    return file.Open(path, ReplaceAllowed(), "settings file", style) &&
           file.Write(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()) && file.Commit();
}

std::string SettingsFilePath(const std::string& programFolder, const std::string& xdgConfigHome,
                             const std::string& home)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A portable copy brings its settings file along; an installed program or
    // a build tree never gets one written beside it.
    if (!programFolder.empty()) {
        const fs::path beside = fs::path(programFolder) / "settings.ini";
        if (fs::is_regular_file(beside, ec))
            return beside.string();
    }
    // Relative XDG values are to be ignored.
    fs::path base = (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') ? fs::path(xdgConfigHome)
                                                                             : fs::path(home.empty() ? "/" : home) / ".config";
    return (base / "marnox" / "settings.ini").string();
}

namespace {

std::string EnvOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string HomeFolder()
{
    std::string home = EnvOrEmpty("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home;
}

}  // namespace

std::string SettingsFilePath()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string folder = ec ? std::string{} : exe.parent_path().string();
    return SettingsFilePath(folder, EnvOrEmpty("XDG_CONFIG_HOME"), HomeFolder());
}

std::string DefaultImageFolder()
{
    std::string home = HomeFolder();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty() || home == "/")
        return "/";
    return home + "/";
}
