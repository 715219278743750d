// Thresholds in the Monitoring Plugins range syntax: "10" (alert outside
// 0..10), "10:" (below 10), "~:10" (above 10), "10:20" (outside 10..20),
// "@10:20" (inside 10..20, ends included).
#ifndef PINGBASE_PROBE_RANGE_H
#define PINGBASE_PROBE_RANGE_H

#include <string>

struct Range {
    bool set = false;
    bool alertInside = false;   // the "@" form
    double start = 0;
    double end = 0;             // +infinity for an open end, start -infinity for "~"
    std::string text;           // as given, for the performance data
};

// false with *error set for a text that is not a range.
bool ParseRange(const std::string& text, Range* range, std::string* error);

// true when value calls for the alert; never for a range not set.
bool RangeAlerts(const Range& range, double value);

#endif
