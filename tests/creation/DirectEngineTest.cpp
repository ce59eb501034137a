// The direct engine against the channel-file engine and against brute force.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "creation/ChannelMix.h"
#include "creation/DirectEngine.h"
#include "creation/DirectMemory.h"
#include "creation/DirectViews.h"
#include "creation/PixelSwap.h"
#include "creation/SetSource.h"
#include "creation/ViewMap.h"
#include "platform/Resample.h"
#include "previewfile/PreviewFile.h"
#include "tests/creation/RunRecorder.h"
#include "tests/creation/SceneImage.h"
#include "tests/support/ImageWriters.h"
#include "tests/support/TestSupport.h"
#include "texture/TextureBlob.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunRecorder;
using testsupport::kStepBegin;
using testsupport::kStepEnd;
using testsupport::kStepLoading;
using testsupport::kStepSaving;
using testsupport::SceneImage;
using testsupport::TempDir;

// "v<n>" with the format's extension.
std::string ImageName(int n, ImageFormat f)
{
    // Formats other than PNG and BMP end up with .jpg, so TIFF, WebP and EXR tests build their own
    // names. The number is not padded; discovery lists v2 before v10, so image n keeps number n in
    // sets of ten or more.
    std::string name = "v";
    name += std::to_string(n);
    name += f == ImageFormat::PNG ? ".png" : f == ImageFormat::BMP ? ".bmp" : ".jpg";
    return name;
}

// A failed save ends only this helper, because ASSERT_TRUE returns from the function it stands in;
// the calling test goes on with an incomplete set.
void WriteSet(const TempDir& dir, ImageFormat format, int count, std::uint32_t w, std::uint32_t h)
{
    for (int n = 1; n <= count; ++n)
        ASSERT_TRUE(SceneImage(n, w, h).Save(dir.File(ImageName(n, format)), format));
}

// Discovery fills in the image count and the size in millimetres, and ComputeGeometry derives the
// remaining quantities from them, so the two calls must keep this order. EXPECT_TRUE is used
// because ASSERT_TRUE cannot stand in a function that returns a value.
ImageSetState Discover(const TempDir& dir)
{
    ImageSetState set;
    set.imageFolder = dir.Folder();
    testsupport::RecordingTextSink info;
    NullImageSink preview;
    EXPECT_TRUE(DiscoverImageSet(set, info, preview));
    ComputeGeometry(set);
    return set;
}

// A whole run of one engine on the set in `images`, into `output`.
std::vector<std::uint8_t> Create(const TempDir& images, const TempDir& output, CreationEngine engine,
                                 RunRecorder& rec, std::function<void(CreationRunState&)> arrange = {})
{
    CreationRunState state;
    state.imageSet.imageFolder = images.Folder();
    // Each engine has its own file name, so both can write into one output folder and neither
    // result replaces the other.
    state.previewPath = output.File(engine == CreationEngine::Direct ? "direct.trv" : "channel.trv");
    state.hooks.mixStartDelay = std::chrono::milliseconds(0);
    state.engine = engine;
    state.threads = 3;  // more threads than this machine may have cores, to mix the order
    // Runs after the defaults are set and before the run starts, so a test can override a setting
    // or hang hooks on the recorder. The state it receives is local to this function; hooks that
    // keep a reference to it are valid only during this run.
    if (arrange)
        arrange(state);
    RunPreviewCreation(state, rec.Sinks());
    EXPECT_FALSE(state.inProgress);
    // A missing preview is returned as an empty vector, which the tests for stopped and failing
    // runs take as proof that no file was left.
    return fs::exists(state.previewPath) ? testsupport::ReadFileBytes(state.previewPath) : std::vector<std::uint8_t>{};
}

