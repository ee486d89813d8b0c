// Settings scripts: the command worker, the line writer with its compact
// form, the header and the groups that live in the command interpreter
// (SETUP.STOre options, the histories, script breakpoints).
//
// A script runs again as commands, so the writer must never change what a
// line does: compacting keeps quoted parts and every character that is not
// a redundant blank, comment or lower-case part of a command word.
#include "core/interp/store.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The number of the STO row in the SETUP extension table of setup_rows.cpp. The two must agree for
// a default extension set there to reach the script names completed here.
constexpr int kStoreType = 4;
constexpr uint32_t kScriptFlags = 0x9700FFFF;

// Where Emit sends a line: a callback comes before the clipboard, and the clipboard before the
// file. With none of them set the line is dropped. STORE_WriteScript resets file and clipboard
// when it ends, but leaves the callback and symbolic alone.
struct Output {
    FileHandle file = -1;
    bool clipboard = false;
    void (*callback)(const char *, void *) = nullptr;
    void *callbackArg = nullptr;
    bool symbolic = true;
};
Output g_out;

// What the last AutoSTOre command asked for, kept until STORE_AutoStoreAtQuit writes it. The items
// are borrowed pointers, so a StoreItem from a module's table has to live until then.
struct AutoStore {
    std::string file;
    std::vector<StoreItem *> items;
    bool header = true;
};
AutoStore g_auto;

std::string Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void Emit(const std::string &line)
{
    if (g_out.callback != nullptr) {
        g_out.callback(line.c_str(), g_out.callbackArg);
    } else if (g_out.clipboard) {
        // Clipboard lines need their own CR LF. Code 1 carries text, and STORE_WriteScript frames
        // it by sending code 0 before the first line and code 2 after the last.
        std::string text = line + "\r\n";
        DSP_SendClipboardText(1, reinterpret_cast<const uint8_t *>(text.data()), int(text.size()));
    } else if (g_out.file != -1) {
        FILE_WriteLine(g_out.file, line.c_str());
    }
}

// ---- Groups ------------------------------------------------------------------

void WriteStoreOptions()
{
    const StoreOptions &o = SETUP_StoreOptions;
    // RESet has to come first, as it would undo any option line written before it. COMPACT gets a
    // line only when it is on, while the other options are written in either state.
    STORE_WriteLine("SETUP.STOre.RESet");
    STORE_WriteOnOff("SETUP.STOre.SYMBOLIC", o.symbolic);
    if (o.compact)
        STORE_WriteOnOff("SETUP.STOre.COMPACT", true);
    if (o.indentWithTab)
        STORE_WriteLine("SETUP.STOre.INDENTation TAB");
    else
        STORE_WriteDecimal("SETUP.STOre.INDENTation", o.indentWidth);
    STORE_WriteEmptyLine();
}

// A quote inside the text is doubled so that it does not end the string: say "hi" becomes "say
// ""hi""". STORE_CompactLine knows this form and keeps such pairs whole.
std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

void WriteHistory()
{
    STORE_WriteDecimal("HISTory.SIZE", HIST_Size());
    HIST_ForEachRecord(
        [](size_t, size_t, const char *text, void *) {
            // Empty records are passed over, so they leave no HISTory.Set line with an empty text.
            if (text[0] != '\0')
                STORE_WriteLine(("HISTory.Set CMD " + Quoted(text)).c_str());
        },
        nullptr);
    if (HIST_RecentSize() != HIST_FILE_SIZE_DEFAULT)
        STORE_WriteDecimal("HISTory.SIZE.FILE", HIST_RecentSize());
    HIST_ForEachRecent([](const char *tag, const char *command, const char *directory) {
        STORE_WriteLine(("HISTory.Set FILE " + Quoted(tag) + " " + Quoted(command) + " " + Quoted(directory)).c_str());
    });
    static const char *const kNames[HIST_ARG_KINDS] = {"HLL ", "ADDRESS ", "RANGE ", "TraceFIND "};
    // Each kind is written from its highest index down, so entry 0 is the last one set when the
    // script runs. Unused entries come back as null and are skipped. The names in kNames follow
    // the order of the kind numbers.
    for (int kind = 0; kind < HIST_ARG_KINDS; ++kind)
        for (int i = HIST_ARG_ENTRIES - 1; i >= 0; --i)
            if (const char *entry = HIST_GetArgument(kind, i))
                STORE_WriteLine((std::string("HISTory.Set ") + kNames[kind] + Quoted(entry)).c_str());
    STORE_WriteEmptyLine();
}

