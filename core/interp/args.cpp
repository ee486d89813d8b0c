// Argument helpers that read words and texts: the end of a command, raw
// tokens, strings and names, keywords, ON/OFF and options. Each helper
// pushes the context it offers before it reads, so the softkeys follow the
// command, and each stops quietly at the end of the typed text while the
// line is only parsed.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/scm.h"

#include <cstring>

namespace {

// Placeholder texts and history buffers of the string table are set by the
// caller before each push.
CmdEntry g_stringTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PLACEHOLDER, .display = "<string> "},
    {.kindFlags = CMD_PLACEHOLDER | CMD_F_HIDDEN, .display = ""},
    {.kindFlags = CMD_PUNCT | CMD_F_HIDDEN, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

// The generic placeholder table of CBF_PushPlaceholder.
CmdEntry g_placeholderTable[] = {
    CBF_OK_ROW_HIDDEN,
    {.kindFlags = CMD_PLACEHOLDER, .display = " <value> "},
    {.kindFlags = CMD_PLACEHOLDER | CMD_F_HIDDEN, .display = ""},
    {.kindFlags = CMD_PUNCT | CMD_F_HIDDEN, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

// Row order matters here: CBF_ParseOnOff compares the index of the matched row with ONOFF_ON, so
// moving "ON" means changing that constant too.
CmdEntry g_onOffTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_KEYWORD, .shortName = "OFF", .display = "   OFF   "},
    {.kindFlags = CMD_KEYWORD, .shortName = "ON", .display = "   ON    "},
    {},
};

CmdEntry g_optionTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_PUNCT, .shortName = "/", .display = " options ", .helpKey = "@(=)_cbf_options"},
    {},
};

} // namespace

CmdEntry *const CbfHelperTables[] = {g_stringTable, g_placeholderTable, g_onOffTable, g_optionTable, nullptr};

namespace {

constexpr int ONOFF_ON = 2;
// Both limits leave out the closing zero, so p.token needs one byte more.
constexpr uint32_t KEYWORD_MAX = 511;
constexpr uint32_t KEYWORD_COMMANDWORD_MAX = 510;

void SetDisplay(CmdEntry &e, const char *text)
{
    e.display = text;
}

// A keyword read like a command word (flag 0x1 of CBF_ParseKeywordEx): letters
// upper-cased, '.', ':', blanks and line feeds end it, ',' too when asked.
bool ReadKeywordWord(bool commaEnds)
{
    CbfParser &p = g_cbf;
    p.tokenStart = p.cursor;
    p.wordEnding = CBF_END_BLANK;
    uint32_t n = 0;
    for (;;) {
        char c = p.line[p.cursor];
        if (c == '\0') {
            // While the line is only parsed, a word at its end may still grow, so it is not looked
            // up yet.
            if (CbfParsing())
                CBF_UnwindToTrap();
            break;
        }
        if (c == '.') {
            ++p.cursor;
            // "A.B" ends with CBF_END_DOT and leaves the cursor on B; "A. B" and a final "A."
            // count as ended by a blank.
            p.wordEnding = STR_IsBlank(CbfPeek()) || CbfAtEnd() ? CBF_END_BLANK : CBF_END_DOT;
            if (STR_IsBlank(CbfPeek()))
                ++p.cursor;
            break;
        }
        if (c == ':') {
            ++p.cursor;
            if (CbfPeek() == ':')
                ++p.cursor;
            p.wordEnding = CBF_END_COLON;
            break;
        }
        if (STR_IsBlank(c) || (commaEnds && c == ',')) {
            ++p.cursor;
            break;
        }
        // The line feed stays unread because readers such as CBF_ParseOnOff take it as the end of
        // the command.
        if (c == '\n')
            break;
        // A word that is too long raises no error here: the cursor goes back and
        // CBF_ParseKeywordEx reports no match.
        if (n == KEYWORD_COMMANDWORD_MAX) {
            p.cursor = p.tokenStart;
            p.token[0] = '\0';
            return false;
        }
        p.token[n++] = STR_UpperChar(c);
        ++p.cursor;
    }
    p.token[n] = '\0';
    return true;
}

} // namespace

