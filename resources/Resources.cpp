#include "resources/Resources.h"

#include <array>

#include "resources/ResourceData.h"

namespace {

struct Entry {
    std::string_view type;
    int id;
    int side;  // icons only: the picture's size; 0 otherwise
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

const std::array<Entry, 9> kEntries{{
    {"RC_DATA", 311, 0, marnox_res_311_begin, marnox_res_311_end},
    {"RC_DATA", 312, 0, marnox_res_312_begin, marnox_res_312_end},
    {"RC_DATA", 313, 0, marnox_res_313_begin, marnox_res_313_end},
    {"RC_DATA", 316, 0, marnox_res_316_begin, marnox_res_316_end},
    {"BITMAP", 315, 0, marnox_res_315_begin, marnox_res_315_end},
    {"ICON", 128, 256, marnox_res_128_begin, marnox_res_128_end},
    {"ICON", 128, 16, marnox_res_128_16_begin, marnox_res_128_16_end},
    {"ICON", 128, 32, marnox_res_128_32_begin, marnox_res_128_32_end},
    {"ICON", 128, 48, marnox_res_128_48_begin, marnox_res_128_48_end},
}};

std::optional<ResourceBytes> Lookup(std::string_view type, int id, int side)
{
    for (const Entry& e : kEntries)
        if (e.type == type && e.id == id && (side == 0 ? e.side <= 256 : e.side == side)) {
            // An empty file is no resource: the generator never writes one,
            // so this only guards against a broken build.
            if (e.end <= e.begin)
                return std::nullopt;
            return ResourceBytes{e.begin, static_cast<std::size_t>(e.end - e.begin)};
        }
    return std::nullopt;
}

}  // namespace

std::optional<ResourceBytes> FindResource(std::string_view type, int id)
{
    // An icon resource answers with its largest picture, which comes first.
    return Lookup(type, id, 0);
}

std::optional<ResourceBytes> FindIconImage(int id, int side)
{
    if (side <= 0)
        return std::nullopt;
    return Lookup("ICON", id, side);
}