// The list is replaced, not added to, when the script runs again; while it
// runs, the breakpoints it sets stay off in the script itself.
void WritePbreak()
{
    STORE_WriteLine("// SCRIPTUM Breakpoints");
    STORE_WriteLine("PBREAK.RESet");
    uint32_t n = 0;
    while (PBREAK_At(n) != nullptr)
        ++n;
    const ScriptBreakpoint *quick = PBREAK_At(0);
    // Entry 0 does not count while it lacks the valid flag. If it is the sole entry, n falls from
    // 1 to 0 and the OFF/ON pair is left out. The count decides only that; the loop below still
    // visits every entry and skips those with no set command.
    if (n > 0 && (quick == nullptr || (quick->flags & PBREAK_F_VALID) == 0))
        --n;
    if (n > 0) {
        STORE_WriteLine("PBREAK.OFF  ; disable breakpoints in this scriptfile while loading");
        for (uint32_t i = 0; ScriptBreakpoint *bp = PBREAK_At(i); ++i) {
            std::string line = PBREAK_FormatSetCommand(bp);
            if (!line.empty())
                STORE_WriteLine(line.c_str());
        }
        STORE_WriteLine("PBREAK.ON   ; enable breakpoints again");
    }
    STORE_WriteEmptyLine();
}

// The command tables point at these objects, and TakeItem tells them apart by address, both to
// refuse a repeated item and to recognise Symbolic and HEX. They must therefore stay single
// objects and not be copied into the tables.
StoreItem g_itemGlobal{.write = SCM_StoreGlobalMacros, .deprecation = nullptr};
StoreItem g_itemWin{.write = STORE_WriteWindowLayout, .deprecation = nullptr};
StoreItem g_itemWinPage{.write = STORE_WriteCurrentPage, .deprecation = nullptr};
StoreItem g_itemWinTop{.write = STORE_WriteTopWindow, .deprecation = nullptr};
StoreItem g_itemHelp{.write = HELP_StoreSettings, .deprecation = nullptr};
StoreItem g_itemPdfViewer{.write = HELP_StorePdfViewer, .deprecation = nullptr};
StoreItem g_itemEditor{.write = SETUP_WriteEditorSettings, .deprecation = nullptr};
StoreItem g_itemStore{.write = WriteStoreOptions, .deprecation = nullptr};
StoreItem g_itemHistory{.write = WriteHistory, .deprecation = nullptr};
StoreItem g_itemPbreak{.write = WritePbreak, .deprecation = nullptr};
// With no writer this item adds nothing to the script: it turns the header off and gives its
// notice the first time it is executed.
StoreItem g_itemNoDate{.write = nullptr,
                       .noHeader = true,
                       .deprecation = "INFO: Keywords 'NoDate' is deprecated with %s. Omit it with ClipSTOre (since it "
                                      "is not required) and use option '/NoDate' with STOre/AutoSTOre instead."};
// TakeItem uses this text as a printf format: %s receives the command names and each %% comes out
// as a single percent sign. A changed text must keep exactly one %s.
StoreItem g_itemSymbolic{.write = nullptr,
                         .deprecation = "INFO: Keywords 'HEX' and 'Symbolic' are deprecated with %s. Use "
                                        "%%NosYmbolic or %%sYmbolic instead"};
