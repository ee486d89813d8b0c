// The file system driver against a temporary directory: every function
// code, with its error statuses, and named pipes between two ends.
#include "host_fixture.h"

#include "core/interp/file.h"
#include "host/platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A driver answer: the reply's length word, its status word (when the
// length has one) and the bytes from reply offset 4.
struct Answer {
    uint16_t length = 0;
    uint16_t status = 0;
    std::vector<uint8_t> data;

    uint16_t U16(size_t at) const { return HOST_GetU16(data.data() + at); }
    uint32_t U32(size_t at) const { return HOST_GetU32(data.data() + at); }
    uint64_t U64(size_t at) const { return uint64_t(U32(at)) | uint64_t(U32(at + 4)) << 32; }
    std::string Text() const { return std::string(reinterpret_cast<const char *>(data.data())); }
};

// Payload builder.
struct Bytes {
    // Requests are little-endian, so U16(0x0100) appends 00 01. Each method returns the object so
    // that the fields chain in the order they have in the request; Text adds the terminating zero,
    // Raw does not, which is how unterminated names and short data are made.
    std::vector<uint8_t> b;
    Bytes &U8(uint8_t v) { b.push_back(v); return *this; }
    Bytes &U16(uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); return *this; }
    Bytes &U32(uint32_t v) { U16(uint16_t(v)); return U16(uint16_t(v >> 16)); }
    Bytes &U64(uint64_t v) { U32(uint32_t(v)); return U32(uint32_t(v >> 32)); }
    Bytes &Text(const std::string &t) { b.insert(b.end(), t.begin(), t.end()); b.push_back(0); return *this; }
    Bytes &Raw(const std::string &t) { b.insert(b.end(), t.begin(), t.end()); return *this; }
};

// The mode bits are combined with |; kRW is kRead and kWrite together. kHandleOnly, given to open
// or close, leaves the file's details out of the reply.
constexpr uint16_t kRead = 0x0100, kWrite = 0x0200, kRW = 0x0300, kCreate = 0x0400, kReplace = 0x1000,
                   kNew = 0x2000, kHandleOnly = 0x0010;

class FileDriverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        HOST_ResetFileDriver();
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        HOST_ResetFileDriver();
        // The pointer is global and one test sets it to a local array. Clearing it here covers a
        // test that ends before it does so itself.
        FileTransferPointer = nullptr;
        fs::current_path(oldCwd_);
        HostTest::TearDown();
    }

    // Sends one request and cuts the reply into its parts. Codes such as 0 answer with length 0
    // and no status, so status stays 0 there and a test has to look at the length to tell this
    // from a success.
    Answer Call(uint8_t code, const Bytes &payload = {})
    {
        std::vector<uint8_t> message = DriverRequest(code, payload.b, HOST_BUFFER_SIZE);
        std::vector<uint8_t> reply(HOST_BUFFER_SIZE);
        HOST_FileDriver(message.data(), reply.data(), nullptr, nullptr);
        Answer a;
        a.length = HOST_GetU16(reply.data());
        if (a.length >= 2)
            a.status = HOST_GetU16(reply.data() + 2);
        // The length word does not count itself, so the reply ends at 2 + length: length 6 is the
        // status and four data bytes at offsets 4 to 7.
        if (a.length > 2)
            a.data.assign(reply.begin() + 4, reply.begin() + 2 + a.length);
        return a;
    }

    std::string P(const std::string &name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    uint32_t OpenHandle(const std::string &path, uint16_t mode)
    {
        Answer a = Call(24, Bytes().U16(mode).Text(path));
        EXPECT_EQ(a.status, 0) << path;
        // A reply without a handle gives 0, a number that the driver refuses as a handle.
        return a.length >= 6 ? a.U32(0) : 0;
    }

    fs::path oldCwd_;
};

TEST_F(FileDriverTest, CommonCodesAndConfiguration)
{
    EXPECT_EQ(Call(0).length, 0);
    Answer info = Call(3);
    ASSERT_EQ(info.length, 81);
    // The info block has no status word: its bytes start at reply offset 2.
    std::vector<uint8_t> block = {uint8_t(info.status), uint8_t(info.status >> 8)};
    block.insert(block.end(), info.data.begin(), info.data.end());
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 25);
    EXPECT_EQ(block[64], 0);   // LF line ends
    EXPECT_EQ(block[65], '/');
    EXPECT_EQ(block[70], 0);   // case-sensitive names

    struct Case {
        const char *line;
        uint16_t length;
        uint8_t style;
    };
    // The style column is the setting after the line. A refused line changes nothing, so the 3
    // from EOL=CR stays through the trailing blank, the lower case and the unrelated DIAGNOSTICS.
    const Case cases[] = {
        {"EOL=LF", 0, 1},
        {"EOL=CR", 0, 3},
        {"EOL=LF ", 32, 3},
        {"eol=lf", 32, 3},
        {"DIAGNOSTICS", 0, 3},
    };
    for (const auto &c : cases) {
        Answer a = Call(2, Bytes().Text(c.line));
        EXPECT_EQ(a.length, c.length) << c.line;
        // A syntax error is told by the length 32, with the message at reply offset 4.
        if (c.length == 32) {
            EXPECT_EQ(a.Text(), "syntax error") << c.line;
        }
        Answer i = Call(3);
        // data starts at reply offset 4 and the block at 2, so block byte 64 is data[62].
        EXPECT_EQ(i.data[62], c.style) << c.line; // byte 64 of the block
    }
    EXPECT_TRUE(fs::exists(P("diag.kv7")));
    EXPECT_EQ(Call(2).length, 32); // an empty request is no line at all
    EXPECT_EQ(Call(1, Bytes().U8(0)).length, 0);
    EXPECT_EQ(Call(3).data[62], 0); // exit forgets the configuration
}

TEST_F(FileDriverTest, UnknownCodesAnswerFFFF)
{
    // The codes are taken from between the functions and from above them. The same status has
    // another meaning in a pipe write, where it says that the pipe is full.
    for (int code : {4, 15, 33, 47, 71, 79, 87, 128, 200, 255}) {
        Answer a = Call(uint8_t(code));
        EXPECT_EQ(a.length, 2) << code;
        EXPECT_EQ(a.status, 0xFFFF) << code;
    }
}

