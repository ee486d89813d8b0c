// The peripheral description language: one statement a line, read by the
// command parser like a command line, so names and texts are expressions of
// the value language and addresses take the bus cycle prefixes.
//
// The statements describe their records into a staging layout (pass 1);
// the block is sized from it exactly and filled from it (pass 2). Every
// expression is thus read once per parse: a value that changes between two
// reads (a clock, a random number) can never make the fill write more than
// was counted. The editor's line check (pass 0) runs the same statements for
// their syntax only.
#include "link/per.h"

#include "link/bus.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The pass number decides how far a statement goes. Under kCheck it reads its arguments, calls
// CBF_EndOfCommand and returns before it stages a record, so the editor can test one line without
// the group or BASE it belongs to. Under kCount it goes on to append to the vectors in g_ps, which
// Build then copies into one block. Handlers find the mode, their suffix and the current group in
// file-level state, so they run only from OneLine, after ResetState has set the pass.
enum Pass : int { kCheck = 0, kCount = 1 };

// Sizes of the suffixes: groups in bytes, lines and fields in bits.
enum Suffix : int { kNone = -1, kAuto = 0, kByte = 1, kWord = 2, kLong = 4, kTByte = 3 };

// A record as a statement described it; pointers are indexes until the
// block is built.
struct Staged {
    // r holds what can be copied into the block as it stands. Its pointer members stay null here
    // and are set from the indexes below by the fill step of Build.
    PerRecord r;
    // Indexes are used because the vectors they refer to grow during the parse, and growth would
    // invalidate pointers. -1 means the record has no such part.
    int text = -1, comment = -1;
    // Each statement sets at most one of these four, which is what lets Build put them into the
    // single data pointer of PerRecord.
    int access = -1, names = -1, scale = -1, command = -1;
    int items = -1;     // group headers: the index of their item list
};

// n.slots stays null while staged. The characters live in the string beside it, and Build sets the
// pointer once they have been copied into the block.
struct StagedNames {
    PerValueNames n;
    std::string slots;
};

// a.title is likewise null until Build turns the title index into a pointer.
struct StagedAccess {
    PerGroupAccess a;
    int title = -1;
};

// One entry for each TREE still waiting for its TREE.END. The node is kept as an index because
// later records can move the outline vector.
struct TreeOpen {
    size_t outline = 0;     // index of the node's record
    int32_t row = 0;        // its row
    bool closed = false;
    // Value of g_ps.hidden when the node was opened. A closed node replaces whatever its inner
    // closed nodes added since then, so their rows are not counted twice.
    int32_t hiddenAtOpen = 0;
};

// Describes the one group that can be open at a time. CloseGroup writes the row results into the
// header record and puts these defaults back, so a new group starts with no row and no line.
struct GroupState {
    bool open = false;
    size_t outline = 0;     // the header's record
    int list = -1;          // its item list
    int32_t row = 0;        // the header's row
    int32_t indent = 0;
    // Counts from the group header's row, as lineRow does. The window row is this plus row.
    int32_t itemRow = -1;   // the row items go into (-1: none started)
    int32_t rows = 0;       // rows the items take
    bool hasItems = false;
    bool copied = false;
    // The current line: 0 none, 1 LINE/HIDE, 2 TEXTLINE.
    int line = 0;
    // The line fields are written by LINE and HIDE and read by BIT and IN, which have no offset
    // argument of their own.
    uint32_t lineOffset = 0;
    int lineBits = 8;
    int32_t lineValueEnd = 0; // last column of the line's value
    int32_t lineRow = 0;
    // Starts at the line's size and falls to the first bit of each BIT placed, so BIT statements
    // must go from high bits to low ones.
    int bitPos = 0;           // bits below this are free
    int bitBlock = 0;         // bit rows used below the line (blocks)
};

// The whole state of one parse. A fresh ParseState replaces it at the start and again on leaving,
// also when an error unwinds, so settings such as CONFIG, WIDTH, BASE and ENDIAN do not reach the
// next file.
struct ParseState {
    const char *text = nullptr;
    size_t pos = 0, end = 0;
    int line = 1;
    int statementLine = 1;
    int pass = kCount;

    std::vector<Staged> outline;
    std::vector<std::vector<Staged>> lists;  // item lists by group
    std::vector<std::string> texts;
    std::vector<StagedAccess> accesses;
    std::vector<StagedNames> names;
    std::vector<PerScale> scales;
    std::vector<std::pair<int, ParAddress>> bases;  // text index, address
    // COPY counts back through this list, so titles and tree nodes lying between groups in the
    // outline do not count as steps.
    std::vector<size_t> groups;                     // outline indexes of headers

    int32_t row = 0;        // next row (all nodes open)
    int32_t hidden = 0;     // rows inside closed nodes
    int32_t col = 0;
    int32_t widest = 0;
    TreeOpen tree[PER_TREE_DEPTH];
    int depth = 0;
    GroupState group;

    int regWidth = 8, bitsPerLine = 8;
    int nameWidth = 6, bitNameWidth = 9;
    int valueCol = 11;
    int baseIndex = -1;
    uint32_t endian = 0;
};

// A single shared instance: a line check resets it too, so a check must not run in the middle of a
// parse.
ParseState g_ps;
int g_errorLine = 0;
// Owned here until PER_TakeParsed hands it over, or until the next PER_ParseFile or PER_Reset
// frees it.
PerBlock *g_parsed = nullptr;
PerBlock *g_installed = nullptr;
uint32_t g_installedSerial = 0;

bool Checking() { return g_ps.pass == kCheck; }

[[noreturn]] void RaiseAtArg(const char *key)
{
    CBF_RaiseErrorAtArg(key);
}

// Leaves one blank column behind the widest value a BIT line of this register width shows. With
// nameWidth 6, a 16-bit value takes columns 6 to 9 and the bits start at 11; at 24 bits the value
// takes 6 to 11 and the bits start at 13. It must be called again whenever nameWidth or regWidth
// changes.
void SetValueColumn()
{
    g_ps.valueCol = g_ps.nameWidth + (g_ps.regWidth == 24 ? 7 : 5);
}

void Widen(int32_t lastCol)
{
    g_ps.widest = std::max(g_ps.widest, lastCol + 2 * g_ps.depth);
}

// ---- Arguments -------------------------------------------------------------------

bool ArgEnd()
{
    // Skipping blanks moves the cursor, so after a false answer it stands on the first character
    // of the next argument. StmtHexMask relies on the same position to look for a quote.
    CBF_SkipBlanks();
    char c = CBF_Line()[CBF_Cursor()];
    return c == '\0' || c == '\n' || c == '\r';
}

// Equal strings are stored again, not shared. The returned index stays valid for the rest of the
// parse because texts is only appended to.
int AddText(const std::string &s)
{
    g_ps.texts.push_back(s);
    return int(g_ps.texts.size() - 1);
}

std::string ReadString(const char *display)
{
    CBF_SkipBlanks();
    CBF_ParseTypedValue(PAR_STRING, display);
    size_t n = STR_LengthBounded(PAR_Result.value.s, PAR_STRING_MAX + 1);
    // The characters are copied out at once, since the next expression puts its result into the
    // same PAR_Result; BUTTON, for one, reads two strings in a row.
    return std::string(PAR_Result.value.s, n);
}

bool ReadOptionalString(const char *display, std::string &out)
{
    // Without an argument out keeps its value and the answer is false. An empty string in quotes
    // is an argument, so GROUP with "" still gets a title row.
    if (ArgEnd())
        return false;
    out = ReadString(display);
    return true;
}

int64_t ReadNumber(const char *display)
{
    CBF_SkipBlanks();
    CBF_ParseTypedValue(PAR_INTEGER | PAR_HEX, display);
    return PAR_Result.value.i;
}

