// The command history buffer against a model, the argument rings, the recent
// commands and the HISTory commands.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Non-empty texts from the oldest to the newest record.
std::vector<std::string> Records()
{
    std::vector<std::string> out;
    HIST_ForEachRecord(
        [](size_t, size_t, const char *text, void *ctx) {
            if (text[0] != '\0')
                static_cast<std::vector<std::string> *>(ctx)->push_back(text);
        },
        &out);
    return out;
}

// Every record lies inside the buffer and overlaps no other.
void ExpectSoundLayout()
{
    std::vector<std::pair<size_t, size_t>> spans;
    HIST_ForEachRecord(
        [](size_t at, size_t bytes, const char *, void *ctx) {
            static_cast<std::vector<std::pair<size_t, size_t>> *>(ctx)->push_back({at, at + bytes});
        },
        &spans);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        ASSERT_LE(spans[i].second, HIST_Capacity());
        if (i > 0) {
            ASSERT_LE(spans[i - 1].second, spans[i].first) << "records overlap";
        }
    }
}

TEST(HistoryBuffer, RandomLinesKeepASuffixOfTheModelInsideTheBuffer)
{
    std::mt19937 rng(31);
    for (int size = 1; size <= 5; ++size) {
        HIST_Init(size);
        std::vector<std::string> model;
        std::string newest; // the first record is empty
        for (int i = 0; i < 400; ++i) {
            std::string line(size_t(rng() % 6001), char('a' + rng() % 3));
            if (rng() % 4 == 0)
                line.resize(rng() % 3);
            HIST_AddCommand(line.c_str());
            const bool fits = (line.size() + 31) / 8 * 8 <= HIST_Capacity() - 24;
            if (fits && line != newest) {
                model.push_back(line);
                newest = line;
            }
            ExpectSoundLayout();
            std::vector<std::string> kept = Records();
            std::vector<std::string> nonEmpty;
            for (const std::string &m : model)
                if (!m.empty())
                    nonEmpty.push_back(m);
            ASSERT_LE(kept.size(), nonEmpty.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), nonEmpty.end() - long(kept.size())))
                << "size " << size << " step " << i;
            EXPECT_EQ(HIST_CommandCount(), int(kept.size()));
        }
    }
}

TEST(HistoryBuffer, SizeGivesTheBufferAndTheLongestLine)
{
    HIST_Init(5);
    EXPECT_EQ(HIST_Capacity(), 5688u);
    HIST_AddCommand(std::string(6000, 'x').c_str());
    EXPECT_EQ(HIST_CommandCount(), 0);
    // The largest record that fits: 5688 - 24 bytes.
    HIST_AddCommand(std::string(5664 - 31, 'y').c_str());
    EXPECT_EQ(HIST_CommandCount(), 1);
    HIST_AddCommand(std::string(5664 - 23, 'z').c_str());
    EXPECT_STREQ(HIST_CommandAt(0), std::string(5664 - 31, 'y').c_str());
    HIST_Init(100000);
    EXPECT_EQ(HIST_Capacity(), 100000u * 288 + 4248);
}

TEST(HistoryBuffer, RepeatsAndFilteredRecall)
{
    HIST_Init(10);
    for (const char *l : {"A", "A", "B", "A"})
        HIST_AddCommand(l);
    EXPECT_EQ(Records(), (std::vector<std::string>{"A", "B", "A"}));

    HIST_Init(10);
    for (const char *l : {"Data.dump REG", "list", "reg.view", "print 1", "Reg"})
        HIST_AddCommand(l);
    EXPECT_STREQ(HIST_RecallOlder("reg"), "Reg");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "reg.view");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "Data.dump REG");
    EXPECT_STREQ(HIST_RecallOlder(nullptr), "");
    // Past the oldest the line is empty; newer brings the oldest match back.
    EXPECT_STREQ(HIST_RecallNewer(), "Data.dump REG");
    EXPECT_EQ(HIST_MatchOffset(), 10);
    EXPECT_STREQ(HIST_RecallNewer(), "reg.view");
    HIST_RecallReset();
    EXPECT_EQ(HIST_RecallOlder("nothing"), nullptr);
    HIST_RecallReset();
    EXPECT_STREQ(HIST_RecallOlder("  "), "Reg");
    EXPECT_STREQ(HIST_RecallNewer(), "");
    EXPECT_EQ(HIST_RecallNewer(), nullptr);
}

