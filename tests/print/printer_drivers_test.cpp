// The host printer drivers on their own: configuration keywords, identify
// replies, golden byte streams of RAW, NEC, LJ and PS jobs, requests that
// end early or carry codes without meaning, the bounded run lists, and
// decoders that read NEC bit images and PCL rasters back into dot patterns.
#include <gtest/gtest.h>

#include "host/hostfw.h"
#include "print/host/prtdrv.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the four printer drivers directly through their entry functions, without the printing
// core above them. A Row stands for one configured printer: it packs codes into a request, keeps
// the driver's data word between requests and reads back what reached the device file. Most tests
// configure a Row, send one complete Job and compare the output byte for byte; the image tests
// decode the dots again instead. The order is fixed: a device must be configured before a job can
// start, and a job must be open before data is accepted.
struct Driver {
    const char *name;
    DriverHandler entry;
};

const Driver kDrivers[] = {
    {"RAW", PRTDRV_RawEntry},
    {"NEC", PRTDRV_NecEntry},
    {"LJ", PRTDRV_LjEntry},
    {"PS", PRTDRV_PsEntry},
};

// One driver row: its data word, the device file, the requests.
class Row {
public:
    // The process id keeps parallel test runs apart, but rows with the same tag share one path.
    // Rows alive at the same time therefore need different tags as soon as more than one of them
    // runs a job. A leftover file is removed first, because DeviceExists is used to tell whether a
    // job has started.
    explicit Row(DriverHandler entry, const std::string &tag = "out") : entry_(entry)
    {
        device_ = (fs::temp_directory_path() / ("kv7-prtdrv-" + std::to_string(getpid()) + "-" + tag)).string();
        fs::remove(device_);
    }
    ~Row()
    {
        // The close request goes out while the data word still exists, and before the device file
        // is removed.
        Send({PRTDRV_CLOSE});
        fs::remove(device_);
    }
    // A copy would share the driver's data word, send a second close for it and remove the same
    // file again.
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    // The reply's length and data.
    Bytes Send(const Bytes &codes)
    {
        // A request is a 16-bit count followed by that many codes. The eight bytes of 0xEE behind
        // them are not counted, so a driver that reads past the end meets filler instead of zeros
        // that might pass for valid data.
        std::vector<uint8_t> message(codes.size() + 2 + 8, 0xEE);
        HOST_PutU16(message.data(), uint16_t(codes.size()));
        std::copy(codes.begin(), codes.end(), message.begin() + 2);
        // The reply has the same form, a 16-bit length and then the data. The 0xEE filling makes a
        // byte that was counted but not written show up in a comparison. There is room for 16998
        // data bytes.
        std::vector<uint8_t> reply(17000, 0xEE);
        entry_(message.data(), reply.data(), &data_, nullptr);
        const uint16_t n = HOST_GetU16(reply.data());
        return Bytes(reply.begin() + 2, reply.begin() + 2 + n);
    }
    Bytes Configure(const std::string &line)
    {
        // The line travels with a terminating zero. An empty reply means that it was accepted; a
        // refusal comes back as the text reply "syntax error".
        Bytes codes = {PRTDRV_CONFIG};
        codes.insert(codes.end(), line.begin(), line.end());
        codes.push_back(0);
        return Send(codes);
    }
    void UseDevice() { ASSERT_TRUE(Configure("DEV=" + device_).empty()); }
    std::string Output() const
    {
        // Binary mode keeps CR and LF as they were written. A device file that does not exist
        // reads as an empty string.
        std::ifstream in(device_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool DeviceExists() const { return fs::exists(device_); }
    const std::string &Device() const { return device_; }

private:
    DriverHandler entry_;
    // The driver's own word, passed by address with each request. It starts at zero, and the
    // configuration of one request reaches the next through it.
    uint64_t data_ = 0;
    std::string device_;
};

// A job around cells: type, job start, page start, rows, page end, job end.
Bytes Job(uint8_t type, const Bytes &cells)
{
    // The whole job is one request, so the output is complete when Send returns. The type is
    // selected before the job starts, because the start sequence depends on it. Cells that need a
    // byte with a code's value must put PRTDRV_CELL_ESCAPE before it.
    Bytes b = {PRTDRV_SELECT_TYPE, type, PRTDRV_JOB_START, PRTDRV_PAGE_START, PRTDRV_ROWS};
    b.insert(b.end(), cells.begin(), cells.end());
    b.insert(b.end(), {PRTDRV_CELL_END, PRTDRV_PAGE_END, PRTDRV_JOB_END, PRTDRV_END_REPLY});
    return b;
}

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A failed request answers with two data bytes of 0xFF, which differs from the empty reply of a
// successful one.
const Bytes kError = {0xFF, 0xFF};

Bytes TextReply(const char *text)
{
    // Text replies are 32 bytes long: two zero bytes, the text from offset 2, and zeros up to the
    // end.
    Bytes b(32, 0);
    std::memcpy(b.data() + 2, text, std::strlen(text));
    return b;
}

// ---- Common part -------------------------------------------------------------

struct KeywordCase {
    const char *line;
    bool taken;
};

TEST(PrinterDriverCommon, KeywordsMatchExactlyOrAreSyntaxErrors)
{
    // Blanks around a value, lower case and an empty line are refused, while DEV= with nothing
    // behind it is accepted. Each case gets a new Row, so no earlier line can influence the
    // result.
    const KeywordCase cases[] = {
        {"EOL=CR", true},   {"EOL=LF", true},       {"EOL=CRLF", true},  {"EOL= CR", false},
        {"EOL=CR ", false}, {"eol=CR", false},      {"DEV=/dev/null", true}, {"DEV=", true},
        {"SPOOL=lp -d x", true}, {"", false},
    };
    for (const Driver &d : kDrivers)
        for (const KeywordCase &c : cases) {
            Row row(d.entry);
            EXPECT_EQ(row.Configure(c.line), c.taken ? Bytes{} : TextReply("syntax error"))
                << d.name << " '" << c.line << "'";
        }
}

TEST(PrinterDriverCommon, OwnKeywordsBelongToTheirDriverOnly)
{
    // The three rows share one device path, which does no harm here because none of them starts a
    // job.
    Row nec(PRTDRV_NecEntry), lj(PRTDRV_LjEntry), raw(PRTDRV_RawEntry);
    EXPECT_EQ(nec.Configure("NOR"), Bytes{});
    EXPECT_EQ(nec.Configure("NORMAL"), Bytes{}); // the line begins with the three letters
    EXPECT_EQ(nec.Configure("IBM"), TextReply("syntax error"));
    EXPECT_EQ(lj.Configure("IBM"), Bytes{});
    EXPECT_EQ(lj.Configure("NOR"), TextReply("syntax error"));
    EXPECT_EQ(raw.Configure("NOR"), TextReply("syntax error"));
}

TEST(PrinterDriverCommon, WithoutConfigurationNoIdentifyAndNoJob)
{
    for (const Driver &d : kDrivers) {
        Row row(d.entry);
        // An unconfigured row answers identify with an empty reply, but a job start with the error
        // reply.
        EXPECT_EQ(row.Send({PRTDRV_IDENTIFY}), Bytes{}) << d.name;
        EXPECT_EQ(row.Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), kError) << d.name;
    }
}

TEST(PrinterDriverCommon, JobWithoutDeviceOrUnwritableDeviceFails)
{
    for (const Driver &d : kDrivers) {
        Row row(d.entry);
        ASSERT_EQ(row.Configure("EOL=CR"), Bytes{});
        EXPECT_EQ(row.Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), kError) << d.name << ": no DEV=";
        // Configuring a path that cannot be opened succeeds; the failure appears only at the job
        // start, when the device is opened.
        ASSERT_EQ(row.Configure("DEV=/nonexistent-folder/kv7/out.prn"), Bytes{});
        EXPECT_EQ(row.Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), kError) << d.name << ": cannot open";
    }
}

