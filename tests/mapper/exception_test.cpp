// eXception through the interpreter: polarities and widths, the entries
// found only when typed, the defaults of RESet and the STOre lines that
// set the same state again when they run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/dialogs/dlg.h"
#include "core/interp/err.h"
#include "core/windows/win.h"
#include "instruments/eprom/esi.h"
#include "instruments/mapper/map.h"
#include "tests/fakehost/fake_host.h"

namespace {

CmdEntry g_top[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_SUBTABLE, .shortName = "X", .longName = "EXCEPTION", .arg = {.table = ESI_ExceptionTable}},
    {},
};

class ExceptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        MAP_Exception() = ExceptionSettings{};
    }
    void TearDown() override
    {
        BASE_Module.table = saved_;
        MAP_Exception() = ExceptionSettings{};
    }
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }

    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(ExceptionTest, PolaritiesWidthsAndFlags)
{
    ASSERT_EQ(Run("eXception.RESetPOL +"), "");
    EXPECT_FALSE(MAP_Exception().resetLow);
    ASSERT_EQ(Run("X.NMIPOL +"), "");
    EXPECT_FALSE(MAP_Exception().nmiLow);
    ASSERT_EQ(Run("X.NMIPOL -"), "");
    EXPECT_TRUE(MAP_Exception().nmiLow);
    EXPECT_NE(Run("X.NMIPOL x"), "");
    EXPECT_TRUE(MAP_Exception().nmiLow);
    ASSERT_EQ(Run("X.NMIBREAK ON"), "");
    EXPECT_TRUE(MAP_Exception().nmiBreak);
}

TEST_F(ExceptionTest, HiddenEntriesAreRefused)
{
    // Widths, pulses and the four line flags are not for the user.
    for (const char *line : {"X.RESetWidth 25ms", "X.NMIWidth 1ms", "X.RESetOut", "X.NMIOut", "X.RESDTR ON"})
        EXPECT_NE(Run(line), "") << line;
    EXPECT_EQ(MAP_Exception().resetWidth, 128000000u);
}

TEST_F(ExceptionTest, ResetRestoresTheDefaultsAndStoreRebuildsTheState)
{
    ASSERT_EQ(Run("X.RESetPOL +"), "");
    ASSERT_EQ(Run("X.NMIBREAK ON"), "");
    MAP_Exception().resDtr = true;
    MAP_Exception().nmiWidth = 5 * 12800000ull;
    std::vector<std::string> stored = ESI_ExceptionStoreText();
    EXPECT_EQ(stored, (std::vector<std::string>{"eXception.RESet", "eXception.RESetPOL +", "eXception.NMIPOL -",
                                                "eXception.NMIBREAK ON", ""}));
    ASSERT_EQ(Run("X.RESet"), "");
    EXPECT_TRUE(MAP_Exception().resetLow);
    EXPECT_TRUE(MAP_Exception().nmiLow);
    EXPECT_FALSE(MAP_Exception().nmiBreak);
    EXPECT_FALSE(MAP_Exception().resDtr);
    EXPECT_EQ(MAP_Exception().resetWidth, 128000000u);
    EXPECT_EQ(MAP_Exception().nmiWidth, 128000000u);
    EXPECT_FALSE(MAP_SystemUp());
    EXPECT_EQ(ESI_ExceptionStoreText(), (std::vector<std::string>{"eXception.RESet", "eXception.RESetPOL -",
                                                                  "eXception.NMIPOL -", "eXception.NMIBREAK OFF",
                                                                  ""}));
    // The stored lines run and give the stored state back.
    for (const std::string &line : stored) {
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    }
    EXPECT_EQ(ESI_ExceptionStoreText(), stored);
}

TEST_F(ExceptionTest, StateWindowRows)
{
    MAP_Exception().nmiWidth = 1280000; // 0.1 ms
    std::vector<std::string> rows = ESI_ExceptionStateText();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "RESetPOL    -");
    EXPECT_EQ(rows[2], "RESetWidth  10.000ms");
    EXPECT_EQ(rows[3], "NMIWidth    0.100ms");
}

