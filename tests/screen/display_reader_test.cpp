// The display-protocol reader on hand-made packets: op payloads, cell
// streams, graphic elements as the host reads them, and malformed input.
#include "host/screen/reader/display_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using screen::DisplayReader;
using screen::GraphicForm;
using screen::GraphicCoding;
using screen::ReadResult;
using Bytes = std::vector<uint8_t>;

namespace {

// Hands over bare ops without a request frame. The reader is passed in, so that a test can send
// several packets and see what grids and dialogs carry over between them.
ReadResult Read(DisplayReader &r, const Bytes &ops)
{
    return r.ReadPacket(ops.data(), ops.size());
}

// One packet and what its first op must hold. Numbers and texts are collected in separate lists,
// so their order relative to each other in the packet is not kept.
struct OpCase {
    const char *what;
    Bytes packet;
    uint8_t op;
    // The value is -1 for ops whose payload names no window.
    int window;
    std::vector<uint32_t> numbers;
    std::vector<std::string> texts;
};

// The escape bytes depend on the op. In '>' a 254 announces a little-endian word (0x2C, 0x01 is
// 300) and 255 ends the list; in '/' it is 255 that announces the word; in '=' 254 is a plain
// number. An empty text ends the list of 'B' without being stored, but the host dialog keeps it as
// a divider before "c". Softkeys store their closing 0 as a number.
const OpCase kOps[] = {
    {"cursor state", {8, 0x10, 13}, 8, -1, {0x10}, {}},
    {"status field", {21, 2, 7, 'o', 'k', 0, 13}, 21, -1, {2, 7}, {"ok"}},
    {"scroll bar with style", {'!', 3, 34, 1, 100, 0, 80, 0, 20, 0, 13}, '!', 3, {34, 1, 100, 80, 20}, {}},
    {"scroll bar without a bar", {'!', 3, 'A', 13}, '!', 3, {'A'}, {}},
    {"split", {'"', 4, 3, 2, 1, 13}, '"', 4, {3, 2, 1}, {}},
    {"separators in both forms", {'>', 1, 5, 254, 0x2C, 0x01, 254, 255, 255, 255, 13}, '>', 1, {5, 300, 65535}, {}},
    {"command line", {'$', 7, 'p', 0, 'c', 0, 5, 0}, '$', -1, {7, 5}, {"p", "c"}},
    {"state with title", {',', 2, 0x81, 't', 0, 13}, ',', 2, {0x81}, {"t"}},
    {"recent list", {'B', 'a', 0, 'b', 0, 0, 13}, 'B', -1, {}, {"a", "b"}},
    {"tooltip", {'D', 1, 2, 3, 4, 5, 6, 'x', 0, 13}, 'D', 1, {2, 3, 4, 5, 6}, {"x"}},
    {"progress animated", {'=', 254, 20, 0, 'p', 0, 13}, '=', -1, {254, 20, 0}, {"p"}},
    {"window show state sized", {'/', 9, 3, 255, 0x2C, 0x01, 40}, '/', 9, {3, 300, 40}, {}},
    {"softkeys", {' ', 1, 'a', 0, 2, 'b', 0, 0, 13}, ' ', -1, {1, 2, 0}, {"a", "b"}},
    {"mark", {'M', 1, 5, 'h', 0, 13}, 'M', 1, {5}, {"h"}},
    {"host dialog", {22, 3, 'm', 0, 'a', 0, 0, 'c', 0}, 22, -1, {3}, {"m", "a", "", "c"}},
    {"screenshot request", {22, 10, 'f', 0, 'P', 'N', 'G', 0, 1, 7}, 22, -1, {10, 1, 7}, {"f", "PNG"}},
};

class Ops : public ::testing::TestWithParam<OpCase> {};

// Some packets, such as '$' and '/', stop without an end op 13, and the reading must count as
// ended there too.
TEST_P(Ops, PayloadFieldsAreReadInOrder)
{
    const OpCase &c = GetParam();
    DisplayReader r;
    ReadResult result = Read(r, c.packet);
    ASSERT_TRUE(result.error.empty()) << result.error;
    // A closing 13 is recorded as an op of its own, so there may be more than one; only the first
    // is compared.
    ASSERT_GE(result.ops.size(), 1u);
    const screen::ReadOp &op = result.ops[0];
    EXPECT_EQ(op.op, c.op);
    EXPECT_EQ(op.window, c.window);
    EXPECT_EQ(op.numbers, c.numbers);
    EXPECT_EQ(op.texts, c.texts);
    EXPECT_TRUE(result.ended);
}

// Test names may hold only letters, digits and underscores, so other characters are replaced. Two
// descriptions that differ only in such characters would end up with the same name, which the
// framework does not accept.
INSTANTIATE_TEST_SUITE_P(Reader, Ops, ::testing::ValuesIn(kOps), [](const auto &info) {
    std::string name = info.param.what;
    for (char &ch : name)
        if (!isalnum(uint8_t(ch)))
            ch = '_';
    return name;
});

// Closing window 5 ends the reading without asking for an answer, and the bytes 8, 0 behind it,
// which would be a cursor op, are left alone. An empty packet and a lone 13 both ask for an
// answer.
TEST(DisplayReader, EndOpsStopTheReading)
{
    DisplayReader r;
    ReadResult a = Read(r, {'#', 5, 8, 0});
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(a.answerWanted);
    EXPECT_EQ(a.ops.size(), 1u) << "nothing after the close op is read";
    ReadResult empty = Read(r, {});
    EXPECT_TRUE(empty.answerWanted);
    ReadResult end = Read(r, {13});
    EXPECT_TRUE(end.answerWanted);
}

// Code 2 sets column and row, 1 the attribute, 0 takes the next byte as a character, 3 repeats and
// 4 ends the stream. The repeat count is 255 with the word 0x012C, 300, so the blanks fill columns
// 5 to 304 and the attribute tests start at 305.
TEST(DisplayReader, CellStreamCodes)
{
    DisplayReader r;
    // Position 2,1; colour 7; "ab"; escaped 3; repeat of 300 blanks; then
    // an extended form, a short form keeping its extended byte, a full form.
    Bytes p = {31, 5, 2, 2, 1, 1, 7, 'a', 'b', 0, 3, 3, 255, 0x2C, 0x01, ' ',
               1, 247, 9, 0x40, 'x', 1, 8, 'y', 1, 247, 247, 6, 1, 2, 3, 'z', 4, 13};
    ReadResult result = Read(r, p);
    ASSERT_TRUE(result.error.empty()) << result.error;
    const screen::ReadGrid &g = r.Grid(5);
    EXPECT_EQ(g.Find(2, 1)->ch, 'a');
    EXPECT_EQ(g.Find(3, 1)->ch, 'b');
    EXPECT_EQ(g.Find(4, 1)->ch, 3);
    EXPECT_EQ(g.Find(5, 1)->ch, ' ');
    EXPECT_EQ(g.Find(304, 1)->ch, ' ');
    EXPECT_EQ(g.Find(305, 1)->attr, 0x4009u);
    // The short form replaces only the low byte: 0x4009 followed by 8 becomes 0x4008.
    EXPECT_EQ(g.Find(306, 1)->attr, 0x4008u);
    // Two 247 bytes announce all four bytes, lowest first, so 6, 1, 2, 3 reads as 0x03020106.
    EXPECT_EQ(g.Find(307, 1)->attr, 0x03020106u);
    // The stream began at column 2, yet the cell at column 0 exists and is only marked as not
    // written. Find can thus return a cell that no stream has filled.
    EXPECT_FALSE(g.Find(0, 1)->written);
}

TEST(DisplayReader, LayerCellFromASegmentList)
{
    // Header 0x41 (plane 0, no trailer flags), segment at row 1 of one byte
    // 0xFF, repeated for 3 more rows, end of plane.
    Bytes p = {31, 1, 2, 0, 0, 1, 241, 0x41, 0x11, 0xFF, 243, 240, 4, 13};
    DisplayReader r;
    // The coding has to be set before the packet is read, since it decides how the graphic bytes
    // are parsed. One stored plane takes 16 bytes and the trailer 12, which makes 28.
    r.SetGraphicCoding(1, GraphicCoding{GraphicForm::Planes, 0x81, 28});
    ReadResult result = Read(r, p);
    ASSERT_TRUE(result.error.empty()) << result.error;
    const auto &rec = r.Grid(1).Find(0, 0)->record;
    ASSERT_EQ(rec.size(), 28u);
    Bytes rows(rec.begin(), rec.begin() + 16);
    // The byte lands in row 1 and the repeat 243 copies it to rows 2, 3 and 4; rows the segments
    // do not touch stay 0.
    EXPECT_EQ(rows, (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A pixel cell: colour runs up to a count of 0, then the overlay character
// that flag 0x80 announces, kept after 16 x 16 pixels.
TEST(DisplayReader, PixelCellOverlayFollowsTheRuns)
{
    Bytes p = {31, 1, 2, 0, 0, 1, 251, 0xC0, 2, 1, 2, 3, 0, 'A', 0x40, 1, 9, 9, 9, 0, 4, 13};
    DisplayReader r;
    // Three colour bytes for 256 pixels are 768, so the overlay has index 768 and the record 769
    // bytes.
    r.SetGraphicCoding(1, GraphicCoding{GraphicForm::Pixels, 0, 16 * 16 * 3 + 1});
    ReadResult result = Read(r, p);
    ASSERT_TRUE(result.error.empty()) << result.error;
    const auto &first = r.Grid(1).Find(0, 0)->record;
    ASSERT_EQ(first.size(), 769u);
    // The run of 2 writes the colour 1, 2, 3 twice; pixels after the last run stay 0.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 7), (Bytes{1, 2, 3, 1, 2, 3, 0}));
    EXPECT_EQ(first[768], 'A');
    const auto &second = r.Grid(1).Find(1, 0)->record;
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{9, 9, 9, 0}));
    // The second cell's flag byte 0x40 lacks 0x80, so no character follows its runs and the
    // overlay remains 0.
    EXPECT_EQ(second[768], 0);
    // A record without room for the overlay still reads the cells after it.
    DisplayReader small;
    // With 384 bytes there is no index 768, but the 'A' must still be consumed. Otherwise it would
    // be taken for the flag byte of the second cell and the 9s would be lost.
    small.SetGraphicCoding(1, GraphicCoding{GraphicForm::Pixels, 0, 384});
    ASSERT_TRUE(Read(small, p).error.empty());
    EXPECT_EQ(small.Grid(1).Find(1, 0)->record[0], 9);
}

// The repeat puts one element into columns 0 to 4. Position and attribute codes keep their meaning
// within a graphic run, so 2, 0, 1 moves to row 1, and attribute 7 makes the following 'q' a
// character again.
TEST(DisplayReader, RepeatedGraphicElementsAndTheRunEnd)
{
    // Vector cells: 3 5 then the element 8 (empty), then a position code
    // ends the run.
    Bytes p = {31, 1, 2, 0, 0, 1, 240, 3, 5, 9, 0x33, 2, 0, 1, 1, 7, 'q', 4, 13};
    DisplayReader r;
    ReadResult result = Read(r, p);
    ASSERT_TRUE(result.error.empty()) << result.error;
    const screen::ReadGrid &g = r.Grid(1);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(g.Find(c, 0)->record[0], 0x33) << c;
    // Both outcomes are accepted: the row may end before column 5, or hold an unwritten cell
    // there.
    EXPECT_TRUE(g.Find(5, 0) == nullptr || !g.Find(5, 0)->written);
    EXPECT_EQ(g.Find(0, 1)->ch, 'q');
}

// Most of these packets stop inside a value, for instance 255 with one byte of its word, so the
// reader has to check the remaining length before it takes bytes.
TEST(DisplayReader, MalformedPacketsAreRefusedNotOverrun)
{
    struct Case {
        const char *what;
        Bytes packet;
    } cases[] = {
        {"unknown op", {81, 13}},
        {"cell stream without its end", {31, 1, 2, 0, 0, 'a'}},
        {"number cut short", {31, 1, 2, 255, 1}},
        {"text without terminator", {21, 1, 1, 'a', 'b'}},
        {"attribute cut short", {31, 1, 1, 247, 247, 1}},
        {"escape inside graphics", {31, 1, 1, 240, 0, 1}},
        {"segment list cut short", {31, 1, 1, 241, 0x41, 0x11}},
    };
    for (const Case &c : cases) {
        DisplayReader r;
        r.SetGraphicCoding(1, GraphicCoding{GraphicForm::Planes, 0x81, 28});
        // Only the segment list needs the plane coding to reach its own error; the other cases go
        // back to the default coding.
        if (std::string(c.what) != "segment list cut short")
            r.SetGraphicCoding(1, GraphicCoding{});
        ReadResult result = Read(r, c.packet);
        EXPECT_FALSE(result.error.empty()) << c.what;
    }
}

// Layer cells built from their records, value by value: the plane bits of
// each pixel and the layers of the trailer.
struct LayerCase {
    const char *what;
    uint8_t planeMask;
    Bytes record;
    int bw, bh;
    uint8_t overlay;
    // An index is 8 * row + column, whatever the cell's width.
    std::vector<std::pair<int, uint32_t>> values; // grid index, value; every other value 0
};

// A record of four stored planes and the trailer, with the bytes at set.
Bytes Record(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    Bytes r(size, 0);
    // The offsets must lie below size, because the index operator does not check them.
    for (auto [at, v] : set)
        r[at] = v;
    return r;
}

// Plane p keeps row y in byte 16 * p + y and adds 1 << p to a pixel. In the first case bytes 1 and
// 33 are row 1 of planes 0 and 2, so index 8 gets 1 + 4 = 5. Planes missing from the mask are
// closed up: with 0x85, plane 2 starts at byte 16 and the trailer at 32.
std::vector<LayerCase> LayerCases()
{
    // Four planes take 64 bytes, so the trailer starts at byte 64 with the overlay character and
    // the whole record is 76 bytes long.
    constexpr uint8_t kFour = 0x8F;
    // Trailer masks add higher bits. In the third case byte 66 = 0x80 gives column 0 the value
    // 0x200 in both rows, and byte 71 = 0x01 gives row 0 the value 0x2000, so index 0 holds
    // 0x2200. Bytes 73 and 74 meet at row 1, column 1 as 0x4000. A record of 70 bytes cannot hold
    // the trailer, so even its 'A' at byte 64 is ignored, and mask 0xFF leaves no trailer at all.
    return {
        {"plane bits, the leftmost column is bit 7", kFour,
         Record(76, {{0, 0x80}, {16, 0x01}, {1, 0x80}, {33, 0x80}, {63, 0x81}}), 8, 16, 0,
         {{0, 0x01}, {7, 0x02}, {8, 0x05}, {120, 0x08}, {127, 0x08}}},
        {"four pixels wide: bits 3 to 0", kFour, Record(76, {{0, 0x88}, {1, 0x01}}), 4, 16, 0, {{0, 1}, {11, 1}}},
        {"the trailer's layers", kFour,
         Record(76, {{64, 'A'}, {65, 0x13}, {66, 0x80}, {67, 0x40}, {68, 0x20}, {69, 0x01}, {70, 0x10}, {71, 0x01},
                     {73, 0x40}, {74, 0x02}}),
         8, 2, 'A',
         {{0, 0x2200}, {1, 0x2400}, {2, 0x2800}, {3, 0x2000}, {4, 0x2000}, {5, 0x2000}, {6, 0x2000}, {7, 0x3000},
          {8, 0x200}, {9, 0x4400}, {10, 0x800}, {11, 0x2100}, {15, 0x1000}}},
        {"the row masks' high bytes reach row 15", kFour, Record(76, {{72, 0x80}, {73, 0x01}, {75, 0x80}}), 8, 16, 0,
         {{120, 0x2000}, {121, 0x2000}, {122, 0x2000}, {123, 0x2000}, {124, 0x2000}, {125, 0x2000}, {126, 0x2000},
          {127, 0x6000}}},
        {"a blank overlay is none", kFour, Record(76, {{64, ' '}}), 8, 16, 0, {}},
        {"the first printable overlay", kFour, Record(76, {{64, '!'}}), 8, 16, '!', {}},
        {"three pixels wide builds nothing", kFour, Record(76, {{0, 0xFF}, {64, 'A'}}), 3, 16, 0, {}},
        {"nine pixels wide builds nothing", kFour, Record(76, {{0, 0xFF}, {64, 'A'}}), 9, 16, 0, {}},
        {"rows past the height are not built", kFour, Record(76, {{0, 0x80}, {1, 0xFF}, {64, 'B'}, {65, 0x13}}), 8,
         1, 'B', {{0, 1}}},
        {"eight planes and no trailer", 0xFF, Record(140, {{96, 0x80}, {112, 0x80}, {128, 'A'}, {130, 0xFF}}), 8, 16,
         0, {{0, 0xC0}}},
        {"a record without room for the trailer", kFour, Record(70, {{0, 0x80}, {64, 'A'}, {66, 0xFF}}), 8, 16, 0,
         {{0, 1}}},
        {"planes not stored take no room", 0x85, Record(44, {{16, 0x80}, {32, 'C'}}), 8, 16, 'C', {{0, 0x04}}},
    };
}

TEST(DisplayReader, LayerCellsBuildTheirPixelValues)
{
    // The grid is 8 columns by 16 rows; the literal 128 below relies on it.
    EXPECT_EQ(screen::SCREEN_LAYER_GRID_CELLS, 128);
    for (const LayerCase &c : LayerCases()) {
        uint32_t grid[screen::SCREEN_LAYER_GRID_CELLS];
        std::fill(std::begin(grid), std::end(grid), 0xDEADu); // cleared by the builder
        EXPECT_EQ(screen::SCREEN_BuildLayerCell(c.record, c.planeMask, c.bw, c.bh, grid), c.overlay) << c.what;
        // Unlisted cells must be 0, also for the widths 3 and 9, where nothing is built but the
        // grid is still cleared.
        std::vector<uint32_t> want(128, 0);
        for (auto [at, v] : c.values)
            want[size_t(at)] = v;
        EXPECT_EQ(std::vector<uint32_t>(grid, grid + 128), want) << c.what;
    }
}

// The frame is the four bytes 5, 0, 0, '#'. Read as an op, that '#' would close a window and end
// the reading; skipped, it leaves the cursor op 8 with the number 2 and the end op 13.
TEST(DisplayReader, RequestFrameIsSkipped)
{
    DisplayReader r;
    Bytes request = {5, 0, 0, '#', 8, 2, 13};
    ReadResult result = r.ReadRequest(request.data(), request.size());
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.ops.size(), 2u);
    EXPECT_EQ(result.ops[0].numbers, (std::vector<uint32_t>{2}));
}

} // namespace

