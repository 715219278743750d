// The full path of a file name as the program would open it: a relative
// one is taken from the current folder, which a Windows scheduled task
// without "Start in" sets to C:\Windows\System32 (for a 32-bit program
// really C:\Windows\SysWOW64, which the path then names). Reports name this
// path so that such a start shows where the program looked.
#ifndef PINGBASE_PLATFORM_FULL_PATH_H
#define PINGBASE_PLATFORM_FULL_PATH_H

#include <string>

// UTF-8 in and out; the path as given when it cannot be made full. No link
// is resolved (a name stays the name given, whether or not the file is
// there); "." and repeated separators are dropped, so that two spellings of
// one name give one full path.
std::string FullPath(const std::string& path);

#endif
