// Printouts to host printer drivers: the print packets the core sends (job
// start and end, page packets split at their limit, runs of equal
// characters, offset columns), the real RAW and PS drivers behind the fake
// host writing the printout to their device, and a driver's error reply
// failing the job once.
#include <gtest/gtest.h>

#include "core/interp/err.h"
#include "host/hostfw.h"
#include "print/host/prtdrv.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using interptest::SystemTableTest;
using Bytes = std::vector<uint8_t>;

// The row the driver under test occupies. It goes into the driver's table entry, and the fake
// host's answers and Packets() pick out the requests for it by this number.
constexpr uint8_t kSlot = 12;

// The driver under test is global because CallDriver and DriverRows are free functions that take
// no driver argument. Null means no driver is in use, and TearDown then sends no close.
DriverHandler g_entry = nullptr;
// The driver's state word, handed over by address so that it lasts from one call to the next. It
// has to be 0 again before another driver takes over, so tests that switch drivers clear it after
// PRTDRV_CLOSE.
uint64_t g_word = 0;

// Calls the driver as the host would: {u16 n, code, payload}.
Bytes CallDriver(uint8_t code, const Bytes &payload)
{
    // Three bytes precede the payload: the 16-bit count and the code. The count covers the code
    // and the payload but not itself, so an empty payload is sent with count 1.
    std::vector<uint8_t> message(payload.size() + 3);
    HOST_PutU16(message.data(), uint16_t(payload.size() + 1));
    message[2] = code;
    std::copy(payload.begin(), payload.end(), message.begin() + 3);
    // The reply starts with a 16-bit length, which is cut off before returning. An empty result
    // therefore means the driver answered without data, which the tests take as success.
    std::vector<uint8_t> reply(17000);
    g_entry(message.data(), reply.data(), &g_word, nullptr);
    return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
}

// The configuration text goes out with its terminating zero, which counts as part of the payload.
Bytes Configure(const std::string &line)
{
    Bytes b(line.begin(), line.end());
    b.push_back(0);
    return CallDriver(PRTDRV_CONFIG, b);
}

// Builds the driver table from the driver's own identify reply. The reply is read in 64-byte
// records: the first is skipped, and the type rows follow until a record starts with a zero byte
// or fewer than 64 bytes remain.
std::vector<PrinterDriver> DriverRows()
{
    PrinterDriver d;
    d.slot = kSlot;
    const Bytes id = CallDriver(PRTDRV_IDENTIFY, {});
    for (size_t at = 64; at + 64 <= id.size() && id[at] != 0; at += 64) {
        PrintFileType t;
        std::memcpy(&t, id.data() + at, 64);
        d.entries.push_back(t);
    }
    return {d};
}

