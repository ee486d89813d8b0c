// The system printer driver against a recording surface: its identify
// reply, the font of each type, words placed at their cell columns in a
// proportional font, the page-size reply's limit, status codes inside a
// packet, codes without meaning, and a job without a print dialog.
#include <gtest/gtest.h>

#include "host/hostfw.h"
#include "print/host/prtdrv.h"
#include "print/host/prtdrv_win.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Widths: a fixed pitch of 10 units, or proportional ('i' 3, 'W' 15, others 8).
class RecordingSurface : public WinPrintSurface {
public:
    // One DrawText call as it arrived, with the position in surface units, not in cells.
    struct Text {
        int x, y;
        std::string text;
    };
    std::vector<Text> texts;
    std::string family;
    bool fixed = false;
    // Starts at -1 because 0 is a size the driver really passes for the default fonts, so a
    // missing CreateFonts call shows up.
    int points = -1;
    int pageWidth = 2000, pageHeight = 3000;
    // pages starts at 1: a document's first page comes without a NewPage call, which adds the
    // later ones.
    int documents = 0, pages = 1, ended = 0;
    // Makes BeginDocument refuse; the attempt is still counted in documents.
    bool failBegin = false;
    // glyphs counts polylines and ellipses together, rects the filled rectangles.
    int glyphs = 0, rects = 0;

    bool BeginDocument(const char *name) override
    {
        EXPECT_STREQ(name, "KAVRIX7 Printout");
        ++documents;
        return !failBegin;
    }
    bool NewPage() override { return ++pages, true; }
    bool EndDocument() override { return ++ended, true; }
    void CreateFonts(const char *f, bool fx, int p) override
    {
        family = f;
        fixed = fx;
        points = p;
    }
    void SelectFont(int) override {}
    // Adds up the widths of the single characters: "WiW" is 15 + 3 + 15 = 33 in a proportional
    // font and 30 in a fixed one. The fixed flag comes from the last CreateFonts call, so the font
    // choice decides the cell width the driver measures.
    int TextWidth(const std::string &text) override
    {
        int w = 0;
        for (char c : text)
            w += fixed ? 10 : c == 'i' ? 3 : c == 'W' ? 15 : 8;
        return w;
    }
    int TextHeight() override { return 20; }
    int PageWidth() override { return pageWidth; }
    int PageHeight() override { return pageHeight; }
    void DrawText(int x, int y, const std::string &text) override { texts.push_back({x, y, text}); }
    void FillRect(int, int, int, int, WinBrush) override { ++rects; }
    void Polyline(const std::vector<WinPoint> &points, int) override
    {
        // The points are copied into pairs, which compare with == against the expected lines;
        // their order is kept, so the drawing direction counts as well.
        ++glyphs;
        std::vector<std::pair<int, int>> line;
        for (const WinPoint &p : points)
            line.emplace_back(p.x, p.y);
        lines.push_back(line);
    }
    std::vector<std::vector<std::pair<int, int>>> lines;
    void FillEllipse(int, int, int) override { ++glyphs; }
};

// Runs one request through the driver: a 16-bit length, then the codes. The reply has the same
// form, and its length word counts just the bytes behind it, so the result is the body alone and
// empty when the driver had nothing to say.
Bytes Send(const Bytes &codes)
{
    std::vector<uint8_t> message(codes.size() + 2);
    HOST_PutU16(message.data(), uint16_t(codes.size()));
    std::copy(codes.begin(), codes.end(), message.begin() + 2);
    // The filler is not zero, so a reply byte the driver counts but does not write cannot pass for
    // an expected 0.
    std::vector<uint8_t> reply(2000, 0xEE);
    PRTDRV_WinEntry(message.data(), reply.data(), nullptr, nullptr);
    return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
}

// Wraps the cells in a complete job of one page. The job's end takes the surface away from the
// driver, so a test that sends a second job has to set the surface again first.
Bytes Job(uint8_t type, const Bytes &cells)
{
    Bytes b;
    // Nine framing codes: five in front of the cells and four behind them.
    b.reserve(cells.size() + 9);
    for (uint8_t c : std::initializer_list<uint8_t>{PRTDRV_SELECT_TYPE, type, PRTDRV_JOB_START, PRTDRV_PAGE_START, PRTDRV_ROWS})
        b.push_back(c);
    for (uint8_t c : cells)
        b.push_back(c);
    for (uint8_t c : std::initializer_list<uint8_t>{PRTDRV_CELL_END, PRTDRV_PAGE_END, PRTDRV_JOB_END, PRTDRV_END_REPLY})
        b.push_back(c);
    return b;
}

