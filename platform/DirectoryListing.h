#pragma once
#include <string>
#include <vector>

// Directory enumeration with a wildcard, in place of the platform's
// find-first/find-next. The search text is a folder and a pattern written
// together ("/data/set/*.jpg"); the part after the last '/' is the pattern.
//
// Matching ignores letter case ('*' any run, '?' one character); sub-folders
// whose names match are listed too; a pattern may give alternatives
// separated by ';' ("*.tif;*.tiff"); "." and ".." never are. The order is
// stable: by name, runs of digits compared as numbers ("img2" before
// "img10"), so image numbers 1..count are the same at every call.
//
// A folder that cannot be read (missing, no permission, not a folder) lists
// nothing. Paths have no length limit.
std::vector<std::string> ListMatchingEntries(const std::string& searchText);

// Case-insensitive wildcard match of a single name.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The natural order used by the listing: true when a sorts before b.
bool NaturalLess(const std::string& a, const std::string& b);
