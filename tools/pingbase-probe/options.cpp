#include "options.h"

#include "full_path.h"
#include "numbers.h"

#include <algorithm>
#include <cctype>

bool ParseTimeout(const std::string& text, double* seconds, PluginState* state, std::string* error)
{
    const size_t colon = text.find(':');
    const std::string number = text.substr(0, colon);
    std::string name = colon == std::string::npos ? "critical" : text.substr(colon + 1);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        PluginState state;
    } kStates[] = {{"critical", STATE_CRITICAL}, {"warning", STATE_WARNING}, {"unknown", STATE_UNKNOWN}, {"ok", STATE_OK}};
    double value = 0;
    if (!ParseNumber(number, &value) || value < 0.001 || value > 3600) {
        *error = "timeout \"" + text + "\": seconds from 0.001 to 3600 expected";
        return false;
    }
    for (const auto& known : kStates) {
        if (name == known.name) {
            *seconds = value;
            *state = known.state;
            return true;
        }
    }
    *error = "timeout \"" + text + "\": the state is critical, warning, unknown or ok";
    return false;
}

std::vector<std::string> OneInstanceEach(const std::vector<std::string>& paths)
{
    std::vector<std::string> kept, names;
    for (const std::string& path : paths) {
        const std::string name = FullPath(path);
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(name);
        kept.push_back(path);
    }
    return kept;
}

const char* PluginStateName(PluginState state)
{
    switch (state) {
    case STATE_OK: return "OK";
    case STATE_WARNING: return "WARNING";
    case STATE_CRITICAL: return "CRITICAL";
    case STATE_UNKNOWN: return "UNKNOWN";
    }
    return "UNKNOWN";
}
