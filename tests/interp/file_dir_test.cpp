// Directory listings (sort orders, search-path entries, plain directory
// names, failing fetches, bad entries), the directory window, the file view,
// and the host file dialogs of wildcard file arguments.
#include "tests/interp/interp_fixture.h"
#include "core/script/scm_internal.h"

#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace interptest;

namespace {

// Runs directory listings, the file view and the file dialogs against the fixture's fake host,
// whose files and directories the tests fill in by hand. A listing either hands its entries to
// Collect, which stores them in g_listed, or, without a callback, opens a window that the tests
// draw and click directly. Errors arrive in two ways: direct calls throw ErrUnwind with a key,
// while typed commands leave a message that Key() reads. The dialog tests type a command with a
// wildcard, read the request from the host's display packets and then pass the answer to
// FILE_DialogResult, which needs the dialog still pending to run the line again.
std::vector<std::pair<uint32_t, std::string>> g_listed;
void Collect(const char *name, uint32_t flags) { g_listed.emplace_back(flags, name); }

// Fixture with a small tree: two directories and four files in /work/d, chosen so that byte order
// and case-blind order differ, and an empty directory for fetches that find nothing. The listing
// log is global and is cleared for each test.
class FileDir : public WindowCommandTest {
protected:
    FileDir() : WindowCommandTest(BASE_TopLevelTable) {}
    void SetUp() override
    {
        WindowCommandTest::SetUp();
        // No working directory, whatever a test before set up.
        FILE_SetDirectory(FILE_DIR_WORKING, "");
        g_listed.clear();
        host.dirs.insert({"/work/d", "/work/d/zdir", "/work/d/adir", "/work/empty"});
        for (const char *f : {"/work/d/b.txt", "/work/d/a.txt", "/work/d/A.txt", "/work/d/B.cmm"})
            host.files[f] = "x";
    }
    void TearDown() override
    {
        // Several tests add a search path; without this it would show up as an extra entry in the
        // listings of later tests.
        FILE_ClearSearchPath();
        WindowCommandTest::TearDown();
    }
    // Runs a listing under an error trap; the key it raised ("" none).
    static std::string List(const char *pattern, bool searchPath, int mode, bool callback)
    {
        try {
            FILE_ListDirectory(pattern, searchPath, mode, callback ? Collect : nullptr);
        } catch (const ErrUnwind &e) {
            // The key is handed back as a string so that a test can compare success and failure in
            // one table; "" means that the listing returned normally.
            return e.key;
        }
        return "";
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto &e : g_listed)
            names.push_back(e.second);
        return names;
    }
    std::string Key() const { return MSG_Text(); }
};

TEST_F(FileDir, ScanSortsDirectoriesFirstThenBytes)
{
    EXPECT_EQ(List("/work/d/*", false, -1, true), "");
    // Capitals have lower byte values than small letters, so B.cmm stands before a.txt.
    EXPECT_EQ(Names(), (std::vector<std::string>{"adir", "zdir", "A.txt", "B.cmm", "a.txt", "b.txt"}));
    EXPECT_EQ(g_listed[0].first, uint32_t(FILE_ENTRY_DIRECTORY));
    EXPECT_EQ(g_listed[2].first, 0u);
    // A plain directory name lists what is inside it.
    g_listed.clear();
    EXPECT_EQ(List("/work/d", false, -1, true), "");
    EXPECT_EQ(Names().size(), 6u);
    g_listed.clear();
    EXPECT_EQ(List("/work/d/*.txt", false, -1, true), "");
    // The pattern applies to directories too: adir and zdir do not match *.txt and drop out.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.txt", "a.txt", "b.txt"}));
}

