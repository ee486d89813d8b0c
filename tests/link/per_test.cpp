// Peripheral descriptions: the language's errors and limits, the records a
// description makes, and the BUSPER view against a memory-backed bus
// provider (reading, folding, the BUSSET lines its edits run).
#include "link/bus.h"
#include "link/diag.h"
#include "link/link.h"
#include "link/per.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"
#include "tools/edit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The result of one Parse. Either block is set and key is empty, or key, line and column describe
// the error and block stays null. The fixture frees the block, so a test must not.
struct Outcome {
    std::string key;    // "" when the text parsed
    int line = 0;
    // Offset of the error from the start of its own source line, counted from 0; -1 means that no
    // error was caught.
    int column = -1;
    PerBlock *block = nullptr;
};

// The memory behind the FD/FR/FT/FB pair and EE; every access logged.
struct MemoryBus {
    // Bus class, then address, then byte. The map is sparse: an address that was never written
    // reads as 0.
    std::map<uint32_t, std::map<uint32_t, uint8_t>> memory;
    std::vector<std::string> log;
};
// The hooks carry no context argument, so they reach the running test's bus through this pointer.
// It is set only between SetUp and TearDown.
MemoryBus *g_bus = nullptr;

// Common body of all four hooks. It moves length bytes one at a time; width goes only into the log
// and does not change how the bytes are copied.
void Do(bool write, uint32_t cls, uint32_t address, uint8_t *buffer, int32_t length, int32_t width)
{
    auto &m = g_bus->memory[cls];
    char line[64];
    // A one-byte read of class 13 at 0x200 with width 1 is logged as "R 13 0x200 1/1".
    // ViewReadsGroupsAndFoldsPerWindow searches these lines for an address in this spelling.
    std::snprintf(line, sizeof line, "%s %u 0x%X %d/%d", write ? "W" : "R", cls, address, length, width);
    g_bus->log.push_back(line);
    for (int32_t i = 0; i < length; ++i) {
        // A read asks count() first because operator[] alone would add an entry for each address
        // looked at.
        if (write)
            m[address + uint32_t(i)] = buffer[i];
        else
            buffer[i] = m.count(address + uint32_t(i)) ? m[address + uint32_t(i)] : 0;
    }
}
// The hooks for reading and writing have the same signature, so the direction is a template
// argument and one body yields both functions.
template <bool W>
void Wide(uint32_t a, int sub, uint8_t *b, int32_t n, int32_t w)
{
    // The four classes of the pair are numbered consecutively from 13, so sub 0 to 3 selects one
    // of them.
    Do(W, uint32_t(13 + sub), a, b, n, w);
}
template <bool W>
void Ee(uint32_t a, uint8_t *b, int32_t n, int32_t w)
{
    Do(W, BUS_CLASS_EE, a, b, n, w);
}

// Each test gets an empty fake host, an empty bus and cleared global state. Descriptions can be
// tested in two ways: Parse and Block call the parser directly, while PutFile, Type and Window go
// through the BUSPER command and then drive the window's callbacks.
class PerTest : public ::testing::Test {
protected:
    // Messages, diagnostics, descriptions, edit buffers and hooks are process-wide, so they are
    // reset here or the outcome of a test would depend on which ones ran before it.
    void SetUp() override
    {
        host.Start();
        MSG_Clear();
        DIAG_Reset();
        DIAG_BusReset();
        PER_Reset();
        EDIT_FreeAllBuffers();
        // Must be set before any command touches the bus, since Do dereferences the pointer
        // without a check.
        g_bus = &bus;
        // A reference into the global hook table: the assignments below take effect at once for
        // the whole program, and TearDown has to undo them.
        BusAccessHooks &h = LINK_TargetBusHooks.bus;
        h.readFdFrFtFb = Wide<false>;
        h.writeFdFrFtFb = Wide<true>;
        h.readEe = Ee<false>;
        h.writeEe = Ee<true>;
    }
    // Undoes SetUp from the outside in: the windows close while descriptions and bus still exist,
    // then the blocks go, and the hooks are cleared before g_bus so that no installed hook can
    // meet a null pointer.
    void TearDown() override
    {
        WIN_CloseAll();
        for (PerBlock *b : blocks)
            PER_FreeBlock(b);
        PER_Reset();
        LINK_TargetBusHooks = TargetBusHooks{};
        g_bus = nullptr;
        EDIT_FreeAllBuffers();
        // A global counter; setting it to 0 keeps a value left by one test from reaching the next.
        ERR_TrapNesting = 0;
    }

    // Turns the parser's exception into a value that can be compared. Takes the text by value
    // because it may have to append to it.
    Outcome Parse(std::string text)
    {
        // Lets the case texts leave out the last newline. The test for empty comes first because
        // back() on an empty string is undefined.
        if (text.empty() || text.back() != '\n')
            text += '\n';
        Outcome out;
        try {
            // If this throws, the next line is skipped: out.block stays null and nothing is queued
            // for freeing.
            out.block = PER_Parse(text.c_str(), text.size());
            blocks.push_back(out.block);
        } catch (const ErrUnwind &e) {
            out.key = e.key;
            // The line number is not part of the exception but parser state, so it is fetched
            // here, before another parse can change it.
            out.line = PER_ErrorLine();
            out.column = e.column;
        }
        return out;
    }

