// The icon editor: the icon finder on texts (counting, offsets, long lines),
// loading and saving through the fake host's files (the bytes outside the
// icon never change; a file changed since loading is refused; a failed
// replace keeps the file), the element actions, the cursor and the events.
#include "core/dialogs/bitmap_edit.h"
#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/history.h"
#include "core/windows/win.h"
#include "tests/dialogs/bitmap_pictures.h"
#include "tests/dialogs/dlg_fixture.h"

#include "tools/fileview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

IconPixels Rows(std::initializer_list<const char *> rows)
{
    IconPixels p;
    std::memset(p.p, ' ', sizeof p.p);
    int r = 0;
    for (const char *row : rows) {
        for (int c = 0; row[c] != '\0' && c < ICON_SIZE; ++c)
            p.p[r * ICON_SIZE + c] = row[c];
        ++r;
    }
    return p;
}

std::string RowText(const IconPixels &p, int row)
{
    std::string s(p.p + row * ICON_SIZE, ICON_SIZE);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string Signature(const IconPixels &p)
{
    char out[ICON_SIGNATURE_MAX + 1] = {};
    size_t n = ICON_EncodeSignature(out, p);
    return std::string(out, n);
}

struct Found {
    int result = 0;
    uint32_t count = 0;
    BmpFoundIcon icon;
};

Found FindIn(const std::string &text, uint32_t number, uint32_t offset = 0)
{
    BmpMemorySource source(text.data(), text.size());
    Found f;
    f.result = BMPEDIT_FindIcon(source, number, offset, f.icon, &f.count);
    return f;
}

// ---- The finder -------------------------------------------------------------------------

struct FinderCase {
    const char *name;
    std::string text;
    uint32_t icons;          // icons in the text
    uint32_t number;         // asked for
    int result;
    uint32_t form, format;
    const char *firstRow;    // row 0 of the found icon
    std::string startAfter;  // start is the offset just after this text
};

TEST(BitmapFinder, CountsAndFindsIcons)
{
    const std::string sig = Signature(Rows({"R G", " B"}));
    const FinderCase cases[] = {
        {"inline native", "ITEM \"[RR,GG]Red\"\n", 1, 1, 1, BMP_INLINE, BMP_NATIVE, "RR", "\"["},
        {"inline rle", "A \"[3R,2G]x\"\n", 1, 1, 1, BMP_INLINE, BMP_RLE, "RRR", "\"["},
        {"quoted [ with other letters is none", "A \"[Q is no icon]\"\nB \"[RR]\"\n", 1, 1, 1, BMP_INLINE,
         BMP_NATIVE, "RR", "B \"["},
        {"two on one line: the first counts", "A \"[RR]x\" \"[GG]y\"\n", 1, 1, 1, BMP_INLINE, BMP_NATIVE, "RR", "A \"["},
        {"a failed first place ends the line", "A \"[Qx]\" \"[GG]\"\n", 0, 1, 0, 0, 0, "", ""},
        {"empty brackets are none", "A \"[]\"\n", 0, 1, 0, 0, 0, "", ""},
        {"no ] on the line", "A \"[RR\n]\"\n", 0, 1, 0, 0, 0, "", ""},
        {"signature", "T \"[" + sig + "]\"\n", 1, 1, 1, BMP_INLINE, BMP_SIGNATURE, "R G", "T \"["},
        {"signature with any characters", "T \"[=Q Q]\"\n", 1, 1, 1, BMP_INLINE, BMP_SIGNATURE, nullptr, "T \"["},
        {"block", "x\n  [\nRR\n G,G\n ]\n", 1, 1, 1, BMP_BLOCK, BMP_NATIVE, "RR", "  [\n"},
        {"block rle", "[\n3R\n]\n", 1, 1, 1, BMP_BLOCK, BMP_RLE, "RRR", "[\n"},
        {"block with CR LF", "[\r\nRR\r\n]\r\n", 1, 1, 1, BMP_BLOCK, BMP_NATIVE, "RR", "[\r\n"},
        {"open block is none", "[\nRR\n", 0, 1, 0, 0, 0, "", ""},
        // Found by fuzzing: a NUL byte is no blank, "\0]" ends no block.
        {"a NUL before ] ends no block", std::string("[\nRR\n\0]\n", 9), 0, 1, 0, 0, 0, "", ""},
        {"second of three", "\"[R]\"\n[\nGG\n]\n\"[B]\"\n", 3, 2, 1, BMP_BLOCK, BMP_NATIVE, "GG", "\"[R]\"\n[\n"},
        {"past the last", "\"[R]\"\n\"[G]\"\n", 2, 3, 0, 0, 0, "", ""},
        {"block line is no inline line", "[ \"[RR]\"\nGG\n]\n", 1, 1, 1, BMP_BLOCK, BMP_NATIVE, "GG", "[ \"[RR]\"\n"},
    };
    for (const FinderCase &c : cases) {
        SCOPED_TRACE(c.name);
        Found all = FindIn(c.text, 1000);
        EXPECT_EQ(all.result, 0);
        EXPECT_EQ(all.count, c.icons);
        Found f = FindIn(c.text, c.number);
        ASSERT_EQ(f.result, c.result);
        if (c.result != 1)
            continue;
        EXPECT_EQ(f.icon.number, c.number);
        EXPECT_EQ(f.icon.form, c.form);
        EXPECT_EQ(f.icon.format, c.format);
        if (c.firstRow != nullptr) {
            EXPECT_EQ(RowText(f.icon.pixels, 0), c.firstRow);
        }
        size_t at = c.text.find(c.startAfter);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(f.icon.start, at + c.startAfter.size());
        if (c.form == BMP_INLINE) {
            EXPECT_EQ(c.text[f.icon.end], ']');
        } else {
            EXPECT_EQ(c.text.substr(f.icon.end, c.text.find(']', f.icon.end) - f.icon.end).find_first_not_of(' '),
                      std::string::npos);
        }
    }
}

TEST(BitmapFinder, BlockRowsAreWholeLines)
{
    // A "," is a pixel in a block row, a "]" ends the row, rows past 15 drop.
    std::string text = "[\nR,G\nRR]GG\n";
    for (int i = 0; i < 20; ++i)
        text += "B\n";
    text += "]\n";
    Found f = FindIn(text, 1);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(RowText(f.icon.pixels, 0), "R,G");
    EXPECT_EQ(RowText(f.icon.pixels, 1), "RR");
    EXPECT_EQ(RowText(f.icon.pixels, 15), "B");
    EXPECT_EQ(f.icon.line, 1);
}

TEST(BitmapFinder, ByOffsetTakesTheFirstIconEndingAtOrAfterIt)
{
    const std::string text = "\"[R]\"\n\"[G]\"\n\"[B]\"\n";
    const size_t second = text.find("[G") + 1, secondEnd = text.find(']', second);
    struct {
        uint32_t offset;
        int result;
        uint32_t number;
    } cases[] = {
        {0, 1, 1},
        {uint32_t(second), 1, 2},
        {uint32_t(secondEnd), 1, 2},
        {uint32_t(secondEnd + 1), 1, 3},
        {uint32_t(text.size()), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        Found f = FindIn(text, BMPEDIT_BY_OFFSET, c.offset);
        ASSERT_EQ(f.result, c.result);
        if (c.result == 1) {
            EXPECT_EQ(f.icon.number, c.number);
        }
    }
}

TEST(BitmapFinder, LongLinesKeepExactOffsets)
{
    // Lines of 999, 1000, 1001 and 2500 characters before the icon: the
    // pieces of BMPEDIT_LINE_PIECE bytes meet the "\"[" at every boundary.
    for (size_t pad : {size_t(998), size_t(999), size_t(1000), size_t(1001), size_t(1999), size_t(2500)}) {
        SCOPED_TRACE(pad);
        std::string text = std::string(3, 'a') + "\n" + std::string(pad, 'x') + "\"[RR,3G]tail\"\n";
        Found f = FindIn(text, 1);
        ASSERT_EQ(f.result, 1);
        EXPECT_EQ(f.icon.start, 4 + pad + 2);
        EXPECT_EQ(text[f.icon.end], ']');
        EXPECT_EQ(f.icon.line, 1);
        EXPECT_EQ(f.icon.column, int64_t(pad + 2));
        EXPECT_EQ(RowText(f.icon.pixels, 1), "GGG");
    }
    // An inline text longer than a piece, a block row of 1500 characters
    // with a digit far behind the pixels (the row counts as RLE).
    std::string longText = "\"[" + std::string(1500, 'R') + ",G]\"\n";
    Found f = FindIn(longText, 1);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(RowText(f.icon.pixels, 0), std::string(16, 'R'));
    EXPECT_EQ(RowText(f.icon.pixels, 1), "G");
    EXPECT_EQ(f.icon.end, longText.find(']'));
    std::string block = "[\n" + std::string(1200, 'G') + "7\n]\n";
    f = FindIn(block, 1);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.icon.format, BMP_RLE);
    EXPECT_EQ(f.icon.end, block.size() - 2);
}

TEST(BitmapFinder, PieceBoundaryOfAFullLine)
{
    // A line of exactly one piece: its line end belongs to it, the next line
    // starts right behind.
    std::string text = std::string(BMPEDIT_LINE_PIECE, 'x') + "\n\"[R]\"\n";
    Found f = FindIn(text, 1);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.icon.line, 1);
    EXPECT_EQ(f.icon.start, BMPEDIT_LINE_PIECE + 3);
}

