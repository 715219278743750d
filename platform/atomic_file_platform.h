// What the atomic file's platform parts share with its portable part.
#ifndef PINGBASE_ATOMIC_FILE_PLATFORM_H
#define PINGBASE_ATOMIC_FILE_PLATFORM_H

#include <string>

namespace atomic_file_parts {

// The characters that end a folder's name in a path.
extern const char kPathSeparators[];

// The folder of a path ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// errno's text.
std::string Reason();

// Removes a file; a file that is not there is no failure.
void RemoveFile(const std::string& path);

} // namespace atomic_file_parts

#endif