// A bit or a bit range: first <= last, both 0..31.
void ReadBits(uint32_t &first, uint32_t &last)
{
    CBF_SkipBlanks();
    uint32_t type = CBF_ParseValueHint(PAR_INTEGER | PAR_HEX | PAR_RANGE, " <bit> ");
    int64_t a, b;
    if (type == PAR_RANGE) {
        const ParRange &r = PAR_Result.value.r;
        // Only a range with exactly two ends is taken. The ends may come in either order, as they
        // are sorted below.
        if (r.elnumber != 2)
            RaiseAtArg("##cbf_simplerange");
        a = int64_t(r.elemente[0]);
        b = int64_t(r.elemente[1]);
    } else {
        a = b = PAR_Result.value.i;
    }
    // Sorting first means that one test of a for the lower limit and one of b for the upper limit
    // cover both ends. For example, 7 and 4 become first 4 and last 7.
    if (a > b)
        std::swap(a, b);
    if (a < 0)
        RaiseAtArg("##cbf_valtoosmall");
    if (b > 31)
        RaiseAtArg("##cbf_valtoolarge");
    first = uint32_t(a);
    last = uint32_t(b);
}

// An address or range; without a prefix it stands under the current BASE.
uint32_t ReadAddress(uint32_t mask, ParAddress &from, ParAddress &to, int32_t &baseIndex)
{
    CBF_SkipBlanks();
    uint32_t type = DIAG_BusParseAddress(mask, " <address> ", &from, &to);
    baseIndex = -1;
    // No prefix was written. A parse needs a BASE by now, while the line check cannot know whether
    // one came earlier and goes on with index 0.
    if (from.access == BUS_CLASS_NONE) {
        if (g_ps.baseIndex < 0 && !Checking())
            RaiseAtArg("##per_nobase");
        // baseIndex is the full index of the BASE. The access word can show only indexes 0 to 7
        // and holds 0 for a later BASE, so code that needs the BASE has to go by baseIndex.
        baseIndex = std::max(g_ps.baseIndex, 0);
        // The access word carries the BASE's index (the classes below 8
        // have no input prefix, so the two never meet).
        from.access = to.access = uint32_t(baseIndex) < 8 ? uint32_t(baseIndex) : 0;
    }
    return type;
}

// The text before the first ',' is shown, the rest is the comment.
void SplitComment(const std::string &s, std::string &shown, std::string &comment, bool &hasComment)
{
    size_t comma = s.find(',');
    hasComment = comma != std::string::npos;
    shown = hasComment ? s.substr(0, comma) : s;
    comment = hasComment ? s.substr(comma + 1) : std::string();
}

// The statement's suffix after the word ("GROUP.LONG"): its row in the
// table, kNone without one; "##cbf_serror" for an unknown one.
struct SuffixRow {
    const char *name;
    int value;
};
int ReadSuffix(const char *suffix, const SuffixRow *rows, size_t n, int dflt)
{
    if (suffix == nullptr || *suffix == '\0')
        return dflt;
    for (size_t i = 0; i < n; ++i)
        if (STR_EqualNoCase(suffix, rows[i].name))
            return rows[i].value;
    CBF_RaiseError("##cbf_serror");
}

// Points into a local string of OneLine and is valid only while the handler it calls is running.
const char *g_suffix = nullptr;

constexpr SuffixRow kGroupSizes[] = {{"AUTO", kAuto}, {"BYTE", kByte}, {"WORD", kWord},
                                     {"LONG", kLong}, {"TBYTE", kTByte}};
constexpr SuffixRow kFieldSizes[] = {{"BYTE", kByte}, {"WORD", kWord}, {"LONG", kLong}, {"TBYTE", kTByte}};

// Turns the suffix into bits: none or BYTE gives 8, WORD 16, TBYTE 24 and LONG 32. AUTO is not in
// this table, so it is an error on a line or field although GROUP takes it.
int FieldBits()
{
    return 8 * ReadSuffix(g_suffix, kFieldSizes, std::size(kFieldSizes), kByte);
}

// ---- Records ------------------------------------------------------------------------

Staged MakeRecord(uint32_t kind, PerStyle style, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Staged s;
    s.r.kind = kind;
    s.r.style = style;
    s.r.left = left;
    s.r.top = top;
    s.r.right = right;
    s.r.bottom = bottom;
    return s;
}

void AddItem(Staged s)
{
    if (Checking())
        return;
    // The list is reached by its index each time because lists grows with every GROUP. The caller
    // must have an open group, as list is -1 without one.
    g_ps.lists[size_t(g_ps.group.list)].push_back(std::move(s));
    g_ps.group.hasItems = true;
}

// Does nothing without an open group, so GROUP, TREE and the end of the text can call it
// unconditionally. It must run before g_ps.row is used for the next record, because the rows of
// the open group are added to it only here.
void CloseGroup()
{
    GroupState &g = g_ps.group;
    if (!g.open)
        return;
    if (!Checking()) {
        Staged &h = g_ps.outline[g.outline];
        h.r.rows = g.rows;
        // An empty group has 0 rows; counting at least one here keeps bottom from ending up above
        // top.
        h.r.bottom = g.row + std::max(g.rows, 1) - 1;
    }
    g_ps.row = g.row + g.rows;
    // g refers to g_ps.group, so this marks the group as closed. A LINE or field that follows
    // without a new GROUP then raises "##per_nogroup".
    g = GroupState{};
}

// In the line check there is no group, and the default state comes back without an error. Handlers
// must therefore leave on Checking() before they use its indexes.
GroupState &RequireGroup()
{
    if (!g_ps.group.open && !Checking())
        RaiseAtArg("##per_nogroup");
    return g_ps.group;
}

// A new row in the current group.
void NewRow()
{
    GroupState &g = g_ps.group;
    // The new row goes below all rows used so far, not just below the last line. After a 16-bit
    // LINE on row 0 whose BITs fill two blocks, rows is 4 and the next LINE starts on row 4.
    g.itemRow = g.rows;
    g.rows = g.itemRow + 1;
    g_ps.col = 0;
}

// Lets HEXFLD, BITFLD, HEXMASK, TEXTFLD and BUTTON be the first item of a group: they open row 0
// themselves and otherwise stay on the current row.
void EnsureRow()
{
    if (g_ps.group.itemRow < 0)
        NewRow();
}

// A name text (kind 257) at the current column; returns its width.
int32_t PlaceName(const std::string &name, int32_t col, int32_t row, const std::string *comment)
{
    // A field without a name gets no text record, and the width 0 puts its value right at the
    // current column.
    if (name.empty())
        return 0;
    Staged t = MakeRecord(PER_K_TEXT, PER_S_NAME, col, row, col + int32_t(name.size()) - 1, row);
    if (!Checking()) {
        t.text = AddText(name);
        if (comment != nullptr)
            t.comment = AddText(*comment);
    }
    AddItem(std::move(t));
    return int32_t(name.size());
}

void CheckOffset(int64_t offset, int bytes)
{
    if (offset < 0)
        RaiseAtArg("##cbf_valtoosmall");
    // Must come before the next line: the check pass has staged no group, so there is no access
    // record to take a length from.
    if (Checking())
        return;
    const uint32_t length = g_ps.accesses[size_t(g_ps.outline[g_ps.group.outline].access)].a.length;
    // The field must end inside the group, and the sum is made in 64 bits so a huge offset cannot
    // wrap past the test. In a group of 4 bytes a LONG at offset 0 fits (0 + 4), while a WORD at
    // offset 3 gives 5 and fails.
    if (uint64_t(offset) + uint64_t(bytes) > length)
        RaiseAtArg("##per_overflow");
}