TEST(DirectEngine, BothEnginesMakeTheSameFile)
{
    struct Case {
        ImageFormat format;
        int count;
        std::uint32_t w, h;
        const char* what;
    };
    const Case cases[] = {
        {ImageFormat::PNG, 2, 40, 24, "two images; no resampling"},
        {ImageFormat::BMP, 5, 37, 21, "odd count; sides not multiples of 8, both grow"},
        {ImageFormat::JPG, 6, 800, 60, "even count; both sides shrink"},
        {ImageFormat::PNG, 4, 30, 900, "portrait"},
        {ImageFormat::BMP, 3, 1000, 5, "width shrinks, height grows"},
        {ImageFormat::JPG, 93, 64, 20, "93 images"},
    };
    for (const Case& c : cases) {
        TempDir images, output;
        WriteSet(images, c.format, c.count, c.w, c.h);
        RunRecorder direct, channel;
        // Both runs read the same images, and the results are compared as whole files. The
        // non-empty check below matters, since two runs that both failed would give two equal
        // empty vectors.
        const auto a = Create(images, output, CreationEngine::Direct, direct);
        const auto b = Create(images, output, CreationEngine::ChannelFiles, channel);
        ASSERT_FALSE(a.empty()) << c.what;
        EXPECT_TRUE(CheckPreviewBytes(a.data(), a.size()).ok) << c.what;
        EXPECT_TRUE(a == b) << c.what;
        EXPECT_TRUE(direct.messages.Messages().empty()) << c.what;
        EXPECT_EQ(direct.previewReady.calls, 1) << c.what;
        EXPECT_EQ(direct.steps.Texts(),
                  (std::vector<std::string>{kStepBegin, kStepLoading, kStepSaving, kStepEnd}))
            << c.what;
        // The exact listing also proves that neither engine left a temporary file beside its
        // preview.
        EXPECT_EQ(testsupport::FolderEntries(output.Path()), (std::vector<std::string>{"channel.trv", "direct.trv"})) << c.what;
        // Every bar moved: images decoded, resampled, encoded; blobs written.
        for (int bar = 0; bar < 4; ++bar) {
            // The full position is searched for anywhere in the calls rather than at the end,
            // because a bar can go back to "pos 0" when a run ends, as the stop test below
            // expects. For the 93-image case it is "pos 93" on the first three bars and "pos 640"
            // on the last.
            const auto calls = direct.progress[bar].Calls();
            const std::string full = "pos " + std::to_string(bar < 3 ? c.count : 640);
            EXPECT_NE(std::find(calls.begin(), calls.end(), full), calls.end()) << c.what << " bar " << bar;
        }
    }
}

// The same pixels in every format a set may have give the PNG set's preview,
// byte for byte: the formats reach the engine as the same pixels.
TEST(DirectEngine, EveryFormatMakesThePreviewOfItsPngSet)
{
    using testsupport::TiffKind;
    constexpr int kCount = 4;
    constexpr std::uint32_t kW = 64, kH = 32;
    // Makes a writer for one kind of TIFF. The kind is captured by value because the returned
    // lambda outlives this call. As the case labels show, its fields are the bits per sample, the
    // compression, then flags for tiles, alpha and separate planes.
    const auto tiff = [](TiffKind kind) {
        return [kind](const std::string& path, const Image& image) { return testsupport::WriteTiff(path, image, kind); };
    };
    const struct {
        const char* what;
        const char* ext;
        std::function<bool(const std::string&, const Image&)> write;
    } cases[] = {
        {"TIFF 8-bit, LZW", "tif", tiff({8, testsupport::TiffCompression::Lzw, false, false, false})},
        {"TIFF 16-bit, Deflate", "TIFF", tiff({16, testsupport::TiffCompression::Deflate, false, false, false})},
        {"TIFF 8-bit, tiled, with alpha", "tiff", tiff({8, testsupport::TiffCompression::Deflate, true, true, false})},
        {"TIFF 16-bit, tiled, planes apart", "tif", tiff({16, testsupport::TiffCompression::Lzw, true, false, true})},
        {"WebP lossless", "webp",
         [](const std::string& path, const Image& image) {
             testsupport::WriteFileBytes(path, testsupport::EncodeWebp(image, true));
             return true;
         }},
        {"EXR float", "exr", [](const std::string& path, const Image& image) { return testsupport::WriteExr(path, image, false); }},
    };
    TempDir pngSet, output;
    WriteSet(pngSet, ImageFormat::PNG, kCount, kW, kH);
    RunRecorder pngRun;
    // This run is the reference for all the cases: SceneImage gives the same pixels for the same
    // n, w and h, so only the file format differs between the sets.
    const auto expected = Create(pngSet, output, CreationEngine::Direct, pngRun);
    ASSERT_FALSE(expected.empty());
    for (const auto& c : cases) {
        TempDir images, out;
        for (int n = 1; n <= kCount; ++n)
        {
            std::string name = "v";
            name += std::to_string(n);
            name += '.';
            name += c.ext;
            ASSERT_TRUE(c.write(images.File(name), SceneImage(n, kW, kH))) << c.what;
        }
        RunRecorder rec;
        const auto made = Create(images, out, CreationEngine::Direct, rec);
        EXPECT_TRUE(made == expected) << c.what;
        EXPECT_TRUE(rec.messages.Messages().empty()) << c.what;

        // Image 3 cut in half: the run ends naming it.
        std::string third = "v3.";
        third += c.ext;
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(images.File(third));
        // The file keeps its name, so it still counts as image 3 of 4. It is not the middle image
        // that discovery shows, which is number 4 / 2 = 2.
        testsupport::WriteFileBytes(images.File(third), {bytes.begin(), bytes.begin() + bytes.size() / 2});
        RunRecorder cut;
        // A new output folder is needed because the earlier one already holds direct.trv from the
        // complete set, and Create could read that back as the result of this run.
        TempDir none;
        EXPECT_TRUE(Create(images, none, CreationEngine::Direct, cut).empty()) << c.what;
        const auto messages = cut.messages.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_NE(messages[0].find(images.File(third)), std::string::npos) << c.what << ": " << messages[0];
    }
}