// ---- Pure state operations ------------------------------------------------------------------

BitmapEditState Fresh()
{
    BitmapEditState s{};
    std::memset(s.pixels.p, ' ', sizeof s.pixels.p);
    return s;
}

TEST(BitmapEditState, WindowConstants)
{
    EXPECT_EQ(BMPEDIT_TAG, 0x424D5045u);
    EXPECT_EQ(BMPEDIT_WINDOW_FLAGS, 0x20D052Fu);
}

TEST(BitmapEditState, CursorWraps)
{
    struct {
        int col, row, direction;
        int wantCol, wantRow;
    } cases[] = {
        {5, 3, 0, 6, 3},   {15, 3, 0, 0, 4},  {15, 15, 0, 0, 0}, {0, 3, 2, 15, 2},
        {0, 0, 2, 15, 15}, {4, 15, 1, 5, 0},  {15, 15, 1, 0, 0}, {4, 0, 3, 3, 15},
        {0, 0, 3, 15, 15}, {7, 7, 1, 7, 8},   {7, 7, 3, 7, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row << " dir " << c.direction);
        BitmapEditState s = Fresh();
        s.cursorCol = c.col;
        s.cursorRow = c.row;
        BMPEDIT_MoveCursor(s, c.direction);
        EXPECT_EQ(s.cursorCol, c.wantCol);
        EXPECT_EQ(s.cursorRow, c.wantRow);
    }
}

