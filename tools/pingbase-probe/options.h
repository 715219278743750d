// What the command line asks of the probe.
#ifndef PINGBASE_PROBE_OPTIONS_H
#define PINGBASE_PROBE_OPTIONS_H

#include "labels.h"
#include "range.h"

#include <string>
#include <vector>

enum class Format { Plugin, Json, Prometheus, Checkmk, Prtg, ZabbixDiscovery };

// The Monitoring Plugins states, which are also the plugin format's exit
// statuses: monitoring cores read them and nothing else.
enum PluginState {
    STATE_OK = 0,
    STATE_WARNING = 1,
    STATE_CRITICAL = 2,
    STATE_UNKNOWN = 3   // bad options, an unreadable settings file, an internal failure
};

// The json and prometheus formats: ready or not. Never 2, which a
// container's health check reserves.
enum {
    EXIT_READY = 0,
    EXIT_NOT_READY = 1,
    // Bad usage or a report that could not be written, in every format: the
    // plugin format's UNKNOWN.
    EXIT_BAD_USAGE = STATE_UNKNOWN
};

struct ProbeOptions {
    std::vector<std::string> settingsPaths;   // several only in the prometheus, checkmk and zabbix-discovery formats
    Labels labels;                            // --label, in the order given (prometheus, checkmk)
    Format format = Format::Plugin;
    double timeoutSeconds = 10;
    PluginState timeoutState = STATE_CRITICAL;
    Range timeWarning;
    Range timeCritical;
    Range clientsWarning;
    Range clientsCritical;
    double waitSeconds = 0;       // 0: one attempt
    double intervalSeconds = 1;
    std::string outputPath;       // empty: standard output
    bool showUser = false;
    bool intervalGiven = false;
    std::string checkOptionGiven;  // an option that shapes a check, which discovery does not make
    int verbosity = 0;            // -v: 1, -vv: 2
};

// "SECONDS[:STATE]": seconds from 0.001 to 3600, STATE critical, warning,
// unknown or ok in any case. false with *error set otherwise.
bool ParseTimeout(const std::string& text, double* seconds, PluginState* state, std::string* error);

// The settings files as instances, in every format: each full path
// (FullPath) once, where it was first given. The same name in two spellings
// ("a.ini", "./a.ini", its absolute path) is one instance, checked once: its
// series would repeat every label, its service and discovery entry come
// twice. Two names of one file (a link) stay two: the name given is the
// instance, whatever the file system holds at the time, and telling them
// apart would mean asking a file system that may hang before any deadline
// is armed.
std::vector<std::string> OneInstanceEach(const std::vector<std::string>& paths);

// The state's name as the plugin line shows it: "OK", "WARNING", ...
const char* PluginStateName(PluginState state);

#endif
