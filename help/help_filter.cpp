// The manual filter: the patterns that decide which manuals (and with them
// which contents, index entries and update checks) are shown, the filter
// text the HELP commands show, and the filter lists device modules register
// with their command tables.
#include "help/help_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/str.h"

#include <cstring>

namespace {

struct ModuleFilter {
    const CmdEntry *table;
    std::string list;
};

struct FilterState {
    std::vector<std::string> patterns;
    std::string text;
    bool useFilter = true;
    std::vector<ModuleFilter> modules;
};

FilterState g_filter;

// Length of a pattern without its final '*'.
size_t EffectiveLength(const std::string &p)
{
    return !p.empty() && p.back() == '*' ? p.size() - 1 : p.size();
}

bool SameFamily(const std::string &a, const std::string &b)
{
    size_t n = std::min(EffectiveLength(a), EffectiveLength(b));
    for (size_t i = 0; i < n; ++i)
        if (STR_UpperChar(a[i]) != STR_UpperChar(b[i]))
            return false;
    return true;
}

// One pattern against a ';'-separated tag list. Equal characters advance
// both; a '*' on either side matches the rest; at the end of a tag word the
// pattern matches when the word so far agreed with it (a tag word that is a
// prefix of the pattern), else the pattern restarts with the next word; any
// other difference skips the rest of the word.
bool PatternMatches(const char *pattern, const char *tags)
{
    size_t i = 0;
    bool agreed = false;
    const char *s = tags;
    for (;;) {
        if (pattern[i] == '\0')
            return true;
        if (*s == '\0')
            return agreed;
        if (pattern[i] == '*' || *s == '*')
            return true;
        if (pattern[i] == *s) {
            ++i;
            ++s;
            agreed = true;
            continue;
        }
        if (*s == ';') {
            if (agreed)
                return true;
            i = 0;
            ++s;
            continue;
        }
        i = 0;
        agreed = false;
        while (*s != '\0' && *s != ';')
            ++s;
        if (*s == ';')
            ++s;
    }
}

} // namespace

bool HELP_FilterMatches(const char *tags, uint8_t *match)
{
    bool matched = g_filter.patterns.empty();
    for (size_t i = 0; !matched && i < g_filter.patterns.size(); ++i)
        matched = PatternMatches(g_filter.patterns[i].c_str(), tags != nullptr ? tags : "");
    if (match != nullptr)
        *match = matched ? 1 : 0;
    return matched || !g_filter.useFilter;
}

void HELP_RebuildFilterText()
{
    g_filter.text.clear();
    for (const std::string &p : g_filter.patterns)
        if (g_filter.text.size() + p.size() + 1 <= HELP_FILTER_TEXT_MAX)
            g_filter.text += p + ';';
}

void HELP_ApplyFilter()
{
    if (g_help.state == HELP_READY)
        for (HelpManual &m : g_help.manuals)
            HELP_FilterMatches(m.filterTag.c_str(), &m.filterMatch);
    if (g_help.contentsLoaded)
        HELP_LoadContents();
    HELP_ViewsFilterChanged();
}

void HELP_AddFilterPattern(const char *pattern)
{
    size_t n = pattern != nullptr ? std::strlen(pattern) : 0;
    if (n < 1 || n > HELP_FILTER_PATTERN_MAX)
        return;
    std::string p(pattern, n);
    bool placed = false;
    for (std::string &existing : g_filter.patterns) {
        if (!SameFamily(existing, p))
            continue;
        // Of a family the shorter pattern stays.
        if (EffectiveLength(p) < EffectiveLength(existing))
            existing = p;
        placed = true;
        break;
    }
    if (!placed && int(g_filter.patterns.size()) < HELP_FILTER_PATTERNS)
        g_filter.patterns.push_back(p);
    HELP_RebuildFilterText();
    HELP_ApplyFilter();
}

void HELP_RemoveFilterPattern(const char *pattern, bool quiet)
{
    if (pattern == nullptr || pattern[0] == '\0')
        CBF_RaiseError("#hlp_internalerror");
    for (size_t i = 0; i < g_filter.patterns.size(); ++i) {
        if (g_filter.patterns[i] == pattern) {
            g_filter.patterns.erase(g_filter.patterns.begin() + long(i));
            HELP_RebuildFilterText();
            HELP_ApplyFilter();
            return;
        }
    }
    if (!quiet)
        CBF_RaiseError("#hlp_filternotfound");
}

void HELP_ResetFilterPatterns()
{
    g_filter.useFilter = false;
    if (g_filter.patterns.empty())
        return;
    g_filter.patterns.clear();
    HELP_RebuildFilterText();
    HELP_ApplyFilter();
}

int HELP_FilterPatternCount()
{
    return int(g_filter.patterns.size());
}

const std::vector<std::string> &HELP_FilterPatterns()
{
    return g_filter.patterns;
}

const char *HELP_FilterText()
{
    return g_filter.text.c_str();
}

void HELP_SetUseFilter(bool on)
{
    if (g_filter.useFilter == on)
        return;
    g_filter.useFilter = on;
    HELP_ApplyFilter();
}

bool HELP_UseFilter()
{
    return g_filter.useFilter;
}

void HELP_SetModuleFilter(const char *list, const CmdEntry *table)
{
    bool found = false;
    for (ModuleFilter &m : g_filter.modules) {
        if (m.table == table) {
            m.list = list != nullptr ? list : "";
            found = true;
            break;
        }
    }
    if (!found && int(g_filter.modules.size()) < HELP_MODULE_FILTERS)
        g_filter.modules.push_back({table, list != nullptr ? list : ""});
    g_filter.patterns.clear();
    for (const ModuleFilter &m : g_filter.modules) {
        size_t start = 0;
        for (;;) {
            size_t end = m.list.find(';', start);
            std::string part = m.list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty())
                HELP_AddFilterPattern(part.c_str());
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    HELP_RebuildFilterText();
    HELP_ApplyFilter();
}

int HELP_ModuleFilterCount()
{
    return int(g_filter.modules.size());
}

const CmdEntry *HELP_ModuleFilterTable(int index)
{
    return index >= 0 && index < int(g_filter.modules.size()) ? g_filter.modules[size_t(index)].table : nullptr;
}

std::string HELP_FilterFunctionText()
{
    std::string s = g_filter.text;
    for (char &c : s)
        if (c == ';')
            c = ',';
    if (!s.empty() && s.back() == ',')
        s.pop_back();
    return s;
}

void HELP_ClearFilter()
{
    g_filter = FilterState{};
}
