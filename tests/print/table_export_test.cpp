// A table window (CDialogBase) exported under WinPrint: its columns become
// CSV fields and XHTML cells, split where the table draws its separator.
#include <gtest/gtest.h>

#include "core/dialogs/dlg_base.h"
#include "core/interp/file.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/windows/display_fixture.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using displaytest::CapabilityReply;

// Exports a three-column table window to a file on the fake host and checks the text that comes
// out. Export in the fixture picks the file type, sets the pending print request, opens a Table
// and serves the print windows; Table's callbacks supply the columns, the rows and the text of
// each cell. The settings live in the shared PRT_State and WIN_Pending, so they are filled in
// before the window is created.
constexpr int kRows = 3;

class Table : public CDialogBase {
public:
    bool init(void *arg, WinRecord *w) override
    {
        CDialogBase::init(arg, w);
        columns = std::make_unique<CWinTab>();
        // The third arguments, 0 to 2, are the column numbers drawCell switches on, so a new
        // column needs its own case there or it prints the state text.
        columns->add("name", 10, 0, 5, 0, CWT_IN_MENU | CWT_SHOW_ALL, 0);
        columns->add("count", 8, 1, 5, 0, CWT_IN_MENU | CWT_SHOW_ALL, 0);
        columns->add("state", 10, 2, 5, 0, CWT_IN_MENU | CWT_SHOW_ALL, 0);
        return true;
    }
    int32_t getRowCount(uint32_t) override { return kRows; }
    bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to) override
    {
        // The caller gets a pointer to a member, not a new object: the table keeps ownership, and
        // a second call restarts the same iterator.
        it.begin(from, to);
        out = &it;
        return true;
    }
    bool drawCell(CDocIteratorBase &row, int width, int column, uint32_t, uint32_t) override
    {
        char text[32];
        const int r = row.row();
        // The texts test the separators: a blank in "item 1", a comma in "on, off" on odd rows and
        // angle brackets in "<off>" on even ones. Row 1 gives "item 1", "10." and "on, off".
        switch (column) {
        case 0: std::snprintf(text, sizeof text, "item %d", r); break;
        case 1: std::snprintf(text, sizeof text, "%d.", r * 10); break;
        default: std::snprintf(text, sizeof text, "%s", (r & 1) ? "on, off" : "<off>"); break;
        }
        printField(text, width, DLG_ALIGN_LEFT);
        return true;
    }
    CDocIteratorBase it;
};

class TableExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.capabilityReply = CapabilityReply(88, 60, 20);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DSP_SendScreenUpdate();
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
        PRT_EnsureInitialised();
    }
    void TearDown() override
    {
        PRT_Init();
        WIN_CloseAll();
    }
    std::string Export(int row, const char *name)
    {
        PRT_State.fileName = name;
        PRT_State.append = false;
        PRT_State.target = PRT_TARGET_FILE;
        PRT_State.fileRowIndex = row;
        // The row indexes the built list without a bounds check, and the same number goes into
        // fileRowIndex, so index and selected type agree.
        PRT_SelectType(PRT_BuildTypeList(PRT_KIND_FILE)[size_t(row)], PRT_KIND_FILE);
        WIN_Pending.printRequest = 1;
        WIN_Pending.printArg = PRT_CurrentTargetFlag() ? 1 : 0;
        int cols = 0, rows = 0;
        PRT_PageSizeInCells(&cols, &rows);
        // Pages wider than 200 cells are capped at 200; narrower ones keep their own width.
        WIN_SetDefaultBufferSize(std::min(cols, 200), rows);
        auto table = std::make_unique<Table>();
        // Ownership moves into open() below, so this plain pointer is kept to reach the window
        // afterwards. The options are copied out before the print windows are served.
        Table *t = table.get();
        EXPECT_TRUE(t->create(DLG_CF_TABLE | WIN_CF_EXT, 2, 2, 2, 1, nullptr));
        EXPECT_TRUE(CDialogBase::open(std::move(table)));
        options = t->window->exportOptions;
        WIN_ServePrintWindows(true);
        return host.files[std::string("/work/") + name];
    }
    fakehost::FakeHost host;
    uint32_t options = 0;
};

TEST_F(TableExportTest, ColumnsBecomeCsvFields)
{
    const std::string csv = Export(PRT_FILE_ROW_CSV, "table.csv");
    const std::string end = PRT_LineEnd();
    EXPECT_NE(csv.find("\"name\",\"count\",\"state\"" + end), std::string::npos) << csv;
    // Texts are quoted and the number 10. is not. Without its quotes, "on, off" would read as two
    // fields.
    EXPECT_NE(csv.find("\"item 1\",10.,\"on, off\"" + end), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"item 2\",20.,\"<off>\"" + end), std::string::npos) << csv;
}

// A table window exports its cells with their blanks: the columns, not the
// blanks, separate the fields ("item 1" stays one field, "on, off" too).
TEST_F(TableExportTest, TableCellsKeepTheirBlanksInCsv)
{
    const std::string csv = Export(PRT_FILE_ROW_CSV, "blanks.csv");
    EXPECT_EQ(options, uint32_t(PRT_CSV_BLANKS));
    const std::string end = PRT_LineEnd();
    EXPECT_NE(csv.find("\"item 0\",0.,\"<off>\"" + end), std::string::npos) << csv;
    // This is what row 0 would give if the blank in "item 0" split the cell in two.
    EXPECT_EQ(csv.find("\"item\",0"), std::string::npos) << csv;
}

TEST_F(TableExportTest, ColumnsBecomeXhtmlCells)
{
    const std::string html = Export(PRT_EXPORT_ROW_XHTML, "table.html");
    // The row header column comes first, the table's end after the last.
    EXPECT_NE(html.find("<tr class=\"header\"><th></th><th>name</th><th>count</th><th>state</th><th></th></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr><th></th><td>item 1</td><td>10.</td><td>on, off</td><td></td></tr>"), std::string::npos)
        << html;
    // The angle brackets have to arrive escaped, or a browser would take the cell text for a tag.
    EXPECT_NE(html.find("<tr><th></th><td>item 2</td><td>20.</td><td>&lt;off&gt;</td><td></td></tr>"),
              std::string::npos)
        << html;
}

} // namespace