// The scan's order against the full sort it stands for, from entries in
// name order (the host's) and from shuffled ones, with equal names of
// either kind and the search-path entries in front left where they are.
TEST(FileSortEntries, AgreesWithTheFullSortFromAnyOrder)
{
    // A fixed seed makes each run produce the same rounds, so a failure can be repeated from its
    // round number.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<FileDirEntry> entries;
        const size_t front = rng() % 3;
        // These names would sort behind most of the generated ones, so an entry that is wrongly
        // sorted in would leave the front.
        for (size_t i = 0; i < front; ++i)
            entries.push_back({FILE_ENTRY_SEARCHPATH, "zz" + std::to_string(i)});
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            // One to three characters from a set of five make equal names frequent. The byte 0xE9
            // has to sort after the letters, which holds only if bytes are compared as unsigned.
            std::string name(1 + rng() % 3, 'a');
            for (char &c : name)
                c = "aBb\xE9."[rng() % 5];
            // About a third are directories, the rest hidden or plain. The hidden flag must not
            // affect the order, only travel with its name.
            entries.push_back({uint8_t(rng() % 3 == 0 ? uint32_t(FILE_ENTRY_DIRECTORY) : (rng() % 2) * uint32_t(FILE_ENTRY_HIDDEN)), name});
        }
        if (round % 2 == 0)
            std::stable_sort(entries.begin() + ptrdiff_t(front), entries.end(),
                             [](const FileDirEntry &a, const FileDirEntry &b) { return a.name < b.name; });
        std::vector<FileDirEntry> expected = entries;
        // The reference is a stable sort by directory flag and then name, so entries that compare
        // equal keep their earlier order.
        std::stable_sort(expected.begin() + ptrdiff_t(front), expected.end(),
                         [](const FileDirEntry &a, const FileDirEntry &b) {
                             const bool da = (a.flags & FILE_ENTRY_DIRECTORY) != 0;
                             const bool db = (b.flags & FILE_ENTRY_DIRECTORY) != 0;
                             return da != db ? da : a.name < b.name;
                         });
        FILE_SortEntries(entries, front, false);
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, expected[i].name) << round << " #" << i;
            // Entries with equal names differ only in their flags, so this comparison is what
            // shows whether their order was kept.
            EXPECT_EQ(entries[i].flags, expected[i].flags) << round << " #" << i;
        }
    }
}

TEST_F(FileDir, SearchPathEntriesComeFirst)
{
    COM_AddSearchPath("/sys", false);
    EXPECT_EQ(List("/work/d/*.cmm", true, -1, true), "");
    // /sys is listed although it does not match *.cmm: the pattern filters the scanned entries,
    // not the search path.
    ASSERT_EQ(Names(), (std::vector<std::string>{"/sys", "B.cmm"}));
    EXPECT_EQ(g_listed[0].first, uint32_t(FILE_ENTRY_SEARCHPATH));
}

TEST_F(FileDir, AFailingFirstFetchAbortsOnlyWithoutOtherEntries)
{
    const struct {
        const char *what;
        bool searchPath, callback;
        const char *key;
        size_t entries;
    } cases[] = {
        {"alone", false, false, "#FILE_ERRNFD", 0},
        {"callback", false, true, "", 0},
        {"search path", true, false, "", 1},
    };
    COM_AddSearchPath("/sys", false);
    for (const auto &c : cases) {
        g_listed.clear();
        // Windows of the round before must go, or the count below would not speak for this listing
        // alone.
        WIN_CloseAll();
        EXPECT_EQ(List("/work/empty/*", c.searchPath, -1, c.callback), c.key) << c.what;
        // Only a listing without a callback that did not fail opens a window; in this table that
        // is the search-path case, with /sys as its single row.
        if (!c.callback && c.key[0] == '\0') {
            ASSERT_EQ(WIN_Count(), 1) << c.what;
            EXPECT_EQ(WIN_ListAt(0)->contentHeight, int(c.entries)) << c.what;
        }
    }
    // A directory that does not exist fails when the scan starts.
    EXPECT_EQ(List("/work/nowhere/*", true, -1, true), "#FILE_ERRNFD");
}

// Entries in the host's reply form.
std::vector<uint8_t> Entries(const std::vector<std::pair<uint8_t, std::string>> &list)
{
    std::vector<uint8_t> bytes;
    for (const auto &e : list) {
        // The length byte counts itself, the flag byte and the closing zero besides the name, so
        // "b.c" gives 6. One byte limits a name to 252 characters.
        bytes.push_back(uint8_t(e.second.size() + 3));
        bytes.push_back(e.first);
        bytes.insert(bytes.end(), e.second.begin(), e.second.end());
        bytes.push_back(0);
    }
    return bytes;
}