TEST(BitmapEditState, ShiftsAndTransforms)
{
    // R at (0, 0), G at row 0 column 15, B at row 15 column 0.
    auto start = [] {
        BitmapEditState s = Fresh();
        s.pixels.p[0] = 'R';
        s.pixels.p[15] = 'G';
        s.pixels.p[15 * 16] = 'B';
        return s;
    };
    struct {
        const char *name;
        void (*op)(BitmapEditState &);
        int r, g, b; // where R, G and B end up (row * 16 + column)
    } cases[] = {
        {"shift left", [](BitmapEditState &s) { BMPEDIT_Shift(s, 0); }, 15, 14, 15 * 16 + 15},
        {"shift right", [](BitmapEditState &s) { BMPEDIT_Shift(s, 1); }, 1, 0, 15 * 16 + 1},
        {"shift up", [](BitmapEditState &s) { BMPEDIT_Shift(s, 2); }, 15 * 16, 15 * 16 + 15, 14 * 16},
        {"shift down", [](BitmapEditState &s) { BMPEDIT_Shift(s, 3); }, 16, 16 + 15, 0},
        {"mirror left-right", [](BitmapEditState &s) { BMPEDIT_Transform(s, 1); }, 15, 0, 15 * 16 + 15},
        {"mirror top-bottom", [](BitmapEditState &s) { BMPEDIT_Transform(s, 2); }, 15 * 16, 15 * 16 + 15, 0},
        {"rotate clockwise", [](BitmapEditState &s) { BMPEDIT_Transform(s, 3); }, 15, 15 * 16 + 15, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BitmapEditState s = start();
        c.op(s);
        EXPECT_EQ(s.pixels.p[c.r], 'R');
        EXPECT_EQ(s.pixels.p[c.g], 'G');
        EXPECT_EQ(s.pixels.p[c.b], 'B');
        EXPECT_EQ(std::count(s.pixels.p, s.pixels.p + ICON_PIXELS, ' '), ICON_PIXELS - 3);
    }
    BitmapEditState s = start();
    s.cursorCol = 4;
    s.cursorRow = 5;
    s.buttonLetter[0] = 'R';
    s.buttonLetter[2] = 'G';
    BMPEDIT_Transform(s, 0);
    EXPECT_EQ(std::count(s.pixels.p, s.pixels.p + ICON_PIXELS, ' '), ICON_PIXELS);
    EXPECT_EQ(s.cursorCol, 0);
    EXPECT_EQ(s.cursorRow, 0);
    EXPECT_EQ(s.buttonLetter[0], 0u);
    EXPECT_EQ(s.buttonLetter[2], 0u);
}

TEST(BitmapEditState, TypedNumbersStayBelowTheOffsetSentinel)
{
    struct {
        const char *text;
        uint32_t want;
    } cases[] = {
        {"", 1},
        {"0", 1},
        {"7", 7},
        {"12.", 12},
        {"2147483646", 2147483646u},
        {"2147483647", 2147483646u},
        {"2147483648", 2147483646u},
        {"99999999999999999999999", 2147483646u},
        {"1.2", 0},
        {"x", 0},
        {".", 0},
        {"-3", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BMPEDIT_ParseNumber(c.text), c.want);
    }
}

TEST(BitmapEditState, InlineIconButtonsDecodeToTheirPictures)
{
    ASSERT_EQ(BMPEDIT_InlineIconCount, int(sizeof kBmpPictures / sizeof kBmpPictures[0]));
    for (int i = 0; i < BMPEDIT_InlineIconCount; ++i) {
        SCOPED_TRACE(kBmpPictures[i].role);
        std::string text = BMPEDIT_InlineIcons[i].text;
        ASSERT_EQ(text.substr(0, 2), "[=");
        ASSERT_EQ(text.back(), ']');
        IconPixels p;
        ICON_DecodeSignature(p, text.c_str() + 1);
        for (int r = 0; r < ICON_SIZE; ++r)
            EXPECT_EQ(std::string(p.p + r * ICON_SIZE, ICON_SIZE), kBmpPictures[i].rows[r]) << "row " << r;
    }
}

// ---- The editor on files ------------------------------------------------------------------

enum Element : int {
    kShow = 0, kSave = 1, kQuit = 2, kTrack = 3, kCursor = 4, kGrid = 5, kEncode = 7, kZoomIn = 9,
    kZoomOut = 10, kUp = 11, kLeft = 12, kRight = 13, kDown = 14, kCopy = 15, kPaste1 = 16, kPaste2 = 18,
    kMirrorLR = 20, kMirrorTB = 21, kRotate = 22, kClear = 23, kScheme = 24, kPrevious = 26, kNext = 27,
    kFind = 29, kNumber = 31, kStart = 32, kEnd = 33,
};

class BitmapEditTest : public dlgtest::DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        BMPEDIT_ResetBuffers();
        SETUP_BakFile = false;
    }
    void TearDown() override
    {
        SETUP_BakFile = true;
        BMPEDIT_ResetBuffers();
        DialogTest::TearDown();
    }

    // Opens the editor on the file and runs its first drawing.
    WinRecord *Open(const std::string &name)
    {
        Type("BITMAPEDIT " + name);
        WinRecord *w = WIN_FindByTag(BMPEDIT_TAG);
        if (w != nullptr)
            Draw(w);
        return w;
    }
    void Draw(WinRecord *w)
    {
        WinRecord *saved = WIN_Current;
        WIN_Current = w;
        BMPEDIT_Draw(w);
        WIN_Current = saved;
    }
    // An element operation with the window current: set (parameter) or get.
    int Act(WinRecord *w, int index, const char *parameter = "")
    {
        const ElementRecord &e = BMPEDIT_Elements[index];
        WinRecord *saved = WIN_Current;
        WIN_Current = w;
        char text[WIN_TEXT_BUFFER] = {};
        int state = 0;
        e.value(&e, text, &state, parameter);
        WIN_Current = saved;
        return state;
    }
    int State(WinRecord *w, int index) { return Act(w, index, nullptr); }
    std::string Text(WinRecord *w, int index)
    {
        const ElementRecord &e = BMPEDIT_Elements[index];
        WinRecord *saved = WIN_Current;
        WIN_Current = w;
        char text[WIN_TEXT_BUFFER] = {};
        int state = 0;
        e.value(&e, text, &state, nullptr);
        WIN_Current = saved;
        return text;
    }
    int Event(WinRecord *w, int code)
    {
        WIN_Current = w;
        return BMPEDIT_HandleEvent(w, code);
    }
    std::string &File(const std::string &name) { return host.files[host.workingDir + "/" + name]; }
    bool Exists(const std::string &name) { return host.files.count(host.workingDir + "/" + name) != 0; }
};

// A menu-like file: an inline NATIVE icon, a quoted "[" that is none, an
// RLE icon and a second one on its line, a block icon, a SIGNATURE icon.
std::string MenuFixture()
{
    return "; menu\n"
           "MENU\n"
           "(\n"
           "  ITEM \"[RR,GG]Red\" \"cmd\"\n"
           "  ITEM \"[Quit here]x\"\n"
           "  ITEM \"[3R,2G]A\" \"[RR]B\"\n"
           ")\n"
           "[\n"
           "RRRR\n"
           " GG\n"
           "]\n"
           "TOOLITEM \"[" + Signature(Rows({"R  G", "", "B"})) + "]\" \"x\"\n"
           "; end\n";
}