StoreItem g_itemHex{.write = nullptr,
                    .deprecation = "INFO: Keywords 'HEX' and 'Symbolic' are deprecated with %s. Use "
                                   "%%NosYmbolic or %%sYmbolic instead"};
StoreItem g_itemBookmark{.write = nullptr, .noHeader = true, .deprecation = nullptr};

// ---- Reading the items -------------------------------------------------------------

struct Reading {
    std::vector<StoreItem *> chosen;
    std::vector<StoreItem *> items;
    bool header = true;
    // -1 means that the line said nothing about it, and STORE_Command then uses the SETUP.STOre
    // option. 1 and 0 come from the percent options or the older Symbolic and HEX items, and the
    // last one read wins.
    int symbolic = -1;
    // Set when a percent option is read and cleared by the next item, so two percent options in a
    // row are refused but one after an item is accepted.
    bool lastWasPercent = false;
};
// Shared state, because keyword handlers receive nothing but their row's argument. ReadItems
// starts it afresh for each command and STORE_Command reads the result.
Reading g_read;

void TakeItem(uint64_t arg)
{
    g_read.lastWasPercent = false;
    // The row's argument holds the address of the StoreItem that Item() put there, and going
    // through uintptr_t turns the number back into a pointer.
    auto *item = static_cast<StoreItem *>(reinterpret_cast<void *>(static_cast<uintptr_t>(arg)));
    // An item named twice in one command is refused; the next command
    // takes it again.
    for (StoreItem *chosen : g_read.chosen)
        if (chosen == item)
            CBF_RaiseError("##cbf_lockkeyw");
    // Recorded before the execution check, so a repeated item is also refused when the line is
    // only parsed. The items list, by contrast, is filled only while executing and only with items
    // that have a writer.
    g_read.chosen.push_back(item);
    if (!CBF_IsExecuting())
        return;
    if (item->noHeader)
        g_read.header = false;
    if (item == &g_itemSymbolic)
        g_read.symbolic = 1;
    if (item == &g_itemHex)
        g_read.symbolic = 0;
    if (item->deprecation != nullptr && !item->warned) {
        item->warned = true;
        char text[400];
        std::snprintf(text, sizeof text, item->deprecation, "STOre/ClipSTOre/AutoSTOre");
        MSG_Info(text);
    }
    if (item->write != nullptr)
        g_read.items.push_back(item);
}

void PercentOption(uint64_t value)
{
    g_read.symbolic = int(value);
}

void SlashNoDate(uint64_t) { g_read.header = false; }

CmdEntry g_percentTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "SY", .longName = "SYMBOL", .display = " sYmbol  ",
     .arg = {.num = 1}, .handler = PercentOption, .helpKey = "@(=):store"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "NSY", .longName = "NOSYMBOL", .display = "NosYmbol",
     .arg = {.num = 0}, .handler = PercentOption, .helpKey = "@(=):store"},
    {},
};
CmdEntry g_slashTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "ND", .longName = "NODATE", .display = " NoDate  ",
     .handler = SlashNoDate, .helpKey = "@(=):store"},
    {},
};

constexpr CmdEntry Item(const char *shortWord, const char *longWord, const char *shown, StoreItem *item)
{
    return {.kindFlags = CMD_BLANKKEYWORD, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.ptr = item}, .handler = TakeItem, .helpKey = "@(=):store"};
}