struct IdentifyCase {
    DriverHandler entry;
    // The reply is a header of 64 bytes, 64 bytes for each row and a closing zero: two rows give
    // 64 + 2 * 64 + 1 = 193, no rows give 65.
    size_t length;
    uint8_t b1, b2;
    const char *name;
    int rows;
    const char *firstRow, *lastRow;
    uint8_t lastCols, lastLines;
};

TEST(PrinterDriverCommon, IdentifyRepliesListTheDriversPrinters)
{
    const IdentifyCase cases[] = {
        {PRTDRV_RawEntry, 193, 0x10, 0x14, "RAW Printer", 2, "RAW", "IBM", 80, 66},
        {PRTDRV_NecEntry, 577, 0x11, 0x16, "NEC Printer", 8, "P5D", "P9LQC", 200, 66},
        {PRTDRV_LjEntry, 449, 0x11, 0x17, "HP LaserJet+", 6, "LJP", "LJLX", 255, 70},
        {PRTDRV_PsEntry, 65, 0x12, 0x10, "PostScript", 0, nullptr, nullptr, 0, 0},
    };
    for (const IdentifyCase &c : cases) {
        Row row(c.entry);
        row.UseDevice();
        const Bytes id = row.Send({PRTDRV_IDENTIFY});
        ASSERT_EQ(id.size(), c.length) << c.name;
        EXPECT_EQ(id[0], '0');
        EXPECT_EQ(id[1], c.b1);
        EXPECT_EQ(id[2], c.b2);
        EXPECT_STREQ(reinterpret_cast<const char *>(id.data() + 3), c.name);
        EXPECT_EQ(id.back(), 0);
        // A driver without rows has null names in the table, which must not reach the comparisons
        // below.
        if (c.rows == 0)
            continue;
        EXPECT_STREQ(reinterpret_cast<const char *>(id.data() + 64 + 16), c.firstRow);
        // Rows count from 1 and row r starts at 64 * r, directly behind the header. Its first byte
        // repeats the row number, columns and lines are at offsets 2 and 3, and the name is at 16.
        const uint8_t *last = id.data() + 64 * size_t(c.rows);
        EXPECT_EQ(last[0], c.rows);
        EXPECT_STREQ(reinterpret_cast<const char *>(last + 16), c.lastRow);
        EXPECT_EQ(last[2], c.lastCols);
        EXPECT_EQ(last[3], c.lastLines);
        EXPECT_EQ(id[64 + 1], 1) << "the first row is flagged";
    }
}

