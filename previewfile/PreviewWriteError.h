#pragma once
#include <string>

#include "platform/Status.h"

// Why a preview file was not written. The target is then untouched.
enum class PreviewWriteErrc {
    None,
    Refused,       // the target may not be replaced (a folder, a device, read-only, one of the images, ...)
    Exists,        // a file is under the name, and replacing it was not allowed
    Create,        // the temporary file could not be made
    Write,         // writing or syncing it failed
    Rename,        // it could not take the target's name
    Stopped,       // the run was stopped
    InvalidViews,  // no views, a missing one, or more or larger than the file can describe
    OutOfMemory,
};

using PreviewWriteStatus = Status<PreviewWriteErrc>;

// For people: what went wrong, with the system's reason when there is one.
std::string Describe(const PreviewWriteStatus& status);