uint64_t MaskOf(uint32_t first, uint32_t last)
{
    const uint32_t n = last - first + 1;
    // A shift by 64 would be undefined, hence the separate case. Bits 4 to 6 give n = 3 and the
    // mask 7, which applies after the value has been shifted down by first.
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// The value names of BIT and BITFLD: one slot each, the longest name wide.
int ReadValueNames(uint32_t first, uint32_t last, int32_t maxSlot)
{
    // The names come as one comma-separated string, the first for value 0. Empty parts are kept,
    // so "off,,on" has three names and "on" still stands for value 2.
    const std::string list = ReadString(" <values> ");
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const uint32_t bits = last - first + 1;
    // A field of n bits has 2^n values, so a two-bit field takes at most four names. Fewer are
    // allowed, which leaves the higher values without a name.
    if (bits < 32 && items.size() > (size_t(1) << bits))
        CBF_RaiseError("##per_toomany");
    size_t slot = 0;
    for (const std::string &s : items)
        slot = std::max(slot, s.size());
    // slotWidth is one byte, which the 255 limit respects. A maxSlot of -1 means that no column
    // limit applies; BIT passes the width of its bit columns less one, so a blank stays before the
    // next field.
    if (slot > PER_VALUE_NAME_MAX || (maxSlot >= 0 && int32_t(slot) > maxSlot))
        CBF_RaiseError("##per_toolong");
    if (Checking())
        return -1;
    StagedNames n;
    n.n.first = uint8_t(first);
    n.n.last = uint8_t(last);
    // At least one column, so that a list of empty names still gives the field a width and right
    // does not fall left of left.
    n.n.slotWidth = uint8_t(std::max<size_t>(slot, 1));
    n.n.spacing = 1;
    n.n.mask = MaskOf(first, last);
    n.n.count = uint32_t(items.size());
    for (const std::string &s : items) {
        std::string padded = s;
        // Equal slots let a name be found by multiplication: "off,on" has slotWidth 3 and is
        // stored as "off" and "on ", so value 1 starts at character 3.
        padded.resize(n.n.slotWidth, ' ');
        n.slots += padded;
    }
    g_ps.names.push_back(std::move(n));
    return int(g_ps.names.size() - 1);
}

// ---- Statements ----------------------------------------------------------------------

void StmtGroup(uint64_t kind)
{
    const int size = ReadSuffix(g_suffix, kGroupSizes, std::size(kGroupSizes), kAuto);
    ParAddress from{}, to{};
    int32_t baseIndex = -1;
    uint32_t type = ReadAddress(PAR_ADDRESS | PAR_ADDRESSRANGE, from, to, baseIndex);
    uint64_t length = 1;
    if (type == PAR_ADDRESSRANGE) {
        if (to.address < from.address)
            RaiseAtArg("##cbf_invval");
        // Both ends belong to the range: 0x10 to 0x17 is 8 bytes. A reversed range was refused
        // just above, since the subtraction is unsigned.
        length = to.address - from.address + 1;
    } else if (size > 0) {
        // For a single address the suffix gives the length, so GROUP.LONG covers 4 bytes. AUTO has
        // no size of its own and leaves the length at 1.
        length = uint64_t(size);
    }
    if (length > PER_GROUP_MAX)
        RaiseAtArg("##cbf_valtoolarge");
    std::string title;
    const bool hasTitle = ReadOptionalString(" <title> ", title);
    CBF_EndOfCommand();
    if (Checking())
        return;
    CloseGroup();
    uint32_t width = uint32_t(size);
    // AUTO starts from the CONFIG width and adapts it to the range. With 16-bit registers, 8 bytes
    // at 0x100 are read as longs, 4 bytes at 0x102 as words because the address is no multiple of
    // 4, and an odd address or length falls back to bytes.
    if (size == kAuto) {
        width = uint32_t(g_ps.regWidth / 8);
        if (width == 2 && from.address % 4 == 0 && length % 4 == 0)
            width = 4;
        if (from.address % 2 != 0 || length % 2 != 0)
            width = 1;
    }
    const int32_t indent = 2 * g_ps.depth;
    // Read after CloseGroup, which has just moved g_ps.row behind the previous group.
    int32_t row = g_ps.row;
    StagedAccess acc;
    acc.a.address = from;
    acc.a.baseIndex = baseIndex;
    acc.a.length = uint32_t(length);
    acc.a.width = width;
    // kind is the number from the statement table: 0 for GROUP, 1 for WGROUP and 2 for RGROUP.
    acc.a.writeOnly = kind == 1;
    acc.a.readOnly = kind == 2;
    acc.a.endian = g_ps.endian;
    if (hasTitle) {
        acc.title = AddText(title);
        Staged t = MakeRecord(PER_K_TEXT, PER_S_TITLE, indent, row, -1, row);
        t.text = acc.title;
        g_ps.outline.push_back(std::move(t));
        Widen(int32_t(title.size()) + indent);
        // The title row is followed by a blank one. g_ps.row itself is not moved here; CloseGroup
        // sets it later from g.row, which already includes these two rows.
        row += 2;
    }
    g_ps.accesses.push_back(acc);
    Staged h = MakeRecord(PER_K_GROUP, PER_S_GROUP, indent, row, -1, row);
    h.r.value = uint32_t(from.address);
    h.access = int(g_ps.accesses.size() - 1);
    // The list is created together with its header, even if the group stays empty, so the header
    // has an item index that COPY can replace.
    g_ps.lists.emplace_back();
    h.items = int(g_ps.lists.size() - 1);
    g_ps.outline.push_back(std::move(h));
    g_ps.groups.push_back(g_ps.outline.size() - 1);
    GroupState &g = g_ps.group;
    g.open = true;
    g.outline = g_ps.outline.size() - 1;
    g.list = int(g_ps.lists.size() - 1);
    g.row = row;
    g.indent = indent;
    // Without this the first field of the group would start at the column where the previous group
    // stopped.
    g_ps.col = 0;
}

// LINE (0) and HIDE (1).
void StmtLine(uint64_t hide)
{
    const int bits = FieldBits();
    const int64_t offset = ReadNumber(" <offset> ");
    if (!hide && offset < 0)
        RaiseAtArg("##cbf_valtoosmall");
    GroupState &g = RequireGroup();
    if (!hide)
        CheckOffset(offset, bits / 8);
    std::string name = ReadString(" <name> ");
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(name, shown, comment, hasComment);
    // The name has nameWidth columns and the value starts right behind them, so a longer name
    // would run into the digits. The comment after the comma does not count.
    if (int(shown.size()) > g_ps.nameWidth)
        RaiseAtArg("##cbf_valtoolarge");
    CBF_EndOfCommand();
    if (Checking())
        return;
    // Only after the whole line has been read and checked does the row begin, and g.itemRow below
    // depends on it.
    NewRow();
    PlaceName(shown, 0, g.itemRow, hasComment ? &comment : nullptr);
    const int digits = bits / 4;
    const int32_t at = g_ps.nameWidth;
    Staged f = MakeRecord(PER_K_FIELD, hide ? PER_S_HIDE : PER_S_HEX, at, g.itemRow, at + digits - 1, g.itemRow);
    f.r.bits = uint8_t(bits);
    f.r.value = uint32_t(offset) & 0xFFFF;
    f.text = AddText(shown);
    if (hasComment)
        f.comment = AddText(comment);
    AddItem(std::move(f));
    // Column for whatever follows on the line, at least one blank behind the digits. With the
    // default widths nameWidth 6 and valueCol 11, a BYTE or WORD line continues at 11, a TBYTE
    // line at 13 (6 + 6 + 1) and a LONG line at 15.
    int32_t col = g_ps.valueCol;
    if (bits == 16 && (hide || g_ps.valueCol <= 9))
        col += 2;
    if (bits == 32)
        col += 4;
    col = std::max(col, at + digits + 1);
    g_ps.col = col;
    Widen(g.indent + at + digits - 1);
    g.line = 1;
    g.lineOffset = uint32_t(offset);
    g.lineBits = bits;
    g.lineValueEnd = at + digits - 1;
    g.lineRow = g.itemRow;
    // The line's size serves as the first upper limit, so the overlap test in StmtBit also refuses
    // a bit beyond the line: bit 8 on a BYTE line fails as 8 >= 8.
    g.bitPos = bits;
    g.bitBlock = 0;
}

// The field statements' common part: the name at the current column, the
// value behind it; the current column moves behind the value.
void PlaceField(Staged f, const std::string &shown, const std::string *comment, int32_t width)
{
    GroupState &g = g_ps.group;
    EnsureRow();
    int32_t col = g_ps.col;
    // Name and value touch, so a gap between them has to be part of the name. From column 11, the
    // name "EN " and a value 4 wide give name columns 11 to 13, value columns 14 to 17 and 19 as
    // the next column.
    col += PlaceName(shown, col, g.itemRow, comment);
    f.r.left = col;
    f.r.top = f.r.bottom = g.itemRow;
    f.r.right = col + width - 1;
    f.text = AddText(shown);
    // The comment is stored with the name record and with the value record, so either one can
    // supply it.
    if (comment != nullptr)
        f.comment = AddText(*comment);
    AddItem(std::move(f));
    Widen(g.indent + col + width - 1);
    g_ps.col = col + width + 1;
}

void StmtHexFld(uint64_t)
{
    const int bits = FieldBits();
    const int64_t offset = ReadNumber(" <offset> ");
    // Has to come before CheckOffset, which in a parse looks up the access of the open group.
    RequireGroup();
    CheckOffset(offset, bits / 8);
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(ReadString(" <name> "), shown, comment, hasComment);
    CBF_EndOfCommand();
    if (Checking())
        return;
    Staged f = MakeRecord(PER_K_FIELD, PER_S_HEX, 0, 0, 0, 0);
    f.r.bits = uint8_t(bits);
    f.r.value = uint32_t(offset) & 0xFFFF;
    PlaceField(std::move(f), shown, hasComment ? &comment : nullptr, bits / 4);
}

void StmtBitFld(uint64_t)
{
    const int bits = FieldBits();
    const int64_t offset = ReadNumber(" <offset> ");
    RequireGroup();
    CheckOffset(offset, bits / 8);
    uint32_t first = 0, last = 0;
    ReadBits(first, last);
    // ReadBits accepts up to 31; this ties the bits to the field size, so bit 8 of a BITFLD.BYTE
    // is refused.
    if (int(last) >= bits)
        RaiseAtArg("##cbf_valtoolarge");
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(ReadString(" <name> "), shown, comment, hasComment);
    const int names = ReadValueNames(first, last, -1);
    CBF_EndOfCommand();
    if (Checking())
        return;
    Staged f = MakeRecord(PER_K_FIELD, PER_S_BITS, 0, 0, 0, 0);
    f.r.bits = uint8_t(bits);
    // Bits 4 to 6 at byte offset 2 give 0x06840002: last bit 6, then first bit 4 with the mark 128
    // (0x84), then the offset.
    f.r.value = PER_FieldWord(first, last, uint32_t(offset));
    f.names = names;
    PlaceField(std::move(f), shown, hasComment ? &comment : nullptr, g_ps.names[size_t(names)].n.slotWidth);
}

void StmtHexMask(uint64_t)
{
    const int bits = FieldBits();
    const int64_t offset = ReadNumber(" <offset> ");
    RequireGroup();
    CheckOffset(offset, bits / 8);
    uint32_t first = 0, last = 0;
    ReadBits(first, last);
    if (int(last) >= bits)
        RaiseAtArg("##cbf_valtoolarge");
    const int64_t mult = ReadNumber(" <mult> ");
    int64_t add = 0;
    CBF_SkipBlanks();
    // The addend may be left out. A quote at this point starts the name, and anything else is read
    // as the addend, so the name must begin with a quote when no addend is given.
    if (CBF_Line()[CBF_Cursor()] != '"' && !ArgEnd())
        add = ReadNumber(" <add> ");
    if (mult < 0 || add < 0)
        RaiseAtArg("##cbf_valtoosmall");
    // Both numbers are stored in 32 bits below; larger ones would lose their upper part without
    // notice.
    if (mult > 0xFFFFFFFF || add > 0xFFFFFFFF)
        RaiseAtArg("##cbf_valtoolarge");
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(ReadString(" <name> "), shown, comment, hasComment);
    CBF_EndOfCommand();
    if (Checking())
        return;
    PerScale s;
    s.first = uint8_t(first);
    s.last = uint8_t(last);
    s.mask = MaskOf(first, last);
    s.multiplier = uint32_t(mult);
    s.addend = uint32_t(add);
    g_ps.scales.push_back(s);
    Staged f = MakeRecord(PER_K_FIELD, PER_S_HEXMASK, 0, 0, 0, 0);
    f.r.bits = uint8_t(bits);
    f.r.value = PER_FieldWord(first, last, uint32_t(offset));
    f.scale = int(g_ps.scales.size() - 1);
    PlaceField(std::move(f), shown, hasComment ? &comment : nullptr, bits / 4);
}

// The formats BIT attaches by line size and ENDIAN: d.b, d.w, d.w.le,
// d.w.be, d.tb, d.l, d.l.le, d.l.be.
uint8_t BitFormat(int lineBits, uint32_t endian)
{
    switch (lineBits) {
    case 16: return uint8_t(1 + endian);
    case 24: return 4;
    case 32: return uint8_t(5 + endian);
    default: return 0;
    }
}

void StmtBit(uint64_t)
{
    uint32_t first = 0, last = 0;
    ReadBits(first, last);
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(ReadString(" <name> "), shown, comment, hasComment);
    // The two columns held back keep names of neighbouring bits apart. With the default
    // bitNameWidth 9 a name has at most 7 characters, however many bits the field spans.
    if (int(shown.size()) > g_ps.bitNameWidth - 2)
        RaiseAtArg("##cbf_valtoolarge");
    // A range gets the columns of all its bits: two bits at width 9 make 18 columns, which allows
    // value names up to 17 characters.
    const int32_t columns = int32_t(last - first + 1) * g_ps.bitNameWidth;
    const int names = ReadValueNames(first, last, columns - 1);
    CBF_EndOfCommand();
    GroupState &g = RequireGroup();
    if (Checking())
        return;
    // These tests look at earlier statements, so they come after the check pass has left. TEXTLINE
    // sets line to 2, after which BIT needs a new LINE or HIDE.
    if (g.line != 1)
        CBF_RaiseError("##per_noline");
    // After a BIT for 4 to 7, bitPos is 4, so the next one may reach bit 3 at most. Repeating bit
    // 4 or going back to bit 6 is refused.
    if (int(last) >= g.bitPos)
        CBF_RaiseError("##per_overlap");
    // The digits must end before the bit columns begin. With the default widths a WORD value ends
    // at column 9 and passes against 11, while a TBYTE value ends at 11 and is refused until
    // CONFIG 24 moves valueCol to 13.
    if (g.lineValueEnd >= g_ps.valueCol)
        CBF_RaiseError("##per_notbyte");
    // Bits run highest first, bits-per-line to a row pair (names above,
    // values below); a lower block adds a row pair.
    const int fromTop = g.lineBits - 1 - int(last);
    // For bit 3 of a 16-bit line with 8 bits to a row, fromTop is 12, so the block is 1 and the
    // position in it 4. The name goes two rows below the line's row, the value one further down,
    // and both start at 11 + 4 * 9 = 47.
    const int block = fromTop / g_ps.bitsPerLine;
    const int32_t nameRow = g.lineRow + 2 * block;
    const int32_t valueRow = nameRow + 1;
    // Bit rows grow the group without moving itemRow. Later fields thus stay on the row of the
    // LINE, and the next LINE starts below the bits.
    g.rows = std::max(g.rows, valueRow + 1);
    g.bitBlock = block;
    const int32_t col = g_ps.valueCol + (fromTop % g_ps.bitsPerLine) * g_ps.bitNameWidth;
    PlaceName(shown, col, nameRow, hasComment ? &comment : nullptr);
    const PerValueNames &vn = g_ps.names[size_t(names)].n;
    Staged f = MakeRecord(PER_K_FIELD, PER_S_BITS, col, valueRow, col + vn.slotWidth - 1, valueRow);
    f.r.bits = uint8_t(g.lineBits);
    f.r.value = PER_FieldWord(first, last, g.lineOffset);
    f.r.format = BitFormat(g.lineBits, g_ps.endian);
    f.names = names;
    f.text = AddText(shown);
    if (hasComment)
        f.comment = AddText(comment);
    AddItem(std::move(f));
    Widen(g.indent + col + columns - 1);
    g.bitPos = int(first);
    // Fields that follow on the line go behind the bit columns.
    g_ps.col = std::max(g_ps.col, g_ps.valueCol + g_ps.bitsPerLine * g_ps.bitNameWidth + 1);
}

void StmtIn(uint64_t)
{
    CBF_EndOfCommand();
    GroupState &g = RequireGroup();
    if (Checking())
        return;
    if (g.line != 1)
        CBF_RaiseError("##per_noline");
    Staged b = MakeRecord(PER_K_FIELD, PER_S_IN, g_ps.col, g.lineRow, g_ps.col + 10, g.lineRow);
    b.text = AddText(" BUSGET ");
    // The button covers the bytes of its line, so the value is the plain byte offset without the
    // mark of a bit field, and bits gives the size.
    b.r.value = g.lineOffset;
    b.r.bits = uint8_t(g.lineBits);
    AddItem(std::move(b));
    Widen(g.indent + g_ps.col + 10);
}

void StmtOut(uint64_t)
{
    ParAddress from{}, to{};
    int32_t baseIndex = -1;
    ReadAddress(PAR_ADDRESS, from, to, baseIndex);
    CBF_SkipBlanks();
    const int n = CBF_ParseDataList(0);
    const int width = std::max(1, CBF_DataWidth());
    // The limit is tested before the copy because data holds just PER_OUT_DATA bytes. n counts
    // bytes, not elements, so four longs use up the whole list.
    if (n > PER_OUT_DATA)
        RaiseAtArg("##cbf_valtoolarge");
    if (n < 1)
        RaiseAtArg("##cbf_morearg");
    // Copied before CBF_EndOfCommand so the bytes no longer depend on the parser's own list. The
    // unused rest stays zero.
    uint8_t data[PER_OUT_DATA] = {};
    std::memcpy(data, CBF_DataBytes(), size_t(n));
    CBF_EndOfCommand();
    RequireGroup();
    if (Checking())
        return;
    PerGroupAccess &a = g_ps.accesses[size_t(g_ps.outline[g_ps.group.outline].access)].a;
    // Each group has room for one select write, so a second OUT is an error and does not replace
    // the first.
    if (a.outDefined)
        CBF_RaiseError("##per_alrused");
    a.outDefined = 1;
    a.outWidth = uint8_t(width);
    // Flag 2 tells a list from a single element: 4 bytes of width 2 are two elements and set it, 4
    // bytes of width 4 do not.
    a.outFlags = n / width > 1 ? 2 : 0;
    a.outAddress = from;
    a.outBaseIndex = baseIndex;
    std::memcpy(a.outData, data, sizeof data);
}

// TEXTLINE (0) and TEXTFLD (1).
void StmtText(uint64_t field)
{
    std::string shown, comment;
    bool hasComment = false;
    SplitComment(ReadString(" <text> "), shown, comment, hasComment);
    CBF_EndOfCommand();
    GroupState &g = RequireGroup();
    if (Checking())
        return;
    if (!field) {
        NewRow();
        // Ends the current LINE, so a BIT or IN after a TEXTLINE raises "##per_noline". TEXTFLD
        // leaves the line as it is and only adds to the row.
        g.line = 2;
    } else {
        EnsureRow();
    }
    const int32_t col = g_ps.col;
    // An empty text still takes one column, which keeps right from falling left of left.
    const int32_t width = std::max<int32_t>(int32_t(shown.size()), 1);
    Staged t = MakeRecord(PER_K_TEXT, PER_S_TEXT, col, g.itemRow, col + width - 1, g.itemRow);
    t.text = AddText(shown);
    if (hasComment)
        t.comment = AddText(comment);
    AddItem(std::move(t));
    Widen(g.indent + col + width - 1);
    g_ps.col = col + width + 1;
}

void StmtButton(uint64_t)
{
    const std::string label = ReadString(" <label> ");
    const std::string command = ReadString(" <command> ");
    CBF_EndOfCommand();
    GroupState &g = RequireGroup();
    if (Checking())
        return;
    EnsureRow();
    const int32_t col = g_ps.col;
    const int32_t n = int32_t(label.size());
    // The button is two columns wider than its label. "Go" at column 11 covers 11 to 14, and the
    // next field starts at 16.
    Staged b = MakeRecord(PER_K_FIELD, PER_S_BUTTON, col, g.itemRow, col + n + 1, g.itemRow);
    b.text = AddText(label);
    b.command = AddText(command);
    AddItem(std::move(b));
    Widen(g.indent + col + n + 1);
    g_ps.col = col + n + 3;
}

void StmtCopy(uint64_t)
{
    int64_t skip = 0;
    if (!ArgEnd())
        skip = ReadNumber(" <skip> ");
    if (skip < 0)
        RaiseAtArg("##cbf_valtoosmall");
    if (skip > PER_COPY_MAX)
        RaiseAtArg("##cbf_valtoolarge");
    CBF_EndOfCommand();
    // Before the first group there is no group to copy from, nor into.
    if (!g_ps.group.open && !Checking())
        CBF_RaiseError("##cbf_valtoolarge");
    GroupState &g = RequireGroup();
    if (Checking())
        return;
    // COPY replaces the item list of this group, so it has to come before any item, and only once.
    if (g.hasItems || g.copied)
        CBF_RaiseError("##per_notempty");
    // COPY without a number, COPY 0 and COPY 1 all mean the group just before this one. In the
    // third group of a file, COPY 2 takes entry 3 - 1 - 2 = 0, the first group.
    const size_t back = size_t(std::max<int64_t>(skip, 1));
    // The current group is the last header; the source lies back further.
    if (g_ps.groups.size() < back + 1)
        RaiseAtArg("##cbf_valtoolarge");
    const Staged &source = g_ps.outline[g_ps.groups[g_ps.groups.size() - 1 - back]];
    Staged &self = g_ps.outline[g.outline];
    // Only the list index is copied, so both groups will point to the same item records in the
    // block. A group that is itself a copy can be a source in the same way.
    self.items = source.items;
    g.copied = true;
    // The source was closed when the current group was opened, so its row count is final by now.
    g.rows += source.r.rows;
    g.itemRow = g.rows - 1;
    g.line = 0;
}

constexpr SuffixRow kTreeKinds[] = {{"CLOSE", 0}, {"OPEN", 1}, {"END", 2}};

void StmtTree(uint64_t)
{
    const int kind = ReadSuffix(g_suffix, kTreeKinds, std::size(kTreeKinds), 0);
    std::string title;
    if (kind != 2)
        ReadOptionalString(" <title> ", title);
    CBF_EndOfCommand();
    if (Checking())
        return;
    // The open group's rows must be in g_ps.row before a node starts or ends there, and a node
    // starts outside any group.
    CloseGroup();
    if (kind == 2) {
        if (g_ps.depth == 0)
            CBF_RaiseError("#per_treenest");
        const TreeOpen t = g_ps.tree[--g_ps.depth];
        const size_t inside = g_ps.outline.size() - t.outline - 1;
        // A node with nothing inside is dropped. It is then the last outline record, so pop_back
        // removes just that one, and the row goes back to where the node began.
        if (inside == 0) {
            g_ps.outline.pop_back();
            g_ps.row = t.row;
            return;
        }
        Staged &node = g_ps.outline[t.outline];
        node.r.inside = int32_t(inside);
        // The node's own header takes two rows, so the rows inside are counted from t.row + 2.
        node.r.rows = g_ps.row - (t.row + 2);
        node.r.bottom = t.row + 1;
        if (t.closed) {
            for (size_t i = t.outline + 1; i < g_ps.outline.size(); ++i)
                g_ps.outline[i].r.kind |= PER_K_HIDDEN;
            // Replaces the count and does not add to it. If a closed node holds only a closed node
            // with 3 rows, hidden is 3 after the inner TREE.END; the outer node has 5 rows (2 for
            // the inner header and 3), so hidden becomes 5 and not 8.
            g_ps.hidden = t.hiddenAtOpen + node.r.rows;
        }
        return;
    }
    // Tested before the push below, since tree has exactly PER_TREE_DEPTH entries.
    if (g_ps.depth >= PER_TREE_DEPTH)
        CBF_RaiseError("#per_treenest");
    const int32_t indent = 2 * g_ps.depth;
    Staged n = MakeRecord(PER_K_TREE, PER_S_TREE, indent, g_ps.row, -1, g_ps.row + 1);
    n.r.treeOpen = kind == 1;
    n.text = AddText(title);
    g_ps.outline.push_back(std::move(n));
    Widen(indent + 2 + int32_t(title.size()));
    // The outline index is taken after the push and so names the node itself. Depth grows only
    // now, which leaves the node at the outer indent and moves its contents two columns in.
    g_ps.tree[g_ps.depth++] = TreeOpen{g_ps.outline.size() - 1, g_ps.row, kind == 0, g_ps.hidden};
    g_ps.row += 2;
}

void StmtConfig(uint64_t)
{
    int64_t width = -1, perLine = -1;
    if (!ArgEnd())
        width = ReadNumber(" <width> ");
    if (width >= 0) {
        if (width < 8)
            RaiseAtArg("##cbf_valtoosmall");
        if (width > 24)
            RaiseAtArg("##cbf_valtoolarge");
    }
    // Widths are rounded up to the next size: 9 to 16 give 16 and 17 to 24 give 24. The result is
    // also the upper limit for the bits per row read next.
    const int effective = width > 16 ? 24 : width > 8 ? 16 : g_ps.regWidth;
    if (!ArgEnd()) {
        perLine = ReadNumber(" <bits> ");
        if (perLine < 4)
            RaiseAtArg("##cbf_valtoosmall");
        if (perLine > effective)
            RaiseAtArg("##cbf_valtoolarge");
    }
    CBF_EndOfCommand();
    // A new register width also sets the bits per row, and a second argument then overrides that.
    // CONFIG 16 gives rows of 16 bits, CONFIG 16 8 gives two blocks of 8 for a WORD line.
    if (width > 8) {
        g_ps.regWidth = effective;
        g_ps.bitsPerLine = effective;
    }
    if (perLine > 0)
        g_ps.bitsPerLine = int(perLine);
    SetValueColumn();
}

void StmtWidth(uint64_t)
{
    // These are the initial widths, so WIDTH without arguments restores both, and WIDTH with one
    // argument resets the bit-name width to 9.
    int64_t name = 6, bitName = 9;
    if (!ArgEnd()) {
        name = ReadNumber(" <name width> ");
        if (name < 3)
            RaiseAtArg("##cbf_valtoosmall");
        if (name > 40)
            RaiseAtArg("##cbf_valtoolarge");
    }
    if (!ArgEnd()) {
        bitName = ReadNumber(" <bit-name width> ");
        if (bitName < 6)
            RaiseAtArg("##cbf_valtoosmall");
        if (bitName > 20)
            RaiseAtArg("##cbf_valtoolarge");
    }
    CBF_EndOfCommand();
    g_ps.nameWidth = int(name);
    g_ps.bitNameWidth = int(bitName);
    SetValueColumn();
}

void StmtBase(uint64_t)
{
    CBF_SkipBlanks();
    // Remembers where the address starts in the line, so that its text can be kept as written. It
    // has to be cut out before CBF_EndOfCommand moves on.
    const char *start = CBF_Line() + CBF_Cursor();
    ParAddress from{}, to{};
    int32_t baseIndex = -1;
    ReadAddress(PAR_ADDRESS, from, to, baseIndex);
    std::string written(start, size_t(CBF_Line() + CBF_Cursor() - start));
    while (!written.empty() && STR_IsBlank(written.back()))
        written.pop_back();
    CBF_EndOfCommand();
    if (Checking())
        return;
    // A BASE written without a prefix stands under the one before it.
    if (baseIndex >= 0) {
        // Resolved at once, so each stored BASE is complete in itself. After a BASE at 0x1000, an
        // unprefixed BASE 0x20 is stored as 0x1020 in the class of the first.
        const ParAddress &under = g_ps.bases[size_t(baseIndex)].second;
        from.access = under.access;
        from.address += under.address;
    }
    g_ps.bases.emplace_back(AddText(written), from);
    // Later addresses without a prefix use this BASE. Groups already staged keep the index they
    // were given.
    g_ps.baseIndex = int(g_ps.bases.size() - 1);
}

constexpr SuffixRow kEndians[] = {{"DEF", 0}, {"LE", 1}, {"BE", 2}};

void StmtEndian(uint64_t)
{
    const int e = ReadSuffix(g_suffix, kEndians, std::size(kEndians), 0);
    CBF_EndOfCommand();
    // Stays in force until the next ENDIAN. StmtGroup copies it into the access of a new group,
    // and StmtBit takes it for the format.
    g_ps.endian = uint32_t(e);
}

} // namespace