// Puts a real driver behind the fake host, so a test can check both the packets the core sent
// (Packets) and what the driver made of them on its device (Output). UseDriver comes first, then
// Print or PrintCells. A test that changes drivers must close the old one and clear g_word before
// the next UseDriver.
class HostPacketTest : public SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        // The process id keeps test processes that run side by side from writing to the same
        // device file. A file left under that name is removed first, so Output() can't pick up old
        // bytes.
        device_ = (fs::temp_directory_path() / ("kv7-packets-" + std::to_string(getpid()))).string();
        fs::remove(device_);
        // A minimal prolog is enough for the drivers that take cell codes. The PostScript test
        // replaces it with the shipped one.
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n% 1 A4 portrait 80 66\n%%EndComments\n";
        PRTDRV_StartCommand = nullptr;
    }
    void TearDown() override
    {
        // The close has to go out while g_entry is still set, because CallDriver calls through it.
        // The device file is removed only after that.
        if (g_entry != nullptr)
            CallDriver(PRTDRV_CLOSE, {});
        g_entry = nullptr;
        g_word = 0;
        PRT_Init();
        // Both hooks are globals that outlive the test, so the real functions are put back for
        // whatever runs next in this process.
        PRT_QueryPrinterDrivers = PRT_QueryHostPrinters;
        PRTDRV_StartCommand = HOST_StartCommand;
        fs::remove(device_);
        SystemTableTest::TearDown();
    }

    // The driver in row kSlot; its replies pass through unless failing.
    void UseDriver(DriverHandler entry, const char *eol = "EOL=LF")
    {
        // Configure calls through g_entry, so the entry is set before the first configuration
        // line. The device line then directs the driver's output into the temporary file that
        // Output() reads.
        g_entry = entry;
        ASSERT_EQ(Configure("DEV=" + device_), Bytes{});
        if (entry != PRTDRV_PsEntry) {
            ASSERT_EQ(Configure(eol), Bytes{});
        }
        // Requests for other rows are declined with false. For kSlot the driver really runs even
        // on the call chosen to fail, and only its reply is replaced. The count starts at 1 with
        // the first request through the host, and failAt_ 0 lets every reply pass.
        host.driverAnswers = [this](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                    std::vector<uint8_t> &data) {
            if (row != kSlot)
                return false;
            data = CallDriver(code, payload);
            ++calls_;
            if (failAt_ != 0 && calls_ == failAt_)
                data = {0xFF, 0xFF};
            return true;
        };
        // The type rows come straight from the driver through DriverRows. The identify call
        // therefore bypasses the fake host and doesn't move calls_, which failAt_ depends on.
        PRT_QueryPrinterDrivers = [] { return DriverRows(); };
        PRT_Init();
        PRT_EnsureInitialised();
        std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_PRINTER);
        ASSERT_FALSE(list.empty());
        PRT_State.target = PRT_TARGET_PRINTER;
        PRT_SelectType(list[0], PRT_KIND_PRINTER);
        // Drops what the set-up sent, so that index 0 of Packets() is the first packet of the
        // printout.
        host.ClearRecords();
    }

    // Prints rows of text (width cells each) as one page.
    void Print(const std::vector<std::string> &rows, int width)
    {
        // Short rows are padded with blanks up to the width and longer ones are cut. The cells
        // live in a member because the region only points to them.
        cells_.assign(size_t(width) * rows.size(), uint32_t(' '));
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size() && x < size_t(width); ++x)
                cells_[y * size_t(width) + x] = uint8_t(rows[y][x]);
        PrintRegion r;
        r.cells = cells_.data();
        r.rowWidth = width;
        r.firstColumn = 0;
        r.lastColumn = width - 1;
        r.firstRow = 0;
        r.lastRow = int(rows.size()) - 1;
        // PRT_End runs even when PRT_Begin refuses the job; only the formatting depends on its
        // result.
        if (PRT_Begin())
            PRT_FormatDispatch(r);
        PRT_End(true);
    }

    // Prints one row of cells (character | attribute << 8) as a page.
    void PrintCells(const std::vector<uint32_t> &row)
    {
        // Unlike Print, the cells are taken as they are, so a test can set attributes. The
        // region's last column and row are inclusive, hence the size less one.
        cells_ = row;
        PrintRegion r;
        r.cells = cells_.data();
        r.rowWidth = int(row.size());
        r.firstColumn = 0;
        r.lastColumn = int(row.size()) - 1;
        r.firstRow = 0;
        r.lastRow = 0;
        if (PRT_Begin())
            PRT_FormatDispatch(r);
        PRT_End(true);
    }

    // The requests to the printer's row: code and payload.
    std::vector<Bytes> Packets() const
    {
        // The host records a packet's first code apart from its payload. Putting it back in front
        // gives the whole code stream, so tests can compare a packet from its first byte to its
        // last.
        std::vector<Bytes> out;
        for (const fakehost::Request &q : host.requests)
            if (q.row == kSlot) {
                Bytes b = {q.code};
                b.insert(b.end(), q.payload.begin(), q.payload.end());
                out.push_back(b);
            }
        return out;
    }
    std::string Output() const
    {
        std::ifstream in(device_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string device_;
    std::vector<uint32_t> cells_;
    // Counts the requests answered for kSlot. UseDriver doesn't reset it, so a test that selects
    // several drivers keeps counting on.
    int calls_ = 0;
    int failAt_ = 0;
};

// A packet goes out once less than 1200 bytes of its 16384 are left: at
// 15183 bytes more cells still go in, at 15184 it is sent first.
TEST(HostPacketLimit, APacketGoesOutWhenLessThanACellsRoomIsLeft)
{
    // The boundary is 16384 - 1200 = 15184, the first fill that counts as nearly full.
    EXPECT_FALSE(PRT_PacketNearlyFull(0));
    EXPECT_FALSE(PRT_PacketNearlyFull(15183));
    EXPECT_TRUE(PRT_PacketNearlyFull(15184));
    EXPECT_TRUE(PRT_PacketNearlyFull(16384));
}

TEST_F(HostPacketTest, AJobIsTypeAndStartThenPagePacketsThenItsEnd)
{
    UseDriver(PRTDRV_RawEntry);
    Print({"AB", "", "C"}, 10);
    const std::vector<Bytes> p = Packets();
    ASSERT_EQ(p.size(), 3u);
    // The page packet below sets attribute 0 (1, 0) once before the first cell. The blanks that
    // pad a row to width 10 are not sent: the row ends with code 2 right after its last character,
    // and an empty row is a lone 2.
    EXPECT_EQ(p[0], (Bytes{PRTDRV_SELECT_TYPE, 1, PRTDRV_JOB_START, PRTDRV_END_REPLY}));
    EXPECT_EQ(p[1], (Bytes{PRTDRV_PAGE_START, PRTDRV_ROWS, 1, 0, 'A', 'B', 2, 2, 'C', 2, 4, PRTDRV_PAGE_END,
                           PRTDRV_END_REPLY}));
    EXPECT_EQ(p[2], (Bytes{PRTDRV_JOB_END, PRTDRV_END_REPLY}));
    EXPECT_EQ(Output(), "\rAB\n\nC\n\f\r\r");
}

TEST_F(HostPacketTest, RunsOfEqualCharactersBecomeOneRepeat)
{
    UseDriver(PRTDRV_RawEntry);
    // 254 is the longest short count, 255 takes the long form.
    Print({std::string(300, 'x') + "y", std::string(254, 'a') + "b", std::string(255, 'c') + "d", "\x01\x01"},
          320);
    // A short run is 3, count, character. Count 255 marks the long form with a 16-bit count, low
    // byte first: 300 is 0x012C and goes out as 255, 0x2C, 0x01. A run of exactly 255 needs the
    // long form too, as 255, 0xFF, 0x00. Character 1 would read as the attribute code, so a 0
    // stands before it.
    const Bytes page = Packets().at(1);
    const Bytes expected = {PRTDRV_PAGE_START, PRTDRV_ROWS, 1, 0, 3, 255, 0x2C, 0x01, 'x', 'y', 2,
                            3, 254, 'a', 'b', 2,
                            3, 255, 0xFF, 0x00, 'c', 'd', 2,
                            3, 2, 0, 1, 2,
                            4, PRTDRV_PAGE_END, PRTDRV_END_REPLY};
    EXPECT_EQ(page, expected);
    EXPECT_EQ(Output(), "\r" + std::string(300, 'x') + "y\n" + std::string(254, 'a') + "b\n" +
                            std::string(255, 'c') + "d\n" + ">>\n\f\r\r");
}

TEST_F(HostPacketTest, OffsetColumnsAndLinesOpenEveryRow)
{
    UseDriver(PRTDRV_RawEntry);
    // Two offset lines become two newline codes ahead of the attribute change. Eight offset
    // columns become a run of blanks (3, 8, ' ') at the start of each row. The attribute isn't
    // sent again for the second row because it hasn't changed.
    PRT_State.offsetColumns = 8;
    PRT_State.offsetLines = 2;
    Print({"A", "B"}, 4);
    const Bytes page = Packets().at(1);
    EXPECT_EQ(page, (Bytes{PRTDRV_PAGE_START, PRTDRV_ROWS, 2, 2, 1, 0, 3, 8, ' ', 'A', 2, 3, 8, ' ', 'B', 2, 4,
                           PRTDRV_PAGE_END, PRTDRV_END_REPLY}));
    EXPECT_EQ(Output(), "\r\n\n        A\n        B\n\f\r\r");
    // PRT_State is global, so the offsets are cleared by hand and don't shift later printouts.
    PRT_State.offsetColumns = 0;
    PRT_State.offsetLines = 0;
}

TEST_F(HostPacketTest, ALongPageSplitsIntoContinuationPackets)
{
    UseDriver(PRTDRV_RawEntry);
    std::vector<std::string> rows;
    std::string expected = "\r";
    // Neighbouring characters always differ: the parity term moves by 20 and x % 7 by at most 6.
    // No run forms, so a row takes 100 bytes and its newline, and 400 rows make 40400 bytes, which
    // is more than two packets can hold.
    for (int y = 0; y < 400; ++y) {
        std::string row;
        for (int x = 0; x < 100; ++x)
            row.push_back(char('A' + (x + y) % 2 * 20 + x % 7));
        rows.push_back(row);
        expected += row + "\n";
    }
    Print(rows, 100);
    const std::vector<Bytes> p = Packets();
    ASSERT_GT(p.size(), 4u);
    // The first packet starts the job and the last one ends it, so the loop checks the page
    // packets between them. The allowance of 110 bytes leaves room for one more row of 101 bytes
    // and the closing codes.
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(p[i].size() + 1, 16384u - 1200u + 110u) << "flushed near the limit";
        EXPECT_EQ(p[i][0], i == 1 ? PRTDRV_PAGE_START : PRTDRV_MORE_ROWS);
        // A packet with a continuation behind it closes its cells and asks for no reply. Only the
        // last one ends the page and asks for the driver's answer.
        if (i + 2 < p.size())
            EXPECT_EQ(Bytes(p[i].end() - 2, p[i].end()), (Bytes{PRTDRV_CELL_END, PRTDRV_END_NO_REPLY}));
        else
            EXPECT_EQ(Bytes(p[i].end() - 3, p[i].end()),
                      (Bytes{PRTDRV_CELL_END, PRTDRV_PAGE_END, PRTDRV_END_REPLY}));
    }
    // The split must not show on the device: the rows join without a gap and a single form feed
    // ends the page.
    EXPECT_EQ(Output(), expected + "\f\r\r");
}