namespace {

// The grid remembers the rectangle its streams wrote, so that a window
// repaints only those cells; taking it empties it.
TEST(ReaderGrid, ChangedRectangleCoversTheWrittenCells)
{
    DisplayReader r;
    // Window 2: "ab" at column 3 of row 1, then "c" at column 0 of row 2.
    Bytes ops = {31, 2, 2, 3, 1, 'a', 'b', 2, 0, 2, 'c', 4, 13};
    ASSERT_TRUE(Read(r, ops).error.empty());
    // The rectangle is the union of both runs, with right and bottom exclusive: columns 0 and 3 to
    // 4 in rows 1 and 2 give 0, 1 to 5, 3.
    screen::ReadGrid::Changed c = r.Grid(2).TakeChanged();
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 1);
    EXPECT_EQ(c.right, 5);
    EXPECT_EQ(c.bottom, 3);
    EXPECT_TRUE(r.Grid(2).TakeChanged().Empty());
    // One cell: a rectangle of one.
    ASSERT_TRUE(Read(r, {31, 2, 2, 7, 4, 'x', 4, 13}).error.empty());
    // The earlier cells are still in the grid, but were taken above, so they no longer widen the
    // rectangle.
    c = r.Grid(2).TakeChanged();
    EXPECT_EQ(c.right - c.left, 1);
    EXPECT_EQ(c.bottom - c.top, 1);
    EXPECT_EQ(c.left, 7);
    EXPECT_EQ(c.top, 4);
}

} // namespace

