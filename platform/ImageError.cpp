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

}  // namespace

std::string Describe(const ImageStatus& status)
{
    static_assert(std::size(kWords) == static_cast<std::size_t>(ImageErrc::NoModule) + 1);
    // The system's words add nothing to "does not exist".
    if (status.Code() == ImageErrc::NotFound)
        return kWords[static_cast<int>(ImageErrc::NotFound)];
    if (status.Code() == ImageErrc::TooLarge)
        return std::string(kWords[static_cast<int>(ImageErrc::TooLarge)]) + " (at most " +
               std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels)";
    // The loader's words name the module's file and what failed.
    if (status.Code() == ImageErrc::NoModule) {
        const std::string problem = LastModuleProblem();
        if (!problem.empty())
            return problem;
    }
    return DescribeStatus(status, kWords, ImageErrc::OutOfMemory);
}