TEST_F(BitmapEditTest, OpensAndLoadsTheFirstIcon)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    EXPECT_EQ(s.number, 1u);
    EXPECT_EQ(s.loaded, 1u);
    EXPECT_EQ(s.form, uint32_t(BMP_INLINE));
    EXPECT_EQ(s.format, uint32_t(BMP_NATIVE));
    const std::string text = MenuFixture();
    EXPECT_EQ(s.start, text.find("RR,GG"));
    EXPECT_EQ(s.end, text.find("]Red"));
    EXPECT_EQ(RowText(s.pixels, 1), "GG");
    EXPECT_EQ(s.changed, 0u);
    EXPECT_EQ(s.zoom, 1u);
    EXPECT_EQ(s.track, 1u);
    EXPECT_EQ(s.gridColour, 0x6C6C78u);
    EXPECT_EQ(s.checkerColour1, 0xE8E8F0u);
    EXPECT_EQ(s.checkerColour2, 0xC8C8D0u);
    EXPECT_EQ(s.loadRequest, BMPEDIT_NO_LOAD);
    // The lines around the icon: two lines back from its start (the start's
    // own line counts as the first), then three lines.
    EXPECT_STREQ(s.context[0], "(");
    EXPECT_STREQ(s.context[1], "  ITEM \"[RR,GG]Red\" \"cmd\"");
    EXPECT_STREQ(s.context[2], "  ITEM \"[Quit here]x\"");
    EXPECT_EQ(w->elementRows, 3);
    EXPECT_EQ(w->tag, BMPEDIT_TAG);
    // The command tagged its line for the recent commands (a typed line
    // commits it).
    HIST_CommitRecent("BITMAPEDIT m.men", host.workingDir.c_str());
    std::string recent;
    HIST_ListRecent(recent);
    EXPECT_NE(recent.find("[:edit]BITMAPEDIT m.men"), std::string::npos) << recent;
    EXPECT_EQ(Text(w, kStart), "Start: " + std::to_string(s.start));
    EXPECT_EQ(Text(w, kEnd), "End: " + std::to_string(s.end));
    // The screen updates send the window, its controls and its graphic
    // cells in packets the display reader takes.
    const size_t packets = host.displayPackets.size();
    host.Step(5);
    EXPECT_GT(host.displayPackets.size(), packets);
    EXPECT_TRUE(host.screenErrors.empty()) << host.screenErrors.front();
    // A second BITMAPEDIT of the same file opens no second window.
    Type("BITMAPEDIT m.men");
    int editors = 0;
    for (int i = 0; i < WIN_Count(); ++i)
        editors += WIN_ListAt(i)->tag == BMPEDIT_TAG;
    EXPECT_EQ(editors, 1);
}

TEST_F(BitmapEditTest, LoadsByNumberAndOffset)
{
    const std::string text = MenuFixture();
    PutFile("m.men", text);
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    struct {
        uint32_t number, offset;
        uint32_t wantNumber, form, format;
        const char *row0;
    } cases[] = {
        {2, 0, 2, BMP_INLINE, BMP_RLE, "RRR"},
        {3, 0, 3, BMP_BLOCK, BMP_NATIVE, "RRRR"},
        {4, 0, 4, BMP_INLINE, BMP_SIGNATURE, "R  G"},
        {5, 0, 4, BMP_INLINE, BMP_SIGNATURE, "R  G"},           // past the last: nothing changes
        {2147483646, 0, 4, BMP_INLINE, BMP_SIGNATURE, "R  G"},  // the highest typed number
        {1, 0, 1, BMP_INLINE, BMP_NATIVE, "RR"},
        {BMPEDIT_BY_OFFSET, uint32_t(text.find("RRRR")), 3, BMP_BLOCK, BMP_NATIVE, "RRRR"},
        {BMPEDIT_BY_OFFSET, uint32_t(text.find("\"[RR]B")), 3, BMP_BLOCK, BMP_NATIVE, "RRRR"},
        {BMPEDIT_BY_OFFSET, 0, 1, BMP_INLINE, BMP_NATIVE, "RR"},
        {BMPEDIT_BY_OFFSET, uint32_t(text.size()), 1, BMP_INLINE, BMP_NATIVE, "RR"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " @" << c.offset);
        BMPEDIT_LoadIcon(w, c.number, c.offset);
        EXPECT_EQ(s.number, c.wantNumber);
        EXPECT_EQ(s.form, c.form);
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(RowText(s.pixels, 0), c.row0);
    }
    // Loaded by number, the file views follow: the position of icon 3.
    BMPEDIT_LoadIcon(w, 3, 0);
    EXPECT_EQ(FILEVIEW_Sync().line, 8);
    EXPECT_EQ(FILEVIEW_Sync().column, 0);
    EXPECT_EQ(FILEVIEW_Sync().offset, int64_t(text.find("RRRR")));
    EXPECT_EQ(s.start, text.find("RRRR"));
    EXPECT_EQ(s.end, text.find("]\nTOOLITEM"));
}

TEST_F(BitmapEditTest, LongLinesAroundTheIcon)
{
    // A line of 3000 characters in front of the icon's line and behind the
    // icon on its own line: offsets stay exact, context lines hold 510.
    const std::string longLine(3000, 'z');
    const std::string text = "head\n" + longLine + "\n" + longLine + "\"[4G,R]\"" + longLine + "\nlast\n";
    PutFile("l.men", text);
    WinRecord *w = Open("l.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    ASSERT_EQ(s.number, 1u);
    EXPECT_EQ(s.start, text.find("4G"));
    EXPECT_EQ(s.end, text.find("]\""));
    EXPECT_EQ(s.format, uint32_t(BMP_RLE));
    EXPECT_EQ(std::string(s.context[0]), std::string(510, 'z'));
    EXPECT_EQ(std::string(s.context[1]), std::string(510, 'z'));
    EXPECT_STREQ(s.context[2], "last");
    Event(w, 256 + 'B');
    ASSERT_EQ(BMPEDIT_SaveIcon(w), 1);
    std::string want = text;
    want.replace(text.find("4G,R"), 4, "B3G,R,,,,,,,,,,,,,,");
    EXPECT_EQ(File("l.men"), want);
}

TEST_F(BitmapEditTest, TheNumberFieldNeverAsksForALoadByOffset)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    Act(w, kNumber, "3.");
    EXPECT_EQ(s.number, 3u);
    EXPECT_EQ(Text(w, kNumber), "3");
    // 2147483647 would be the load-by-offset number: the first icon ending
    // at or after offset 0. It is capped, past the last icon nothing changes.
    Act(w, kNumber, "2147483647");
    EXPECT_EQ(s.number, 3u);
    Act(w, kNumber, "abc");
    EXPECT_EQ(s.number, 3u);
    Act(w, kNumber, "");
    EXPECT_EQ(s.number, 1u);
}