TEST_F(FileDriverTest, DiagnosticLinesOnlyWithDiag)
{
    // This failure comes before DIAG and must leave no line, so the file compared below holds two
    // lines and not three.
    EXPECT_EQ(Call(24, Bytes().U16(kRead).Text(P("missing"))).status, 32);
    EXPECT_FALSE(fs::exists(P("diag.kv7")));
    Call(2, Bytes().Text("DIAG"));
    EXPECT_EQ(Call(24, Bytes().U16(kRead).Text(P("missing"))).status, 32);
    EXPECT_EQ(Call(56, Bytes().Text(P("nodir"))).status, 32);
    // The file is read after the exit call, which ends the diagnostics. The number 2 in its lines
    // is ENOENT.
    Call(1, Bytes().U8(0));
    EXPECT_EQ(Read(P("diag.kv7")), "openex: 00000002 No such file or directory\n"
                                   "rmdir: 00000002 No such file or directory\n");
}

TEST_F(FileDriverTest, OpenModesAndStatuses)
{
    fs::create_directory(P("dir"));
    // Five times 201 characters and a last part of 38 make 1043. The parts stay under the usual
    // limit of 255 for one name, so the total length alone decides between status 32 and 16.
    const std::string path1043 = "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                 std::string(200, 'c') + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') +
                                 "/" + std::string(37, 'f');
    ASSERT_EQ(path1043.size(), 1043u);
    struct Case {
        const char *what;
        uint16_t mode;
        bool exists;
        std::string path;
        uint16_t status;
        const char *after; // content afterwards, null: no file
    };
    // The rows separate the bits: create makes a missing file but keeps the content of one that is
    // there, replace empties an existing file but makes none, and new refuses a name that is
    // taken.
    const Case cases[] = {
        {"no access bits", kCreate, false, P("f"), 4096, nullptr},
        {"read, missing", kRead, false, P("f"), 32, nullptr},
        {"read, there", kRead, true, P("f"), 0, "old"},
        {"new, there", kRW | kCreate | kNew, true, P("f"), 64, "old"},
        {"new, missing", kRW | kCreate | kNew, false, P("f"), 0, ""},
        {"create alone, there", kRW | kCreate, true, P("f"), 0, "old"},
        {"create and replace, there", kRW | kCreate | kReplace, true, P("f"), 0, ""},
        {"replace alone, missing", kRW | kReplace, false, P("f"), 32, nullptr},
        {"replace alone, there", kWrite | kReplace, true, P("f"), 0, ""},
        {"a directory", kRead, false, P("dir"), 128, nullptr},
        {"a missing directory on the way", kRead, false, P("none/f"), 32, nullptr},
        {"1043 characters", kRead, false, path1043, 32, nullptr},
        {"1044 characters", kRead, false, path1043 + "g", 16, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(P("f"));
        if (c.exists)
            std::ofstream(P("f")) << "old";
        Answer a = Call(24, Bytes().U16(c.mode).Text(c.path));
        EXPECT_EQ(a.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(a.length, 22);
            EXPECT_EQ(Call(25, Bytes().U16(0).U32(a.U32(0))).status, 0);
        } else {
            EXPECT_EQ(a.length, 2);
        }
        if (c.after && c.path == P("f")) {
            EXPECT_EQ(Read(P("f")), c.after);
        } else if (c.path == P("f")) {
            EXPECT_FALSE(fs::exists(P("f")));
        }
    }
    // A path without its terminator inside the request is a bad name.
    Answer a = Call(24, Bytes().U16(kRead).Raw(P("f")));
    EXPECT_EQ(a.status, 16);
}

TEST_F(FileDriverTest, OpenCloseReplies)
{
    std::ofstream(P("f")) << "12345";
    Answer a16 = Call(16, Bytes().U16(kRead).Text(P("f")));
    // 14 is the status, the handle and two 32-bit words, size and time. Codes 24 and 25 use a
    // 64-bit size, and their full replies have 22.
    ASSERT_EQ(a16.length, 14);
    EXPECT_EQ(a16.U32(4), 5u);
    EXPECT_NE(a16.U32(8), 0u); // modification time
    Answer c17 = Call(17, Bytes().U16(0).U32(a16.U32(0)));
    ASSERT_EQ(c17.length, 14);
    // The handle is gone after a close, so its place in the reply holds all ones.
    EXPECT_EQ(c17.U32(0), 0xFFFFFFFFu);
    EXPECT_EQ(c17.U32(4), 5u);

    Answer only = Call(24, Bytes().U16(kRead | kHandleOnly).Text(P("f")));
    EXPECT_EQ(only.length, 6);
    EXPECT_EQ(Call(25, Bytes().U16(kHandleOnly).U32(only.U32(0))).length, 2);

    uint32_t h = OpenHandle(P("f"), kRW);
    Answer c25 = Call(25, Bytes().U16(0).U32(h));
    ASSERT_EQ(c25.length, 22);
    EXPECT_EQ(c25.U64(4), 5u);
    // Closed, or never ours: refused.
    EXPECT_EQ(Call(25, Bytes().U16(0).U32(h)).status, 8);
    // The driver accepts only handles it has given out: 0 and 1 are normally open in the process
    // but do not come from it, and so are refused like a closed one.
    EXPECT_EQ(Call(17, Bytes().U16(0).U32(0)).status, 8); // standard input is not a file of ours
    EXPECT_EQ(Call(26, Bytes().U32(1).U64(0).U32(1)).status, 8);
}

TEST_F(FileDriverTest, ReadWriteByHandle)
{
    uint32_t h = OpenHandle(P("data"), kRW | kCreate);
    EXPECT_EQ(Call(19, Bytes().U32(h).U32(0).U16(5).Raw("hello")).status, 0);
    // All ones as position means the current one, which is 5 after the first write, so the file
    // now reads "hello world".
    EXPECT_EQ(Call(19, Bytes().U32(h).U32(0xFFFFFFFF).U16(6).Raw(" world")).status, 0);
    // 100 bytes are asked for at position 6 and five are there; the length tells how many came.
    Answer r = Call(18, Bytes().U32(h).U32(6).U16(100));
    EXPECT_EQ(r.length, 2 + 5);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "world");
    // At the end of file: status 1, nothing else.
    Answer end = Call(18, Bytes().U32(h).U32(0xFFFFFFFF).U16(100));
    EXPECT_EQ(end.length, 2);
    EXPECT_EQ(end.status, 1);
    // 64-bit positions: all ones is the current position; all ones in the
    // low half only is a position like any other (far past the end).
    EXPECT_EQ(Call(26, Bytes().U32(h).U64(0).U32(5)).length, 7);
    Answer cur = Call(26, Bytes().U32(h).U64(UINT64_MAX).U32(3));
    // The read before it ended at 5, so these are the bytes 5 to 7.
    EXPECT_EQ(std::string(cur.data.begin(), cur.data.end()), " wo");
    EXPECT_EQ(Call(26, Bytes().U32(h).U64(0xFFFFFFFFull).U32(3)).status, 1);

    // The transfer pointer carries the data both ways.
    uint8_t block[8] = {};
    // With the pointer set, a read puts its bytes there while the reply's length still counts
    // them, and a write takes them from there, so its request ends after the count.
    FileTransferPointer = block;
    Answer t = Call(26, Bytes().U32(h).U64(0).U32(8));
    EXPECT_EQ(t.length, 2 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block), 8), "hello wo");
    std::memcpy(block, "HELLO", 5);
    EXPECT_EQ(Call(27, Bytes().U32(h).U64(0).U32(5)).status, 0);
    // Back to null, or the next write would take the "H" from block and not the "!" in its
    // request.
    FileTransferPointer = nullptr;
    EXPECT_EQ(Call(27, Bytes().U32(h).U64(11).U32(1).Raw("!")).status, 0);
    EXPECT_EQ(Call(23, Bytes().U16(0).U32(h)).status, 0);
    EXPECT_EQ(Read(P("data")), "HELLO world!");

    // Code 22 writes in pieces; the file gets all of them in order.
    std::string big(16500, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    // 16500 bytes from position 0 cover the 12 that were there, so the file must equal big with
    // nothing left over.
    EXPECT_EQ(Call(22, Bytes().U32(h).U32(0).U16(16500).Raw(big)).status, 0);
    EXPECT_EQ(Read(P("data")), big);
    // Code 28 cuts the file to nothing while the handle stays open.
    EXPECT_EQ(Call(28, Bytes().U32(h)).status, 0);
    EXPECT_EQ(Read(P("data")), "");
    EXPECT_EQ(Call(23, Bytes().U16(0).U32(9999)).status, 0); // flush never fails

    // Counts are checked against the buffers they index.
    EXPECT_EQ(Call(19, Bytes().U32(h).U32(0).U16(10).Raw("short")).status, 16);
    EXPECT_EQ(Call(27, Bytes().U32(h).U64(0).U32(100).Raw("short")).status, 16);
    // A count of 70000 could not even be reported in the 16-bit length word.
    EXPECT_EQ(Call(26, Bytes().U32(h).U64(0).U32(70000)).status, 16);
    EXPECT_EQ(Call(18, Bytes().U32(h).U32(0)).status, 16); // no count field
    Call(25, Bytes().U16(0).U32(h));
}

