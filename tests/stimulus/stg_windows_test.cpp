// The stimulus generator's state windows through the interpreter: Mode, Set
// and Get without a pin open one element-list window each, whose cells
// show the settings as they are at each redraw, and whose buttons run the
// commands that change them (from the main mode too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/windows/win.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"

namespace {

CmdEntry g_top[3];

class StgWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        g_top[2] = {};
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        STG_Init();
        ASSERT_TRUE(DEVMOD_Register(&STG_Module));
        DEVMOD_NumberPrompts();
        DEVMOD_SelectMain();
    }
    void TearDown() override
    {
        DEVMOD_ResetList();
        BASE_Module.table = saved_;
        STG_Reset();
    }

    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }

    // Opens the window of a command; the window made.
    WinRecord *Open(const char *command, const ElementRecord *list)
    {
        const int before = WIN_Count();
        EXPECT_EQ(Run(command), "") << command;
        EXPECT_EQ(WIN_Count(), before + 1) << command;
        EXPECT_EQ(WIN_Current->elements, list) << command;
        // Large enough to show every element (the title row above them).
        WIN_ApplyUserResize(WIN_Current->slot, 80, 40);
        return WIN_Current;
    }

    // The window's rows as drawn now.
    static std::vector<std::string> Rows(WinRecord *w)
    {
        WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
        std::vector<std::string> rows;
        for (int row = 0; row < w->bufRows; ++row) {
            std::string text;
            for (int col = 0; col < w->bufCols; ++col)
                text += char(w->Cell(col, row) & 0xFF);
            rows.push_back(text);
        }
        return rows;
    }
    // n cells of an element row (below the title row) from a column.
    static std::string At(const std::vector<std::string> &rows, int col, int row, size_t n)
    {
        return rows.at(size_t(row) + 1).substr(size_t(col), n);
    }
    // The row whose text begins with the name (a port or word).
    static std::string Row(const std::vector<std::string> &rows, const std::string &name)
    {
        for (const std::string &r : rows)
            if (r.compare(0, name.size() + 1, name + " ") == 0)
                return r;
        return "(no row " + name + ")";
    }

    // The element that runs the command.
    static const ElementRecord *ButtonOf(const ElementRecord *list, const std::string &command)
    {
        for (const ElementRecord *e = list; e->classWord != 0; ++e)
            if (e->commandText != nullptr && command == e->commandText)
                return e;
        return nullptr;
    }

    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(StgWindowTest, ModeWindowShowsAndSetsEachPortsMode)
{
    WinRecord *w = Open("Mode", STG_ModeWindowElements());
    std::vector<std::string> rows = Rows(w);
    // After RESet every port is an input.
    for (const char *port : {"A", "B", "C", "D", "E", "F", "G", "H"})
        EXPECT_EQ(Row(rows, port).substr(4, 9), "In       ") << port;
    // A command changes what the window shows.
    ASSERT_EQ(Run("Mode CD IR"), "");
    rows = Rows(w);
    EXPECT_EQ(Row(rows, "C").substr(4, 9), "InRise   ");
    EXPECT_EQ(Row(rows, "D").substr(4, 9), "InRise   ");
    EXPECT_EQ(Row(rows, "E").substr(4, 9), "In       ");

    // Each button sets its port's mode, and the row shows it.
    struct Press {
        const char *command;
        int port;
        uint16_t code;
        const char *shows;
    } const presses[] = {
        {"STG::MODE A O", 0, 0x000, "Out"},      {"STG::MODE B I", 1, 0x001, "In"},
        {"STG::MODE C OE", 2, 0x002, "OutEnable"}, {"STG::MODE D IR", 3, 0x103, "InRise"},
        {"STG::MODE E IF", 4, 0x113, "InFall"},  {"STG::MODE F ICR", 5, 0x123, "InCRise"},
        {"STG::MODE H ICF", 7, 0x133, "InCFall"},
    };
    for (const Press &p : presses) {
        const ElementRecord *e = ButtonOf(STG_ModeWindowElements(), p.command);
        ASSERT_NE(e, nullptr) << p.command;
        EXPECT_EQ(e->y, uint32_t(p.port)) << p.command;
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << p.command;
        EXPECT_EQ(STG_PortMode(p.port), p.code) << p.command;
        const std::string row = Row(Rows(w), std::string(1, char('A' + p.port)));
        EXPECT_EQ(row.substr(4, std::strlen(p.shows)), p.shows) << row;
    }
    // Seven buttons on each of the eight rows.
    int buttons = 0;
    for (const ElementRecord *e = STG_ModeWindowElements(); e->classWord != 0; ++e)
        buttons += e->commandText != nullptr;
    EXPECT_EQ(buttons, 56);
    // Opened again: the same window.
    const int count = WIN_Count();
    ASSERT_EQ(Run("Mode"), "");
    EXPECT_EQ(WIN_Count(), count);
    WIN_Close(w);
}

