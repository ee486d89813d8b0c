// The general commands typed in the base mode: RADIX, ERROR.RESet, ZERO,
// SOFTKEYS, TOOLBAR and STATUSBAR.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/values/date.h"
#include "core/values/func.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <string>

using namespace interptest;

namespace {

// Types whole command lines against the base command table and checks the state they leave behind:
// the radix mode, the error capture, the zero offsets, the bar switches and the windows that get
// opened. Within a test each line starts from what the previous one left, so the order of the
// calls is part of the expectation. The window tests also call a window's draw callback directly
// and compare the characters in its buffer. Radix mode and zero offsets outlive a command, so the
// fixture puts them back around each test.
class GeneralCommands : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        UseTopLevelTable(BASE_TopLevelTable);
        PAR_RadixMode = PAR_RADIX_HEX;
    }
    void TearDown() override
    {
        PAR_RadixMode = PAR_RADIX_HEX;
        // Typed while the base fixture is still up, since the command needs the interpreter that
        // InterpTest::TearDown ends.
        Type("ZERO.RESet");
        InterpTest::TearDown();
    }
};

TEST_F(GeneralCommands, RadixShowsTheOldModeThenTheNew)
{
    // The rows depend on their order: the bare RADIX expects Decimal only because the row before
    // set it, and the last row leaves Hex for the refused lines below.
    const struct {
        const char *line;
        uint8_t mode;
        const char *shown;
    } cases[] = {
        {"RADIX Decimal", PAR_RADIX_DECIMAL, "radixmode: Decimal"},
        {"RADIX", PAR_RADIX_DECIMAL, "radixmode: Decimal"},
        {"RADIX C", PAR_RADIX_CLASSIC, "radixmode: Classic"},
        {"RADIX hex", PAR_RADIX_HEX, "radixmode: Hex"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(PAR_RadixMode, c.mode);
        EXPECT_EQ(std::string(MSG_Text()), c.shown);
    }
    Type("RADIX Octal");
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX);
    EXPECT_NE(std::string(MSG_Text()), "radixmode: Hex");
    Type("RADIX Hex Decimal");
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX) << "a failed line changes nothing";
}

TEST_F(GeneralCommands, ErrorResetClearsTheCapture)
{
    Type("NOSUCHCOMMAND");
    EXPECT_TRUE(MSG_Line.captured);
    Type("ERROR.RESet");
    EXPECT_FALSE(MSG_Line.captured);
    EXPECT_STREQ(MSG_Line.capture, "");
}

TEST_F(GeneralCommands, ZeroAddsToTheOffsets)
{
    Type("ZERO 1s");
    EXPECT_EQ(COM_ZeroPoint(), CONV_TICKS_PER_SECOND);
    Type("ZERO.offset 1s");
    EXPECT_EQ(COM_ZeroPoint(), 2 * CONV_TICKS_PER_SECOND);
    // With /FILE the time goes to the second offset alone: 2ms adds 2 * 12800000 there, while the
    // zero point stays at 2s.
    Type("ZERO 2ms /FILE");
    EXPECT_EQ(COM_ZeroPoint(), 2 * CONV_TICKS_PER_SECOND);
    EXPECT_EQ(COM_ZeroSecondOffset(), 2 * 12800000);
    // A negative time is added like any other, so 2s - 1s leaves 1s; the track time of 3s then
    // reads as 3s - 1s = 2s.
    Type("ZERO -1s");
    EXPECT_EQ(COM_ZeroPoint(), CONV_TICKS_PER_SECOND);
    // TRACK.TIME counts the track time from the zero point.
    FUNC_SetTrackTime(3 * CONV_TICKS_PER_SECOND);
    Type("Eval TRACK.TIME()");
    FUNC_SetTrackTime(0);
    EXPECT_EQ(std::string(MSG_Text()), "");
    EXPECT_EQ(PAR_Result.type, PAR_TIME);
    EXPECT_EQ(PAR_Result.value.t.time, 2 * CONV_TICKS_PER_SECOND);
    Type("ZERO.RESet");
    EXPECT_EQ(COM_ZeroPoint(), 0);
    EXPECT_EQ(COM_ZeroSecondOffset(), 0);
}

