// SETUP rows through the real top-level table: SOUND, EDITOR and its STOre
// item, EDITEXT, EXTension, DEVNAME and DRiVer with a driver's answers.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "tests/interp/interp_fixture.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using interptest::SystemTableTest;

class SetupRowsTest : public SystemTableTest {
protected:
    void TearDown() override
    {
        // These settings are globals that outlive the test, so the values the rows leave behind
        // are put back for the next one.
        SETUP_SoundMode = SETUP_SOUND_ON;
        SETUP_Editor = EditorSettings{};
        SETUP_EditExt = false;
        SETUP_EditExtCommand.clear();
        // One test installs a lambda that refers to its own local variables. It must not be called
        // once the test body has ended, so it is dropped before the base class is torn down.
        host.driverAnswers = nullptr;
        SystemTableTest::TearDown();
    }
    std::string Error() const
    {
        return (MSG_Line.type & (MSG_TYPE_PARSER | MSG_TYPE_ERROR)) ? MSG_Line.text : "";
    }
};

TEST_F(SetupRowsTest, SoundEditorAndExternalEditorSettings)
{
    // The order of the rows matters: the refused 33 and -1 follow the accepted 32, so the check
    // for 32 after the loop also shows that a refused value changes nothing.
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"SETUP.SOUND OFF", ""},
        {"SETUP.EDITOR.TYPE V2", ""},
        {"SETUP.EDITOR.INDENTation 32.", ""},
        {"SETUP.EDITOR.INDENTation 33.", "##cbf_valtoolarge"},
        {"SETUP.EDITOR.INDENTation -1.", "##cbf_valtoosmall"},
        {"SETUP.EDITOR.AutoIndent OFF", ""},
        {"SETUP.EDITEXT ON \"gvim -f\"", ""},
    };
    for (const auto &c : cases) {
        Type(c.line);
        EXPECT_EQ(Error(), c.error) << c.line;
    }
    EXPECT_EQ(SETUP_SoundMode, 0);
    // V2 is stored as 1.
    EXPECT_EQ(SETUP_Editor.type, 1);
    EXPECT_EQ(SETUP_Editor.indentWidth, 32);
    EXPECT_FALSE(SETUP_Editor.autoIndent);
    EXPECT_TRUE(SETUP_EditExt);
    EXPECT_EQ(SETUP_EditExtCommand, "gvim -f");
    Type("SETUP.SOUND ERROR");
    EXPECT_EQ(SETUP_SoundMode, 1);
    Type("SETUP.EDITOR.INDENTation TAB");
    EXPECT_TRUE(SETUP_Editor.indentWithTab);
    // TAB replaces the earlier width of 32 by 1 as well as setting the flag.
    EXPECT_EQ(SETUP_Editor.indentWidth, 1);
}