// The map against the swap and the mixing themselves, run on images whose
// pixels say where they come from: red is the image number, green the
// column, blue the row.
TEST(DirectEngine, MapMatchesTheSwapAndTheMixing)
{
    struct Geometry {
        int count;
        std::uint32_t w, h;
    };
    // The cases cover odd and even counts, the smallest set of two images, a width of 300 that
    // does not fit in one colour byte, and an image only 7 columns wide.
    for (const Geometry& geo : {Geometry{5, 40, 3}, Geometry{93, 120, 2}, Geometry{2, 300, 2}, Geometry{12, 7, 3}}) {
        TempDir dir;
        for (int n = 1; n <= geo.count; ++n) {
            Image img;
            ASSERT_TRUE(img.Create(geo.w, geo.h));
            // Red and blue both start at 1, so no source pixel is black. A black pixel in a view
            // can therefore only mean that no image feeds it.
            for (std::uint32_t y = 0; y < geo.h; ++y)
                for (std::uint32_t x = 0; x < geo.w; ++x)
                    img.SetPixelColor(x, y, RgbColor{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(x),
                                                     static_cast<std::uint8_t>(y + 1)});
            ASSERT_TRUE(img.Save(dir.File(ImageName(n, ImageFormat::PNG)), ImageFormat::PNG));
        }
        CreationRunState state;
        state.imageSet = Discover(dir);
        RunRecorder rec;
        const CreationSinks sinks = rec.Sinks();
        const RunControl run = state.Control(sinks);
        const LoadedPlanes loaded = LoadColorPlanes(state.imageSet, run);
        ASSERT_EQ(loaded.result, PlaneLoad::Loaded);
        const StripMap strips(state.imageSet.geometry);
        Event done;
        // Each swap writes a channel file that the mixing below reads, so a colour must be swapped
        // before it is mixed.
        for (Colour c : kColours)
            SwapChannel(loaded.planes, strips, ChannelFilePath(dir.Folder(), c), run, c, done);
        // Each MixChannel call adds one colour to these same images. The pixels are complete only
        // after all three calls, and places that no image feeds keep the black of a new image.
        std::vector<ViewEntry> views(kViewCount);
        for (ViewEntry& e : views) {
            e.image = std::make_unique<Image>();
            ASSERT_TRUE(e.image->Create(geo.w, geo.h));
        }
        for (Colour c : kColours)
            MixChannel(ChannelFilePath(dir.Folder(), c), views, run, c, done);
        // Failures inside the swap or the mixing are reported through this flag, so it is checked
        // before any pixel is trusted.
        ASSERT_FALSE(state.runFailed);

        const ViewSourceMap map(state.imageSet.geometry);
        int black = 0, mapped = 0;
        for (std::int32_t v = 0; v < kViewCount; ++v) {
            const Image& view = *views[static_cast<std::size_t>(v)].image;
            for (std::uint32_t y = 0; y < geo.h; ++y)
                for (std::uint32_t x = 0; x < geo.w; ++x) {
                    const RgbColor p = view.GetPixelColor(x, y);
                    // The source depends on the view and the column but not on the row. It is a
                    // zero-based image index, or negative where the view stays black; index 4
                    // stands for image 5, whose red value is 5.
                    const std::int32_t s = map.Source(v, static_cast<std::int32_t>(x));
                    if (s < 0) {
                        ++black;
                        ASSERT_TRUE(p.red == 0 && p.green == 0 && p.blue == 0) << v << " " << x << " " << y;
                    } else {
                        ++mapped;
                        ASSERT_EQ(p.red, s + 1) << v << " " << x;
                        // Green was stored in one byte and wraps in the 300-column case: column
                        // 299 is stored as 43. The expected value is cast in the same way.
                        ASSERT_EQ(p.green, static_cast<std::uint8_t>(x)) << v << " " << x;
                        ASSERT_EQ(p.blue, y + 1) << v << " " << x;
                    }
                }
        }
        // Both kinds of pixel must occur, or one branch of the comparison above would have passed
        // without testing anything.
        EXPECT_GT(black, 0);
        EXPECT_GT(mapped, 0);
        for (Colour c : kColours)
            fs::remove(ChannelFilePath(dir.Folder(), c));
    }
}

