// Command and argument histories: newest first, at most HistoryDepth each.
#include "core/interp/history.h"

#include "core/interp/str.h"

#include <algorithm>
#include <deque>
#include <string>

namespace {

constexpr int HISTORY_KINDS = 4;
constexpr size_t HISTORY_DEPTH = 100;

std::deque<std::string> g_hist[HISTORY_KINDS];

// Recall through the command history: the entry shown last (-1 none), and the
// text typed when the recall started (empty when it held only blanks and
// TABs), which the recalled lines must contain.
constexpr size_t RECALL_FILTER_MAX = 256;
int g_recall = -1;
std::string g_filter;

bool Matches(const std::string &line)
{
    if (g_filter.empty())
        return true;
    auto same = [](char a, char b) { return STR_UpperChar(a) == STR_UpperChar(b); };
    return std::search(line.begin(), line.end(), g_filter.begin(), g_filter.end(), same) != line.end();
}

void Add(int kind, const char *text)
{
    if (kind < 0 || kind >= HISTORY_KINDS || text == nullptr || text[0] == '\0')
        return;
    auto &h = g_hist[kind];
    if (!h.empty() && h.front() == text)
        return;
    h.emplace_front(text);
    if (h.size() > HISTORY_DEPTH)
        h.pop_back();
}

} // namespace

void HIST_AddCommand(const char *line)
{
    g_recall = -1;
    Add(HIST_COMMAND, line);
}
void HIST_AddArgument(int kind, const char *text) { Add(kind, text); }

void HIST_DropNewestCommand(const char *line)
{
    auto &h = g_hist[HIST_COMMAND];
    g_recall = -1;
    if (line != nullptr && !h.empty() && h.front() == line)
        h.pop_front();
}

const char *HIST_GetArgument(int kind, int age)
{
    if (kind < 0 || kind >= HISTORY_KINDS || age < 0 || size_t(age) >= g_hist[kind].size())
        return nullptr;
    return g_hist[kind][age].c_str();
}

void HIST_RecallReset() { g_recall = -1; }

const char *HIST_RecallOlder(const char *typed)
{
    const auto &h = g_hist[HIST_COMMAND];
    if (h.empty())
        return nullptr;
    const bool first = g_recall < 0;
    if (first) {
        g_filter = typed != nullptr ? std::string(typed).substr(0, RECALL_FILTER_MAX) : std::string();
        if (g_filter.find_first_not_of(" \t") == std::string::npos)
            g_filter.clear();
    }
    for (int i = g_recall + 1; size_t(i) < h.size(); ++i)
        if (Matches(h[size_t(i)])) {
            g_recall = i;
            return h[size_t(i)].c_str();
        }
    // Nothing older: the recall stays at the oldest entry.
    g_recall = int(h.size()) - 1;
    return first ? nullptr : "";
}

const char *HIST_RecallNewer()
{
    const auto &h = g_hist[HIST_COMMAND];
    if (h.empty() || g_recall < 0)
        return nullptr;
    for (int i = std::min(g_recall, int(h.size())) - 1; i >= 0; --i)
        if (Matches(h[size_t(i)])) {
            g_recall = i;
            return h[size_t(i)].c_str();
        }
    // Past the newest entry the recall ends.
    g_recall = -1;
    return "";
}

void HIST_Clear()
{
    g_recall = -1;
    for (auto &h : g_hist)
        h.clear();
}
