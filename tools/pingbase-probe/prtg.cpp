// PRTG's EXE/Script Advanced sensor: one JSON document on one line, a
// channel for the state and for each figure, the sensor's message its text.
#include "report.h"

#include "numbers.h"
#include "printable.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Document = nlohmann::ordered_json;

// PRTG keeps this many characters of a sensor's message and cuts the rest
// off.
constexpr size_t kMaxText = 2000;

// The first whole characters of a valid UTF-8 text, at most max UTF-16
// units of them: a Windows program counts a character beyond U+FFFF as
// two, and a cut of PRTG's own could fall between the two halves.
std::string Cut(const std::string& text, size_t max)
{
    size_t units = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if ((c & 0xC0) == 0x80)
            continue;
        units += c >= 0xF0 ? 2 : 1;
        if (units > max)
            return text.substr(0, at);
    }
    return text;
}

std::string Dump(const Document& document)
{
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A channel's name for each figure; the times in milliseconds, as PRTG's
// response times are.
const struct {
    const char* figure;
    const char* channel;
} kChannels[] = {{"time", "Total time"}, {"connect", "Connect time"}, {"count", "Count time"},
                 {"clients", "Clients"}, {"attempts", "Attempts"}};

const char* ChannelName(const Figure& figure)
{
    for (const auto& c : kChannels)
        if (std::string(c.figure) == figure.name)
            return c.channel;
    return figure.name;
}

// Milliseconds to the microsecond, for a time in seconds.
double Milliseconds(double seconds)
{
    return RoundHalfAway(seconds * 1e6) / 1000;
}

// The thresholds as the channel's limits (in the channel's unit): the end
// of a range as the upper limit, a start above 0 as the lower one (the
// values are never negative). The "@" form (alert inside) has no limit:
// the state channel says it.
// true when it added one.
bool AddLimits(Document* channel, const Range& range, const char* upper, const char* lower, double scale)
{
    if (!range.set || range.alertInside)
        return false;
    const bool hasUpper = std::isfinite(range.end);
    const bool hasLower = range.start > 0;
    if (hasUpper)
        (*channel)[upper] = range.end * scale;
    if (hasLower)
        (*channel)[lower] = range.start * scale;
    return hasUpper || hasLower;
}

Document FigureChannel(const Figure& figure)
{
    Document channel = {{"channel", ChannelName(figure)}};
    const double scale = figure.seconds ? 1000 : 1;
    if (figure.seconds) {
        channel["value"] = Milliseconds(figure.value);
        channel["unit"] = "TimeResponse";
        channel["Float"] = 1;
        channel["DecimalMode"] = "All";
    } else {
        channel["value"] = static_cast<long long>(figure.value);
        channel["unit"] = "Count";
    }
    const bool warning = AddLimits(&channel, figure.warning, "LimitMaxWarning", "LimitMinWarning", scale);
    const bool critical = AddLimits(&channel, figure.critical, "LimitMaxError", "LimitMinError", scale);
    if (warning || critical)
        channel["LimitMode"] = 1;
    return channel;
}

// The state as the other formats have it (0 ok, 1 warning, 2 critical, 3
// unknown), with limits that set the sensor to warning at 1 and down
// above: PRTG takes a channel's limits when it creates the channel, and
// these never change.
Document StateChannel(PluginState state)
{
    return {{"channel", "State"},           {"value", static_cast<int>(state)},
            {"unit", "Custom"},             {"CustomUnit", "state"},
            {"LimitMode", 1},               {"LimitMaxWarning", 0},
            {"LimitMaxError", 1},           {"LimitWarningMsg", "warning"},
            {"LimitErrorMsg", "critical or unknown"}};
}

} // namespace

std::string PrtgReport(const ProbeOptions& options, const CheckResult& result)
{
    Document channels = Document::array({StateChannel(StateOf(options, result))});
    for (const Figure& figure : Figures(options, result))
        channels.push_back(FigureChannel(figure));
    // The stage in words first, for a notification's filter.
    const std::string stage = result.stage == Stage::None ? "" : std::string("stage ") + StageName(result.stage) + ": ";
    return Dump({{"prtg", {{"result", channels}, {"text", Cut(stage + PluginText(options, result), kMaxText)}}}});
}

std::string PrtgErrorReport(const std::string& text)
{
    return Dump({{"prtg", {{"error", 1}, {"text", Cut(Printable(text.c_str()), kMaxText)}}}});
}