class WinPrinterTest : public ::testing::Test {
protected:
    void SetUp() override { PRTDRV_WinSetSurface(&surface); }
    // The driver keeps a pointer to the surface, which is a member of this fixture and dies with
    // it, so the pointer has to be cleared here.
    void TearDown() override { PRTDRV_WinSetSurface(nullptr); }
    RecordingSurface surface;
};

TEST_F(WinPrinterTest, IdentifyReplyListsThirteenTypes)
{
    const Bytes id = Send({PRTDRV_IDENTIFY});
    // Fourteen blocks of 64 bytes, a header and thirteen types, make 896; the closing zero byte is
    // the 897th.
    ASSERT_EQ(id.size(), 897u);
    EXPECT_EQ(Bytes(id.begin(), id.begin() + 3), (Bytes{'0', 0x12, 0x12}));
    EXPECT_STREQ(reinterpret_cast<const char *>(id.data() + 3), "Windows Printer");
    struct Row {
        int index;
        uint8_t flags;
        const char *name, *description;
    };
    const Row rows[] = {{1, 0x81, "WIN", "Windows Default"},
                        {2, 0x80, "WINS6", "Windows Swiss 6pt"},
                        {13, 0x80, "WINL12", "Windows Lucida 12pt"}};
    for (const Row &r : rows) {
        // Block 0 is the header, so the type's number is also its block number: type 13 starts at
        // 832 and ends just before the closing byte at 896.
        const uint8_t *e = id.data() + 64 * r.index;
        EXPECT_EQ(e[0], r.index);
        EXPECT_EQ(e[1], r.flags);
        EXPECT_EQ(e[2], 92);
        EXPECT_EQ(e[3], 64);
        // The six bytes before 0xFF are the same ones that the page-size reply carries behind its
        // columns and lines.
        EXPECT_EQ(Bytes(e + 4, e + 11), (Bytes{0x18, 0x18, 0x18, 0x01, 0x18, 0x18, 0xFF}));
        EXPECT_STREQ(reinterpret_cast<const char *>(e + 16), r.name);
        EXPECT_STREQ(reinterpret_cast<const char *>(e + 32), r.description);
    }
    EXPECT_EQ(id[896], 0);
}

TEST_F(WinPrinterTest, EachTypeCodeChoosesItsFont)
{
    struct Case {
        uint8_t type;
        const char *family;
        bool fixed;
        int points;
    };
    const Case cases[] = {{0, "Courier", true, 0},   {1, "Courier", true, 0},        {2, "Swiss", false, 6},
                          {5, "Swiss", false, 12},   {6, "Courier", true, 6},        {9, "Courier", true, 12},
                          {10, "Lucida Console", true, 6}, {13, "Lucida Console", true, 12}, {14, "Courier", true, 0}};
    // The cases take the edges of the font groups. Types 0 and 14 lie outside the thirteen listed
    // types and get the font of type 1.
    for (const Case &c : cases) {
        // The job of the previous round used up the surface, so without this line the next job
        // would fail.
        PRTDRV_WinSetSurface(&surface);
        EXPECT_EQ(Send(Job(c.type, {'A'})), Bytes{});
        EXPECT_EQ(surface.family, c.family) << int(c.type);
        EXPECT_EQ(surface.fixed, c.fixed) << int(c.type);
        EXPECT_EQ(surface.points, c.points) << int(c.type);
    }
}

