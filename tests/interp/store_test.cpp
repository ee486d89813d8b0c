// Settings scripts: the compact form, the command worker's word rules, and
// scripts that replay to the state they were written from.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/store.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using interptest::SystemTableTest;

TEST(StoreCompact, EachRuleAndTheFirstWord)
{
    // The first word is shortened part by part between its dots: "SETUP" is all upper case and
    // stays, "STOre" becomes "STO" and "INDENTation" becomes "INDENT". Later words keep their
    // letters, and runs of blanks outside quotes shrink to their first character, so "a\t\tb  c"
    // gives "a\tb c". Leading blanks stay unless the line holds nothing else.
    struct Case {
        const char *line;
        const char *compact;
    } cases[] = {
        {"WinPOS 0. 0. 80. 20.", "WPOS 0. 0. 80. 20."},
        {"SETUP.STOre.INDENTation 4.", "SETUP.STO.INDENT 4."},
        {"   ", ""},
        {"// a comment", ""},
        {"PRINT \"a  b\"   // why", "PRINT \"a  b\""},
        {"PRINT \"a;b\" ; rest", "PRINT \"a;b\""},
        {"V.set x = 1; y", "V.set x = 1; y"},
        {"PRINT 'a''b  c'  x", "PRINT 'a''b  c' x"},
        {"PRINT \"say \"\"hi\"\"  now\"", "PRINT \"say \"\"hi\"\"  now\""},
        {"&macro=\"Value\"", "&macro=\"Value\""},
        {"PRINT a\t\tb  c", "PRINT a\tb c"},
        // Words without an upper-case letter keep their letters.
        {"wr.we.pstep", "wr.we.pstep"},
        {"area.view A001", "area.view A001"},
        {"dir", "dir"},
        {"wr.WinPOS 1. 2.", "wr.WPOS 1. 2."},
        {"    HISTory.Set CMD \"x\"", "    HIST.S CMD \"x\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(STORE_CompactLine(c.line), c.compact) << c.line;
}

// The store options are global, so they go back to their defaults after each test and before the
// base class tears down. A test that changes other settings, such as the recent file size, has to
// restore them itself.
class StoreTest : public SystemTableTest {
protected:
    void TearDown() override
    {
        SETUP_StoreOptionsDefault();
        SystemTableTest::TearDown();
    }
    // Gives the text only when the message is marked as a parser message or an error. An
    // informational message yields an empty string here, so tests that look for one read
    // MSG_Text() instead.
    std::string Error() const
    {
        return (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) ? MSG_Line.text : "";
    }
    // Splits a written file at its line ends and drops a carriage return before each, so the
    // expectations hold for both line end forms. A final line end adds no empty element, which
    // lets tests expect "ENDDO" as the last line.
    std::vector<std::string> Lines(const std::string &path)
    {
        std::vector<std::string> out;
        std::istringstream in(host.files[path]);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(StoreTest, SettingsReplayToTheSameState)
{
    // The values have to differ from the defaults, otherwise the replay could pass without doing
    // anything: the default indentation is 4, so 7 is stored.
    Type("SETUP.STOre.INDENTation 7.");
    Type("SETUP.STOre.SYMBOLIC OFF");
    Type("HISTory.SIZE.FILE 12.");
    HIST_AddArgument(HIST_ADDRESS, "0x10");
    HIST_AddArgument(HIST_TRACEFIND, "say \"x\"");
    Type("STOre s.cmm STOre HISTory");
    ASSERT_EQ(Error(), "");
    std::vector<std::string> lines = Lines("/work/s.cmm");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("// ", 0), 0u);
    EXPECT_EQ(lines.back(), "ENDDO");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SETUP.STOre.INDENTation 7."), lines.end());
    // Quotes inside a stored argument are doubled and the whole is quoted, so say "x" is written
    // as "say ""x""". The replay has to undo this, which the check of HIST_TRACEFIND below proves.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HISTory.Set TraceFIND \"say \"\"x\"\"\""), lines.end());

    // Everything back to the defaults, then the script's lines run again.
    SETUP_StoreOptionsDefault();
    HIST_Init(HIST_SIZE_DEFAULT);
    HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
    for (const std::string &line : lines) {
        // A search limited to position 0 tests for a prefix. Comments, empty lines and the closing
        // ENDDO are skipped because the remaining lines are run singly as commands, not as a
        // script.
        if (!line.empty() && line.rfind("//", 0) != 0 && line != "ENDDO") {
            EXPECT_EQ(CBF_ExecuteString(line.c_str()), 1) << line;
        }
    }
    EXPECT_EQ(SETUP_StoreOptions.indentWidth, 7);
    EXPECT_FALSE(SETUP_StoreOptions.symbolic);
    EXPECT_EQ(HIST_RecentSize(), 12);
    EXPECT_STREQ(HIST_GetArgument(HIST_ADDRESS, 0), "0x10");
    EXPECT_STREQ(HIST_GetArgument(HIST_TRACEFIND, 0), "say \"x\"");
    // The size command was typed just before STOre, so it is expected at position 1. The null
    // check has to abort the test, since building a std::string from a null pointer is undefined.
    ASSERT_NE(HIST_CommandAt(1), nullptr);
    EXPECT_NE(std::string(HIST_CommandAt(1)).find("HISTory.SIZE.FILE 12."), std::string::npos);
    HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
}

// The header line of the files STOre, LOG.OPEN and HISTory.SAVE write is
// the instance name and the date text of the host's time reply (at offset
// 22, at most 25 characters): the raw seconds in front of it, here holding
// a line end and a zero byte, never reach the file, nor does a control byte.
TEST_F(StoreTest, HeaderLineHoldsTheHostsDateText)
{
    // The expected headers below contain this instance name literally, so a different name stops
    // the test here.
    char id[64] = {};
    WIN_GetInstanceId(id, sizeof id);
    ASSERT_STREQ(id, "kv7");
    const struct {
        const char *name;
        // The strings are built with explicit lengths so that a zero byte counts as content: the
        // first has 24 characters of date and one zero byte, 25 in all.
        std::string text; // bytes from offset 22
        const char *header;
    } replies[] = {
        {"date text", std::string("Sat Dec 19 12:22:37 2026\0", 25), "// kv7 Sat Dec 19 12:22:37 2026"},
        {"25 characters at most", std::string(25, 'x') + "yyyy", "// kv7 xxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"a control byte ends it", std::string("Sat Dec\n19 12:22:37 2026", 24), "// kv7 Sat Dec"},
    };
    const struct {
        const char *command;
        const char *path;
    } writers[] = {
        {"STOre h.cmm HISTory", "/work/h.cmm"},
        {"LOG.OPEN h.log", "/work/h.log"},
        {"HISTory.SAVE h.his", "/work/h.his"},
    };
    for (const auto &reply : replies) {
        host.driverAnswers = [&](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
            // Only this one request gets the prepared reply; returning false declines the others.
            if (row != 0 || code != 6)
                return false;
            // From offset 22, the 58 bytes leave room for 36, and the longest text here has 29.
            data.assign(58, 0);
            HOST_PutU32(data.data(), 0x0D000A41); // the raw seconds
            std::copy(reply.text.begin(), reply.text.end(), data.begin() + 22);
            return true;
        };
        for (const auto &w : writers) {
            SCOPED_TRACE(std::string(reply.name) + ": " + w.command);
            // Without the erase, a file left by the previous reply could satisfy the check when
            // the command writes nothing.
            host.files.erase(w.path);
            Type(w.command);
            Type("LOG.CLOSE");
            ASSERT_EQ(Error(), "");
            const std::vector<std::string> lines = Lines(w.path);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], reply.header);
        }
    }
    // The handler holds a reference to an element of the local replies array, so it must not
    // outlive this test.
    host.driverAnswers = nullptr;
}

TEST_F(StoreTest, CompactScriptsUseShortWords)
{
    Type("SETUP.STOre.COMPACT ON");
    Type("STOre c.cmm STOre /NoDate");
    std::vector<std::string> lines = Lines("/work/c.cmm");
    ASSERT_FALSE(lines.empty());
    // With /NoDate there is no header line, so the first line is already a command:
    // "SETUP.STOre.RESet" in its short form.
    EXPECT_EQ(lines[0], "SETUP.STO.RES");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SETUP.STO.INDENT 4."), lines.end());
}

TEST_F(StoreTest, WordRules)
{
    // The repeated item refuses the whole command, and no file is created. The same command with
    // the item given once then succeeds, so the refusal leaves nothing behind.
    Type("STOre a.cmm HISTory HISTory");
    EXPECT_EQ(Error(), "##cbf_lockkeyw");
    EXPECT_EQ(host.files.count("/work/a.cmm"), 0u);
    Type("STOre a.cmm HISTory");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.files.count("/work/a.cmm"), 1u);

    // No item and no DEFAULT: nothing written, no file.
    Type("STOre b.cmm");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(host.files.count("/work/b.cmm"), 0u);

}

TEST_F(StoreTest, HelpItemWritesTheUpdateSwitchAndThePdfViewerItemItsTemporarySettings)
{
    Type("STOre h.cmm HELP PDFViewer /NoDate");
    EXPECT_EQ(Error(), "");
    // No bookmarks: only the update switch and the group's empty line; no
    // viewer set: its bare temporary commands.
    EXPECT_EQ(Lines("/work/h.cmm"),
              (std::vector<std::string>{"HELP.CHECKUPDATE OFF", "", "// PDF viewer temporary settings",
                                        "SETUP.PDFViewer.TEMP.EXEcutable", "SETUP.PDFViewer.TEMP.OPEN.DOCument",
                                        "SETUP.PDFViewer.TEMP.OPEN.NamedDest", "SETUP.PDFViewer.TEMP.PRinT", "",
                                        "ENDDO"}));
    // AutoSTOre does not offer the PDF viewer's group.
    Type("AutoSTOre h2.cmm PDFViewer");
    EXPECT_NE(Error(), "");
    Type("AutoSTOre h2.cmm HELP");
    EXPECT_EQ(Error(), "");
}

TEST_F(StoreTest, OnePercentOptionAfterAnotherIsRefused)
{
    Type("STOre w.cmm %sYmbol %NosYmbol STOre");
    EXPECT_EQ(Error(), "##cbf_lockkeyw");
}

TEST_F(StoreTest, DeprecatedWordsInformOncePerRun)
{
    Type("STOre d.cmm NoDate STOre");
    // The notice does not stop the command: the word without its slash still suppresses the
    // header, so the file starts with the reset command. The second run of the same line must stay
    // silent.
    std::string first = MSG_Text();
    EXPECT_NE(first.find("'NoDate' is deprecated with STOre/ClipSTOre/AutoSTOre"), std::string::npos) << first;
    EXPECT_EQ(Lines("/work/d.cmm").front(), "SETUP.STOre.RESet");
    Type("STOre d.cmm NoDate STOre");
    EXPECT_EQ(std::string(MSG_Text()).find("deprecated"), std::string::npos);
}

TEST_F(StoreTest, ClipStoreNeedsAScreenAndAutoStoreAnOwnDirectory)
{
    const int version = DSP_HostProtocolVersion;
    // Version 0 stands for a host without a screen here. The old value is put back at once because
    // the variable is global and the rest of the test goes on with it.
    DSP_HostProtocolVersion = 0;
    Type("ClipSTOre STOre");
    EXPECT_EQ(Error(), "#com_noclipboard");
    DSP_HostProtocolVersion = version;

    FILE_SetDirectory(FILE_DIR_UAD, "/home/u/.local/share/kv7");
    // The comma leaves the file name out, so the name is chosen by the program and has to lie in
    // the directory set above.
    Type("AutoSTOre , STOre");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(STORE_AutoStoreFile().rfind("/home/u/.local/share/kv7/", 0), 0u) << STORE_AutoStoreFile();
    // The fake host gets each level of the path as its own entry before the file is written at
    // quit.
    host.dirs.insert("/home/u/.local/share/kv7");
    host.dirs.insert("/home/u/.local/share");
    host.dirs.insert("/home/u/.local");
    host.dirs.insert("/home/u");
    host.dirs.insert("/home");
    STORE_AutoStoreAtQuit();
    EXPECT_EQ(Lines(STORE_AutoStoreFile()).back(), "ENDDO");
}

} // namespace
