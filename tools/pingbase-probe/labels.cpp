#include "labels.h"

#include <cctype>

namespace {

// Prometheus sets these on every scraped series; the probe sets the others.
const char* const kTaken[] = {"instance", "job", "data_source", "settings", "phase", "stage", "sqlstate", "reason", "user", "version"};
// Prometheus reads these as a histogram's bucket and a summary's quantile:
// on a gauge, promtool and the queries over buckets take them for one.
const char* const kMeaningful[] = {"le", "quantile"};

bool LabelName(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) && c != '_')
            return false;
    return true;
}

} // namespace

bool ParseLabel(const std::string& text, Labels* labels, std::string* error)
{
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    if (equals == std::string::npos || !LabelName(name)) {
        *error = "label \"" + text + "\": NAME=VALUE expected, NAME of letters, digits and _, not starting with a digit";
        return false;
    }
    if (name.compare(0, 2, "__") == 0) {
        *error = "label \"" + name + "\": names starting with __ are reserved to Prometheus";
        return false;
    }
    for (const char* meaningful : kMeaningful) {
        if (name == meaningful) {
            *error = "label \"" + name + "\": Prometheus reads it as a histogram's bucket or a summary's quantile";
            return false;
        }
    }
    for (const char* taken : kTaken) {
        if (name == taken) {
            *error = "label \"" + name + "\": set by " + (name == "instance" || name == "job" ? "Prometheus" : "pingbase-probe");
            return false;
        }
    }
    for (const auto& label : *labels) {
        if (label.first == name) {
            *error = "label \"" + name + "\" given twice";
            return false;
        }
    }
    labels->emplace_back(name, text.substr(equals + 1));
    return true;
}