TEST_F(WinPrinterTest, WordsStartAtTheirCellColumnInAProportionalFont)
{
    // Cell width: "XXXXXXXXXX" is 80 wide, so 8; height 20.
    EXPECT_EQ(Send(Job(4, {'W', 'i', 'W', PRTDRV_CELL_REPEAT, 20, ' ', 'i', 'i', ' ', 'W', PRTDRV_CELL_NEWLINE,
                           PRTDRV_CELL_REPEAT, 2, ' ', 'x'})),
              Bytes{});
    // The 20 repeated blanks belong to "WiW", which makes 23 cells, so "ii" starts at cell 23 and,
    // with its own blank, puts "W" at cell 26. Measured text would drift from these columns, since
    // "ii" is just 6 units wide but owns two cells of 8.
    ASSERT_EQ(surface.texts.size(), 5u);
    // "WiW" and its blanks, "ii ", "W"; on the next line the two blanks, "x".
    const int expectedX[] = {0, 23 * 8, 26 * 8, 0, 2 * 8};
    const int expectedY[] = {0, 0, 0, 20, 20};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(surface.texts[i].x, expectedX[i]) << surface.texts[i].text;
        EXPECT_EQ(surface.texts[i].y, expectedY[i]) << surface.texts[i].text;
    }
    // Padded to its cells: "WiW" (33 wide) and its 20 blanks fill 23 cells.
    EXPECT_EQ(surface.texts[0].text.rfind("WiW", 0), 0u);
    EXPECT_GE(surface.TextWidth(surface.texts[0].text), 23 * 8);
}

TEST_F(WinPrinterTest, PageSizeReplyStopsAt255)
{
    struct Case {
        int width, height;
        uint8_t columns, lines;
    };
    // Courier default: cells 10 by 20.
    const Case cases[] = {{2550, 5100, 255, 255}, {2560, 5120, 255, 255}, {2549, 5099, 254, 254}, {920, 1280, 92, 64}};
    // Part cells are dropped: 2549 / 10 and 5099 / 20 both give 254. 2560 / 10 and 5120 / 20 would
    // give 256, which does not fit the reply's byte, so the answer stays at 255 instead of
    // wrapping to 0.
    for (const Case &c : cases) {
        surface.pageWidth = c.width;
        surface.pageHeight = c.height;
        uint8_t answer[8] = {};
        ASSERT_TRUE(WINPRT_QueryPageSize(1, answer));
        EXPECT_EQ(answer[0], c.columns) << c.width;
        EXPECT_EQ(answer[1], c.lines) << c.height;
        EXPECT_EQ(Bytes(answer + 2, answer + 8), (Bytes{0x18, 0x18, 0x18, 0x01, 0x18, 0x18}));
    }
}

TEST_F(WinPrinterTest, StatusInsideAPacketAddsItsByteAndGoesOn)
{
    EXPECT_EQ(Send({PRTDRV_SELECT_TYPE, 1, PRTDRV_JOB_START, PRTDRV_STATUS, PRTDRV_PAGE_START, PRTDRV_ROWS, 'Q',
                    PRTDRV_CELL_END, PRTDRV_END_REPLY}),
              Bytes{0});
    // The request leaves both page and job open, so the text must reach the surface without their
    // end codes.
    ASSERT_EQ(surface.texts.size(), 1u);
    EXPECT_EQ(surface.texts[0].text.substr(0, 1), "Q");
}