// The state window is an element list: one window, values read when drawn,
// and buttons whose commands run from the main mode too (with the ESI
// prefix) and change what their row shows.
TEST_F(ExceptionTest, StateWindowButtonsSetTheirRows)
{
    ASSERT_TRUE(DEVMOD_Register(&ESI_Module));
    DEVMOD_NumberPrompts();
    DEVMOD_SelectMain();
    const int before = WIN_Count();
    ASSERT_EQ(Run("X.state"), "");
    ASSERT_EQ(WIN_Count(), before + 1);
    WinRecord *window = WIN_Current;
    ASSERT_EQ(window->elements, ESI_ExceptionWindowElements());
    ASSERT_EQ(Run("ESI::eXception"), ""); // the default brings the same window back
    EXPECT_EQ(WIN_Count(), before + 1);
    // Drawn: the names and the values as the settings are now.
    MAP_Exception().nmiWidth = 1280000; // 0.1 ms
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    std::string shown;
    for (int row = 0; row < window->bufRows; ++row) {
        for (int col = 0; col < window->bufCols; ++col)
            shown += char(window->Cell(col, row) & 0xFF);
        shown += '\n';
    }
    for (const char *text : {"RESetPOL    -", "NMIWidth    0.100ms", "NMIBREAK    OFF", "system      down", "RESet"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

    struct Press {
        const char *label;
        int row;
        const char *shows;
    } const presses[] = {
        {"+", 0, "+"}, {"-", 0, "-"}, {"+", 1, "+"}, {"-", 1, "-"}, {"ON", 4, "ON"}, {"OFF", 4, "OFF"},
    };
    int found = 0;
    for (const Press &p : presses) {
        for (const ElementRecord *e = ESI_ExceptionWindowElements(); e->classWord != 0; ++e) {
            if (e->commandText == nullptr || std::strcmp(e->text, p.label) != 0 || e->y != uint32_t(p.row))
                continue;
            ++found;
            DEVMOD_SelectMain();
            WIN_RunElementAction(window, e);
            EXPECT_FALSE(g_cbf.errorFlag) << e->commandText;
            EXPECT_EQ(ESI_ExceptionValue(p.row), p.shows) << e->commandText;
        }
    }
    EXPECT_EQ(found, 6);
    // RESet: the defaults again.
    MAP_Exception().resetLow = false;
    MAP_Exception().nmiBreak = true;
    for (const ElementRecord *e = ESI_ExceptionWindowElements(); e->classWord != 0; ++e)
        if (e->text != nullptr && std::strcmp(e->text, "RESet") == 0)
            WIN_RunElementAction(window, e);
    EXPECT_EQ(ESI_ExceptionValue(0), "-");
    EXPECT_EQ(ESI_ExceptionValue(4), "OFF");
    // Every row has its name and value.
    int values = 0;
    for (const ElementRecord *e = ESI_ExceptionWindowElements(); e->classWord != 0; ++e)
        if (e->commandText == nullptr && e->text == nullptr)
            ++values;
    EXPECT_EQ(values, ESI_EXCEPTION_ROWS);
    WIN_Close(window);
    DEVMOD_ResetList();
}

// The host reports a click on a button drawn in the window's cells as a
// left press and release at a pixel: ON and OFF of the NMIBREAK row switch
// the setting, a click on the row's value changes nothing.
TEST_F(ExceptionTest, ClicksOnTheStateWindowsCellsSwitchNmiBreak)
{
    ASSERT_TRUE(DEVMOD_Register(&ESI_Module));
    DEVMOD_NumberPrompts();
    DEVMOD_SelectMain();
    ASSERT_EQ(Run("X.state"), "");
    WinRecord *window = WIN_Current;
    ASSERT_EQ(window->elements, ESI_ExceptionWindowElements());
    WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
    const ElementRecord *on = nullptr, *off = nullptr, *value = nullptr;
    for (const ElementRecord *e = ESI_ExceptionWindowElements(); e->classWord != 0; ++e) {
        if (e->y != 4)
            continue;
        if (e->text != nullptr && std::strcmp(e->text, "ON") == 0)
            on = e;
        else if (e->text != nullptr && std::strcmp(e->text, "OFF") == 0)
            off = e;
        else if (e->text == nullptr && e->commandText == nullptr && e->x != 0)
            value = e;
    }
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(value, nullptr);
    auto click = [&](const ElementRecord *e) {
        const int x = (window->view.shownCols + int(e->x)) * window->cellW + window->cellW / 2;
        const int y = (window->view.shownRows + int(e->y)) * window->cellH + window->cellH / 2;
        for (uint16_t action : {2, 3})
            host.PostEvent({0x620B, uint16_t(window->slot), action, uint16_t(x), uint16_t(y)});
        host.Step(2);
        DEVMOD_SelectMain();
    };
    click(on);
    EXPECT_TRUE(MAP_Exception().nmiBreak);
    EXPECT_EQ(ESI_ExceptionValue(4), "ON");
    click(value);
    EXPECT_TRUE(MAP_Exception().nmiBreak);
    click(off);
    EXPECT_FALSE(MAP_Exception().nmiBreak);
    EXPECT_EQ(ESI_ExceptionValue(4), "OFF");
    WIN_Close(window);
    DEVMOD_ResetList();
}

} // namespace