TEST_F(FileDir, WholeListingsAndBadEntries)
{
    // The whole listing (70): names without a separator first, then without
    // regard to case; one listing, then its end.
    std::vector<uint8_t> reply = Entries({{0, "sub/x.c"}, {0, "b.c"}, {1, "Adir"}, {0, "a/y.c"}});
    int listings = 0;
    host.fileHook = [&](uint8_t code, const std::vector<uint8_t> &, uint8_t *out) {
        if (code != FILE_REQ_LIST_TREE)
            return false;
        const bool first = listings++ == 0;
        // The first reply carries 0 here and its four entries; the second carries 1 and none,
        // which ends the listing.
        HOST_PutU16(out + 2, first ? 0 : 1);
        HOST_PutU16(out + 4, first ? 4 : 0);
        if (first)
            std::memcpy(out + 6, reply.data(), reply.size());
        // The leading word counts what follows it: the two words and the entries. The entries take
        // 10 + 6 + 7 + 8 = 31 bytes, so the first reply says 35 and the second 4.
        HOST_PutU16(out, uint16_t(4 + (first ? reply.size() : 0)));
        return true;
    };
    // Mode 0 asks for the whole listing in one request, where the other tests pass -1 and scan.
    EXPECT_EQ(List("/work/d/*", false, 0, true), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Adir", "b.c", "a/y.c", "sub/x.c"}));

    // The normaliser ends at an entry whose length is too small or too long.
    const struct {
        const char *what;
        // A length of 2 cannot cover the three bytes that each entry has besides its name, and 40
        // reaches past the four bytes left. In both cases the good entry in front is kept and
        // counted.
        std::vector<uint8_t> bytes;
        size_t taken;
        bool bad;
    } cases[] = {
        {"good", Entries({{1, "dir"}, {2, "ro"}}), 2, false},
        {"length 2", [] {
             auto b = Entries({{0, "ok"}});
             b.insert(b.end(), {2, 0, 0});
             return b;
         }(), 1, true},
        {"past the end", [] {
             auto b = Entries({{0, "ok"}});
             b.insert(b.end(), {40, 0, 'x', 0});
             return b;
         }(), 1, true},
        {"empty", {}, 0, false},
    };
    for (const auto &c : cases) {
        std::vector<FileDirEntry> out;
        bool bad = false;
        EXPECT_EQ(FILE_NormaliseEntries(c.bytes.data(), c.bytes.size(), out, &bad), c.taken) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what;
    }
    std::vector<FileDirEntry> out;
    const auto bytes = Entries({{1, "dir"}, {2, "ro"}, {3, "both"}});
    // The flag for bad entries is optional; a null pointer is accepted.
    FILE_NormaliseEntries(bytes.data(), bytes.size(), out, nullptr);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].flags, FILE_ENTRY_DIRECTORY);
    EXPECT_EQ(out[1].flags, FILE_ENTRY_HIDDEN);
    EXPECT_EQ(out[2].flags, FILE_ENTRY_DIRECTORY | FILE_ENTRY_HIDDEN);
}

TEST_F(FileDir, TheWindowShowsEntriesAndTheirMenus)
{
    COM_AddSearchPath("/sys", false);
    EXPECT_EQ(List("/work/d/*", true, -1, false), "");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    // One search-path entry and the six entries of /work/d.
    EXPECT_EQ(w->contentHeight, 7);
    EXPECT_EQ(w->contentWidth, 12) << "at least 12 columns";
    // Nine rows are more than the seven entries, so the draw also has empty rows to deal with.
    w->view.visRows = 9;
    WIN_Current = w;
    ASSERT_EQ(w->cb.draw(w), 1);
    const uint32_t *body = w->body;
    // A cell holds the character in its low byte and the attributes above it. Search-path entries
    // and directories share one attribute, files have another.
    EXPECT_EQ(body[0], 0x2005200u | '/') << "a search-path entry";
    EXPECT_EQ(body[size_t(w->bufCols)], 0x2005200u | 'a') << "a directory";
    // Rows lie bufCols cells apart. Row 0 is /sys, rows 1 and 2 are the directories, so row 3 is
    // the first file.
    EXPECT_EQ(body[size_t(3) * size_t(w->bufCols)], 0x2005000u | 'A') << "a file";
    // A click on a file selects it with the file menu; on a directory the
    // directory menu.
    const struct {
        int row;
        const char *firstItem;
        const char *drop;
    } clicks[] = {{3, "[:info]&Info", "/work/d/A.txt"}, {1, "Show Dir", "/work/d/adir"}};
    for (const auto &c : clicks) {
        // The pointer row counts from the top of the window, so the fixed rows are added to reach
        // an entry.
        WIN_Selection.pointerRow = w->fixedRows + c.row;
        ASSERT_EQ(w->cb.event(w, 2), 1);
        ASSERT_NE(w->popupTable, nullptr);
        EXPECT_STREQ(w->popupTable[0].display, c.firstItem);
        // The drop string holds the full path, not just the name shown in the row.
        EXPECT_STREQ(WIN_DropStringText(), c.drop);
    }
    // Below the entries nothing is selected.
    WIN_Selection.pointerRow = w->fixedRows + 20;
    EXPECT_EQ(w->cb.event(w, 2), 0);
}