TEST_F(HostPacketTest, AnErrorReplyFailsTheJobOnceAndTheEndStillGoes)
{
    UseDriver(PRTDRV_RawEntry);
    failAt_ = 2; // the page packet
    // Cleared so that the text checked below can only come from this job.
    MSG_Line.text[0] = '\0';
    std::vector<std::string> rows(400, std::string(100, 'q'));
    // One odd character a row breaks the run of q into at most two. A row then takes at most 8
    // bytes and the page about 3200, so the whole page is one packet and the second request is the
    // one that fails.
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y][y % 100] = 'r';
    Print(rows, 100);
    EXPECT_STREQ(MSG_Line.text, "#prt_error");
    EXPECT_TRUE(PRT_State.failed);
    const std::vector<Bytes> p = Packets();
    ASSERT_EQ(p.size(), 3u) << "nothing more after the failed packet but the job's end";
    EXPECT_EQ(p[2], (Bytes{PRTDRV_JOB_END, PRTDRV_END_REPLY}));
}

TEST_F(HostPacketTest, PostScriptGoesToItsDriverAsRawDataInPieces)
{
    // The shipped prolog takes the place of the stub from SetUp before UseDriver initialises the
    // print layer.
    std::ifstream prolog(std::string(std::getenv("KV7_SOURCE_DIR")) + "/system/kv7pro.ps", std::ios::binary);
    host.files["/work/kv7pro.ps"] = std::string(std::istreambuf_iterator<char>(prolog), {});
    UseDriver(PRTDRV_PsEntry);
    ASSERT_TRUE(PRT_IsPostScript());
    std::vector<std::string> rows;
    for (int y = 0; y < 300; ++y)
        rows.push_back("row " + std::to_string(y) + std::string(70, char('a' + y % 26)));
    Print(rows, 80);
    const std::vector<Bytes> p = Packets();
    // Each job: its start, the document in pieces, its end.
    std::string job;
    // A job start empties the collected text, so after the loop job and pieces describe the last
    // job, which is what the device is expected to hold.
    size_t pieces = 0;
    for (const Bytes &b : p) {
        if (b == Bytes{PRTDRV_JOB_START, PRTDRV_END_REPLY}) {
            job.clear();
            pieces = 0;
        } else if (b[0] == PRTDRV_RAW_DATA) {
            // The first byte of b is the code and isn't data. The limit of 16381 data bytes and
            // the three bytes of count and code make 16384.
            EXPECT_LE(b.size() - 1, size_t(16381));
            job.append(b.begin() + 1, b.end());
            ++pieces;
        }
    }
    EXPECT_GE(pieces, 2u);
    EXPECT_EQ(p.back(), (Bytes{PRTDRV_JOB_END, PRTDRV_END_REPLY}));
    EXPECT_EQ(Output(), job);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // document begins with the header.
    EXPECT_EQ(Output().rfind("%!PS-Adobe-3.0", 0), 0u);
    EXPECT_NE(Output().find("%%EOF"), std::string::npos);
}

