#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "creation/Geometry.h"
#include "creation/SetSourceOptions.h"
#include "platform/ImageError.h"
#include "platform/ImageFormat.h"

// Pattern and report line of each format.
const char* PatternOf(ImageFormat format);
const char* ReportLineOf(ImageFormat format);

// The last line of the report of an EXR set: its values are linear light,
// the engines take them as sRGB.
inline constexpr const char* kExrLinearText = "EXR linear light converted to sRGB\r\n";

inline constexpr const char* kImagesNotFoundText = "Images in image path folder are not found.";

// Refusals of an image of the set, shared by discovery and both engines.
inline constexpr const char* kImageUnreadableText = "Image %d cannot be read: %s";
inline constexpr const char* kImageMemoryText = "Not enough memory to load image %d: %s";
inline constexpr const char* kImageSizeText = "Image %d is %u x %u pixels, but the images of this set are %d x %d: %s";

// The current image set and its geometry. The Create Preview dialog owns one
// of these; during a run the worker reads it at every stage, so nothing may
// change it until the run has ended.
struct ImageSetState {
    std::string imageFolder;                   // normally ends in '/'
    ImageFormat imageFormat = ImageFormat::BMP;
    std::int32_t imageCount = 0;
    HologramGeometry geometry;
    // Take the files in the opposite order: image 1 is the last file of the
    // listing, so a set rendered from right to left needs no renaming.
    bool reverseOrder = false;
    // Files of the other formats in the folder, left out of the set;
    // set by DiscoverImageSet.
    std::int32_t leftOutCount = 0;
    // Entries of the folder that match a pattern but are no image: hidden
    // files (".name") and what is not a regular file (folders, dangling or
    // looping links); set by DiscoverImageSet.
    std::int32_t skippedCount = 0;
    // How reading the middle image went, set by DiscoverImageSet: why a set
    // whose middle image is 0 x 0 is refused.
    ImageStatus middleImage;
    // The size most of the set's images share, from their headers (0 x 0
    // when none could be read), and why the set cannot be made from its
    // images: the first image that cannot be read or has another size, with
    // the others in the detail. Empty when every header reads alike.
    std::uint32_t setWidth = 0;
    std::uint32_t setHeight = 0;
    std::string imageProblem;
    std::string imageProblemDetail;
    // A video instead of the folder's files, and the crop, shift and
    // alignment, as asked; and how discovery planned to take them.
    SetSourceOptions source;
    SetSourcePlan plan;
    // The set's files as discovery listed them, for the folder and format
    // it listed them for: the run takes image n from this list, so a file
    // added or removed meanwhile shifts no image onto another file, and the
    // folder is not listed again for every image.
    std::vector<std::string> listedNames;
    std::string listedFolder;
    ImageFormat listedFormat = ImageFormat::BMP;

    std::string Pattern() const { return PatternOf(imageFormat); }
};

// The images of a folder for a pattern, in listing order: the entries that
// match, less hidden files and what is not a regular file (counted in
// `skipped` when given).
std::vector<std::string> ListImageEntries(const std::string& folder, const std::string& pattern,
                                          std::int32_t* skipped = nullptr);

// Number of images (as ListImageEntries lists them) for folder + pattern.
std::int32_t CountMatches(const std::string& folder, const std::string& pattern);

// folder + the name of image number n (from 1), or "" when there is none.
std::string ImagePath(const std::string& folder, const std::string& pattern, std::int64_t n);

// Image number n (from 1) of the set in the set's order (reverseOrder
// honoured), or "" when there is none. Every engine reads its images
// through this. For a video set: the video's path and which frame.
std::string SetImagePath(const ImageSetState& set, std::int64_t n);

// The name of image n (from 1) of a video set in messages: the video's
// path and the frame's number in the video.
std::string VideoFrameName(const ImageSetState& set, std::int64_t n);

// Which image of the files or frames (from 0, in listing order) is image b
// (from 0) of the set.
inline std::int32_t StoredIndex(const ImageSetState& set, std::int32_t b)
{
    return set.reverseOrder ? set.imageCount - 1 - b : b;
}

// Which way the images run, for reports: image 1 is the leftmost camera
// position, or the rightmost when the order is reversed.
std::string ViewpointOrderText(const ImageSetState& set);

// "" when the folder held only the set's format, otherwise how many files of
// the other formats were left out (and how many entries were no images).
std::string LeftOutText(const ImageSetState& set);

// Fills the remaining geometry fields; follows a successful DiscoverImageSet.
inline void ComputeGeometry(ImageSetState& state) { ComputeGeometry(state.geometry, state.imageCount); }

// The report of an image set as the info box shows it (with \r\n line ends).
std::string ImageSetReport(std::int32_t count, ImageFormat format, std::uint32_t width, std::uint32_t height);
// Its last lines: the hologram's size at each holopixel size.
std::string HologramSizeReport(std::uint32_t width, std::uint32_t height);

// The suggested preview name of an image folder: the folder's last name,
// found by walking back from the character before the last one (normally the
// trailing separator) to the previous '/'. Shorter than two characters gives
// empty text.
std::string DefaultPreviewName(const std::string& imageFolder);
