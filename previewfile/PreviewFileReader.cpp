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
    const std::string reason = std::strerror(error);
    check.problem = error == EINVAL ? std::string("not a regular file") : "the file cannot be opened: " + reason;
    if (error == ENOENT)
        return PreviewReadStatus(PreviewReadError::notFound, reason, error);
    if (error == EINVAL) {
        // Only for the message: the name is not read through.
        struct stat st {};
        const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return PreviewReadStatus(folder ? PreviewReadError::folder : PreviewReadError::notRegular, check.problem);
    }
    return PreviewReadStatus(PreviewReadError::cannotOpen, reason, error);
}

PreviewReadStatus CheckFailure(const PreviewFileCheck& check)
{
    if (check.ok)
        return {};
    return PreviewReadStatus(check.headerRead ? PreviewReadError::damaged : PreviewReadError::notPreview, check.problem);
}

}  // namespace

std::string PreviewReadMessage(const PreviewReadStatus& status)
{
    switch (status.Error()) {
    case PreviewReadError::none: return {};
    case PreviewReadError::notFound: return "The file was not found.";
    case PreviewReadError::folder: return "This is a folder, not a preview file.";
    case PreviewReadError::notRegular: return "This is not a regular file.";
    case PreviewReadError::cannotOpen: return "The file cannot be opened: " + status.Detail() + ".";
    case PreviewReadError::notPreview: return "This is not a preview file: " + status.Detail() + ".";
    case PreviewReadError::damaged: return "This is not a preview file, or it was cut short: " + status.Detail() + ".";
    case PreviewReadError::tooLarge: return CapitalisedSentence(status.Detail());
    case PreviewReadError::cutShort: return "The file was cut short while it was read.";
    case PreviewReadError::noSuchView: return "The file has no view " + status.Detail() + ".";
    }
    return {};
}

PreviewFileReader::PreviewFileReader(const std::string& path) : file_(OpenRegularFileForReading(path))
{
    if (file_.Get() < 0) {
        status_ = OpenFailure(path, errno, check_);
        return;
    }
    check_ = CheckPreviewDescriptor(file_.Get());
    status_ = CheckFailure(check_);
}

PreviewFileReader::PreviewFileReader(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(data == nullptr ? 0 : size)
{
    check_ = CheckPreviewBytes(data_, size_);
    status_ = CheckFailure(check_);
}

PreviewReadStatus PreviewFileReader::CheckLimits(std::uint64_t availableBytes, std::uint32_t maxTextureSide) const
{
    if (!status_)
        return status_;
    std::string problem = PreviewShowProblem(check_.header, availableBytes, maxTextureSide);
    if (problem.empty())
        return {};
    return PreviewReadStatus(PreviewReadError::tooLarge, std::move(problem));
}

PreviewReadStatus PreviewFileReader::ReadView(std::uint32_t index, std::vector<std::uint8_t>& blob) const
{
    if (!status_)
        return status_;
    if (index >= check_.header.viewCount)
        return PreviewReadStatus(PreviewReadError::noSuchView, std::to_string(index));
    const std::uint32_t blobSize = check_.header.blobSize;
    const std::uint64_t offset = kPreviewFileHeaderSize + std::uint64_t{index} * blobSize;
    blob.assign(blobSize, 0);
    if (file_.Get() < 0) {
        // Checked: the bytes hold every blob the header describes.
        std::memcpy(blob.data(), data_ + offset, blobSize);
        return {};
    }
    if (!ReadPreviewBytesAt(file_.Get(), offset, blob.data(), blob.size()))
        return PreviewReadStatus(PreviewReadError::cutShort);
    return {};
}

PreviewFileCheck CheckPreviewFile(const std::string& path) { return PreviewFileReader(path).Check(); }
