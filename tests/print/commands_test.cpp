// The PRinTer commands through the real top-level table: which row each
// selects, the status texts, the page limits, the locks, the kept file of
// OPEN and PRINT, and PRINTER.FILENAME().
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/values/par.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"

#include <string>

namespace {

using interptest::SystemTableTest;

// Types printer commands and checks the message line, PRT_State and the files of the fake host,
// which maps a path to its content. PRT_State is global and keeps the target, names and an open
// file between commands. PRT_Init therefore runs before and after each test, and tables whose rows
// must not affect each other call it again for each row.
class PrinterCommandTest : public SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        PRT_Init();
        // A prolog without printers: the first command loads it quietly.
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
    }
    void TearDown() override
    {
        PRT_Init();
        SystemTableTest::TearDown();
    }
    // Runs the line; the error key it raised ("" none).
    std::string Run(const std::string &line)
    {
        Type(line);
        // The flag is asked first, so that a key left by an earlier line is not reported.
        return CBF_ErrorFlag() ? std::string(CBF_LastErrorKey()) : std::string();
    }
    std::string Shown() const { return MSG_Text(); }
    std::string FileName() const { return PRT_State.fileName; }
    const PrintTypeRow &FileRow() const { return PRT_State.selected[PRT_KIND_FILE]; }
};

