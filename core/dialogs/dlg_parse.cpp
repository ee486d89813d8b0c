// The dialog language: one statement a line, read by the command parser
// like a command line, so every text argument is an expression of the value
// language. A label ("NAME:") may stand in front of a statement; ";" and
// "//" start comments; an element without a command on its line takes the
// "(" block of the lines that follow as its action.
//
// Every expression is evaluated once per parse: the statements describe
// their elements into a staging list, and the definition block is sized
// from that list and filled from it. A value that changes between two reads
// (a clock, a random number) can therefore never make the filling write
// more than was counted.
#include "core/dialogs/action_record.h"
#include "core/dialogs/def_reader.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns dialog text into a definition block in two steps. OneLine takes a line apart, loads it
// into the command parser and calls the handler found in DLG_StatementTable, which stages an
// element or a setting in g_ps. When the lines are done, Build copies the staged data into one
// block and DLG_ParseText makes it the current definition. Errors unwind out of the handlers:
// DLG_ParseDefinition traps them, while DLG_CheckLine runs a single line through the same handlers
// and builds nothing. The function here is the option check that the list statements use.
void DLG_CheckOptionLengths(const std::string &list, size_t max)
{
    // An empty list counts as one option of length 0. With "ab,cde" and max 2 the first option
    // passes and the second, 3 bytes long, raises.
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        size_t end = comma == std::string::npos ? list.size() : comma;
        if (end - start > max)
            CBF_RaiseValTooLarge();
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

namespace {

// The check pass looks at a single line, so an element without a command is accepted there without
// its block; the parse pass reads the block.
enum Pass : int { kCheck = 0, kParse = 1 };

// One element as a statement described it.
struct Staged {
    uint32_t kind = 0;
    DlgValueOp value = nullptr;
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Goes into the record's mask word. For text statements it is the slot size with the
    // terminator, for element rows marked kCap the capacity without it.
    uint32_t valueWord = 0;
    bool hasText = false;
    std::string text;
    size_t textSlot = 0;         // bytes of the text slot (capacity + 1)
    size_t valueSlot = 0;        // bytes of the value slot behind it
    std::string initialValue;
    bool stateBlock = false;
    std::string label;           // upper case; empty: none
    bool hasLabel = false;
    bool bar = false;
    std::string action;          // encoded action (element statements)
    bool hasAction = false;
    uint32_t style = 0;
    int help = -1;               // index into helps
};

// The reader holds the text and the reading position.
struct ParseState : DefReader {
    // The line DLG_ErrorLine reports after an error. It is set at the start of each statement and
    // moved to the reader's line when a parenthesis is missing.
    int statementLine = 1;
    int pass = kParse;

    // Cursor in half columns and quarter lines.
    int32_t x = 0, y = 0, w = 22, h = 4;
    int32_t lastPosX = 0, lastPosY = 0;
    // The help text that elements placed from now on refer to, as an index into helps; -1 for
    // none.
    int help = -1;
    std::string label;
    bool hasLabel = false;
    // Counts the "(" statements still open. Blocks that serve as actions are consumed by
    // ReadActionBlock and do not count.
    int openBlocks = 0;

    std::vector<Staged> elements;
    std::vector<std::string> helps;
    bool hasTitle = false, hasName = false, hasIcon = false;
    std::string title, name, icon;
    std::string closeAction, updateAction;
    bool hasClose = false, hasUpdate = false;
    uint32_t interval = 1000;
};

// Parse and check share this one staging state, so a parse started while another is running
// replaces the state of the first.
ParseState g_ps;
// Kept outside g_ps because that is cleared when the parse ends; the check of a single line leaves
// it alone.
int g_errorLine = 0;

[[noreturn]] void Raise(const char *key)
{
    CBF_RaiseError(key);
}

// ---- Arguments -----------------------------------------------------------------

bool ArgLineEnd()
{
    // The cursor stays behind the blanks, and callers rely on this when they look at the next
    // character for a quote. A comment sign does not count as the line end here.
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    return c == '\0';
}

// A string expression; "##cbf_valtoolarge" above the limit.
std::string ReadText(const char *display, size_t limit)
{
    CBF_SkipBlanks();
    CBF_ParseTypedValue(PAR_STRING, display);
    // Measuring one byte past the maximum lets a longer text be noticed even when limit is
    // PAR_STRING_MAX itself. The text is copied out because the next argument is parsed into the
    // same PAR_Result.
    size_t n = STR_LengthBounded(PAR_Result.value.s, PAR_STRING_MAX + 1);
    if (n > limit)
        CBF_RaiseValTooLarge();
    return std::string(PAR_Result.value.s, n);
}

// An optional number in columns or lines, converted to fine units (scale 2
// or 4; halves rounded up); false when the argument was left out or empty.
bool ReadFine(const char *display, int scale, int32_t &out)
{
    if (ArgLineEnd())
        return false;
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX | PAR_FLOAT, display);
    if (type == PAR_EMPTY)
        return false;
    double v = type == PAR_FLOAT ? XF_ToDouble(&PAR_Result.value.f) : double(PAR_Result.value.i);
    // 2.25 columns at scale 2 are 4.5 fine units and become 5. The clamp has to come before the
    // cast, since converting a double outside the range of int32_t is undefined.
    double fine = std::floor(v * scale + 0.5);
    fine = std::clamp(fine, -1.0e9, 1.0e9);
    out = int32_t(fine);
    return true;
}

// Width and height of POS, POSX and POSY, clamped to the host's screen when
// one reported its size.
void ReadSize()
{
    int32_t v = 0;
    // A missing size, or one below a single fine unit, keeps the size of the statements before. On
    // a screen of 1920 by 1080 pixels the limits are 1920 / 4 = 480 half columns and 4 * 1080 / 20
    // = 216 quarter lines; a reported size of 0 means no limit.
    if (ReadFine(" <width> ", 2, v) && v >= 1) {
        int32_t max = DSP_Host.hostPixelW / 4;
        g_ps.w = max > 0 ? std::min(v, max) : v;
    }
    if (ReadFine("<height> ", 4, v) && v >= 1) {
        int32_t max = 4 * DSP_Host.hostPixelH / 20;
        g_ps.h = max > 0 ? std::min(v, max) : v;
    }
}

// ---- Action blocks ------------------------------------------------------------------

// The "(" block on the lines that follow, as an action.
std::string ReadActionBlock()
{
    g_ps.SkipBlanks();
    if (g_ps.Peek() != '(') {
        g_ps.statementLine = g_ps.line;
        Raise("#openmissing");
    }
    g_ps.SkipToLineEnd();
    g_ps.NextLine();
    DefReader::Body body;
    if (g_ps.ReadBody('(', ')', body)) {
        // Passes the line on which the body ended, so that OneLine goes on with the statement
        // behind the block. The action holds its own copy of the body.
        g_ps.NextLine();
        return ActionRecord::Put(ActionRecord::kBlock, std::string_view(g_ps.text + body.start, body.length));
    }
    g_ps.statementLine = g_ps.line;
    Raise("#closemissing");
}

// A command on the line, or a block (not in the check pass): the encoded
// action; empty when there is none.
std::string ReadAction(bool inlineOnlyWithQuote)
{
    // ArgLineEnd has moved the cursor to the next character, so the quote test sees the argument
    // itself. With inlineOnlyWithQuote an unquoted rest is not read as a command but left to
    // CBF_EndOfCommand.
    bool inlineCommand = !ArgLineEnd();
    if (inlineOnlyWithQuote)
        inlineCommand = CBF_Line()[CBF_Cursor()] == '"';
    if (inlineCommand) {
        return ActionRecord::Put(ActionRecord::kCommand, ReadText(" <command> ", DLG_TEXT_MAX));
    }
    // Nothing but the line end may stand before a block.
    CBF_EndOfCommand();
    if (g_ps.pass == kCheck)
        return ActionRecord::Put(ActionRecord::kNone);
    return ReadActionBlock();
}

// ---- Statements -------------------------------------------------------------------

Staged &Place(uint32_t kind)
{
    // The reference points into the vector and holds until the next Place, so a handler must
    // finish one element before it places another. Handlers read and check their arguments first,
    // so a failing statement stages nothing.
    Staged &s = g_ps.elements.emplace_back();
    s.kind = kind;
    s.x = g_ps.x;
    s.y = g_ps.y;
    s.w = g_ps.w;
    s.h = g_ps.h;
    s.help = g_ps.help;
    return s;
}

void Advance()
{
    g_ps.y += g_ps.h;
}

void KeepLabel(Staged &s)
{
    // Only statements that call this keep the label; for others, such as TEXT or BOX, it is
    // dropped when the line is done.
    if (g_ps.hasLabel) {
        s.hasLabel = true;
        s.label = g_ps.label;
        for (char &c : s.label)
            c = STR_UpperChar(c);
    }
}

void StmtPos(uint64_t)
{
    int32_t v = 0;
    bool left = ReadFine(" <left>  ", 2, v);
    if (left)
        g_ps.x = v;
    // With <left> alone the cursor goes back up by one height, to the line of the last element: an
    // element at y 8 with height 4 left the cursor at 12, and POS returns it to 8. ReadSize comes
    // afterwards because the old height is needed here.
    bool top = ReadFine("  <top>  ", 4, v);
    if (top)
        g_ps.y = v;
    else if (left)
        g_ps.y -= g_ps.h;
    ReadSize();
    CBF_EndOfCommand();
    g_ps.lastPosX = g_ps.x;
    g_ps.lastPosY = g_ps.y;
}

void StmtPosXY(uint64_t code)
{
    // An omitted increment is one fine unit: a half column for POSX, a quarter line for POSY.
    int32_t inc = code == 0 ? 1 : 1;
    int32_t v = 0;
    if (ReadFine("  <inc>  ", code == 0 ? 2 : 4, v))
        inc = v;
    if (code == 0) {
        // POSX goes beside the last element: with x 0, width 22 and increment 1 the next x is 23,
        // which leaves half column 22 free. This needs the old width and height, so ReadSize
        // follows later.
        g_ps.y -= g_ps.h;
        g_ps.x += g_ps.w + inc;
    } else {
        // Placing an element has already moved the cursor below it, so inc is the gap between the
        // two.
        g_ps.y += inc;
    }
    ReadSize();
    CBF_EndOfCommand();
}

void StmtSpace(uint64_t)
{
    CBF_EndOfCommand();
    Advance();
}

void StmtHeader(uint64_t)
{
    std::string t = ReadText(" <text> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    g_ps.title = t;
    g_ps.hasTitle = true;
}

void StmtName(uint64_t)
{
    std::string t = ReadText(" <name> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    if (t.size() > DLG_NAME_MAX)
        ERR_Abort("!!DIALOG NAME string is too long");
    WIN_RejectReservedName(t.c_str());
    g_ps.name = t;
    g_ps.hasName = true;
}

void StmtIcon(uint64_t)
{
    std::string t = ReadText(" <icon> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    // Brackets around the name are taken off: "[edit]" becomes "edit", and "[]" becomes an empty
    // icon that still counts as given.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        t = t.substr(1, t.size() - 2);
    g_ps.icon = t;
    g_ps.hasIcon = true;
}

void StmtHelp(uint64_t)
{
    std::string t;
    if (!ArgLineEnd())
        t = ReadText(" <help> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    // HELP with no text, or with an empty one, ends the help for the elements that follow.
    if (t.empty()) {
        g_ps.help = -1;
        return;
    }
    // Elements keep the index, not a pointer, because the strings move when the vector grows;
    // Build turns the index into an address.
    g_ps.helps.push_back(t);
    g_ps.help = int(g_ps.helps.size()) - 1;
}

void StmtClose(uint64_t)
{
    std::string action = ReadAction(true);
    CBF_EndOfCommand();
    g_ps.closeAction = action;
    g_ps.hasClose = ActionRecord::Get(action.data()).kind != ActionRecord::kNone;
}

// UPDATE ["<command>"] [<interval>]: the interval follows the command or
// stands alone; without a command the block follows.
void StmtUpdate(uint64_t)
{
    std::string command;
    bool inlineCommand = !ArgLineEnd() && CBF_Line()[CBF_Cursor()] == '"';
    if (inlineCommand) {
        command = ReadText(" <command> ", DLG_TEXT_MAX);
    }
    // Plain numbers are seconds: 0.5 gives 500 ms and 10 gives 10000 ms. An argument that
    // evaluates as empty gives 1000 ms, while a missing one leaves the interval as it was.
    if (!ArgLineEnd()) {
        uint32_t type = CBF_ParseOptionalValue(PAR_TIME | PAR_INTEGER | PAR_HEX | PAR_FLOAT, " <time> ");
        double ms = 1000.0;
        if (type == PAR_TIME)
            ms = double(PAR_Result.value.t.time) / double(CONV_TICKS_PER_MS);
        else if (type == PAR_FLOAT)
            ms = XF_ToDouble(&PAR_Result.value.f) * 1000.0;
        else if (type != PAR_EMPTY)
            ms = double(PAR_Result.value.i) * 1000.0;
        // 4.0e9 lies below the largest uint32_t, 4294967295, so the cast stays in range.
        ms = std::clamp(ms, 0.0, 4.0e9);
        g_ps.interval = uint32_t(ms);
    }
    CBF_EndOfCommand();
    std::string action;
    if (inlineCommand)
        action = ActionRecord::Put(ActionRecord::kCommand, command);
    else if (g_ps.pass == kCheck)
        action = ActionRecord::Put(ActionRecord::kNone);
    else
        action = ReadActionBlock();
    g_ps.updateAction = action;
    g_ps.hasUpdate = ActionRecord::Get(action.data()).kind != ActionRecord::kNone;
}

// Text and decoration statements, by table and code.
struct TextRow {
    uint32_t kind;
    // With a limit the slot gets limit + 1 bytes, so that a later text up to that length fits;
    // with 0 it is cut to the text given.
    size_t limit;        // 0: stored as given
    bool keepLabel;
    DlgValueOp value;
    bool stateBlock;
};

// The rows are picked by arg.num of the statement table, TEXT 0, DYNTEXT 1, LTEXT 2 and DYNLTEXT
// 3, and must keep this order.
const TextRow kTextRows[] = {
    {.kind = DLG_K_TEXT, .limit = 0, .keepLabel = false, .value = DLG_TextValue, .stateBlock = true},
    {.kind = DLG_K_TEXT, .limit = DLG_DYNTEXT_MAX, .keepLabel = true, .value = DLG_TextValue, .stateBlock = true},
    {.kind = DLG_K_LTEXT, .limit = 0, .keepLabel = false, .value = DLG_TextValue, .stateBlock = true},
    {.kind = DLG_K_LTEXT, .limit = DLG_DYNTEXT_MAX, .keepLabel = true, .value = DLG_TextValue, .stateBlock = true},
};
const TextRow kStaticRows[] = {
    {.kind = DLG_K_STATIC, .limit = DLG_STATIC_MAX, .keepLabel = true, .value = DLG_TextValue, .stateBlock = true},
    {.kind = DLG_K_DYNAMIC, .limit = DLG_STATIC_MAX, .keepLabel = true, .value = DLG_TextValue, .stateBlock = true},
};

void StoreText(const TextRow &row)
{
    std::string t = ReadText(" <text> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    if (row.limit != 0 && t.size() > row.limit)
        CBF_RaiseValTooLarge();
    Staged &s = Place(row.kind);
    s.value = row.value;
    s.hasText = true;
    s.text = t;
    // TEXT "Hello" gets a slot of 6 bytes and the value word 6; DYNTEXT with the same text gets
    // DLG_DYNTEXT_MAX + 1 for both.
    s.textSlot = row.limit != 0 ? row.limit + 1 : t.size() + 1;
    s.valueWord = uint32_t(s.textSlot);
    s.stateBlock = row.stateBlock;
    if (row.keepLabel)
        KeepLabel(s);
    Advance();
}

void StmtText(uint64_t code)
{
    StoreText(kTextRows[code & 3]);
}

void StmtStatic(uint64_t code)
{
    StoreText(kStaticRows[code & 1]);
}

void StmtBox(uint64_t code)
{
    std::string t = ReadText(" <text> ", PAR_STRING_MAX);
    CBF_EndOfCommand();
    // LINE and VLINE share a kind. VLINE reads its text like the others but stores the single
    // character 0x0B in its place, which tells it from LINE in the record. None of the three takes
    // help, label or action.
    Staged &s = Place(code == 0 ? DLG_K_BOX : DLG_K_LINE);
    s.help = -1;
    s.hasText = true;
    s.text = code == 2 ? std::string(1, '\x0B') : t;
    s.textSlot = s.text.size() + 1;
    Advance();
}

void StmtBar(uint64_t)
{
    CBF_EndOfCommand();
    Staged &s = Place(DLG_K_BAR);
    s.value = DLG_BarValue;
    s.stateBlock = true;
    s.bar = true;
    KeepLabel(s);
    Advance();
}

struct KeywordRow {
    const char *longName, *shortName;
    uint32_t value;
};

// INFOTEXT's style words, one table per group, in the order they may follow.
const KeywordRow kColours[] = {{"GRAY", "GR", 0}, {"WHITE", "WH", 1}, {"LIGHTGRAY", "LG", 2},
                               {"DARKGRAY", "DG", 3}, {"STICKER", "ST", 4}};
// The groups use separate bits, so their values can be joined: WHITE SUNKEN FIXED1 gives 0x1 +
// 0x20 + 0x100 = 0x121, and a border number of 3 adds 0x3000. Words with the value 0 change
// nothing but are still consumed.
const KeywordRow kBorders[] = {{"NOBORDER", "NB", 0}, {"SIMPLE", "SI", 0x10}, {"SUNKEN", "SU", 0x20},
                               {"RAISED", "RA", 0x30}};
const KeywordRow kFonts[] = {{"VARIABLE1", "V1", 0}, {"FIXED1", "F1", 0x100}, {"FIXED2", "F2", 0x200},
                             {"FIXED3", "F3", 0x300}, {"FIXED4", "F4", 0x400}};
const KeywordRow kScrolls[] = {{"HSCROLL", "HS", 0x10000}};

// The next word if it is one of the group's, consumed; else nothing read.
bool ReadStyleWord(const KeywordRow *rows, size_t n, uint32_t &style)
{
    // The cursor passes a word only on a match, so a word of a later group is left for the next
    // call: SUNKEN without a colour fails among the colours and is then found among the borders.
    CBF_SkipBlanks();
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    int end = at;
    std::string word;
    while (line[end] != '\0' && !STR_IsBlank(line[end]) && line[end] != ',')
        word += STR_UpperChar(line[end++]);
    if (word.empty())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (word == rows[i].longName || word == rows[i].shortName) {
            style |= rows[i].value;
            CBF_SetCursor(end);
            return true;
        }
    return false;
}

void StmtInfoText(uint64_t)
{
    std::string t = ReadText(" <text> ", PAR_STRING_MAX);
    if (t.size() > DLG_INFOTEXT_MAX)
        CBF_RaiseValTooLarge();
    uint32_t style = 0;
    ReadStyleWord(kColours, std::size(kColours), style);
    ReadStyleWord(kBorders, std::size(kBorders), style);
    ReadStyleWord(kFonts, std::size(kFonts), style);
    ReadStyleWord(kScrolls, std::size(kScrolls), style);
    if (!ArgLineEnd()) {
        uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, "<border> ");
        if (type != PAR_EMPTY) {
            // The border number is shifted by 12, so 0 to 7 fills bits 12 to 14 of the style.
            if (PAR_Result.value.i < 0)
                CBF_RaiseValTooSmall();
            if (PAR_Result.value.i > 7)
                CBF_RaiseValTooLarge();
            style |= uint32_t(PAR_Result.value.i) << 12;
        }
    }
    CBF_EndOfCommand();
    Staged &s = Place(DLG_K_INFOTEXT);
    s.value = DLG_InfoTextValue;
    s.hasText = true;
    s.text = t;
    s.textSlot = DLG_INFOTEXT_MAX + 1;
    s.valueWord = uint32_t(DLG_INFOTEXT_MAX + 1);
    s.style = style;
    s.stateBlock = true;
    KeepLabel(s);
    Advance();
}

// Element statements by code. The value slot behind the text slot holds
// DLG_ValueSlotCapacity(kind) characters: the writers of the slot (DIALOG.Set,
// values from the host) read the same capacity.
enum class Slot : uint8_t { None, First, Empty };
// The rules of one statement. The capacity bounds the text and sizes its slot; with 0 the slot is
// cut to the text given, so a longer text does not fit later.
struct ElementRow {
    uint32_t kind;
    DlgValueOp value;
    size_t capacity = 0;         // 0: the text's length
    Slot slot = Slot::None;      // what the value slot starts with; None: no slot
    size_t optionMax = 0;        // kAll: no option check
    uint32_t valueWord = 0;      // kCap: the capacity
    bool combo = false;          // the options are kept apart by 0x01
};
constexpr uint32_t kCap = ~0u;
constexpr size_t kAll = ~size_t(0);

// StmtElement uses arg.num of DLG_StatementTable as the index, from BUTTON 0 to LEDIT 25. A row
// put in between shifts the rows behind it away from their numbers, so a new one belongs at the
// end, with the next number.
const ElementRow kElementRows[] = {
    {.kind = DLG_K_BUTTON, .value = DLG_ButtonValue},
    {.kind = DLG_K_DEFBUTTON, .value = DLG_ButtonValue},
    {.kind = DLG_K_EDIT, .value = DLG_EditValue, .capacity = 255, .valueWord = kCap},
    {.kind = DLG_K_DEFEDIT, .value = DLG_EditValue, .capacity = 255, .valueWord = kCap},
    {.kind = DLG_K_CHECKBOX, .value = DLG_CheckboxValue, .valueWord = 1},
    {.kind = DLG_K_CHOOSEBOX, .value = DLG_ChooseboxValue, .valueWord = 1},
    {.kind = DLG_K_PULLDOWN, .value = DLG_PulldownValue, .slot = Slot::First, .optionMax = DLG_OPTION_MAX,
     .valueWord = kCap},
    {.kind = DLG_K_MEDIT, .value = DLG_EditValue, .capacity = DLG_TEXT_MAX, .valueWord = kCap},
    {.kind = DLG_K_DEFMEDIT, .value = DLG_EditValue, .capacity = DLG_TEXT_MAX, .valueWord = kCap},
    {.kind = DLG_K_LISTBOX, .value = DLG_ListValue, .capacity = DLG_LIST_MAX, .slot = Slot::Empty, .optionMax = 256,
     .valueWord = kCap},
    {.kind = DLG_K_DLISTBOX, .value = DLG_DlistValue, .capacity = DLG_LIST_MAX, .slot = Slot::Empty, .optionMax = 256,
     .valueWord = kCap},
    {.kind = DLG_K_MLISTBOX, .value = DLG_ListValue, .capacity = DLG_LIST_MAX, .slot = Slot::Empty, .optionMax = kAll,
     .valueWord = kCap},
    {.kind = DLG_K_COMBOBOX, .value = DLG_ComboValue, .slot = Slot::First, .optionMax = DLG_OPTION_MAX,
     .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DEFCOMBOBOX, .value = DLG_ComboValue, .slot = Slot::First, .optionMax = DLG_OPTION_MAX,
     .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DYNCOMBOBOX, .value = DLG_ComboValue, .capacity = DLG_LIST_MAX, .slot = Slot::First,
     .optionMax = DLG_OPTION_MAX, .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DYNDEFCOMBOBOX, .value = DLG_ComboValue, .capacity = DLG_LIST_MAX, .slot = Slot::First,
     .optionMax = DLG_OPTION_MAX, .valueWord = kCap, .combo = true},
    {.kind = DLG_K_HOTEDIT, .value = DLG_EditValue, .capacity = 255, .valueWord = kCap},
    {.kind = DLG_K_DEFHOTEDIT, .value = DLG_EditValue, .capacity = 255, .valueWord = kCap},
    {.kind = DLG_K_HOTCOMBOBOX, .value = DLG_ComboValue, .slot = Slot::First, .optionMax = DLG_OPTION_MAX,
     .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DEFHOTCOMBOBOX, .value = DLG_ComboValue, .slot = Slot::First, .optionMax = DLG_OPTION_MAX,
     .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DYNHOTCOMBOBOX, .value = DLG_ComboValue, .capacity = DLG_LIST_MAX, .slot = Slot::First,
     .optionMax = DLG_OPTION_MAX, .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DYNDEFHOTCOMBOBOX, .value = DLG_ComboValue, .capacity = DLG_LIST_MAX, .slot = Slot::First,
     .optionMax = DLG_OPTION_MAX, .valueWord = kCap, .combo = true},
    {.kind = DLG_K_DYNPULLDOWN, .value = DLG_PulldownValue, .capacity = DLG_LIST_MAX, .slot = Slot::Empty,
     .optionMax = DLG_OPTION_MAX, .valueWord = kCap},
    {.kind = DLG_K_TEXTBUTTON, .value = DLG_ButtonValue},
    {.kind = DLG_K_TREEBUTTON, .value = DLG_ButtonValue},
    {.kind = DLG_K_LEDIT, .value = DLG_EditValue, .capacity = 255, .valueWord = kCap},
};

void CheckOptions(const std::string &list, size_t max)
{
    if (max != kAll)
        DLG_CheckOptionLengths(list, max);
}

void StmtElement(uint64_t code)
{
    const ElementRow &row = kElementRows[code < std::size(kElementRows) ? code : 0];
    std::string t = ReadText(" <text> ", DLG_TEXT_MAX);
    if (row.capacity != 0 && t.size() > row.capacity)
        CBF_RaiseValTooLarge();
    // The options have to be checked while commas still separate them, before a combo box gets its
    // 0x01 separators.
    if (row.slot != Slot::None)
        CheckOptions(t, row.optionMax);
    std::string action = ReadAction(false);
    CBF_EndOfCommand();
    Staged &s = Place(row.kind);
    s.value = row.value;
    s.hasText = true;
    // COMBOBOX "Red,Green" gives capacity 9, a text slot of 10, value word 9, the initial value
    // "Red" and the stored text Red, 0x01, Green. The replacement keeps the length, so the sizes
    // taken here remain right.
    size_t capacity = row.capacity != 0 ? row.capacity : t.size();
    // The value slot is looked up at value word + 1 behind the text, so for rows with a value slot
    // the text slot must be exactly capacity + 1.
    s.textSlot = capacity + 1;
    s.valueWord = row.valueWord == kCap ? uint32_t(capacity) : row.valueWord;
    if (row.slot != Slot::None)
        s.valueSlot = DLG_ValueSlotCapacity(row.kind) + 1;
    // Without a comma the whole text is the first option. Slot::Empty needs no step here, as Build
    // zeroes the slot.
    if (row.slot == Slot::First)
        s.initialValue = t.substr(0, t.find(','));
    if (row.combo)
        std::replace(t.begin(), t.end(), ',', '\x01');
    s.text = t;
    s.stateBlock = true;
    s.action = action;
    s.hasAction = true;
    KeepLabel(s);
    Advance();
}

void StmtBlockOpen(uint64_t)
{
    CBF_SkipBlanks();
    const char *rest = CBF_Line() + CBF_Cursor();
    // The end of the command is demanded only when no comment follows, so "( ; note" is accepted.
    if (!(rest[0] == ';' || (rest[0] == '/' && rest[1] == '/')))
        CBF_EndOfCommand();
    ++g_ps.openBlocks;
}

void StmtBlockClose(uint64_t)
{
    CBF_SkipBlanks();
    const char *rest = CBF_Line() + CBF_Cursor();
    if (!(rest[0] == ';' || (rest[0] == '/' && rest[1] == '/')))
        CBF_EndOfCommand();
    if (g_ps.openBlocks == 0)
        Raise("#openmissing");
    --g_ps.openBlocks;
}

void StmtComment(uint64_t)
{
    CBF_SetCursor(int(std::strlen(CBF_Line())));
}

} // namespace

// FindStatement compares shortName and stops at the entry whose kindFlags are 0, so the empty last
// entry must stay. Letters in shortName have to be upper case because StatementWord produces them
// that way. arg.num is handed to the handler and picks its table row or variant.
CmdEntry DLG_StatementTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "POS", .display = "POS", .arg = {.num = 0}, .handler = StmtPos,
     .helpKey = "@(=)_CMD_POS"},
    {.kindFlags = CMD_COMMAND, .shortName = "POSX", .display = "POSX", .arg = {.num = 0}, .handler = StmtPosXY,
     .helpKey = "@(=)_CMD_POSX"},
    {.kindFlags = CMD_COMMAND, .shortName = "POSY", .display = "POSY", .arg = {.num = 1}, .handler = StmtPosXY,
     .helpKey = "@(=)_CMD_POSY"},
    {.kindFlags = CMD_COMMAND, .shortName = "SPACE", .display = "SPACE", .arg = {.num = 0}, .handler = StmtSpace,
     .helpKey = "@(=)_CMD_SPACE"},
    {.kindFlags = CMD_COMMAND, .shortName = "HEADER", .display = "HEADER", .arg = {.num = 0}, .handler = StmtHeader,
     .helpKey = "@(=)_CMD_HEADER"},
    {.kindFlags = CMD_COMMAND, .shortName = "NAME", .display = "NAME", .arg = {.num = 0}, .handler = StmtName,
     .helpKey = "@(=)_CMD_NAME"},
    {.kindFlags = CMD_COMMAND, .shortName = "ICON", .display = "ICON", .arg = {.num = 0}, .handler = StmtIcon,
     .helpKey = "@(=)_CMD_ICON"},
    {.kindFlags = CMD_COMMAND, .shortName = "HELP", .display = "HELP", .arg = {.num = 0}, .handler = StmtHelp,
     .helpKey = "@(=)_CMD_HELP"},
    {.kindFlags = CMD_COMMAND, .shortName = "CLOSE", .display = "CLOSE", .arg = {.num = 0}, .handler = StmtClose,
     .helpKey = "@(=)_CMD_CLOSE"},
    {.kindFlags = CMD_COMMAND, .shortName = "UPDATE", .display = "UPDATE", .arg = {.num = 1}, .handler = StmtUpdate,
     .helpKey = "@(=)_CMD_UPDATE"},
    {.kindFlags = CMD_COMMAND, .shortName = "TEXT", .display = "TEXT", .arg = {.num = 0}, .handler = StmtText,
     .helpKey = "@(=)_CMD_TEXT"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNTEXT", .display = "DYNTEXT", .arg = {.num = 1}, .handler = StmtText,
     .helpKey = "@(=)_CMD_DYNTEXT"},
    {.kindFlags = CMD_COMMAND, .shortName = "LTEXT", .display = "LTEXT", .arg = {.num = 2}, .handler = StmtText,
     .helpKey = "@(=)_CMD_LTEXT"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNLTEXT", .display = "DYNLTEXT", .arg = {.num = 3}, .handler = StmtText,
     .helpKey = "@(=)_CMD_DYNLTEXT"},
    {.kindFlags = CMD_COMMAND, .shortName = "STATIC", .display = "STATIC", .arg = {.num = 0}, .handler = StmtStatic,
     .helpKey = "@(=)_CMD_STATIC"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNAMIC", .display = "DYNAMIC", .arg = {.num = 1}, .handler = StmtStatic,
     .helpKey = "@(=)_CMD_DYNAMIC"},
    {.kindFlags = CMD_COMMAND, .shortName = "BOX", .display = "BOX", .arg = {.num = 0}, .handler = StmtBox,
     .helpKey = "@(=)_CMD_BOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "LINE", .display = "LINE", .arg = {.num = 1}, .handler = StmtBox,
     .helpKey = "@(=)_CMD_LINE"},
    {.kindFlags = CMD_COMMAND, .shortName = "VLINE", .display = "VLINE", .arg = {.num = 2}, .handler = StmtBox,
     .helpKey = "@(=)_CMD_VLINE"},
    {.kindFlags = CMD_COMMAND, .shortName = "BAR", .display = "BAR", .arg = {.num = 0}, .handler = StmtBar,
     .helpKey = "@(=)_CMD_BAR"},
    {.kindFlags = CMD_COMMAND, .shortName = "INFOTEXT", .display = "INFOTEXT", .arg = {.num = 0},
     .handler = StmtInfoText, .helpKey = "@(=)_CMD_INFOTEXT"},
    {.kindFlags = CMD_COMMAND, .shortName = "BUTTON", .display = "BUTTON", .arg = {.num = 0}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_BUTTON"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFBUTTON", .display = "DEFBUTTON", .arg = {.num = 1},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DEFBUTTON"},
    {.kindFlags = CMD_COMMAND, .shortName = "EDIT", .display = "EDIT", .arg = {.num = 2}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_EDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFEDIT", .display = "DEFEDIT", .arg = {.num = 3}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_DEFEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "CHECKBOX", .display = "CHECKBOX", .arg = {.num = 4},
     .handler = StmtElement, .helpKey = "@(=)_CMD_CHECKBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "CHOOSEBOX", .display = "CHOOSEBOX", .arg = {.num = 5},
     .handler = StmtElement, .helpKey = "@(=)_CMD_CHOOSEBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "PULLDOWN", .display = "PULLDOWN", .arg = {.num = 6},
     .handler = StmtElement, .helpKey = "@(=)_CMD_PULLDOWN"},
    {.kindFlags = CMD_COMMAND, .shortName = "MEDIT", .display = "MEDIT", .arg = {.num = 7}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_MEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFMEDIT", .display = "DEFMEDIT", .arg = {.num = 8},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DEFMEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "LISTBOX", .display = "LISTBOX", .arg = {.num = 9}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_LISTBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DLISTBOX", .display = "DLISTBOX", .arg = {.num = 10},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DLISTBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "MLISTBOX", .display = "MLISTBOX", .arg = {.num = 11},
     .handler = StmtElement, .helpKey = "@(=)_CMD_MLISTBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "COMBOBOX", .display = "COMBOBOX", .arg = {.num = 12},
     .handler = StmtElement, .helpKey = "@(=)_CMD_COMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFCOMBOBOX", .display = "DEFCOMBOBOX", .arg = {.num = 13},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DEFCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNCOMBOBOX", .display = "DYNCOMBOBOX", .arg = {.num = 14},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DYNCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNDEFCOMBOBOX", .display = "DYNDEFCOMBOBOX", .arg = {.num = 15},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DYNDEFCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "HOTEDIT", .display = "HOTEDIT", .arg = {.num = 16},
     .handler = StmtElement, .helpKey = "@(=)_CMD_HOTEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFHOTEDIT", .display = "DEFHOTEDIT", .arg = {.num = 17},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DEFHOTEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "HOTCOMBOBOX", .display = "HOTCOMBOBOX", .arg = {.num = 18},
     .handler = StmtElement, .helpKey = "@(=)_CMD_HOTCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFHOTCOMBOBOX", .display = "DEFHOTCOMBOBOX", .arg = {.num = 19},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DEFHOTCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNHOTCOMBOBOX", .display = "DYNHOTCOMBOBOX", .arg = {.num = 20},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DYNHOTCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNDEFHOTCOMBOBOX", .display = "DYNDEFHOTCOMBOBOX", .arg = {.num = 21},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DYNDEFHOTCOMBOBOX"},
    {.kindFlags = CMD_COMMAND, .shortName = "DYNPULLDOWN", .display = "DYNPULLDOWN", .arg = {.num = 22},
     .handler = StmtElement, .helpKey = "@(=)_CMD_DYNPULLDOWN"},
    {.kindFlags = CMD_COMMAND, .shortName = "TEXTBUTTON", .display = "TEXTBUTTON", .arg = {.num = 23},
     .handler = StmtElement, .helpKey = "@(=)_CMD_TEXTBUTTON"},
    {.kindFlags = CMD_COMMAND, .shortName = "TREEBUTTON", .display = "TREEBUTTON", .arg = {.num = 24},
     .handler = StmtElement, .helpKey = "@(=)_CMD_TREEBUTTON"},
    {.kindFlags = CMD_COMMAND, .shortName = "LEDIT", .display = "LEDIT", .arg = {.num = 25}, .handler = StmtElement,
     .helpKey = "@(=)_CMD_LEDIT"},
    {.kindFlags = CMD_COMMAND, .shortName = "(", .display = "(", .handler = StmtBlockOpen,
     .helpKey = "@(=)_CMD_BLOCK"},
    {.kindFlags = CMD_COMMAND, .shortName = "(&", .display = "(&", .handler = StmtBlockOpen,
     .helpKey = "@(=)_CMD_BLOCK"},
    {.kindFlags = CMD_COMMAND, .shortName = "(&+", .display = "(&+", .handler = StmtBlockOpen,
     .helpKey = "@(=)_CMD_BLOCK"},
    {.kindFlags = CMD_COMMAND, .shortName = "(&-", .display = "(&-", .handler = StmtBlockOpen,
     .helpKey = "@(=)_CMD_BLOCK"},
    {.kindFlags = CMD_COMMAND, .shortName = ")", .display = ")", .handler = StmtBlockClose,
     .helpKey = "@(=)_CMD_BLOCK"},
    {.kindFlags = CMD_PUNCT, .shortName = "//", .display = "//", .handler = StmtComment},
    {.kindFlags = CMD_PUNCT, .shortName = ";", .display = ";", .handler = StmtComment},
    {},
};

namespace {

// The statement word at the position: a bracket word, ")", or the
// characters up to a blank or the line end, upper-cased.
std::string StatementWord()
{
    std::string w;
    int bracket = g_ps.BracketLength(g_ps.pos);
    if (bracket == 0 && g_ps.Peek() == ')')
        bracket = 1;
    if (bracket > 0) {
        w.assign(g_ps.text + g_ps.pos, size_t(bracket));
        g_ps.pos += size_t(bracket);
        return w;
    }
    // A quote ends the word too, so TEXT"abc" is read as TEXT and its argument.
    while (!g_ps.AtLineEnd() && !STR_IsBlank(g_ps.Peek()) && g_ps.Peek() != '"') {
        w += STR_UpperChar(g_ps.Peek());
        ++g_ps.pos;
    }
    return w;
}

const CmdEntry *FindStatement(const std::string &word)
{
    for (const CmdEntry *e = DLG_StatementTable; e->kindFlags != 0; ++e)
        if (word == e->shortName)
            return e;
    return nullptr;
}

// The statement line from the label's end to the line end, continuation
// lines (a backslash at the end) joined; the parse position goes behind it.
std::string StatementLine(size_t from)
{
    std::string line;
    // Goes back to the start of the statement, which StatementWord has already passed, so that the
    // word is part of the line.
    g_ps.pos = from;
    for (;;) {
        size_t start = g_ps.pos;
        g_ps.SkipToLineEnd();
        line.append(g_ps.text + start, g_ps.pos - start);
        bool more = !line.empty() && line.back() == '\\' && !g_ps.AtTextEnd();
        g_ps.NextLine();
        if (!more)
            return line;
        line.pop_back();
    }
}

// Reads one line: a comment, or an optional label and a statement. False at
// the end of the text.
bool OneLine()
{
    if (g_ps.AtTextEnd())
        return false;
    g_ps.statementLine = g_ps.line;
    // A label holds for its own line only; one without a statement behind it is lost.
    g_ps.hasLabel = false;
    g_ps.label.clear();
    if (g_ps.PassEmptyRest())
        return true;
    // A label: the first word of the line ending with ':'.
    size_t wordEnd = g_ps.pos;
    while (wordEnd < g_ps.end && !STR_IsBlank(g_ps.text[wordEnd]) && g_ps.text[wordEnd] != '\n' &&
           g_ps.text[wordEnd] != '\r')
        ++wordEnd;
    // Only a colon as the last character of the word makes a label, and it is not stored: "OK:"
    // gives the label OK.
    if (wordEnd > g_ps.pos && g_ps.text[wordEnd - 1] == ':') {
        g_ps.label.assign(g_ps.text + g_ps.pos, wordEnd - g_ps.pos - 1);
        g_ps.hasLabel = true;
        g_ps.pos = wordEnd;
    }
    if (g_ps.PassEmptyRest())
        return true;
    size_t statementStart = g_ps.pos;
    std::string word = StatementWord();
    // The loaded line begins at statementStart, so the length of the word is also the cursor
    // position where the arguments begin.
    size_t wordLength = g_ps.pos - statementStart;
    // This puts the reader behind the whole statement before the handler runs; ReadActionBlock
    // looks for its "(" from there.
    std::string line = StatementLine(statementStart);
    if (!CBF_LoadTextLine(line.c_str()))
        Raise("#cbf_linetoolong");
    const CmdEntry *entry = FindStatement(word);
    if (entry == nullptr)
        CBF_RaiseInvComm();
    CBF_SetCursor(int(wordLength));
    entry->handler(entry->arg.num);
    g_ps.hasLabel = false;
    return true;
}

void RunLines(uint64_t)
{
    while (OneLine())
        if (g_ps.pass != kCheck)
            WIN_RefreshIfDue();
}

void ResetState(const char *text, size_t length, int pass)
{
    g_ps = ParseState{};
    // The text is borrowed, not copied, and must stay in place until the parse ends.
    g_ps.text = text;
    g_ps.end = length;
    g_ps.pass = pass;
}

size_t Align8(size_t n)
{
    // 13 becomes 16, and 16 stays 16.
    return (n + 7) & ~size_t(7);
}

// Bytes of one staged element in the string space.
size_t ElementBytes(const Staged &s)
{
    // Counts what Build writes and must change together with it. The whole DlgElementState is
    // counted although the action already starts at its member rest, so the sum is not too small.
    // With a text slot of 10 and the label OK the state begins at 10 + 3, rounded up to 16.
    size_t n = s.textSlot + s.valueSlot;
    if (s.stateBlock) {
        n += s.hasLabel ? s.label.size() + 1 : 0;
        n = Align8(n) + sizeof(DlgElementState) + (s.hasAction ? s.action.size() : 1);
        n = Align8(n);
    }
    return n;
}

DialogDefinition *Build()
{
    const ParseState &ps = g_ps;
    size_t strings = 0;
    // Each element starts 8-byte aligned in the string space: up to 7 bytes
    // of padding in front of it.
    for (const Staged &s : ps.elements)
        strings += Align8(ElementBytes(s)) + 8;
    for (const std::string &h : ps.helps)
        strings += h.size() + 1;
    strings += ps.title.size() + ps.name.size() + ps.icon.size() + 3;
    strings += ps.closeAction.size() + ps.updateAction.size();
    size_t head = Align8(sizeof(DialogDefinition));
    // One record more than there are elements, to end the list.
    size_t records = (ps.elements.size() + 1) * sizeof(ElementRecord);
    // Definition, records and strings share one block and hold pointers into it, so a bytewise
    // copy elsewhere would still point into the old block.
    size_t total = head + records + strings + 8;
    DialogDefinition *d = DLG_AllocateDefinition(total);
    if (d == nullptr)
        return nullptr;
    auto *base = reinterpret_cast<char *>(d);
    d->elements = reinterpret_cast<ElementRecord *>(base + head);
    d->elementCount = uint32_t(ps.elements.size());
    d->strings = base + head + records;
    d->stringBytes = strings;
    char *out = d->strings;
    auto put = [&out](const void *p, size_t n) {
        char *at = out;
        std::memcpy(out, p, n);
        out += n;
        return at;
    };
    auto putText = [&put](const std::string &t) { return put(t.c_str(), t.size() + 1); };
    std::vector<const char *> helps;
    // The help texts come first because the records need their addresses; elements under the same
    // HELP share one copy.
    for (const std::string &h : ps.helps)
        helps.push_back(putText(h));
    for (size_t i = 0; i < ps.elements.size(); ++i) {
        const Staged &s = ps.elements[i];
        ElementRecord *r = new (&d->elements[i]) ElementRecord;
        r->classWord = DLG_LANGUAGE_CLASS;
        r->x = uint32_t(s.x) & DLG_VALUE_MASK;
        r->y = uint32_t(s.y) & DLG_VALUE_MASK;
        // Far edges are inclusive: x 0 with width 22 ends at 21. Only the value bits are stored,
        // so the mode bits of all four words are 0.
        r->xExtent = uint32_t(s.x + s.w - 1) & DLG_VALUE_MASK;
        r->yExtent = uint32_t(s.y + s.h - 1) & DLG_VALUE_MASK;
        r->kind = s.kind;
        r->value = s.value;
        r->mask = s.valueWord;
        r->helpKey = s.help >= 0 ? helps[size_t(s.help)] : nullptr;
        // The element starts on a multiple of 8 in the string space, so the rounding further down,
        // which counts from the element's start, yields aligned positions as well.
        out = d->strings + Align8(size_t(out - d->strings));
        char *start = out;
        if (s.hasText) {
            char *slot = out;
            // Zeroing both slots terminates the texts and makes a Slot::Empty value an empty
            // string. The copies stop one byte short of the slot to keep the terminator.
            std::memset(out, 0, s.textSlot + s.valueSlot);
            std::memcpy(out, s.text.data(), std::min(s.text.size(), s.textSlot - 1));
            out += s.textSlot;
            if (s.valueSlot > 0) {
                std::memcpy(out, s.initialValue.data(), std::min(s.initialValue.size(), s.valueSlot - 1));
                out += s.valueSlot;
            }
            r->text = slot;
        }
        if (s.kind == DLG_K_INFOTEXT)
            r->style = s.style;
        if (s.stateBlock) {
            const char *label = s.hasLabel ? putText(s.label) : nullptr;
            out = start + Align8(size_t(out - start));
            auto *state = reinterpret_cast<DlgElementState *>(out);
            state->label = label;
            state->disabled = 0;
            state->value = 0;
            // The action follows at rest; a single 0 byte takes its place when the statement has
            // none.
            out += offsetof(DlgElementState, rest);
            if (s.hasAction)
                put(s.action.data(), s.action.size());
            else
                *out++ = 0;
            // The record reaches the state block, and with it the label and the action, through
            // this pointer.
            r->variable = &state->disabled;
        }
        out = start + Align8(size_t(out - start));
    }
    new (&d->elements[ps.elements.size()]) ElementRecord;
    if (ps.hasTitle)
        d->title = putText(ps.title);
    if (ps.hasName)
        d->name = putText(ps.name);
    if (ps.hasIcon)
        d->icon = putText(ps.icon);
    if (ps.hasClose)
        d->closeAction = reinterpret_cast<const uint8_t *>(put(ps.closeAction.data(), ps.closeAction.size()));
    if (ps.hasUpdate)
        d->updateAction = reinterpret_cast<const uint8_t *>(put(ps.updateAction.data(), ps.updateAction.size()));
    d->updateInterval = ps.interval;
    // The due tick starts at the present moment, not one interval later.
    d->updateDue = DLG_NowMs();
    return d;
}

} // namespace

void DLG_ParseText(const char *text, size_t length)
{
    // Cleared first, so that an error or a lack of memory leaves no current definition instead of
    // the former one.
    DLG_SetCurrent(nullptr);
    // The staging list goes when the parse ends, however it ends.
    struct Reset {
        ~Reset() { g_ps = ParseState{}; }
    } reset;
    ResetState(text, length, kParse);
    g_errorLine = 0;
    // A definition text is executed, not checked: its errors are shown and
    // captured as a command's are, the missing ")" at its end among them.
    auto parseAll = [](uint64_t) {
        RunLines(0);
        if (g_ps.openBlocks != 0) {
            g_ps.statementLine = g_ps.line;
            Raise("#closemissing");
        }
    };
    try {
        if (!CBF_ParseTextWith("", parseAll, 0, CBF_SRC_TEXT))
            Raise("#cbf_linetoolong");
    } catch (const ErrUnwind &) {
        // The line has to be saved here: reset lives until the function is left, and its
        // destructor then clears g_ps with the statement line in it.
        g_errorLine = g_ps.statementLine;
        throw;
    }
    DialogDefinition *d = Build();
    if (d == nullptr) {
        // Reported but not raised, so the caller sees a normal return and has to test DLG_Current.
        MEM_ReportOutOfMemory();
        return;
    }
    DLG_SetCurrent(d);
}

int DLG_ErrorLine()
{
    // 0 when the last parse raised no error, which includes one that ran out of memory in Build.
    return g_errorLine;
}

namespace {

// Carries two values through the single integer argument of the error trap. It lives on the
// caller's stack, which is enough because the trap returns before the caller does.
struct TextCall {
    const char *text;
    size_t length;
};

void ParseTrapped(uint64_t arg)
{
    const auto *call = reinterpret_cast<const TextCall *>(static_cast<uintptr_t>(arg));
    DLG_ParseText(call->text, call->length);
}

} // namespace

bool DLG_ParseDefinition(const char *text, size_t length, const char *)
{
    TextCall call{text, length};
    int ok = CBF_CallWithErrorTrap(ParseTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call)));
    // Both tests are needed, as a shortage of memory ends the parse without an error but also
    // without a definition.
    return ok != 0 && DLG_Current() != nullptr;
}

namespace {

void CheckTrapped(uint64_t arg)
{
    const auto *call = reinterpret_cast<const TextCall *>(static_cast<uintptr_t>(arg));
    struct Reset {
        ~Reset() { g_ps = ParseState{}; }
    } reset;
    ResetState(call->text, call->length, kCheck);
    // OneLine is called once, so only the first statement line of the text is checked; the current
    // definition stays as it is.
    if (!CBF_ParseTextWith("", [](uint64_t) { OneLine(); }, 0, CBF_SRC_CHECK))
        Raise("#cbf_linetoolong");
}

} // namespace

int DLG_CheckLine(const char *line)
{
    if (line == nullptr)
        return 1;
    TextCall call{line, std::strlen(line)};
    return CBF_CallWithErrorTrap(CheckTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call)));
}

int DLG_CheckEnteredLine(const char *line)
{
    if (line == nullptr || line[0] == '\0')
        return 1;
    // The blank behind a trailing backslash keeps StatementLine from taking it for a continuation.
    std::string text = std::string(line) + " \n";
    return DLG_CheckLine(text.c_str());
}

void DLG_CompileEdited(const char *text, size_t length, const char *name)
{
    // A text that fails to parse installs nothing.
    if (DLG_ParseDefinition(text, length, name))
        DLG_InstallProgram();
}