// A reader's bar moves as its blocks are read, before the batch they belong
// to is written into the views, and still ends on the last column.
TEST(DirectEngine, MixingBarMovesAsBlocksAreRead)
{
    constexpr std::uint32_t kWidth = 300, kHeight = 2;  // more columns than one batch
    TempDir dir;
    for (int n = 1; n <= 5; ++n) {
        Image img;
        ASSERT_TRUE(img.Create(kWidth, kHeight));
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                img.SetPixelColor(x, y, RgbColor{static_cast<std::uint8_t>(n), 1, 1});
        ASSERT_TRUE(img.Save(dir.File(ImageName(n, ImageFormat::PNG)), ImageFormat::PNG));
    }
    CreationRunState state;
    state.imageSet = Discover(dir);
    RunRecorder rec;
    const CreationSinks sinks = rec.Sinks();
    const RunControl run = state.Control(sinks);
    const LoadedPlanes loaded = LoadColorPlanes(state.imageSet, run);
    ASSERT_EQ(loaded.result, PlaneLoad::Loaded);
    const StripMap strips(state.imageSet.geometry);
    Event done;
    // One colour is enough here. The images have red values 1 to 5, so any red above zero in a
    // view shows that mixing has written there.
    SwapChannel(loaded.planes, strips, ChannelFilePath(dir.Folder(), Colour::Red), run, Colour::Red, done);
    std::vector<ViewEntry> views(kViewCount);
    for (ViewEntry& e : views) {
        e.image = std::make_unique<Image>();
        ASSERT_TRUE(e.image->Create(kWidth, kHeight));
    }
    // The first block fills the last column of the views.
    const auto lastColumnWritten = [&] {
        // All views are searched because the last column of a single view may have no source image
        // and stay black even after mixing.
        for (const ViewEntry& e : views)
            for (std::uint32_t y = 0; y < kHeight; ++y)
                if (e.image->GetPixelColor(kWidth - 1, y).red != 0)
                    return true;
        return false;
    };
    // Starts as the failing value, so the check below can pass only if the hook really looked at
    // the views and found the column unwritten.
    bool writtenAtFirstPos = true;
    bool sawFirstPos = false;
    // The hook is set after the swap, so positions reported while loading or swapping cannot
    // trigger it. It looks at the views on the first "pos 0" only, while the mixing is still under
    // way.
    rec.progress[0].onPos = [&](int pos) {
        if (pos == 0 && !sawFirstPos) {
            sawFirstPos = true;
            writtenAtFirstPos = lastColumnWritten();
        }
    };
    // The recorder keeps calls from the earlier stages too, so their number is noted here and
    // skipped when the mixing's own calls are compared.
    const std::size_t swapCalls = rec.progress[0].Calls().size();
    MixChannel(ChannelFilePath(dir.Folder(), Colour::Red), views, run, Colour::Red, done);
    ASSERT_FALSE(state.runFailed);
    ASSERT_TRUE(sawFirstPos);
    EXPECT_FALSE(writtenAtFirstPos);
    EXPECT_TRUE(lastColumnWritten());
    // One range call is followed by one position for each column, 301 entries for 300 columns. The
    // last is "pos 299", not "pos 300".
    std::vector<std::string> expected{"range 0.." + std::to_string(kWidth)};
    for (std::uint32_t x = 0; x < kWidth; ++x)
        expected.push_back("pos " + std::to_string(x));
    const std::vector<std::string> calls = rec.progress[0].Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(swapCalls), calls.end()), expected);
    fs::remove(ChannelFilePath(dir.Folder(), Colour::Red));
}

