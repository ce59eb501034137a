/*
 * Turns an ImageStatus into words for the user. Two tables hold the phrases, one indexed by the
 * error code and one by the kind of unreadable file carried in the status detail. Describe handles
 * the codes that have something more specific to say and passes the rest, with the first table, to
 * DescribeStatus.
 */
#include "platform/ImageError.h"

#include <iterator>

#include "platform/ImageLimits.h"
#include "platform/Module.h"

namespace {

// In the order of ImageErrc.
constexpr const char* kWords[] = {
    "no error", "the file does not exist", "it is not a regular file", "the file ends too early",
    "the image is too large", "the file uses a kind of image that cannot be read",
    "the file is damaged or not an image of its kind", "there is not enough memory",
    "the file cannot be read or written", "the file is an animation, not a still image",
    "a module of the program cannot be loaded"};

// In the order of UnreadKind: what the file is, then what to do.
constexpr const char* kUnreadKinds[] = {
    nullptr,
    "a BMP with an OS/2 2 header; save it as a Windows BMP",
    "a BMP compressed with run-length coding (RLE); save it uncompressed",
    "a compressed BMP (JPEG or PNG inside, or bit fields); save it uncompressed",
    "a BMP of a colour depth not read here (1, 4, 8, 16, 24 and 32 bits a pixel are); save it at 24 bits",
    "a JPEG in CMYK colours, as for print; save it in RGB",
    "a JPEG with arithmetic or lossless coding; save it as a baseline or progressive JPEG",
    "an EXR without R, G, B or Y channels; save it with colour channels",
    "an EXR with channels at a fraction of the resolution (luminance and chroma); save it as RGB",
    "a deep EXR, with several samples a pixel; save it flattened",
};

}  // namespace

std::string Describe(const ImageStatus& status)
{
    // Compares only the table's length with the last enumerator, not the order of the words. A new
    // code needs its phrase at the same position, and one added after NoModule must also be named
    // here.
    static_assert(std::size(kWords) == static_cast<std::size_t>(ImageErrc::NoModule) + 1);
    // The system's words add nothing to "does not exist".
    if (status.Code() == ImageErrc::NotFound)
        return kWords[static_cast<int>(ImageErrc::NotFound)];
    // The limits are put in from the constants, so the message follows when they change.
    if (status.Code() == ImageErrc::TooLarge)
        return std::string(kWords[static_cast<int>(ImageErrc::TooLarge)]) + " (at most " +
               std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels)";
    // The loader's words name the module's file and what failed.
    if (status.Code() == ImageErrc::NoModule) {
        const std::string problem = LastModuleProblem();
        // With no recorded problem, the general words at the end are used.
        if (!problem.empty())
            return problem;
    }
    if (status.Code() == ImageErrc::Unsupported) {
        static_assert(std::size(kUnreadKinds) == static_cast<std::size_t>(UnreadKind::ExrDeep) + 1);
        const auto kind = static_cast<std::size_t>(status.Detail());
        // Kind 0 has a null entry that must not be appended to a string. A negative detail turns
        // into a huge unsigned value, so the upper bound refuses it too.
        if (kind > 0 && kind < std::size(kUnreadKinds))
            return std::string(kWords[static_cast<int>(ImageErrc::Unsupported)]) + ": " + kUnreadKinds[kind];
    }
    return DescribeStatus(status, kWords, ImageErrc::OutOfMemory);
}