CmdEntry g_items[] = {
    CBF_OK_ROW,
    Item("W", "WIN", "   Win   ", &g_itemWin),
    Item("WPAGE", "WINPAGE", " WinPAGE ", &g_itemWinPage),
    Item("WTOP", "WINTOP", " WinTOP  ", &g_itemWinTop),
    Item("ND", "NODATE", " NoDate  ", &g_itemNoDate),
    Item("SYM", "SYMBOLIC", "Symbolic", &g_itemSymbolic),
    Item("HEX", nullptr, "   HEX   ", &g_itemHex),
    // The editor's settings are offered once an editor is there.
    {.kindFlags = CMD_BLANKKEYWORD | CMD_F_NOOFFER, .shortName = "EDITOR", .display = " EDITOR  ",
     .arg = {.ptr = &g_itemEditor}, .handler = TakeItem, .helpKey = "@(=):store"},
    Item("PDFV", "PDFVIEWER", "PDFViewer", &g_itemPdfViewer),
    Item("STO", "STORE", "  STOre  ", &g_itemStore),
    Item("BOOKMARK", nullptr, "BOOKMARK", &g_itemBookmark),
    Item("HIST", "HISTORY", " HISTory ", &g_itemHistory),
    Item("HELP", nullptr, "  HELP   ", &g_itemHelp),
    Item("PBREAK", nullptr, " PBREAK  ", &g_itemPbreak),
    Item("GLOBAL", nullptr, " GLOBAL  ", &g_itemGlobal),
    {},
};

void ReadItems(CmdEntry *table, int mode)
{
    g_read = Reading{};
    CBF_SetFlagsDeep(table, 0, CMD_F_LOCKED);
    // ClipSTOre has no header to drop; AutoSTOre writes with symbolic 0.
    // A module's table may include the shared items: they follow the mode too.
    for (CmdEntry *t : {table, g_items}) {
        // Each word is hidden or shown from the mode on every call, so what one command hides is
        // visible again for the next command that accepts it.
        CBF_SetEntryHiddenByName(t, "NODATE", mode == 2);
        CBF_SetEntryHiddenByName(t, "SYMBOLIC", mode == 1);
        CBF_SetEntryHiddenByName(t, "HEX", mode == 1);
        CBF_SetEntryHiddenByName(t, "PDFVIEWER", mode == 1);
    }
    // Reads words until the line ends or a ';' starts a comment. Up to STORE_MAX_WORDS words are
    // accepted, and one more raises a syntax error.
    for (int words = 0;; ++words) {
        CBF_SkipBlanks();
        const char c = CBF_Line()[CBF_Cursor()];
        if (c == '\0' || c == '\n' || c == ';')
            break;
        if (words == STORE_MAX_WORDS)
            CBF_RaiseSyntax();
        // AutoSTOre does not take percent options and ClipSTOre does not take slash options. There
        // the character is not stepped over, and the word goes to the item table like any other.
        if (c == '%' && mode != 1) {
            if (g_read.lastWasPercent)
                CBF_RaiseError("##cbf_lockkeyw");
            g_read.lastWasPercent = true;
            CBF_SetCursor(CBF_Cursor() + 1);
            CBF_DispatchKeyword(g_percentTable);
        } else if (c == '/' && mode != 2) {
            CBF_SetCursor(CBF_Cursor() + 1);
            CBF_DispatchKeyword(g_slashTable);
            // A slash option closes the list, so whatever follows it is left to the end-of-command
            // check.
            break;
        } else {
            CBF_DispatchKeyword(table);
        }
    }
    CBF_EndOfCommand();
}

// A file that does not exist yet is no error, since it is first written at quit. The quotes keep a
// path with blanks together as one argument of DO.
void RunAutoStoreFile()
{
    if (FILE_GetInfo(g_auto.file.c_str(), 0) < 0)
        return;
    CBF_ExecuteString(("DO \"" + g_auto.file + "\"").c_str());
}

void CmdStore(uint64_t mode) { STORE_Command(g_items, int(mode)); }

} // namespace

CmdEntry *STORE_SharedItems() { return g_items; }

CmdEntry STORE_Commands[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "STO", .longName = "STORE", .display = "  STOre  ", .arg = {.num = 0},
     .handler = CmdStore, .helpKey = "@(=):store"},
    {.kindFlags = CMD_COMMAND, .shortName = "ASTO", .longName = "AUTOSTORE", .display = "AutoSTOre",
     .arg = {.num = 1}, .handler = CmdStore, .helpKey = "@(=):store"},
    {.kindFlags = CMD_COMMAND, .shortName = "CSTO", .longName = "CLIPSTORE", .display = "ClipSTOre",
     .arg = {.num = 2}, .handler = CmdStore, .helpKey = "@(=):store"},
    {},
};