// Builds 'A', n equal graphic cells and 'B'. The plain characters have attribute 0, so the
// attribute must change before the graphic cells and back after them.
std::vector<uint32_t> GraphicRow(uint8_t attribute, int n)
{
    std::vector<uint32_t> row = {'A'};
    for (int i = 0; i < n; ++i)
        row.push_back(3u | uint32_t(attribute) << 8); // the window number 3 in the character
    row.push_back('B');
    return row;
}

struct GraphicCase {
    DriverHandler entry;
    uint8_t attribute;
    int n;
    Bytes cells; // between 'A' and the attribute change back for 'B'
};

TEST_F(HostPacketTest, GraphicCellsAreElementsInTheRowsFormRepeatedOnce)
{
    // A single NEC bitmap element that begins with 0x00 gets a 0 in front, while behind a repeat
    // count it stands bare. The run of 300 shows that elements share the long count of characters:
    // 255, 0x2C, 0x01.
    const GraphicCase cases[] = {
        // RAW: the byte forms.
        {PRTDRV_RawEntry, 0xF8, 40, {1, 0xF8, 3, 40, 0x80}},
        {PRTDRV_RawEntry, 0xF0, 1, {1, 0xF0, 0x80}},
        // NEC: run-coded bitmap cells, planar vector cells.
        {PRTDRV_NecEntry, 0xF8, 40, {1, 0xF8, 3, 40, 0x00}},
        {PRTDRV_NecEntry, 0xF8, 1, {1, 0xF8, 0, 0x00}},
        {PRTDRV_NecEntry, 0xF0, 300, {1, 0xF0, 3, 255, 0x2C, 0x01, 0x08}},
    };
    for (const GraphicCase &c : cases) {
        UseDriver(c.entry);
        PrintCells(GraphicRow(c.attribute, c.n));
        const std::vector<Bytes> p = Packets();
        ASSERT_EQ(p.size(), 3u);
        Bytes expected = {PRTDRV_PAGE_START, PRTDRV_ROWS, 1, 0, 'A'};
        expected.insert(expected.end(), c.cells.begin(), c.cells.end());
        for (uint8_t b : Bytes{1, 0, 'B', 2, 4, PRTDRV_PAGE_END, PRTDRV_END_REPLY})
            expected.push_back(b);
        EXPECT_EQ(p[1], expected) << int(c.attribute) << " x" << c.n;
        EXPECT_FALSE(PRT_State.failed) << "the driver takes the elements";
        // The state word belongs to the driver just closed; the next case may use another entry
        // and must start from 0.
        CallDriver(PRTDRV_CLOSE, {});
        g_word = 0;
    }
    // NEC draws the 40 cells as empty bit images of 15 dot columns, 40 in
    // each of the line's two passes.
    UseDriver(PRTDRV_NecEntry);
    PrintCells(GraphicRow(0xF8, 40));
    const std::string out = Output();
    size_t images = 0;
    // The command's count 0x0F, 0x00 is 15 columns, low byte first. A column has 24 pins in 3
    // bytes, so an empty image is 45 zero bytes. The explicit length keeps the zero byte inside
    // the string.
    const std::string command = std::string("\x1B*\x27\x0F\x00", 5) + std::string(45, '\0');
    for (size_t at = out.find(command); at != std::string::npos; at = out.find(command, at + 1))
        ++images;
    EXPECT_EQ(images, 80u);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Sends the codes to the driver as one job of a single row.
Bytes DriverJob(uint8_t type, const Bytes &cells)
{
    // The whole job travels in one message: its first code becomes the message code and the rest
    // the payload. It goes straight to the driver, so Packets() and calls_ see nothing of it. The
    // caller's cells must begin with the attribute that marks them as graphic.
    Bytes job = {PRTDRV_SELECT_TYPE, type, PRTDRV_JOB_START, PRTDRV_PAGE_START, PRTDRV_ROWS};
    job.insert(job.end(), cells.begin(), cells.end());
    for (uint8_t b : Bytes{PRTDRV_CELL_NEWLINE, PRTDRV_CELL_END, PRTDRV_PAGE_END, PRTDRV_JOB_END, PRTDRV_END_REPLY})
        job.push_back(b);
    Bytes codes(job.begin() + 1, job.end());
    return CallDriver(job[0], codes);
}

TEST_F(HostPacketTest, BitmapCellsEncodeToTheDotsTheDriversPrint)
{
    // One plane of 8 by 16 pixels.
    std::vector<uint8_t> data(6 * 16 + 1, 0);
    // The factor 37 is odd, so the 16 rows all differ and a swapped or lost row shows up. Row 1,
    // for example, is 0x81 ^ 0x25 = 0xA4.
    for (int r = 0; r < 16; ++r)
        data[size_t(r)] = uint8_t(0x81 ^ (r * 37));
    PrintBitmapCell cell;
    cell.data = data.data();
    cell.bytes = data.size();
    cell.planeMask = 0x41;
    cell.pixelColumns = 8;
    cell.pixelRows = 16;

    // LJ rows: 8 dots by 16 rows, the pixels one to one.
    UseDriver(PRTDRV_LjEntry);
    PRT_BeginHostPacket();
    PRT_EncodeBitmapCell(cell);
    // The repeat is asked for after the cell is encoded, yet its codes end up in front of the
    // element, as the check on the first three bytes shows.
    PRT_EmitRepeatRun(2);
    Bytes element = PRT_HostPacketBytes();
    ASSERT_GE(element.size(), 3u);
    EXPECT_EQ(Bytes(element.begin(), element.begin() + 3), (Bytes{PRTDRV_CELL_REPEAT, 2, 0x01}));
    EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8}, element})), Bytes{});
    const std::string out = Output();
    const std::string head = "\x1B*t100R\x1B&a0V\x1B*r1A";
    size_t images = 0;
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        ++images;
        std::vector<uint8_t> rows;
        size_t p = at + head.size();
        // A raster row takes 7 bytes: a five-byte command and two bytes of dots. The cell's 8 dots
        // are the top bits of that 16-bit word. The 17th row is stepped over without being
        // compared.
        for (int r = 0; r < 17; ++r, p += 7) {
            const uint16_t bits = uint16_t((uint8_t(out[p + 5]) << 8) | uint8_t(out[p + 6]));
            uint8_t v = 0;
            for (int d = 0; d < 8; ++d)
                if ((bits & (0x8000 >> d)) != 0)
                    v |= uint8_t(0x80 >> d);
            if (r < 16)
                rows.push_back(v);
        }
        EXPECT_EQ(rows, std::vector<uint8_t>(data.begin(), data.begin() + 16));
    }
    EXPECT_EQ(images, 2u) << "the repeat prints the cell twice";
    CallDriver(PRTDRV_CLOSE, {});
    g_word = 0;

    // NEC P5D: 15 dots by 30 rows; a full first pixel row becomes dot rows
    // 0 and 1 over all 15 dot columns.
    std::fill(data.begin(), data.end(), 0);
    // Here 16 pixel rows spread over 30 dot rows and 8 pixel columns over 15 dot columns. Dot rows
    // 0 and 1 are the top two pins, so every column of the first image reads C0 00 00.
    data[0] = 0xFF;
    UseDriver(PRTDRV_NecEntry);
    PRT_BeginHostPacket();
    PRT_EncodeBitmapCell(cell);
    element = PRT_HostPacketBytes();
    EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8}, element})), Bytes{});
    const std::string nec = Output();
    const size_t image = nec.find(std::string("\x1B*\x27\x0F\x00", 5));
    ASSERT_NE(image, std::string::npos);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(nec.substr(image + 5 + size_t(3 * k), 3), std::string("\xC0\x00\x00", 3)) << k;
}