TEST_F(BitmapEditTest, FileWithoutIconsAndMissingFile)
{
    PutFile("plain.txt", "no icons \"[Q]\" here\n");
    WinRecord *w = Open("plain.txt");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    EXPECT_EQ(s.number, 0u);
    EXPECT_EQ(s.loaded, 0u);
    EXPECT_NE(std::string(MSG_Text()).find("File contains no valid bitmap!"), std::string::npos);
    EXPECT_EQ(State(w, kShow), 2);
    EXPECT_EQ(State(w, kSave), 2);
    WIN_CloseAll();

    w = Open("new.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &n = *BMPEDIT_State(w);
    EXPECT_EQ(n.number, 0u);
    EXPECT_EQ(n.loaded, 1u);
    EXPECT_EQ(n.form, uint32_t(BMP_INLINE));
    EXPECT_EQ(State(w, kShow), 0);
    EXPECT_EQ(State(w, kSave), 2);   // nothing changed yet
    Event(w, 256 + 'R');
    Event(w, 256 + 'G');
    EXPECT_EQ(State(w, kSave), 0);
    Act(w, kSave);
    ASSERT_TRUE(Exists("new.men"));
    EXPECT_EQ(File("new.men"), "\"[RG,,,,,,,,,,,,,,,]\"\n");
    EXPECT_FALSE(Exists("new.$$$"));
    // Saved, then loaded again: icon 1 of the new file.
    EXPECT_EQ(n.number, 1u);
    EXPECT_EQ(n.changed, 0u);
}

TEST_F(BitmapEditTest, SavingChangesOnlyTheIconBytes)
{
    const std::string text = MenuFixture();
    struct {
        const char *name;
        uint32_t number;
        uint32_t format;
        std::string oldText;   // as it stands in the file
        std::string newText;   // what replaces it
    } cases[] = {
        {"inline native", 1, BMP_NATIVE, "RR,GG", "RRB,GG,,,,,,,,,,,,,,"},
        {"inline rle", 2, BMP_RLE, "3R,2G", "2RB,2G,,,,,,,,,,,,,,"},
        {"block as signature writes rle rows", 3, BMP_SIGNATURE, "RRRR\n GG\n",
         "2RB\n 2G\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"},
        {"signature", 4, BMP_SIGNATURE, Signature(Rows({"R  G", "", "B"})),
         Signature(Rows({"R B", "", "B"}))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutFile("m.men", text);
        WIN_CloseAll();
        WinRecord *w = Open("m.men");
        ASSERT_NE(w, nullptr);
        BitmapEditState &s = *BMPEDIT_State(w);
        BMPEDIT_LoadIcon(w, c.number, 0);
        ASSERT_EQ(s.number, c.number);
        // Paint column 2 of row 0 blue and, for the block, clear column 2
        // and 3 of rows 0 and 1 first.
        if (c.number == 3) {
            s.pixels.p[3] = ' ';
        }
        if (c.number == 4) {
            s.pixels.p[3] = ' ';
        }
        s.cursorCol = 2;
        s.cursorRow = 0;
        Event(w, 256 + 'B');
        if (c.format != s.format)
            Act(w, kEncode, c.format == BMP_SIGNATURE ? "SIGNATURE" : c.format == BMP_RLE ? "RLE" : "NATIVE");
        EXPECT_EQ(s.changed, 1u);
        ASSERT_EQ(BMPEDIT_SaveIcon(w), 1);
        std::string want = text;
        want.replace(text.find(c.oldText), c.oldText.size(), c.newText);
        EXPECT_EQ(File("m.men"), want);
        EXPECT_FALSE(Exists("m.$$$"));
    }
}

TEST_F(BitmapEditTest, AFileChangedSinceLoadingIsRefused)
{
    const std::string text = MenuFixture();
    PutFile("m.men", text);
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BMPEDIT_LoadIcon(w, 2, 0);
    Event(w, 256 + 'B');
    // A line added in front moves the icon: its offsets no longer hold it.
    File("m.men") = "; new line\n" + text;
    EXPECT_EQ(BMPEDIT_SaveIcon(w), 0);
    EXPECT_EQ(File("m.men"), "; new line\n" + text);
    EXPECT_FALSE(Exists("m.$$$"));
    // The icon text itself changed.
    std::string edited = text;
    edited[text.find("3R,2G")] = '4';
    File("m.men") = edited;
    EXPECT_EQ(BMPEDIT_SaveIcon(w), 0);
    EXPECT_EQ(File("m.men"), edited);
    // The file was removed.
    host.files.erase(host.workingDir + "/m.men");
    EXPECT_EQ(BMPEDIT_SaveIcon(w), 0);
    EXPECT_FALSE(Exists("m.men"));
    // Changes behind the icon do not matter.
    File("m.men") = text + "; appended\n";
    EXPECT_EQ(BMPEDIT_SaveIcon(w), 1);
    EXPECT_EQ(File("m.men").substr(File("m.men").size() - 11), "; appended\n");
}

TEST_F(BitmapEditTest, AFailedReplaceKeepsTheFile)
{
    const std::string text = MenuFixture();
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup);
        SETUP_BakFile = backup;
        PutFile("m.men", text);
        WIN_CloseAll();
        WinRecord *w = Open("m.men");
        ASSERT_NE(w, nullptr);
        Event(w, 256 + 'B');
        host.fileFault = {29, 1, 0};
        EXPECT_EQ(BMPEDIT_SaveIcon(w), 0);
        host.fileFault = {};
        EXPECT_EQ(File("m.men"), text);
        EXPECT_FALSE(Exists("m.$$$"));
        EXPECT_EQ(BMPEDIT_State(w)->changed, 1u);
    }
}

TEST_F(BitmapEditTest, SaveKeepsABackupWhenAsked)
{
    const std::string text = MenuFixture();
    PutFile("m.men", text);
    SETUP_BakFile = true;
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    Event(w, 256 + 'B');
    ASSERT_EQ(BMPEDIT_SaveIcon(w), 1);
    int backups = 0;
    for (const auto &f : host.files)
        if (f.second == text)
            ++backups;
    EXPECT_EQ(backups, 1);
    EXPECT_NE(File("m.men"), text);
}

// With backups on the saved file is the one a save without backup writes,
// and the backup holds the old text.
TEST_F(BitmapEditTest, ABackupLeavesTheSavedFileAsWithoutOne)
{
    const std::string text = MenuFixture();
    std::string saved[2];
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup);
        SETUP_BakFile = backup;
        for (auto it = host.files.begin(); it != host.files.end();)
            it = it->first.find(".bak") != std::string::npos ? host.files.erase(it) : std::next(it);
        PutFile("m.men", text);
        WIN_CloseAll();
        WinRecord *w = Open("m.men");
        ASSERT_NE(w, nullptr);
        Event(w, 256 + 'B');
        ASSERT_EQ(BMPEDIT_SaveIcon(w), 1);
        saved[backup] = File("m.men");
        EXPECT_FALSE(Exists("m.$$$"));
        EXPECT_EQ(Exists("m.bak"), backup);
        if (backup) {
            EXPECT_EQ(File("m.bak"), text);
        }
    }
    EXPECT_NE(saved[0], text);
    EXPECT_EQ(saved[1], saved[0]);
}