// The mode is the arg of the rows in STORE_Commands: 0 STOre, 1 AutoSTOre, 2 ClipSTOre. STOre and
// ClipSTOre write their script at once. AutoSTOre remembers the request, runs the file as it
// stands and leaves the writing to STORE_AutoStoreAtQuit.
void STORE_Command(CmdEntry *itemTable, int mode)
{
    char name[FILE_PATH_MAX];
    name[0] = '\0';
    int given = 0;
    if (mode != 2)
        given = CBF_ParseFileName(name, kStoreType | (mode == 1 ? uint32_t(CBF_FILE_OPTIONAL) : 0u));
    ReadItems(itemTable, mode);
    if (!CBF_IsExecuting())
        return;
    if (g_read.items.empty()) {
        // A table may name its own DEFAULT item for a line that chose nothing with a writer.
        // Without one, STOre and ClipSTOre end here and touch no file, while AutoSTOre goes on
        // with an empty list.
        CmdEntry *fallback = CBF_FindEntryByName(itemTable, "DEFAULT");
        if (fallback == nullptr && mode != 1)
            return;
        if (fallback != nullptr)
            g_read.items.push_back(static_cast<StoreItem *>(fallback->arg.ptr));
    }
    g_out.symbolic = g_read.symbolic >= 0 ? g_read.symbolic != 0 : SETUP_StoreOptions.symbolic;
    if (given)
        FILE_AddTypeExtension(name, kStoreType);
    switch (mode) {
    case 0:
        STORE_WriteScript(name, g_read.items, g_read.header);
        break;
    case 2:
        // Without a screen there is no clipboard to take the script.
        if (DSP_HostProtocolVersion == 0)
            ERR_Abort("#com_noclipboard");
        STORE_WriteScript(nullptr, g_read.items, false);
        break;
    default: {
        if (!given) {
            // The application-data directory, not the shared temporary one,
            // where another user could plant the file that runs here.
            char id[64] = {};
            WIN_GetInstanceId(id, sizeof id);
            std::string path = std::string(FILE_Directory(FILE_DIR_UAD)) + "/" + id + "store";
            STR_CopyBounded(name, path.c_str(), sizeof name);
            FILE_AddTypeExtension(name, kStoreType);
        }
        CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
        // There is one AutoSTOre request at a time: a later command replaces file, items and
        // header together. They are set before the file runs, because RunAutoStoreFile takes its
        // name from here.
        g_auto.file = name;
        g_auto.items = g_read.items;
        g_auto.header = g_read.header;
        RunAutoStoreFile();
        break;
    }
    }
}

void STORE_WriteScript(const char *file, const std::vector<StoreItem *> &items, bool header)
{
    // The destructor closes the file on every way out, including the early return and an exception
    // from an item's writer. Otherwise later lines would still go to this script.
    struct Reset {
        ~Reset()
        {
            if (g_out.file != -1)
                FILE_Close(g_out.file);
            g_out.file = -1;
            g_out.clipboard = false;
        }
    } reset;
    const char *home = DEVMOD_Home() != nullptr ? DEVMOD_Home()->prompt : "::";
    const char *current = DEVMOD_Current() != nullptr ? DEVMOD_Current()->prompt : home;
    if (file != nullptr) {
        // The backup needs the previous contents, so it is made before the file is opened for the
        // new script.
        if (!FILE_BackupIfEnabled(file))
            FILE_ReportError(FILE_ABORT_MASK, file);
        g_out.file = FILE_Open(file, kScriptFlags);
        if (g_out.file == -1)
            return;
        if (header)
            STORE_WriteHeader(g_out.file);
        // A script file names the home device whenever its prompt is not the plain "::", while
        // clipboard text does so only if another device is current. In both cases the groups are
        // meant to run under the home device.
        if (std::strcmp(home, "::") != 0) {
            STORE_WriteLine(home);
            STORE_WriteEmptyLine();
        }
    } else {
        g_out.clipboard = true;
        DSP_SendClipboardText(0, nullptr, 0);
        if (std::strcmp(home, current) != 0) {
            STORE_WriteLine(home);
            STORE_WriteEmptyLine();
        }
    }
    STORE_BeginWindowGroups();
    for (StoreItem *item : items)
        if (item->write != nullptr)
            item->write();
    // The lines above ran under the home prompt, so the script ends by selecting the device that
    // was current when it was written.
    if (std::strcmp(home, current) != 0) {
        STORE_WriteLine(current);
        STORE_WriteEmptyLine();
    }
    if (file != nullptr)
        STORE_WriteLine("ENDDO");
    else
        DSP_SendClipboardText(2, nullptr, 0);
}