// Names must be in upper case, since OneLine raises the word before FindStatement compares it
// exactly. arg.num tells apart the statements that share a handler, and the empty last entry ends
// the search.
CmdEntry PER_StatementTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "GROUP", .display = "GROUP", .arg = {.num = 0}, .handler = StmtGroup},
    {.kindFlags = CMD_COMMAND, .shortName = "WGROUP", .display = "WGROUP", .arg = {.num = 1}, .handler = StmtGroup},
    {.kindFlags = CMD_COMMAND, .shortName = "RGROUP", .display = "RGROUP", .arg = {.num = 2}, .handler = StmtGroup},
    {.kindFlags = CMD_COMMAND, .shortName = "LINE", .display = "LINE", .arg = {.num = 0}, .handler = StmtLine},
    {.kindFlags = CMD_COMMAND, .shortName = "HIDE", .display = "HIDE", .arg = {.num = 1}, .handler = StmtLine},
    {.kindFlags = CMD_COMMAND, .shortName = "HEXFLD", .display = "HEXFLD", .arg = {.num = 0}, .handler = StmtHexFld},
    {.kindFlags = CMD_COMMAND, .shortName = "BITFLD", .display = "BITFLD", .arg = {.num = 0}, .handler = StmtBitFld},
    {.kindFlags = CMD_COMMAND, .shortName = "HEXMASK", .display = "HEXMASK", .arg = {.num = 0},
     .handler = StmtHexMask},
    {.kindFlags = CMD_COMMAND, .shortName = "BIT", .display = "BIT", .arg = {.num = 0}, .handler = StmtBit},
    {.kindFlags = CMD_COMMAND, .shortName = "IN", .display = "IN", .arg = {.num = 0}, .handler = StmtIn},
    {.kindFlags = CMD_COMMAND, .shortName = "OUT", .display = "OUT", .arg = {.num = 0}, .handler = StmtOut},
    {.kindFlags = CMD_COMMAND, .shortName = "TEXTLINE", .display = "TEXTLINE", .arg = {.num = 0},
     .handler = StmtText},
    {.kindFlags = CMD_COMMAND, .shortName = "TEXTFLD", .display = "TEXTFLD", .arg = {.num = 1}, .handler = StmtText},
    {.kindFlags = CMD_COMMAND, .shortName = "BUTTON", .display = "BUTTON", .arg = {.num = 0}, .handler = StmtButton},
    {.kindFlags = CMD_COMMAND, .shortName = "COPY", .display = "COPY", .arg = {.num = 0}, .handler = StmtCopy},
    {.kindFlags = CMD_COMMAND, .shortName = "TREE", .display = "TREE", .arg = {.num = 0}, .handler = StmtTree},
    {.kindFlags = CMD_COMMAND, .shortName = "CONFIG", .display = "CONFIG", .arg = {.num = 0}, .handler = StmtConfig},
    {.kindFlags = CMD_COMMAND, .shortName = "WIDTH", .display = "WIDTH", .arg = {.num = 0}, .handler = StmtWidth},
    {.kindFlags = CMD_COMMAND, .shortName = "BASE", .display = "BASE", .arg = {.num = 0}, .handler = StmtBase},
    {.kindFlags = CMD_COMMAND, .shortName = "ENDIAN", .display = "ENDIAN", .arg = {.num = 0}, .handler = StmtEndian},
    {},
};