void CBF_SkipBlanks()
{
    while (STR_IsBlank(CbfPeek()))
        ++g_cbf.cursor;
}

void CBF_EndOfCommand()
{
    CBF_PushTable(CBF_OkTable);
    CBF_EndOfCommandCheck();
}

void CBF_PushPlaceholder(const char *display, char *history)
{
    // Only the pointers are stored, so both texts must outlive the pushed context, and the next
    // call replaces them in this one table.
    SetDisplay(g_placeholderTable[1], display);
    g_placeholderTable[1].longName = history;
    CBF_PushTable(g_placeholderTable);
}

// The buffer needs maxLength + 1 bytes. A blank or comma that ends the token is consumed, a line
// feed is not.
void CBF_ReadRawToken(char *buffer, uint32_t maxLength, uint32_t flags, const char *forbidden)
{
    CbfParser &p = g_cbf;
    p.tokenStart = p.cursor;
    // A buffer size of 0 less one wraps to this value, which would leave the length check without
    // effect.
    if (maxLength == 0xFFFFFFFFu)
        CBF_RaiseError("##cbf_toolongspec");
    // For a b typed in double quotes, CBF_STR_QUOTES alone gives a b and CBF_STR_KEEPQUOTES alone
    // keeps the quotes around it. CBF_STR_DROPQUOTES gives just a, since its quotes do not group
    // and the blank ends the token.
    const bool dquotes = flags & (CBF_STR_QUOTES | CBF_STR_KEEPQUOTES | CBF_STR_DROPQUOTES);
    const bool keepDquote = !(flags & (CBF_STR_QUOTES | CBF_STR_DROPQUOTES));
    const bool dquoteGroups = !(flags & CBF_STR_DROPQUOTES);
    const bool bquotes = flags & (CBF_STR_BACKQUOTES | CBF_STR_KEEPBACK);
    bool quoted = false;
    uint32_t read = 0;
    uint32_t n = 0;
    for (;;) {
        char c = CbfPeek();
        if (c == '\0') {
            if (CbfParsing())
                CBF_UnwindToTrap();
            break;
        }
        if (!quoted && STR_IsBlank(c)) {
            ++p.cursor;
            break;
        }
        if (!quoted && c == '\n')
            break;
        if (!quoted && c == ',' && (flags & CBF_STR_COMMAENDS)) {
            ++p.cursor;
            break;
        }
        // Counts typed characters, dropped quotes included, so n cannot pass maxLength and the
        // closing zero fits. With a limit of 4, abc in quotes is 5 characters and raises the
        // error.
        if (++read > maxLength) {
            p.cursor = p.tokenStart;
            CBF_RaiseError("##cbf_toolongspec");
        }
        if (c == '"' && dquotes) {
            if (keepDquote)
                buffer[n++] = c;
            if (dquoteGroups)
                quoted = !quoted;
            ++p.cursor;
            continue;
        }
        if (c == '`' && bquotes) {
            quoted = !quoted;
            if (flags & CBF_STR_KEEPBACK)
                buffer[n++] = c;
            ++p.cursor;
            continue;
        }
        // Characters below '#', such as the blank, pass even when the forbidden set lists them.
        if (forbidden != nullptr && uint8_t(c) >= '#' && std::strchr(forbidden, c) != nullptr) {
            char bad[2] = {c, '\0'};
            MSG_SetParameter(0, bad);
            MSG_SetParameter(1, forbidden);
            CBF_RaiseError("##CBF_INVLDCHAR");
        }
        buffer[n++] = c;
        ++p.cursor;
    }
    buffer[n] = '\0';
    p.wordEnding = CBF_END_BLANK;
}