TEST(PrinterDriverCommon, RowParametersTellTheCoreHowToEncodeGraphics)
{
    Row raw(PRTDRV_RawEntry), nec(PRTDRV_NecEntry), lj(PRTDRV_LjEntry);
    raw.UseDevice();
    nec.UseDevice();
    lj.UseDevice();
    const Bytes r = raw.Send({PRTDRV_IDENTIFY}), n = nec.Send({PRTDRV_IDENTIFY}), l = lj.Send({PRTDRV_IDENTIFY});
    // The seven bytes at offsets 4 to 10 of a row are its graphics parameters. The first two lines
    // read rows 1 and 2 of RAW, the next two rows 3 and 7 of NEC, and the last one row 6 of LJ.
    EXPECT_EQ(Bytes(r.begin() + 64 + 4, r.begin() + 64 + 11), (Bytes{1, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(Bytes(r.begin() + 128 + 4, r.begin() + 128 + 11), (Bytes{1, 1, 0, 0, 1, 1, 3}));
    EXPECT_EQ(Bytes(n.begin() + 3 * 64 + 4, n.begin() + 3 * 64 + 11), (Bytes{21, 30, 21, 1, 14, 30, 255}));
    EXPECT_EQ(Bytes(n.begin() + 7 * 64 + 4, n.begin() + 7 * 64 + 11), (Bytes{21, 30, 14, 1, 21, 30, 255}));
    EXPECT_EQ(Bytes(l.begin() + 6 * 64 + 4, l.begin() + 6 * 64 + 11), (Bytes{8, 16, 8, 1, 8, 16, 255}));
    EXPECT_STREQ(reinterpret_cast<const char *>(l.data() + 6 * 64 + 32), "HP-LJ+ LANDSCAPE 24CPI");
}

TEST(PrinterDriverCommon, CodesWithoutMeaningAnswerEmptyAndStopReading)
{
    // The job start behind the code must not run: the device stays absent.
    for (const Driver &d : kDrivers)
        for (uint8_t code : {uint8_t(12), uint8_t(17), uint8_t(255)}) {
            Row row(d.entry);
            row.UseDevice();
            EXPECT_EQ(row.Send({code, PRTDRV_JOB_START, PRTDRV_END_REPLY}), Bytes{}) << d.name << " " << int(code);
            EXPECT_FALSE(row.DeviceExists()) << d.name << " " << int(code);
        }
    // PS is left out because raw data is how its documents arrive; for the other three drivers the
    // code has no meaning and ends the request before the job start.
    for (DriverHandler entry : {PRTDRV_RawEntry, PRTDRV_NecEntry, PRTDRV_LjEntry}) {
        Row row(entry);
        row.UseDevice();
        EXPECT_EQ(row.Send({PRTDRV_RAW_DATA, PRTDRV_JOB_START}), Bytes{});
        EXPECT_FALSE(row.DeviceExists());
    }
}

TEST(PrinterDriverCommon, StatusInsideARequestAddsItsByteAndGoesOn)
{
    for (const Driver &d : kDrivers) {
        Row row(d.entry);
        row.UseDevice();
        // Bytes{0} is one byte of value zero, not an empty reply.
        EXPECT_EQ(row.Send({PRTDRV_STATUS, PRTDRV_END_REPLY}), Bytes{0}) << d.name;
    }
    Row raw(PRTDRV_RawEntry);
    raw.UseDevice();
    EXPECT_EQ(raw.Send({PRTDRV_STATUS, PRTDRV_JOB_START, PRTDRV_END_REPLY}), Bytes{0});
    EXPECT_TRUE(raw.DeviceExists());
}

TEST(PrinterDriverCommon, RequestsEndingInsideACodeStopThere)
{
    // Each request breaks off where a further byte is due. In the fourth, 255 announces a 16-bit
    // count of which only the low byte is there. A driver that read on would take the filler
    // behind the request as the rest.
    const Bytes cut[] = {
        {PRTDRV_SELECT_TYPE},
        {PRTDRV_JOB_START, PRTDRV_ROWS, 'A'},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_REPEAT},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_REPEAT, 255, 0x10},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_ESCAPE},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_ATTRIBUTE},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_ATTRIBUTE, 0xF8, 0x01, 0x00},
        {PRTDRV_JOB_START, PRTDRV_ROWS, PRTDRV_CELL_ATTRIBUTE, 0xF0, 0x09, 0x01},
    };
    for (const Driver &d : kDrivers)
        for (const Bytes &b : cut) {
            Row row(d.entry);
            row.UseDevice();
            EXPECT_NE(row.Send(b), kError) << d.name;
        }
}

TEST(PrinterDriverCommon, SpoolCommandStartsAfterEachJob)
{
    std::vector<std::string> started;
    // Only a lambda without captures converts to a plain function pointer, so it reaches the local
    // list through this static pointer.
    static std::vector<std::string> *record = nullptr;
    record = &started;
    auto keep = PRTDRV_StartCommand;
    PRTDRV_StartCommand = [](const char *line) {
        record->push_back(line);
        return 0;
    };
    {
        Row row(PRTDRV_RawEntry);
        row.UseDevice();
        ASSERT_EQ(row.Configure("SPOOL=lp -d \"office printer\" " + row.Device()), Bytes{});
        EXPECT_EQ(row.Send(Job(1, Text("A"))), Bytes{});
        EXPECT_EQ(row.Send(Job(1, Text("B"))), Bytes{});
        // One start for each of the two jobs, with the line passed on unchanged, quotes included.
        EXPECT_EQ(started, (std::vector<std::string>(2, "lp -d \"office printer\" " + row.Device())));
    }
    PRTDRV_StartCommand = keep;
}

TEST(PrinterDriverCommon, SpoolCommandRunsAsAProcessWithItsWords)
{
    const fs::path dir = fs::temp_directory_path() / ("kv7-spool-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path stub = dir / "stub.sh", record = dir / "argv.txt";
    {
        // The inner scope closes the script before it is run. Streaming a path writes it in double
        // quotes, so the shell sees "path".tmp and joins the two parts. The script fills the
        // temporary file first and renames it last, so the record exists only once it is complete.
        std::ofstream s(stub);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".tmp\nmv " << record
          << ".tmp " << record << "\n";
    }
    fs::permissions(stub, fs::perms::owner_all);
    Row row(PRTDRV_PsEntry);
    row.UseDevice();
    ASSERT_EQ(row.Configure("SPOOL=" + stub.string() + " -d \"two words\" " + row.Device()), Bytes{});
    // Job start and job end go in separate requests because PS acts only on the first code of a
    // request.
    EXPECT_EQ(row.Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), Bytes{});
    EXPECT_EQ(row.Send({PRTDRV_JOB_END, PRTDRV_END_REPLY}), Bytes{});
    // The command is not waited for: wait for its record here.
    for (int i = 0; i < 2000 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above lasts about ten seconds at most. If the record never appears, an empty string
    // is read here and the comparison fails instead of the test hanging.
    std::ifstream in(record);
    const std::string got(std::istreambuf_iterator<char>(in), {});
    // The quotes hold "two words" together as one argument and are themselves removed.
    EXPECT_EQ(got, "-d\ntwo words\n" + row.Device() + "\n");
    fs::remove_all(dir);
}

TEST(PrinterDriverCommon, DeviceMayBeAFifo)
{
    const fs::path fifo = fs::temp_directory_path() / ("kv7-prtdrv-fifo-" + std::to_string(getpid()));
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader has to run beside the job, because opening a pipe blocks until the other end is
    // open too. The string belongs to the thread until join.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    {
        // The checks in this block must not be ASSERTs: returning while the reader is still
        // joinable would end the whole program. Leaving the block closes the row before the reader
        // is joined.
        Row row(PRTDRV_RawEntry);
        EXPECT_EQ(row.Configure("DEV=" + fifo.string()), Bytes{});
        EXPECT_EQ(row.Configure("EOL=LF"), Bytes{});
        EXPECT_EQ(row.Send(Job(1, Cat({Text("to the pipe"), {PRTDRV_CELL_NEWLINE}}))), Bytes{});
    }
    // Should the job not have opened the pipe, a writer of our own lets the
    // reader finish (when it has, there is no reader left and this fails).
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        close(unblock);
    reader.join();
    EXPECT_EQ(received, "\rto the pipe\n\f\r\r");
    // The row removes only its own default path, so the pipe is removed here.
    fs::remove(fifo);
}