// A view assembled from the images and then passed vertically equals the
// same assembly of the images' own vertical passes.
TEST(DirectEngine, VerticalPassCommutesWithTheMosaic)
{
    // The two orders can agree because the source image depends on the view and column alone,
    // while the vertical pass combines values within a column. Every value that goes into one
    // result therefore comes from the same image.
    TempDir dir;
    WriteSet(dir, ImageFormat::PNG, 7, 90, 50);  // 90 x 50 -> 88 x 48: both passes shrink
    const ImageSetState set = Discover(dir);
    DirectViews views(set.geometry, set.imageCount);
    std::vector<Image> images;
    // Image indexes in DirectViews start at 0, while SceneImage numbers start at 1, so index b
    // holds scene b + 1.
    for (int b = 0; b < set.imageCount; ++b) {
        images.push_back(SceneImage(b + 1, 90, 50));
        ASSERT_TRUE(views.AddVertical(b, images.back()));
    }
    const ViewSourceMap map(set.geometry);
    const resample::Axis axis = resample::Axis::Make(50, views.Texture().height);
    // One row holds 90 pixels of 3 colour values, 270 in all, and the intermediate rows are packed
    // without gaps. Row 2, column 10, colour 1 is at 2 * 270 + 10 * 3 + 1 = 571.
    const std::size_t values = 90 * 3;
    // Takes the first and last views, the two on either side of the middle, and some between them.
    for (std::int32_t v : {0, 300, 640, 641, 1000, 1279}) {
        Image view;
        ASSERT_TRUE(view.Create(90, 50));
        for (std::uint32_t y = 0; y < 50; ++y)
            for (std::int32_t x = 0; x < 90; ++x) {
                const std::int32_t s = map.Source(v, x);
                if (s >= 0)
                    view.SetPixelColor(x, y, images[static_cast<std::size_t>(s)].GetPixelColor(x, y));
            }
        std::vector<resample::Intermediate> passed(values * views.Texture().height);
        resample::VerticalPass(axis, view.Row(0), values, values, passed.data(), values);
        for (std::size_t y = 0; y < views.Texture().height; ++y)
            for (std::int32_t x = 0; x < 90; ++x) {
                const std::int32_t s = map.Source(v, x);
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::size_t i = y * values + static_cast<std::size_t>(x) * 3 + c;
                    // Columns without a source were left black in the assembled view, and a
                    // vertical pass over black gives 0.
                    ASSERT_EQ(passed[i], s < 0 ? 0 : views.VerticalAt(s, x, static_cast<std::int32_t>(y), static_cast<int>(c)))
                        << v << " " << x << " " << y;
                }
            }
    }
}