TEST_F(BitmapEditTest, ElementActions)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    // Icon 1: RR / GG.
    struct {
        int element;
        const char *row0, *row1, *row15;
    } cases[] = {
        {kLeft, "R              R", "G              G", ""},
        {kRight, " RR", " GG", ""},
        {kUp, "GG", "", "RR"},
        {kDown, "", "RR", ""},
        {kMirrorLR, "              RR", "              GG", ""},
        {kMirrorTB, "", "", "RR"},
        {kRotate, "              GR", "              GR", ""},
        {kClear, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        BMPEDIT_LoadIcon(w, 1, 0);
        ASSERT_EQ(s.changed, 0u);
        EXPECT_EQ(State(w, c.element), 0);
        Act(w, c.element);
        EXPECT_EQ(s.changed, 1u);
        EXPECT_EQ(RowText(s.pixels, 0), c.row0);
        EXPECT_EQ(RowText(s.pixels, 1), c.row1);
        EXPECT_EQ(RowText(s.pixels, 15), c.row15);
    }
    // Stepping and finding wait for Save or Quit.
    BMPEDIT_LoadIcon(w, 2, 0);
    EXPECT_EQ(State(w, kPrevious), 0);
    EXPECT_EQ(State(w, kNext), 0);
    EXPECT_EQ(State(w, kFind), 0);
    EXPECT_EQ(State(w, kQuit), 2);
    Act(w, kRotate);
    EXPECT_EQ(State(w, kPrevious), 2);
    EXPECT_EQ(State(w, kNext), 2);
    EXPECT_EQ(State(w, kFind), 2);
    EXPECT_EQ(State(w, kQuit), 0);
    Act(w, kQuit);
    EXPECT_EQ(s.changed, 0u);
    EXPECT_EQ(RowText(s.pixels, 0), "              GR");  // the pixels stay
    Act(w, kNext);
    EXPECT_EQ(s.number, 3u);
    Act(w, kPrevious);
    Act(w, kPrevious);
    EXPECT_EQ(s.number, 1u);
    EXPECT_EQ(State(w, kPrevious), 2);
    // Find names the file for the file views and makes a window that did
    // not track follow them.
    s.track = 0;
    FILEVIEW_SetSyncFile("");
    Act(w, kFind);
    EXPECT_EQ(s.track, 2u);
    EXPECT_EQ(std::string(FILEVIEW_Sync().file), host.workingDir + "/m.men");
    // It opens the file views' find dialog on the editor's file; closing
    // the dialog lets the editor go again.
    WinRecord *find = WIN_FindByTag(FILEVIEW_FIND_DIALOG_TAG);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->parent, w);
    EXPECT_EQ(std::string(FILEVIEW_SearchState().file), host.workingDir + "/m.men");
    WIN_Close(find);
    EXPECT_EQ(s.track, 0u);
    WIN_Current = w;
    // Zoom between 0 and 16.
    for (int i = 0; i < 20; ++i)
        Act(w, kZoomIn);
    EXPECT_EQ(s.zoom, 16u);
    EXPECT_EQ(State(w, kZoomIn), 2);
    for (int i = 0; i < 20; ++i)
        Act(w, kZoomOut);
    EXPECT_EQ(s.zoom, 0u);
    EXPECT_EQ(State(w, kZoomOut), 2);
    // The check boxes.
    s.track = 1;
    EXPECT_EQ(State(w, kTrack), 1);
    Act(w, kTrack);
    EXPECT_EQ(s.track, 0u);
    Act(w, kCursor);
    EXPECT_EQ(s.options & BMP_OPT_CURSOR, uint32_t(BMP_OPT_CURSOR));
    Act(w, kGrid);
    EXPECT_EQ(s.gridLine, 0);
    // The format: a change marks the icon changed.
    EXPECT_EQ(Text(w, kEncode), "NATIVE");
    Act(w, kEncode, "NATIVE");
    EXPECT_EQ(s.changed, 0u);
    Act(w, kEncode, "SIGNATURE");
    EXPECT_EQ(s.format, uint32_t(BMP_SIGNATURE));
    EXPECT_EQ(s.changed, 1u);
    // The scheme toggles the grid colours and back.
    Act(w, kScheme);
    EXPECT_EQ(s.dark, 1u);
    Act(w, kScheme);
    EXPECT_EQ(s.gridColour, 0x6C6C78u);
    EXPECT_EQ(s.checkerColour1, 0xE8E8F0u);
}

TEST_F(BitmapEditTest, CopyBuffersAndPasteKeepPixelsUnderBlanks)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    EXPECT_EQ(State(w, kPaste1), 2);
    EXPECT_EQ(State(w, kPaste2), 2);
    Act(w, kCopy);                      // buffer 1: RR / GG
    EXPECT_EQ(BMPEDIT_BufferCount(), 1);
    EXPECT_EQ(State(w, kPaste1), 0);
    EXPECT_EQ(State(w, kPaste2), 2);
    BMPEDIT_LoadIcon(w, 3, 0);          // RRRR /  GG
    Act(w, kCopy);                      // buffer 1: the block, buffer 2: RR / GG
    EXPECT_EQ(BMPEDIT_BufferCount(), 2);
    EXPECT_EQ(RowText(*BMPEDIT_Buffer(1), 0), "RR");
    EXPECT_EQ(RowText(*BMPEDIT_Buffer(0), 0), "RRRR");
    Act(w, kCopy);
    EXPECT_EQ(BMPEDIT_BufferCount(), 2);
    // Paste buffer 2 (RR / GG) over icon 2 (RRR / GG with other columns).
    BMPEDIT_LoadIcon(w, 4, 0);          // R  G / (blank) / B
    Act(w, kPaste2);
    EXPECT_EQ(RowText(s.pixels, 0), "RRRR");
    EXPECT_EQ(RowText(s.pixels, 1), " GG");
    EXPECT_EQ(RowText(s.pixels, 2), "B");
    EXPECT_EQ(s.changed, 1u);
    // The buffers outlive the window.
    WIN_CloseAll();
    EXPECT_EQ(BMPEDIT_BufferCount(), 2);
}