// Code 31 copies between two open files at the positions it names and
// leaves both file pointers where they were; a read-only destination fails
// with the byte that names it.
TEST_F(FileDriverTest, CopyBetweenTwoHandles)
{
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + i / 251);
    std::ofstream(P("in"), std::ios::binary) << data;
    uint32_t in = OpenHandle(P("in"), kRead);
    uint32_t out = OpenHandle(P("out"), kRW | kCreate);
    struct Step {
        uint64_t from, to;
        uint32_t count, copied;
    };
    // The second row asks for nothing in the middle of the file and copies nothing. After the
    // third row out has 300000 bytes, and the fourth appends the last byte of in once more.
    const Step steps[] = {
        {0, 0, 100000, 100000},
        {100000, 100000, 0, 0},
        {100000, 100000, 200000, 200000},
        {299999, 300000, 10, 1},       // one byte before the end: short
        {300000, 300001, 10, 0},       // at the end
        {400000, 300001, 10, 0},       // past it
    };
    for (const Step &s : steps) {
        Answer a = Call(31, Bytes().U32(in).U64(s.from).U32(out).U64(s.to).U32(s.count));
        ASSERT_EQ(a.status, 0) << s.from;
        ASSERT_EQ(a.length, 6) << s.from;
        EXPECT_EQ(a.U32(0), s.copied) << s.from;
    }
    EXPECT_EQ(Read(P("out")), data + data.substr(299999, 1));
    // Neither file pointer moved.
    Answer r = Call(26, Bytes().U32(in).U64(UINT64_MAX).U32(4));
    // The current position is still 0 here although 300001 bytes were copied, so the first four
    // bytes come.
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), data.substr(0, 4));

    uint32_t readOnly = OpenHandle(P("in"), kRead);
    // The handle is valid but not open for writing, so the failure comes from the copy itself. The
    // extra byte, 1 for the destination, makes the length 3.
    Answer denied = Call(31, Bytes().U32(in).U64(0).U32(readOnly).U64(0).U32(10));
    EXPECT_NE(denied.status, 0);
    ASSERT_EQ(denied.length, 3);
    EXPECT_EQ(denied.data[0], 1);
    EXPECT_EQ(Call(31, Bytes().U32(in).U64(0).U32(9999).U64(0).U32(10)).status, 8);
    EXPECT_EQ(Call(31, Bytes().U32(in).U64(0).U32(out).U64(0)).status, 16); // no count field
    for (uint32_t h : {in, out, readOnly})
        Call(25, Bytes().U16(0).U32(h));
}

TEST_F(FileDriverTest, DirectEntryPoints)
{
    uint32_t h = OpenHandle(P("d"), kRW | kCreate);
    EXPECT_EQ(HOST_FileWriteDirect(h, "abcdef", 6), 6);
    // These calls take no request or reply buffer and return a number or a negated status: -8
    // below is the 8 that the codes give for an unknown handle.
    EXPECT_EQ(HOST_FileSeekDirect(h, 2), 2);
    char buffer[8] = {};
    EXPECT_EQ(HOST_FileReadDirect(h, buffer, 8), 4);
    // Four bytes were read into a zeroed array of eight, so the text is terminated.
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_EQ(HOST_FileReadDirect(h, buffer, 8), 0);
    EXPECT_EQ(HOST_FileReadDirect(12345, buffer, 8), -8);
    Call(25, Bytes().U16(0).U32(h));
}