TEST_F(StgWindowTest, SetWindowShowsTheOutputsAndTogglesBits)
{
    WinRecord *w = Open("Set", STG_SetWindowElements());
    ASSERT_EQ(Run("Set A 0x5A"), "");
    ASSERT_EQ(Run("Set GH 0xBEEF"), "");
    std::vector<std::string> rows = Rows(w);
    // Ports A..D side by side, E..H below them: each its byte, then its bits
    // from bit 0 down (0x5A: 0, 1, 0, 1, 1, 0, 1, 0).
    EXPECT_EQ(At(rows, 0, 0, 5), "A  5A");
    EXPECT_EQ(At(rows, 19, 0, 5), "B  00");
    EXPECT_EQ(At(rows, 38, 10, 5), "G  EF");
    EXPECT_EQ(At(rows, 57, 10, 5), "H  BE");
    const char *const boxes[] = {"[ ]", "[x]", "[ ]", "[x]", "[x]", "[ ]", "[x]", "[ ]"};
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(At(rows, 0, 1 + bit, 4), std::string(boxes[bit]) + " ") << "A" << bit;
        EXPECT_EQ(At(rows, 4, 1 + bit, 9), STG_Pin(bit).label) << "A" << bit;
    }
    // H7 (the last bit) on the last row of the lower band, fully shown.
    ASSERT_EQ(Run("NAME.Set H7 strobe"), "");
    rows = Rows(w);
    EXPECT_EQ(At(rows, 57, 18, 13), "[x]  STROBE  ");
    EXPECT_EQ(At(rows, 57, 17, 13), "[ ]    H6    ");
    // The pairs below the ports, the quads and all 64 lines beside them.
    struct Word {
        int col, row;
        const char *shows;
    } const words[] = {
        {0, 19, "AB        005A"}, {0, 22, "GH        BEEF"}, {38, 19, "ABCD      0000005A"},
        {38, 20, "EFGH      BEEF0000"}, {38, 21, "ABCDEFGH  BEEF00000000005A"},
    };
    for (const Word &word : words)
        EXPECT_EQ(At(rows, word.col, word.row, std::strlen(word.shows)), word.shows);

    // A box runs its bit the other way: A0 comes on, A1 goes off, A0 off again.
    struct Toggle {
        const char *command;
        uint8_t then;
    } const toggles[] = {{"STG::S A0", 0x5B}, {"STG::S A1", 0x59}, {"STG::S A0", 0x58}};
    for (const Toggle &t : toggles) {
        const ElementRecord *e = ButtonOf(STG_SetWindowElements(), t.command);
        ASSERT_NE(e, nullptr) << t.command;
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << t.command;
        EXPECT_EQ(STG_State().outputData[0], t.then) << t.command;
    }
    rows = Rows(w);
    EXPECT_EQ(At(rows, 0, 0, 5), "A  58");
    EXPECT_EQ(At(rows, 0, 1, 3), "[ ]");
    EXPECT_EQ(At(rows, 0, 4, 3), "[x]");

    // The words follow the outputs.
    ASSERT_EQ(Run("Set ABCDEFGH 0xFEDCBA9876543210"), "");
    rows = Rows(w);
    EXPECT_EQ(At(rows, 38, 21, 26), "ABCDEFGH  FEDCBA9876543210");
    EXPECT_EQ(At(rows, 57, 10, 5), "H  FE");
    WIN_Close(w);
}

TEST_F(StgWindowTest, GetWindowWithoutTheModuleShowsNoInputs)
{
    // No module: nothing is read, and the window shows zeros.
    WinRecord *w = Open("Get", STG_GetWindowElements());
    std::vector<std::string> rows = Rows(w);
    EXPECT_EQ(At(rows, 0, 0, 5), "A  00");
    EXPECT_EQ(At(rows, 38, 21, 26), "ABCDEFGH  0000000000000000");
    // Its bits are shown, not pressed.
    for (const ElementRecord *e = STG_GetWindowElements(); e->classWord != 0; ++e)
        EXPECT_EQ(e->commandText, nullptr);
    WIN_Close(w);
}

} // namespace