TEST_F(SetupRowsTest, EditorItemReplaysToTheSameSettings)
{
    Type("SETUP.EDITOR.TYPE V2");
    Type("SETUP.EDITOR.INDENTation 7.");
    Type("SETUP.EDITOR.AutoIndent OFF");
    // The lines are compared in full below, so the date is left out of the stored file.
    Type("STOre e.cmm EDITOR /NoDate");
    ASSERT_EQ(Error(), "");
    std::istringstream in(host.files["/work/e.cmm"]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    EXPECT_EQ(lines, (std::vector<std::string>{"SETUP.EDITOR.TYPE V2", "SETUP.EDITOR.INDENTation 7.",
                                               "SETUP.EDITOR.AutoIndent OFF", "", "ENDDO"}));
    // The settings go back to their defaults first, so that only the replayed lines can bring the
    // stored values back. The empty line and ENDDO set nothing and are skipped.
    SETUP_Editor = EditorSettings{};
    for (const std::string &line : lines)
        if (!line.empty() && line != "ENDDO")
            Type(line);
    EXPECT_EQ(SETUP_Editor.type, 1);
    EXPECT_EQ(SETUP_Editor.indentWidth, 7);
    EXPECT_FALSE(SETUP_Editor.autoIndent);
}

TEST_F(SetupRowsTest, ExtensionShowsAndSetsTheDefault)
{
    // The test relies on type 34 being TEXT and 37 being PERF.Data. The stored extension begins
    // with a dot, which the command neither takes nor shows.
    const std::string before = FILE_TypeExtension(34);
    Type("SETUP.EXTension TEXT");
    EXPECT_NE(std::string(MSG_Text()).find("Default file extension for TEXT: "), std::string::npos) << MSG_Text();
    // Nine characters are the most an extension may have: this one fits, and the same with a j
    // added is refused.
    Type("SETUP.EXTension TEXT abcdefghi");
    EXPECT_EQ(Error(), "");
    EXPECT_STREQ(FILE_TypeExtension(34), ".abcdefghi");
    EXPECT_STREQ(MSG_Text(), "Default file extension for TEXT: abcdefghi");
    Type("SETUP.EXTension TEXT abcdefghij");
    EXPECT_EQ(Error(), "##cbf_valtoolarge");
    Type("SETUP.EXTension PERF.Data pd");
    EXPECT_EQ(Error(), "");
    EXPECT_STREQ(FILE_TypeExtension(37), ".pd");
    // The old extension is put back through the command itself, without its leading dot.
    Type("SETUP.EXTension TEXT " + before.substr(1));
}

TEST_F(SetupRowsTest, DevNameTakesSevenCharacters)
{
    DeviceModule *home = DEVMOD_Home();
    ASSERT_NE(home, nullptr);
    // The fields are character arrays inside the shared module and are overwritten by the command,
    // so their text is copied out first.
    const std::string prompt = home->prompt;
    const std::string longName = home->longName;
    const std::string display = home->display;
    Type("SETUP.DEVNAME Abc_12X");
    EXPECT_EQ(Error(), "");
    // The name is turned to upper case, and the prompt adds two colons to it.
    EXPECT_STREQ(home->prompt, "ABC_12X::");
    EXPECT_STREQ(home->longName, "ABC_12X");
    EXPECT_EQ(std::strlen(home->display), 9u);
    // The old texts are restored before the bad names are tried, so the loop can compare the
    // prompt with the original one.
    STR_CopyBounded(home->prompt, prompt.c_str(), sizeof home->prompt);
    STR_CopyBounded(home->longName, longName.c_str(), sizeof home->longName);
    STR_CopyBounded(home->display, display.c_str(), sizeof home->display);
    CBF_ActivateModulePrompt();
    // The first name has eight characters, one too many; the second is short enough but contains a
    // '-'.
    for (const char *bad : {"SETUP.DEVNAME Abc_12XY", "SETUP.DEVNAME a-b"}) {
        Type(bad);
        EXPECT_NE(Error(), "") << bad;
        EXPECT_STREQ(home->prompt, prompt.c_str()) << bad;
    }
}

TEST_F(SetupRowsTest, DriverLinesAndTheirErrors)
{
    // The fake host has eight drivers: 0 to 7.
    MAIN_QueryHostInfo();
    ASSERT_EQ(std::strlen(MAIN_DriverTypes()), 8u);
    std::vector<uint8_t> answer;
    std::string received;
    // The lambda holds the locals by reference, so changing answer between two commands changes
    // what the driver replies. An empty answer means that the driver gives none, but the payload
    // is recorded all the same.
    host.driverAnswers = [&](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                             std::vector<uint8_t> &data) {
        if (row != 7 || code != 2)
            return false;
        received.assign(payload.begin(), payload.end());
        data = answer;
        return !answer.empty();
    };
    Type("SETUP.DRiVer 8. \"X=1\"");
    EXPECT_EQ(Error(), "##cbf_valtoolarge");
    Type("SETUP.DRiVer 7. \"X=1\"");
    EXPECT_EQ(Error(), "");
    // The length of 4 takes in the terminating zero, which is sent to the driver along with the
    // text.
    EXPECT_EQ(received, std::string("X=1", 4));
    // {u16 length, u16 column, text}: the column marks the text's offset.
    answer = {4, 0, 2, 0, 'b', 'a', 'd', 0};
    Type("SETUP.DRiVer 7. \"VAL=9\"");
    EXPECT_EQ(Error(), "!#bad");
    // Column 2 counts from the first character inside the quotes and so marks the L of VAL. On the
    // whole line that is 17 characters up to and including the quote, plus 2, which makes 19.
    EXPECT_EQ(ErrorColumn(), int(std::strlen("SETUP.DRiVer 7. \"VA")));
    // Shorter than its column field: raised without reading past it.
    answer = {1, 0};
    Type("SETUP.DRiVer 7. \"VAL=9\"");
    EXPECT_NE(Error(), "");
}

TEST_F(SetupRowsTest, DriverWindowListsEveryDriver)
{
    // The same description is given whichever driver is asked, so the window can fill all its
    // lines.
    host.driverAnswers = [](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
        if (row != 6 || code != 3)
            return false;
        data = {0x20, 0x10, 0x11, 'B', 'e', 'l', 'l', 0};
        return true;
    };
    MAIN_QueryHostInfo();
    Type("SETUP.DRiVer");
    ASSERT_EQ(Error(), "");
    ASSERT_EQ(WIN_Count(), 1);
    // The height is one line for each of the eight drivers of the fake host.
    EXPECT_EQ(WIN_ListAt(0)->contentHeight, 8);
    EXPECT_EQ(WIN_ListAt(0)->contentWidth, 64);
}

} // namespace