    // Parses a text that must pass.
    PerBlock *Block(const std::string &text)
    {
        Outcome o = Parse(text);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. A failed parse therefore returns null, and callers have to check before they
        // dereference.
        EXPECT_EQ(o.key, "") << text;
        return o.block;
    }

    // Runs one command line as if typed and returns the message it left. The old message is
    // cleared first, so "" means that this line reported nothing.
    std::string Type(const std::string &line)
    {
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        return MSG_Text();
    }

    // Stores the file in both directories so that a command finds it whichever of the two it looks
    // in. Putting the same name again replaces the content.
    void PutFile(const std::string &name, const std::string &text)
    {
        host.files[host.workingDir + "/" + name] = text;
        host.files[host.systemDir + "/" + name] = text;
    }

    // The BUSPER window opened last.
    WinRecord *Window()
    {
        // Returns a view that was not handed out before, or null if there is none. If several are
        // new, the last in the list wins and the others stay unseen, so call this after each
        // BUSPER that opens a window.
        WinRecord *found = nullptr;
        for (int i = 0; i < WIN_Count(); ++i) {
            WinRecord *w = WIN_ListAt(i);
            if (w != nullptr && PER_IsView(w) && !seen.count(w))
                found = w;
        }
        if (found != nullptr)
            seen.insert(found);
        return found;
    }
    // Runs the window's draw callback directly, without a message loop. The window has to be
    // current and its parts flagged for update first; the callback's result is passed on.
    int Draw(WinRecord *w)
    {
        WIN_Current = w;
        w->updateFlags |= WIN_UPD_PARTS;
        return w->cb.draw(w);
    }
    // Reads a row from the cell buffer as the last Draw left it; it does not redraw. Row 0 is the
    // first one below the fixed rows.
    std::string Row(WinRecord *w, int row)
    {
        std::string s;
        const int r = row + w->fixedRows;
        for (int c = 0; c < w->bufCols; ++c) {
            // The low 8 bits of a cell are its character; the rest is masked off. Characters
            // outside printable ASCII become blanks, so expected texts contain plain text only.
            const uint32_t ch = w->cells[size_t(r) * size_t(w->bufCols) + size_t(c)] & 0xFF;
            s += ch >= 0x20 && ch < 0x7F ? char(ch) : ' ';
        }
        // Trailing blanks are cut, so an empty row compares equal to "" whatever the window's
        // width.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // Places the pointer on a cell, given in the view's columns and rows, and then calls the event
    // callback, which receives only the window and a code. The tests send code 2 first to select
    // the cell, then 4 to activate it or 1 to ask for its menu.
    int Event(WinRecord *w, int code, int col, int row)
    {
        WIN_PointAtPixel(w, (w->view.shownCols + col) * w->cellW, (w->view.shownRows + row) * w->cellH);
        WIN_Current = w;
        return w->cb.event(w, code);
    }

    fakehost::FakeHost host;
    MemoryBus bus;
    // Every block that Parse produced, freed in TearDown.
    std::vector<PerBlock *> blocks;
    // Windows that Window() has already returned.
    std::set<WinRecord *> seen;
};

std::string Repeat(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line + "\n";
    return s;
}

// A quoted list of two value names, the first of the given length: Names(2) is "vv,b" with its
// quotes.
std::string Names(size_t length)
{
    return "\"" + std::string(length, 'v') + ",b\"";
}

TEST_F(PerTest, ErrorsAndLimits)
{
    const std::string g = "GROUP FD:0x100--0x10F\n";
    const std::string line = g + "LINE 0 \"reg\"\n";
    const struct {
        const char *what;
        std::string text;
        // The expected error key; "" means that the text has to parse.
        const char *key;
        int line;       // line of the error (0: no error)
    } cases[] = {
        {"a tree left open", "TREE.OPEN \"t\"\n" + g, "#per_treenest", 2},
        {"TREE.END without a node", "TREE.END", "#per_treenest", 1},
        {"ten nested nodes", Repeat("TREE.OPEN \"t\"", 10) + g + Repeat("TREE.END", 10), "", 0},
        {"eleven nested nodes", Repeat("TREE.OPEN \"t\"", 11), "#per_treenest", 11},
        {"a field before any group", "LINE 0 \"r\"", "##per_nogroup", 1},
        {"a field after a tree closed the group", g + "TREE.OPEN\nLINE 0 \"r\"\nTREE.END", "##per_nogroup", 3},
        {"BIT without a line", g + "BIT 0 \"b\" \"0,1\"", "##per_noline", 2},
        {"BIT on a text line", g + "TEXTLINE \"x\"\nBIT 0 \"b\" \"0,1\"", "##per_noline", 3},
        {"IN without a line", g + "IN", "##per_noline", 2},
        {"an address without prefix or BASE", "GROUP 0x10--0x11", "##per_nobase", 1},
        {"an address under a BASE", "BASE FD:0x1000\nGROUP 0x10--0x11\nLINE 0 \"r\"", "", 0},
        {"LINE at the group's last byte", line + "LINE 0xF \"r\"", "", 0},
        {"LINE one past the group", line + "LINE 0x10 \"r\"", "##per_overflow", 3},
        {"LINE.WORD over the group's end", line + "LINE.WORD 0xF \"r\"", "##per_overflow", 3},
        {"HIDE anywhere", line + "HIDE 0x1000 \"r\"", "", 0},
        {"bits ascending", line + "BIT 0 \"a\" \"0,1\"\nBIT 1 \"b\" \"0,1\"", "##per_overlap", 4},
        {"the same bit twice", line + "BIT 3 \"a\" \"0,1\"\nBIT 3 \"b\" \"0,1\"", "##per_overlap", 4},
        {"bits descending", line + "BIT 7 \"a\" \"0,1\"\nBIT 4--6 \"b\" \"0,1\"\nBIT 0 \"c\" \"0,1\"", "", 0},
        {"BIT on a long line", g + "LINE.LONG 0 \"r\"\nBIT 0 \"a\" \"0,1\"", "##per_notbyte", 3},
        {"three names over one bit", g + "BITFLD 0 3 \"f\" \"a,b,c\"", "##per_toomany", 2},
        {"two names over one bit", g + "BITFLD 0 3 \"f\" \"a,b\"", "", 0},
        {"four names over two bits", g + "BITFLD 0 3--4 \"f\" \"a,b,c,d\"", "", 0},
        {"BITFLD past its size", g + "BITFLD 0 8 \"f\" \"a,b\"", "##cbf_valtoolarge", 2},
        {"BITFLD.WORD bit 15", g + "BITFLD.WORD 0 15. \"f\" \"a,b\"", "", 0},
        {"a value name of 255", g + "BITFLD 0 0--7 \"f\" " + Names(255), "", 0},
        {"a value name of 256", g + "BITFLD 0 0--7 \"f\" " + Names(256), "##per_toolong", 2},
        {"value names wider than their bit", line + "BIT 0 \"a\" \"123456789,b\"", "##per_toolong", 3},
        {"value names as wide as their bit", line + "BIT 0 \"a\" \"12345678,b\"", "", 0},
        {"a bit name of bit-name width - 2", line + "BIT 0 \"1234567\" \"0,1\"", "", 0},
        {"a bit name one longer", line + "BIT 0 \"12345678\" \"0,1\"", "##cbf_valtoolarge", 3},
        {"a line name of the name width", g + "LINE 0 \"123456\"", "", 0},
        {"a line name one longer", g + "LINE 0 \"1234567\"", "##cbf_valtoolarge", 2},
        {"a group of 4096 bytes", "GROUP FD:0--0xFFF", "", 0},
        {"a group of 4097 bytes", "GROUP FD:0--0x1000", "##cbf_valtoolarge", 1},
        {"a second OUT", g + "OUT FD:0 1\nOUT FD:0 2", "##per_alrused", 3},
        {"OUT of 16 bytes", g + "OUT FD:0 %Long 1 2 3 4", "", 0},
        {"OUT of 17 bytes", g + "OUT FD:0 %Long 1 2 3 4 %Byte 5", "##cbf_valtoolarge", 2},
        {"COPY before the first group", "COPY", "##cbf_valtoolarge", 1},
        {"COPY into the first group", g + "COPY", "##cbf_valtoolarge", 2},
        {"COPY into a group with items", line + "GROUP FD:0--1\nLINE 0 \"r\"\nCOPY", "##per_notempty", 5},
        {"COPY twice", line + "GROUP FD:0--1\nCOPY\nCOPY", "##per_notempty", 5},
        {"COPY 101.", line + "GROUP FD:0--1\nCOPY 101", "##cbf_valtoolarge", 4},
        {"COPY further back than there are groups", line + "GROUP FD:0--1\nCOPY 2", "##cbf_valtoolarge", 4},
        // COPY reaches back at most 100 groups: one past is refused even with
        // enough groups before it.
        {"COPY 100. with 100 groups before", Repeat("GROUP FD:0--1\nLINE 0 \"r\"", 100) + "GROUP FD:0--1\nCOPY 100.",
         "", 0},
        {"COPY 101. with 101 groups before", Repeat("GROUP FD:0--1\nLINE 0 \"r\"", 101) + "GROUP FD:0--1\nCOPY 101.",
         "##cbf_valtoolarge", 204},
        {"CONFIG 7.", "CONFIG 7.", "##cbf_valtoosmall", 1},
        {"CONFIG 8 and 24", "CONFIG 8.\nCONFIG 24.", "", 0},
        {"CONFIG 25.", "CONFIG 25.", "##cbf_valtoolarge", 1},
        {"CONFIG bits per line 3", "CONFIG 16. 3.", "##cbf_valtoosmall", 1},
        {"CONFIG bits per line above the width", "CONFIG 16. 17.", "##cbf_valtoolarge", 1},
        {"WIDTH 3 6 and 40 20", "WIDTH 3. 6.\nWIDTH 40. 20.", "", 0},
        {"WIDTH 2.", "WIDTH 2.", "##cbf_valtoosmall", 1},
        {"WIDTH 41.", "WIDTH 41.", "##cbf_valtoolarge", 1},
        {"bit-name width 5", "WIDTH 6. 5.", "##cbf_valtoosmall", 1},
        {"bit-name width 21", "WIDTH 6. 21.", "##cbf_valtoolarge", 1},
        {"an argument too many", g + "LINE 0 \"r\" 5", "##cbf_nomorearg", 2},
        {"an unknown statement", "FROB 1", "##cbf_invcomm", 1},
        {"an unknown suffix", "GROUP.QUAD FD:0--3", "##cbf_serror", 1},
        {"an unknown cycle", "GROUP XX:0--3", "##wrong_cycle", 1},
        {"comments and empty lines", "; a comment\n\n  // another\n" + line, "", 0},
    };
    for (const auto &c : cases) {
        // Adds the case's description to a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.what);
        Outcome o = Parse(c.text);
        EXPECT_EQ(o.key, c.key);
        // Holds for passing cases too: Parse leaves line at 0 when nothing is thrown.
        EXPECT_EQ(o.line, c.line);
        EXPECT_EQ(o.block != nullptr, c.key[0] == '\0');
    }
}

TEST_F(PerTest, ErrorsStandAtTheirArgument)
{
    const std::string g = "GROUP FD:0--0xF\n";
    const struct {
        std::string line; // the offending line, behind a group
        const char *key;
        const char *at;   // the text the error column points at
    } cases[] = {
        {"LINE 0x10 \"r\"", "##per_overflow", "0x10"},
        {"LINE 0 \"toolong\"", "##cbf_valtoolarge", "\"toolong\""},
        {"BITFLD 0 9 \"f\" \"a\"", "##cbf_valtoolarge", "9"},
        {"HEXFLD 0 \"a\" 7", "##cbf_nomorearg", "7"},
        {"CONFIG 30.", "##cbf_valtoolarge", "30."},
        {"WIDTH 6. 30.", "##cbf_valtoolarge", "30."},
        {"OUT 0 1", "##per_nobase", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Outcome o = Parse(g + c.line);
        EXPECT_EQ(o.key, c.key);
                // Has to stop the test here: -1 converted to size_t would be past the end, and
                // substr would throw.
                ASSERT_GE(o.column, 0);
        // Compares only as many characters as the expected argument has; whatever follows it in
        // the line is ignored.
        EXPECT_EQ(c.line.substr(size_t(o.column), std::strlen(c.at)), c.at);
    }
}

// The records of a small description, as a dump: kind, style, extent and
// value word of every outline record, the items under each group header.
std::string Dump(const PerBlock *b)
{
    // Writes one line per record and a last line of totals, so a layout change shows up as a
    // readable text difference. Both record lists end at a record whose kind is 0.
    std::string s;
    char line[160];
    // Prints a missing text as "-" and leaves out a missing comment, so null pointers never reach
    // the %s conversions. Lines longer than the buffer are cut.
    auto one = [&](const PerRecord &r, const char *indent) {
        std::snprintf(line, sizeof line, "%s%03X s%d [%d,%d..%d,%d] v%08X %s%s%s\n", indent, r.kind, int(r.style),
                      r.left, r.top, r.right, r.bottom, r.value, r.text != nullptr ? r.text : "-",
                      r.comment != nullptr ? " // " : "", r.comment != nullptr ? r.comment : "");
        s += line;
    };
    for (const PerRecord *r = b->outline; r->kind != 0; ++r) {
        one(*r, "");
        // Items are followed only for records of the group style; tree and title records print as
        // a single line.
        if (r->style == PER_S_GROUP)
            for (const PerRecord *i = r->items; i->kind != 0; ++i)
                one(*i, "  ");
    }
    std::snprintf(line, sizeof line, "rows %d/%d width %d bases %u\n", b->visibleRows, b->allRows, b->width,
                  b->baseCount);
    return s + line;
}

TEST_F(PerTest, GoldenElementDump)
{
    PerBlock *b = Block("BASE FD:0x2000\n"
                        "TREE.OPEN \"Timer\"\n"
                        "GROUP 0--3 \"Control\"\n"
                        "LINE 0 \"CTRL,the control register\"\n"
                        "BIT 7 \"EN\" \"off,on\"\n"
                        "BIT 0--1 \"MODE\" \"a,b,c,d\"\n"
                        "HEXFLD 1 \"LO\"\n"
                        "IN\n"
                        "TREE.END\n"
                        "TREE.CLOSE \"Port\"\n"
                        "RGROUP.BYTE FR:0x10--0x11\n"
                        "LINE.WORD 0 \"PIN\"\n"
                        "TEXTLINE \"note\"\n"
                        "BUTTON \"Go\" \"PRINT 1\"\n"
                        "TREE.END\n");
    ASSERT_NE(b, nullptr);
    // Bits stand in slots 9 columns wide, highest bit first: bit 7 starts at column 11, and MODE,
    // whose top bit is 1, at 11 + 6 * 9 = 65. The eight slots end before column 83, and LO follows
    // at 84. Port is closed, so its group carries the hidden bit (903 instead of 103) and its two
    // rows count in the 10 but not in the 8.
    EXPECT_EQ(Dump(b), "300 s11 [0,0..-1,1] v00000000 Timer\n"
                       "101 s3 [2,2..-1,2] v00000000 Control\n"
                       "103 s10 [2,4..-1,5] v00000000 -\n"
                       "  101 s1 [0,0..3,0] v00000000 CTRL // the control register\n"
                       "  102 s4 [6,0..7,0] v00000000 CTRL // the control register\n"
                       "  101 s1 [11,0..12,0] v00000000 EN\n"
                       "  102 s6 [11,1..13,1] v07870000 EN\n"
                       "  101 s1 [65,0..68,0] v00000000 MODE\n"
                       "  102 s6 [65,1..65,1] v01800000 MODE\n"
                       "  101 s1 [84,0..85,0] v00000000 LO\n"
                       "  102 s4 [86,0..87,0] v00000001 LO\n"
                       "  102 s8 [89,0..99,0] v00000000  BUSGET \n"
                       "300 s11 [0,6..-1,7] v00000000 Port\n"
                       "903 s10 [2,8..-1,9] v00000010 -\n"
                       "  101 s1 [0,0..2,0] v00000000 PIN\n"
                       "  102 s4 [6,0..9,0] v00000000 PIN\n"
                       "  101 s2 [0,1..3,1] v00000000 note\n"
                       "  102 s9 [5,1..8,1] v00000000 Go\n"
                       "rows 8/10 width 104 bases 1\n");
}

TEST_F(PerTest, GroupWidthsAndSelectWrite)
{
    // width is the number of bytes per access and length the size of the group in bytes. Without a
    // suffix the width depends on the configured register width, the length and the start: at 16
    // bits, 4 bytes are read as one long, 6 bytes as words and 5 bytes singly. With a suffix, a
    // single address covers one unit, so GROUP.WORD FD:0 has length 2.
    const struct {
        const char *group;
        uint32_t width;
        uint32_t length;
    } cases[] = {
        {"GROUP FD:0--2", 1, 3},          // an odd length reads byte by byte
        {"GROUP FD:1--2", 1, 2},          // so does an odd start
        {"GROUP.AUTO FD:0--3", 1, 4},     // register width 8
        {"CONFIG 16.\nGROUP FD:0--3", 4, 4},
        {"CONFIG 16.\nGROUP FD:0--5", 2, 6},
        {"CONFIG 16.\nGROUP FD:0--4", 1, 5},
        {"CONFIG 24.\nGROUP FD:0--5", 3, 6},
        {"GROUP.LONG FD:0--7", 4, 8},
        {"GROUP.TBYTE FD:0--5", 3, 6},
        {"GROUP.WORD FD:0", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        PerBlock *b = Block(c.group);
        ASSERT_NE(b, nullptr);
        // None of these texts has a tree or a title, so the group is the first outline record, and
        // its data points to the access description.
        const auto *a = static_cast<const PerGroupAccess *>(b->outline[0].data);
        EXPECT_EQ(a->width, c.width);
        EXPECT_EQ(a->length, c.length);
    }
    // Two OUT statements are allowed here because each belongs to its own group. The first has two
    // word elements, the second a single value without a format, which is written as a byte.
    PerBlock *b = Block("GROUP FD:0--3\nOUT FD:0x40 %Word 0x1234 0x5678\nGROUP FD:4--7\nOUT EE:0x10 7");
    ASSERT_NE(b, nullptr);
    const auto *a = static_cast<const PerGroupAccess *>(b->outline[0].data);
    EXPECT_EQ(a->outWidth, 2);
    EXPECT_EQ(a->outFlags, 2);
    EXPECT_EQ(PER_OutWriteCommand(*a, "FD:0x40"), "BUSSET FD:0x40 %W 0x5678") << "the second element";
    const auto *a2 = static_cast<const PerGroupAccess *>(b->outline[1].data);
    EXPECT_EQ(a2->outFlags, 0);
    EXPECT_EQ(PER_OutWriteCommand(*a2, "EE:0x10"), "BUSSET EE:0x10 %B 0x7");
}

TEST_F(PerTest, TreesFoldAndEmptyNodesGo)
{
    PerBlock *b = Block("TREE.OPEN \"a\"\nTREE.END\nGROUP FD:0--1\nLINE 0 \"r\"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->outline[0].style, PER_S_GROUP) << "a node with nothing inside is removed";
    EXPECT_EQ(b->outline[0].top, 0);
    EXPECT_EQ(b->visibleRows, 1);

    // The closed node takes two rows and hides a group of two lines; the last group adds one. That
    // gives 2 + 1 = 3 visible rows and 2 + 2 + 1 = 5 in all.
    b = Block("TREE.CLOSE \"c\"\nGROUP FD:0--1\nLINE 0 \"r\"\nLINE 1 \"s\"\nTREE.END\nGROUP FD:2--3\nLINE 0 \"t\"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->outline[0].kind, PER_K_TREE);
    EXPECT_EQ(b->outline[1].kind, PER_K_GROUP | PER_K_HIDDEN);
    EXPECT_EQ(b->outline[2].kind, PER_K_GROUP);
    EXPECT_EQ(b->visibleRows, 3) << "the node's two rows and the last group's line";
    EXPECT_EQ(b->allRows, 5);
}

TEST_F(PerTest, CopyShowsTheGroupBefore)
{
    PerBlock *b = Block("GROUP FD:0--1\nLINE 0 \"a\"\nLINE 1 \"b\"\n"
                        "GROUP FD:0x10--0x11\nLINE 0 \"c\"\n"
                        "GROUP FD:0x20--0x21\nCOPY\n"
                        "GROUP FD:0x30--0x31\nCOPY 2\n");
    ASSERT_NE(b, nullptr);
    const PerRecord *o = b->outline;
    // Equal pointers: a copying group shares the item list of its source instead of duplicating
    // it. Plain COPY takes the group directly before.
    EXPECT_EQ(o[2].items, o[1].items);
    EXPECT_EQ(o[3].items, o[1].items) << "COPY 2 reaches two groups back";
    EXPECT_EQ(o[2].rows, 1);
    // The groups before it have 2, 1 and 1 rows, so the fourth starts at row 4. Its own single row
    // makes 5.
    EXPECT_EQ(o[3].top, 4);
    EXPECT_EQ(b->visibleRows, 5);
}

TEST_F(PerTest, ValueTexts)
{
    // The arguments after the buffer are its length, the byte offset, the number of bits and
    // whether the order is little-endian. Offset 0 with 16 bits gives 0x3412 or 0x1234; at offset
    // 3 only 0x78 is left and the missing high byte counts as 0.
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PER_FieldValue(bytes, 4, 0, 16, true), 0x3412u);
    EXPECT_EQ(PER_FieldValue(bytes, 4, 0, 16, false), 0x1234u);
    EXPECT_EQ(PER_FieldValue(bytes, 4, 1, 24, true), 0x785634u);
    EXPECT_EQ(PER_FieldValue(bytes, 4, 3, 16, true), 0x0078u) << "bytes past the buffer read 0";
    EXPECT_EQ(PER_HexText(0xAB, 8), "AB");
    EXPECT_EQ(PER_HexText(0xABC, 24), "000ABC");

    PerBlock *b = Block("GROUP FD:0--3\nBITFLD 0 0--2 \"f\" \"zero,,two\"\nBITFLD.WORD 0 4--0x0B \"g\" \"x\"");
    ASSERT_NE(b, nullptr);
    // Each field makes two items, its name and then its value, so the value names of the two
    // fields are items 1 and 3.
    const auto &f = *static_cast<const PerValueNames *>(b->outline[0].items[1].data);
    const auto &g = *static_cast<const PerValueNames *>(b->outline[0].items[3].data);
    // f covers bits 0 to 2: value 1 has an empty name and 7 has none, so both show as numbers, and
    // "two " is padded to the longest name. g covers bits 4 to 11, so 0xA0 is value 0xA. Its slot
    // is one character plus one of spacing: "0A" just fits, while "0AB" does not and becomes "?".
    const struct {
        const PerValueNames &names;
        uint64_t reg;
        const char *text;
    } cases[] = {
        {f, 0, "zero"}, {f, 2, "two "}, {f, 1, "1"}, {f, 7, "7"},
        {g, 0x00, "x"}, {g, 0x90, "9"}, {g, 0xA0, "0A"},  // as wide as slot and spacing
        {g, 0xAB0, "?"},                                // "0AB" is wider
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(PER_ValueNameText(c.names, c.reg), c.text);
    }
    PerBlock *wide = Block("GROUP FD:0--3\nBITFLD 0 0--3 \"f\" \"abc\"");
    const auto &h = *static_cast<const PerValueNames *>(wide->outline[0].items[1].data);
    EXPECT_EQ(PER_ValueNameText(h, 0xC), "0C") << "a leading letter gets a 0";
}

TEST_F(PerTest, BitWriteCommands)
{
    // The line keeps the other bits with one mask and inserts the field with its complement. For
    // bits 4 to 5 the field mask is 0x30, the kept bits are 0xCF, and value 2 shifted by 4 is
    // 0x20. A step adds 1 at the field's lowest bit instead, and the mask drops any carry out of
    // the field. The format chooses the read function: byte, word or long.
    const struct {
        const char *what;
        const char *format;
        const char *endian;
        uint32_t first, last;
        uint64_t value;
        // In the step cases value is passed as 0, and the line adds one unit to what is read. With
        // writeOnly nothing is read, so the bits outside the field are written as 0.
        bool step, writeOnly;
        const char *line;
    } cases[] = {
        {"a value into bits 5..4", "", "", 4, 5, 2, false, false,
         "BUSSET FD:0x10 (BUS_FDREAD(0x10)&0xCF)|((0x20)&0x30)"},
        {"a step of a one-bit field", "", "", 3, 3, 0, true, false,
         "BUSSET FD:0x10 (BUS_FDREAD(0x10)&0xF7)|((BUS_FDREAD(0x10)+0x8)&0x8)"},
        {"a word field, little-endian", "%Word ", "%LE ", 8, 11, 5, false, false,
         "BUSSET FD:0x10 %W %LE (BUS_FDWORD(0x10)&0xF0FF)|((0x500)&0xF00)"},
        {"a long field up to bit 31", "%Long ", "%BE ", 28, 31, 1, false, false,
         "BUSSET FD:0x10 %L %BE (BUS_FDDWORD(0x10)&0xFFFFFFF)|((0x10000000)&0xF0000000)"},
        {"write-only: no read-back", "", "", 0, 1, 3, false, true, "BUSSET FD:0x10 ((0x3)&0x3)"},
        {"write-only step from the zeros shown", "", "", 2, 2, 0, true, true, "BUSSET FD:0x10 ((0x4)&0x4)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PER_BitWriteCommand(BUS_CLASS_FD, 0x10, c.format, c.endian, c.first, c.last, c.value, c.step,
                                      c.writeOnly),
                  c.line);
    }
}

// A one-bit step toggles the bit and keeps the others, through the BUS
// functions the line calls.
TEST_F(PerTest, OneBitStepTogglesThroughTheBus)
{
    // 0xA5 has bit 1 clear: adding 2 sets it and gives 0xA7. Running the same line again adds 2 to
    // 0xA7, which clears bit 1 in the masked sum and brings back 0xA5.
    bus.memory[BUS_CLASS_FD][0x10] = 0xA5;
    const std::string line =
        PER_BitWriteCommand(BUS_CLASS_FD, 0x10, "", "", 1, 1, 0, true, false);
    EXPECT_EQ(Type(line), "") << line;
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x10], 0xA7);
    Type(line);
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x10], 0xA5);
    const std::string two = PER_BitWriteCommand(BUS_CLASS_FD, 0x10, "", "", 6, 7, 0, true, false);
    // Field value 3 in bits 6 to 7: 0xC1 + 0x40 is 0x101, which has both field bits clear. The
    // field becomes 0 and bit 0 is kept.
    bus.memory[BUS_CLASS_FD][0x10] = 0xC1;
    Type(two);
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x10], 0x01) << "a step wraps inside the field";
}

