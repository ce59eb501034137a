/*
 * Turns an export's status into a sentence for people, from a table indexed by the error code,
 * except that a module that failed to load is told in the loader's own words when there are any.
 */
#include "export/ExportStatus.h"

#include <iterator>

#include "platform/Module.h"

namespace {

// In the order of ExportErrc.
constexpr const char* kWords[] = {
    "no error",
    "the preview file is not there",
    "the preview file cannot be read",
    "not a preview file (not a regular file, or empty)",
    "not a whole preview file",
    "the preview file holds no views",
    "the textures are too large",
    "the preview holds no such view",
    "the export's options are out of range",
    "there is not enough memory",
    "the image cannot be encoded",
    "the image cannot be written",
    "the image already exists",
    "the export was stopped",
    "a module of the program cannot be loaded",
    "the preview file changed while it was being exported (it was rewritten or cut short meanwhile); "
    "nothing was written. Export again once the file is whole",
    "the proof sheet would be more than 16384 pixels a side: take fewer columns or rows, or narrower cells",
    "there is not enough memory to encode a video this large: take a smaller width",
};
// Compares only the count, so a swapped pair of entries goes unnoticed. VideoMemory stands for the
// last code: one added after it must be named here, or its missing words are not caught.
static_assert(std::size(kWords) == static_cast<std::size_t>(ExportErrc::VideoMemory) + 1);

}  // namespace

std::string Describe(const ExportStatus& status)
{
    // The loader's words name the module's file and what failed.
    if (status.Code() == ExportErrc::NoModule) {
        // With no words from the loader, the table's general line for NoModule is used below.
        const std::string problem = LastModuleProblem();
        if (!problem.empty())
            return problem;
    }
    return DescribeStatus(status, kWords, ExportErrc::OutOfMemory);
}