// ---- RAW ---------------------------------------------------------------------

struct EolCase {
    const char *keyword;
    const char *lineEnd;
};

TEST(RawPrinter, LinesEndExactlyWithTheConfiguredBytes)
{
    // No text mode: an LF goes out alone, never as CR LF.
    const EolCase cases[] = {{nullptr, "\r\n"}, {"EOL=CRLF", "\r\n"}, {"EOL=CR", "\r"}, {"EOL=LF", "\n"}};
    for (const EolCase &c : cases) {
        Row row(PRTDRV_RawEntry);
        row.UseDevice();
        // The case without a keyword sends no EOL line and so shows the default, CR LF.
        if (c.keyword) {
            ASSERT_EQ(row.Configure(c.keyword), Bytes{});
        }
        EXPECT_EQ(row.Send(Job(1, Cat({Text("AB"), {PRTDRV_CELL_NEWLINE}, Text("C"), {PRTDRV_CELL_NEWLINE}}))),
                  Bytes{});
        EXPECT_EQ(row.Output(), std::string("\rAB") + c.lineEnd + "C" + c.lineEnd + "\f\r\r")
            << (c.keyword ? c.keyword : "default");
    }
}

TEST(RawPrinter, RunsOfBlanksPrintExceptBeforeTheLineEnd)
{
    Row row(PRTDRV_RawEntry);
    row.UseDevice();
    ASSERT_EQ(row.Configure("EOL=LF"), Bytes{});
    // A count byte of 255 is followed by a 16-bit count, low byte first: 0x2C, 0x01 is 300. The
    // 300 blanks before B are printed and the 300 before the line end are dropped. The last three
    // have the underline attribute, so they stay even at the line end and print as underscores.
    const Bytes cells = Cat({Text("A"), {PRTDRV_CELL_REPEAT, 255, 0x2C, 0x01, ' '}, Text("B"),
                             {PRTDRV_CELL_REPEAT, 255, 0x2C, 0x01, ' ', PRTDRV_CELL_NEWLINE},
                             {PRTDRV_CELL_ATTRIBUTE, 1, PRTDRV_CELL_REPEAT, 3, ' ', PRTDRV_CELL_NEWLINE}});
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    EXPECT_EQ(row.Output(), "\rA" + std::string(300, ' ') + "B\n___\n\f\r\r");
}

struct RawCharCase {
    uint8_t type;
    Bytes cells;
    std::string out;
};

TEST(RawPrinter, CharactersGoThroughTheTypesTable)
{
    // PRTDRV_CELL_ESCAPE makes the next byte a character even where its value is a cell code, as
    // with 0 and 3. The same cells go through types 1 and 2 to show that each has its own table:
    // box elements become + and * in type 1, but bytes such as 0xDA in type 2.
    const RawCharCase cases[] = {
        {1, {PRTDRV_CELL_ESCAPE, 3, PRTDRV_CELL_ESCAPE, 0, 'x', 31}, "+*xv"},
        {2, {PRTDRV_CELL_ESCAPE, 3, PRTDRV_CELL_ESCAPE, 0, 'x', 31}, "\xDA\x04x\xFB"},
        {1, {127, 128, 164, 165, 224, 225, 211, 212, 214, 155}, ".CnNasu..*"},
        {2, {127, 224, 210, 211, 128}, " \x06\xB5\xE6\x80"},
        // Double width: the glyph and a filler, the next cell swallowed; a
        // double-width cell at the line's end prints only the filler.
        {1, {PRTDRV_CELL_ATTRIBUTE, 101, 'A', 'x', 'B'}, "A__"},
        {1, {PRTDRV_CELL_ATTRIBUTE, 100, 'W', 'x', 'Y', 'z'}, "W Y "},
        {1, {PRTDRV_CELL_ATTRIBUTE, 100, PRTDRV_CELL_REPEAT, 4, 'Q'}, "Q Q "},
    };
    for (const RawCharCase &c : cases) {
        Row row(PRTDRV_RawEntry);
        row.UseDevice();
        ASSERT_EQ(row.Configure("EOL=LF"), Bytes{});
        EXPECT_EQ(row.Send(Job(c.type, c.cells)), Bytes{});
        EXPECT_EQ(row.Output(), "\r" + c.out + "\f\r\r") << int(c.type) << " " << c.out;
    }
}

// ---- NEC ---------------------------------------------------------------------