// Returns the first character read as an unsigned value, or 0 for an empty argument. With a null
// display no context is pushed and no match recorded.
int CBF_ParseString(const char *display, char *buffer, size_t size, uint32_t flags,
                    const CBF_StringExtras *extras)
{
    CbfParser &p = g_cbf;
    const CBF_StringExtras none{};
    const CBF_StringExtras &x = extras ? *extras : none;
    buffer[0] = '\0';
    CmdEntry *t = g_stringTable;
    SetDisplay(t[1], display ? display : "<string> ");
    t[1].longName = (flags & CBF_STR_HISTORY) ? x.history : nullptr;
    bool second = (flags & CBF_STR_SECOND) && x.second != nullptr;
    SetDisplay(t[2], second ? x.second : "");
    CBF_SetEntryHidden(&t[2], !second);
    CBF_SetEntryHidden(&t[3], !(flags & CBF_STR_SLASHNONE));
    uint64_t frameValue = (flags & CBF_STR_FRAMEVALUE) ? x.frameValue : 0;
    bool required = flags & CBF_STR_REQUIRED;
    // Starting at row 1 leaves "[ok]" out of the softkeys.
    if (display != nullptr)
        CBF_PushContext((required || (flags & CBF_STR_COMMAINSIDE)) ? &t[1] : t, frameValue);
    int argStart = p.cursor;
    // A leading comma stands for an omitted argument: it is consumed so that the next reader
    // starts at the argument after it.
    if (!(flags & CBF_STR_COMMAINSIDE) && CbfPeek() == ',') {
        if (required) {
            p.cursor = argStart;
            CBF_RaiseError("##cbf_morearg");
        }
        ++p.cursor;
        CBF_SkipBlanks();
        return 0;
    }
    // The '/' stays unread so that CBF_ParseOptions can still find it.
    if ((flags & CBF_STR_SLASHNONE) && CbfPeek() == '/') {
        if (display != nullptr)
            CBF_RecordMatch(&t[0]);
        return 0;
    }
    if (size == 0)
        CBF_RaiseError("##cbf_toolongspec");
    const char *forbidden = (flags & CBF_STR_FORBIDDEN) ? x.forbidden : nullptr;
    CBF_ReadRawToken(buffer, uint32_t(size - 1), flags & 0x10FF, forbidden);
    // A pair of quotes can also leave the text empty, so this is tested after reading, with the
    // cursor put back to mark the argument.
    if (required && buffer[0] == '\0') {
        p.cursor = argStart;
        CBF_RaiseError("##cbf_morearg");
    }
    if (display != nullptr)
        CBF_RecordMatch(buffer[0] ? &t[1] : &t[0]);
    CBF_SkipBlanks();
    return uint8_t(buffer[0]);
}

int CBF_ParseStringToken(const char *display, size_t n)
{
    // n excludes the closing zero and is cut to what the token holds. The text lasts only until
    // another reader fills the token.
    if (n + 1 > CBF_TOKEN_SIZE)
        n = CBF_TOKEN_SIZE - 1;
    return CBF_ParseString(display, g_cbf.token, n + 1, 0);
}

int CBF_ParseName(char *buffer, uint32_t flags)
{
    CBF_StringExtras x;
    x.forbidden = " /;,";
    return CBF_ParseString("<name>", buffer, 64, flags | 0x1140, &x);
}

int CBF_ParseKeyword(CmdEntry *table)
{
    return CBF_ParseKeywordEx(table, 0);
}

// Flag 0x1 reads the word by command word rules, 0x2 leaves pushing and recording to the caller,
// 0x4 returns 0 at a leading ',' or '/', and 0x40 consumes a leading comma as an omitted keyword.
// Returns 1 on a match.
int CBF_ParseKeywordEx(CmdEntry *table, uint32_t flags)
{
    CbfParser &p = g_cbf;
    // A null table means the one on top of the context stack, so a context must have been pushed
    // before.
    if (table == nullptr)
        table = p.top->table;
    if (!(flags & 0x2))
        CBF_PushTable(table);
    int start = p.cursor;
    if (flags & (0x4 | 0x40)) {
        char c = CbfPeek();
        if (c == ',' || ((flags & 0x4) && c == '/')) {
            p.token[0] = '\0';
            if ((flags & 0x40) && c == ',') {
                ++p.cursor;
                CBF_SkipBlanks();
            }
            return 0;
        }
    }
    // Cleared before the lookup so that a lock seen by an earlier keyword does not choose the
    // error text for this one.
    p.lastLocked = false;
    if (!(flags & 0x1)) {
        CBF_ReadRawToken(p.token, KEYWORD_MAX, flags & 0x40, nullptr);
        for (char *c = p.token; *c; ++c)
            *c = STR_UpperChar(*c);
    } else if (!ReadKeywordWord(flags & 0x40)) {
        return 0;
    }
    CmdEntry *e = p.token[0] ? CBF_LookupEntry(table) : nullptr;
    if (e == nullptr) {
        // Back at the word, the caller can raise an error that marks it or try another reader.
        p.cursor = start;
        return 0;
    }
    if (!(flags & 0x2))
        CBF_RecordMatch(e);
    CBF_SkipBlanks();
    return 1;
}

