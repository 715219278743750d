// Zabbix's low-level discovery, in the form of Zabbix 4.2 and later: one JSON
// array with an object per settings file, its path as given in the macro
// {#SETTINGS}. Nothing is checked here: each file discovered gets a check
// item of its own, whose json report says how it went, so a database that is
// down never makes its instance vanish from Zabbix.
#include "report.h"

#include <nlohmann/json.hpp>

std::string ZabbixDiscoveryReport(const std::vector<std::string>& settingsPaths)
{
    nlohmann::json instances = nlohmann::json::array();
    for (const std::string& path : settingsPaths)
        instances.push_back({{"{#SETTINGS}", path}});
    return instances.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
