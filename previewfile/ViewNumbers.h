#pragma once
#include <cstdint>
#include <string>

// The number people read and type for a view of a preview, and back. One
// counting everywhere (the window, its dialogs, the terminal, the proof
// sheet, the web page, the names of exported files): the first stored view
// is view 1. A view's index (0 is the first blob of the file) never reaches
// people. Every place that shows a view's number or reads one goes through here.
constexpr std::uint64_t kFirstViewNumber = 1;

constexpr std::uint64_t ViewNumber(std::uint64_t index)
{
    return index + kFirstViewNumber;
}

// The index of a number read; false when it names no view (of `viewCount`).
constexpr bool ViewIndexOf(std::uint64_t number, std::uint32_t& index)
{
    if (number < kFirstViewNumber || number - kFirstViewNumber > 0xFFFFFFFFu)
        return false;
    index = static_cast<std::uint32_t>(number - kFirstViewNumber);
    return true;
}
constexpr bool ViewIndexOf(std::uint64_t number, std::uint64_t viewCount, std::uint32_t& index)
{
    std::uint32_t named = 0;
    if (!ViewIndexOf(number, named) || named >= viewCount)
        return false;
    index = named;
    return true;
}

inline std::string ViewNumberText(std::uint64_t index)
{
    return std::to_string(ViewNumber(index));
}

// "1 to N" for a preview of `viewCount` views (at least one), as a message names the range.
inline std::string ViewRangeText(std::uint64_t viewCount)
{
    return ViewNumberText(0) + " to " + ViewNumberText(viewCount - 1);
}