// Export rows (0 to 2) come before the plain ones in the type table, so CSV is row 1 when exported
// and row 6 when named to FILE. They also differ in the file name: a name typed without extension
// gets .lst from a plain row and the type's own from an export row, while a typed extension such
// as .txt stays.
TEST_F(PrinterCommandTest, FormatsAndExportsSelectTheirRows)
{
    struct Case {
        const char *line;
        int fileRow;
        const char *fileName;
        const char *status;
    } cases[] = {
        // A format named to FILE is a plain row (6), never the export row (1).
        {"PRT.FILE out CSV", 6, "/work/out.lst", "selected: file /work/out.lst (CSV)"},
        {"PRT.FILE out.txt csv /Append", 6, "/work/out.txt", "selected: file /work/out.txt (Append) (CSV)"},
        {"PRT.FT xml", 7, "kv7-001.lst", "selected: file kv7-001.lst (XHTML)"},
        {"PRT.FT ASCIIE", 3, "kv7-001.lst", "selected: file kv7-001.lst (ASCIIE)"},
        {"PRT.FT WSX", 9, "kv7-001.lst", "selected: file kv7-001.lst (WSX)"},
        // Without a name EXPORT gives the current name the row's extension.
        {"PRT.EXPORT.CSV", 1, "kv7-001.csv", "selected: file kv7-001.csv (CSV)"},
        {"PRT.EXPORT.XML", 2, "kv7-001.html", "selected: file kv7-001.html (XHTML)"},
        {"PRT.EXPORT.ASCIIE /A", 0, "kv7-001.txt", "selected: file kv7-001.txt (Append) (ASCIIE)"},
        {"PRT.EXPORT.XHTML tab", 2, "/work/tab.html", "selected: file /work/tab.html (XHTML)"},
        // The default export is CSV into a print file.
        {"PRT.EXPORT out", 6, "/work/out.lst", "selected: file /work/out.lst (CSV)"},
        {"PRT.EXPORT", 6, "/work/kv7.lst", "selected: file /work/kv7.lst (CSV)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Without this the name and append flag of one row would carry over into the next.
        PRT_Init();
        EXPECT_EQ(Run(c.line), "");
        EXPECT_EQ(PRT_State.fileRowIndex, c.fileRow);
        EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
        EXPECT_EQ(FileName(), c.fileName);
        EXPECT_EQ(Shown(), c.status);
    }
}

// The rows run without a reset between them. AREA still reports ASCIIE right after the clipboard
// was set to CSV, so the two keep separate types.
TEST_F(PrinterCommandTest, ClipboardAndAreaTargets)
{
    struct Case {
        const char *line;
        int target;
        const char *status;
    } cases[] = {
        {"PRT.CB", PRT_TARGET_CLIPBOARD, "selected: clipboard (ASCIIE)"},
        {"PRT.ClipBoard XML", PRT_TARGET_CLIPBOARD, "selected: clipboard (XHTML)"},
        {"PRT.CT csv", PRT_TARGET_CLIPBOARD, "selected: clipboard (CSV)"},
        {"PRT.A", PRT_TARGET_AREA, "selected: area (ASCIIE)"},
        {"PRT.AREA asciie", PRT_TARGET_AREA, "selected: area (ASCIIE)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), "");
        EXPECT_EQ(PRT_State.target, c.target);
        EXPECT_EQ(Shown(), c.status);
    }
}

TEST_F(PrinterCommandTest, UnknownNamesAndExportRowsThroughFileType)
{
    struct Case {
        const char *line;
        // Counted from 0: in "PRT.FT PDF" the refused word starts at column 7.
        int errorColumn;
    } cases[] = {
        {"PRT.FT PDF", 7},
        {"PRT.CT WS", 7},      // Wordstar is no clipboard format
        {"PRT.A CSV", 6},      // the area takes ASCIIE alone
        {"PRT.FILE x HTML", 11},
        {"PRT LASER", 4},      // no printer here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        PRT_Init();
        EXPECT_EQ(Run(c.line), "##prt_notexist");
        EXPECT_EQ(ErrorColumn(), c.errorColumn);
        EXPECT_EQ(PRT_State.fileRowIndex, PRT_FIRST_PLAIN_FILE_ROW);
    }
}

TEST_F(PrinterCommandTest, PageSizeAndOffsetAtTheirLimits)
{
    struct Case {
        const char *line;
        const char *error;
        const char *shown;
    } cases[] = {
        {"PRT.SIZE 0 0", "", "columns: packed, lines: no paging"},
        {"PRT.SIZE 10. 250.", "", "columns: 10, lines: 250"},
        {"PRT.SIZE 4090.", "", "columns: 4090, lines: 250"},
        {"PRT.SIZE , 66.", "", "columns: 4090, lines: 66"},
        {"PRT.SIZE 9.", "##cbf_valtoosmall", nullptr},
        {"PRT.SIZE 5", "##cbf_valtoosmall", nullptr},
        {"PRT.SIZE 4091.", "##cbf_valtoolarge", nullptr},
        {"PRT.SIZE 80. 251.", "##cbf_valtoolarge", nullptr},
        {"PRT.OFFSET 250. 250.", "", "columns: 250, lines: 250"},
        {"PRT.OFFSET 0 3", "", "columns: 0, lines: 3"},
        {"PRT.OFFSET 251.", "##cbf_valtoolarge", nullptr},
        {"PRT.OFFSET 0 251.", "##cbf_valtoolarge", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.error);
        if (c.shown != nullptr) {
            EXPECT_EQ(Shown(), c.shown);
        }
    }
    // A refused value changed nothing.
    EXPECT_EQ(PRT_State.columns, 4090);
    EXPECT_EQ(PRT_State.lines, 66);
}

// PRINT and CLOSE need an open file, and a second OPEN is locked while there is one, so the calls
// here work only in this order. Lines are collected until the close writes them out.
TEST_F(PrinterCommandTest, OpenKeepsOneFileForPrintUntilClose)
{
    EXPECT_EQ(Run("PRT.PRINT \"early\""), "##cbf_lockcomm");
    EXPECT_EQ(Run("PRT.CLOSE"), "##cbf_lockcomm");
    EXPECT_EQ(Run("PRT.OPEN log.txt CSV"), "");
    EXPECT_EQ(Shown(), "selected: open-file /work/log.txt (CSV)");
    EXPECT_EQ(PRT_State.target, PRT_TARGET_OPEN_FILE);
    EXPECT_EQ(Run("PRT.OPEN other.txt"), "##cbf_lockcomm");
    // The arguments are joined into one line, the expression as its value: "first 2".
    EXPECT_EQ(Run("PRT.PRINT \"first \" 1+1"), "");
    // A doubled quote inside a string stands for one quote. The text is written as it is, without
    // CSV quoting, though the file type is CSV.
    EXPECT_EQ(Run("PRT.PRINT \"a,\"\"b\""), "");
    // Nothing reaches the file before it is closed.
    EXPECT_EQ(host.files["/work/log.txt"], "");
    EXPECT_EQ(Run("PRT.CLOSE"), "");
    // Closing goes back to the file target under its default name, but CSV stays as the type.
    EXPECT_EQ(Shown(), "selected: file kv7-001.lst (CSV)");
    EXPECT_EQ(host.files["/work/log.txt"], std::string("first 2") + PRT_LineEnd() + "a,\"b" + PRT_LineEnd());
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    // A selection closes an open file first.
    EXPECT_EQ(Run("PRT.OPEN log2.txt"), "");
    EXPECT_EQ(Run("PRT.PRINT \"kept\""), "");
    EXPECT_EQ(Run("PRT.CB"), "");
    EXPECT_EQ(host.files["/work/log2.txt"], std::string("kept") + PRT_LineEnd());
    EXPECT_EQ(PRT_State.stream, -1);
}

// The program's end finishes a file that PRinTer.OPEN left open: the
// buffered lines and the document's closing tags reach it.
TEST_F(PrinterCommandTest, ProgramEndClosesTheOpenFile)
{
    EXPECT_EQ(Run("PRT.OPEN end.html XHTML"), "");
    EXPECT_EQ(Run("PRT.PRINT \"last line\""), "");
    EXPECT_EQ(host.files["/work/end.html"], "");
    // Called directly in place of ending the program. The file was still empty before, so the text
    // checked below comes from this call.
    BASE_Module.exitHook();
    EXPECT_EQ(PRT_State.stream, -1);
    const std::string html = host.files["/work/end.html"];
    const std::string end = PRT_LineEnd();
    EXPECT_NE(html.find("last line" + end), std::string::npos) << html;
    EXPECT_TRUE(html.ends_with("</body>" + end + "</html>" + end)) << html;
}

TEST_F(PrinterCommandTest, OpenWithAppendKeepsWhatTheFileHeld)
{
    host.files["/work/old.lst"] = "old\n";
    EXPECT_EQ(Run("PRT.OPEN old /Append"), "");
    EXPECT_EQ(Run("PRT.PRINT \"new\""), "");
    EXPECT_EQ(Run("PRT.CLOSE"), "");
    EXPECT_EQ(host.files["/work/old.lst"], std::string("old\nnew") + PRT_LineEnd());
    // Opening again without /Append empties the file, even when nothing is printed before CLOSE.
    EXPECT_EQ(Run("PRT.OPEN old"), "");
    EXPECT_EQ(Run("PRT.CLOSE"), "");
    EXPECT_EQ(host.files["/work/old.lst"], "");
}

// A settings script holds no print settings, and writing and running one
// leaves the selected target, type, name and append flag as they were.
TEST_F(PrinterCommandTest, PrintSettingsSurviveAStoreAndItsDo)
{
    // Gives STOre Win a window to write into the script.
    interptest::OpenNamedWindow("KEEP");
    EXPECT_EQ(Run("PRT.FILE kept.csv CSV /Append"), "");
    EXPECT_EQ(Run("PRT.SIZE 100. 50."), "");
    const int row = PRT_State.fileRowIndex, columns = PRT_State.columns, lines = PRT_State.lines;
    EXPECT_EQ(Run("STOre s.cmm Win /NoDate"), "");
    const std::string script = host.files["/work/s.cmm"];
    // An empty script would pass the two searches below without proving anything.
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.find("PRT"), std::string::npos) << script;
    EXPECT_EQ(script.find("PRINTER"), std::string::npos) << script;
    EXPECT_EQ(Run("DO s.cmm"), "");
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    EXPECT_EQ(PRT_State.fileRowIndex, row);
    EXPECT_EQ(FileName(), "/work/kept.csv");
    EXPECT_TRUE(PRT_State.append);
    EXPECT_EQ(PRT_State.columns, columns);
    EXPECT_EQ(PRT_State.lines, lines);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(lines, 50);
}

TEST_F(PrinterCommandTest, ScriptOutputForThePrinterGoesIntoTheOpenFile)
{
    // Without a printout the lines are dropped.
    EXPECT_FALSE(PRT_WriteLineIfActive("lost"));
    EXPECT_EQ(Run("PRT.OPEN out.lst"), "");
    EXPECT_TRUE(PRT_WriteLineIfActive("kept"));
    EXPECT_EQ(Run("WRITE #0 \"channel zero\""), "");
    EXPECT_EQ(Run("PRT.CLOSE"), "");
    // An exact match, so it also shows that "lost" was not held back for the next file.
    EXPECT_EQ(host.files["/work/out.lst"],
              std::string("kept") + PRT_LineEnd() + "channel zero" + PRT_LineEnd());
}

// The function gives the full path, although the status line shows the default name without a
// directory.
TEST_F(PrinterCommandTest, FileNameFunctionResolvesTheName)
{
    ASSERT_EQ(CBF_EvaluateText("PRINTER.FILENAME()", PAR_STRING, 0), 1);
    EXPECT_STREQ(PAR_Result.value.s, "/work/kv7-001.lst");
    EXPECT_EQ(Run("PRT.FILE /tmp/x.lst"), "");
    ASSERT_EQ(CBF_EvaluateText("PRINTER.FILENAME()", PAR_STRING, 0), 1);
    EXPECT_STREQ(PAR_Result.value.s, "/tmp/x.lst");
}

TEST_F(PrinterCommandTest, PrologPrintersNeedAPrinterDriver)
{
    // Has to be set before the first command, which loads the prolog.
    host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n% 1 80 66 L A4 A4 portrait\n%%End\n";
    EXPECT_EQ(Run("PRT.FT ASCII"), "");
    // Ten rows are built in, as the next test shows; the printer line adds one.
    EXPECT_EQ(PRT_FileTypes().size(), 11u);
    // No host printer reports: no printer rows, the file stays the target.
    EXPECT_EQ(Run("PRT A4"), "##prt_notexist");
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
}

TEST_F(PrinterCommandTest, AMalformedPrologKeepsTheBuiltInRows)
{
    host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n% 40 80 66 L A4 A4 portrait\n";
    EXPECT_EQ(Run("PRT.FT ASCII"), "");
    // The refused printer line adds no row to the ten.
    EXPECT_EQ(PRT_FileTypes().size(), 10u);
}

} // namespace