// Rows in the view: 0 and 1 for A with its value names, 2 and 3 for the node, 4 for W, 5 and 6 for
// R. Values start at column 6 and bit 7 at column 11. The tests below use these positions, so an
// added statement moves them.
const char *const kViewFile = "GROUP FD:0x100--0x101\n"
                              "LINE 0 \"A\"\n"
                              "BIT 7 \"B7\" \"off,on\"\n"
                              "TREE.OPEN \"Node\"\n"
                              "WGROUP FD:0x200--0x200\n"
                              "LINE 0 \"W\"\n"
                              "TREE.END\n"
                              "RGROUP FD:0x300--0x300\n"
                              "LINE 0 \"R\"\n"
                              "BIT 7 \"R7\" \"off,on\"\n";

TEST_F(PerTest, ViewReadsGroupsAndFoldsPerWindow)
{
    PutFile("h58view.per", kViewFile);
    bus.memory[BUS_CLASS_FD][0x100] = 0x3C;
    bus.memory[BUS_CLASS_FD][0x200] = 0x77;
    bus.memory[BUS_CLASS_FD][0x300] = 0x81;
    EXPECT_EQ(Type("BUSPER h58view.per"), "");
    WinRecord *w1 = Window();
    ASSERT_NE(w1, nullptr);
    // The same file a second time, to get two views whose folding can be compared.
    Type("BUSPER h58view.per");
    WinRecord *w2 = Window();
    ASSERT_NE(w2, nullptr);
    ASSERT_NE(w1, w2);
    // Only the accesses of the next draw are of interest.
    bus.log.clear();
    Draw(w1);
    EXPECT_EQ(Row(w1, 0), "A     3C   B7");
    EXPECT_EQ(Row(w1, 1), "           off");
    EXPECT_EQ(Row(w1, 2), "- Node");
    EXPECT_EQ(Row(w1, 4), "  W     00") << "a write-only group shows zeros";
    EXPECT_EQ(Row(w1, 5), "R     81   R7");
    EXPECT_EQ(Row(w1, 6), "           on");
    // W's byte holds 0x77, so a read would show up both here and as a value other than 00 on the
    // screen.
    for (const std::string &a : bus.log)
        EXPECT_EQ(a.find("0x200"), std::string::npos) << "a write-only group is never read: " << a;

    // Folding in one window leaves the other.
    PER_ToggleNode(w1, 0 + 1);
    // Outline record 1 is the tree node; record 0 is the group before it. Both windows are redrawn
    // because Row reads only what was last drawn.
    Draw(w1);
    Draw(w2);
    EXPECT_EQ(Row(w1, 2), "+ Node");
    EXPECT_EQ(Row(w1, 4), "R     81   R7") << "the rows below move up";
    EXPECT_EQ(Row(w2, 2), "- Node");
    EXPECT_EQ(Row(w2, 4), "  W     00");
}

