// Softkey guidance: the bar for a half-typed line, paging with "  other  ",
// "previous ", and what pressing a softkey does to the line.
#include "tests/interp/interp_fixture.h"

using namespace interptest;

namespace {

const std::string kBlank = "";
const std::string kOther = "  other  ";
const std::string kPrevious = "previous ";

// Presses one slot of the page held in the command-line record, so the page has to be filled first
// and n has to be the width it was filled with: in a page of 6, slot 4 is "  other  " and slot 5
// is "previous ".
int Press(int slot, int n)
{
    return CBF_ExecuteSoftkey(slot, CBF_CommandLineRecord()->slots, n);
}

} // namespace

TEST_F(InterpTest, HalfTypedWordOffersTheTableItIsTypedIn)
{
    Guide("ST");
    // The mode's table: includes with a text are one softkey, hidden and
    // not-offered entries are left out, locked ones are shown.
    auto keys = Softkeys(20);
    // The typed "ST" does not narrow the list, so entries such as "  TYPE   " stay in it. Labels
    // are nine characters wide with the name centred and an odd blank going to the right. Eighteen
    // entries leave one blank slot before "previous " in a page of 20.
    std::vector<std::string> expected = {" devices ", "WinFreeze", " WinBack ", "  STOre  ", "  TYPE   ",
                                         " LoCKed  ", "  SETUP  ", " HISTory ", "   GRP   ", "   DUP   ",
                                         "   DUP   ", "  TWIN   ", "  TWIN   ", "  NEST   ", "  ABORT  ",
                                         "  ECHO   ", "  FLAG   ", "  MODE   ", kBlank, kPrevious};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(InterpTest, DotAfterSubTableCommandOffersItsSubCommands)
{
    Guide("SETUP.");
    auto keys = Softkeys(5);
    EXPECT_EQ(keys, (std::vector<std::string>{"  ALPHA  ", "  BETA   ", kBlank, kBlank, kPrevious}));
    EXPECT_FALSE(CBF_PreviousEntry.kindFlags & CMD_F_LOCKED);
    EXPECT_STREQ(MSG_Text(), "") << "guidance shows no error for an unfinished line";
}

TEST_F(InterpTest, PreviousIsLockedOnlyWithNothingToGoBackTo)
{
    Guide("");
    // Called only for its side effect: filling a page also sets or clears the lock bit of the
    // shared CBF_PreviousEntry, so the check has to follow the fill directly.
    Softkeys(4);
    EXPECT_FALSE(CBF_PreviousEntry.kindFlags & CMD_F_LOCKED) << "the mode's table sits above the prompt's frames";
    CmdEntry *slots[4];
    // Two hand-built frames, the mode's table directly above CBF_OkTable. The fill gets the top
    // frame and the base of the array, and these two leave no level to go back to.
    ParseFrame frames[2] = {{CBF_OkTable, nullptr, 0, 0, CBF_OPEN}, {TestTable, nullptr, 0, 0, CBF_OPEN}};
    CBF_FillSoftkeyPage(&frames[1], frames, slots, 4);
    EXPECT_TRUE(CBF_PreviousEntry.kindFlags & CMD_F_LOCKED);
    EXPECT_EQ(CBF_ExecuteSoftkey(3, slots, 4), 1) << "previous acts even when locked";
}

TEST_F(InterpTest, SetCommandTextPutsTheCursorBehindAndShowsAMissingSubCommand)
{
    CBF_SetCommandText("::SETUP.");
    EXPECT_STREQ(CBF_TypedText(), "SETUP.");
    // The leading "::" is not part of the typed text, so the column counts only the six characters
    // of "SETUP.".
    EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength() + 6) << "the cursor stays behind the dot";
    EXPECT_STREQ(MSG_Text(), "##cbf_needsubcmd");
    EXPECT_TRUE(Calls.empty());
}

TEST_F(InterpTest, TypedSubTableWordWithBlankIsCompletedWithADot)
{
    Guide("SETUP ");
    EXPECT_STREQ(CBF_TypedText(), "SETUP.");
    auto keys = Softkeys(4);
    EXPECT_EQ(keys[0], "  ALPHA  ");
}

TEST_F(InterpTest, OtherPagesThroughTheRestOfTheTable)
{
    Guide("S");
    // Two of the six slots go to "  other  " and "previous ", so a press of "  other  " moves on
    // by four entries: the pages start at entries 0, 4 and 8 of the table.
    const int n = 6;
    auto keys = Softkeys(n);
    EXPECT_EQ(keys, (std::vector<std::string>{" devices ", "WinFreeze", " WinBack ", "  STOre  ", kOther,
                                              kPrevious}));
    // "  other  " continues with the entry it displaced.
    EXPECT_EQ(Press(n - 2, n), 1);
    keys = Softkeys(n);
    EXPECT_EQ(keys, (std::vector<std::string>{"  TYPE   ", " LoCKed  ", "  SETUP  ", " HISTory ", kOther,
                                              kPrevious}));
    EXPECT_EQ(Press(n - 2, n), 1);
    keys = Softkeys(n);
    EXPECT_EQ(keys[0], "   GRP   ");
    // "previous " first puts the cursor back to where the choices start,
    // then goes back one page.
    EXPECT_EQ(Press(n - 1, n), 1);
    EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength());
    EXPECT_EQ(Softkeys(n)[0], "   GRP   ");
    EXPECT_EQ(Press(n - 1, n), 1);
    keys = Softkeys(n);
    EXPECT_EQ(keys[0], "  TYPE   ");
}