std::string Esc(std::initializer_list<int> bytes)
{
    // Built byte by byte because the sequences contain zeros, at which a string literal would end.
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

struct NecInitCase {
    uint8_t type;
    uint8_t pitch, quality;
};

TEST(NecPrinter, EachTypeSetsPitchAndQuality)
{
    // Types 5 to 8 repeat the settings of 1 to 4: even types set quality 1, and types 3, 4, 7 and
    // 8 set pitch 4.
    const NecInitCase cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 4, 0}, {4, 4, 1},
                                 {5, 1, 0}, {6, 1, 1}, {7, 4, 0}, {8, 4, 1}};
    for (const NecInitCase &c : cases) {
        Row row(PRTDRV_NecEntry);
        row.UseDevice();
        EXPECT_EQ(row.Send(Job(c.type, Cat({Text("A"), {PRTDRV_CELL_NEWLINE}}))), Bytes{});
        EXPECT_EQ(row.Output(), Esc({'\r', 27, '@', 27, '!', c.pitch, 27, 'x', c.quality}) + "A\r\n" + "\f\r" +
                                    Esc({27, '@', '\r'}))
            << int(c.type);
    }
}

TEST(NecPrinter, StylesSwitchOnlyOnAChange)
{
    Row row(PRTDRV_NecEntry);
    row.UseDevice();
    // 1: underline, 3: underline and double strike, 0: plain.
    const Bytes cells = {PRTDRV_CELL_ATTRIBUTE, 1, 'a', 'b', PRTDRV_CELL_ATTRIBUTE, 3, 'c',
                         PRTDRV_CELL_ATTRIBUTE, 0, 'd', PRTDRV_CELL_NEWLINE};
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string init = Esc({'\r', 27, '@', 27, '!', 1, 27, 'x', 0});
    // Going from 1 to 3 sends only ESC G, because the underline is already on; going to 0 ends
    // both styles.
    EXPECT_EQ(row.Output(), init + Esc({27, '-', 1}) + "ab" + Esc({27, 'G'}) + "c" + Esc({27, '-', 0, 27, 'H'}) +
                                "d\r\n\f\r" + Esc({27, '@', '\r'}));
}

TEST(NecPrinter, LineDrawingCharactersPrintWithoutUnderlineAndSubscript)
{
    Row row(PRTDRV_NecEntry);
    row.UseDevice();
    // 110: the line-drawing table with underline and small print; 3 and
    // 0xC5 are box elements.
    const Bytes cells = {PRTDRV_CELL_ATTRIBUTE, 110, PRTDRV_CELL_ESCAPE, 3, 'A', 0xC5, PRTDRV_CELL_NEWLINE};
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string init = Esc({'\r', 27, '@', 27, '!', 1, 27, 'x', 0});
    // The attribute is set before the first cell, yet underline and subscript start only at the A
    // and end again before the next box element.
    EXPECT_EQ(row.Output(), init + "\xDA" + Esc({27, '-', 1, 27, 'S', 1}) + "A" + Esc({27, '-', 0, 27, 'T'}) +
                                "\xC4" + "\r\n\f\r" + Esc({27, '@', '\r'}));
}

// A bitmap element: mask, one plane's run list for the rows, the overlay.
Bytes BitmapElement(const std::vector<std::pair<int, uint32_t>> &rows, int overlay = -1)
{
    // Bit 0x01 announces one plane and 0x80 the overlay character behind the run list. Each row is
    // its own run: a count of 1, the row number and 32 dot bits, low byte first, so row 12 with
    // 0x1234 becomes 1, 12, 0x34, 0x12, 0, 0. The pair 0x00, 0xFF ends the list. No overlay is -1,
    // since 0 is a possible character.
    Bytes e = {uint8_t(0x01 | (overlay >= 0 ? 0x80 : 0))};
    for (const auto &[row, bits] : rows) {
        e.push_back(1);
        e.push_back(uint8_t(row));
        for (int k = 0; k < 4; ++k)
            e.push_back(uint8_t(bits >> (8 * k)));
    }
    e.insert(e.end(), {0x00, 0xFF});
    if (overlay >= 0)
        e.push_back(uint8_t(overlay));
    return e;
}

// The dot rows an ESC '*' bit image of n columns (3 bytes each) stands for,
// each row with one bit per column (the first column in bit n - 1).
std::vector<uint32_t> DecodeBitImage(const std::string &bytes, size_t at, int n)
{
    // Each column has three bytes from top to bottom, with the highest bit uppermost. For n = 30,
    // the value 0x20 in the third byte of column 1 is row 16 + 2 = 18, bit 28.
    std::vector<uint32_t> rows(24, 0);
    for (int k = 0; k < n; ++k)
        for (int b = 0; b < 3; ++b) {
            const uint8_t v = uint8_t(bytes[at + size_t(3 * k + b)]);
            for (int bit = 0; bit < 8; ++bit)
                if ((v & (0x80 >> bit)) != 0)
                    rows[size_t(8 * b + bit)] |= 1u << (n - 1 - k);
        }
    return rows;
}

TEST(NecPrinter, BitmapCellDecodesBackToItsDotPattern)
{
    Row row(PRTDRV_NecEntry);
    row.UseDevice();
    const std::vector<std::pair<int, uint32_t>> dots = {{0, 0x4001}, {7, 0x7FFF}, {12, 0x1234}, {23, 0x2AAA}};
    const Bytes cells = Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 1}, BitmapElement(dots)});
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string out = row.Output();
    // ESC * is followed by the mode and the column count, low byte first, which makes five bytes
    // before the first column.
    const size_t image = out.find(Esc({27, '*', 39, 15, 0}));
    ASSERT_NE(image, std::string::npos);
    std::vector<uint32_t> want(24, 0);
    for (const auto &[r, bits] : dots)
        want[size_t(r)] = bits & 0x7FFF;
    EXPECT_EQ(DecodeBitImage(out, image + 5, 15), want);
}