TEST_F(FileDriverTest, RemoveAndMove)
{
    std::ofstream(P("a")) << "A";
    std::ofstream(P("b")) << "B";
    fs::create_directory(P("dir"));
    struct Case {
        uint8_t code;
        Bytes payload;
        uint16_t status;
    };
    // The rows build on each other: the failures leave a and b as they were, then a becomes c, and
    // c lasts until the last row removes it. Changing the order changes the results.
    const Case cases[] = {
        {21, Bytes().Text(P("a")).Text(P("b")), 64}, // never replaces
        {21, Bytes().Text(P("none")).Text(P("c")), 32},
        {21, Bytes().Text(P("a")).Text(P("c")), 0},
        {21, Bytes().Text(P("c")), 16}, // no destination
        {20, Bytes().Text(P("none")), 32},
        {20, Bytes().Text(P("dir")), 128},
        {20, Bytes().Text(P("c")), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.code, c.payload).status, c.status) << int(c.code);
    EXPECT_FALSE(fs::exists(P("a")));
    EXPECT_FALSE(fs::exists(P("c")));
    EXPECT_EQ(Read(P("b")), "B");
}

// Replacing a file puts the new one in place whatever the targets before it
// were: a new name, an existing file (whose permission bits pass on), a
// folder (refused, both files stay), in every order of these.
TEST_F(FileDriverTest, ReplaceInEveryOrderOfNewAndExistingTargets)
{
    enum Before { NONE, FILE_0640, FILE_0604, FOLDER };
    const struct {
        const char *target;
        Before before;
    } steps[] = {
        {"n1", NONE},      {"e1", FILE_0640}, {"e2", FILE_0604}, {"n2", NONE},   {"d1", FOLDER},
        {"n3", NONE},      {"d2", FOLDER},    {"e3", FILE_0640}, {"n4", NONE},   {"n5", NONE},
    };
    // The umask can be read only by setting it, so it is set to 0 and at once put back. With 022,
    // a new file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    const unsigned created = 0666 & ~unsigned(mask);
    int i = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.target);
        std::string from = P("new" + std::to_string(i)), to = P(step.target);
        std::string text = "text " + std::to_string(i++);
        std::ofstream(from) << text;
        if (step.before == FOLDER)
            fs::create_directory(to);
        if (step.before == FILE_0640 || step.before == FILE_0604) {
            std::ofstream(to) << "old";
            ::chmod(to.c_str(), step.before == FILE_0640 ? 0640 : 0604);
        }
        // The result is 0 or a negated errno value, not a driver status.
        int result = PLAT_FileReplace(from.c_str(), to.c_str());
        if (step.before == FOLDER) {
            EXPECT_EQ(result, -EISDIR);
            EXPECT_TRUE(fs::is_directory(to));
            EXPECT_EQ(Read(from), text);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(Read(to), text);
        struct stat st {};
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        // For a new name the bits stay those that the source was created with.
        unsigned expected = step.before == FILE_0640 ? 0640u : step.before == FILE_0604 ? 0604u : created;
        EXPECT_EQ(st.st_mode & 0777, expected);
    }
}

// A symbolic link stays when it is replaced: the file at its end (through a
// chain of links, relative ones included, or the file a dangling link
// names) takes the new text and keeps its bits; the link is untouched.
// With a file to be like, the new file takes that file's bits instead.
TEST_F(FileDriverTest, ReplaceKeepsLinksAndTakesTheBitsOfTheFileToBeLike)
{
    fs::create_directory(P("real"));
    std::ofstream(P("real/t")) << "old";
    ::chmod(P("real/t").c_str(), 0600);
    fs::create_symlink("real/t", P("one"));        // relative
    fs::create_symlink(P("one"), P("two"));         // a chain
    fs::create_symlink("real/absent", P("dangling"));
    // Mode 0 marks the row without a check of bits, since a dangling link has no old file to take
    // them from. The second row meets real/t as the first one replaced it, so the 0600 must
    // survive twice.
    const struct {
        const char *link;
        const char *end;
        unsigned mode;
    } rows[] = {{"one", "real/t", 0600}, {"two", "real/t", 0600}, {"dangling", "real/absent", 0}};
    int i = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.link);
        const std::string from = P("new" + std::to_string(i)), text = "text " + std::to_string(i++);
        std::ofstream(from) << text;
        ASSERT_EQ(PLAT_FileReplace(from.c_str(), P(r.link).c_str()), 0);
        EXPECT_TRUE(fs::is_symlink(P(r.link)));
        EXPECT_EQ(Read(P(r.end)), text);
        EXPECT_FALSE(fs::exists(from));
        struct stat st {};
        ASSERT_EQ(::stat(P(r.end).c_str(), &st), 0);
        if (r.mode != 0) {
            EXPECT_EQ(st.st_mode & 0777, r.mode);
        }
    }
    // A copy of real/t (0600) that is to be like it, onto a new name and
    // onto a file of other bits.
    std::ofstream(P("wide")) << "wide";
    ::chmod(P("wide").c_str(), 0644);
    for (const char *to : {"fresh", "wide"}) {
        SCOPED_TRACE(to);
        std::ofstream(P("copy")) << "copy";
        // The file to be like is given as a link, and the bits come from its end, real/t. Without
        // this argument, wide would keep its 0644.
        ASSERT_EQ(PLAT_FileReplace(P("copy").c_str(), P(to).c_str(), P("one").c_str()), 0);
        struct stat st {};
        ASSERT_EQ(::stat(P(to).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Read(P(to)), "copy");
    }
}

TEST_F(FileDriverTest, FileInformation)
{
    std::ofstream(P("f")) << "1234567";
    fs::create_directory(P("dir"));
    Answer f66 = Call(66, Bytes().Text(P("f")));
    ASSERT_EQ(f66.status, 0);
    EXPECT_EQ(f66.U32(0), 2u);
    EXPECT_EQ(f66.U64(4), 7u);
    std::string date(reinterpret_cast<const char *>(f66.data.data() + 38));
    EXPECT_FALSE(date.empty());
    // Status 2, fixed part 38, the text and its terminator: 41 plus the text.
    EXPECT_EQ(f66.length, 41 + date.size());
    EXPECT_GE(f66.U16(20 + 10), 2020); // the year
    EXPECT_LE(f66.U16(20 + 8), 11);    // month 0 to 11
    Answer f64 = Call(64, Bytes().Text(P("f")));
    EXPECT_EQ(f64.U32(4), 7u);
    EXPECT_EQ(f64.length, 33 + date.size());

    Answer d66 = Call(66, Bytes().Text(P("dir")));
    // A folder gives 1 where a file gives 2, and its shorter reply has no date text.
    EXPECT_EQ(d66.length, 22);
    EXPECT_EQ(d66.U32(0), 1u);
    EXPECT_EQ(Call(64, Bytes().Text(P("dir"))).length, 14);
    EXPECT_EQ(Call(66, Bytes().Text(P("none"))).status, 32);
    EXPECT_EQ(Call(64, Bytes()).status, 16);
}