TEST_F(InterpTest, PressingACommandSoftkeyInsertsItsWord)
{
    Guide("ST");
    EXPECT_EQ(PressSoftkey("  STOre  "), 1);
    // The word replaces the typed "ST" instead of following it, and its blank is counted in the
    // cursor column below.
    EXPECT_STREQ(CBF_TypedText(), "STOre ");
    EXPECT_EQ(CBF_CursorColumn(), CBF_PromptLength() + 6);
    EXPECT_TRUE(Calls.empty()) << "inserting does not execute";
}

TEST_F(InterpTest, PressingSubTableAndSubCommandSoftkeysBuildsTheLine)
{
    Guide("");
    // SETUP is inserted with a dot because a sub-command has to follow, BETA with a blank because
    // the command is complete.
    EXPECT_EQ(PressSoftkey("  SETUP  "), 1);
    EXPECT_STREQ(CBF_TypedText(), "SETUP.");
    EXPECT_EQ(PressSoftkey("  BETA   "), 1);
    EXPECT_STREQ(CBF_TypedText(), "SETUP.BETA ");
    // "[ok]" now executes the line.
    EXPECT_EQ(PressSoftkey("  [ok]   "), 2);
    EXPECT_EQ(Calls, std::vector<std::string>{"SETUP.BETA"});
    EXPECT_STREQ(CBF_TypedText(), "");
}

TEST_F(InterpTest, ModePrefixSoftkeyInsertsThePrefix)
{
    Guide("");
    EXPECT_EQ(PressSoftkey(" devices "), 1);
    EXPECT_EQ(PressSoftkey("   Stg   "), 1);
    EXPECT_STREQ(CBF_TypedText(), "Stg::");
    EXPECT_EQ(Softkeys(20)[0], "  PULSE  ");
}

TEST_F(InterpTest, BlankAndLockedSoftkeysDoNothing)
{
    Guide("");
    // A width of 30 is more than the table's 18 entries need, so the locked entry and blank slots
    // share one page. Slot 30, pressed last, is one past the highest index, 29.
    EXPECT_EQ(PressSoftkey(" LoCKed  ", 30), 0);
    EXPECT_EQ(PressSoftkey(kBlank, 30), 0);
    EXPECT_EQ(Press(30, 30), 0);
    EXPECT_STREQ(CBF_TypedText(), "");
}

TEST_F(InterpTest, ButtonWithoutHandlerRunsItsShortNameBehindThePrompt)
{
    // The members not named here are zero, which is what leaves the button without a handler.
    CmdEntry button = {.kindFlags = CMD_BUTTON, .shortName = "TYPE", .display = "[:run] Run"};
    CmdEntry *slots[2] = {&button, &CBF_PreviousEntry};
    EXPECT_EQ(CBF_ExecuteSoftkey(0, slots, 2), 1);
    EXPECT_EQ(Calls, std::vector<std::string>{"TYPE"});
}

TEST_F(InterpTest, PlaceholderSoftkeyRecallsItsHistoryOneEntryPerPress)
{
    UseArgCommand("DUMP", HIST_ARG_ADDRESS);
    CBF_InitSoftkeys(CBF_SOFTKEY_SLOTS);
    HIST_AddArgument(HIST_ADDRESS, "0x100");
    HIST_AddArgument(HIST_ADDRESS, "0x200");
    HIST_AddArgument(HIST_ADDRESS, "0x300");
    Guide("DUMP ");
    CmdEntry *slots[2] = {&ArgPlaceholder[0], &CBF_PreviousEntry};
    // The newest entry comes first, and each press replaces the argument the press before it
    // inserted instead of adding another.
    const char *expected[] = {"DUMP 0x300", "DUMP 0x200", "DUMP 0x100"};
    for (const char *e : expected) {
        EXPECT_EQ(CBF_ExecuteSoftkey(0, slots, 2), 1);
        EXPECT_STREQ(CBF_TypedText(), e);
    }
}

TEST_F(InterpTest, SoftkeyStateBits)
{
    CBF_InitSoftkeys(60);
    EXPECT_TRUE(CBF_SoftkeysOn());
    CBF_SetSoftkeyPage(70);
    EXPECT_EQ(CBF_SoftkeyPage(), CBF_SOFTKEY_SLOTS);
    EXPECT_TRUE(CBF_SoftkeyPageChanged());
    // The mark is cleared first, otherwise the change from the call with 70 would hide whether
    // setting the same page again raises it.
    CBF_MarkSoftkeyPageChanged(false);
    CBF_SetSoftkeyPage(CBF_SOFTKEY_SLOTS);
    EXPECT_FALSE(CBF_SoftkeyPageChanged()) << "an unchanged page only asks for a redraw";
    EXPECT_TRUE(CBF_SoftkeysDirty());
    CBF_SetSoftkeysOn(false);
    EXPECT_FALSE(CBF_SoftkeysOn());
}