namespace {

// ---- Reading the text --------------------------------------------------------------

char Peek(size_t k = 0)
{
    // Reading past the end gives a zero byte, so callers can look one character ahead without a
    // test of their own.
    return g_ps.pos + k < g_ps.end ? g_ps.text[g_ps.pos + k] : '\0';
}
bool AtTextEnd() { return g_ps.pos >= g_ps.end; }
bool AtLineEnd()
{
    char c = Peek();
    return AtTextEnd() || c == '\n' || c == '\0';
}
// Moves behind the line feed and counts the line. A zero byte inside the text moves pos to the
// end, which stops OneLine on its next call.
void NextLine()
{
    while (!AtLineEnd())
        ++g_ps.pos;
    if (Peek() == '\n') {
        ++g_ps.pos;
        ++g_ps.line;
    } else if (!AtTextEnd()) {
        // A zero byte ends the text.
        g_ps.pos = g_ps.end;
    }
}

const CmdEntry *FindStatement(const std::string &word)
{
    for (const CmdEntry *e = PER_StatementTable; e->kindFlags != 0; ++e)
        if (word == e->shortName)
            return e;
    return nullptr;
}

// One line: empty, a comment, or a statement.
bool OneLine()
{
    if (AtTextEnd())
        return false;
    // Kept apart from line, which NextLine has already moved on when the handler runs. PER_Parse
    // reports this number for an error.
    g_ps.statementLine = g_ps.line;
    while (!AtLineEnd() && STR_IsBlank(Peek()))
        ++g_ps.pos;
    if (AtLineEnd() || Peek() == ';' || (Peek() == '/' && Peek(1) == '/')) {
        NextLine();
        return true;
    }
    const size_t start = g_ps.pos;
    size_t lineEnd = start;
    while (lineEnd < g_ps.end && g_ps.text[lineEnd] != '\n' && g_ps.text[lineEnd] != '\0')
        ++lineEnd;
    std::string line(g_ps.text + start, lineEnd - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The position moves on before the statement runs, because the handler works on the copy
    // loaded into the command parser and not on the text.
    g_ps.pos = lineEnd;
    NextLine();
    size_t wordEnd = 0;
    while (wordEnd < line.size() && !STR_IsBlank(line[wordEnd]))
        ++wordEnd;
    std::string word, suffix;
    for (size_t i = 0; i < wordEnd; ++i)
        word += STR_UpperChar(line[i]);
    // The suffix starts behind the first dot, so "group.long" is looked up as GROUP with the
    // suffix LONG. Only this first word is raised to upper case; the arguments keep their
    // spelling.
    size_t dot = word.find('.');
    if (dot != std::string::npos) {
        suffix = word.substr(dot + 1);
        word.resize(dot);
    }
    if (!CBF_LoadTextLine(line.c_str()))
        CBF_RaiseError("#cbf_linetoolong");
    const CmdEntry *entry = FindStatement(word);
    if (entry == nullptr)
        CBF_RaiseInvComm();
    // Puts the parser behind the statement word and its suffix, so the handler's first read meets
    // the first argument.
    CBF_SetCursor(int(wordEnd));
    g_suffix = suffix.c_str();
    entry->handler(entry->arg.num);
    g_suffix = nullptr;
    return true;
}

void ResetState(const char *text, size_t length, int pass)
{
    g_ps = ParseState{};
    g_ps.text = text;
    g_ps.end = length;
    g_ps.pass = pass;
}

size_t Align8(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// The block from the staged layout: sized first, then filled.
PerBlock *Build()
{
    const ParseState &ps = g_ps;
    size_t itemCount = 0;
    // The extra record of each list is its kind-0 end record. Lists that a COPY left unused are
    // stored too, as the fill below walks the same lists.
    for (const auto &l : ps.lists)
        itemCount += l.size() + 1;
    size_t textBytes = 0;
    for (const std::string &t : ps.texts)
        textBytes += t.size() + 1;
    for (const StagedNames &n : ps.names)
        textBytes += n.slots.size() + 1;
    // The parts are laid out so that each starts at a multiple of 8, and the texts come last
    // because characters need no alignment. A new part has to be added both to this sum and, in
    // the same order, to the walk of at below.
    const size_t head = Align8(sizeof(PerBlock));
    const size_t bases = Align8(ps.bases.size() * sizeof(PerBase));
    const size_t outline = (ps.outline.size() + 1) * sizeof(PerRecord);
    const size_t items = itemCount * sizeof(PerRecord);
    const size_t accesses = ps.accesses.size() * sizeof(PerGroupAccess);
    const size_t names = ps.names.size() * sizeof(PerValueNames);
    const size_t scales = ps.scales.size() * sizeof(PerScale);
    const size_t total = head + bases + outline + items + Align8(accesses) + Align8(names) + Align8(scales) +
                         textBytes + 1;
    char *mem = static_cast<char *>(std::calloc(1, total));
    if (mem == nullptr)
        return nullptr;
    char *at = mem;
    auto *b = new (at) PerBlock;
    at += head;
    b->totalBytes = total;
    b->bases = reinterpret_cast<PerBase *>(at);
    at += bases;
    b->outline = reinterpret_cast<PerRecord *>(at);
    at += outline;
    b->items = reinterpret_cast<PerRecord *>(at);
    at += items;
    auto *acc = reinterpret_cast<PerGroupAccess *>(at);
    at += Align8(accesses);
    auto *vn = reinterpret_cast<PerValueNames *>(at);
    at += Align8(names);
    auto *sc = reinterpret_cast<PerScale *>(at);
    at += Align8(scales);
    b->texts = at;
    b->textBytes = textBytes;
    char *out = at;
    // Maps a text index to its address in the block. It is filled before the records so that the
    // text lambda can resolve their indexes.
    std::vector<const char *> texts;
    for (const std::string &t : ps.texts) {
        texts.push_back(out);
        std::memcpy(out, t.c_str(), t.size() + 1);
        out += t.size() + 1;
    }
    auto text = [&texts](int i) { return i >= 0 ? texts[size_t(i)] : nullptr; };
    for (size_t i = 0; i < ps.names.size(); ++i) {
        new (&vn[i]) PerValueNames(ps.names[i].n);
        vn[i].slots = out;
        std::memcpy(out, ps.names[i].slots.c_str(), ps.names[i].slots.size() + 1);
        out += ps.names[i].slots.size() + 1;
    }
    for (size_t i = 0; i < ps.scales.size(); ++i)
        new (&sc[i]) PerScale(ps.scales[i]);
    for (size_t i = 0; i < ps.accesses.size(); ++i) {
        new (&acc[i]) PerGroupAccess(ps.accesses[i].a);
        acc[i].title = text(ps.accesses[i].title);
    }
    for (size_t i = 0; i < ps.bases.size(); ++i) {
        new (&b->bases[i]) PerBase;
        b->bases[i].text = text(ps.bases[i].first);
        b->bases[i].address = ps.bases[i].second;
    }
    b->baseCount = uint32_t(ps.bases.size());
    auto fill = [&](PerRecord *r, const Staged &s) {
        new (r) PerRecord(s.r);
        r->text = text(s.text);
        r->comment = text(s.comment);
        if (s.access >= 0)
            r->data = &acc[s.access];
        else if (s.names >= 0)
            r->data = &vn[s.names];
        else if (s.scale >= 0)
            r->data = &sc[s.scale];
        else if (s.command >= 0)
            r->data = text(s.command);
    };
    // Start address of each item list. The items are written first, so the headers in the outline
    // can be linked by index, and after a COPY two headers get the same address.
    std::vector<PerRecord *> lists;
    PerRecord *item = b->items;
    for (const auto &l : ps.lists) {
        lists.push_back(item);
        for (const Staged &s : l)
            fill(item++, s);
        new (item++) PerRecord;
    }
    for (size_t i = 0; i < ps.outline.size(); ++i) {
        fill(&b->outline[i], ps.outline[i]);
        if (ps.outline[i].items >= 0)
            b->outline[i].items = lists[size_t(ps.outline[i].items)];
    }
    new (&b->outline[ps.outline.size()]) PerRecord;
    b->outlineCount = uint32_t(ps.outline.size() + 1);
    b->itemCount = uint32_t(itemCount);
    b->allRows = ps.row;
    // Rows inside closed nodes are part of row, since positions are given as if all nodes were
    // open; taking them off leaves the rows shown at first.
    b->visibleRows = ps.row - ps.hidden;
    b->width = ps.widest + 1;
    return b;
}

struct TextCall {
    const char *text;
    size_t length;
};

void ParseTrapped(uint64_t arg)
{
    const auto *call = reinterpret_cast<const TextCall *>(static_cast<uintptr_t>(arg));
    // When PER_Parse raises an error this assignment does not happen, and g_parsed keeps the null
    // that PER_ParseFile stored.
    g_parsed = PER_Parse(call->text, call->length);
}

void CheckTrapped(uint64_t arg)
{
    const auto *call = reinterpret_cast<const TextCall *>(static_cast<uintptr_t>(arg));
    // The destructor also runs when an error unwinds, so g_ps does not keep a pointer to text that
    // the caller may release.
    struct Reset {
        ~Reset() { g_ps = ParseState{}; }
    } reset;
    ResetState(call->text, call->length, kCheck);
    // OneLine runs once, so only the first line of the text is checked. The loop over the lines is
    // in PER_Parse alone.
    if (!CBF_ParseTextWith("", [](uint64_t) { OneLine(); }, 0, CBF_SRC_CHECK))
        CBF_RaiseError("#cbf_linetoolong");
}

void CompileEdited(const char *text, size_t length, const char *name)
{
    // After an error nothing is installed, so the windows keep the previous description.
    if (PER_ParseFile(text, length, name))
        PER_Install(PER_TakeParsed());
}

} // namespace

PerBlock *PER_Parse(const char *text, size_t length)
{
    struct Reset {
        ~Reset() { g_ps = ParseState{}; }
    } reset;
    ResetState(text, length, kCount);
    g_errorLine = 0;
    auto parseAll = [](uint64_t) {
        while (OneLine())
            WIN_RefreshIfDue();
        // No further GROUP or TREE follows to close the last group, so its rows are recorded here.
        CloseGroup();
        // A TREE without its TREE.END is found only at the end of the text, so the error carries
        // the last line read.
        if (g_ps.depth != 0)
            CBF_RaiseError("#per_treenest");
    };
    try {
        if (!CBF_ParseTextWith("", parseAll, 0, CBF_SRC_TEXT))
            CBF_RaiseError("#cbf_linetoolong");
    } catch (const ErrUnwind &) {
        // Only the line is noted here; the exception goes on to the caller's trap.
        g_errorLine = g_ps.statementLine;
        throw;
    }
    PerBlock *b = Build();
    if (b == nullptr)
        MEM_ReportOutOfMemory();
    return b;
}

void PER_FreeBlock(PerBlock *block)
{
    // One free is enough, as every pointer in the block leads into the same allocation.
    std::free(block);
}

bool PER_ParseFile(const char *text, size_t length, const char *)
{
    // Drops a result nobody took. Otherwise the block of an earlier file could pass for the result
    // of this one.
    PER_FreeBlock(g_parsed);
    g_parsed = nullptr;
    TextCall call{text, length};
    const int ok = CBF_CallWithErrorTrap(ParseTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call)));
    // Both tests are needed: running out of memory makes PER_Parse return null without the trap
    // having to catch an error.
    return ok != 0 && g_parsed != nullptr;
}