TEST_F(HostPacketTest, BitmapCellsInTheByteFormAreOneByte)
{
    struct Case {
        uint8_t mask, text, firstRow;
        uint8_t element;
        const char *printed;
    };
    const Case cases[] = {
        {0x41, 0, 0x10, 0x81, "#"},  // the highest plane has dots
        {0x41, 0, 0x00, 0x80, " "},  // it is empty
        {0x40, 0, 0x10, 0x80, " "},  // no plane selected
        {0xC1, 'Z', 0x10, 'Z', "Z"}, // the text byte wins
    };
    for (const Case &c : cases) {
        UseDriver(PRTDRV_RawEntry);
        std::vector<uint8_t> data(6 * 16 + 1, 0);
        // The dot goes into pixel row 3, so the byte form has to look past the top row to find it.
        data[3] = c.firstRow;
        PrintBitmapCell cell;
        cell.data = data.data();
        cell.bytes = data.size();
        cell.planeMask = c.mask;
        cell.text = c.text;
        PRT_BeginHostPacket();
        PRT_EncodeBitmapCell(cell);
        EXPECT_EQ(PRT_HostPacketBytes(), Bytes{c.element}) << int(c.mask);
        EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8}, PRT_HostPacketBytes()})), Bytes{});
        EXPECT_EQ(Output(), std::string("\r") + c.printed + "\n\f\r\r") << int(c.mask);
        CallDriver(PRTDRV_CLOSE, {});
        g_word = 0;
    }
}