TEST_F(PerTest, ViewEditsWriteThroughBusset)
{
    PutFile("h58view.per", kViewFile);
    bus.memory[BUS_CLASS_FD][0x100] = 0x3C;
    bus.memory[BUS_CLASS_FD][0x300] = 0x01;
    Type("BUSPER h58view.per");
    WinRecord *w = Window();
    ASSERT_NE(w, nullptr);
    Draw(w);
    // Activating the one-bit field B7 toggles it.
    Event(w, 2, 11, 1);
    Event(w, 4, 11, 1);
    // Bit 7 of 0x3C is clear, so the step adds 0x80 and leaves the other bits as they were.
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x100], 0xBC);
    Draw(w);
    EXPECT_EQ(Row(w, 1), "           on");
    // The read-only group ignores steps.
    Event(w, 2, 11, 6);
    Event(w, 4, 11, 6);
    // A step would have set bit 7 and left 0x81.
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x300], 0x01);
    // The status line names the field's address and bits.
    Event(w, 2, 11, 1);
    // The event before it moved the selection back to B7 from the read-only field; the status line
    // describes the selected field.
    w->cb.statusLine(w);
    EXPECT_STREQ(w->statusText, " FD:000000100 7--7");
}

TEST_F(PerTest, ContextMenusChooseValuesAndFoldAll)
{
    PutFile("h58view.per", kViewFile);
    bus.memory[BUS_CLASS_FD][0x100] = 0x3C;
    bus.memory[BUS_CLASS_FD][0x300] = 0x01;
    Type("BUSPER h58view.per");
    WinRecord *w = Window();
    ASSERT_NE(w, nullptr);
    Draw(w);
    // B7's values, the current one checked; choosing "on" writes bit 7.
    Event(w, 2, 11, 1);
    // The result 1 says that there is a menu for the selected cell, and PER_WindowPopup then
    // delivers its entries.
    ASSERT_EQ(Event(w, 1, 11, 1), 1);
    const CmdEntry *menu = PER_WindowPopup(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu[0].display, "off");
    EXPECT_STREQ(menu[1].display, "on");
    // An entry with kindFlags 0 ends the list, so a one-bit field offers exactly its two values.
    EXPECT_EQ(menu[2].kindFlags, 0u);
    EXPECT_NE(menu[0].kindFlags & 0x20, 0u) << "the current value is checked";
    EXPECT_EQ(menu[1].kindFlags & 0x20, 0u);
    // Entries are run the way a menu would do it: the handler gets the argument stored in its own
    // entry.
    menu[1].handler(menu[1].arg.num);
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x100], 0xBC);
    // The read-only group's entries are locked, and a choice writes nothing.
    Event(w, 2, 11, 6);
    ASSERT_EQ(Event(w, 1, 11, 6), 1);
    menu = PER_WindowPopup(w);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu[0].kindFlags & CMD_F_LOCKED, 0u);
    menu[0].handler(menu[0].arg.num);
    EXPECT_EQ(bus.memory[BUS_CLASS_FD][0x300], 0x01);
    // A hex value has no menu; a tree node offers Hide all and Show all.
    Event(w, 2, 6, 0);
    EXPECT_EQ(Event(w, 1, 6, 0), 0);
    Event(w, 2, 0, 2);
    ASSERT_EQ(Event(w, 1, 0, 2), 1);
    menu = PER_WindowPopup(w);
    EXPECT_STREQ(menu[0].display, "[:treehideall]Hide all");
    menu[0].handler(menu[0].arg.num);
    // Record 1 of the window's own outline is the node. Hide all clears its open flag and Show all
    // sets it again.
    EXPECT_EQ(PER_WindowOutline(w)[1].treeOpen, 0);
    menu[1].handler(menu[1].arg.num);
    EXPECT_EQ(PER_WindowOutline(w)[1].treeOpen, 1);
}