// Shortens one line without changing its meaning: "WinPOS 0. 0.  ; main" becomes "WPOS 0. 0.". The
// first word loses lower-case letters, then comments and repeated blanks outside quotes go. A
// result of nothing but a comment comes back empty, which STORE_WriteLine uses to leave the line
// out.
std::string STORE_CompactLine(const std::string &line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    const std::string indent = line.substr(0, start);
    const std::string body = line.substr(start);
    // A line that begins with '&' keeps its first word letter for letter, since that is a macro's
    // name and not a command word.
    const bool macro = body[0] == '&';
    std::string upper;
    for (size_t i = 0; i < body.size() && i < 4; ++i)
        upper += char(std::toupper(static_cast<unsigned char>(body[i])));
    // In V. and Var. lines a ';' is kept, because there it can belong to the expression; "//"
    // still starts a comment. rfind from position 0 matches only at the start, and four characters
    // are enough for "VAR.".
    const bool variable = upper.rfind("V.", 0) == 0 || upper.rfind("VAR.", 0) == 0;
    // The first word's dot-separated components that hold an upper-case
    // letter lose their lower-case letters (WinPOS -> WPOS); components
    // without one ("wr", "view", "dir") are words of their own and stay.
    size_t firstEnd = 0;
    while (firstEnd < body.size() && !STR_IsBlank(body[firstEnd]))
        ++firstEnd;
    std::vector<bool> dropLower(firstEnd, false);
    if (!macro) {
        size_t from = 0;
        while (from <= firstEnd) {
            // Each component is judged by itself: in "Var.view" the first part shrinks to "V" and
            // the second, having no upper-case letter, stays, giving "V.view". The last component
            // ends at firstEnd, even if a later argument contains a dot.
            size_t to = body.find('.', from);
            if (to == std::string::npos || to > firstEnd)
                to = firstEnd;
            bool hasUpper = false;
            for (size_t i = from; i < to; ++i)
                hasUpper = hasUpper || std::isupper(static_cast<unsigned char>(body[i]));
            for (size_t i = from; i < to; ++i)
                dropLower[i] = hasUpper;
            from = to + 1;
        }
    }
    std::string out;
    bool inDouble = false, inSingle = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const bool quoted = inDouble || inSingle;
        if (c == '"' && !inSingle) {
            // A doubled quote inside a string is copied as a pair and stepped over, so it does not
            // count as the string's end.
            if (inDouble && i + 1 < body.size() && body[i + 1] == '"') {
                out += "\"\"";
                ++i;
                continue;
            }
            inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
            // Inside single quotes, a quote next to another one does not close the text: 'a''b'
            // ends only at its last quote.
            const bool before = i > 0 && body[i - 1] == '\'';
            const bool after = i + 1 < body.size() && body[i + 1] == '\'';
            if (!inSingle)
                inSingle = true;
            else if (!before && !after)
                inSingle = false;
        } else if (!quoted) {
            if (c == ';' && !variable)
                break;
            if (c == '/' && i + 1 < body.size() && body[i + 1] == '/')
                break;
            // A blank is dropped only if the output already ends in the same character, so two
            // spaces become one but a space followed by a TAB keeps both.
            if (STR_IsBlank(c) && !out.empty() && out.back() == c)
                continue;
        }
        if (i < firstEnd && dropLower[i] && std::islower(static_cast<unsigned char>(c)))
            continue;
        out += c;
    }
    while (!out.empty() && STR_IsBlank(out.back()))
        out.pop_back();
    return out.empty() ? "" : indent + out;
}

