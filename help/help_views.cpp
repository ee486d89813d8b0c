// The help window's views, as far as the help core needs them yet: the
// choice of a view and the table of contents, which loading on demand reads
// to check the archive's contents table.
#include "help/help_internal.h"

#include "core/interp/err.h"

#include <cstring>

namespace {

int g_contentsCount = 0;

// A "_dir." line: seven quoted fields, the first the level (0 to 19).
bool ValidContentsLine(const std::string &line)
{
    size_t start = 0;
    for (int i = 0; i < 7; ++i)
        if (HELP_QuotedField(line.c_str(), line.size(), i, &start) < 0)
            return false;
    HELP_QuotedField(line.c_str(), line.size(), 0, &start);
    int level = std::atoi(line.c_str() + start);
    return level >= 0 && level < HELP_CONTENTS_LEVELS;
}

} // namespace

int HELP_LoadContents()
{
    if (g_help.state != HELP_READY)
        return 0;
    g_help.contentsLoaded = false;
    int32_t offset = 0, size = 0, lines = 0;
    HELP_TableLocation(HELP_T_DIR, &offset, &size, &lines);
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    HelpLineReader reader(offset, int64_t(offset) + size);
    std::string line;
    int count = 0;
    for (;;) {
        int got = reader.Next(&line, 4096);
        if (got < 0) {
            HELP_ReportNotLoaded();
            return 0;
        }
        if (got == 0 || line.empty() || line[0] != '"')
            break;
        if (!ValidContentsLine(line)) {
            HELP_ReportNotLoaded();
            return 0;
        }
        ++count;
    }
    g_contentsCount = count;
    g_help.contentsLoaded = true;
    return 1;
}

int HELP_SetView(int view)
{
    if (view < 1 || view > 6)
        view = 1;
    g_help.view = view;
    if (view == 1 && !g_help.contentsLoaded)
        return HELP_LoadContents();
    return 1;
}

bool HELP_OpenHelpWindow(int view, int level)
{
    (void)level;
    HELP_EnsureLoaded();
    if (g_help.state != HELP_READY) {
        HELP_ReportNotLoaded();
        return false;
    }
    HELP_SetView(view);
    return true;
}

int HELP_CurrentView()
{
    return g_help.view;
}

void HELP_MarkViewsForRedraw() {}

void HELP_ViewsFilterChanged() {}

bool HELP_MessageLineHelp()
{
    // The message's own key while an error or warning with a key is shown.
    const char *key = "@(=)_noinfo";
    const char *topic = MSG_Line.helpTopic;
    bool keyed = topic[0] == '#' || std::strncmp(topic, "@(=)#", 5) == 0;
    if ((MSG_Line.type & MSG_TYPE_ERROR) != 0 && keyed)
        key = topic;
    HELP_ResolveHelpKey(2, 0, key);
    return g_help.state == HELP_READY;
}