// Every block column the engine copies equals that column of the view
// encoded whole; the blob with copies equals the blob encoded whole.
TEST(DirectEngine, CopiedBlockColumnsMatchTheWholeViewEncoded)
{
    struct Case {
        int count;
        std::uint32_t w, h;
        const char* what;
    };
    const Case cases[] = {
        {9, 800, 40, "shrinking"},
        {9, 37, 21, "growing"},
        {9, 40, 24, "no resampling"},
        {2, 120, 16, "two images"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteSet(dir, ImageFormat::PNG, c.count, c.w, c.h);
        const ImageSetState set = Discover(dir);
        DirectViews views(set.geometry, set.imageCount);
        for (int b = 0; b < set.imageCount; ++b) {
            // AddBlocks works on the vertical pass of the same image, so AddVertical comes first
            // for each index.
            ASSERT_TRUE(views.AddVertical(b, SceneImage(b + 1, c.w, c.h)));
            ASSERT_TRUE(views.AddBlocks(b));
        }
        const TextureSize t = views.Texture();
        // The texture is coded in tiles of 4 x 4 pixels with 8 bytes each; a texture 40 wide has
        // 10 block columns.
        const std::size_t tilesX = t.width / 4;
        // Each image's own picture, resampled and encoded whole by the kit.
        std::vector<std::vector<std::uint8_t>> own;
        TextureHeaderTemplate header;
        for (int b = 0; b < set.imageCount; ++b) {
            Image img = SceneImage(b + 1, c.w, c.h);
            ASSERT_TRUE(img.Resample(t.width, t.height));
            own.emplace_back(t.blobSize);
            EncodeTextureBlob(img, t.width, t.height, own.back().data(), header);
        }
        // Reference for block columns that no image feeds: an untouched, black image of the
        // texture's size, encoded in the same way as the others.
        std::vector<std::uint8_t> black(t.blobSize);
        {
            Image dark;
            ASSERT_TRUE(dark.Create(t.width, t.height));
            EncodeTextureBlob(dark, t.width, t.height, black.data(), header);
        }
        int copied = 0, fromImages = 0, blacks = 0;
        std::vector<std::int32_t> decisions;
        // Both ends of the view range are sampled closely, where block columns without a source
        // are to be expected, and the middle is sampled as well.
        for (std::int32_t v : {0, 1, 2, 400, 639, 640, 900, 1277, 1278, 1279}) {
            std::vector<std::uint8_t> whole(t.blobSize), reused(t.blobSize);
            // With false the whole view is encoded; with true, block columns are copied where
            // possible and their number is returned. The two blobs must not differ in a single
            // byte.
            views.ViewBlob(v, whole.data(), false, header);
            copied += views.ViewBlob(v, reused.data(), true, header);
            EXPECT_TRUE(whole == reused) << c.what << " view " << v;
            views.BlockColumnSources(v, decisions);
            for (std::size_t bx = 0; bx < tilesX; ++bx) {
                // A value of 0 or more is the image whose blocks fill the column, and -2 marks a
                // column that cannot be taken from one source. Other negative values mean a black
                // column.
                const std::int32_t s = decisions[bx];
                if (s == -2)
                    continue;
                (s < 0 ? blacks : fromImages) += 1;
                const std::vector<std::uint8_t>& from = s < 0 ? black : own[static_cast<std::size_t>(s)];
                for (std::size_t by = 0; by < t.height / 4u; ++by) {
                    // Tiles are stored row by row after the header. With 10 block columns, tile
                    // row 2 and block column 3 give tile 23, which starts 184 bytes past the
                    // header.
                    const std::size_t at = kTextureHeaderSize + (by * tilesX + bx) * 8;
                    ASSERT_TRUE(std::equal(whole.begin() + at, whole.begin() + at + 8, from.begin() + at))
                        << c.what << " view " << v << " block column " << bx << " from " << s;
                }
            }
        }
        EXPECT_GT(fromImages, 0) << c.what;
        EXPECT_GT(blacks, 0) << c.what;
        // Ties the engine's own count to its decisions: every column not marked -2 was copied, the
        // black ones included.
        EXPECT_EQ(copied, fromImages + blacks) << c.what;
    }
}

// In the run's order, with each vertical pass given back as soon as no view
// needs it (its buffer then holds a later image), every blob copied together
// from the images' blocks and the straddling block columns equals the view
// made whole.
TEST(DirectEngine, PlannedBlobsMatchTheWholeViews)
{
    struct Case {
        int count;
        std::uint32_t w, h;
        bool stillTop;  // the top rows the same in every image, as a still background
        unsigned planThreads;
        const char* what;
    };
    const Case cases[] = {
        {9, 800, 40, false, 1, "shrinking"},     {9, 37, 21, false, 2, "growing"},
        {9, 40, 24, true, 1, "no resampling"},   {2, 120, 16, false, 3, "two images"},
        {93, 64, 20, false, 1, "93 images"},     {93, 64, 20, false, 3, "93 images, planned on 3 threads"},
        {9, 800, 40, true, 2, "still background"},
    };
    for (const Case& c : cases) {
        const auto imageOf = [&c](int n) {
            Image image = SceneImage(n, c.w, c.h);
            // Rows h / 2 to h - 1 get colours made from x and y alone, so they are equal in every
            // image; with 24 rows these are rows 12 to 23. The casts wrap: column 21 gives 21 / 3
            // * 40 = 280, stored as 24. Without stillTop the loop does not run.
            for (std::uint32_t y = c.h / 2; c.stillTop && y < c.h; ++y)
                for (std::uint32_t x = 0; x < c.w; ++x)
                    image.SetPixelColor(x, y, {static_cast<std::uint8_t>(x * 7 + y * 13), static_cast<std::uint8_t>(x / 3 * 40), 9, 0});
            return image;
        };
        TempDir dir;
        // These files serve only to give discovery the count and size. The pixels used below come
        // from imageOf, so a still background need not be in the files.
        WriteSet(dir, ImageFormat::PNG, c.count, c.w, c.h);
        const ImageSetState set = Discover(dir);
        // This object keeps every vertical pass and is never planned, so it can encode any view
        // whole at the end. The other one follows the plan and gives its passes back along the
        // way.
        DirectViews whole(set.geometry, set.imageCount);
        DirectViews planned(set.geometry, set.imageCount);
        // The plan needs only the geometry and the image count, and is made before any image is
        // added. It fixes which straddling columns belong to each image's group and how long each
        // vertical pass must be kept.
        planned.Plan(c.planThreads);
        // However many threads plan, the plan is the same.
        DirectViews onOne(set.geometry, set.imageCount);
        onOne.Plan(1);
        ASSERT_EQ(planned.StraddleCount(), onOne.StraddleCount()) << c.what;
        for (int b = 0; b < set.imageCount; ++b) {
            ASSERT_EQ(planned.GroupSize(b), onOne.GroupSize(b)) << c.what << ", group " << b;
            ASSERT_EQ(planned.Reach(b), onOne.Reach(b)) << c.what << ", image " << b;
        }
        std::size_t made = 0;
        std::int32_t released = 0;
        std::int64_t taken = 0;
        for (int b = 0; b < set.imageCount; ++b) {
            const Image image = imageOf(b + 1);
            ASSERT_TRUE(whole.AddVertical(b, image));
            ASSERT_TRUE(planned.AddVertical(b, image));
            ASSERT_TRUE(planned.AddBlocks(b));
            // Group b can be made once images 0 to b are present. It must be made before the
            // release loop below, which may give back passes that this group reads.
            taken += planned.MakeStraddles(b, 0, planned.GroupSize(b));
            made += static_cast<std::size_t>(planned.GroupSize(b));
            // Passes are given back in index order, so one that is still needed holds back those
            // after it. If image 0 reaches 3 and image 1 reaches 2, both are released after image
            // 3.
            for (; released <= b && planned.Reach(released) <= b; ++released)
                planned.ReleaseVertical(released);
        }
        // The groups together must cover each planned straddle, and after the last image no pass
        // may still be waiting for release.
        EXPECT_EQ(made, planned.StraddleCount()) << c.what;
        EXPECT_EQ(released, set.imageCount) << c.what;
        // Straddling tiles of a still background take the images' blocks.
        if (c.stillTop) {
            EXPECT_GT(taken, 0) << c.what;
        }
        const std::size_t size = planned.Texture().blobSize;
        std::vector<std::uint8_t> expected(size), got(size);
        TextureHeaderTemplate header;
        for (std::int32_t k = 0; k < planned.StoredViews(); ++k) {
            // Blob numbers are not view numbers, so ViewOfBlob gives the view that the reference
            // has to encode. By now the planned object has released its passes and can assemble
            // from finished blocks only.
            whole.ViewBlob(DirectViews::ViewOfBlob(k), expected.data(), false, header);
            planned.AssembleBlob(k, got.data(), header);
            ASSERT_TRUE(got == expected) << c.what << ", blob " << k;
        }
    }
}

TEST(DirectEngine, StopAtEachStageAndAFailingImageLeaveNothingBehind)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir&, CreationRunState&, RunRecorder&)> arrange;
        std::vector<std::string> messages;  // with $ for the image folder
        std::vector<std::string> statuses;
    };
    // Builds a step that asks for a stop as soon as the given status text appears. It sets a hook
    // on the recorder that refers to the state of the current run.
    const auto stopAtStatus = [](const char* status) {
        return [status](const TempDir&, CreationRunState& s, RunRecorder& r) {
            r.steps.onText = [status, &s](const std::string& text) {
                if (text == status)
                    s.stopRequested = true;
            };
        };
    };
    // Position 1 is reported once the first item of that bar is finished, so the stop request
    // arrives in the middle of a stage. The bars are decoding, resampling, encoding and blob
    // writing, in that order.
    const auto stopAtBar = [](int bar) {
        return [bar](const TempDir&, CreationRunState& s, RunRecorder& r) {
            r.progress[bar].onPos = [&s](int pos) {
                if (pos == 1)
                    s.stopRequested = true;
            };
        };
    };
    // A run stopped during loading skips the saving status but still reports the end.
    const std::vector<std::string> loading = {kStepBegin, kStepLoading, kStepEnd};
    const std::vector<std::string> saving = {kStepBegin, kStepLoading, kStepSaving, kStepEnd};
    const Case cases[] = {
        {"loading begins", stopAtStatus(kStepLoading), {}, loading},
        {"first image decoded", stopAtBar(0), {}, loading},
        {"first image resampled", stopAtBar(1), {}, loading},
        {"first image encoded", stopAtBar(2), {}, loading},
        {"saving begins", stopAtStatus(kStepSaving), {}, saving},
        // Blobs are written as soon as they are made, while images load.
        {"first blob written", stopAtBar(3), {}, loading},
        // Its header reads (the set is checked by headers before the run),
        // its pixels do not.
        {"unreadable image",
         [](const TempDir& d, CreationRunState&, RunRecorder&) {
             std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(d.File("v7.png"));
             // In a PNG file the signature and the header chunk take 33 bytes, so 40 bytes keep
             // the image size and lose the pixel data. Image 7 is not the middle image of the 12,
             // which is number 6.
             bytes.resize(40);
             testsupport::WriteFileBytes(d.File("v7.png"), bytes);
         },
         {"Image 7 cannot be read: $v7.png"},
         loading},
        // Found by its header, before any work.
        {"image of another size",
         [](const TempDir& d, CreationRunState&, RunRecorder&) {
             ASSERT_TRUE(SceneImage(9, 30, 24).Save(d.File("v9.png"), ImageFormat::PNG));
         },
         {"Image 9 is 30 x 24 pixels, but the images of this set are 40 x 24: $v9.png"},
         {kStepEnd}},
    };
    for (const Case& c : cases) {
        TempDir images, output;
        WriteSet(images, ImageFormat::PNG, 12, 40, 24);
        RunRecorder rec;
        // The set is written before this call, so a case can damage or replace one of its files
        // just before the run begins.
        const auto bytes = Create(images, output, CreationEngine::Direct, rec,
                                  [&](CreationRunState& s) { c.arrange(images, s, rec); });
        std::vector<std::string> messages;
        for (const std::string& m : c.messages) {
            // The folder's path is known only at run time, so it is put in place of the $ sign.
            // Folder() ends with a separator, and the file name can follow directly.
            const std::size_t at = m.find('$');
            messages.push_back(m.substr(0, at) + images.Folder() + m.substr(at + 1));
        }
        EXPECT_TRUE(bytes.empty()) << c.what;
        EXPECT_TRUE(testsupport::FolderEntries(output.Path()).empty()) << c.what;  // no temporary file either
        EXPECT_EQ(rec.messages.Messages(), messages) << c.what;
        EXPECT_EQ(rec.steps.Texts(), c.statuses) << c.what;
        EXPECT_EQ(rec.previewReady.calls, 0) << c.what;
        // Both events are expected in every case, even when the set is refused before any work
        // starts.
        EXPECT_EQ(rec.events.calls, (std::vector<std::string>{"started", "ended"})) << c.what;
        // Every bar must have been set back to 0 at the end, including bars whose stage was never
        // reached.
        for (const auto& bar : rec.progress)
            EXPECT_EQ(bar.Calls().back(), "pos 0") << c.what;
        // The channel-file engine puts its files beside the images; here nothing but the PNG files
        // may be there.
        for (const auto& name : testsupport::FolderEntries(images.Path()))
            EXPECT_EQ(fs::path(name).extension(), ".png") << c.what;
    }
}

TEST(DirectEngine, ReadOnlyImageFolder)
{
    TempDir images, output;
    WriteSet(images, ImageFormat::PNG, 6, 40, 24);
    const auto before = testsupport::FolderEntries(images.Path());
    // This replaces all permission bits, leaving no write access. The execute bits stay because
    // files in a folder cannot be opened without them.
    fs::permissions(images.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    RunRecorder rec;
    const auto bytes = Create(images, output, CreationEngine::Direct, rec);
    // Restored before the checks, because the files in a folder cannot be deleted without write
    // permission on it.
    fs::permissions(images.Path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_TRUE(rec.messages.Messages().empty());
    EXPECT_TRUE(CheckPreviewBytes(bytes.data(), bytes.size()).ok);
    // Nothing was written there, whoever runs the test (root may write anyway).
    EXPECT_EQ(testsupport::FolderEntries(images.Path()), before);
}

}  // namespace