// An ON/OFF word was not found (or is locked) in the table offered.
[[noreturn]] static void RaiseNotOnOff()
{
    CBF_RaiseError(CBF_LastMatchWasLocked() ? "##cbf_lockkeyw" : "##cbf_onlyonoff");
}

static int ReadOnOff()
{
    if (!CBF_ParseKeywordEx(g_onOffTable, 0x2))
        RaiseNotOnOff();
    CBF_RecordMatch(g_onOffTable + CBF_LastMatchIndex());
    return CBF_LastMatchIndex();
}

// Without a word the flag is toggled and false is returned; with ON or OFF it is set and true is
// returned. The flag changes only while executing, and a null flag just reads the argument.
bool CBF_ParseOnOff(uint8_t *flag)
{
    CBF_PushTable(g_onOffTable);
    if (CbfAtEnd() || CbfPeek() == '\n') {
        if (CBF_IsExecuting() && flag != nullptr) {
            // In this run state a toggle is refused, so ON or OFF has to be given.
            if (SCM_RunState() == 2)
                CBF_RaiseError("#cbf_onlyonoffr");
            *flag = *flag ? 0 : 1;
        }
        return false;
    }
    int which = ReadOnOff();
    if (CBF_IsExecuting() && flag != nullptr)
        *flag = which == ONOFF_ON ? 1 : 0;
    return true;
}

bool CBF_OnOffCommand(uint8_t *flag)
{
    // The flag changes only once the whole command was read: "ON x" fails
    // with "##cbf_nomorearg" and leaves the flag as it was.
    uint8_t value = flag ? *flag : 0;
    // When the line is only parsed, value keeps the old state and writing it back changes nothing.
    bool given = CBF_ParseOnOff(flag ? &value : nullptr);
    CBF_EndOfCommand();
    if (flag != nullptr)
        *flag = value;
    return given;
}

void CBF_ParseOnOffHere(uint8_t *flag)
{
    if (!CBF_ParseKeywordEx(nullptr, 0x2))
        RaiseNotOnOff();
    // The table belongs to the caller and its row order is unknown here, so the name decides
    // instead of the index.
    const char *name = CBF_EntryName(CBF_LastMatchTable() + CBF_LastMatchIndex());
    if (CBF_IsExecuting() && flag != nullptr)
        *flag = std::strcmp(name, "ON") == 0 ? 1 : 0;
}

void CBF_ParseOption(CmdEntry *optionTable)
{
    // A double slash does not start an option and stays unread.
    if (CbfPeek() != '/' || CbfPeek(1) == '/')
        return;
    CBF_PushTable(g_optionTable);
    ++g_cbf.cursor;
    CBF_RecordMatch(&g_optionTable[1]);
    CBF_SkipBlanks();
    // The option table replaces the '/' context only after the slash was recorded, so the softkeys
    // then show the option names.
    CBF_PushTable(optionTable);
    CBF_DispatchSubCommand(nullptr);
}

void CBF_ParseOptions(CmdEntry *optionTable)
{
    // Each round consumes one '/' and lets the option's handler read its own arguments, up to the
    // next '/'.
    while (CbfPeek() == '/' && CbfPeek(1) != '/')
        CBF_ParseOption(optionTable);
}

// Returns 1 only if a subcommand was dispatched. A comma is consumed as an omitted one, while '/'
// and the end of the text are left for the next reader.
int CBF_DispatchOrSkipComma(CmdEntry *table)
{
    CBF_PushTable(table);
    char c = CbfPeek();
    if (c == ',') {
        ++g_cbf.cursor;
        CBF_SkipBlanks();
        return 0;
    }
    if (c == '/' || c == '\0')
        return 0;
    CBF_DispatchSubCommand(nullptr);
    return 1;
}