TEST(NecPrinter, LowerRowsAndOverlaysPrintInTheSecondPass)
{
    for (bool nor : {false, true}) {
        Row row(PRTDRV_NecEntry);
        row.UseDevice();
        if (nor) {
            ASSERT_EQ(row.Configure("NOR"), Bytes{});
        }
        // Type 2 (30 dot columns); row 24 in the second column, row 29 in the last.
        const Bytes cells = Cat({Text("ab"), {PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 1},
                                 BitmapElement({{24, 1u << 28}, {29, 1u}}, 'X'), {PRTDRV_CELL_NEWLINE}});
        EXPECT_EQ(row.Send(Job(2, cells)), Bytes{});
        // The head prints 24 rows at once, so rows 24 to 29 need a second pass after the paper has
        // moved by 6. Row 24 then falls on row 18 of the image, 0x20 in the third byte, and row 29
        // on row 23, 0x01. Bit 28 of 30 columns is column 1, and bit 0 is column 29.
        std::string lower = Esc({27, '*', 40, 30, 0});
        for (int k = 0; k < 30; ++k)
            lower += Esc({0, 0, k == 1 ? 0x20 : k == 29 ? 0x01 : 0});
        // Nothing lies in rows 0 to 23, but the first pass still sends a full image of 30 * 3 zero
        // bytes.
        std::string first = Esc({27, '*', 40, 30, 0}) + std::string(90, '\0');
        const std::string init = Esc({'\r', 27, '@', 27, '!', 1, 27, 'x', 1});
        // The overlay follows the first image in small print, behind two blanks that stand for
        // "ab"; the same two blanks lead the second pass. With NOR no ESC j is sent at all: the
        // line ends with ESC J 24, which together with the earlier 6 makes 30, instead of ESC j 6
        // and a line end.
        const std::string expected =
            init + "ab" + first + "\r" + (nor ? "" : Esc({27, 'j', 0, 27, 'S', 0})) + "  X" + Esc({27, 'T', '\r'}) +
            (nor ? "" : Esc({27, 'j', 0, '\r'})) + Esc({27, 'J', 6}) + "  " + lower +
            (nor ? Esc({'\r', 27, 'J', 24, '\r'}) : Esc({27, 'j', 6, '\r', '\n'})) + "\f\r" + Esc({27, '@', '\r'});
        EXPECT_EQ(row.Output(), expected) << (nor ? "NOR" : "normal");
    }
}

TEST(NecPrinter, RunListsPastRow29AndLineBufferOverflowAreDropped)
{
    Row row(PRTDRV_NecEntry);
    row.UseDevice();
    // Rows 29 and 30 named, then a repeat reaching row 300: only row 29 stays.
    Bytes element = {0x01, 2, 29, 0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0, 0xFF, 0xFF, 0x00, 0xFF};
    // 400 cells of 33 stored bytes each (type 2) exceed the 12000-byte buffer.
    const Bytes cells = Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 255, 0x90, 0x01}, element,
                             {PRTDRV_CELL_NEWLINE}});
    EXPECT_EQ(row.Send(Job(2, cells)), Bytes{});
    const std::string out = row.Output();
    const std::string second = Esc({27, 'J', 6});
    const size_t pass = out.find(second);
    ASSERT_NE(pass, std::string::npos);
    // 12000 / 33 = 363 cells are kept (each 5 command bytes + 90 data bytes).
    const std::string tail = out.substr(pass + 3);
    size_t images = 0;
    for (size_t at = tail.find(Esc({27, '*', 40, 30, 0})); at != std::string::npos;
         at = tail.find(Esc({27, '*', 40, 30, 0}), at + 1))
        ++images;
    EXPECT_EQ(images, 363u);
    // Row 29 holds 0x7FFF: set in the last 15 of the 30 dot columns.
    EXPECT_EQ(uint8_t(tail[5 + 3 * 0 + 2]), 0x00);
    // Column 29 is the last one, and row 29 is the lowest pin of the second pass, so only bit 0x01
    // of the third byte is set.
    EXPECT_EQ(uint8_t(tail[5 + 3 * 29 + 2]), 0x01);
}

TEST(NecPrinter, VectorCellPinsFollowTheLevelCodes)
{
    Row row(PRTDRV_NecEntry);
    row.UseDevice();
    // Simple form: planes 0x1 and 0x2 over the first dot column, 0x40 over the last.
    const Bytes element = {0x08 | 0x01 | 0x02 | 0x40, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0x00, 0x02, 0, 0};
    // Behind the mask follow four bytes for each plane named in it, low byte first. Bit 23 is the
    // first dot column, so 0x80 in the third byte is column 0, and 0x02 in the second byte, bit 9,
    // is column 14.
    const Bytes cells = Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF0, PRTDRV_CELL_REPEAT, 1}, element});
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string out = row.Output();
    const size_t image = out.find(Esc({27, '*', 39, 15, 0}));
    ASSERT_NE(image, std::string::npos);
    // Column 0: code 3 -> 0xFFFFE0; column 14 (bit 9): code 0x40 -> all pins.
    EXPECT_EQ(out.substr(image + 5, 3), Esc({0xFF, 0xFF, 0xE0}));
    EXPECT_EQ(out.substr(image + 5 + 3, 3), Esc({0, 0, 0}));
    EXPECT_EQ(out.substr(image + 5 + 3 * 14, 3), Esc({0xFF, 0xFF, 0xFF}));
}

// ---- LJ ----------------------------------------------------------------------

