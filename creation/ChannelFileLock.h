#pragma once
#include <sys/types.h>

#include <array>
#include <mutex>
#include <string>

#include "creation/ChannelFile.h"
#include "platform/Status.h"

// Why a run did not get an image folder's lock.
enum class ChannelLockErrc {
    None,
    Busy,     // a live run holds it
    Failed,   // the lock file cannot be made; SystemError() says why
    InTheWay, // a file no run made holds the name of a channel or lock file
    Folder,   // a folder holds a channel file's name
};

using ChannelLockStatus = Status<ChannelLockErrc>;

// For people: the refusal of a run on `imageFolder`, with the lock file
// and the system's reason when it could not be made. `blocker` is the
// file in the way (InTheWay, Folder).
std::string Describe(const ChannelLockStatus& status, const std::string& imageFolder,
                     const std::string& blocker = {});

// Keeps one run at a time on an image folder's channel files. The channel
// files have fixed names (red.hpd, green.hpd, blue.hpd in the image folder),
// so two runs on one folder would overwrite and delete each other's files
// while the other still reads them.
//
// The lock is an advisory lock (flock) on a small file beside them,
// "marnox.lock". The system drops the lock when its process ends in any way,
// a kill included, so a lock file left by a dead run is free to take.
//
// The lock file is also the record of what the runs made: a first line of
// its own, then one line per channel file created (colour, device, inode).
// Only a file the record names is ever removed, so a red.hpd or marnox.lock
// the user keeps in the folder is never touched: the run refuses instead.
class ChannelFileLock {
public:
    ChannelFileLock() = default;
    // Removes the recorded channel files that are still there, then the
    // lock file, then lets go of the lock.
    ~ChannelFileLock();
    ChannelFileLock(const ChannelFileLock&) = delete;
    ChannelFileLock& operator=(const ChannelFileLock&) = delete;

    // `imageFolder` ends in a separator, as ImageSetState::imageFolder does.
    // Success: the lock is ours, a dead run's recorded leftovers removed and
    // no other file under a channel file's name (on a file system without
    // locks the run goes on unguarded, nothing removed). InTheWay and
    // Folder leave every file as it was; Blocker() names the file.
    ChannelLockStatus Acquire(const std::string& imageFolder);
    bool Held() const { return fd_ >= 0; }
    const std::string& Blocker() const { return blocker_; }
    // The refusal of Acquire for people.
    std::string Describe(const ChannelLockStatus& status) const
    {
        return ::Describe(status, folder_, blocker_);
    }

    // Creates the colour's channel file for writing (never over an existing
    // file or through a link) and records it before anything is written.
    // -1 with errno on a failure. Safe from several threads.
    int CreateChannelFile(Colour colour);

    // Removes the colour's channel file when it is the one recorded; a file
    // that is not ours stays. False with errno when the unlink failed.
    bool RemoveChannelFile(Colour colour);
    // True when `path` is the recorded channel file of the colour.
    bool Owns(Colour colour) const;

private:
    struct Made {
        bool known = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    enum class CreateResult { Created, Exists, Failed };
    CreateResult CreateLockFile(int& fd);
    void RemoveRecordedFiles();
    bool ReadRecord();

    int fd_ = -1;
    bool guarded_ = false;
    bool guardedNew_ = false;  // the flock is ours; false on file systems without locks
    std::string folder_;
    std::string path_;
    std::string blocker_;
    mutable std::mutex mutex_;
    std::array<Made, 3> made_{};
};

// The lock file of an image folder.
std::string ChannelLockPath(const std::string& imageFolder);