TEST_F(WinPrinterTest, CodesWithoutMeaningStopTheRequest)
{
    // A good job start follows the bad code. The empty reply and the document count of 0 show that
    // the rest of the packet is skipped.
    for (uint8_t code : {uint8_t(12), uint8_t(16), uint8_t(17), uint8_t(255)}) {
        EXPECT_EQ(Send({code, PRTDRV_JOB_START}), Bytes{}) << int(code);
        EXPECT_EQ(surface.documents, 0) << int(code);
    }
    // A configuration request is answered, unlike the codes above: two zero bytes, the twelve
    // characters of the message and zeros up to 32 bytes.
    EXPECT_EQ(Send({PRTDRV_CONFIG, 'X', 0}), (Bytes{0, 0, 's', 'y', 'n', 't', 'a', 'x', ' ', 'e', 'r', 'r', 'o', 'r',
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(WinPrinterTest, WithoutASurfaceOrWhenItFailsTheJobReportsAnError)
{
    // A surface that refuses the document and a missing surface give the same two-byte error, so
    // the caller cannot tell them apart.
    surface.failBegin = true;
    EXPECT_EQ(Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), (Bytes{0xFF, 0xFF}));
    PRTDRV_WinSetSurface(nullptr);
    EXPECT_EQ(Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), (Bytes{0xFF, 0xFF}));
    uint8_t answer[8];
    EXPECT_FALSE(WINPRT_QueryPageSize(1, answer));
}

TEST_F(WinPrinterTest, TheDialogsPrinterServesOneJobAndPagesFollowEachOther)
{
    EXPECT_EQ(Send({PRTDRV_SELECT_TYPE, 1, PRTDRV_JOB_START, PRTDRV_PAGE_START, PRTDRV_PAGE_END, PRTDRV_PAGE_START,
                    PRTDRV_PAGE_END, PRTDRV_JOB_END, PRTDRV_END_REPLY}),
              Bytes{});
    // Two pages take a single NewPage call, on top of the page the document begins with.
    EXPECT_EQ(surface.pages, 2);
    EXPECT_EQ(surface.ended, 1);
    // The end of the job drops the surface; a further job fails until a new one is set.
    EXPECT_EQ(PRTDRV_WinSurface(), nullptr);
    EXPECT_EQ(Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), (Bytes{0xFF, 0xFF}));
}

TEST_F(WinPrinterTest, GlyphsAndGraphicCellsAreDrawn)
{
    // Box glyph 3, the check mark of 0x1F, a bitmap cell, a vector cell.
    const Bytes cells = {PRTDRV_CELL_ESCAPE, 3, 0x1F, PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 2,
                         0x01, 1, 0, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF,
                         PRTDRV_CELL_ATTRIBUTE, 0xF0, 0x09, 0, 0, 0x80, 0};
    EXPECT_EQ(Send(Job(1, cells)), Bytes{});
    EXPECT_EQ(surface.glyphs, 2);
    // A lower bound, so the test does not depend on how many rectangles the driver splits a cell
    // into.
    EXPECT_GE(surface.rects, 4);
}

// Character table 10 (attribute 0xDC): the display's field characters
// print as ticks, separators and lines, never as their character codes. A
// Courier cell is 10 by 20 units.
TEST_F(WinPrinterTest, FieldCharactersPrintAsTheirGlyphs)
{
    using Line = std::vector<std::pair<int, int>>;
    // The separator runs down the whole cell at x = 8 and is also drawn after the horizontal lines
    // below.
    const Line separator = {{8, 0}, {8, 20}};
    struct Case {
        uint8_t character;
        std::vector<Line> lines;
    };
    // Positions are cut to whole units: tick 7 is at 7 * 10 / 8 = 8, tick 3 at 3, and a line at
    // 5/16 of the height at 5 * 20 / 16 = 6. Ticks rise from the bottom edge, y = 20. Horizontal
    // lines run left from the separator, so the full-width one ends at -2, inside the cell to the
    // left.
    const Case cases[] = {
        {0x60, {{{0, 20}, {0, 15}}}},             // quarter tick at position 0
        {0x67, {{{8, 20}, {8, 15}}}},             // quarter tick at position 7
        {0x43, {{{3, 20}, {3, 10}}}},             // half tick at position 3
        {0x4A, {{{8, 2}, {3, 2}}, separator}},    // half-width line at 2/16, separator
        {0x15, {{{8, 6}, {-2, 6}}, separator}},   // full-width line at 5/16
        {0x01, {separator}},                      // the column separator
        {0x68, {{{2, 0}, {5, 0}, {5, 20}, {2, 20}, {2, 0}}}}, // glyph 32
        {0x95, {}},                               // a blank
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.character));
        // Clears the recorded lines and texts of the previous case; the driver lost its pointer at
        // the end of that job, so it is set again.
        surface = RecordingSurface{};
        PRTDRV_WinSetSurface(&surface);
        Bytes cells = {PRTDRV_CELL_ATTRIBUTE, 0xDC};
        // The escape makes the cell stream take the next byte as a character; of these cases just
        // 0x01 needs it.
        if (c.character < 5)
            cells.push_back(PRTDRV_CELL_ESCAPE);
        cells.push_back(c.character);
        EXPECT_EQ(Send(Job(8, cells)), Bytes{});
        EXPECT_EQ(surface.lines, c.lines);
        // Text may be drawn as long as it is blank, which shows that no field character came out
        // as its code.
        for (const RecordingSurface::Text &t : surface.texts)
            EXPECT_EQ(t.text.find_first_not_of(' '), std::string::npos) << t.text;
    }
}

} // namespace