namespace {

// Closing the open file from anywhere (a script, the settings window) leaves
// no message line naming the closed file; other messages stay.
TEST_F(PrinterCommandTest, ClosingTheOpenFileReplacesItsStatusOnTheMessageLine)
{
    struct Case {
        const char *shown;
        uint32_t type;
        bool replaced;
    };
    const Case cases[] = {
        {"selected: open-file /work/log.txt (ASCII)", MSG_TYPE_INFO, true},
        {"printout sent to: open-file /work/log.txt (ASCII)", MSG_TYPE_NOTICE, true},
        {"selected: file kv7-001.lst (ASCII)", MSG_TYPE_INFO, false},
        {"#prt_error", MSG_TYPE_INFO, false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Run("PRinTer.OPEN \"log.txt\" ASCII"), "");
        // Removes the status that OPEN left, so the line holds just the row's message.
        MSG_ClearIf(0xFFFFFFFF);
        MSG_Show(c.shown, c.type, false, MSG_ATTR_NORMAL);
        PRT_CloseOutput();
        // What decides is whether the text names the open file, not the message type: INFO and
        // NOTICE are both replaced, while INFO lines about a plain file or an error stay.
        EXPECT_EQ(Shown(), c.replaced ? PRT_StatusText(false) : std::string(c.shown)) << c.shown;
        EXPECT_EQ(Shown().find("open-file"), std::string::npos) << c.shown;
    }
}

} // namespace
