// Any bytes as a settings file: parsing, lookups, a rewrite and reading the
// rewrite back must stay in bounds, and a written value must read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::Parse(text);
    (void)ini.Get("settings", "Image Folder");
    // The last line of the input, if short, is the value to write.
    const auto lastBreak = text.find_last_of("\r\n");
    const std::string value(lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1));
    if (ini.Set("settings", "Image Folder", value)) {
        const auto again = IniFile::Parse(ini.Text()).Get("settings", "Image Folder");
        if (!again || *again != value)
            __builtin_trap();
    }
    (void)CutToChars(value, 7);
    return 0;
}