TEST_F(FileDriverTest, AccessChecks)
{
    std::ofstream(P("f")) << "x";
    fs::create_directory(P("dir"));
    ::chmod(P("f").c_str(), 0644);
    struct Case {
        uint8_t mask;
        std::string path;
        uint16_t status;
    };
    // The bits 0644 are set beforehand, so the umask has no say in the rows for f.
    const Case cases[] = {
        {4, P("f"), 0},
        {2 | 4, P("f"), 0},
        {8, P("f"), 0},
        {1, P("f"), 4}, // not executable, for root too
        {0, P("f"), 0},
        {4, P("none"), 32},
        {1 | 4, P("dir"), 0},
        {2 | 16, P("dir"), 0},
    };
    for (const auto &c : cases) {
        Answer a = Call(67, Bytes().U8(c.mask).Text(c.path));
        EXPECT_EQ(a.length, 2);
        EXPECT_EQ(a.status, c.status) << int(c.mask) << " " << c.path;
    }
    ::symlink(P("gone").c_str(), P("dangling").c_str());
    EXPECT_EQ(Call(67, Bytes().U8(4).Text(P("dangling"))).status, 4); // there, but not reachable
    // The superuser passes the write check in spite of the bits, so these lines make sense for an
    // ordinary user only.
    if (::geteuid() != 0) {
        ::chmod(P("f").c_str(), 0444);
        EXPECT_EQ(Call(67, Bytes().U8(2).Text(P("f"))).status, 4);
        EXPECT_EQ(Call(24, Bytes().U16(kRW).Text(P("f"))).status, 4);
    }
}

TEST_F(FileDriverTest, LinksAndFinalPaths)
{
    std::ofstream(P("target")) << "t";
    ::symlink(P("target").c_str(), P("link").c_str());
    // The test folder may itself lie behind a link, so the expected path is resolved, too.
    const std::string real = fs::canonical(P("target")).string();
    Answer link = Call(65, Bytes().Text(P("link")));
    EXPECT_EQ(link.status, 0);
    EXPECT_EQ(link.Text(), real);
    EXPECT_EQ(link.length, 3 + real.size());
    // Code 65 insists on a link and refuses the plain file with 8; code 85 resolves both.
    EXPECT_EQ(Call(65, Bytes().Text(P("target"))).status, 8); // not a link
    EXPECT_EQ(Call(65, Bytes().Text(P("none"))).status, 32);
    EXPECT_EQ(Call(85, Bytes().Text(P("target"))).Text(), real);
    EXPECT_EQ(Call(85, Bytes().Text(P("link"))).Text(), real);
    EXPECT_EQ(Call(85, Bytes().Text(P("none"))).status, 32);
}

TEST_F(FileDriverTest, DebugFlagsAndFreeSpace)
{
    HOST_OsSettings.debugFlags = 0x1234;
    Answer flags = Call(68);
    EXPECT_EQ(flags.length, 12);
    // This reply has no status word either. The value's low half landed in status and is put
    // together again: 34 12 from there, 00 00 from data.
    EXPECT_EQ(HOST_GetU32(std::vector<uint8_t>{uint8_t(flags.status), uint8_t(flags.status >> 8), flags.data[0],
                                               flags.data[1]}.data()),
              0x1234u);
    Answer free = Call(69, Bytes().Text(dir_));
    EXPECT_EQ(free.length, 10);
    EXPECT_EQ(free.status, 0);
    EXPECT_GT(free.U64(0), 0u);
    Answer none = Call(69, Bytes().Text("/no/such/volume"));
    // An unknown volume is no error but zero free bytes, so a caller has to look at the number.
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.U64(0), 0u);
}

TEST_F(FileDriverTest, DirectoryTexts)
{
    HOST_Dirs.system = "/opt/kv7/";
    HOST_Dirs.temp = "/tmp/x/";
    HOST_Dirs.id = "inst";
    HOST_Dirs.help = "/help/";
    HOST_Dirs.firmware = "/fw/";
    HOST_Dirs.firmwareCpu = "/fwcpu/";
    HOST_Dirs.programFile = "/bin/kv7";
    HOST_Dirs.appData = "/app/";
    HOST_OsSettings.coreFcc = "/core/";
    // The name ends in a comma, and code 59 puts the script from -s right behind it, which gives
    // "/etc/config.kv7,start.cmm".
    HOST_ConfigFileName = "/etc/config.kv7,";
    ParseArgs({"-s", "start.cmm"});
    SetEnv("HOME", "/home/me");
    struct Case {
        uint8_t code;
        std::string text;
    };
    const Case cases[] = {
        {48, fs::current_path().string()}, {49, "/opt/kv7/"}, {50, "/tmp/x/"},
        {57, "inst"},                      {58, "/home/me"},  {59, "/etc/config.kv7,start.cmm"},
        {60, "/help/"},                    {61, "/fw/"},      {62, "/fwcpu/"},
        {63, "/bin/kv7"},                  {84, "/app/"},     {86, "/core/"},
    };
    for (const auto &c : cases) {
        Answer a = Call(c.code);
        EXPECT_EQ(a.status, 0) << int(c.code);
        EXPECT_EQ(a.Text(), c.text) << int(c.code);
        EXPECT_EQ(a.length, 3 + c.text.size()) << int(c.code);
    }
    // Without an application-data directory settled at start-up: the
    // user's data directory.
    HOST_Dirs.appData.clear();
    SetEnv("XDG_DATA_HOME", "/data/me");
    EXPECT_EQ(Call(84).Text(), "/data/me/KAVRIX7/");
    HOST_OsSettings.coreFcc.clear();
}

TEST_F(FileDriverTest, ChangeMakeRemoveDirectories)
{
    EXPECT_EQ(Call(55, Bytes().Text(P("sub"))).status, 0);
    EXPECT_EQ(Call(55, Bytes().Text(P("sub"))).status, 64);
    EXPECT_EQ(Call(55, Bytes().Text(P("none/sub"))).status, 32);
    std::ofstream(P("sub/f")) << "x";
    // 64 stands for a folder with content here as well as for a name that exists above.
    EXPECT_EQ(Call(56, Bytes().Text(P("sub"))).status, 64); // not empty
    EXPECT_EQ(Call(54, Bytes().Text(P("sub"))).status, 0);
    EXPECT_EQ(fs::current_path(), fs::path(P("sub")));
    EXPECT_EQ(Call(54, Bytes().Text(P("sub/f"))).status, 32);
    // An empty path leads to the root directory, not to the current one.
    EXPECT_EQ(Call(54, Bytes().Text("")).status, 0);
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    fs::current_path(dir_);
    fs::remove(P("sub/f"));
    EXPECT_EQ(Call(56, Bytes().Text(P("sub"))).status, 0);
    EXPECT_EQ(Call(56, Bytes().Text(P("sub"))).status, 32);
}

