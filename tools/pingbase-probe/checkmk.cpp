// Checkmk's local checks: a line "STATE \"SERVICE\" METRICS DETAIL" for each
// instance, each its own service on the agent's host.
#include "report.h"

#include "printable.h"

#include <cstdint>
#include <cstdio>

namespace {

// Checkmk keeps a service's metrics in files named after the service, and
// a file system's names end at 255 bytes.
constexpr size_t kMaxServiceName = 120;

// FNV-1a: a stable tag of the exact bytes of a name that had to be shown
// otherwise, the same on every host and every run.
std::string Tag(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    char tag[12];
    std::snprintf(tag, sizeof tag, "~%08x", hash);
    return tag;
}

// The part of a service name that one text gives: spelled out as Printable
// spells it, either quote as ` and the backslash as /. Checkmk's parser
// takes a service name with no quote of either kind inside, quoted or not
// (a line it cannot split is dropped, or in newer versions shown as an
// error of its own): a path like C:\Users\O'Brien would lose its service.
// *lost is set when two different texts could come out alike: a backslash
// is lossless only in a name with no slash of its own, a Windows path as
// the system writes it.
std::string NamePart(const std::string& text, bool* lost)
{
    std::string shown = Printable(text.c_str());
    const bool slash = text.find('/') != std::string::npos;
    *lost = *lost || shown != text || (slash && text.find('\\') != std::string::npos);
    for (char& c : shown) {
        if (c == '"' || c == '\'') {
            c = '`';
            *lost = true;
        } else if (c == '\\') {
            c = '/';
        }
    }
    return shown;
}

// The first bytes of a valid UTF-8 text, never part of a character.
std::string Cut(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

// "pingbase PATH NAME=VALUE...": the settings file's absolute path and the
// --labels, what tells the instances of one host apart, whatever the file
// holds. A name that had to be shown otherwise, or cut, ends in a tag of
// its exact bytes, so that two instances never share a service.
std::string ServiceName(const ProbeOptions& options, const CheckResult& result)
{
    bool lost = false;
    std::string exact = result.settingsFile;
    std::string name = "pingbase " + NamePart(result.settingsFile, &lost);
    for (const auto& label : options.labels) {
        exact += '\0' + label.first + '=' + label.second;
        name += " " + label.first + "=" + NamePart(label.second, &lost);
    }
    const std::string tag = Tag(exact);
    if (name.size() > kMaxServiceName) {
        name = Cut(name, kMaxServiceName - tag.size() - 1);
        lost = true;
    }
    return lost ? name + " " + tag : name;
}

// A threshold as a level of the local-check format: a number is an upper
// level, "LOW:HIGH" both; "LOW:" (a range open above) a lower one only.
// The values are never negative, so "10" (alert outside 0 to 10) is the
// upper level 10. The "@" form (alert inside) has no level: the state
// says it.
std::string Level(const Range& range)
{
    if (!range.set || range.alertInside)
        return "";
    const size_t colon = range.text.find(':');
    if (colon == std::string::npos)
        return range.text;
    const std::string low = range.text.substr(0, colon);
    const std::string high = range.text.substr(colon + 1);
    return low.empty() || low == "~" ? high : low + ":" + high;
}

// "name=value;warn;crit;min" for each figure, joined by |; "-" for none.
std::string Metrics(const ProbeOptions& options, const CheckResult& result)
{
    std::string metrics;
    for (const Figure& f : Figures(options, result))
        metrics += (metrics.empty() ? "" : "|") + std::string(f.name) + "=" + FigureValue(f) + ";" + Level(f.warning)
                   + ";" + Level(f.critical) + ";0";
    return metrics.empty() ? "-" : metrics;
}

// The plugin line's text. Checkmk reads the two characters \n in a detail
// as a line break, which would push the rest into the long output: the
// backslash of that pair (a line end Printable spelled out, a Windows path's
// "\new") is spelled out as well.
std::string Detail(const ProbeOptions& options, const CheckResult& result)
{
    const std::string text = PluginText(options, result);
    std::string detail;
    for (size_t i = 0; i < text.size(); ++i)
        detail += text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n' ? std::string("\\x5C") : text.substr(i, 1);
    return detail;
}

} // namespace

std::string CheckmkReport(const ProbeOptions& options, const std::vector<CheckResult>& results)
{
    // Each instance once (OneInstanceEach), so each name once.
    std::string lines;
    for (const CheckResult& result : results)
        lines += std::to_string(StateOf(options, result)) + " \"" + ServiceName(options, result) + "\" "
                 + Metrics(options, result) + " " + Detail(options, result) + "\n";
    return lines;
}
