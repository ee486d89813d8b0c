// The archive reader: header, directory and tables of fixture archives with
// one fault each, where the archive is found, its date, the manual list and
// the reload after a change on disk.
#include "core/interp/file.h"
#include "help/help.h"
#include "help/help_internal.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace helptest;

namespace {

// Replaces the offset of a table's directory entry in the built bytes.
std::string MoveTable(std::string bytes, const std::string &name, const char *newOffset)
{
    // The search text is the line end before the entry, the name and the blank after it, so the
    // name must stand in the directory exactly as passed. Adding the name's length plus 2 lands on
    // the offset field: for "_error." that is 9 bytes past the line end. Ten characters are
    // overwritten in place, so newOffset needs ten and the file keeps its length.
    size_t at = bytes.find("\n" + name + " ");
    at += name.size() + 2;
    std::memcpy(&bytes[at], newOffset, 10);
    return bytes;
}

// One archive and the outcome of opening it. The bytes come from a function so that each case
// builds its archive when its own test runs.
struct ReaderCase {
    const char *name;
    std::function<std::string()> bytes;
    const char *failure;  // null: opens
};

// Carries a ReaderCase into TEST_P. The instantiated tests run as Faults/ArchiveReader, which
// keeps them apart from the plain TESTs that use the suite name ArchiveReader further down.
class ArchiveReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ArchiveReader, ChecksHeaderDirectoryAndTables)
{
    fakehost::FakeHost host;
    const ReaderCase &c = GetParam();
    const char *failure = Open(c.bytes());
    // Open gives null for success and the failure text otherwise. Text and state are checked
    // together, because a refused archive must also leave the help unloaded.
    if (c.failure == nullptr) {
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(HELP_State(), HELP_OPENED);
    } else {
        ASSERT_NE(failure, nullptr);
        EXPECT_STREQ(failure, c.failure);
        EXPECT_EQ(HELP_State(), HELP_UNLOADED);
    }
}

// The three texts separate the stages of opening. This one answers a header that is too narrow, a
// file length that differs from the stated total, and an entry count of zero. The second answers a
// directory that ends before its count or holds too few tables, the third a required table that is
// absent, empty or outside the file.
const char *const kFails = "Online manual (help.kv7) fails to load";
const char *const kFileList = "Online manual (help.kv7) corrupted. Missing or invalid file list!";
const char *const kIndexFiles = "Online manual (help.kv7) corrupted. Missing or invalid index files!";

// Changes the input before the build, so the writer lays the file out for the changed content.
// Wrong offsets are patched into the finished bytes instead, with MoveTable or SetDirectoryField.
std::string Built(std::function<void(HelpWriterInput &)> change)
{
    HelpWriterInput in = BaseInput();
    change(in);
    return HELPW_Build(in);
}