// The entries of a 53 or 70 reply as "flags:text" strings.
std::vector<std::string> Entries(const Answer &a)
{
    std::vector<std::string> out;
    // A count comes first, then the entries one after another; each length byte leads to the next
    // one.
    size_t n = a.U16(0);
    for (size_t at = 2, i = 0; i < n; ++i) {
        uint8_t length = a.data[at];
        std::string text(reinterpret_cast<const char *>(&a.data[at + 2]));
        // The length counts itself, the flags and the terminator: 8 for a.txt. One byte holds 255
        // at most, which limits a name to 252 characters.
        EXPECT_EQ(length, text.size() + 3);
        out.push_back(std::to_string(a.data[at + 1]) + ":" + text);
        at += length;
    }
    return out;
}

TEST_F(FileDriverTest, DirectoryScan)
{
    // In the flags, 1 is a folder and 2 a name with a leading dot, so "." and ".." have 3.
    fs::create_directory(P("scan"));
    std::ofstream(P("scan/a.txt")) << "a";
    std::ofstream(P("scan/b.log")) << "b";
    std::ofstream(P("scan/.hidden")) << "h";
    std::ofstream(P("scan/" + std::string(252, 'n'))) << "252";
    std::ofstream(P("scan/" + std::string(253, 'm'))) << "253";
    fs::create_directory(P("scan/sub"));
    auto scan = [&](const std::string &dir, const std::string &pattern, uint16_t max = 100,
                    uint16_t size = 16384) {
        // Code 51 starts the scan anew, so each call of the lambda begins at the first entry,
        // while a bare 53 goes on where the last one stopped.
        EXPECT_EQ(Call(51, Bytes().Text(dir).Text(pattern)).status, 0);
        return Entries(Call(53, Bytes().U16(max).U16(size)));
    };
    EXPECT_EQ(scan(P("scan"), "*.txt"), (std::vector<std::string>{"0:a.txt"}));
    EXPECT_EQ(scan(P("scan/"), "*.txt"), (std::vector<std::string>{"0:a.txt"}));
    // An empty pattern is every entry; names of 253 characters do not fit a
    // length byte and are left out.
    EXPECT_EQ(scan(P("scan"), ""),
              (std::vector<std::string>{"3:.", "3:..", "2:.hidden", "0:a.txt", "0:b.log",
                                        "0:" + std::string(252, 'n'), "1:sub"}));
    EXPECT_EQ(scan(P("scan"), "*"), scan(P("scan"), "")); // '*' takes names with a leading '.' too
    EXPECT_EQ(scan(P("scan"), "", 2).size(), 2u);
    EXPECT_EQ(Entries(Call(53, Bytes().U16(100).U16(16384))).size(), 5u); // the rest
    EXPECT_EQ(Entries(Call(53, Bytes().U16(100).U16(16384))).size(), 0u);
    EXPECT_EQ(scan(P("scan"), "", 100, 1045 + 5).size(), 0u); // no room beyond the reserve
    // One byte decides: a size of 1050 takes no entry, 1051 takes the first, which is ".".
    EXPECT_EQ(scan(P("scan"), "", 100, 1045 + 6).size(), 1u);
    EXPECT_EQ(scan(P("scan"), "", 100, 65535).size(), 7u); // never past the reply
    // A missing folder is not reported when the scan starts; it looks like an empty one.
    EXPECT_EQ(scan(P("missing"), "*").size(), 0u);
    EXPECT_EQ(Call(52).status, 0);
    EXPECT_EQ(Entries(Call(53, Bytes().U16(100).U16(16384))).size(), 0u);
    // The directory and pattern stay below 260 characters together.
    const std::string d258 = std::string(100, 'd') + "/" + std::string(100, 'd') + "/" + std::string(56, 'd');
    const std::string d260 = d258 + "/d";
    // 260 and 1 characters are 261 and refused; 258 and 1 are 259 and accepted; 258 and 2 reach
    // 260 and are refused again.
    EXPECT_EQ(Call(51, Bytes().Text(d260).Text("*")).status, 8);
    EXPECT_EQ(Call(51, Bytes().Text(d258).Text("*")).status, 0);
    EXPECT_EQ(Call(51, Bytes().Text(d258).Text("**")).status, 8);
}

TEST_F(FileDriverTest, RecursiveListing)
{
    EXPECT_EQ(Call(70, Bytes().U16(0).U16(0)).status, 8); // no scan
    fs::create_directories(P("tree/d1/d2"));
    fs::create_directories(P("tree/e1"));
    std::ofstream(P("tree/f1")) << "1";
    std::ofstream(P("tree/d1/f2")) << "2";
    std::ofstream(P("tree/d1/d2/f3")) << "3";
    std::ofstream(P("tree/e1/g.log")) << "4";
    auto list = [&](uint16_t depth, const std::string &pattern) {
        EXPECT_EQ(Call(51, Bytes().Text(P("tree")).Text(pattern)).status, 0);
        std::vector<std::string> all;
        // The guard bounds a listing that never comes to its end, which is marked by status 1 and
        // a count of zero.
        for (int guard = 0; guard < 10; ++guard) {
            Answer a = Call(70, Bytes().U16(depth).U16(0));
            if (a.status != 0) {
                EXPECT_EQ(a.status, 1);
                EXPECT_EQ(a.length, 4);
                EXPECT_EQ(a.U16(0), 0);
                break;
            }
            for (auto &e : Entries(a))
                all.push_back(e);
        }
        return all;
    };
    // Folders are walked level by level: both files one level down come before d1/d2/f3, and depth
    // 1 stops ahead of d2. Depth 0 sets no limit. The folders themselves are not entries.
    EXPECT_EQ(list(1, "*"), (std::vector<std::string>{"0:f1", "0:d1/f2", "0:e1/g.log"}));
    EXPECT_EQ(list(0, "*"), (std::vector<std::string>{"0:f1", "0:d1/f2", "0:e1/g.log", "0:d1/d2/f3"}));
    // The pattern is held against file names alone: d1 does not match f* but is still entered.
    EXPECT_EQ(list(0, "f*"), (std::vector<std::string>{"0:f1", "0:d1/f2", "0:d1/d2/f3"}));
    fs::create_directory(P("empty"));
    EXPECT_EQ(Call(51, Bytes().Text(P("empty")).Text("*")).status, 0);
    EXPECT_EQ(Call(70, Bytes().U16(0).U16(0)).status, 1);

    // A relative path and name of more than 252 characters: the bare name.
    std::string deep = std::string(200, 'p');
    fs::create_directories(P("long/" + deep));
    std::ofstream(P("long/" + deep + "/" + std::string(51, 'q'))) << "fits";
    std::ofstream(P("long/" + deep + "/" + std::string(52, 'r'))) << "bare";
    EXPECT_EQ(Call(51, Bytes().Text(P("long")).Text("*")).status, 0);
    auto entries = Entries(Call(70, Bytes().U16(0).U16(0)));
    // 200 + 1 + 51 = 252 characters just fit, and with the 3 extra bytes make 255. With 52 the
    // path would be 253, so the name goes out without its folder.
    EXPECT_EQ(entries, (std::vector<std::string>{"0:" + deep + "/" + std::string(51, 'q'),
                                                 "0:" + std::string(52, 'r')}));
}