namespace {

// The pulse window, the analog views and the name list: each opens from
// its group alone and shows the settings as the commands leave them.
TEST_F(StgWindowTest, PulseWindowShowsTheSettingsAndRunsItsButtons)
{
    WinRecord *w = Open("PULSE", STG_PulseWindowElements());
    std::vector<std::string> rows = Rows(w);
    EXPECT_EQ(At(rows, 0, 0, 18), "pin:              "); // no pin: 9 blanks
    EXPECT_EQ(At(rows, 20, 0, 7), "pol:  -");
    EXPECT_EQ(At(rows, 8, 4, 3), "OFF");
    ASSERT_EQ(Run("PULSE.SELect B2"), "");
    ASSERT_EQ(Run("PULSE.Pulse 20us 400us"), "");
    rows = Rows(w);
    EXPECT_EQ(At(rows, 8, 0, 9), "   B2    ");
    EXPECT_EQ(At(rows, 8, 2, 8), "20.000us");
    EXPECT_EQ(At(rows, 8, 4, 9), "400.000us");
    const struct {
        const char *command;
        uint8_t polarity, periodOn;
    } presses[] = {{"STG::PULS.P +", 0, 1}, {"STG::PULS.PER OFF", 0, 0}, {"STG::PULS.P -", 1, 0},
                   {"STG::PULS.PER ON", 1, 1}};
    for (const auto &p : presses) {
        const ElementRecord *e = ButtonOf(STG_PulseWindowElements(), p.command);
        ASSERT_NE(e, nullptr) << p.command;
        DEVMOD_SelectMain();
        WIN_RunElementAction(w, e);
        EXPECT_FALSE(g_cbf.errorFlag) << p.command;
        EXPECT_EQ(STG_PulseSettings().polarity, p.polarity) << p.command;
        EXPECT_EQ(STG_PulseSettings().periodOn, p.periodOn) << p.command;
    }
    EXPECT_EQ(At(Rows(w), 26, 0, 1), "-");
    WIN_Close(w);
}

TEST(StgVolts, CodesAsTheViewsShowThem)
{
    const struct {
        uint32_t code;
        const char *text;
    } cases[] = {{0, "0.00V"}, {1, "0.02V"}, {129, "2.51V"}, {254, "4.94V"}, {255, "4.96V"}};
    for (const auto &c : cases)
        EXPECT_EQ(STG_VoltsText(c.code), c.text) << c.code;
}

TEST_F(StgWindowTest, NameListShowsEachPinsNameAndLabel)
{
    WinRecord *w = Open("NAME", STG_NameListElements());
    ASSERT_EQ(Run("NAME.Set A0 clk"), "");
    ASSERT_EQ(Run("NAME.Set ABCD tencharsxx"), "##cbf_toolongspec");
    std::vector<std::string> rows = Rows(w);
    EXPECT_EQ(At(rows, 0, 0, 16), "      pin | name");
    EXPECT_EQ(At(rows, 0, 1, 21), "      CLK |    CLK   ");
    EXPECT_EQ(At(rows, 0, 2, 21), "       A1 |    A1    ");
    EXPECT_EQ(At(rows, 0, 1 + 8, 21), "       B0 |    B0    ");
    // A double click on a pin's row leaves "NAME.S <pin> " to complete; the
    // header row leaves the command line alone; a press takes the selection.
    const struct {
        int row;
        const char *typed;
    } clicks[] = {{1, "NAME.S A0 "}, {2, "NAME.S A1 "}, {9, "NAME.S B0 "}, {0, ""}};
    for (const auto &c : clicks) {
        CBF_SetTypedText("", -1);
        WIN_RestoreCommandLine();
        WIN_Current = w;
        WIN_Pointer.inside = true;
        WIN_Pointer.contentCol = 3;
        WIN_Pointer.contentRow = c.row;
        w->cb.event(w, 102);
        EXPECT_EQ(std::string(CBF_TypedText()), c.typed) << c.row;
    }
    WIN_RestoreCommandLine();
    w->cb.event(w, 2);
    EXPECT_EQ(WIN_Selection.owner, w);
    ASSERT_EQ(Run("NAME.RESet"), "");
    EXPECT_EQ(At(Rows(w), 0, 1, 21), "       A0 |    A0    ");
    WIN_Close(w);
}

} // namespace
