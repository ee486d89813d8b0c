// Command and argument histories: newest first, at most HistoryDepth each.
#include "core/interp/history.h"

#include <deque>
#include <string>

namespace {

constexpr int HISTORY_KINDS = 4;
constexpr size_t HISTORY_DEPTH = 100;

std::deque<std::string> g_hist[HISTORY_KINDS];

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

void HIST_AddCommand(const char *line) { Add(HIST_COMMAND, line); }
void HIST_AddArgument(int kind, const char *text) { Add(kind, text); }

void HIST_DropNewestCommand(const char *line)
{
    auto &h = g_hist[HIST_COMMAND];
    if (line != nullptr && !h.empty() && h.front() == line)
        h.pop_front();
}

const char *HIST_GetArgument(int kind, int age)
{
    if (kind < 0 || kind >= HISTORY_KINDS || age < 0 || size_t(age) >= g_hist[kind].size())
        return nullptr;
    return g_hist[kind][age].c_str();
}

void HIST_Clear()
{
    for (auto &h : g_hist)
        h.clear();
}
