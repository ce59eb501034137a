#pragma once
// The one way Marnox puts a file under a user's name (previews, exports,
// settings): what stands under the name is checked first, the bytes go to a
// temporary file beside it, and that file takes the name only when it is
// whole and on disk. Nothing a user has is written through or lost by
// surprise: a folder, a device, a pipe, a socket or the file being read is
// never replaced, and an existing file only when the caller allows it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

// Why an output file was not written. The target is then untouched.
enum class OutputErrc {
    None,
    Refused,  // the target may not be replaced (a folder, a device, read-only, one of the images, ...)
    Exists,   // a file is under the name, and replacing it was not allowed
    Create,   // the temporary file could not be made
    Write,    // writing or syncing it failed
    Rename,   // it could not take the target's name
    Withdrawn,  // the work withdrew it at the commit (its input changed, it was stopped)
};

using OutputStatus = Status<OutputErrc>;

// How the temporary file is made.
struct OutputFileStyle {
    // ".marnox-XXXXXX.part" in the target's folder, where a dead writer's are
    // cleaned away; or, beside the target, its own name + ".XXXXXX" (the
    // settings file, whose folder holds nothing else of ours).
    bool besideTarget = false;
    // The new file's permission bits; negative: those of the file it
    // replaces, else those any new file of this user gets.
    int mode = -1;
};

// Writes a file under a user's name so that nothing a user has is lost and
// no run reports another run's file as its own: the target is checked as
// CheckWriteTarget does, the bytes go to a temporary file of this writer's
// own (unique, in the target's folder, locked while it lives), which is
// synced to disk and takes the target's name only when it is whole
// (replacing a file only when the rules allow it); then the folder is
// synced. The temporary file is made when the writer is opened, so a target
// that cannot be written is found before any work.
//
// Temporary files are named ".marnox-XXXXXX.part". One whose writer died
// (its lock is gone) is removed when the next writer opens in that folder.
//
// Not thread-safe: one thread drives a writer, except WriteAt and
// StartWriteback.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target as CheckWriteTarget does (Refused, or Exists when a
    // file is there and the rules do not allow replacing it), then creates
    // the temporary file (Create). On a failure Error() says it for people,
    // naming the target as "the <noun> <path>".
    OutputStatus Open(const std::string& path, const WriteTargetRules& rules, const std::string& noun,
                      const OutputFileStyle& style = {});

    // Appends bytes. Fails with Write.
    OutputStatus Write(const std::uint8_t* data, std::size_t size);
    // Bytes at `offset`; from several threads at once for different places.
    // Returns 0 or the errno of the failure, which it leaves to the caller
    // to record (Fail).
    int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) const;
    // Reads back what is written at `offset`: up to `size` bytes, `got` of
    // them before the end. Returns 0 or the errno of the failure.
    int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) const;
    // Hands what is written to the disk ahead of the sync; only a hint.
    void StartWriteback() const;

    // Syncs the file (Write), gives it the target's name (Refused when a
    // folder, device or pipe was put there meanwhile; Exists when a file got
    // there and replacing is not allowed; Rename) and syncs the folder.
    // Succeeds only when the target is now this writer's file.
    OutputStatus Commit();

    // Asked at the commit, before the file takes the target's name: when it
    // says true, Commit fails with Withdrawn and the target stays as it was.
    void WithdrawWhen(std::function<bool()> withdraw) { withdraw_ = std::move(withdraw); }

    // Removes the temporary file now. False (errno kept in ErrorNumber())
    // when it was there and could not be removed.
    [[nodiscard]] bool Abort();

    // Records a failure of the caller's on this file: "Cannot <verb> the
    // <noun> <path>", with the system's reason.
    OutputStatus Fail(OutputErrc code, const char* verb, int error);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }

    // For people: what failed, on which file, and the system's reason.
    const std::string& Error() const { return error_; }
    // Why the target was refused, when it was.
    const TargetStatus& Target() const { return target_; }
    int ErrorNumber() const { return errorNumber_; }

private:
    OutputStatus Refuse(const TargetStatus& target);

    // Bytes written, and those handed to the disk ahead of the sync.
    static constexpr std::uint64_t kWritebackBytes = 8u << 20;
    std::uint64_t written_ = 0;
    std::uint64_t handedOver_ = 0;
    int fd_ = -1;
    std::string path_;
    std::string temporaryPath_;
    std::string noun_ = "file";
    bool replace_ = false;
    std::function<bool()> withdraw_;
    std::string error_;
    TargetStatus target_;
    int errorNumber_ = 0;
};

// Removes temporary files that a dead writer left in `folder`: only ours by
// name and owner, only those no live writer holds, and never one of `keep`
// (the same file under any name). Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& folder, const std::vector<std::string>& keep = {});