TEST_F(PerTest, InstalledDescriptionStaysAfterAFailedParse)
{
    PutFile("diag.per", "GROUP FD:0--1\nLINE 0 \"ok\"\n");
    // BUSPER without a name loads diag.per, and the parsed description becomes the installed one.
    Type("BUSPER");
    ASSERT_NE(Window(), nullptr);
    ASSERT_NE(PER_Installed(), nullptr);
    PerBlock *installed = PER_Installed();
    // The std::string makes this a comparison of characters; two char pointers would be compared
    // as addresses.
    EXPECT_EQ(installed->outline[0].items[0].text, std::string("ok"));
    // Without a name the installed description is shown unchanged: the file
    // is not read again.
    PutFile("diag.per", "GROUP FD:0--1\nLINE 0 \"new\"\n");
    Type("BUSPER");
    ASSERT_NE(Window(), nullptr);
    // The pointer comparison proves that the block was not parsed again, since the file now
    // contains a different line name.
    EXPECT_EQ(PER_Installed(), installed);
    // A file that fails leaves it.
    PutFile("h58bad.per", "TREE.OPEN \"t\"\nGROUP FD:0--1\n");
    Type("BUSPER h58bad.per");
    EXPECT_EQ(PER_Installed(), installed);
    WinRecord *w = Window();
    ASSERT_NE(w, nullptr);
    // A window opens in spite of the error, and its draw callback has to cope with having no
    // description.
    EXPECT_EQ(Draw(w), 1);
    EXPECT_EQ(Row(w, 0), "") << "the window of a failed parse shows nothing";
}

