/*
 * Turns the status of a preview write into words for people, taken from a table kept in the order
 * of the codes.
 */
#include "previewfile/PreviewWriteError.h"

#include <iterator>

namespace {

// In the order of PreviewWriteErrc.
constexpr const char* kWords[] = {"no error", "the file may not be replaced", "the file already exists",
                                  "the file cannot be created",
                                  "the file cannot be written", "the finished file cannot take its name",
                                  "the run was stopped", "the views cannot be stored in a preview file",
                                  "there is not enough memory"};

// Catches a code added at the end without its words, but not two entries in the wrong order.
static_assert(std::size(kWords) == static_cast<std::size_t>(PreviewWriteErrc::OutOfMemory) + 1);

}  // namespace

std::string Describe(const PreviewWriteStatus& status)
{
    return DescribeStatus(status, kWords, PreviewWriteErrc::OutOfMemory);
}
