/*
 * Lists the entries of a folder whose names match a wildcard pattern. The search text is split at
 * its last slash, each directory entry is tried against the pattern's alternatives, and the names
 * kept are sorted in natural order. The helpers hold no state, so matching and ordering also work
 * alone.
 */
#include "platform/DirectoryListing.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <cstring>

namespace {

unsigned char Fold(char c)
{
    // Bytes above 127 would be negative as plain char, which std::tolower does not accept, hence
    // the cast first.
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name)
{
    // Iterative matcher with one backtrack point for the last '*'.
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before the literal, so a '*' in the name itself cannot use up the
        // wildcard.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // On a mismatch the last star takes one more character and matching resumes behind it:
            // "*.tif" on "a.b.tif" fails at 'b' after the first dot, then succeeds from the
            // second.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // Compare by value: skip leading zeros, then by length, then digits.
            std::size_t zi = i, zj = j;
            // One digit always stays, so "000" still compares as 0.
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            // Without leading zeros the longer run is the larger number: "007" against "12" is one
            // digit against two. Nothing is converted, so long runs cannot overflow.
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj;
            const int cmp = a.compare(zi, ei - zi, b, zj, ej - zj);
            if (cmp != 0)
                return cmp < 0;
            if (ei - i != ej - j)  // same value: fewer leading zeros first
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        const unsigned char ca = Fold(a[i]), cb = Fold(b[j]);
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // One name is the beginning of the other; the shorter sorts first.
    if (i < a.size() || j < b.size())
        return a.size() - i < b.size() - j;
    return a < b;  // differ only in letter case: keep a total, stable order
}

std::vector<std::string> ListMatchingEntries(const std::string& searchText)
{
    std::vector<std::string> names;
    const std::size_t slash = searchText.rfind('/');
    std::string folder(".");
    std::string pattern(searchText);
    if (slash != std::string::npos) {
        // The slash stays, so "/x*" opens the root and not an empty path.
        folder.assign(searchText, 0, slash + 1);
        pattern.assign(searchText, slash + 1, std::string::npos);
    }
    if (pattern.empty())
        return names;

    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string name(entry->d_name);
        // Alternatives are separated by ';' ("*.tif;*.tiff").
        for (std::size_t begin = 0; begin <= pattern.size();) {
            // After the last alternative end is the pattern's size, and begin moves past it to end
            // the loop.
            const std::size_t end = std::min(pattern.find(';', begin), pattern.size());
            if (end > begin && WildcardMatch(pattern.substr(begin, end - begin), name)) {
                // The break keeps a name that fits several alternatives from being listed twice,
                // and from being tested after the move.
                names.push_back(std::move(name));
                break;
            }
            begin = end + 1;
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}