namespace {

using screen::ReadDialog;
using screen::ReadDialogElement;

// Op 49: records in both coordinate forms, every body shape, and the
// window's list complete after the 0 byte.
TEST(DialogOps, ElementRecordsAreReadByCode)
{
    // A record is code, right, bottom, left, top and then its body, so the far corner comes first
    // on the wire. For '$' the body is a four-byte style, lowest byte first, and a 0: 0x81 to 0x84
    // become 0x84838281.
    struct Case {
        const char *what;
        int version;
        Bytes packet;
        std::vector<ReadDialogElement> elements;
    };
    const Case cases[] = {
        {"one-byte coordinates below protocol 82", 81,
         {49, 3, 1, 20, 11, 4, 8, 'O', 'n', 0, 6, 40, 15, 4, 12, 0, 0, 13},
         {{.code = 1, .right = 20, .bottom = 11, .left = 4, .top = 8, .text = "On"},
          {.code = 6, .right = 40, .bottom = 15, .left = 4, .top = 12, .text = ""}}},
        {"255 is a plain byte below protocol 82", 81,
         {49, 3, 7, 255, 1, 2, 3, 0, 0, 13},
         {{.code = 7, .right = 255, .bottom = 1, .left = 2, .top = 3, .text = ""}}},
        {"300 as 255 and a little-endian word from protocol 82", 82,
         {49, 3, 7, 255, 0x2C, 0x01, 254, 0, 0, 0, 0, 13},
         {{.code = 7, .right = 300, .bottom = 254, .left = 0, .top = 0, .text = ""}}},
        {"option list and information text", 85,
         {49, 1, 9, 9, 9, 0, 0, 'a', ',', 'b', 0, '$', 9, 9, 0, 0, 0x81, 0x82, 0x83, 0x84, 0, 0, 13},
         {{.code = 9, .right = 9, .bottom = 9, .text = "a,b"},
          {.code = '$', .right = 9, .bottom = 9, .text = "", .style = 0x84838281}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DisplayReader r;
        // The version must be set before reading, as it decides whether a coordinate of 255 is a
        // value or announces a word.
        r.version = c.version;
        ReadResult result = Read(r, c.packet);
        ASSERT_TRUE(result.error.empty()) << result.error;
        // The element list and the end op 13 are the two ops.
        ASSERT_EQ(result.ops.size(), 2u);
        EXPECT_EQ(result.ops[0].dialogElements, c.elements);
        EXPECT_FALSE(result.ops[0].more);
        const ReadDialog *d = r.FindDialog(c.packet[1]);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->complete);
        EXPECT_EQ(d->elements, c.elements);
        EXPECT_TRUE(result.answerWanted);
    }
}

// A list cut at 255 goes on in the next packet's op 49; a new list after a
// complete one replaces it and forgets the states.
TEST(DialogOps, ContinuationAndReplacement)
{
    DisplayReader r;
    // Where the next element code would stand, 255 means that the list is cut, while 0 would
    // complete it.
    ASSERT_TRUE(Read(r, {49, 5, 3, 9, 9, 1, 1, 'A', 0, 255, 14}).error.empty());
    EXPECT_FALSE(r.FindDialog(5)->complete);
    ReadResult second = Read(r, {49, 5, 3, 19, 9, 11, 1, 'B', 0, 0, 13});
    ASSERT_TRUE(second.error.empty()) << second.error;
    const ReadDialog *d = r.FindDialog(5);
    // The second op 49 appends because the list was still incomplete; "A" from the first packet
    // stays in front.
    ASSERT_EQ(d->elements.size(), 2u);
    EXPECT_EQ(d->elements[0].text, "A");
    EXPECT_EQ(d->elements[1].text, "B");
    EXPECT_TRUE(d->complete);

    // The change gives element 0 a state, so that the replacement below has something to forget.
    ASSERT_TRUE(Read(r, {50, 5, 1, 0, 0, 1, 0, 13}).error.empty());
    EXPECT_EQ(r.FindDialog(5)->states.size(), 1u);
    ASSERT_TRUE(Read(r, {49, 5, 3, 9, 9, 1, 1, 'C', 0, 0, 13}).error.empty());
    d = r.FindDialog(5);
    ASSERT_EQ(d->elements.size(), 1u);
    EXPECT_EQ(d->elements[0].text, "C");
    EXPECT_TRUE(d->states.empty());
}

// Op 50: each body shape lands in the element's state; an options record
// (state 0xFF) changes the option list and leaves the value.
TEST(DialogOps, ChangesUpdateTheElementStates)
{
    DisplayReader r;
    // A change starts with its code and the element id as a little-endian word, so 3, 1 is 259.
    // The bar sends its end before its start, 30 and then 10.
    const Bytes packet = {50, 2,
                          1, 0, 0, 1,                       // checkbox 0 checked
                          6, 1, 0, 0, 'x', 'y', 0,          // edit field 1
                          8, 2, 0, 0, 30, 10,               // bar 2
                          20, 3, 1, 0xFF, 'a', ',', 'b', 0, // combo 259: options
                          20, 3, 1, 0, 'b', 0,              //   then its value
                          '$', 4, 0, 2, 'i', 0,             // information text
                          255, 14};
    ReadResult result = Read(r, packet);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_TRUE(result.ops[0].more);
    // Six records reach five elements, since the options and the value of 259 travel separately.
    EXPECT_EQ(result.ops[0].dialogChanges.size(), 6u);
    const ReadDialog *d = r.FindDialog(2);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->changesPending);
    EXPECT_EQ(d->states.at(0).state, 1);
    EXPECT_EQ(d->states.at(1).text, "xy");
    EXPECT_EQ(d->states.at(2).end, 30);
    EXPECT_EQ(d->states.at(2).start, 10);
    EXPECT_EQ(d->states.at(259).options, "a,b");
    EXPECT_EQ(d->states.at(259).text, "b");
    // The 0xFF only marks an options record and is not kept as the state of the element.
    EXPECT_EQ(d->states.at(259).state, 0);
    EXPECT_EQ(d->states.at(4).state, 2);
    EXPECT_EQ(d->states.at(4).text, "i");
    // New options alone keep the value.
    ASSERT_TRUE(Read(r, {50, 2, 20, 3, 1, 0xFF, 'c', 0, 0, 13}).error.empty());
    EXPECT_EQ(r.FindDialog(2)->states.at(259).options, "c");
    EXPECT_EQ(r.FindDialog(2)->states.at(259).text, "b");
    // The flag set by the 255 of the first packet is cleared by the 0 that closes this one.
    EXPECT_FALSE(r.FindDialog(2)->changesPending);
}

// Code 37 is one past '$', the highest code with a record. Op 50 accepts fewer codes than op 49: 4
// is refused although its bytes are all there.
TEST(DialogOps, MalformedRecordsAreRefused)
{
    const struct {
        const char *what;
        Bytes packet;
    } cases[] = {
        {"element code past the information text", {49, 1, 37, 1, 1, 1, 1, 0, 0}},
        {"element without its text end", {49, 1, 1, 1, 1, 1, 1, 'a'}},
        {"element list without its end", {49, 1, 1, 1, 1, 1, 1, 0}},
        {"information text without its 0", {49, 1, '$', 1, 1, 1, 1, 1, 2, 3, 4, 5, 0}},
        {"coordinate cut in its wide form", {49, 1, 1, 255, 1}},
        {"change code that has no record", {50, 1, 4, 0, 0, 1, 0}},
        {"change cut in its id", {50, 1, 1, 0}},
        {"bar change without start", {50, 1, 8, 0, 0, 1, 2}},
        {"text change without its end", {50, 1, 6, 0, 0, 1, 'a'}},
    };
    for (const auto &c : cases) {
        DisplayReader r;
        ReadResult result = Read(r, c.packet);
        EXPECT_FALSE(result.error.empty()) << c.what;
        // The error offset is that of the op's first byte, not of the byte where the record breaks
        // off.
        EXPECT_EQ(result.errorOffset, 0u) << c.what;
    }
}

} // namespace
