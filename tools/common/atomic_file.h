// Files written whole or not at all: the text goes into a new temporary
// file in the target's folder, which is synced and then renamed over the
// target. On a refusal, an error or a signal the target stays exactly as it
// was and no temporary file is left behind.
#ifndef PINGBASE_TOOLS_ATOMIC_FILE_H
#define PINGBASE_TOOLS_ATOMIC_FILE_H

#include <cstdio>
#include <string>

class AtomicFile {
public:
    enum Existing { REFUSE_EXISTING, REPLACE_EXISTING };

    AtomicFile() = default;
    ~AtomicFile();   // abandons the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file, with newMode (before the umask) for a
    // target that does not exist yet; a target that exists keeps its mode,
    // and its owner where the process may set it. A symbolic link is
    // followed, so the file it names is replaced and the link stays. False,
    // with the reason in Error(), when the target exists and existing is
    // REFUSE_EXISTING, is not a regular file, or the folder is not writable.
    bool Open(const std::string& path, Existing existing, unsigned newMode);

    // Where the text goes; valid between Open and Commit.
    FILE* Stream() const { return stream_; }

    // Flushes, syncs and renames over the target. False, with the reason in
    // Error() and the temporary file removed, when any step failed.
    bool Commit();

    // Removes the temporary file; the target is untouched.
    void Abandon();

    const std::string& Error() const { return error_; }
    // The temporary file, for a last word that must be written and renamed
    // without this object (a deadline).
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& TargetPath() const { return target_; }

private:
    bool Fail(const std::string& what);

    std::string target_;
    std::string temporary_;
    std::string error_;
    FILE* stream_ = nullptr;
    Existing existing_ = REFUSE_EXISTING;
    int cleanup_ = -1;
    char cleanupPath_[4096] = {0};   // for the signal handler: no allocation there
};

#endif