TEST_F(FileDir, ShellQuotingKeepsNamesInert)
{
    const struct {
        const char *name, *quoted;
    } cases[] = {
        {"/work/d/", "'/work/d/'"},
        {"/a b/", "'/a b/'"},
        {"/it's/", "'/it'\\''s/'"},
        {"/$(rm -rf x);`id`/", "'/$(rm -rf x);`id`/'"},
    };
    // In single quotes a shell expands neither $( ) nor backticks. A quote within the name has to
    // close the string, add an escaped quote and open it again, which turns it's into 'it'\''s'.
    for (const auto &c : cases)
        EXPECT_EQ(FILE_ShellQuoted(c.name), c.quoted) << c.name;
}

// ---- The file view -------------------------------------------------------------------

class FileView : public FileDir {
protected:
    // Opens a file of nine lines in a window of four rows by 40 columns. The lines include a CR
    // before a line end, a tab, a CR within a line and a last line that ends in a CR without a
    // newline.
    void SetUp() override
    {
        FileDir::SetUp();
        host.files["/work/view.txt"] = "zero\r\none\ttab\nt\rwo\n3\n4\n5\n6\n7\nlast\r";
        stream_ = FILE_Open("/work/view.txt", 0x81000000);
        ASSERT_NE(stream_, -1);
        // The default size is set before WIN_Create so that the new window gets it.
        WIN_SetDefaultBufferSize(40, 4);
        w_ = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        w_->contentWidth = 40;
        w_->contentHeight = 4;
        WIN_OpenWindow();
        w_->view.visRows = 4;
        FILE_ViewSetTop(w_, 0, 0, 9);
    }
    void TearDown() override
    {
        // The stream is closed before the base fixture takes down the host it was opened on.
        FILE_Close(stream_);
        FileDir::TearDown();
    }
    std::string Row(int row) const
    {
        std::string text;
        // Twelve cells are enough for the test lines; the mask drops the attributes and leaves the
        // character.
        for (int c = 0; c < 12; ++c)
            text += char(w_->body[size_t(row) * size_t(w_->bufCols) + size_t(c)] & 0xFF);
        return text;
    }
    int Draw()
    {
        WIN_Current = w_;
        return FILE_ViewDraw(w_, stream_, FILE_Size64(stream_));
    }
    FileHandle stream_ = -1;
    WinRecord *w_ = nullptr;
};

TEST_F(FileView, LinesTabsAndHeldBackCarriageReturns)
{
    EXPECT_EQ(Draw(), 2);
    EXPECT_EQ(Row(0), "zero        ") << "the CR before the line end is held back";
    // The tab moves on to column 8: three letters, five blanks, then "tab".
    EXPECT_EQ(Row(1), "one     tab ");
    EXPECT_EQ(Row(2), "t\rwo        ") << "a CR inside the line shows";
    EXPECT_EQ(Row(3), "3           ");
    EXPECT_EQ(w_->body[0] & 0xFF00u, 0x5000u);
    EXPECT_EQ(w_->contentWidth, 40) << "never below what the window had";
}

