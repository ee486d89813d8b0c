// Help keys and context help: the key forms and their lookup texts, the
// link table "_links." with its index, the resolution of a key into a
// manual page, and the lookup of a command-table entry by its dotted name.
#include "help/help_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// HELP_NormalizeKey passes this as the buffer size without knowing the real one, so every buffer
// given to it must hold at least 256 bytes.
constexpr size_t KEY_BUFFER = 256;
// Bounds the word index as well as the name: the words array has two strings more, so index 9,
// reached after a ninth dot or by stepping past the ninth word, is still inside it.
constexpr int MAX_NAME_WORDS = 9;

HelpLinkResult g_lastLink;

struct LinkFields {
    char key[HELP_FIELD_SCAN_MAX + 1] = "";
    int manual = -1;
    char destination[HELP_FIELD_SCAN_MAX + 1] = "";
    char title[HELP_FIELD_SCAN_MAX + 1] = "";
};

// The && chain stops at the first field that does not fit, and the fields after it keep their
// defaults. A line that breaks off after its key therefore leaves manual at -1, which ValidManual
// refuses.
void ParseLinkLine(const char *line, LinkFields *f)
{
    HelpFieldScanner s{line};
    s.Quote('"') && s.Text(f->key) && s.Separator() && s.Number(&f->manual) && s.Separator() &&
        s.Text(f->destination) && s.Separator() && s.Text(f->title);
}

bool ValidManual(int manual)
{
    return manual >= 0 && manual < HELP_ManualCount();
}

void Diagnostic(const char *format, const char *a, const char *b = "", const char *c = "")
{
    if (!g_help.diagnostics)
        return;
    char text[1200];
    std::snprintf(text, sizeof text, format, a, b, c);
    HELP_PrintArea(text);
}

// Both parameters are set before the report because the message text is built with the parameters
// current at that moment.
void ReportFileNotFound(const HelpManual &m)
{
    MSG_SetParameter(0, m.fileName.c_str());
    MSG_SetParameter(1, HELP_Directory());
    CBF_ReportMessage("#hlp_filenotfound");
}

// One command table walked for the words from word on, as the help lookup
// does it: hidden entries never match, included and chained tables are
// searched in place.
const CmdEntry *FindInTable(const CmdEntry *table, const std::string *words, int word, int *used)
{
    for (const CmdEntry *e = table; e != nullptr; ++e) {
        // The hidden flag stays in the compared value, so a hidden entry equals none of the cases
        // and is skipped, a hidden include or subtable with all its contents.
        uint32_t kind = e->kindFlags & (CMD_KIND_MASK | CMD_F_HIDDEN);
        if (kind == CMD_END) {
            if (e->arg.table == nullptr)
                return nullptr;
            // One entry before the chained table, as the loop's ++e runs on continue and lands on
            // its first entry.
            e = e->arg.table - 1;  // a chain continues in the argument table
            continue;
        }
        const std::string &w = words[word];
        bool shortEq = e->shortName != nullptr && w == e->shortName;
        bool longEq = e->longName != nullptr && e->longName[0] != '\0' && w == e->longName;
        switch (kind) {
        case CMD_COMMAND:
        case CMD_SUBCOMMAND:
            if (shortEq || longEq) {
                *used = word;
                return e;
            }
            break;
        case CMD_PREFIX:
            if (shortEq) {
                *used = word;
                return e;
            }
            break;
        case CMD_INCLUDE:
            // An include is searched for the same word, and a miss goes on with the next entry of
            // this table.
            if (e->arg.table != nullptr)
                if (const CmdEntry *r = FindInTable(e->arg.table, words, word, used))
                    return r;
            break;
        case CMD_SUBTABLE:
            // A matching subtable settles the search of this table: its result is returned even
            // when null, so later entries of the same name are not tried.
            if ((shortEq || longEq) && e->arg.table != nullptr && word + 1 <= MAX_NAME_WORDS)
                return FindInTable(e->arg.table, words, word + 1, used);
            break;
        default:
            break;
        }
    }
    return nullptr;
}

} // namespace

const char *HELP_ModulePrefix()
{
    // No target module is loaded yet.
    return "";
}

// Returns the key's form: 0 for a help key looked up in the link table, otherwise a message key,
// where 2 also asks for the error column's marker.
int HELP_NormalizeKey(char *buffer, const char *key)
{
    return HELP_NormalizeKeyText(buffer, KEY_BUFFER, key, HELP_ModulePrefix());
}

int HELP_LoadLinkIndex()
{
    return HELP_LoadIndex(g_linkIndex);
}

int HELP_FindLinkSlot(const char *key)
{
    return HELP_IndexSlot(g_linkIndex, key);
}

// The reference is to the one shared result, which the next HELP_ResolveHelpKey overwrites; copy
// it to keep it.
const HelpLinkResult &HELP_LastLink()
{
    return g_lastLink;
}