// Several cases sit on the two sides of one limit: a header width of 99 opens and 98 fails, eight
// tables pass the directory check and seven do not. An offset outside the file refuses the archive
// when it belongs to a required table, but a member with such an offset is skipped and the archive
// still opens.
INSTANTIATE_TEST_SUITE_P(
    Faults, ArchiveReader,
    ::testing::Values(
        ReaderCase{"Valid", [] { return Built([](HelpWriterInput &) {}); }, nullptr},
        ReaderCase{"Header99", [] { return Built([](HelpWriterInput &in) { in.headerWidth = 99; }); }, nullptr},
        ReaderCase{"Header98", [] { return Built([](HelpWriterInput &in) { in.headerWidth = 98; }); }, kFails},
        ReaderCase{"FileOf99Bytes", [] { return std::string(99, ' '); }, kFails},
        ReaderCase{"TotalSizeOneMore",
                   [] {
                       // The blank is added after the header was written, so the file is one byte
                       // longer than the total it states.
                       std::string b = Built([](HelpWriterInput &) {});
                       return b + " ";
                   },
                   kFails},
        ReaderCase{"TotalSizeOneLess",
                   [] {
                       std::string b = Built([](HelpWriterInput &) {});
                       b.pop_back();
                       return b;
                   },
                   kFails},
        ReaderCase{"NoEntries", [] { return Built([](HelpWriterInput &in) { in.entryCountDelta = -int(in.tables.size() + in.members.size()); }); }, kFails},
        ReaderCase{"SevenTables",
                   [] { return Built([](HelpWriterInput &in) { in.tables.pop_back(); }); }, kFileList},
        ReaderCase{"EightTablesWithoutLinks",
                   [] {
                       // Renaming keeps the number of tables at eight. The directory check
                       // therefore passes, and the fault shows only when the table is looked up by
                       // name, which gives the index text and not the file list text.
                       return Built([](HelpWriterInput &in) {
                           Table(in, "_links.")->name = "_other.";
                       });
                   },
                   kIndexFiles},
        ReaderCase{"EmptyLinksTable",
                   [] { return Built([](HelpWriterInput &in) { SetLines(in, "_links.", {}); }); }, kIndexFiles},
        ReaderCase{"DirectoryEndsEarly",
                   [] { return Built([](HelpWriterInput &in) { in.entryCountDelta = 1; }); }, kFileList},
        ReaderCase{"CountMoreThanTheFileHolds",
                   [] { return Built([](HelpWriterInput &in) { in.entryCountDelta = 100000000; }); }, kFileList},
        ReaderCase{"TableOutsideTheFile",
                   [] { return MoveTable(Built([](HelpWriterInput &) {}), "_error.", "2000000000"); }, kIndexFiles},
        ReaderCase{"TableAtNegativeOffset",
                   [] { return MoveTable(Built([](HelpWriterInput &) {}), "_error.", "-000000001"); }, kIndexFiles},
        ReaderCase{"MemberOutsideTheFileIsSkipped",
                   [] { return MoveTable(Built([](HelpWriterInput &) {}), "fixture.txt", "2000000000"); },
                   nullptr},
        ReaderCase{"TableNamesIgnoreCase",
                   [] { return Built([](HelpWriterInput &in) { Table(in, "_error.")->name = "_ERROR.tab"; }); },
                   nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Replaces a fixed-width number of a directory entry: field 0 the offset,
// 1 the size, 2 a table's line count.
std::string SetDirectoryField(std::string bytes, const std::string &name, int field, long long value)
{
    // Each number is ten characters wide with one separator, so fields start 11 bytes apart. For
    // "_error." the offset starts 9 bytes past the line end, the size 20 and the line count 31.
    size_t at = bytes.find("\n" + name + " ") + name.size() + 2 + size_t(field) * 11;
    char text[24];
    // The value is right-aligned with blanks. It must fit ten characters, since just ten are
    // copied and a longer number would lose its last digits.
    std::snprintf(text, sizeof text, "%10lld", value);
    std::memcpy(&bytes[at], text, 10);
    return bytes;
}

// Compares the name with its case and gives null when no entry has it, so callers check the result
// before reading the size.
const HelpArchiveEntry *EntryNamed(const std::string &name)
{
    for (int i = 0; i < HELP_EntryCount(); ++i)
        if (HELP_Entry(i)->name == name)
            return HELP_Entry(i);
    return nullptr;
}

// Entries are checked against the file's end, which they may reach but not
// pass, and a table may hold as many lines as it has bytes (all empty), not
// one more.
TEST(ArchiveReader, EntriesMayEndExactlyAtTheEndOfTheFile)
{
    fakehost::FakeHost host;
    // The fixture's member is the last thing in the file.
    const std::string withMember = HELPW_Build(BaseInput());
    // The member's text is 27 bytes long with its line end. The assertion after this proves that
    // it really closes the file; otherwise moving it by one byte would not cross the end.
    const long long memberOffset = static_cast<long long>(withMember.rfind("G1        H Fixture manual\n"));
    ASSERT_EQ(memberOffset + 27, static_cast<long long>(withMember.size()));
    ASSERT_EQ(Open(withMember), nullptr);
    ASSERT_NE(EntryNamed("fixture.txt"), nullptr);
    EXPECT_EQ(EntryNamed("fixture.txt")->size, 27) << "a member ending at the end of the file is read";
    // The entry now claims the bytes from memberOffset + 1 to one past the end. Opening still
    // succeeds, because a member out of range loses its size but does not refuse the archive.
    ASSERT_EQ(Open(SetDirectoryField(withMember, "fixture.txt", 0, memberOffset + 1)), nullptr);
    EXPECT_EQ(EntryNamed("fixture.txt")->size, 0) << "one byte further it is skipped";

    // Without members, a table required last ends at the end of the file.
    HelpWriterInput in = BaseInput();
    in.members.clear();
    // Copied before the erase, because Table points into in.tables and erasing moves or destroys
    // the element behind that pointer.
    HelpWriterTable links = *Table(in, "_links.");
    std::erase_if(in.tables, [](const HelpWriterTable &t) { return t.name == "_links."; });
    in.tables.push_back(links);
    const std::string tableLast = HELPW_Build(in);
    ASSERT_EQ(Open(tableLast), nullptr);
    int32_t offset = 0, size = 0, lines = 0;
    ASSERT_TRUE(HELP_TableLocation(HELP_T_LINKS, &offset, &size, &lines));
    EXPECT_EQ(int64_t(offset) + size, int64_t(tableLast.size()));
    std::string text;
    EXPECT_TRUE(HELP_ReadTable(HELP_T_LINKS, &text));
    EXPECT_EQ(text, links.lines[0] + "\n");
    // The same shift by one byte that a member survives refuses the archive here, since the links
    // table is required.
    EXPECT_STREQ(Open(SetDirectoryField(tableLast, "_links.", 0, offset + 1)), kIndexFiles);

    // Line counts up to the table's size.
    const std::string base = HELPW_Build(BaseInput());
    ASSERT_EQ(Open(base), nullptr);
    ASSERT_TRUE(HELP_TableLocation(HELP_T_ERROR, &offset, &size, &lines));
    // Each line takes at least the byte of its line end, so a table of size bytes can hold at most
    // size lines. That count is accepted and size + 1 is refused.
    EXPECT_EQ(Open(SetDirectoryField(base, "_error.", 2, size)), nullptr);
    ASSERT_TRUE(HELP_TableLocation(HELP_T_ERROR, &offset, &size, &lines));
    EXPECT_EQ(lines, size);
    EXPECT_STREQ(Open(SetDirectoryField(base, "_error.", 2, size + 1)), kIndexFiles);
}

TEST(ArchiveReader, LaterOfTwoMatchingTablesGivesTheLocation)
{
    fakehost::FakeHost host;
    HelpWriterInput in = BaseInput();
    // Tables are found by the start of their name, so "_error.b" matches "_error." just like the
    // table already there. Both stay in the directory, which makes nine tables, but the later one
    // supplies the text.
    in.tables.push_back({"_error.b", {ErrorLine(".B", "second table")}});
    ASSERT_EQ(Open(in), nullptr);
    std::string text;
    ASSERT_TRUE(HELP_ReadTable(HELP_T_ERROR, &text));
    EXPECT_EQ(text, ErrorLine(".B", "second table") + "\n");
    EXPECT_EQ(HELP_TableCount(), 9);
}

TEST(ArchiveReader, TooSmallArchiveInTheHelpDirectoryFallsBackToTheSystemDirectory)
{
    fakehost::FakeHost host;
    HelpWriterInput small = BaseInput();
    // One byte below the minimum: the file exists in the first place searched and is passed over
    // for its size alone.
    small.padTo = HELP_ARCHIVE_MIN_SIZE - 1;
    HelpWriterInput full = BaseInput();
    full.padTo = 12582912;
    // These tests do not run host.Start(), so the file layer has to be set up by hand before the
    // archive is searched for on the fake disk.
    FILE_InitLayer();
    host.files["/sys/pdf/help.kv7"] = HELPW_Build(small);
    host.files["/sys/help.kv7"] = HELPW_Build(full);
    HELP_OpenArchive();
    EXPECT_EQ(HELP_State(), HELP_OPENED);
    EXPECT_STREQ(HELP_ArchivePath(), "/sys/help.kv7");

    // With the fallback gone just the small file remains. The second call must also drop the
    // archive opened before, so the state goes from opened back to unloaded.
    host.files.erase("/sys/help.kv7");
    HELP_OpenArchive();
    EXPECT_EQ(HELP_State(), HELP_UNLOADED);
    EXPECT_STREQ(MSG_Text(), kFails);
}

TEST(ArchiveReader, ArchiveOneByteLongerThanItsHeaderSaysFailsAtStartUp)
{
    fakehost::FakeHost host;
    HelpWriterInput in = BaseInput();
    in.padTo = HELP_ARCHIVE_MIN_SIZE;
    FILE_InitLayer();
    // The padding satisfies the minimum size, so the search accepts the file and the failure comes
    // from the header's total, which is one byte short. HELP_OpenArchive reports it on the message
    // line with a help topic, where Open returns the text.
    host.files["/sys/pdf/help.kv7"] = HELPW_Build(in) + " ";
    HELP_OpenArchive();
    EXPECT_EQ(HELP_State(), HELP_UNLOADED);
    EXPECT_STREQ(MSG_Text(), kFails);
    EXPECT_STREQ(MSG_Line.helpTopic, "@(=)_win_fatalerror");
}

// An archive date and the program's build month to compare it with. The age is counted in months:
// from 6.2016 to 12.2017 is 12 + 6 = 18 and still current, from 5.2016 it is 19 and outdated. From
// 12.1999 to 7.2001 is 24 - 5 = 19; a year 99 read as 2099 would lie ahead of the build and not
// count as outdated.
struct DateCase {
    int day, month, year;  // archive
    int buildYear, buildMonth;
    bool outdated;
};

TEST(ArchiveDate, MoreThanEighteenMonthsBehindIsOutdated)
{
    const DateCase cases[] = {
        {1, 6, 2016, 2017, 12, false},  // 18 months
        {1, 5, 2016, 2017, 12, true},   // 19 months
        {1, 1, 2026, 2026, 1, false},   // fresh
        {31, 12, 1999, 2001, 7, true},  // two-digit year 99 is 1999
    };
    for (const auto &c : cases) {
        fakehost::FakeHost host;
        // The build date is set before the archive is opened, so that the comparison uses this
        // case's month.
        HELP_SetBuildDate(c.buildYear, c.buildMonth);
        HelpWriterInput in = BaseInput();
        in.day = c.day;
        in.month = c.month;
        in.year = c.year;
        ASSERT_EQ(Open(in), nullptr);
        EXPECT_EQ(HELP_Outdated(), c.outdated) << c.day << "." << c.month << "." << c.year;
        EXPECT_EQ(HELP_ArchiveDate().year, c.year);
        EXPECT_TRUE(HELP_ArchiveDate().valid);
    }
    // The build date is kept outside the fake host and would otherwise stay at July 2001 for the
    // tests that follow.
    HELP_SetBuildDate(2026, 1);
}

TEST(ArchiveDate, HeaderWithoutDateClearsTheRecord)
{
    fakehost::FakeHost host;
    HelpWriterInput in = BaseInput();
    // A day of 0 makes the header carry no date. That is no fault: the archive opens, and the date
    // record is invalid with its year at 0.
    in.day = 0;
    ASSERT_EQ(Open(in), nullptr);
    EXPECT_FALSE(HELP_ArchiveDate().valid);
    EXPECT_EQ(HELP_ArchiveDate().year, 0);
}

struct ManualCase {
    const char *name;
    std::string line;
    bool loads;
};

TEST(ManualList, FieldsAreQuotedAndShorterThan350)
{
    // The two lengths around the limit: a field of 349 characters loads, one of 350 makes the
    // whole list fail.
    const std::string f349(349, 'a'), f350(350, 'a');
    const ManualCase cases[] = {
        {"fixture", HELPW_Quote({"fixture.pdf", "T", "L", "core", "0", "1", "20260101", "1"}), true},
        {"field of 349", HELPW_Quote({"fixture.pdf", f349, "L", "core", "0", "1", "20260101", "1"}), true},
        {"field of 350", HELPW_Quote({"fixture.pdf", f350, "L", "core", "0", "1", "20260101", "1"}), false},
        {"seven fields", HELPW_Quote({"fixture.pdf", "T", "L", "core", "0", "1", "20260101"}), false},
        {"unclosed", "\"fixture.pdf\",\"T", false},
        {"blank before the comma", "\"a\" ,\"T\",\"L\",\"c\",\"0\",\"1\",\"2\",\"1\"", false},
        {"trailing text", HELPW_Quote({"fixture.pdf", "T", "L", "core", "0", "1", "20260101", "1"}) + " x", true},
    };
    for (const auto &c : cases) {
        fakehost::FakeHost host;
        HelpWriterInput in = BaseInput();
        SetLines(in, "_filelist.", {c.line});
        ASSERT_EQ(Open(in), nullptr) << c.name;
        // Opening does not read the manual list, so a malformed line passes Open and shows only
        // here. The help then becomes ready or is marked as not available, never both.
        HELP_EnsureLoaded();
        EXPECT_EQ(HELP_State() == HELP_READY, c.loads) << c.name;
        EXPECT_EQ(HELP_NotAvailable(), !c.loads) << c.name;
    }
}

TEST(ManualList, MembersBelongToTheManualOfTheirName)
{
    fakehost::FakeHost host;
    HelpWriterInput in = BaseInput();
    SetLines(in, "_filelist.",
             {HELPW_Quote({"first.pdf", "First", "F", "core", "0", "5", "20260101", "1"}),
              HELPW_Quote({"Second.pdf", "Second", "S", "core", "4", "1000", "20251231", "2"})});
    // A member belongs to the manual with the same name before the extension, whatever the case:
    // second.txt goes to Second.pdf, index 1. No manual is called none, so the other member gets
    // -1.
    in.members = {{"second.txt", "G1        X text\n"}, {"none.txt", "G1        X text\n"}};
    FILE_InitLayer();
    host.files["/sys/pdf/Second.pdf"] = "%PDF";
    ASSERT_EQ(Open(in), nullptr);
    HELP_EnsureLoaded();
    ASSERT_EQ(HELP_State(), HELP_READY);
    ASSERT_EQ(HELP_ManualCount(), 2);
    EXPECT_EQ(HELP_Manual(1)->viewerOption, 4);
    EXPECT_EQ(HELP_Manual(1)->expectedDate, 20251231);
    EXPECT_EQ(HELP_Manual(0)->present, 0);
    EXPECT_EQ(HELP_Manual(1)->present, 1);
    // Members follow the tables in the entry list, so the two members are the last two entries, in
    // the order they were given.
    int last = HELP_EntryCount() - 1;
    EXPECT_EQ(HELP_Entry(last - 1)->manualIndex, 1);
    EXPECT_EQ(HELP_Entry(last)->manualIndex, -1);
}

TEST(ArchiveReload, ChangeOnDiskRebuildsTheMessageIndex)
{
    fakehost::FakeHost host;
    HelpWriterInput in = BaseInput();
    SetLines(in, "_error.", {ErrorLine(".TST_ONE", "first text")});
    // The test keeps the source so that it can exchange the bytes beneath the open archive without
    // opening it again.
    HelpSource source = HELP_MemorySource(HELPW_Build(in));
    ASSERT_EQ(HELP_OpenArchiveSource(source, "memory"), nullptr);
    // This first lookup works on the first file. Positions remembered from it would point at wrong
    // bytes after the exchange, because the directory table grows by some 300 characters.
    MSG_ShowError("#tst_one");
    EXPECT_EQ(LineText(), "first text");

    // A longer table in front moves every line of the new file.
    SetLines(in, "_dir.", {HELPW_Quote({"0", "0", "G1", std::string(300, 'x'), "s", "core", "1"})});
    SetLines(in, "_error.", {ErrorLine(".TST_ZERO", "zero"), ErrorLine(".TST_ONE", "second text")});
    HELP_MemorySourceReplace(source, HELPW_Build(in));
    MSG_ShowError("#tst_one");
    EXPECT_EQ(LineText(), "second text");
    // This key exists just in the new file, so finding it shows that the index was built anew and
    // not merely shifted.
    MSG_ShowError("#tst_zero");
    EXPECT_EQ(LineText(), "zero");
}

TEST(CompareLimited, PrefixesShortTextsAndFolding)
{
    // Mode 1 ignores case, mode 0 does not. A limit of 0 does not mean that nothing is compared:
    // the first text must then be a prefix of the second, so "abc" matches "abcd" while "abd"
    // differs from "abc". The result 1 says that the texts differ and gives no order: "_err" ends
    // before "_error." does and still yields 1.
    struct Case {
        const char *a, *b;
        int mode;
        size_t n;
        int result;
    } cases[] = {
        {"_error.x", "_ERROR.", 1, 7, 0}, {"_error.x", "_ERROR.", 0, 7, 1}, {"_err", "_error.", 1, 7, 1},
        {"abc", "abcd", 0, 0, 0},          {"", "anything", 0, 0, 0},      {"abd", "abc", 0, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(STR_CompareLimited(c.a, c.b, c.mode, c.n), c.result) << c.a << " " << c.b;
}

} // namespace

namespace {

TEST(ManualUpdates, SizeOrCreationDateDecide)
{
    fakehost::FakeHost host;
    FILE_InitLayer();
    HelpWriterInput in = BaseInput();
    // The sixth field is the expected size, the seventh the expected date. same.pdf has its 4
    // bytes and passes without a date. The other two files differ in size, so their creation date
    // decides: 20260102 is not older than 20260101, 20251231 is.
    SetLines(in, "_filelist.",
             {HELPW_Quote({"same.pdf", "Same size", "S", "core", "0", "4", "20260101", "1"}),
              HELPW_Quote({"missing.pdf", "Missing", "M", "core", "0", "4", "20260101", "2"}),
              HELPW_Quote({"newer.pdf", "Newer", "N", "core", "0", "4", "20260101", "3"}),
              HELPW_Quote({"older.pdf", "Older", "O", "core", "0", "4", "20260101", "4"})});
    host.files["/sys/pdf/same.pdf"] = "%PDF";
    host.files["/sys/pdf/newer.pdf"] = "%PDF-1.5 tail /CreationDate 20260102 and the end of it";
    host.files["/sys/pdf/older.pdf"] = "%PDF-1.5 tail /CreationDate 20251231 and the end of it";
    ASSERT_EQ(Open(in), nullptr);
    // The check happens while the list is loaded, so the switch must be on before
    // HELP_EnsureLoaded. It is turned off again because it is not part of the fake host.
    HELP_SetUpdateCheck(true);
    HELP_EnsureLoaded();
    HELP_SetUpdateCheck(false);
    // Index 1 is the manual with no file on disk, index 3 the one with the older creation date.
    EXPECT_EQ(HELP_OutdatedManuals(), (std::vector<int>{1, 3}));
    EXPECT_STREQ(MSG_Text(), "#hlp_update");
}

} // namespace

namespace {

// The line reader's reads grow from a small first one (4096 bytes, then
// 8192, ... up to 65536): lines that end on the last byte of a read and
// start on the first of the next, a CR LF split between two reads, empty
// lines, a line longer than the largest read and a last line without its
// end all come out as the text has them.
TEST(ArchiveLineReader, LinesAcrossTheGrowingReads)
{
    fakehost::FakeHost host;
    struct Expected {
        std::string line;
        size_t full;  // the line's length in the file, a CR included
    };
    std::vector<Expected> lines;
    std::string text;
    auto add = [&](const std::string &line, const char *end = "\n") {
        // The length counts a CR but not the LF: "\n" adds 0 and "\r\n" adds 1, so ten letters
        // with CR LF have a full length of 11.
        lines.push_back({line, line.size() + std::strlen(end) - 1});
        text += line + end;
    };
    add(std::string(4094, 'a'));        // its LF is byte 4094
    add("");                            // byte 4095: the first read's last
    add(std::string(10, 'b'), "\r\n");  // starts the second read
    const size_t secondEnd = 4096 + 8192;
    // Each pass adds 101 bytes. Stopping at 101 or less leaves at least 1 byte, so the length
    // computed for the next line cannot wrap below zero. Here 8178 bytes are to be filled: 80
    // lines take 8080, and 97 letters with their LF take the last 98.
    while (secondEnd - 2 - text.size() > 101)
        add(std::string(100, 'c'));
    add(std::string(secondEnd - 2 - text.size() - 1, 'c'));
    ASSERT_EQ(text.size(), secondEnd - 2);
    add("d", "\r\n");                   // the CR ends the second read, the LF starts the third
    add(std::string(70000, 'e'));       // longer than the largest read
    for (int i = 0; i < 3000; ++i)
        add(std::string(size_t(i % 97), char('f' + i % 7)));
    // Entered by hand because add would append a line end. The full length is the text's own 22
    // characters.
    lines.push_back({"end without a line end", 22});
    text += lines.back().line;

    HelpWriterInput in = BaseInput();
    in.members.push_back({"lines.txt", text});
    ASSERT_EQ(Open(in), nullptr);
    const HelpArchiveEntry *member = nullptr;
    for (int i = 0; i < HELP_EntryCount(); ++i)
        if (HELP_Entry(i)->name == "lines.txt")
            member = HELP_Entry(i);
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(size_t(member->size), text.size());

    // The reader works on a range of the archive file, and its end is the first byte after the
    // member. The reads start at the member, so the byte positions planned above count from there.
    HelpLineReader reader(member->offset, int64_t(member->offset) + member->size);
    std::string line;
    size_t full = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // At most 1000 characters are returned, but full still reports the whole length. The line
        // of 70000 comes back cut, and the next call must continue after its line end and not in
        // its middle.
        ASSERT_EQ(reader.Next(&line, 1000, &full), 1);
        EXPECT_EQ(full, lines[i].full);
        EXPECT_EQ(line, lines[i].line.substr(0, 1000));
    }
    // The end is reported by 0, and the position stays at the member's end without running into
    // whatever follows.
    EXPECT_EQ(reader.Next(&line, 1000), 0);
    EXPECT_EQ(reader.Position(), int64_t(member->offset) + member->size);
}

} // namespace