TEST(ArgumentHistory, RingOfTenWithDuplicatesMovedToTheFront)
{
    HIST_Init(10);
    for (int i = 0; i < 12; ++i)
        HIST_AddArgument(HIST_ADDRESS, ("0x" + std::to_string(i)).c_str());
    // 0x9 is the third newest: it moves to the front, ten entries stay.
    HIST_AddArgument(HIST_ADDRESS, "0x9   ");
    const char *expected[] = {"0x9", "0x11", "0x10", "0x8", "0x7", "0x6", "0x5", "0x4", "0x3", "0x2"};
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(HIST_GetArgument(HIST_ADDRESS, i), expected[i]) << i;
    EXPECT_EQ(HIST_GetArgument(HIST_ADDRESS, 10), nullptr);
    // At the limit of 256 characters and one past it.
    HIST_AddArgument(HIST_HLL, std::string(256, 'h').c_str());
    EXPECT_EQ(HIST_GetArgument(HIST_HLL, 0), std::string(256, 'h'));
    HIST_AddArgument(HIST_HLL, std::string(257, 'k').c_str());
    EXPECT_EQ(HIST_GetArgument(HIST_HLL, 0), std::string(256, 'h'));
    EXPECT_EQ(HIST_GetArgument(HIST_TRACEFIND, 0), nullptr);
}

TEST(RecentCommands, ListRingAndResize)
{
    FILE_SetDirectory(FILE_DIR_WORKING, "/work");
    HIST_Init(10);
    HIST_SetRecentSize(10);
    HIST_AddRecent(":edit", std::string(256, 'c').c_str(), "/work");
    HIST_AddRecent(":edit", std::string(257, 'c').c_str(), "/work");
    HIST_AddRecent(":dump", "DUMP a.bin", "/other");
    std::string list;
    HIST_ListRecent(list);
    EXPECT_EQ(list, "[:dump]DUMP a.bin (/other)" + std::string(1, '\0') + "[:edit]" + std::string(256, 'c') +
                        std::string(2, '\0'));
    for (int i = 0; i < 12; ++i)
        HIST_AddRecent(":edit", ("EDIT f" + std::to_string(i)).c_str(), "/work");
    HIST_SetRecentSize(3);
    HIST_ListRecent(list);
    EXPECT_EQ(list, std::string("[:edit]EDIT f11\0[:edit]EDIT f10\0[:edit]EDIT f9\0\0", 48));
    HIST_SetRecentSize(10);
}

} // namespace