TEST_F(HostPacketTest, VectorCellsEncodeToTheLevelsTheDriversPrint)
{
    struct Case {
        DriverHandler entry;
        PrintVectorCell cell;
        Bytes element;
    };
    // Bytes 0, 1 and 2 of the element carry the code bits 1, 2 and 4, with pixel column 0 in the
    // top bit. Setting 0x80 in bytes 0 and 1 thus gives column 0 the code 1 + 2 = 3, and RAW sends
    // 0x80 plus the code, 0x83.
    PrintVectorCell low;   // code 3 (planes 1 and 2) in pixel column 0
    low.element[0] = low.element[1] = 0x80;
    PrintVectorCell two = low; // and in column 5: code 3 twice gives 4
    two.element[0] = two.element[1] = 0x84;
    PrintVectorCell text; // a text byte alone
    text.element[7] = 'Q';
    PrintVectorCell high; // code 4 (plane 4) wins over code 3
    high = low;
    high.element[2] = 0x01;
    // In the NEC form of the low cell, the header is followed by one 32-bit word for each of the
    // two planes, low byte first. Both are 0x00C00000, which is bits 23 and 22.
    const Case cases[] = {
        {PRTDRV_RawEntry, low, {0x83}},
        {PRTDRV_RawEntry, two, {0x84}},
        {PRTDRV_RawEntry, text, {'Q'}},
        {PRTDRV_RawEntry, high, {0x84}},
        // NEC P5D: 15 dots, pixel column 0 covers dots 0 and 1 (bits 23, 22).
        {PRTDRV_NecEntry, low, {0x0B, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0xC0, 0x00}},
        {PRTDRV_NecEntry, text, {0x88, 'Q'}},
    };
    for (const Case &c : cases) {
        UseDriver(c.entry);
        PRT_BeginHostPacket();
        PRT_EncodeVectorCell(c.cell);
        EXPECT_EQ(PRT_HostPacketBytes(), c.element);
        EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF0}, PRT_HostPacketBytes()})), Bytes{});
        CallDriver(PRTDRV_CLOSE, {});
        g_word = 0;
    }
    // Through NEC the low level prints its pins in dot columns 0 and 1.
    UseDriver(PRTDRV_NecEntry);
    PRT_BeginHostPacket();
    PRT_EncodeVectorCell(low);
    EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF0}, PRT_HostPacketBytes()})), Bytes{});
    const std::string out = Output();
    const size_t image = out.find(std::string("\x1B*\x27\x0F\x00", 5));
    ASSERT_NE(image, std::string::npos);
    // Nine bytes are three dot columns. Columns 0 and 1 have the top 19 pins set (8 + 8 + 3), and
    // column 2 is blank because the next pixel column is empty.
    EXPECT_EQ(out.substr(image + 5, 9), std::string("\xFF\xFF\xE0\xFF\xFF\xE0\x00\x00\x00", 9));
    // RAW prints the byte form through its level table.
    CallDriver(PRTDRV_CLOSE, {});
    g_word = 0;
    UseDriver(PRTDRV_RawEntry);
    PRT_BeginHostPacket();
    PRT_EncodeVectorCell(low);
    EXPECT_EQ(DriverJob(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF0}, PRT_HostPacketBytes()})), Bytes{});
    EXPECT_EQ(Output(), "\r|\n\f\r\r");
}

TEST_F(HostPacketTest, QueryTakesTheRowsOfEveryPrinterDriver)
{
    // Nothing is printed here, so the entry is set directly instead of through UseDriver, and
    // DriverRows asks the driver for its types.
    g_entry = PRTDRV_NecEntry;
    ASSERT_EQ(Configure("DEV=" + device_), Bytes{});
    const std::vector<PrinterDriver> d = DriverRows();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].entries.size(), 8u);
    EXPECT_STREQ(d[0].entries[7].name, "P9LQC");
    const std::vector<PrintTypeRow> list = PRT_BuildPrinterList(d, PRT_FileTypes());
    ASSERT_EQ(list.size(), 8u);
    // The selectable row carries the slot of the driver it came from, which ties a chosen type to
    // the host row its packets go to.
    EXPECT_EQ(list[0].output, uint32_t(kSlot));
}

} // namespace
