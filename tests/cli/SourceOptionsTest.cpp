// The options that pick a video's frames and prepare every image, as the
// command line spells them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Options.h"

namespace {

// Takes `args` by value, so it can add the program name in front and hand out writable pointers
// into its own strings; those pointers are good only until it returns.
bool Parse(std::vector<std::string> args, CliOptions& options, std::string& error)
{
    // Goes in before any pointer is taken, as an insert moves the strings and would leave earlier
    // pointers dangling.
    args.insert(args.begin(), "marnox-create");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // Ends the array with a null pointer as main's argv does; the count passed below comes from
    // `args`, so it leaves the null out.
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(SourceOptions, CropGeometry)
{
    struct Case {
        const char* text;
        bool ok;
        CropRect crop;
    };
    // The offsets come as a pair or not at all: "64x48" gives 0,0, while a single offset, a third
    // one or a minus sign is refused. A zero side and a leading blank are refused too.
    const Case cases[] = {
        {"640x480+10+20", true, {640, 480, 10, 20}},
        {"640X480+0+0", true, {640, 480, 0, 0}},
        {"64x48", true, {64, 48, 0, 0}},
        {"0x480+0+0", false, {}},
        {"640x0", false, {}},
        {"640x480+10", false, {}},
        {"640x480+-1+0", false, {}},
        {"640x480+1+2+3", false, {}},
        {"640x480-1-1", false, {}},
        {"99999x1+0+0", false, {}},
        {" 64x48", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CropRect crop;
        EXPECT_EQ(ParseCropGeometry(c.text, crop), c.ok);
        if (c.ok) {
            EXPECT_EQ(crop, c.crop);
        }
    }
}

TEST(SourceOptions, Times)
{
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    };
    // Fields weigh 60 to the next: 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5. A field after a colon
    // stays below 60, and only the last may have a fraction, so "1:60" and "1.5:00" fail.
    const Case cases[] = {
        {"2.5", true, 2.5},   {"0", true, 0.0},     {"1:30", true, 90.0}, {"1:02:03.5", true, 3723.5},
        {"0:59.9", true, 59.9}, {"1:60", false, 0}, {"-1", false, 0},     {"1:2:3:4", false, 0},
        {"1.5:00", false, 0}, {"1e3", false, 0},    {"", false, 0},       {":30", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so an accepted "0" that was never stored would show.
        double seconds = -1;
        EXPECT_EQ(ParseTimeSeconds(c.text, seconds), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds);
        }
    }
}

TEST(SourceOptions, CommandLine)
{
    CliOptions options;
    std::string error;
    // Mixes "--name=value" with "--name value", and gives --key a negative second number, which
    // must not be read as an option.
    ASSERT_TRUE(Parse({"clip.mp4", "--frames=40", "--start", "0:02", "--end=9.5", "--key", "412,-380.5",
                       "--crop", "100x50+1+2", "--align"},
                      options, error))
        << error;
    EXPECT_EQ(options.source.pick.frames, 40);
    EXPECT_DOUBLE_EQ(options.source.pick.start, 2.0);
    EXPECT_DOUBLE_EQ(options.source.pick.end, 9.5);
    EXPECT_TRUE(options.source.keyGiven);
    EXPECT_DOUBLE_EQ(options.source.keyFirst, 412.0);
    EXPECT_DOUBLE_EQ(options.source.keyLast, -380.5);
    EXPECT_EQ(options.source.crop, (CropRect{100, 50, 1, 2}));
    EXPECT_TRUE(options.source.align);

    struct Refused {
        std::vector<std::string> args;
        const char* error;
    };
    const Refused refused[] = {
        {{"set", "--shift", "1", "--key", "1,2"}, "--shift and --key cannot be used together"},
        {{"set", "--frames", "3", "--every", "2"}, "--frames and --every cannot be used together"},
        {{"set", "--start", "5", "--end", "4"}, "--end must come after --start"},
        {{"set", "--frames", "0"}, "--frames takes a number of frames from 1, not '0'"},
        {{"set", "--shift", "nan"}, "--shift takes pixels per image, not 'nan'"},
        {{"set", "--key", "12"}, "--key takes X1,X2 (the point's x in the first and the last image), not '12'"},
    };
    // `options` and `error` carry over from row to row; as each row expects a different message,
    // one left from an earlier row fails the comparison.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.error);
        EXPECT_FALSE(Parse(r.args, options, error));
        EXPECT_EQ(error, r.error);
    }
}

}  // namespace
