// The rooms of the product and which may include which, checked over the
// source tree: every #include "room/..." of our own code against the table,
// and no include circle between units (a header with its source).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each room may include besides itself: whole rooms, or single headers
// of a room. A room not named in an entry is forbidden to it, and so is any
// folder of the tree that is no room (tests/, bench/). Nothing but cli/ and
// shell/ themselves includes cli/ or shell/.
struct Rule {
    std::string room;
    std::vector<std::string> mayInclude;
};

const std::vector<Rule> kRules = {
    {"platform", {}},
    {"texture", {"platform"}},
    {"previewfile", {"platform", "texture"}},
    {"creation", {"platform", "texture", "previewfile"}},
    {"export", {"platform", "texture", "previewfile"}},
    {"resources", {"platform", "texture", "previewfile"}},
    {"viewer/gfx", {"platform", "texture", "previewfile/PreviewLimits.h"}},
    // The viewer shows previews; it needs nothing of the engine that makes them.
    {"viewer", {"platform", "texture", "previewfile", "export", "resources", "viewer/gfx"}},
    {"cli", {"platform", "texture", "previewfile", "creation", "export", "resources", "viewer", "viewer/gfx"}},
    {"shell", {"platform", "texture", "previewfile", "creation", "export", "resources", "viewer", "viewer/gfx"}},
};

struct Include {
    std::string file;  // relative to the source tree
    int line = 0;
    std::string target;
};

bool IsSource(const fs::path& path)
{
    const std::string name = path.filename().string();
    for (const char* end : {".h", ".cpp", ".inc", ".cpp.in"})
        if (name.size() > std::string(end).size() && name.ends_with(end))
            return true;
    return false;
}

// The room a path lies in: the longest room of the table it starts with, or
// "" for none.
std::string RoomOf(const std::string& path)
{
    std::string best;
    for (const Rule& rule : kRules)
        if (path.starts_with(rule.room + "/") && rule.room.size() > best.size())
            best = rule.room;
    return best;
}

const Rule& RuleOf(const std::string& room)
{
    return *std::find_if(kRules.begin(), kRules.end(), [&](const Rule& r) { return r.room == room; });
}

// A header and its source are one unit: the path up to the first dot of
// the file's name.
std::string UnitOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    return path.substr(0, dot);
}

// The target of a line `#include "target"`, or "" when the line is none.
std::string QuotedInclude(const std::string& line)
{
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return {};
    const std::size_t end = line.find('"', i + 1);
    return end == std::string::npos ? std::string{} : line.substr(i + 1, end - i - 1);
}

// Every include of our own code (its first folder is one of the tree's) in
// the files of the product's rooms.
std::vector<Include> ProductIncludes(const fs::path& root)
{
    std::vector<Include> includes;
    std::set<std::string> roomFolders;
    for (const Rule& rule : kRules)
        roomFolders.insert(rule.room.substr(0, rule.room.find('/')));
    for (const std::string& folder : roomFolders) {
        if (!fs::is_directory(root / folder))
            continue;  // a room the tree does not hold yet
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !IsSource(entry.path()))
                continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                const std::string target = QuotedInclude(text);
                const std::size_t slash = target.find('/');
                if (slash != std::string::npos && fs::is_directory(root / target.substr(0, slash)))
                    includes.push_back({file, line, target});
            }
        }
    }
    std::sort(includes.begin(), includes.end(),
              [](const Include& a, const Include& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return includes;
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : ", ") + w;
    return text.empty() ? "nothing of ours" : text;
}

// "file:line includes target: room may include ..." for each include the
// table forbids.
std::vector<std::string> TableViolations(const std::vector<Include>& includes)
{
    std::vector<std::string> problems;
    for (const Include& inc : includes) {
        const std::string from = RoomOf(inc.file);
        const std::string to = RoomOf(inc.target);
        if (to == from)
            continue;
        const Rule& rule = RuleOf(from);
        const bool allowed = !to.empty() && std::any_of(rule.mayInclude.begin(), rule.mayInclude.end(),
                                                        [&](const std::string& e) { return e == to || e == inc.target; });
        if (!allowed)
            problems.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target + ": " + from +
                               "/ may include " + Joined(rule.mayInclude));
    }
    return problems;
}

// Each circle of units, once, as "a -> b -> a" with the includes that make it.
std::vector<std::string> IncludeCircles(const std::vector<Include>& includes)
{
    // unit -> unit it includes -> "file:line includes target"
    std::map<std::string, std::map<std::string, std::string>> edges;
    for (const Include& inc : includes) {
        const std::string from = UnitOf(inc.file);
        const std::string to = UnitOf(inc.target);
        if (from != to)
            edges[from].emplace(to, inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target);
    }
    std::vector<std::string> circles;
    std::set<std::vector<std::string>> seen;
    std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    auto visit = [&](auto&& self, const std::string& unit) -> void {
        state[unit] = 1;
        path.push_back(unit);
        for (const auto& [next, why] : edges[unit]) {
            if (state[next] == 1) {
                std::vector<std::string> circle(std::find(path.begin(), path.end(), next), path.end());
                std::vector<std::string> key = circle;
                std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
                if (!seen.insert(key).second)
                    continue;
                std::string text = "include circle: ";
                for (const std::string& u : circle)
                    text += u + " -> ";
                text += next;
                for (std::size_t i = 0; i < circle.size(); ++i)
                    text += "\n    " + edges[circle[i]][i + 1 < circle.size() ? circle[i + 1] : next];
                circles.push_back(text);
            } else if (state[next] == 0) {
                self(self, next);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& [unit, targets] : edges)
        if (state[unit] == 0)
            visit(visit, unit);
    return circles;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

class Layering : public testing::Test {
protected:
    void SetUp() override
    {
        includes_ = ProductIncludes(MARNOX_SOURCE_DIR);
        // A wrong folder would find nothing and pass.
        ASSERT_TRUE(std::any_of(includes_.begin(), includes_.end(),
                                [](const Include& i) { return i.file.starts_with("platform/"); }))
            << "no includes found under " << MARNOX_SOURCE_DIR;
    }
    std::vector<Include> includes_;
};

TEST_F(Layering, EveryIncludeFollowsTheTableOfRooms)
{
    const std::vector<std::string> problems = TableViolations(includes_);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
}

TEST_F(Layering, NoIncludeCircleBetweenUnits)
{
    const std::vector<std::string> circles = IncludeCircles(includes_);
    EXPECT_TRUE(circles.empty()) << Lines(circles);
}

}  // namespace
