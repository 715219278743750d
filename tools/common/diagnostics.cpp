#include "diagnostics.h"

#include <cstring>

const char* DiagnosticClass(const char* sqlState)
{
    static const struct {
        const char* state;
        const char* name;
    } kClasses[] = {
        {"IM002", "data source not found"}, {"IM003", "driver not loadable"}, {"IM014", "driver not loadable"},
        {"08001", "network or timeout"}, {"08S01", "network or timeout"}, {"HYT00", "network or timeout"},
        {"HYT01", "network or timeout"}, {"28000", "authentication"}, {"28P01", "authentication"},
        {"42S02", "table missing"}, {"42P01", "table missing"}, {"42501", "no permission"}, {"42000", "no permission"},
    };
    for (const auto& c : kClasses)
        if (std::strcmp(sqlState, c.state) == 0)
            return c.name;
    return "other";
}