TEST_F(BitmapEditTest, EventsPaintMoveAndCopy)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    s.cursorCol = 15;
    s.cursorRow = 15;
    EXPECT_EQ(Event(w, 0x202), 1);      // down from the last row of column 15
    EXPECT_EQ(s.cursorCol, 0);
    EXPECT_EQ(s.cursorRow, 0);
    Event(w, 0x201);
    Event(w, 0x201);
    Event(w, 0x204);
    EXPECT_EQ(s.cursorCol, 1);
    Event(w, 0x208);
    EXPECT_EQ(s.cursorCol, 0);
    EXPECT_EQ(s.cursorRow, 15);
    EXPECT_EQ(Event(w, 256 + 'Y'), 1);
    EXPECT_EQ(s.pixels.p[15 * 16], 'Y');
    EXPECT_EQ(s.cursorCol, 1);
    EXPECT_EQ(Event(w, 256 + 'Q'), 0);  // no palette letter
    // Event 12: the icon text in brackets as the selection text.
    EXPECT_EQ(Event(w, 12), 1);
    EXPECT_EQ(std::string(WIN_SelectionText), "[RR,GG,,,,,,,,,,,,,,Y]");
    // No context menu: no window is current afterwards.
    for (int code : {1, 112, 114}) {
        EXPECT_EQ(Event(w, code), 0);
        EXPECT_EQ(WIN_Current, nullptr);
    }
}

TEST_F(BitmapEditTest, MouseOnGridAndLegend)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    const int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    int col = -1, row = -1, letter = 0;
    // The legend: columns 4 and 5 hold the upper-case letters from row 0.
    ASSERT_EQ(BMPEDIT_HitTest(s, cw, ch, (s.legendCol + 5) * cw, (s.legendRow + 2) * ch, &col, &row, &letter), 2);
    EXPECT_EQ(letter, 'B');
    ASSERT_EQ(BMPEDIT_HitTest(s, cw, ch, (s.legendCol + 8) * cw, (s.legendRow + 6) * ch, &col, &row, &letter), 2);
    EXPECT_EQ(letter, '@');
    ASSERT_EQ(BMPEDIT_HitTest(s, cw, ch, (s.legendCol + 9) * cw, (s.legendRow + 5) * ch, &col, &row, &letter), 2);
    EXPECT_EQ(letter, ' ');
    EXPECT_EQ(BMPEDIT_HitTest(s, cw, ch, (s.legendCol + 2) * cw, (s.legendRow) * ch, &col, &row, &letter), 0);
    // The grid: pixel (3, 5) and the last one.
    ASSERT_EQ(BMPEDIT_HitTest(s, cw, ch, s.gridX + 3 * s.pitch + 1, s.gridY + 5 * s.pitch, &col, &row, &letter), 1);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 5);
    ASSERT_EQ(BMPEDIT_HitTest(s, cw, ch, s.gridX + 16 * s.pitch - 1, s.gridY + 16 * s.pitch - 1, &col, &row,
                              &letter), 1);
    EXPECT_EQ(col, 15);
    EXPECT_EQ(row, 15);
    EXPECT_EQ(BMPEDIT_HitTest(s, cw, ch, s.gridX - 1, s.gridY, &col, &row, &letter), 0);
    // Layout: pixel size from the cell height and the zoom, rounded to even.
    EXPECT_EQ(s.pixelSize, (ch + 2) & ~1);
    EXPECT_EQ(s.pitch, s.pixelSize + 1);
    EXPECT_EQ(s.gridWidth, s.pitch * 16 + 1);
    EXPECT_EQ(s.gridX, cw);
    EXPECT_EQ(s.gridY, 2 * ch);
}

TEST_F(BitmapEditTest, PaintingWithTheMouse)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    const int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    auto pointAt = [&](int x, int y) {
        WIN_Pointer.col = x / cw;
        WIN_Pointer.offsetX = x % cw;
        WIN_Pointer.row = y / ch;
        WIN_Pointer.offsetY = y % ch;
    };
    auto legend = [&](int col, int row) { pointAt((s.legendCol + col) * cw, (s.legendRow + row) * ch); };
    auto grid = [&](int col, int row) { pointAt(s.gridX + col * s.pitch + 1, s.gridY + row * s.pitch + 1); };
    BMPEDIT_LoadIcon(w, 3, 0);
    // The right button takes "g" from the legend, the left "Y".
    legend(1, 1);
    EXPECT_EQ(Event(w, 5), 1);
    EXPECT_EQ(s.buttonLetter[2], uint32_t('g'));
    legend(4, 3);
    EXPECT_EQ(Event(w, 2), 1);
    EXPECT_EQ(s.buttonLetter[0], uint32_t('Y'));
    EXPECT_EQ(s.changed, 0u);
    // A press on the grid moves the cursor and paints; a drag paints the
    // diagonal first, then straight on.
    grid(2, 3);
    EXPECT_EQ(Event(w, 2), 1);
    EXPECT_EQ(s.cursorCol, 2);
    EXPECT_EQ(s.cursorRow, 3);
    EXPECT_EQ(s.pixels.p[3 * 16 + 2], 'Y');
    EXPECT_EQ(s.changed, 1u);
    grid(7, 5);
    EXPECT_EQ(Event(w, 8), 1);
    for (int p : {4 * 16 + 3, 5 * 16 + 4, 5 * 16 + 5, 5 * 16 + 6, 5 * 16 + 7})
        EXPECT_EQ(s.pixels.p[p], 'Y') << p;
    EXPECT_EQ(s.pixels.p[4 * 16 + 4], ' ');
    EXPECT_EQ(s.cursorCol, 7);
    EXPECT_EQ(s.cursorRow, 5);
    // The centre button has no letter: it only moves the cursor.
    grid(0, 0);
    EXPECT_EQ(Event(w, 13), 1);
    EXPECT_EQ(s.pixels.p[0], 'R');
    // Outside grid and legend nothing is taken; after a press on the
    // legend a move paints nothing.
    pointAt(0, 0);
    EXPECT_EQ(Event(w, 2), 0);
    legend(0, 0);
    Event(w, 2);
    grid(9, 9);
    EXPECT_EQ(Event(w, 8), 0);
    EXPECT_EQ(s.pixels.p[9 * 16 + 9], ' ');
}