void HELP_ResolveHelpKey(int view, int mode, const char *key)
{
    // Cleared before anything can fail, so that every early return leaves found false instead of
    // the previous key's result.
    g_lastLink = HelpLinkResult{};
    HELP_EnsureLoaded();
    if (g_help.state != HELP_READY) {
        g_help.notAvailable = true;
        if (g_help.state == HELP_OPENED)
            ERR_ShowFatal("file help.kv7 could not be read");
        ERR_ShowFatal("No helpfile loaded - please install online help!");
        return;
    }
    if (!HELP_LoadLinkIndex())
        return;
    char normal[KEY_BUFFER];
    int form = HELP_NormalizeKey(normal, key);
    if (form != 0) {
        for (char *p = normal; *p != '\0'; ++p)
            *p = STR_UpperChar(*p);
        // Mode 1 makes the message lookup open the manual page of the message instead of showing
        // its text.
        HELP_LookupMessage(0, 1, normal, form == 2);
        return;
    }
    // These three keys mean the contents: they skip the link table and force view 1, whatever view
    // was asked for.
    bool contents = std::strcmp(normal, ".") == 0 || std::strcmp(normal, "EMU.") == 0 ||
                    std::strcmp(normal, "_NOINFO") == 0;
    if (!contents) {
        LinkFields f;
        int slot = g_help.hasSource ? HELP_FindLinkSlot(normal) : -1;
        char line[HELP_LINK_LINE_MAX + 1];
        if (slot >= 0 && HELP_IndexLine(g_linkIndex, slot, line, sizeof line) >= 0) {
            ParseLinkLine(line, &f);
            // A link counts as found only when its manual number is in the list; otherwise it is
            // reported like a missing key.
            if (ValidManual(f.manual)) {
                g_lastLink = HelpLinkResult{true, f.manual, f.destination, f.title};
                const HelpManual &m = *HELP_Manual(f.manual);
                if (mode == 0) {
                    HELP_OpenManualAtDestination(f.manual, f.destination);
                } else {
                    HELP_RememberPopupPage(f.manual, m.fileName, f.destination);
                    std::string seeAlso = "See also: " + m.title + " (" + m.fileName + ")";
                    DSP_ShowTooltip(f.title, seeAlso.c_str());
                }
                Diagnostic("Context Help for: %s, value: '%s', filename: %s", normal, f.title, m.fileName.c_str());
            }
        }
        if (!g_lastLink.found) {
            Diagnostic("Context Help not found for: %s", normal);
            if (std::strlen(normal) > 1) {
                MSG_SetParameter(0, normal);
                CBF_ReportMessage("#hlp_context");
            }
        }
        // A found link is finished here. A failed one ends here only in mode 1; in mode 0 the help
        // window opens at the requested view instead.
        if (mode == 1 || g_lastLink.found)
            return;
    } else {
        view = 1;
    }
    if (view == 1 || view == 2 || view == 3 || view == 4 || view == 5)
        HELP_OpenHelpWindow(view, 0);
}

// Splits the name at its dots into upper-case words, "sys.up" giving "SYS" and "UP", and matches
// them exactly. Each round searches the given table first and the top-level table only when that
// finds nothing.
const CmdEntry *HELP_FindCommandEntry(const CmdEntry *table, const char *dottedName)
{
    std::string words[MAX_NAME_WORDS + 2];
    int count = 0;
    for (const char *p = dottedName;; ++p) {
        if (*p == '.' || *p == '\0') {
            // The count rises at each dot and at the end, so nine words pass and a tenth gives
            // null.
            if (++count > MAX_NAME_WORDS)
                return nullptr;
            if (*p == '\0')
                break;
        } else {
            words[count] += STR_UpperChar(*p);
        }
    }
    const CmdEntry *top = CBF_TopLevelTable();
    int word = 0;
    for (;;) {
        int used = word;
        const CmdEntry *e = table != nullptr ? FindInTable(table, words, word, &used) : nullptr;
        if (e == nullptr && top != nullptr)
            e = FindInTable(top, words, word, &used);
        if (e == nullptr)
            return nullptr;
        if (CBF_Kind(e) != CMD_PREFIX)
            return e;
        // A prefix only introduces a command, so the search starts over in both tables with the
        // word after it. used is the index of the matched word, which lies beyond word when
        // subtables were entered: a prefix matched at 1 continues at 2.
        word = used + 1;
        if (word > MAX_NAME_WORDS)
            return nullptr;
    }
}

namespace {

// Opens a manual of the list at a find text (byText) or a destination: a
// manual missing from the help directory is reported instead.
void OpenManual(int manual, const char *where, bool byText, const char *diagnostic)
{
    if (!ValidManual(manual))
        return;
    const HelpManual &m = *HELP_Manual(manual);
    if (!m.present)
        ReportFileNotFound(m);
    else if (byText)
        DSP_PdfOpenAt(m.fileName.c_str(), where, m.viewerOption & 0xFF, 0, true, 0);
    else
        DSP_PdfOpenIndex(m.fileName.c_str(), where, true);
    // Printed for a missing manual too, after its report; only an invalid number leaves no trace.
    Diagnostic(diagnostic, m.fileName.c_str(), where);
}

} // namespace

void HELP_OpenManualAtText(int manual, const char *text)
{
    OpenManual(manual, text, true, "Open helpfile %s, find %s");
}

void HELP_OpenManualAtDestination(int manual, const char *destination)
{
    OpenManual(manual, destination, false, "Open helpfile %s, index %s");
}

void HELP_CopyManualAddress(int manual, const char *destination)
{
    if (!g_help.diagnostics || !ValidManual(manual))
        return;
    const HelpManual &m = *HELP_Manual(manual);
    if (!m.present) {
        ReportFileNotFound(m);
        return;
    }
    std::string address = std::string(HELP_DownloadAddress()) + m.fileName;
    // A null or empty destination, or one starting with a blank, leaves the address without a "#"
    // part.
    if (destination != nullptr && destination[0] != '\0' && destination[0] != ' ')
        address += std::string("#") + destination;
    // The address is handed over in three calls numbered 0, 1 and 2, of which only the middle one
    // carries bytes, without the terminator.
    DSP_SendClipboardText(0, nullptr, 0);
    DSP_SendClipboardText(1, reinterpret_cast<const uint8_t *>(address.data()), int(address.size()));
    DSP_SendClipboardText(2, nullptr, 0);
    HELP_PrintArea(address.c_str());
}
