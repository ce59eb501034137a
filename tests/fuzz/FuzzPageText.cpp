// Any bytes as a preview's name on the web page: the text may not end an
// attribute or open markup, and reads back as the name it came from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/ExportPage.h"

namespace {

std::string Unescaped(const std::string& text)
{
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& e : kEntities) {
            const std::string entity = e.entity;
            if (text.compare(i, entity.size(), entity) == 0) {
                out += e.c;
                i += entity.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string text = PageText(name);
    if (text.find_first_of("<>\"'") != std::string::npos)
        __builtin_trap();
    for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
        if (text.compare(at, 5, "&amp;") != 0 && text.compare(at, 4, "&lt;") != 0 && text.compare(at, 4, "&gt;") != 0 &&
            text.compare(at, 6, "&quot;") != 0 && text.compare(at, 5, "&#39;") != 0)
            __builtin_trap();
    if (Unescaped(text) != name)
        __builtin_trap();
    return 0;
}