TEST_F(BitmapEditTest, FollowsTheFileViewsAndBlinks)
{
    const std::string text = MenuFixture();
    PutFile("m.men", text);
    PutFile("other.men", text);
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    const uint32_t third = uint32_t(text.find("RRRR"));
    struct {
        const char *name;
        std::string file;
        uint32_t track;
        int64_t offset;
        uint32_t wantNumber;
    } cases[] = {
        {"another file", host.workingDir + "/other.men", 1, third, 1},
        {"track off", host.workingDir + "/m.men", 0, third, 1},
        {"past the file", host.workingDir + "/m.men", 1, int64_t(text.size()), 1},
        {"this file", host.workingDir + "/m.men", 1, third, 3},
        {"any file", "", 1, int64_t(text.find("[3R")), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        s.track = c.track;
        FILEVIEW_SetSyncFile(c.file.c_str());
        FILEVIEW_SetSyncOffset(c.offset);
        BMPEDIT_Poll(w);
        Draw(w);
        EXPECT_EQ(s.number, c.wantNumber);
        EXPECT_EQ(s.loadRequest, BMPEDIT_NO_LOAD);
        BMPEDIT_LoadIcon(w, BMPEDIT_BY_OFFSET, 0);
    }
    // The position this window published itself is not followed.
    BMPEDIT_LoadIcon(w, 3, 0);
    BMPEDIT_LoadIcon(w, BMPEDIT_BY_OFFSET, 0);
    BMPEDIT_Poll(w);
    EXPECT_EQ(s.loadRequest, BMPEDIT_NO_LOAD);
    // The cursor blinks every 350 ms while it is shown.
    s.options = BMP_OPT_CURSOR;
    BMPEDIT_Poll(w);
    const uint32_t phase = s.options & BMP_OPT_BLINK;
    host.Advance(349);
    BMPEDIT_Poll(w);
    EXPECT_EQ(s.options & BMP_OPT_BLINK, phase);
    host.Advance(1);
    BMPEDIT_Poll(w);
    EXPECT_NE(s.options & BMP_OPT_BLINK, phase);
    EXPECT_NE(w->updateFlags & WIN_UPD_POLL, 0u);
}

TEST_F(BitmapEditTest, DrawingStaysInsideTheGraphicPlane)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    BitmapEditState &s = *BMPEDIT_State(w);
    const uint32_t attr = s.graphicAttr;
    for (uint32_t zoom : {0u, 1u, 16u}) {
        s.zoom = zoom;
        s.options |= BMP_OPT_CURSOR;
        s.cursorCol = s.cursorRow = 15;
        Draw(w);
        EXPECT_LE(s.gridX + s.gridWidth, w->contentWidth * std::max(1, w->cellW));
    }
    // Pixels: "R" filled in red, a blank as the checker, a letter that is
    // no palette letter in its own colour; the cells under the grid carry
    // the graphic attribute.
    s.zoom = 1;
    s.options = 0;
    s.pixels.p[0] = 'R';
    s.pixels.p[17] = ' ';
    s.pixels.p[2] = ',';
    Draw(w);
    ASSERT_NE(w->gfx, nullptr);
    const int W = w->gfxCellW, H = w->gfxCellH;
    auto rgb = [&](int x, int y) {
        const uint8_t *rec = w->gfx + (size_t(y / H) * w->capCols + size_t(x / W)) * w->gfxBytesPerCell;
        const uint8_t *px = rec + 3 * ((y % H) * W + x % W);
        return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    };
    auto at = [&](int col, int row) {
        return std::pair{s.gridX + s.gridLine + col * s.pitch, s.gridY + s.gridLine + row * s.pitch};
    };
    auto [rx, ry] = at(0, 0);
    EXPECT_EQ(rgb(rx, ry), 0xFF0000u);
    EXPECT_EQ(rgb(rx + s.pixelSize - 1, ry + s.pixelSize - 1), 0xFF0000u);
    EXPECT_EQ(rgb(rx + s.pixelSize, ry), s.gridColour);   // the grid line
    auto [bx, by] = at(1, 1);
    EXPECT_EQ(rgb(bx, by), 0xE8E8F0u);
    EXPECT_EQ(rgb(bx + s.pixelSize - 1, by), 0xC8C8D0u);
    auto [nx, ny] = at(2, 0);
    EXPECT_EQ(rgb(nx, ny), 0x000000u);                     // 0xFF000000 without its top byte
    const int cw = std::max(1, w->cellW), ch = std::max(1, w->cellH);
    const uint32_t cell = w->body[size_t(ry / ch) * size_t(w->bufCols) + size_t(rx / cw)];
    EXPECT_EQ(cell >> 8 & 0xFF, 0xFBu);
    // Every drawing toggles bit 7 of the graphic attribute.
    EXPECT_EQ(s.graphicAttr ^ attr, 0u);  // four drawings
    EXPECT_EQ(s.graphicAttr & 0xFF00u, 0xFB00u);
}

TEST_F(BitmapEditTest, PreviewWindow)
{
    PutFile("m.men", MenuFixture());
    WinRecord *w = Open("m.men");
    ASSERT_NE(w, nullptr);
    int before = WIN_Count();
    Act(w, kShow);
    ASSERT_EQ(WIN_Count(), before + 1);
    WinRecord *p = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
        if (std::strcmp(WIN_ListAt(i)->name, "Preview Icon") == 0)
            p = WIN_ListAt(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->createFlags & BMPEDIT_PREVIEW_FLAGS, BMPEDIT_PREVIEW_FLAGS);
    ASSERT_NE(p->elements, nullptr);
    EXPECT_STREQ(p->elements[1].text, "[RR,GG,,,,,,,,,,,,,,]Enabled button");
    EXPECT_STREQ(p->elements[2].text, "[RR,GG,,,,,,,,,,,,,,]Disabled button");
    ASSERT_NE(p->popupTable, nullptr);
    EXPECT_STREQ(p->popupTable[0].display, "Preview Icon");
    EXPECT_STREQ(p->popupTable[1].display, "[RR,GG,,,,,,,,,,,,,,] Enabled entry");
    EXPECT_STREQ(p->popupTable[2].display, "[RR,GG,,,,,,,,,,,,,,] Disabled entry");
    EXPECT_EQ(p->popupTable[1].kindFlags & CMD_F_LOCKED, 0u);
    EXPECT_NE(p->popupTable[2].kindFlags & CMD_F_LOCKED, 0u);
    WIN_Current = p;
    EXPECT_EQ(p->cb.event(p, 1), 1);
    EXPECT_EQ(p->cb.event(p, 114), 1);
    EXPECT_EQ(p->cb.event(p, 112), 0);
}

} // namespace
