#pragma once
#include <cstdint>
#include <string>

// The number people read for a view of a preview (its index: 0 is the first
// blob of the file), and back. Two countings are shown today: the viewer's
// window, its dialogs and its Properties count from 1; the terminal, the
// proof sheet, the web page and the names of exported files count from 0.
// Every place that shows a view's number or reads one goes through here.
enum class ViewCounting { FromOne, FromZero };

constexpr std::uint64_t ViewNumber(std::uint64_t index, ViewCounting counting)
{
    return counting == ViewCounting::FromOne ? index + 1 : index;
}

// The index of a number read; false when it names no view (of `viewCount`).
constexpr bool ViewIndexOf(std::uint64_t number, ViewCounting counting, std::uint32_t& index)
{
    const std::uint64_t first = ViewNumber(0, counting);
    if (number < first || number - first > 0xFFFFFFFFu)
        return false;
    index = static_cast<std::uint32_t>(number - first);
    return true;
}
constexpr bool ViewIndexOf(std::uint64_t number, ViewCounting counting, std::uint64_t viewCount, std::uint32_t& index)
{
    std::uint32_t named = 0;
    if (!ViewIndexOf(number, counting, named) || named >= viewCount)
        return false;
    index = named;
    return true;
}

inline std::string ViewNumberText(std::uint64_t index, ViewCounting counting)
{
    return std::to_string(ViewNumber(index, counting));
}
