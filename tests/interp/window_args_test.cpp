// The window argument of window commands: a window name, WinTOP / TOP or
// nothing, read by a test command with the flags of its argument.
#include "tests/interp/interp_fixture.h"

#include "core/interp/str.h"
#include "core/windows/win.h"

#include <string>
#include <vector>

using namespace interptest;

namespace {

std::string g_chosen;
bool g_option = false;

void OptionWord(uint64_t) { g_option = true; }

CmdEntry g_options[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPT", .display = "   OPT   ", .handler = OptionWord,
     .helpKey = "@(=)_cbf_options"},
    {},
};

// WARG<flags>: reads the window argument and options, records the window.
void WindowArg(uint64_t flags)
{
    g_option = false;
    WinRecord *w = WIN_ParseWindowArgument(uint32_t(flags));
    CBF_ParseOptions(g_options);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        g_chosen = w == nullptr ? "(none)" : w->name;
}

CmdEntry g_table[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_COMMAND, .shortName = "WTOPARG", .display = " WTOPARG ", .arg = {.num = 0x2000 | 0x20},
     .handler = WindowArg, .helpKey = "@(=)_cbf_options"},
    {.kindFlags = CMD_COMMAND, .shortName = "WARG", .display = "  WARG   ", .arg = {.num = 0},
     .handler = WindowArg, .helpKey = "@(=)_cbf_options"},
    {.kindFlags = CMD_COMMAND, .shortName = "WPAGEARG", .display = "WPAGEARG ", .arg = {.num = 0x2000 | 0x4000},
     .handler = WindowArg, .helpKey = "@(=)_cbf_options"},
    {},
};

class WindowArgs : public WindowCommandTest {
protected:
    WindowArgs() : WindowCommandTest(g_table) {}
    // The window chosen by the line, or the key it raised.
    std::string Run(const std::string &line)
    {
        g_chosen.clear();
        MSG_Clear();
        Type(line);
        return g_chosen.empty() ? std::string(MSG_Text()) : g_chosen;
    }
};

TEST_F(WindowArgs, WithoutAnyWindow)
{
    EXPECT_EQ(Run("WTOPARG"), "#com_nowindow");
    EXPECT_EQ(Run("WARG"), "(none)");
    EXPECT_EQ(Run("WARG Dump1"), "##FCT_WINDOWNAMENOTFOUND");
    EXPECT_STREQ(MSG_Parameter(0), "Dump1");
}

TEST_F(WindowArgs, NamesTopAndNothing)
{
    Open("Dump1");
    Open("My Win");
    Open("Other", 1);
    // The host reports the order as the windows opened, the last in front;
    // windows of other pages go behind those of the current page.
    const std::string top = "My Win";
    const struct {
        const char *line;
        std::string chosen;
    } cases[] = {
        {"WTOPARG", top},
        {"WTOPARG WinTOP", top},
        {"WTOPARG wtop", top},
        {"WTOPARG top", top},
        {"WTOPARG Dump1", "Dump1"},
        {"WTOPARG MyWin", "My Win"},
        {"WTOPARG Other", "Other"},
        {"WTOPARG dump1", "##FCT_WINDOWNAMENOTFOUND"},
        {"WTOPARG /OPT", top},
        {"WARG", "(none)"},
        {"WARG Dump1", "Dump1"},
        {"WARG WinTOP", "##FCT_WINDOWNAMENOTFOUND"},
        {"WARG /OPT", "(none)"},
        {"WPAGEARG Other", "##FCT_WINDOWNAMENOTFOUND"},
        {"WPAGEARG Dump1", "Dump1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.line), c.chosen) << c.line;
    EXPECT_EQ(Run("WTOPARG Dump1 /OPT"), "Dump1");
    EXPECT_TRUE(g_option);
}

TEST_F(WindowArgs, AWindowWordOfSixtyThreeCharacters)
{
    const std::string n63(63, 'W');
    Open(n63.c_str());
    EXPECT_EQ(Run("WARG " + n63), n63);
    EXPECT_EQ(Run("WARG " + n63 + "W"), "##cbf_toolongspec");
}

TEST_F(WindowArgs, HalfTypedNamesChooseNothing)
{
    Open("Dump1");
    for (const char *text : {"WARG Du", "WARG Dump1", "WTOPARG ", "WTOPARG /O"}) {
        g_chosen.clear();
        Guide(text);
        EXPECT_EQ(g_chosen, "") << text;
    }
}

} // namespace