namespace {

class HistoryWindow : public interptest::SystemTableTest {
protected:
    void TearDown() override
    {
        HIST_RecallReset();
        interptest::SystemTableTest::TearDown();
    }
    WinRecord *Open()
    {
        Type("HISTory.type");
        return WIN_Count() == 1 ? WIN_ListAt(0) : nullptr;
    }
    static void Draw(WinRecord *w)
    {
        w->view.visRows = 1 + 6;
        w->view.shownRows = 1;
        WIN_Current = w;
        w->cb.draw(w);
    }
    static uint32_t CellAt(WinRecord *w, int col, int row)
    {
        return w->body[size_t(row) * size_t(w->bufCols) + size_t(col)];
    }
    static std::string RowText(WinRecord *w, int row)
    {
        std::string text;
        for (int c = 0; c < 24; ++c)
            text += char(CellAt(w, c, row) & 0xFF);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

// The records newest at the bottom, the recalled one marked (only its
// matched part under a filter), a click selects one and its text goes to
// the command line.
TEST_F(HistoryWindow, ShowsRecordsAndTakesOneToTheCommandLine)
{
    for (const char *line : {"SETUP.TabSize 3.", "PRINT \"reg a\"", "SETUP.TabSize 4."})
        Type(line);
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    Draw(w);
    // Records keep the prompt they were typed behind.
    EXPECT_EQ(RowText(w, 0), "::SETUP.TabSize 3.");
    EXPECT_EQ(RowText(w, 1), "::PRINT \"reg a\"");
    EXPECT_EQ(RowText(w, 2), "::SETUP.TabSize 4.");
    EXPECT_EQ(RowText(w, 3), "::HISTory.type");
    EXPECT_EQ(RowText(w, 4), "");
    EXPECT_EQ(CellAt(w, 0, 0) & 0xFFFFFF00u, 0x2000000u) << "field 2";

    // Recalled without a filter: the whole record is marked.
    ASSERT_NE(HIST_RecallOlder(""), nullptr);
    Draw(w);
    EXPECT_EQ(CellAt(w, 0, 3) & 0xFFFFFF00u, 0x2007C00u);
    EXPECT_EQ(CellAt(w, 0, 2) & 0xFFFFFF00u, 0x2000000u);
    // With the filter "reg" only the matched part.
    HIST_RecallReset();
    ASSERT_STREQ(HIST_RecallOlder("reg"), "::PRINT \"reg a\"");
    Draw(w);
    for (int col : {8, 12})
        EXPECT_EQ(CellAt(w, col, 1) & 0xFFFFFF00u, 0x2000000u) << col;
    for (int col : {9, 11})
        EXPECT_EQ(CellAt(w, col, 1) & 0xFFFFFF00u, 0x2007C00u) << col;
    HIST_RecallReset();

    // A click on the second row, then event 102.
    WIN_Selection.pointerRow = w->fixedRows + 1;
    WIN_Current = w;
    EXPECT_EQ(w->cb.event(w, 2), 1);
    EXPECT_STREQ(WIN_SelectionText, "::PRINT \"reg a\"");
    EXPECT_EQ(w->cb.event(w, 102), 1);
    EXPECT_NE(std::string(CBF_TypedText()).find("PRINT \"reg a\""), std::string::npos) << CBF_TypedText();
    // A click below the records selects nothing.
    WIN_Selection.pointerRow = w->fixedRows + 5;
    EXPECT_EQ(w->cb.event(w, 2), 0);
}

// The context menu and the events around it: without a selected record no
// menu opens; marked columns become the selected text, which Copy, a drag
// and the command-line items take; Copy line takes the whole record.
TEST_F(HistoryWindow, ContextMenuCopiesAndRunsTheSelection)
{
    Type("PRINT \"abcdef\"");
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    Draw(w);
    WIN_Current = w;
    EXPECT_EQ(w->cb.event(w, 1), 0);
    EXPECT_EQ(WIN_Current, nullptr) << "no record selected: no menu";
    for (int code : {112, 114, 3}) {
        WIN_Current = w;
        w->cb.event(w, code);
        EXPECT_EQ(WIN_Current, nullptr) << code;
    }

    WIN_Current = w;
    WIN_Selection.pointerRow = w->fixedRows + 0;
    ASSERT_EQ(w->cb.event(w, 2), 1);
    // Columns 2..6 of "::PRINT ..." marked.
    WIN_SetSelection(w, 2, 6, 0);
    w->markState = 1;
    EXPECT_EQ(w->cb.event(w, 1), 0);
    EXPECT_EQ(WIN_Current, w);
    ASSERT_NE(w->popupTable, nullptr);
    EXPECT_STREQ(WIN_SelectionText, "PRINT");
    EXPECT_EQ(w->cb.event(w, 107), 1);
    EXPECT_STREQ(WIN_DropText, "PRINT");

    CmdEntry *menu = w->popupTable;
    auto item = [&](const char *label) -> CmdEntry & {
        for (CmdEntry *e = menu; e->kindFlags != 0 || e->display != nullptr; ++e)
            if (e->display != nullptr && std::string(e->display).find(label) != std::string::npos)
                return *e;
        static CmdEntry none{};
        ADD_FAILURE() << label;
        return none;
    };
    EXPECT_EQ(item("]Copy").kindFlags & CMD_F_LOCKED, 0u);
    item("]Copy").handler(item("]Copy").arg.num);
    ASSERT_FALSE(host.clipboard.empty());
    EXPECT_EQ(host.clipboard.back(), "PRINT");
    item("Copy line").handler(item("Copy line").arg.num);
    EXPECT_EQ(host.clipboard.back(), "::PRINT \"abcdef\"");
    item("Copy to cmdline").handler(item("Copy to cmdline").arg.num);
    EXPECT_STREQ(CBF_TypedText(), "PRINT");

    // Unmarked, Copy is locked.
    w->markState = 0;
    WIN_Current = w;
    w->cb.event(w, 1);
    EXPECT_NE(item("]Copy").kindFlags & CMD_F_LOCKED, 0u);
}

} // namespace

namespace {

class HistoryCommands : public interptest::SystemTableTest {
protected:
    void TearDown() override
    {
        HIST_Init(HIST_SIZE_DEFAULT);
        HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
        interptest::SystemTableTest::TearDown();
    }
};

// HISTory.SIZE keeps up to 100000 commands and HISTory.SIZE.FILE up to 30
// files: each limit is taken, one past it refused with the size as it was.
TEST_F(HistoryCommands, SizesAreTakenUpToTheirLimits)
{
    const struct {
        const char *line;
        const char *key; // "" taken
        int size;        // HIST_Size() or HIST_RecentSize() afterwards
        bool files;
    } rows[] = {
        {"HISTory.SIZE 100000.", "", 100000, false},
        {"HISTory.SIZE 100001.", "##cbf_valtoolarge", HIST_SIZE_DEFAULT, false},
        {"HISTory.SIZE 1.", "", 1, false},
        {"HISTory.SIZE -1.", "##cbf_valtoosmall", HIST_SIZE_DEFAULT, false},
        {"HISTory.SIZE.FILE 30.", "", 30, true},
        {"HISTory.SIZE.FILE 31.", "##cbf_valtoolarge", HIST_FILE_SIZE_DEFAULT, true},
        {"HISTory.SIZE.FILE 1.", "", 1, true},
        {"HISTory.SIZE.FILE -1.", "##cbf_valtoosmall", HIST_FILE_SIZE_DEFAULT, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        HIST_Init(HIST_SIZE_DEFAULT);
        HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
        MSG_Clear();
        Type(r.line);
        const bool failed = (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) != 0;
        EXPECT_EQ(failed ? std::string(CBF_LastErrorKey()) : std::string(), r.key);
        EXPECT_EQ(r.files ? HIST_RecentSize() : HIST_Size(), r.size);
    }
}

} // namespace
