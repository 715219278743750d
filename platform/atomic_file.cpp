#include "atomic_file.h"

#include "atomic_file_platform.h"
#include "signal_cleanup.h"

#include <cerrno>
#include <cstring>

using namespace atomic_file_parts;

namespace atomic_file_parts {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason()
{
    return std::strerror(errno);
}

} // namespace atomic_file_parts

AtomicFile::~AtomicFile()
{
    Abandon();
}

bool AtomicFile::Fail(const std::string& what)
{
    error_ = what;
    refusedExisting_ = false;
    Abandon();
    return false;
}

bool AtomicFile::FailExisting(const std::string& name)
{
    Fail(name + " already exists");
    refusedExisting_ = true;
    return false;
}

void AtomicFile::Abandon()
{
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        RemoveFile(temporary_);
        temporary_.clear();
    }
    RemoveSignalCleanup(cleanup_);
    cleanup_ = -1;
}