TEST_F(FileView, ScrollingMovesWholeLinesWithinTheFile)
{
    // The file is opened again with plain line ends, so that this test is about line positions and
    // not about carriage returns.
    FILE_Close(stream_);
    host.files["/work/view.txt"] = "zero\none\ntwo\n3\n4\n5\n6\n7\nlast\r";
    stream_ = FILE_Open("/work/view.txt", 0x81000000);
    ASSERT_NE(stream_, -1);
    const struct {
        int delta, top;
        const char *firstRow;
    } steps[] = {
        {3, 3, "3           "}, {-5, 0, "zero        "}, {100, 8, "last\r       "}, {-1, 7, "7           "},
    };
    // Each step starts where the last one ended: 0 + 3 = 3, 3 - 5 is held at 0, 0 + 100 is held at
    // 8, the last of nine lines, and 8 - 1 = 7. Changing the order changes the expected tops.
    for (const auto &s : steps) {
        WIN_PanDY = s.delta;
        FILE_ViewScroll(w_, stream_);
        EXPECT_EQ(FILE_ViewTopLine(w_), s.top) << s.delta;
        Draw();
        EXPECT_EQ(Row(0), s.firstRow) << s.delta;
    }
    // At the end of the file the rest is cleared and the draw says so.
    WIN_PanDY = 100;
    FILE_ViewScroll(w_, stream_);
    EXPECT_EQ(Draw(), 1);
}

// ---- Host file dialogs ----------------------------------------------------------------

// The texts of the last op-22 packet: kind, then its texts.
std::vector<std::string> DialogRequest(const fakehost::FakeHost &host)
{
    // The search runs from the newest packet back, since earlier dialogs of the same test leave
    // their packets in the list.
    for (auto p = host.displayPackets.rbegin(); p != host.displayPackets.rend(); ++p) {
        if (p->size() < 2 || (*p)[0] != 22)
            continue;
        std::vector<std::string> parts{std::to_string((*p)[1])};
        std::string text;
        for (size_t i = 2; i < p->size(); ++i) {
            // A zero ends a text and two in a row give an empty one. Characters after the last
            // zero are not returned.
            if ((*p)[i] == 0) {
                parts.push_back(text);
                text.clear();
            } else {
                text += char((*p)[i]);
            }
        }
        return parts;
    }
    return {};
}

TEST_F(FileDir, AWildcardFileArgumentAsksAndRunsAgain)
{
    // Gives the area some content, so that the file written after the answer can be recognised.
    WIN_AreaPrint(0, "saved line");
    Type("AREA.SAVE *.cmm");
    EXPECT_EQ(Key(), "") << "the command was abandoned without an error";
    EXPECT_TRUE(FILE_DialogPending());
    EXPECT_EQ(DialogRequest(host),
              (std::vector<std::string>{"1", "::AREA.SAVE *.cmm", "*.cmm", "", "cmm"}));
    // The chosen name runs the line again, quoted for its blank; a final '.'
    // keeps the reader from adding the type's extension.
    EXPECT_EQ(FILE_InsertDialogName("::LOG.OPEN *.log /X", 11, "my test", 2), "::LOG.OPEN \"my test.\" /X");
    // The number is the offset of the argument: "::LOG.OPEN " has 11 characters. The whole quoted
    // pattern is replaced, including its quotes and the blank within, and the rest of the line
    // stays. A name without a blank gets no quotes, and one with an extension no final '.'.
    EXPECT_EQ(FILE_InsertDialogName("::LOG.OPEN \"a b*\" /X", 11, "c.log", 2), "::LOG.OPEN c.log /X");
    // With 1 as the last argument the name gets its quotes but no final '.', unlike the same name
    // with 2 above.
    EXPECT_EQ(FILE_InsertDialogName("::AREA.SAVE *.cmm", 12, "my test", 1), "::AREA.SAVE \"my test\"");
    FILE_DialogResult("my test");
    EXPECT_EQ(Key(), "");
    EXPECT_FALSE(FILE_DialogPending());
    // (The fixture's file layer has no working directory: the name stays relative.)
    ASSERT_EQ(host.files.count("my test"), 1u);
    EXPECT_NE(host.files["my test"].find("saved line"), std::string::npos);
    // An empty answer does nothing.
    Type("AREA.SAVE *.cmm");
    // The dialog is over after an empty answer too, so it does not stay pending for the next
    // command.
    FILE_DialogResult("");
    EXPECT_FALSE(FILE_DialogPending());
}

