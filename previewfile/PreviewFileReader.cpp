/*
 * Opens a preview from a path or takes one from memory, checks it in the constructor, then hands
 * out single blobs. CheckFailure turns the check into status_, which stays fixed afterwards; when
 * it is a failure, CheckLimits and ReadView return it at once. problem_ instead follows the latest
 * failing step, and Describe adds it to the words for the code. ReadView does not consult
 * CheckLimits, so a caller bound by memory or texture size asks that first.
 */
#include "previewfile/PreviewFileReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "previewfile/PreviewLimits.h"

namespace {

// A reason as a sentence of its own.
std::string CapitalisedSentence(std::string text)
{
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// Why `path` could not be opened as a regular file; `error` is the errno of
// the open. The check keeps the short form of the same reason.
PreviewReadStatus OpenFailure(const std::string& path, int error, PreviewFileCheck& check)
{
    check.problem = error == EINVAL ? std::string("not a regular file")
                                    : "the file cannot be opened: " + std::string(std::strerror(error));
    if (error == ENOENT)
        return {PreviewReadErrc::NotFound, error};
    if (error == EINVAL) {
        // Only for the message: the name is not read through.
        struct stat st {};
        // A failing stat, for instance because the name has gone since the open, counts as
        // NotRegular.
        const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return folder ? PreviewReadErrc::Folder : PreviewReadErrc::NotRegular;
    }
    return {PreviewReadErrc::CannotOpen, error};
}

PreviewReadStatus CheckFailure(const PreviewFileCheck& check)
{
    if (check.ok)
        return {};
    // A file too short for the 14-byte header is NotPreview; one with a header that fails a later
    // check is Damaged.
    return check.headerRead ? PreviewReadErrc::Damaged : PreviewReadErrc::NotPreview;
}

// `detail` adds to the words where there is one.
std::string DescribeWith(const PreviewReadStatus& status, const std::string& detail)
{
    const auto withDetail = [&](const char* words) {
        return detail.empty() ? std::string(words) + "." : std::string(words) + ": " + detail + ".";
    };
    switch (status.Code()) {
    case PreviewReadErrc::None: return {};
    case PreviewReadErrc::NotFound: return "The file was not found.";
    case PreviewReadErrc::Folder: return "This is a folder, not a preview file.";
    case PreviewReadErrc::NotRegular: return "This is not a regular file.";
    case PreviewReadErrc::CannotOpen: return WithSystemReason("The file cannot be opened", status.SystemError()) + ".";
    case PreviewReadErrc::NotPreview: return withDetail("This is not a preview file");
    case PreviewReadErrc::Damaged: return withDetail("This is not a preview file, or it was cut short");
    // The detail is a whole clause here and replaces the stock words: "it holds 1 view; a preview
    // shows 2 to 640" becomes "It holds 1 view; a preview shows 2 to 640."
    case PreviewReadErrc::TooLarge:
        return detail.empty() ? "The preview is too large to show." : CapitalisedSentence(detail);
    case PreviewReadErrc::CutShort: return "The file was cut short while it was read.";
    case PreviewReadErrc::NoSuchView: return detail.empty() ? "The file has no such view." : "The file has no view " + detail + ".";
    }
    return "unknown error";
}

}  // namespace

std::string Describe(const PreviewReadStatus& status) { return DescribeWith(status, {}); }

std::string Describe(const PreviewReadStatus& status, const PreviewFileReader& reader)
{
    return DescribeWith(status, reader.Problem());
}

PreviewFileReader::PreviewFileReader(const std::string& path) : file_(OpenRegularFileForReading(path))
{
    if (file_.Get() < 0) {
        // errno has to be read before another call can overwrite it. problem_ stays empty on this
        // path: the code's own words, and for CannotOpen the system's reason, say enough.
        status_ = OpenFailure(path, errno, check_);
        return;
    }
    check_ = CheckPreviewDescriptor(file_.Get());
    status_ = CheckFailure(check_);
    problem_ = check_.problem;
}

PreviewFileReader::PreviewFileReader(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(data == nullptr ? 0 : size)
{
    check_ = CheckPreviewBytes(data_, size_);
    status_ = CheckFailure(check_);
    problem_ = check_.problem;
}

PreviewReadStatus PreviewFileReader::CheckLimits(std::uint64_t availableBytes, std::uint32_t maxTextureSide)
{
    if (!status_)
        return status_;
    std::string problem = PreviewShowProblem(check_.header, availableBytes, maxTextureSide);
    if (problem.empty())
        return {};
    // status_ is left as it was, so ReadView still works after TooLarge; honouring the limit is up
    // to the caller.
    problem_ = std::move(problem);
    return PreviewReadErrc::TooLarge;
}

PreviewReadStatus PreviewFileReader::ReadView(std::uint32_t index, std::vector<std::uint8_t>& blob)
{
    if (!status_)
        return status_;
    if (index >= check_.header.viewCount) {
        problem_ = std::to_string(index);
        return PreviewReadErrc::NoSuchView;
    }
    const std::uint32_t blobSize = check_.header.blobSize;
    // Widened before multiplying, as a late blob can start beyond 4 GB. With a blobSize of 129728,
    // blob 2 starts at 14 + 259456 = 259470.
    const std::uint64_t offset = kPreviewFileHeaderSize + std::uint64_t{index} * blobSize;
    blob.assign(blobSize, 0);
    if (file_.Get() < 0) {
        // Checked: the bytes hold every blob the header describes.
        std::memcpy(blob.data(), data_ + offset, blobSize);
        return {};
    }
    if (!ReadPreviewBytesAt(file_.Get(), offset, blob.data(), blob.size())) {
        // Drops the detail of an earlier failure, such as a refused index, which does not explain
        // this one.
        problem_.clear();
        return PreviewReadErrc::CutShort;
    }
    return {};
}

PreviewFileCheck CheckPreviewFile(const std::string& path) { return PreviewFileReader(path).Check(); }