// A large directory's write-access checks are shared among threads: every
// entry still gets its own answer. A dangling link grants no access even to
// the superuser, so the links show whether each one was asked.
TEST_F(FileDriverTest, EveryEntryOfALargeDirectoryIsChecked)
{
    const std::string big = dir_ + "/big";
    std::filesystem::create_directory(big);
    constexpr int kEntries = 9000;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = big + "/e" + std::to_string(i);
        // i = 3, 10, 17 and so on become links, 1286 among 9000, spread over the whole list so
        // that a skipped stretch would show.
        if (i % 7 == 3)
            ASSERT_EQ(::symlink("/nonexistent/target", name.c_str()), 0);
        else
            std::ofstream{name};
    }
    std::vector<PlatDirEntry> entries;
    ASSERT_EQ(PLAT_ListDirectory(big, &entries), 0);
    int files = 0;
    for (const PlatDirEntry &e : entries) {
        if (e.name == "." || e.name == "..")
            continue;
        ++files;
        // The entries come in name order, e10 before e2, so the number is taken from the name and
        // not from the position.
        const int i = std::stoi(e.name.substr(1));
        EXPECT_EQ(e.readOnly, i % 7 == 3) << e.name;
        EXPECT_EQ(e.link, i % 7 == 3) << e.name;
    }
    EXPECT_EQ(files, kEntries);
}

