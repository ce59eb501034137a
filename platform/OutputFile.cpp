#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iterator>

namespace {

// In the order of TargetErrc.
constexpr const char* kWords[] = {
    "no error",
    "no file name was given",
    "it is a folder",
    "it is a device",
    "it is a named pipe",
    "it is a socket",
    "it is not a regular file",
    "it is read-only",
    "it is one of the images of the set",
    "it is the file being read",
    "it already exists",
    "the file name is too long",
    "its folder does not exist",
    "its folder is not a folder",
    "its folder cannot be reached",
    "its folder is not writable",
    "it cannot be reached",
};
static_assert(std::size(kWords) == static_cast<std::size_t>(TargetErrc::Unreachable) + 1);

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFileAsAny(const struct stat& st, const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        struct stat other {};
        if (!p.empty() && ::stat(p.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return true;
    }
    return false;
}

void SyncFolder(const std::string& path)
{
    // A folder that cannot be synced (some file systems refuse) leaves the
    // file in place all the same.
    const int dir = ::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

std::string Describe(const TargetStatus& status)
{
    return DescribeStatus(status, kWords);
}

std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

TargetErrc RefusedKindOf(unsigned mode)
{
    if (S_ISDIR(mode))
        return TargetErrc::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return TargetErrc::Device;
    if (S_ISFIFO(mode))
        return TargetErrc::Pipe;
    if (S_ISSOCK(mode))
        return TargetErrc::Socket;
    if (!S_ISREG(mode))
        return TargetErrc::NotRegular;
    return TargetErrc::None;
}

TargetStatus CheckWriteTarget(const std::string& path, const WriteTargetRules& rules, bool* exists, unsigned* mode)
{
    if (exists != nullptr)
        *exists = false;
    if (path.empty())
        return TargetErrc::NoName;
    const std::string folder = FolderOfPath(path);
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..")
        return TargetErrc::Folder;
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
        return errno == ENOENT ? TargetStatus(TargetErrc::FolderMissing) : TargetStatus(TargetErrc::FolderUnreachable, errno);
    if (!S_ISDIR(dir.st_mode))
        return TargetErrc::NotAFolder;
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX))
        return TargetErrc::NameTooLong;

    struct stat st {};
    bool there = false;
    if (::lstat(path.c_str(), &st) == 0) {
        there = true;
        // A link is replaced by the new file, never written through; what it
        // points to decides whether replacing it is what the user meant.
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0)
                st = target;
            else if (!rules.replace)
                return TargetErrc::Exists;  // a dangling link is still a name in use
            else
                there = false;  // the new file takes the dangling link's place
        }
    } else if (errno != ENOENT) {
        return {TargetErrc::Unreachable, errno};
    }
    if (there) {
        if (const TargetErrc kind = RefusedKindOf(st.st_mode); kind != TargetErrc::None)
            return kind;
        if (SameFileAsAny(st, rules.setImages))
            return TargetErrc::SetImage;
        if (SameFileAsAny(st, rules.inputs))
            return TargetErrc::Input;
        if (!rules.replace)
            return TargetErrc::Exists;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return TargetErrc::ReadOnly;
        if (exists != nullptr)
            *exists = true;
        if (mode != nullptr)
            *mode = st.st_mode & 07777;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {TargetErrc::FolderNotWritable, errno};
    return {};
}

int CommitTemporaryFile(const std::string& temporaryPath, const std::string& path, bool replace)
{
    if (replace) {
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0)
            return errno;
    } else if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
        // No RENAME_NOREPLACE on this file system: a hard link fails on an
        // existing name in the same way.
        if (::link(temporaryPath.c_str(), path.c_str()) != 0)
            return errno;
        ::unlink(temporaryPath.c_str());
    }
    SyncFolder(path);
    return 0;
}