TEST(LjPrinter, JobStartSetsOrientationPitchAndMotionIndex)
{
    struct Case {
        uint8_t type;
        bool ibm;
        std::string init;
    };
    // The literals are split before E because a hex escape takes in all hex digits that follow,
    // and "\x1BE" would be read as a single escape. The motion index at the end always has two
    // digits, as in k07H and k05H, and IBM mode puts its symbol set selection before it.
    const Case cases[] = {
        {1, false, "\x1B" "E\x1B&l0O\x1B&l8C\x1B(s12H\r\x1B&a0R\x1B&a0C\x1B&k10H"},
        {5, false, "\x1B" "E\x1B&l1O\x1B&l6C\x1B(s16H\r\x1B&a0R\x1B&a0C\x1B&k07H"},
        {3, true, "\x1B" "E\x1B&l0O\x1B&l5C\x1B(s24H\r\x1B&a0R\x1B&a0C\x1B(10U\x1B&k05H"},
    };
    for (const Case &c : cases) {
        Row row(PRTDRV_LjEntry);
        row.UseDevice();
        if (c.ibm) {
            ASSERT_EQ(row.Configure("IBM"), Bytes{});
        }
        EXPECT_EQ(row.Send(Job(c.type, Cat({Text("Hi"), {PRTDRV_CELL_NEWLINE}}))), Bytes{});
        EXPECT_EQ(row.Output(), c.init + "Hi\r\n\f\r\x1B" "E") << int(c.type);
    }
}

TEST(LjPrinter, StyleChangesAreFollowedByTheMotionIndex)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    // 2: bold; 1: underline (no motion index); 0: plain.
    const Bytes cells = {PRTDRV_CELL_ATTRIBUTE, 2, 'a', PRTDRV_CELL_ATTRIBUTE, 1, 'b',
                         PRTDRV_CELL_ATTRIBUTE, 0, 'c', PRTDRV_CELL_NEWLINE};
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string init = "\x1B" "E\x1B&l0O\x1B&l8C\x1B(s12H\r\x1B&a0R\x1B&a0C\x1B&k10H";
    // New styles start before old ones end: the underline comes on first, then bold goes off, and
    // only the bold change is followed by the motion index.
    EXPECT_EQ(row.Output(), init + "\x1B(s3B\x1B&k10H" "a" "\x1B&dD\x1B(s0B\x1B&k10H" "b" "\x1B&d@" "c\r\n\f\r\x1B" "E");
}

TEST(LjPrinter, Roman8UpperHalf)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    // The nine cells give nine bytes: 0xB0 becomes 0x7F, while 0xFF and 0x7F both come out as
    // blanks.
    EXPECT_EQ(row.Send(Job(1, {0x80, 0x81, 0x82, 0x9C, 0xE0, 0xE1, 0xB0, 0xFF, 0x7F})), Bytes{});
    const std::string out = row.Output();
    const std::string init = "\x1B" "E\x1B&l0O\x1B&l8C\x1B(s12H\r\x1B&a0R\x1B&a0C\x1B&k10H";
    EXPECT_EQ(out, init + "\xB4\xCF\xC5\xAF\xFC\xDE\x7F  " "\f\r\x1B" "E");
}

TEST(LjPrinter, IbmModeUsesTheLineDrawingSet)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    ASSERT_EQ(row.Configure("IBM"), Bytes{});
    // The codes 1, 2 and 4 need the escape to count as characters. The last two cells, 0x81 and
    // 0xE0, pass unchanged here, while without IBM they become 0xCF and 0xFC.
    const Bytes cells = {PRTDRV_CELL_ESCAPE, 1, PRTDRV_CELL_ESCAPE, 2, PRTDRV_CELL_ESCAPE, 4, 8, 18, 22, 193, 0x81, 0xE0};
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string init = "\x1B" "E\x1B&l0O\x1B&l8C\x1B(s12H\r\x1B&a0R\x1B&a0C\x1B(10U\x1B&k10H";
    EXPECT_EQ(row.Output(), init + "\x10\x1F\x11\x1E\xB5\x2E\x10\x81\xE0" + "\f\r\x1B" "E");
}

// The 8-by-16 pattern a type-1 raster (17 rows of 2 bytes, 9 dots) stands
// for: the dot columns 0..7 are dots 0..6 and 7 (the widened one).
std::vector<uint8_t> DecodeType1Raster(const std::string &out, size_t at)
{
    std::vector<uint8_t> rows;
    // Each of the 17 rows must carry its own transfer command with two data bytes. The ninth dot
    // is not looked at, and the last row is checked for its command only, which leaves the 8-by-16
    // pattern.
    for (int r = 0; r < 17; ++r) {
        const std::string head = "\x1B*b2W";
        EXPECT_EQ(out.substr(at, head.size()), head);
        at += head.size();
        const uint16_t bits = uint16_t((uint8_t(out[at]) << 8) | uint8_t(out[at + 1]));
        at += 2;
        uint8_t v = 0;
        for (int d = 0; d < 8; ++d)
            if ((bits & (0x8000 >> d)) != 0)
                v |= uint8_t(0x80 >> d);
        if (r < 16)
            rows.push_back(v);
    }
    return rows;
}

TEST(LjPrinter, BitmapCellRasterDecodesBackToItsPattern)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    std::vector<std::pair<int, uint32_t>> dots;
    std::vector<uint8_t> want(16, 0);
    for (int r = 0; r < 16; ++r) {
        // 37 is odd, so all 16 rows get different values (0x81, 0xA4, 0xCB and so on), and a
        // swapped or repeated row would show.
        want[size_t(r)] = uint8_t(0x81 ^ (r * 37));
        dots.push_back({r, want[size_t(r)]});
    }
    const Bytes cells = Cat({Text("ab"), {PRTDRV_CELL_NEWLINE}, Text("c"),
                             {PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 1}, BitmapElement(dots, 'Z')});
    EXPECT_EQ(row.Send(Job(1, cells)), Bytes{});
    const std::string out = row.Output();
    // Text row 1 at 120 decipoints, column 1.
    const std::string head = "\x1B*t100R\x1B&a120V\x1B*r1A";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(DecodeType1Raster(out, at + head.size()), want);
    // After the raster the cursor goes back to row 1, column 1, so the overlay Z prints over the
    // same cell.
    EXPECT_NE(out.find("\x1B*rB\x1B&a1R\x1B&a1CZ"), std::string::npos);
}