TEST_F(GeneralCommands, ZeroWithoutATimeShowsTheZeroWindow)
{
    WIN_Init();
    Type("ZERO 1s");
    Type("ZERO");
    EXPECT_EQ(std::string(MSG_Text()), "");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    EXPECT_EQ(w->contentWidth, 20);
    EXPECT_EQ(w->contentHeight, 4);
    EXPECT_EQ(w->iconNumber, 44);
    // The callback is called by hand here, so the current window is set first.
    WIN_Current = w;
    ASSERT_EQ(w->cb.draw(w), 1);
    // The zero point in the 20-character form on the third row, in 0x7E00.
    char expected[64];
    // The formatter's return value serves as the index of the terminator.
    expected[CONV_FormatTimeLong(expected, CONV_TICKS_PER_SECOND)] = '\0';
    std::string row;
    // The body is stored row by row, bufCols cells each, so the third row starts at 2 * bufCols. A
    // cell's low byte is the character; the bits above it are checked separately as 0x7E00.
    for (int c = 0; c < 20; ++c)
        row += char(w->body[size_t(2) * size_t(w->bufCols) + size_t(c)] & 0xFF);
    EXPECT_EQ(row, expected);
    EXPECT_EQ(w->body[size_t(2) * size_t(w->bufCols)] & 0xFF00u, 0x7E00u);
    Type("ZERO");
    EXPECT_EQ(WIN_Count(), 1) << "the plain repeat reuses the window";
    Type("ZERO.RESet");
    WIN_CloseAll();
}

TEST_F(GeneralCommands, BarsSwitch)
{
    EXPECT_TRUE(COM_ToolbarOn());
    Type("TOOLBAR OFF");
    EXPECT_FALSE(COM_ToolbarOn());
    Type("TOOLBAR ON");
    EXPECT_TRUE(COM_ToolbarOn());
    Type("STATUSBAR OFF");
    EXPECT_FALSE(COM_StatusbarOn());
    // Without an argument the command turns the bar on again after OFF.
    Type("STATUSBAR");
    EXPECT_TRUE(COM_StatusbarOn());
    Type("SOFTKEYS OFF");
    EXPECT_FALSE(CBF_SoftkeysOn());
    Type("SOFTKEYS ON");
    EXPECT_TRUE(CBF_SoftkeysOn());
}

TEST_F(GeneralCommands, ClockWindowShowsTheHostTime)
{
    WIN_Init();
    host.unixTime = 1767225600 + 13 * 3600 + 5 * 60 + 9; // 2026-01-01 13:05:09 UTC
    host.zoneOffset = 0;
    Type("DATE");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    EXPECT_EQ(w->contentWidth, 15);
    EXPECT_EQ(w->contentHeight, 2);
    // Rows count from below the window's fixed rows, and trailing blanks stay in the text, so the
    // expected strings are padded to 15 characters.
    auto row = [&](int r) {
        std::string text;
        for (int c = 0; c < 15 && c < w->bufCols; ++c)
            text += char(w->Cell(c, r + w->fixedRows) & 0xFF);
        return text;
    };
    WIN_Current = w;
    EXPECT_EQ(w->cb.draw(w), 1) << "the first draw reads the time again";
    EXPECT_EQ(row(0), "1. Jan 2026    ");
    EXPECT_EQ(row(1), "13:05:09       ");
    // Within the second nothing is read again; then the new time shows.
    w->updateFlags = 0;
    // The wall time moves but the host's clock does not, so this draw must return 0; only after
    // Advance(1000) does the next draw pick up 13:05:10.
    host.unixTime += 1;
    EXPECT_EQ(w->cb.draw(w), 0);
    host.Advance(1000);
    EXPECT_EQ(w->cb.draw(w), 1);
    EXPECT_EQ(row(1), "13:05:10       ");
    host.Advance(1000);
    EXPECT_EQ(w->cb.draw(w), 0) << "the same time again";
    WIN_CloseAll();
}

} // namespace