TEST_F(PerTest, SearchTextOpensItsNode)
{
    PutFile("h58search.per", "TREE.CLOSE \"Alpha\"\nGROUP FD:0--0\nLINE 0 \"a\"\nTREE.END\n"
                             "TREE.CLOSE \"Beta unit\"\nGROUP FD:1--1\nLINE 0 \"b\"\nTREE.END\n");
    // The search text matches part of a node's title: "BETA" finds "Beta unit".
    Type("BUSPER h58search.per \"BETA\"");
    WinRecord *w = Window();
    ASSERT_NE(w, nullptr);
    // Record 0 is Alpha, record 1 its hidden group and record 2 Beta.
    const PerRecord *o = PER_WindowOutline(w);
    EXPECT_EQ(o[0].treeOpen, 0);
    EXPECT_EQ(o[2].treeOpen, 1) << "found without regard to case";
    // Alpha stays closed and takes rows 0 and 1, so scrolling to row 2 puts Beta at the top.
    EXPECT_EQ(w->view.scrollY, 2);
    Type("BUSPER h58search.per \"Gamma\"");
    w = Window();
    EXPECT_EQ(w->view.scrollY, 0) << "no match opens the view at the top";
}

// The check sees a single line and returns 1 if it can stand. A LINE without a group passes, but
// errors that the line itself proves are refused: three names for one bit, or an argument after
// the title.
TEST_F(PerTest, LineCheckOfTheEditor)
{
    EXPECT_EQ(PER_CheckEnteredLine("LINE 0 \"r\""), 1) << "context is not checked while typing";
    EXPECT_EQ(PER_CheckEnteredLine("BITFLD 0 3 \"f\" \"a,b,c\""), 0);
    EXPECT_EQ(PER_CheckEnteredLine("GROUP FD:0--3 \"t\" 1"), 0);
}

} // namespace