// Text may hold several lines: "a\n\nb" is sent as a, an empty line and b, each trimmed on its
// own. A closing line feed therefore yields one more empty line. Null is treated as an empty text.
void STORE_WriteLine(const char *text)
{
    std::string rest = text != nullptr ? text : "";
    for (;;) {
        const size_t feed = rest.find('\n');
        std::string line = rest.substr(0, feed);
        line = Trim(line);
        // A callback receives its lines uncompacted, whatever the option says.
        if (SETUP_StoreOptions.compact && g_out.callback == nullptr) {
            line = STORE_CompactLine(line);
            // A line that became empty by compacting held just a comment and is left out. One that
            // was blank from the start is still sent, so the spacing between groups survives.
            if (line.empty() && !Trim(rest.substr(0, feed)).empty()) {
                if (feed == std::string::npos)
                    return;
                rest.erase(0, feed + 1);
                continue;
            }
        }
        // Cut after compacting, so the limit applies to the text that is really written.
        if (line.size() > STORE_LINE_MAX)
            line.resize(STORE_LINE_MAX);
        Emit(line);
        if (feed == std::string::npos)
            return;
        rest.erase(0, feed + 1);
    }
}

void STORE_Printf(const char *format, ...)
{
    // Longer results are cut to STORE_LINE_MAX characters by vsnprintf. Line feeds in the result
    // still split it in STORE_WriteLine.
    char text[STORE_LINE_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    STORE_WriteLine(text);
}

void STORE_WriteEmptyLine() { Emit(""); }

void STORE_WriteOnOff(const char *name, bool value) { STORE_Printf("%s %s", name, value ? "ON" : "OFF"); }

void STORE_WriteDecimal(const char *name, int32_t value)
{
    char number[32];
    // The conversion returns how many characters it wrote, which is the index where the terminator
    // belongs.
    number[CONV_DecTextMark(number, value)] = '\0';
    STORE_Printf("%s %s", name, number);
}

bool STORE_Symbolic() { return g_out.symbolic; }

// A callback stays in force ahead of file and clipboard until this is called again with null, so
// the caller has to remove it when done.
void STORE_SetCallback(void (*fn)(const char *, void *), void *arg)
{
    g_out.callback = fn;
    g_out.callbackArg = arg;
}

// Goes straight to the stream and not through STORE_WriteLine, where compacting would remove the
// whole line as a comment.
void STORE_WriteHeader(FileHandle stream)
{
    char id[64] = {};
    char date[256] = {};
    WIN_GetInstanceId(id, sizeof id);
    WIN_GetDateTimeText(date);
    std::string line = std::string("// ") + id + " " + date;
    FILE_WriteLine(stream, line.c_str());
    FILE_WriteLine(stream, "");
}

// An empty file name means that no AutoSTOre command was executed. Symbolic output is switched off
// here because the value left in g_out may come from any earlier STOre or ClipSTOre.
void STORE_AutoStoreAtQuit()
{
    if (g_auto.file.empty())
        return;
    g_out.symbolic = false;
    STORE_WriteScript(g_auto.file.c_str(), g_auto.items, g_auto.header);
}

const std::string &STORE_AutoStoreFile() { return g_auto.file; }

// Gives item tables outside this file the handler that the shared items use. The row's arg must
// hold the address of a StoreItem, as TakeItem casts it back without a check.
void STORE_TakeItem(uint64_t arg)
{
    TakeItem(arg);
}
