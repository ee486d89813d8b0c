// Context help: what the window manager asks when the user wants help on a
// window, a dialog element, a button, a softkey, a menu or toolbar item or
// a fixed part of the main window. Each finds a help key and shows its
// popup; the popup's link opens the page it names.
#include "help/help_internal.h"

#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The help window in its contents view, for a request without a key.
bool OpenContents()
{
    HELP_OpenHelpWindow(1, 0);
    return false;
}

// A key shown as a popup, the index view to follow.
bool ShowKey(const char *key)
{
    HELP_ResolveHelpKey(2, 1, key);
    return g_help.state == HELP_READY;
}

bool HasText(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

// The message line's own key while it shows an error or warning that has one.
const char *MessageKey()
{
    const char *topic = MSG_Line.helpTopic;
    bool keyed = topic[0] == '#' || std::strncmp(topic, "@(=)#", 5) == 0;
    if ((MSG_Line.type & (MSG_TYPE_ERROR | MSG_TYPE_WARNING | MSG_TYPE_PARSER)) != 0 && keyed)
        return topic;
    return nullptr;
}

struct AreaKey {
    int id;
    const char *key;
};

constexpr AreaKey kAreaKeys[] = {
    {1, "@(=)_WIN_MDIAREA"},
    {2, "@(=)_WIN_TOOLBAR"},
    {4, "@(=)_WIN_CMDLINE"},
    {21, "@(=)_WIN_WIN_SPLIT"},
    {22, "@(=)_WIN_WIN_MANAGER"},
    {23, "@(=)_WIN_WIN_TABS"},
    {24, "@(=)_WIN_WIN_SCROLL"},
    {101, "@(=)_WIN_WINDOWS_CASCADE"},
    {102, "@(=)_WIN_WINDOWS_TILE"},
    {103, "@(=)_WIN_WINDOWS_ICONARRANGE"},
    {110, "@(=)_WIN_WINDOWS_EDITING"},
    {111, "@(=)_WIN_WINDOWS_FINDREPLACE"},
    {112, "@(=)_WIN_WINDOWS_FINDNEXT"},
    {113, "@(=)_WIN_WINDOWS_STORERECALL"},
    {114, "@(=)_WIN_WINDOWS_GOTOSEL"},
    {121, "@(=)_WIN_SYSMENU_CMDLINE"},
    {122, "@(=)_WIN_SYSMENU_FREEZE"},
    {123, "@(=)_WIN_SYSMENU_PRINT"},
    {124, "@(=)_WIN_SYSMENU_FONT"},
    {125, "@(=)_WIN_SYSMENU_CLIPBOARD"},
    {126, "@(=)_WIN_SYSMENU_TRANSPARENT"},
    {127, "@(=)_WIN_SYSMENU_RESETPOSITION"},
    {128, "@(=)_WIN_WINDOWS_FINDER"},
    {129, "@(=)_WIN_SYSMENU_FREEZEPARAM"},
    {130, "@(=)_WIN_SYSMENU_STOCMD"},
    {131, "@(=)_WIN_SYSMENU_PRINTALL"},
    {132, "@(=)_WIN_SYSMENU_CLIPBOARDALL"},
    {200, "@(=)_WIN_SYSMENU_SCSFILE"},
    {201, "@(=)_WIN_SYSMENU_SCSCLIP"},
    {1001, "@(=)_WIN_PAGEMENU"},
};

// The first word of a command text: up to a blank or the end.
std::string FirstWord(const char *text)
{
    const char *end = text;
    while (*end != '\0' && *end != ' ' && *end != '\t')
        ++end;
    return std::string(text, size_t(end - text));
}

// The help key of a command named by a word, else the word itself.
bool CommandWordHelp(const std::string &word)
{
    const DeviceModule *mode = DEVMOD_Current();
    const CmdEntry *named = HELP_FindCommandEntry(mode != nullptr ? mode->table : nullptr, word.c_str());
    if (named != nullptr && HasText(named->helpKey))
        return ShowKey(named->helpKey);
    return ShowKey(word.c_str());
}

struct PopupPage {
    bool set = false;
    int manual = -1;
    std::string fileName, destination;
};

PopupPage g_popup;

} // namespace

void HELP_RememberPopupPage(int manual, const std::string &fileName, const std::string &destination)
{
    g_popup = PopupPage{true, manual, fileName, destination};
}

bool HELP_AreaHelp(int id)
{
    if (id == 3) {
        const char *key = MessageKey();
        return ShowKey(key != nullptr ? key : "@(=)_WIN_MESSAGELINE");
    }
    if (id == 5) {
        const DeviceModule *mode = DEVMOD_Current();
        return ShowKey(mode != nullptr && HasText(mode->stateHelpKey) ? mode->stateHelpKey : "@(=)_WIN_STATUSLINE");
    }
    for (const AreaKey &a : kAreaKeys)
        if (a.id == id)
            return ShowKey(a.key);
    return OpenContents();
}

bool HELP_WindowHelp(const WinRecord *w)
{
    if (w != nullptr && HasText(w->helpKey))
        return ShowKey(w->helpKey);
    return OpenContents();
}

bool HELP_ElementHelp(const WinRecord *w, const ElementRecord *e)
{
    const char *key = e != nullptr ? WIN_ElementHelpKey(e) : nullptr;
    if (HasText(key))
        return ShowKey(key);
    return HELP_WindowHelp(w);
}

bool HELP_ItemHelp(const MenuNode *item)
{
    if (item != nullptr && HasText(item->help))
        return ShowKey(item->help);
    return OpenContents();
}

bool HELP_EntryHelp(const CmdEntry *e)
{
    if (e == nullptr)
        return OpenContents();
    if (HasText(e->helpKey))
        return ShowKey(e->helpKey);
    std::string word = e->shortName != nullptr ? FirstWord(e->shortName) : std::string();
    if (word.empty())
        return OpenContents();
    return CommandWordHelp(word);
}

bool HELP_ContextHelp(const CmdEntry *e)
{
    if (e != nullptr && HasText(e->helpKey))
        return ShowKey(e->helpKey);
    const char *name = e != nullptr ? e->longName : nullptr;
    if (!HasText(name) || name[0] == '\1')
        return OpenContents();
    std::string word = FirstWord(name);
    if (word.size() == 2 && STR_UpperChar(word[0]) == 'D' && STR_UpperChar(word[1]) == 'O') {
        const char *rest = name + word.size();
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        DSP_ShowTooltip("Starts script:", rest);
        return true;
    }
    return CommandWordHelp(word);
}

bool HELP_FollowPopup()
{
    if (!g_popup.set)
        return false;
    if (g_help.diagnostics) {
        char text[600];
        std::snprintf(text, sizeof text, "Opening Tooltip-Helpfile %s", g_popup.fileName.c_str());
        HELP_PrintArea(text);
    }
    const HelpManual *m = HELP_Manual(g_popup.manual);
    if (m == nullptr || m->fileName != g_popup.fileName || !m->present) {
        MSG_SetParameter(0, g_popup.fileName.c_str());
        MSG_SetParameter(1, HELP_Directory());
        CBF_ReportMessage("#hlp_filenotfound");
        return false;
    }
    DSP_PdfOpenIndex(m->fileName.c_str(), g_popup.destination.c_str(), true);
    return true;
}
