#pragma once
#include <string>

#include "platform/Status.h"

// Why a run did not get an image folder's lock.
enum class ChannelLockErrc {
    None,
    Busy,    // a live run holds it
    Failed,  // the lock file cannot be made; SystemError() says why
};

using ChannelLockStatus = Status<ChannelLockErrc>;

// For people: the refusal of a run on `imageFolder`, with the lock file
// and the system's reason when it could not be made.
std::string Describe(const ChannelLockStatus& status, const std::string& imageFolder);

// Keeps one run at a time on an image folder's channel files. The channel
// files have fixed names (red.hpd, green.hpd, blue.hpd in the image folder),
// so two runs on one folder would overwrite and delete each other's files
// while the other still reads them.
//
// The lock is an advisory lock (flock) on a small file beside them,
// "marnox.lock". The system drops the lock when its process ends in any way,
// a kill included, so a lock file left by a dead run is free to take, and
// channel files found then are that run's leftovers and are removed.
class ChannelFileLock {
public:
    ChannelFileLock() = default;
    // Removes the channel files that are still there, then the lock file,
    // then lets go of the lock.
    ~ChannelFileLock();
    ChannelFileLock(const ChannelFileLock&) = delete;
    ChannelFileLock& operator=(const ChannelFileLock&) = delete;

    // `imageFolder` ends in a separator, as ImageSetState::imageFolder does.
    // Success: the lock is ours now, leftovers of a dead run removed (on a
    // file system without locks the run goes on unguarded, nothing removed).
    ChannelLockStatus Acquire(const std::string& imageFolder);
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string folder_;
    std::string path_;
};

// The lock file of an image folder.
std::string ChannelLockPath(const std::string& imageFolder);

// Removes the three channel files of the folder when they are files (or
// links); a folder under such a name is left alone. Says nothing.
void RemoveChannelFilesQuietly(const std::string& imageFolder);
