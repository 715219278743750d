// Files written whole or not at all: the text goes into a new temporary
// file in the target's folder, which is synced and then renamed over the
// target. On a refusal, an error or a signal the target stays exactly as it
// was and no temporary file is left behind. The temporary file is named
// ".NAME.tmp-XXXXXX" (Windows: ".NAME.tmp-PID-N"; never ending in the
// target's own suffix, so that a reader of "*.prom" never takes it), is
// passed to no program the process starts, and cannot be removed by another
// run while this one holds it open (a lock; Windows: no delete sharing). One
// that a SIGKILL left is removed by the next run that writes the same
// target, once it is an hour old; a live run's, however old, never is.
#ifndef PINGBASE_ATOMIC_FILE_H
#define PINGBASE_ATOMIC_FILE_H

#include <cstdio>
#include <string>

class AtomicFile {
public:
    enum Existing { REFUSE_EXISTING, REPLACE_EXISTING };
    // A symbolic link at the path: followed only where neither the link nor
    // its folder can be another user's plant (the link belongs to this user
    // or root, in a folder of this user or root that no one else may
    // write), else refused; or never followed, the link itself replaced.
    enum Links { FOLLOW_TRUSTED_LINKS, REPLACE_LINKS };

    AtomicFile() = default;
    ~AtomicFile();   // abandons the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file, with newMode (before the umask) for a
    // target that does not exist yet (or is a link that is replaced); a
    // target that exists keeps its mode, and its owner where the process
    // may set it. A trusted link that is followed stays, and the file it
    // names is replaced. False, with the reason in Error(), when the target
    // exists and existing is REFUSE_EXISTING, is not a regular file, is a
    // link that is not trusted, or the folder is not writable.
    bool Open(const std::string& path, Existing existing, unsigned newMode, Links links = FOLLOW_TRUSTED_LINKS);

    // Where the text goes; valid between Open and Commit.
    FILE* Stream() const { return stream_; }

    // Flushes, syncs and renames over the target. False, with the reason in
    // Error() and the temporary file removed, when any step failed. On
    // Windows, while another program holds the target open (a reader that
    // does not share delete), the rename is tried again for up to
    // retrySeconds; POSIX renames never wait for a reader.
    bool Commit(double retrySeconds = 0);

    // Removes the temporary file; the target is untouched.
    void Abandon();

    const std::string& Error() const { return error_; }
    // The last failure was the refusal of a target that exists
    // (REFUSE_EXISTING): the one that replacing it would have avoided.
    bool RefusedExisting() const { return refusedExisting_; }
    // The temporary file, for a last word that must be written and renamed
    // without this object (a deadline).
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& TargetPath() const { return target_; }

private:
    bool Fail(const std::string& what);
    bool FailExisting(const std::string& name);

    std::string target_;
    std::string temporary_;
    std::string error_;
    bool refusedExisting_ = false;
    FILE* stream_ = nullptr;
    Existing existing_ = REFUSE_EXISTING;
    int cleanup_ = -1;
    char cleanupPath_[4096] = {0};   // for the signal handler: no allocation there
};

#endif
