#include "previewfile/PreviewWriteError.h"

#include <cstring>

namespace {

const char* Words(PreviewWriteErrc code)
{
    switch (code) {
    case PreviewWriteErrc::None: return "no error";
    case PreviewWriteErrc::Refused: return "the file may not be replaced";
    case PreviewWriteErrc::Create: return "the file cannot be created";
    case PreviewWriteErrc::Write: return "the file cannot be written";
    case PreviewWriteErrc::Rename: return "the finished file cannot take its name";
    case PreviewWriteErrc::Stopped: return "the run was stopped";
    case PreviewWriteErrc::InvalidViews: return "the views cannot be stored in a preview file";
    case PreviewWriteErrc::OutOfMemory: return "there is not enough memory";
    }
    return "unknown error";
}

}  // namespace

std::string Describe(const PreviewWriteStatus& status)
{
    std::string text = Words(status.Code());
    if (status.SystemError() != 0 && status.Code() != PreviewWriteErrc::OutOfMemory)
        text += std::string(": ") + std::strerror(status.SystemError());
    return text;
}
