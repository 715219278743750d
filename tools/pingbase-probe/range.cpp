#include "range.h"

#include "numbers.h"

#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

bool ParseRange(const std::string& text, Range* range, std::string* error)
{
    Range parsed;
    parsed.set = true;
    parsed.text = text;
    std::string rest = text;
    if (!rest.empty() && rest[0] == '@') {
        parsed.alertInside = true;
        rest.erase(0, 1);
    }
    const size_t colon = rest.find(':');
    std::string startText = colon == std::string::npos ? "" : rest.substr(0, colon);
    std::string endText = colon == std::string::npos ? rest : rest.substr(colon + 1);
    bool ok = true;
    if (startText == "~")
        parsed.start = -kInfinity;
    else if (!startText.empty())
        ok = ParseNumber(startText, &parsed.start);
    if (endText.empty()) {
        // "10:" has an open end; an empty text or a lone "@" has no range.
        parsed.end = kInfinity;
        ok = ok && colon != std::string::npos;
    } else {
        ok = ok && ParseNumber(endText, &parsed.end);
    }
    if (!ok || parsed.start > parsed.end) {
        *error = "not a range: \"" + text + "\" (10, 10:, ~:10, 10:20 or @10:20)";
        return false;
    }
    *range = parsed;
    return true;
}

bool RangeAlerts(const Range& range, double value)
{
    if (!range.set)
        return false;
    const bool inside = value >= range.start && value <= range.end;
    return range.alertInside ? inside : !inside;
}
