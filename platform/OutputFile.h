#pragma once
// The one way Marnox puts a file under a user's name (previews, exports,
// settings): what stands under the name is checked first, the bytes go to a
// temporary file beside it, and that file takes the name only when it is
// whole and on disk. Nothing a user has is written through or lost by
// surprise: a folder, a device, a pipe, a socket or the file being read is
// never replaced, and an existing file only when the caller allows it.
#include <string>
#include <vector>

#include "platform/Status.h"

// Why a file may not be written under a name.
enum class TargetErrc {
    None,
    NoName,             // no file name was given
    Folder,             // the name is a folder
    Device,             // a character or block device
    Pipe,               // a named pipe
    Socket,             // a socket
    NotRegular,         // anything else that is not a regular file
    ReadOnly,           // an existing file the user may not write
    SetImage,           // one of the images the run reads
    Input,              // the file being read (exported)
    Exists,             // a file is there, and replacing was not allowed
    NameTooLong,        // longer than the file system takes
    FolderMissing,      // the folder it goes into does not exist
    NotAFolder,         // what should be the folder is something else
    FolderUnreachable,  // the folder cannot be examined
    FolderNotWritable,  // the folder may not be written
    Unreachable,        // the name cannot be examined
};

using TargetStatus = Status<TargetErrc>;

// For people: "it is a device", "it already exists", ...
std::string Describe(const TargetStatus& status);

// What a writer must not replace besides the kinds of file above.
struct WriteTargetRules {
    // Files the work reads (by device and inode, so also through another
    // name): the set's images, or the preview being exported.
    std::vector<std::string> setImages;
    std::vector<std::string> inputs;
    // An existing regular file may be replaced (a --force, or a save dialog
    // that asked).
    bool replace = false;
};

// Rules for a file of our own that may be replaced, with nothing else to
// protect (the settings file, a file a save dialog asked about).
inline WriteTargetRules ReplaceAllowed()
{
    WriteTargetRules rules;
    rules.replace = true;
    return rules;
}

// Checks what stands under `path` now, without creating anything. A link is
// judged by what it points to (it is replaced, never written through); a
// dangling one is a name in use, replaced only when replacing is allowed. `exists` tells whether a file is there and
// `mode` gets its permission bits then.
TargetStatus CheckWriteTarget(const std::string& path, const WriteTargetRules& rules, bool* exists = nullptr,
                              unsigned* mode = nullptr);

// What kind of thing a stat describes, when a writer may never replace it;
// None for a regular file.
TargetErrc RefusedKindOf(unsigned mode);

// Gives the whole, synced temporary file at `temporaryPath` the name
// `path` in the same folder, then syncs the folder. Without `replace` it
// never replaces a file that got there meanwhile: renameat2 with
// RENAME_NOREPLACE, or link + unlink where the file system lacks it; EEXIST
// then. Returns 0 or the errno of the failure; the temporary file stays on a
// failure.
int CommitTemporaryFile(const std::string& temporaryPath, const std::string& path, bool replace);

// The folder part of a path as the system resolves it: "." for a bare name,
// "/" for a name in the root.
std::string FolderOfPath(const std::string& path);