// DO reads its name as a text of its own, not through the file argument
// reader: a wildcard must still ask for the script instead of reporting a
// missing file, and the chosen script then runs.
TEST_F(FileDir, ADoWithAWildcardAsksForTheScriptAndRunsIt)
{
    // The script waits, so its frame is still there when the test looks at it.
    host.files["/work/d/run.cmm"] = "WAIT 10.s\n";
    for (const char *typed : {"DO /work/d/*.cmm", "DO /work/d/r?n", "RUN /work/d/*"}) {
        SCOPED_TRACE(typed);
        Type(typed);
        EXPECT_EQ(Key(), "") << "abandoned without an error";
        ASSERT_TRUE(FILE_DialogPending());
        std::vector<std::string> request = DialogRequest(host);
        ASSERT_EQ(request.size(), 5u);
        EXPECT_EQ(request[0], "1");
        // The request carries the line with the "::" prompt in front, the form in which it is run
        // again.
        EXPECT_EQ(request[1], std::string("::") + typed);
        EXPECT_EQ(request[2].find_first_of("*?") != std::string::npos, true) << request[2];
        EXPECT_EQ(request[4], "cmm");
        FILE_DialogResult("/work/d/run.cmm");
        EXPECT_FALSE(FILE_DialogPending());
        EXPECT_EQ(Key(), "");
        // Frame 0 is current while no script is loaded, so another frame shows that the answer
        // started one.
        ASSERT_NE(SCM_CurrentFrame, &SCM_Frames[0]) << "the chosen script was loaded";
        EXPECT_EQ(SCM_CurrentFrame->fileName, std::string("/work/d/run.cmm"));
        // Unloads the script so that the next round starts from frame 0 again.
        SCM_EndAllScripts(false);
    }
    // Without a wildcard a missing script is still reported.
    Type("DO /work/d/none.cmm");
    EXPECT_FALSE(FILE_DialogPending());
    EXPECT_NE(Key(), "");
}

TEST_F(FileDir, TheKeptLineHasAtMost1043Characters)
{
    // "::AREA.SAVE " and the name: 12 + 1031 = 1043 characters run.
    std::string name;
    // Adds directories of 99 letters and a slash while the total stays below 1031, which gives ten
    // of them, 1000 characters. The last part fills up the rest with 27 letters and ".log".
    while (name.size() + 100 < 1031)
        name += std::string(99, 'd') + "/";
    const std::string tail = ".log";
    name += std::string(1031 - name.size() - tail.size(), 'f') + tail;
    ASSERT_EQ(name.size(), 1031u);
    // The same name is tried at the limit and with one character more, which makes a line of 1044.
    for (const auto &[chosen, tooLong] : {std::pair{name, false}, std::pair{name + "x", true}}) {
        Type("AREA.SAVE *");
        // Clears the message so that Key() afterwards shows only what the answer caused.
        MSG_Clear();
        std::string key;
        try {
            FILE_DialogResult(chosen.c_str());
        } catch (const ErrUnwind &e) {
            // A line that is too long throws out of FILE_DialogResult before it runs. An error of
            // the line itself does not throw here; it is left as a message.
            key = e.key;
        }
        if (tooLong) {
            EXPECT_EQ(key, "#cbf_linetoolong");
        } else {
            EXPECT_EQ(key, "");
            EXPECT_NE(Key(), "") << "the line ran (and failed on the missing directories)";
            EXPECT_NE(Key(), "#cbf_linetoolong");
        }
    }
}

TEST_F(FileDir, WithoutAScreenTheWildcardIsAnError)
{
    // With an empty capability reply the new WIN_Init finds protocol version 0, which stands for a
    // host without a screen. The reply has to be cleared before that call.
    host.capabilityReply.clear();
    WIN_Init();
    ASSERT_EQ(DSP_HostProtocolVersion, 0);
    Type("AREA.SAVE *.cmm");
    EXPECT_EQ(Key(), "!#no file dialog without a screen: *.cmm");
    // The command fails at once and leaves no dialog waiting for an answer that cannot come.
    EXPECT_FALSE(FILE_DialogPending());
}

} // namespace