// The listing's order is std::string's (unsigned bytes), whatever the
// names share: equal first eight bytes, one name the prefix of another at
// and around eight bytes, bytes above 0x7F, and a directory among them.
TEST_F(FileDriverTest, ListingIsInNameOrder)
{
    fs::create_directory(P("order"));
    std::mt19937 rng(11);
    // Bytes from 0x80 up are negative where char is signed, and comparing them as such would put
    // them before the letters.
    const std::string alphabet = "aAz09._-\x7F\x80\xC3\xFF";
    std::vector<std::string> names = {"abcdefg", "abcdefgh", "abcdefghi", "abcdefgg", "abcdefg\xFF", "b", "B", "sub"};
    // More names than one thread checks: the order is made beside the checks.
    for (int i = 0; i < 2400; ++i) {
        // Every second name starts with the same eight bytes, so its place among these depends on
        // what comes after them.
        std::string name = i % 2 ? "abcdefgh" : "";
        const size_t length = 1 + rng() % 12;
        for (size_t k = 0; k < length; ++k)
            name += alphabet[rng() % alphabet.size()];
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Random names can repeat, but a folder holds each once, so duplicates go before the count and
    // the comparison.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    ASSERT_GT(names.size(), 2100u);
    for (const std::string &name : names) {
        if (name == "sub")
            fs::create_directory(P("order/" + name));
        else
            std::ofstream{P("order/" + name)};
    }
    std::vector<PlatDirEntry> entries;
    ASSERT_EQ(PLAT_ListDirectory(P("order"), &entries), 0);
    std::vector<std::string> listed;
    for (const PlatDirEntry &e : entries) {
        listed.push_back(e.name);
        // The kind must travel with its name through the sorting; a mix-up would mark the wrong
        // entry as a folder.
        EXPECT_EQ(e.directory, e.name == "sub" || e.name == "." || e.name == "..") << e.name;
    }
    names.push_back(".");
    names.push_back("..");
    // Sorting again is needed: a name starting with '-' (0x2D) comes before "." (0x2E).
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
}

TEST_F(FileDriverTest, ListingComesInChunks)
{
    fs::create_directory(P("many"));
    for (int i = 0; i < 200; ++i)
        std::ofstream(P("many/" + std::string(150, 'a') + std::to_string(1000 + i))) << i;
    EXPECT_EQ(Call(51, Bytes().Text(P("many")).Text("*")).status, 0);
    size_t total = 0;
    int replies = 0;
    for (;;) {
        Answer a = Call(70, Bytes().U16(0).U16(0));
        if (a.status == 1)
            break;
        ASSERT_EQ(a.status, 0);
        EXPECT_LT(a.length - 4u, 16380u);
        total += a.U16(0);
        ++replies;
    }
    EXPECT_EQ(total, 200u);
    // Each name has 154 characters and takes 157 bytes, 31400 for all 200. That is more than one
    // reply below 16380 can hold, and it fits in two.
    EXPECT_EQ(replies, 2);

    // A scan reply for a buffer of 16384 stops adding entries once 15339
    // bytes are filled.
    EXPECT_EQ(Call(51, Bytes().Text(P("many")).Text("*")).status, 0);
    Answer scan = Call(53, Bytes().U16(1000).U16(16384));
    size_t filled = scan.length; // 4 + the entries
    const size_t last = 150 + 4 + 3;
    EXPECT_GE(filled, 15339u);
    // "." and ".." take 9 bytes, the two leading words 4, each file 157. With 97 files 15242 bytes
    // are filled, so a 98th is added, and at 15399 the reply stops.
    EXPECT_LT(filled - last, 15339u);
}

// ---- Named pipes ---------------------------------------------------------------

class PipeDriverTest : public FileDriverTest {
protected:
    // The process id keeps runs on one machine from meeting in the same pipe.
    std::string Name(const char *tag) const { return "kv7test-" + std::to_string(::getpid()) + "-" + tag; }
    Answer Open(uint16_t mode, const std::string &name, uint32_t buffer = 4096)
    {
        return Call(80, Bytes().U16(mode).Text(name).U32(buffer));
    }
    Answer Write(uint32_t pipe, const std::string &bytes)
    {
        return Call(83, Bytes().U32(pipe).U32(0).U16(uint16_t(bytes.size())).Raw(bytes));
    }
    // An idle pipe answers status 0 with no bytes, where a file at its end answers 1, so an empty
    // reply ends the loop. The 1000 rounds bound it.
    std::string ReadAll(uint32_t pipe)
    {
        std::string all;
        for (int i = 0; i < 1000; ++i) {
            Answer a = Call(82, Bytes().U32(pipe).U32(0).U16(16000));
            EXPECT_EQ(a.status, 0);
            if (a.data.empty())
                break;
            all.append(a.data.begin(), a.data.end());
        }
        return all;
    }
};

TEST_F(PipeDriverTest, BusyPartialAndNoClientBetweenTwoEnds)
{
    const std::string name = Name("two");
    // The create bit makes the server end; the client opens with 0x0300, which is kRW alone.
    Answer server = Open(0x0700, name);
    ASSERT_EQ(server.status, 0);
    EXPECT_EQ(server.length, 6);
    uint32_t s = server.U32(0);
    EXPECT_EQ(s, 1u);

    // No client yet: a read has nothing, a write takes nothing.
    Answer early = Call(82, Bytes().U32(s).U32(0).U16(100));
    EXPECT_EQ(early.length, 2);
    EXPECT_EQ(early.status, 0);
    Answer noClient = Write(s, "hello");
    EXPECT_EQ(noClient.status, 0xFFFE);
    // Status 0xFFFE is followed by a word with the number of bytes taken, here none, and the
    // caller must send the rest again.
    EXPECT_EQ(noClient.length, 4);
    EXPECT_EQ(noClient.U16(0), 0);
    EXPECT_EQ(Call(83, Bytes().U32(s).U32(0).U16(0)).status, 0); // a poll

    Answer client = Open(0x0300, "/any/dir/" + name); // the name's last part counts
    ASSERT_EQ(client.status, 0);
    uint32_t c = client.U32(0);
    EXPECT_EQ(c, 2u);

    // The client does not read: the server's socket fills up. A write takes
    // part of the bytes, the next none at all.
    std::string data(16000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    Answer partial = Write(s, data);
    ASSERT_EQ(partial.status, 0xFFFE);
    // How many bytes fit depends on the system, so the test takes the number from the reply and
    // checks only that it is some but not all.
    uint16_t taken = partial.U16(0);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 16000);
    std::string rest = data.substr(taken);
    Answer busy = Write(s, rest);
    EXPECT_EQ(busy.status, 0xFFFF);
    EXPECT_EQ(busy.length, 2);
    EXPECT_EQ(Call(83, Bytes().U32(s).U32(0).U16(0)).status, 0xFFFF);

    // The client reads; then the rest goes through, in order.
    std::string got = ReadAll(c);
    EXPECT_EQ(got, data.substr(0, taken));
    EXPECT_EQ(Call(83, Bytes().U32(s).U32(0).U16(0)).status, 0);
    while (!rest.empty()) {
        Answer w = Write(s, rest);
        ASSERT_TRUE(w.status == 0 || w.status == 0xFFFE || w.status == 0xFFFF) << w.status;
        // Each status gives its own advance: all of rest for 0, the reported count for 0xFFFE,
        // nothing for 0xFFFF. Reading in between makes room, without which a full pipe would never
        // take the rest.
        size_t n = w.status == 0 ? rest.size() : w.status == 0xFFFE ? w.U16(0) : 0;
        rest.erase(0, n);
        got += ReadAll(c);
    }
    EXPECT_EQ(got, data);

    // The other way, and the client going away.
    EXPECT_EQ(Write(c, "back").status, 0);
    EXPECT_EQ(ReadAll(s), "back");
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(c)).status, 0);
    EXPECT_EQ(ReadAll(s), ""); // the server end waits for the next client
    Answer again = Open(0x0300, name);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.U32(0), 2u); // the freed slot is handed out again
    EXPECT_EQ(Write(again.U32(0), "second").status, 0);
    EXPECT_EQ(ReadAll(s), "second");
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(again.U32(0))).status, 0);
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(s)).status, 0);
}

TEST_F(PipeDriverTest, OpenStatusesAndTheNineSlots)
{
    // 0x0400 is the create bit without read or write, and gets the 4096 that a file open gives for
    // the same mode.
    EXPECT_EQ(Open(0x0400, Name("mode")).status, 4096);
    EXPECT_EQ(Open(0x0300, Name("nobody")).status, 32); // nobody listens
    EXPECT_EQ(Open(0x0700, ".").status, 16);
    EXPECT_EQ(Open(0x0700, "dir/").status, 16);
    EXPECT_EQ(Open(0x0700, std::string(200, 'x')).status, 16); // longer than a socket path
    EXPECT_EQ(Call(80, Bytes().U16(0x0700).Text(Name("nosize"))).status, 16);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 9; ++i) {
        Answer a = Open(0x0700, Name("slot") + std::to_string(i));
        ASSERT_EQ(a.status, 0);
        numbers.push_back(a.U32(0));
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Open(0x0700, Name("tenth")).status, 512);
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(1)).status, 0);
    Answer reuse = Open(0x0700, Name("tenth"));
    // Only slot 1 is free, and the open that failed before now succeeds with it.
    EXPECT_EQ(reuse.U32(0), 1u);
    // Numbers outside 1 to 9 or of closed slots are refused.
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(0)).status, 8);
    EXPECT_EQ(Call(81, Bytes().U16(0).U32(10)).status, 8);
    EXPECT_EQ(Call(82, Bytes().U32(10).U32(0).U16(1)).status, 8);
    // The write names five bytes and brings two.
    EXPECT_EQ(Call(83, Bytes().U32(1).U32(0).U16(5).Raw("ab")).status, 16);
    // Exit closes every pipe.
    Call(1, Bytes().U8(0));
    // Number 1 was in use before the exit, so getting it again shows that the slot was freed.
    EXPECT_EQ(Open(0x0700, Name("after")).U32(0), 1u);
}

} // namespace
