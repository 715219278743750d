#include "odbc_configuration.h"

#include <dlfcn.h>

#ifndef PINGBASE_ODBCINST_SONAME
#define PINGBASE_ODBCINST_SONAME "libodbcinst.so.2"
#endif

namespace {

// dlsym answers void*; the library's functions have the types its header gives.
template <typename Function>
bool Take(void* library, const char* name, Function* function, std::string* why)
{
    void* found = dlsym(library, name);
    if (found == nullptr) {
        *why = std::string(PINGBASE_ODBCINST_SONAME ": no ") + name;
        return false;
    }
    *function = reinterpret_cast<Function>(found);
    return true;
}

struct Loaded {
    OdbcConfiguration functions{};
    bool complete = false;
    std::string failure;
};

Loaded Load()
{
    Loaded loaded;
    // Local: its names must not take the place of the driver manager's own
    // copies in the driver's symbol searches.
    void* library = dlopen(PINGBASE_ODBCINST_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        loaded.failure = error != nullptr ? error : PINGBASE_ODBCINST_SONAME ": cannot be loaded";
        return loaded;
    }
    OdbcConfiguration& f = loaded.functions;
    loaded.complete = Take(library, "SQLGetPrivateProfileString", &f.getProfileString, &loaded.failure)
                      && Take(library, "SQLSetConfigMode", &f.setConfigMode, &loaded.failure)
                      && Take(library, "_odbcinst_UserINI", &f.userIni, &loaded.failure)
                      && Take(library, "_odbcinst_SystemINI", &f.systemIni, &loaded.failure)
                      && Take(library, "odbcinst_system_file_path", &f.systemFilePath, &loaded.failure)
                      && Take(library, "odbcinst_system_file_name", &f.systemFileName, &loaded.failure);
    return loaded;
}

} // namespace

const OdbcConfiguration* LoadOdbcConfiguration(std::string* why)
{
    static const Loaded loaded = Load();
    if (!loaded.complete && why != nullptr)
        *why = loaded.failure;
    return loaded.complete ? &loaded.functions : nullptr;
}
