// Atomic files on POSIX: mkostemp beside the target, fsync, rename (or a
// rename that never replaces), and the folder synced; links followed only
// where they are trusted, and the temporary files a killed run left removed.
// A run holds a flock on its temporary file for as long as it lives: the
// sweep removes only a file it can lock, so that a run of any length keeps
// its file, and the kernel drops the lock of a run that was killed.
#include "atomic_file.h"

#include "atomic_file_platform.h"
#include "signal_cleanup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace atomic_file_parts;

namespace atomic_file_parts {

const char kPathSeparators[] = "/";

void RemoveFile(const std::string& path)
{
    unlink(path.c_str());
}

} // namespace atomic_file_parts

namespace {

void RemoveTemporary(void* context)
{
    unlink(static_cast<const char*>(context));
}

const char kTemporaryMark[] = ".tmp-";
const size_t kTemporaryRandom = 6;   // mkostemp's XXXXXX
const time_t kStaleSeconds = 3600;

bool OursOrRoot(uid_t owner)
{
    return owner == geteuid() || owner == 0;
}

// Follows the links at path while each is trusted; the first path that is
// not a link, or false with the reason.
bool FollowTrustedLinks(const std::string& path, std::string* resolved, std::string* reason)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link;
        if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            *resolved = current;
            return true;
        }
        const std::string folder = FolderOf(current);
        struct stat holder;
        if (!OursOrRoot(link.st_uid)) {
            *reason = current + " is a symbolic link of another user: not followed";
            return false;
        }
        if (stat(folder.c_str(), &holder) != 0 || !OursOrRoot(holder.st_uid) || (holder.st_mode & (S_IWGRP | S_IWOTH))) {
            *reason = current + " is a symbolic link in a folder that others may write: not followed";
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) {
            *reason = "cannot read the link " + current + ": " + Reason();
            return false;
        }
        target[length] = '\0';
        current = target[0] == '/' ? std::string(target) : folder + "/" + target;
    }
    *reason = path + ": too many levels of symbolic links";
    return false;
}

// Removes what a killed run left for the same target: files of this user
// named as its temporary files are, untouched for an hour, and locked by no
// live run. Nothing else. The age is read again under the lock: a run that
// wrote its file since, and is between its close and its rename, has just
// touched it.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string prefix = "." + NameOf(target) + kTemporaryMark;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTemporaryRandom || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid()
            && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && time(nullptr) - held.st_mtime > kStaleSeconds
            && lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(listing);
}

} // namespace

bool AtomicFile::Open(const std::string& path, Existing existing, unsigned newMode, Links links)
{
    Abandon();
    error_.clear();
    existing_ = existing;
    target_ = path;
    struct stat current;
    bool exists = false;
    if (links == REPLACE_LINKS && lstat(path.c_str(), &current) == 0 && S_ISLNK(current.st_mode)) {
        // Never written through: the rename replaces the link itself, and
        // the new file gets the mode of a new one.
        if (existing == REFUSE_EXISTING)
            return FailExisting(path);
    } else {
        std::string reason;
        if (links == FOLLOW_TRUSTED_LINKS && !FollowTrustedLinks(path, &target_, &reason))
            return Fail(reason);
        exists = stat(target_.c_str(), &current) == 0;
        if (exists) {
            if (!S_ISREG(current.st_mode))
                return Fail(path + " is not a regular file");
            if (existing == REFUSE_EXISTING)
                return FailExisting(path);
        } else if (errno != ENOENT) {
            return Fail("cannot write " + path + ": " + Reason());
        }
    }
    RemoveStaleTemporaries(target_);

    const std::string pattern = FolderOf(target_) + "/." + NameOf(target_) + kTemporaryMark + "XXXXXX";
    if (pattern.size() >= sizeof cleanupPath_)
        return Fail(path + ": path too long");
    // Registered before the file exists and named in place by mkostemp, so
    // that no signal can fall between its creation and its registration.
    std::memcpy(cleanupPath_, pattern.c_str(), pattern.size() + 1);
    cleanup_ = AddSignalCleanup(RemoveTemporary, cleanupPath_);
    // Mode 0600 from the start; never passed to a program the run starts.
    const int fd = mkostemp(cleanupPath_, O_CLOEXEC);
    if (fd < 0)
        return Fail("cannot create a file beside " + path + ": " + Reason());
    temporary_ = cleanupPath_;
    // Before the file is an hour old, no sweep takes it: the lock is in
    // place long before. A file system without locks leaves every file to
    // its run, the sweep's lock failing there too.
    flock(fd, LOCK_EX | LOCK_NB);

    if (exists) {
        if (fchmod(fd, current.st_mode & 07777) != 0) {
            close(fd);
            return Fail("cannot set the mode of " + temporary_ + ": " + Reason());
        }
        // Only where the process may: otherwise the file becomes ours.
        if (current.st_uid != geteuid() || current.st_gid != getegid()) {
            if (fchown(fd, current.st_uid, current.st_gid) != 0) {
                // The owner cannot be kept; the mode still is.
            }
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, static_cast<mode_t>(newMode) & ~mask & 07777) != 0) {
            close(fd);
            return Fail("cannot set the mode of " + temporary_ + ": " + Reason());
        }
    }
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
        close(fd);
        return Fail("cannot write " + temporary_ + ": " + Reason());
    }
    return true;
}

// Renames without replacing: the target may have appeared since Open.
static int RenameNew(const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // The file system cannot rename without replacing: a hard link can't replace either.
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

bool AtomicFile::Commit(double)
{
    if (stream_ == nullptr)
        return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        errno = written ? errno : writeError;
        return Fail("cannot write " + target_ + ": " + Reason());
    }
    const int renamed = existing_ == REPLACE_EXISTING ? rename(temporary_.c_str(), target_.c_str())
                                                      : RenameNew(temporary_.c_str(), target_.c_str());
    if (renamed != 0)
        return errno == EEXIST ? FailExisting(target_) : Fail("cannot rename over " + target_ + ": " + Reason());
    temporary_.clear();
    RemoveSignalCleanup(cleanup_);
    cleanup_ = -1;
    // The rename itself must survive a crash too.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}