TEST(LjPrinter, VectorCellColumnsBecomeTheRasterPattern)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    // Attribute 240 (even): planes 0x1 and 0x2 in the first dot column give
    // code 3, rows 2 to 12; plane 0x40 in the last gives every row.
    const Bytes element = {0x08 | 0x01 | 0x02 | 0x40, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x01, 0};
    // The planes are laid out as for NEC, but the cell is eight dots wide: the 0x01 in the third
    // byte of the last plane is bit 16, dot column 7.
    EXPECT_EQ(row.Send(Job(1, Cat({{PRTDRV_CELL_ATTRIBUTE, 240, PRTDRV_CELL_REPEAT, 1}, element}))), Bytes{});
    const std::string out = row.Output();
    EXPECT_NE(out.find("\x1B(s20H\x1B&k10H\x1B*t100R"), std::string::npos) << "vector cells in pitch 20";
    const std::string head = "\x1B*t100R\x1B&a0V\x1B*r1A";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> want(16, 0x01);
    for (int r = 2; r <= 12; ++r)
        want[size_t(r)] |= 0x80;
    EXPECT_EQ(DecodeType1Raster(out, at + head.size()), want);
}

TEST(LjPrinter, BoxCharactersAreGlyphRasters)
{
    Row row(PRTDRV_LjEntry);
    row.UseDevice();
    EXPECT_EQ(row.Send(Job(1, {PRTDRV_CELL_ESCAPE, 0x05, 'x'})), Bytes{}); // glyph 5: the horizontal line
    const std::string out = row.Output();
    const std::string head = "\x1B*t100R\x1B&a0V\x1B*r1A";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::vector<uint8_t> rows = DecodeType1Raster(out, at + head.size());
    EXPECT_EQ(rows, std::vector<uint8_t>(PRTDRV_LjGlyph(5), PRTDRV_LjGlyph(5) + 16));
    // A fixed value beside the comparison with the driver's own glyph, which alone would not
    // notice a changed glyph table.
    EXPECT_EQ(rows[7], 0xFF);
    // The cursor returns to column 0 after the raster, and the blank then steps over the drawn
    // cell so that x lands in column 1.
    EXPECT_NE(out.find("\x1B*rB\x1B&a0R\x1B&a0C x"), std::string::npos);
}

struct RasterSizeCase {
    uint8_t type;
    int rows, bytes;
    const char *resolution;
};

TEST(LjPrinter, RasterSizesPerType)
{
    // The bytes are the widened dot count rounded up to whole bytes: 9 dots need 2, 17 need 3 and
    // 38 need 5.
    const RasterSizeCase cases[] = {{1, 17, 2, "100"}, {2, 38, 3, "300"}, {3, 32, 2, "300"},
                                    {4, 9, 3, "100"},  {5, 18, 5, "300"}, {6, 13, 4, "300"}};
    for (const RasterSizeCase &c : cases) {
        Row row(PRTDRV_LjEntry);
        row.UseDevice();
        const Bytes full = BitmapElement({{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF},
                                          {6, 0xFF}, {7, 0xFF}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF},
                                          {12, 0xFF}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}});
        EXPECT_EQ(row.Send(Job(c.type, Cat({{PRTDRV_CELL_ATTRIBUTE, 0xF8, PRTDRV_CELL_REPEAT, 1}, full}))), Bytes{});
        const std::string out = row.Output();
        EXPECT_NE(out.find(std::string("\x1B*t") + c.resolution + "R"), std::string::npos);
        const std::string rowHead = "\x1B*b" + std::to_string(c.bytes) + "W";
        int n = 0;
        size_t last = 0;
        for (size_t at = out.find(rowHead); at != std::string::npos; at = out.find(rowHead, at + 1), ++n)
            last = at;
        EXPECT_EQ(n, c.rows) << int(c.type);
        // Every dot set: the row's bits are all ones up to the widened width.
        const int dots = c.type == 1 ? 9 : c.type == 2 ? 18 : c.type == 3 ? 13 : c.type == 4 ? 17 : c.type == 5 ? 38 : 32;
        int set = 0;
        for (int b = 0; b < c.bytes; ++b)
            set += __builtin_popcount(uint8_t(out[last + rowHead.size() + size_t(b)]));
        // An exact count also shows that the padding bits behind the last dot stay zero: type 1
        // sends 16 bits, of which 9 are set.
        EXPECT_EQ(set, dots) << int(c.type);
    }
}

// ---- PS ----------------------------------------------------------------------

TEST(PsPrinter, RawDataPassesUnchangedAndOnlyTheFirstCodeCounts)
{
    Row row(PRTDRV_PsEntry);
    row.UseDevice();
    EXPECT_EQ(row.Send({PRTDRV_JOB_START, PRTDRV_END_REPLY}), Bytes{});
    // Everything behind the first code is data, zero bytes and the final PRTDRV_JOB_END included;
    // that one arrives in the output as 0x09 and does not end the job.
    const Bytes data = {PRTDRV_RAW_DATA, '%', '!', '\n', 0x0A, 0x0D, 0x00, 0xFF, PRTDRV_JOB_END};
    EXPECT_EQ(row.Send(data), Bytes{});
    // The rows code is ignored together with the job end behind it, so the job is still open for
    // the request that really ends it below.
    EXPECT_EQ(row.Send({PRTDRV_ROWS, 'A', PRTDRV_CELL_END, PRTDRV_JOB_END}), Bytes{});
    EXPECT_EQ(row.Send({12}), Bytes{});
    EXPECT_EQ(row.Send({PRTDRV_JOB_END, PRTDRV_END_REPLY}), Bytes{});
    // The length is given explicitly because the data contains a zero byte.
    EXPECT_EQ(row.Output(), std::string("%!\n\n\r\0\xFF\x09", 8));
    EXPECT_EQ(row.Send({PRTDRV_RAW_DATA, 'x'}), kError) << "no job open";
}

} // namespace
