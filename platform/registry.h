// Windows' registry, read only: the string values that say where the ODBC
// data sources and drivers of each width are. advapi32 is loaded on first
// use, so that the programs' import table keeps to Windows' three DLLs and
// pingbase, which never reads the registry, does not load it. Windows only.
#ifndef PINGBASE_PLATFORM_REGISTRY_H
#define PINGBASE_PLATFORM_REGISTRY_H

#include <string>
#include <utility>
#include <vector>

enum class RegistryRoot { CurrentUser, LocalMachine };

// The registry view of the build's own width, and the other width's. A
// 64-bit program sees both; a 32-bit one only under WOW64.
enum class RegistryView { Own, Other };

// The width of a view's programs: "64-bit" or "32-bit".
const char* RegistryViewBitness(RegistryView view);

// The string value name under root\key in the view; false when the key or
// value is missing or is not a string.
bool ReadRegistryString(RegistryRoot root, RegistryView view, const std::string& key, const std::string& name,
                        std::string* value);

// Every string value under root\key in the view, name and text, in the
// registry's order; none when the key is missing.
std::vector<std::pair<std::string, std::string>> ReadRegistryStrings(RegistryRoot root, RegistryView view,
                                                                     const std::string& key);

// The process runs as LocalSystem, LocalService or NetworkService, as
// services and many scheduled tasks do: such an account sees only system
// data sources and its own user ones.
bool RunsAsServiceAccount();

#endif
