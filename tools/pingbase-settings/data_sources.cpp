// data-sources: the data sources this build can see, each with its driver;
// with a name, where that one is defined and, when it is not, the names
// near it and why the check may not see it.
#include "commands.h"

#include "bitness.h"
#include "console.h"
#include "data_source.h"
#include "effective_user.h"
#include "printable.h"
#include "version.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Names offered for one that is not found: within two edits, one for a
// name of up to four characters (two would offer most short names), the
// nearest few.
const size_t kMaxNearestNames = 5;

size_t EditBound(const std::string& name)
{
    return name.size() <= 4 ? 1 : 2;
}

// Edits (a character inserted, removed, replaced, or two neighbours
// swapped) from a to b, compared as the driver managers compare names;
// bound + 1 for anything beyond bound.
size_t EditDistance(const std::string& name, const std::string& other, size_t bound)
{
    const std::string a = DataSourceNameKey(name);
    const std::string b = DataSourceNameKey(other);
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > bound)
        return bound + 1;
    // Three rows of the table: two before this one, for the swap.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t replaced = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, replaced});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(row);
    }
    return std::min(previous[b.size()], bound + 1);
}

// Where an entry is defined, in the words of the list's headings.
std::string Scope(const DataSourceEntry& entry, const DataSourceList& list)
{
    if (entry.scope == DataSourceScope::User)
        return "user data source";
    if (list.registryView.empty())
        return "system data source";
    const std::string view = entry.otherView ? OtherViewWidth(list.registryView) : list.registryView;
    return "system data source of the " + view + " view" + (entry.otherView ? ", which this build cannot use" : "");
}

void PrintLine(const std::string& text)
{
    PrintUtf8(stdout, "%s\n", Printable(text.c_str()).c_str());
}

void PrintEntries(const std::string& heading, const DataSourceList& list, DataSourceScope scope, bool otherView)
{
    PrintLine(heading + ":");
    bool any = false;
    for (const DataSourceEntry& entry : list.entries) {
        if (entry.scope != scope || entry.otherView != otherView)
            continue;
        PrintLine("  " + entry.name + ": " + DescribeDriver(entry, list));
        any = true;
    }
    if (!any)
        PrintLine("  none");
}

// Every data source, by scope; on Windows the two views apart, and which
// one this build's check uses.
void PrintList(const DataSourceList& list)
{
    if (list.registryView.empty()) {
        PrintEntries("User data sources (" + list.userFile + ")", list, DataSourceScope::User, false);
        PrintEntries("System data sources (" + list.systemFile + ")", list, DataSourceScope::System, false);
        PrintLine("Drivers: " + list.driversFile);
        return;
    }
    const std::string other = OtherViewWidth(list.registryView);
    PrintEntries("User data sources (programs of either width)", list, DataSourceScope::User, false);
    PrintEntries("System data sources of the " + list.registryView + " view (the one this build's check uses)", list,
                 DataSourceScope::System, false);
    PrintEntries("System data sources of the " + other + " view (" + other + " programs only; this build cannot use them)",
                 list, DataSourceScope::System, true);
}

// For a name that is not found: the names near it, or that there are none.
void PrintNearest(const DataSourceList& list, const std::string& name)
{
    if (list.entries.empty()) {
        PrintLine("This build sees no data sources at all.");
        return;
    }
    const size_t bound = EditBound(name);
    struct Near {
        size_t edits;
        const DataSourceEntry* entry;
    };
    std::vector<Near> near;
    for (const DataSourceEntry& entry : list.entries) {
        const size_t edits = EditDistance(name, entry.name, bound);
        // 0: the name itself, of the other width's view, said above.
        if (edits > 0 && edits <= bound)
            near.push_back({edits, &entry});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.edits < b.edits; });
    const std::string within = "within " + std::to_string(bound) + (bound == 1 ? " edit" : " edits");
    if (near.empty()) {
        PrintLine("No name " + within + " of \"" + name + "\" among the " + std::to_string(list.entries.size())
                  + " data sources this build sees.");
        return;
    }
    PrintLine("Nearest names (" + within + "): is the name in the settings file mistyped?");
    for (size_t i = 0; i < near.size() && i < kMaxNearestNames; ++i) {
        const DataSourceEntry& entry = *near[i].entry;
        PrintLine("  " + entry.name + ": " + Scope(entry, list) + ", " + std::to_string(near[i].edits)
                  + (near[i].edits == 1 ? " edit" : " edits") + " away, " + DescribeDriver(entry, list));
    }
}

} // namespace

int RunDataSources(const DataSourcesOptions& options)
{
    if (options.named && options.name.empty())
        return UsageError("data-sources: the data source name is empty");
    const DataSourceList list = ListDataSources();
    if (!list.unavailable.empty()) {
        PrintUtf8(stderr, "pingbase-settings: the data sources cannot be read: %s\n",
                  Printable(list.unavailable.c_str()).c_str());
        return EXIT_DATA_SOURCES_UNREADABLE;
    }
    // Windows keeps the data sources of 32-bit and 64-bit programs apart.
    PrintUtf8(stdout, "Build: pingbase-settings %s, %s\n", PINGBASE_VERSION, BuildBitness().c_str());
    // Whose user data sources these are.
    PrintUtf8(stdout, "Account: %s\n", AccountDescription().c_str());
    if (!options.named) {
        PrintList(list);
        return EXIT_OK;
    }
    const DataSourceLookup lookup = FindDataSource(list, options.name);
    PrintLine(DescribeDataSource(lookup));
    if (lookup.inUser || lookup.inSystem) {
        // Only the attributes that say where it points; never a password.
        const std::string target = DataSourceTarget(options.name);
        if (!target.empty())
            PrintLine("Points at: " + target);
        return EXIT_OK;
    }
    PrintNearest(list, options.name);
    PrintLine("User data sources are the account's own: a check run as another account (a service, an agent) sees "
              "that account's and not these.");
    return EXIT_DATA_SOURCE_NOT_FOUND;
}