PerBlock *PER_TakeParsed()
{
    // The caller becomes the owner, and a second call gives null until another parse succeeds.
    PerBlock *b = g_parsed;
    g_parsed = nullptr;
    return b;
}

int PER_ErrorLine()
{
    return g_errorLine;
}

PerBlock *PER_Installed()
{
    return g_installed;
}

uint32_t PER_InstalledSerial()
{
    return g_installedSerial;
}

void PER_Install(PerBlock *block)
{
    // Without this test, installing the current block again would free it and then keep the
    // pointer. Null on null also ends here and does not count as an installation.
    if (block == g_installed)
        return;
    PER_FreeBlock(g_installed);
    g_installed = block;
    ++g_installedSerial;
}

int PER_CheckLine(const char *line)
{
    // A missing line counts as correct; 1 is the good answer here and 0 the one for an error.
    if (line == nullptr)
        return 1;
    TextCall call{line, std::strlen(line)};
    return CBF_CallWithErrorTrap(CheckTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call)));
}

int PER_CheckEnteredLine(const char *line)
{
    if (line == nullptr || line[0] == '\0')
        return 1;
    // The typed line gets a blank and a line feed so that it ends like a line within a text. The
    // string lives until the check returns, which is as long as the parser needs it.
    std::string text = std::string(line) + " \n";
    return PER_CheckLine(text.c_str());
}

const EditFileKind PER_FileKind = {
    .name = "PER",
    .reserved0 = 0,
    .fileFlags = 0x450D,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = PER_StatementTable,
    .checkLine = PER_CheckLine,
    .guideLine = PER_CheckEnteredLine,
    .compileText = CompileEdited,
    .reserved2 = nullptr,
    .buttons = nullptr,
    .openHook = nullptr,
};

void PER_Reset()
{
    PER_FreeBlock(g_parsed);
    g_parsed = nullptr;
    // Goes through PER_Install so that the serial moves on if a description was installed.
    PER_Install(nullptr);
    g_errorLine = 0;
}
