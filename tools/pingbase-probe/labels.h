// --label NAME=VALUE: the operator's own labels on every prometheus series.
#ifndef PINGBASE_PROBE_LABELS_H
#define PINGBASE_PROBE_LABELS_H

#include <string>
#include <utility>
#include <vector>

using Labels = std::vector<std::pair<std::string, std::string>>;

// NAME a Prometheus label name ([a-zA-Z_][a-zA-Z0-9_]*), not reserved
// ("__..."), not one that Prometheus sets (instance, job) or gives a meaning
// (le, quantile) or that the probe sets itself, and not given twice; VALUE
// any text. false with *error set otherwise.
bool ParseLabel(const std::string& text, Labels* labels, std::string* error);

#endif
