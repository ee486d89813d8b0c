// The DIALOG commands and functions against the fake host: showing a
// definition, changing and reading elements by label, values and clicks
// from the host, choice groups, CLOSE and UPDATE, message boxes.
#include "tests/dialogs/dlg_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/script/pbreak.h"
#include "core/script/scm.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace dlgtest;

namespace {

// A quoted '*' inside a command text: "PRINT "+Q+"*"+Q.
const std::string Q = "CONVert.CHAR(0x22)";

// Builds an expression that evaluates to the command PRINT "*". When the element's value replaces
// the star, for example xyz, the command becomes PRINT "xyz", and the printed line shows that the
// action ran and with which value.
std::string PrintStar()
{
    return "\"PRINT \"+" + Q + "+\"*\"+" + Q;
}

// Adds one common dialog to the fixture, with several kinds of element, so that tests can address
// its elements by label or by index.
class DialogCommands : public DialogTest {
protected:
    // Shows the standard test dialog; its window.
    WinRecord *ShowTestDialog()
    {
        // The numbers on the right are the element indexes that At, Click and SendValue take.
        // HEADER and NAME take no index, and neither does the block under BL, which belongs to
        // that element. A statement put in between shifts the indexes behind it and breaks the
        // tests that use them.
        PutFile("d.dlg", "HEADER \"Test\"\n"
                         "NAME \"dlgA\"\n"
                         "ED: EDIT \"abc\" " + PrintStar() + "\n"              // 0
                         "CB: CHECKBOX \"c\" " + PrintStar() + "\n"           // 1
                         "CO: COMBOBOX \"a,b,c\" " + PrintStar() + "\n"       // 2
                         "A.X: CHOOSEBOX \"x\" \"\"\n"                         // 3
                         "A.Y: CHOOSEBOX \"y\" \"\"\n"                         // 4
                         "B.Y: CHOOSEBOX \"by\" \"\"\n"                        // 5
                         "NOGROUP: CHOOSEBOX \"n\" \"\"\n"                     // 6
                         "BAR1: BAR\n"                                        // 7
                         "LI: LISTBOX \"p,q\" " + PrintStar() + "\n"          // 8
                         "DL: DLISTBOX \"p,q\" \"\"\n"                         // 9
                         "OUT: DYNTEXT \"\"\n"                                // 10
                         "TX: TEXT \"t\"\n"                                   // 11
                         "BL: EDIT \"b\"\n"                                   // 12
                         "(\n"
                         "  ENTRY &v\n"
                         "  PRINT \"block &v\"\n"
                         ")\n"
                         "OK: BUTTON \"OK\" \"DIALOG.END\"\n");               // 13
        EXPECT_EQ(Type("DIALOG.view d.dlg"), "");
        return WindowOf(DLG_Current());
    }
};

TEST_F(DialogCommands, ViewShowsTheDefinitionInADialogWindow)
{
    WinRecord *w = ShowTestDialog();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, "dlgA");
    EXPECT_STREQ(w->headerCommand, "Test");
    EXPECT_EQ(w->tag, 0x4549414Cu);
    // Both bits have to be set; the mask leaves the other flags open.
    EXPECT_EQ(w->createFlags & 0x10004u, 0x10004u);
    EXPECT_STREQ(w->helpKey, "@(=):dialog");
    EXPECT_EQ(w->elements, DLG_Current()->elements);
    EXPECT_EQ(DLG_Addressed(), DLG_Current());
    EXPECT_EQ(DLG_LoadedProgram(), DLG_Current()) << "a named file given to view is installed";
    EXPECT_EQ(DLG_Current()->openWindows, 1u);

    // The second window shares the definition of the first, so the count on that definition goes
    // to 2 and each DIALOG.END takes one off. With none left the command fails with a key.
    EXPECT_EQ(Type("DIALOG.view"), "");
    EXPECT_EQ(DLG_Current()->openWindows, 2u) << "view without a name shows the loaded program again";
    EXPECT_EQ(Type("DIALOG.END"), "");
    EXPECT_EQ(DLG_Current()->openWindows, 1u);
    EXPECT_EQ(Type("DIALOG.END"), "#com_noadlg");
}

TEST_F(DialogCommands, SetAndTheFunctions)
{
    ShowTestDialog();
    // The rows run in order on one dialog and build on each other: the refused "YES" still reads
    // TRUE() because the row before had set it. An empty key means that the command succeeded. TX
    // is a label in the definition, yet Enable answers for it with the same key as for an unknown
    // label.
    const struct {
        const char *command;
        const char *key;        // of the command
        const char *expression;
        const char *value;      // of the expression
    } cases[] = {
        {"DIALOG.Set CB", "", "DIALOG.BOOLEAN(CB)", "TRUE()"},
        {"DIALOG.Set CB \" \"", "", "DIALOG.BOOLEAN(CB)", "FALSE()"},
        {"DIALOG.Set CB \"on\"", "", "DIALOG.BOOLEAN(cb)", "TRUE()"},
        {"DIALOG.Set CB \"0\"", "", "DIALOG.BOOLEAN(CB)", "FALSE()"},
        {"DIALOG.Set CB TRUE()", "", "DIALOG.BOOLEAN(CB)", "TRUE()"},
        {"DIALOG.Set CB \"YES\"", "##cbf_serror", "DIALOG.BOOLEAN(CB)", "TRUE()"},
        {"DIALOG.Set ED \"xyz\"", "", "DIALOG.STRing(ED)", "xyz"},
        {"DIALOG.Set CO \"b\"", "", "DIALOG.STRing(CO)", "b"},
        {"DIALOG.Set CO \"q\" \"p,q\"", "", "DIALOG.STRing2(CO)", "p,q"},
        {"", "", "DIALOG.STRing(CO)", "q"},
        {"DIALOG.Set LI \"q\"", "", "DIALOG.STRing(LI)", "q"},
        {"DIALOG.Set OUT \"shown\"", "", "DIALOG.STRing(OUT)", "shown"},
        {"DIALOG.Set NOSUCH", "#com_dlglabnf", "DIALOG.EXIST(NOSUCH)", "FALSE()"},
        {"DIALOG.EXecute CB", "#com_dlglabne", "DIALOG.EXIST(dlgA:CB)", "TRUE()"},
        {"DIALOG.Disable ED", "", "DIALOG.BOOLEAN(ED)", "error:#com_dlglabne"},
        {"DIALOG.Enable BAR1", "", "DIALOG.STRing(BAR1)", "error:#com_dlglabne"},
        {"DIALOG.Enable TX", "#com_dlglabnf", "DIALOG.STRing(NOSUCH)", "error:#com_dlglabnf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // A row without a command reads a second result of the row before: Set CO with two
        // arguments changes the option list and the value.
        if (c.command[0] != '\0') {
            EXPECT_EQ(Type(c.command), c.key);
        }
        EXPECT_EQ(Eval(c.expression), c.value);
    }
    // The table has disabled ED, which is element 0, and nothing since has enabled it.
    EXPECT_EQ(DisabledByte(At(0)), 1);
    EXPECT_EQ(Type("DIALOG.Enable ED"), "");
    EXPECT_EQ(DisabledByte(At(0)), 0);
}

TEST_F(DialogCommands, SetCutsTextsToTheirSlots)
{
    ShowTestDialog();
    // 255 characters fit an EDIT of this dialog exactly. One more gives the truncation message,
    // and the value read back is 255 long.
    EXPECT_EQ(Type("DIALOG.Set ED \"" + std::string(255, 'e') + "\""), "");
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(ED))"), "255");
    EXPECT_EQ(Type("DIALOG.Set ED \"" + std::string(256, 'e') + "\""), "!!string truncated!");
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(ED))"), "255");
    // DYNTEXT holds 256 characters in its 257-byte slot.
    EXPECT_EQ(Type("DIALOG.Set OUT \"" + std::string(257, 'o') + "\""), "!!string truncated!");
    // OUT was empty before, so the length 256 shows that the cut text was stored and not refused.
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(OUT))"), "256");
    // The second argument is the option list. It is refused when too long, where a value would be
    // cut.
    EXPECT_EQ(Type("DIALOG.Set CO \"v\" \"" + std::string(256, 'x') + "\""), "##cbf_valtoolarge");
}

// A value slot takes what its writers give it up to its capacity, from
// DIALOG.Set and from the host alike, and nothing of the element behind it
// is touched. The first row is the input that once overwrote the heap: a
// multi-selection list of a short option list given 300 characters.
TEST_F(DialogCommands, ListValuesStayInTheirSlots)
{
    // Each kind is tried at its capacity and one past it: 2048 for MLISTBOX, 256 for LISTBOX and
    // DLISTBOX, 255 for the two pulldowns. MLISTBOX cuts without a message, so its key stays empty
    // even at 2049.
    const struct {
        const char *statement;
        size_t length;    // of the value given
        size_t kept;      // characters the slot keeps
        const char *key;  // of DIALOG.Set
    } cases[] = {
        {"MLISTBOX \"a,b\" \"\"", 300, 300, ""},
        {"MLISTBOX \"a,b\" \"\"", 2048, 2048, ""},
        {"MLISTBOX \"a,b\" \"\"", 2049, 2048, ""},
        {"LISTBOX \"a,b\" \"\"", 256, 256, ""},
        {"LISTBOX \"a,b\" \"\"", 257, 256, "!!string truncated!"},
        {"DLISTBOX \"a,b\" \"\"", 256, 256, ""},
        {"DLISTBOX \"a,b\" \"\"", 257, 256, "!!string truncated!"},
        {"PULLDOWN \"a,b\" \"\"", 255, 255, ""},
        {"PULLDOWN \"a,b\" \"\"", 256, 255, "!!string truncated!"},
        {"DYNPULLDOWN \"a,b\" \"\"", 255, 255, ""},
        {"DYNPULLDOWN \"a,b\" \"\"", 256, 255, "!!string truncated!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.statement) + " " + std::to_string(c.length));
        // E follows B in the definition and serves as the guard: a write past B's slot would show
        // up as a changed "abc".
        PutFile("v.dlg", std::string("HEADER \"v\"\nB: ") + c.statement + "\nE: EDIT \"abc\" \"\"\n");
        ASSERT_EQ(Type("DIALOG.view v.dlg"), "");
        WinRecord *w = WindowOf(DLG_Current());
        ASSERT_NE(w, nullptr);

        EXPECT_EQ(Type("DIALOG.Set B \"" + std::string(c.length, 'v') + "\""), c.key);
        EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(B))"), std::to_string(c.kept));
        EXPECT_EQ(Eval("DIALOG.STRing(E)"), "abc");
        // Finding B by its label again shows that the write left the label usable as well.
        EXPECT_EQ(Eval("DIALOG.EXIST(B)"), "TRUE()");

        // The host writes a different letter than DIALOG.Set did, so a host value that was dropped
        // could not pass for the earlier one.
        SendValue(w, 0, std::string(c.length, 'h'));
        EXPECT_EQ(Eval("DIALOG.STRing(B)"), std::string(c.kept, 'h'));
        EXPECT_EQ(Eval("DIALOG.STRing(E)"), "abc");
        // Closes the window so that the next row starts with its own dialog.
        EXPECT_EQ(Type("DIALOG.END"), "");
    }
}

TEST_F(DialogCommands, BarsStoreHalfPercentsInRange)
{
    ShowTestDialog();
    const struct {
        const char *args;
        // Percentages are doubled and then held between 0 and 200: 50. becomes 100, 150. is capped
        // at 200 and -5. is raised to 0. An argument left out counts as 0, so "10." gives 20 and
        // 0.
        int start, end;
    } cases[] = {{"150. -5.", 200, 0}, {"50. 100.", 100, 200}, {"", 0, 0}, {"10.", 20, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Type(std::string("DIALOG.Set BAR1 ") + c.args), "");
        EXPECT_EQ(ValueByte(At(7)), c.start);
        // The start sits in the value byte and the end in the byte behind it in the element's
        // state.
        EXPECT_EQ(DLG_StateOf(&At(7))->rest[0], c.end);
    }
    ASSERT_EQ(Type("DIALOG.Set BAR1 10. 20."), "");
    EXPECT_EQ(DLG_GetElementState(nullptr, &At(7)), 0);
    ASSERT_EQ(Type("DIALOG.Disable BAR1"), "");
    EXPECT_EQ(DLG_GetElementState(nullptr, &At(7)), 3) << "a disabled bar";
}

TEST_F(DialogCommands, ChoiceGroupsByLabelUpToTheDot)
{
    ShowTestDialog();
    // Gives one digit for each of A.X, A.Y, B.Y and NOGROUP, in that order, so "1010" means that
    // A.X and B.Y are selected.
    auto selected = [&] {
        std::string s;
        for (uint32_t i : {3u, 4u, 5u, 6u})
            s += char('0' + ValueByte(At(i)));
        return s;
    };
    ASSERT_EQ(Type("DIALOG.Set A.X"), "");
    EXPECT_EQ(selected(), "1000");
    ASSERT_EQ(Type("DIALOG.Set B.Y \"ON\""), "");
    EXPECT_EQ(selected(), "1010") << "another group stays";
    // Selecting A.Y clears A.X, since both labels have A in front of the dot. B.Y keeps its 1,
    // which turns "1010" into "0110".
    ASSERT_EQ(Type("DIALOG.Set A.Y TRUE()"), "");
    EXPECT_EQ(selected(), "0110");
    // A choice cannot be switched off directly; it gives way when another one of its group is
    // selected. The comparison after the next command also shows that this refusal changed
    // nothing.
    EXPECT_EQ(Type("DIALOG.Set A.X \"OFF\""), "##cbf_serror");
    ASSERT_EQ(Type("DIALOG.Set NOGROUP"), "");
    EXPECT_EQ(selected(), "0110") << "a label without '.' is never selected";
    Click(WindowOf(DLG_Current()), 6);
    EXPECT_EQ(selected(), "0110");
    Click(WindowOf(DLG_Current()), 3);
    EXPECT_EQ(selected(), "1010") << "a click selects in its group";
    EXPECT_EQ(Eval("DIALOG.BOOLEAN(A.X)"), "TRUE()");
}

TEST_F(DialogCommands, HostValuesAndClicksRunTheActions)
{
    WinRecord *w = ShowTestDialog();
    ASSERT_NE(w, nullptr);
    // Drops what showing the dialog may have printed, so that the steps below return just the
    // output of the actions.
    lines.clear();

    SendValue(w, 0, "xyz");
    EXPECT_EQ(Eval("DIALOG.STRing(ED)"), "xyz");
    EXPECT_EQ(Steps(5), std::vector<std::string>{"xyz"}) << "'*' is the new text";

    // A click flips the checkbox and runs its action with the new state in place of the star, so
    // two clicks print ON and then OFF.
    Click(w, 1);
    EXPECT_EQ(ValueByte(At(1)), 1);
    Click(w, 1);
    EXPECT_EQ(ValueByte(At(1)), 0);
    EXPECT_EQ(Steps(5), (std::vector<std::string>{"ON", "OFF"}));

    SendValue(w, 2, "b");
    EXPECT_EQ(Eval("DIALOG.STRing(CO)"), "b");
    // The host's limits for a combo box come in two stages: 255 characters are accepted but stored
    // as 254, while 256 are refused with a message and the old value stays.
    SendValue(w, 2, std::string(255, 'c'));
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(CO))"), "254") << "a combo value keeps 254 characters";
    // Without this an older message could be taken for the one the next value causes.
    MSG_Clear();
    SendValue(w, 2, std::string(256, 'd'));
    EXPECT_EQ(std::string(MSG_Text()), "#cbf_linetoolong");
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(CO))"), "254") << "a refused value changes nothing";
    lines.clear();

    SendValue(w, 8, "q");
    EXPECT_EQ(Eval("DIALOG.STRing(LI)"), "q");
    EXPECT_EQ(Steps(5), std::vector<std::string>{}) << "a new list value runs nothing";
    // A lone comma is no value here. It activates the list with the value already chosen, so the
    // action prints q.
    SendValue(w, 8, ",");
    EXPECT_EQ(Steps(5), std::vector<std::string>{"q"}) << "',' activates with the value";
    SendValue(w, 8, std::string(300, 'l'));
    EXPECT_EQ(Eval("STRing.LENgth(DIALOG.STRing(LI))"), "256") << "cut to the value slot";

    // For a DLISTBOX a text with commas replaces the option list and empties the value, while a
    // single entry such as y becomes the value.
    SendValue(w, 9, "x,y,z");
    EXPECT_EQ(Eval("DIALOG.STRing2(DL)"), "x,y,z");
    EXPECT_EQ(Eval("DIALOG.STRing(DL)"), "");
    SendValue(w, 9, "y");
    EXPECT_EQ(Eval("DIALOG.STRing(DL)"), "y");

    // The action of element 12 is a block, which runs as script lines; ENTRY puts the new text
    // into &v before the PRINT. It is given more steps than the one-line commands above.
    SendValue(w, 12, "new");
    EXPECT_EQ(Steps(20), std::vector<std::string>{"block new"}) << "a block gets the text as its parameter";

    // No steps are run after this click: the button's command has closed the window by the time
    // the call returns.
    Click(w, 13);
    EXPECT_EQ(WindowOf(DLG_Current()), nullptr) << "OK ran DIALOG.END";
}

TEST_F(DialogCommands, StarExpansionStopsAtTheLineLimit)
{
    // The limit leaves one byte of this buffer for the terminator: 4199 characters and the zero
    // fill it.
    char out[4200];
    // "PRINT " adds 6 characters to the 4193 of the value, which makes 4199 and just fits.
    std::string value(4193, 'v');
    DLG_ExpandStar(out, "PRINT *", value.c_str());  // 4199 characters
    EXPECT_EQ(std::strlen(out), 4199u);
    value += 'v';
    try {
        DLG_ExpandStar(out, "PRINT *", value.c_str());  // 4200
        // Reached only if the call returns, as an overlong result has to leave by the exception.
        ADD_FAILURE() << "4200 characters were taken";
    } catch (const ErrUnwind &e) {
        EXPECT_EQ(e.key, "#cbf_linetoolong");
    }
    // Each star is replaced, not just the first, and the buffer can be used again after the failed
    // call.
    DLG_ExpandStar(out, "A*B*", "xy");
    EXPECT_STREQ(out, "AxyBxy");
}

TEST_F(DialogCommands, AScriptBlockBuildsTheDialog)
{
    // The lines between the parentheses are taken as the definition, and the script goes on behind
    // the closing one. E1 is found both by its bare label and with the window name blk in front,
    // until DIALOG.END removes it.
    std::vector<std::string> out = Run("DIALOG.view\n"
                                       "(\n"
                                       "  NAME \"blk\"\n"
                                       "  E1: EDIT \"one\" \"\"\n"
                                       ")\n"
                                       "DIALOG.Set E1 \"two\"\n"
                                       "PRINT DIALOG.STRing(E1)\n"
                                       "PRINT DIALOG.EXIST(blk:E1)\n"
                                       "DIALOG.END\n"
                                       "PRINT DIALOG.EXIST(E1)\n"
                                       "ENDDO\n");
    // PRINT writes a logical value five characters wide, hence the blank behind TRUE.
    EXPECT_EQ(out, (std::vector<std::string>{"two", "TRUE ", "FALSE"}));
    // The count is tested first because the first list entry may be read only when there is one.
    // Either no window is left or the first one carries no dialog.
    EXPECT_EQ(WIN_Count() > 0 && WIN_ListAt(0)->dialog != nullptr, false);
}

// A dialog text that does not parse fails DIALOG.view and DIALOG.ReProgram
// like any other command: the error is shown once (on the console with the
// script's file and line), ERROR.ID() holds it, ON ERROR runs, and without
// a handler the script halts on the command. The missing ")" at the text's
// end included.
TEST_F(DialogCommands, DefinitionErrorsFailTheCommand)
{
    // Static, because the lambda below captures nothing and could not reach an ordinary local. It
    // also outlives the test, so it is cleared on entry.
    static std::vector<std::string> console;
    console.clear();
    const HostServices *saved = HOST_Services();
    // Works on a copy in which one callback is exchanged; the other services keep going to the
    // fake host.
    HostServices services = *saved;
    services.consoleLine = [](bool error, const char *text) {
        if (error)
            console.push_back(text);
    };
    HOST_InstallServices(&services);
    // Puts the old services back on each way out, including the early return of a failed ASSERT.
    // It is declared after the copy and so destroyed before it, which means the host never points
    // at a dead object.
    struct Restore {
        const HostServices *saved;
        ~Restore() { HOST_InstallServices(saved); }
    } restore{saved};

    const struct {
        const char *name;
        std::string text;
        const char *key;
    } cases[] = {
        {"unknown statement", "TEXT \"a\"\nWIDGET \"x\"\n", "##cbf_invcomm"},
        {"stray )", "TEXT \"a\"\n)\n", "#openmissing"},
        {"no ( block", "BUTTON \"b\"\nTEXT \"a\"\n", "#openmissing"},
        {"text over its length", "EDIT \"" + std::string(256, 'e') + "\" \"\"\n", "##cbf_valtoolarge"},
        {"words after a statement", "SPACE x\n", "##cbf_nomorearg"},
        {"( never closed", "(\nTEXT \"a\"\n", "#closemissing"},
    };
    for (const auto &c : cases) {
        for (const char *command : {"DIALOG.view", "DIALOG.ReProgram"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            PutFile("bad.dlg", c.text);
            // The handler run of the round before may have written to the console, and the count
            // below expects exactly one line.
            console.clear();
            // Without a handler the script stops on the command.
            std::vector<std::string> out = Run(std::string("PRINT \"before\"\n") + command + " bad.dlg\n"
                                               "PRINT \"after\"\nENDDO\n");
            // "after" is missing because the script stops on the failing command.
            EXPECT_EQ(out, std::vector<std::string>{"before"});
            EXPECT_FALSE(SCM_Running) << "the script halted";
            EXPECT_EQ(std::string(MSG_Text()), c.key);
            EXPECT_STREQ(MSG_Line.capture, c.key) << "what ERROR.ID() gives";
            ASSERT_EQ(console.size(), 1u) << "shown once";
            EXPECT_EQ(console[0].rfind("t.cmm:2: error: ", 0), 0u) << console[0];
            EXPECT_NE(console[0].find(std::string("[") + c.key + "]"), std::string::npos) << console[0];
            EXPECT_EQ(WindowOf(DLG_Current()), nullptr);

            // A handler runs instead.
            out = Run(std::string("ON ERROR GOTO onerr\n") + command + " bad.dlg\nPRINT \"skipped\"\nENDDO\n"
                      "onerr:\nPRINT \"caught \"+ERROR.ID()\nENDDO\n");
            // Just the handler's line may appear: the jump leaves out "skipped", and ERROR.ID()
            // still gives the key inside the handler.
            EXPECT_EQ(out, std::vector<std::string>{std::string("caught ") + c.key});
        }
    }
    // Typed, the command fails with the key as well.
    PutFile("bad.dlg", "WIDGET\n");
    EXPECT_EQ(Type("DIALOG.view bad.dlg"), "##cbf_invcomm");
    EXPECT_STREQ(MSG_Line.capture, "##cbf_invcomm");
    // The editor's line check stays silent.
    MSG_Clear();
    // The return value 0 alone reports the bad line. The message was cleared before, so an empty
    // text shows that none was written.
    EXPECT_EQ(DLG_CheckLine("WIDGET \"x\"\n"), 0);
    EXPECT_STREQ(MSG_Text(), "");
}

TEST_F(DialogCommands, SelectAddressesByWindowName)
{
    ShowTestDialog();
    // A name that is not found also drops the dialog addressed so far, instead of leaving it
    // selected.
    EXPECT_EQ(Type("DIALOG.SELect other"), "#com_notfnd");
    EXPECT_EQ(DLG_Addressed(), nullptr);
    EXPECT_EQ(Type("DIALOG.SELect dlgA"), "");
    EXPECT_EQ(DLG_Addressed(), DLG_Current());
    EXPECT_EQ(Type("DIALOG.SELect"), "");
    EXPECT_EQ(DLG_Addressed(), nullptr);
    // With nothing addressed, a label is looked up in the first dialog window, so ED can still be
    // read.
    EXPECT_EQ(Eval("DIALOG.EXIST(ED)"), "TRUE()") << "the first dialog window is found again";
}

TEST_F(DialogCommands, CloseActions)
{
    PutFile("c.dlg", "CLOSE\n(\n  PRINT \"closing\"\n)\nE: EDIT \"e\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.view c.dlg"), "");
    WinRecord *w = WindowOf(DLG_Current());
    ASSERT_NE(w, nullptr);
    lines.clear();
    // Calls the window's hook directly, as a request to close would. The block runs in the steps
    // that follow, and the window goes only if the action itself ends the dialog.
    EXPECT_EQ(w->cb.windowHook(w), 0) << "with a CLOSE action the window stays";
    EXPECT_EQ(Steps(20), std::vector<std::string>{"closing"});
    EXPECT_EQ(WindowOf(DLG_Current()), w) << "a CLOSE block without DIALOG.END keeps the window";

    PutFile("e.dlg", "CLOSE \"DIALOG.END\"\nE: EDIT \"e\" \"\"\n");
    // The program loaded by the first view still has a window open, so this must not end with one
    // definition being both the loaded and the current one.
    ASSERT_EQ(Type("DIALOG.ReProgram e.dlg"), "");
    EXPECT_NE(DLG_LoadedProgram(), DLG_Current()) << "a shown program is not replaced";
}

TEST_F(DialogCommands, DefinitionsLiveWhileHeld)
{
    PutFile("a.dlg", "E: EDIT \"a\" \"\"\n");
    PutFile("b.dlg", "E: EDIT \"b\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.ReProgram a.dlg"), "");
    DialogDefinition *program = DLG_LoadedProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(Type("DIALOG.view"), "");
    // From here two definitions live: a.dlg is held as the loaded program and by its window, b.dlg
    // by its window alone.
    EXPECT_EQ(Type("DIALOG.view b.dlg"), "");
    DialogDefinition *shown = DLG_Current();
    EXPECT_NE(shown, program) << "a file named to view while a program is loaded is shown, not installed";
    EXPECT_EQ(DLG_LoadedProgram(), program);
    EXPECT_EQ(DLG_LiveDefinitions(), 2);
    // This takes away the last holder of b.dlg, so the pointer must not be followed afterwards.
    WIN_Close(WindowOf(shown));
    EXPECT_EQ(DLG_LiveDefinitions(), 1) << "closing the window of a parse nobody installed frees it";
    // The current dialog becomes null although the window of a.dlg is still open; no other dialog
    // moves up in its place.
    EXPECT_EQ(DLG_Current(), nullptr);
    EXPECT_EQ(DLG_Addressed(), nullptr);
    WIN_Close(WindowOf(program));
    EXPECT_EQ(DLG_LiveDefinitions(), 1) << "the loaded program stays";
    // Shows the loaded program again without parsing a file, so the current definition is the very
    // same pointer as before.
    EXPECT_EQ(Type("DIALOG.view"), "");
    EXPECT_EQ(DLG_Current(), program);
}

TEST_F(DialogCommands, UpdateRunsEveryIntervalAndAgainAfterAFailure)
{
    PutFile("u.dlg", "UPDATE \"DIALOG.Set CB\" 0.5\nCB: CHECKBOX \"c\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.view u.dlg"), "");
    DialogDefinition *d = DLG_Current();
    WinRecord *w = WindowOf(d);
    ASSERT_NE(w, nullptr);
    host.Advance(1);
    // Drawing only notes that an update is due; the command runs in the separate call below. Both
    // steps are needed before the checkbox changes.
    DLG_DrawDialogWindow(w);
    EXPECT_EQ(DLG_PendingUpdate(), d);
    DLG_RunPendingAction();
    EXPECT_EQ(ValueByte(At(0)), 1);
    // The interval of 0.5 seconds is counted in milliseconds from the time of the run, giving 500.
    EXPECT_EQ(d->updateDue, host.now + 500);
    // Switches the checkbox off again so that the second update can be seen to switch it on.
    ASSERT_EQ(Type("DIALOG.Set CB \"OFF\""), "");
    host.Advance(400);
    DLG_DrawDialogWindow(w);
    EXPECT_EQ(DLG_PendingUpdate(), nullptr) << "not due yet";
    // 400 and 101 make 501, just past the interval of 500, so the next drawing finds the update
    // due.
    host.Advance(101);
    DLG_DrawDialogWindow(w);
    DLG_RunPendingAction();
    EXPECT_EQ(ValueByte(At(0)), 1);

    PutFile("f.dlg", "UPDATE \"NOSUCHCOMMAND\" 2.\nCB: CHECKBOX \"c\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.view f.dlg"), "");
    DialogDefinition *failing = DLG_Current();
    WinRecord *fw = WindowOf(failing);
    host.Advance(1);
    DLG_DrawDialogWindow(fw);
    ASSERT_EQ(DLG_PendingUpdate(), failing);
    DLG_RunPendingAction();
    // A failing command must not leave the update marked as running, and its next time is set as
    // after a success: 2. seconds give 2000.
    EXPECT_EQ(failing->updateRunning, 0u);
    EXPECT_EQ(failing->updateDue, host.now + 2000) << "tried again one interval later";
}

TEST_F(DialogCommands, MessageBoxesResumeTheScriptWithTheAnswer)
{
    // The answer 3 makes the script's parameter TRUE() and 2 makes it FALSE().
    const struct {
        uint16_t answer;
        const char *result;
    } rows[] = {{3, "TRUE()"}, {2, "FALSE()"}};
    for (const auto &r : rows) {
        // Starts each round with a fresh script state, since the script of the round before has
        // been run to its end.
        SCM_Init();
        // The script halts at the question, so nothing is printed and it no longer counts as
        // running until the answer arrives. The steps after the event then carry it through ENTRY
        // and PRINT.
        std::vector<std::string> before = Run("DIALOG.YESNO \"go on?\"\nENTRY &r\nPRINT \"&r\"\n", 20);
        EXPECT_TRUE(before.empty());
        EXPECT_EQ(SCM_Running, 0);
        // The last word of the event carries the answer.
        host.PostEvent({0x620C, 0x0600, 0, r.answer});
        EXPECT_EQ(Steps(50), std::vector<std::string>{r.result});
    }
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += " \"l\"";
    EXPECT_EQ(Type("DIALOG.OK" + ten), "");
    EXPECT_EQ(Type("DIALOG.OK" + ten + " \"l\""), "##cbf_nomorearg") << "at most ten strings";
    // The lengths are built by an expression, so the typed line itself stays short. One character
    // joins the strings: 2100 + 1 + 2098 is 4199 and fits, while 2099 makes 4200 and is refused.
    const std::string m2100 = " FORMAT.STRing(\"\",2100.,'m')";
    EXPECT_EQ(Type("DIALOG.OK" + m2100 + " FORMAT.STRing(\"\",2098.,'m')"), "") << "joined: 4199 characters";
    EXPECT_EQ(Type("DIALOG.OK" + m2100 + " FORMAT.STRing(\"\",2099.,'m')"), "##cbf_valtoolarge") << "4200";
}

} // namespace

namespace {

// Reads a file of the source tree below KV7_SOURCE_DIR, or below the working directory if that is
// not set. Binary mode keeps the line ends as they are. A file that cannot be opened gives an
// empty string, so the caller has to check for that.
std::string SourceFile(const std::string &relative)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DialogCommands, TheShippedDialogIsTheDefault)
{
    std::string text = SourceFile("system/kv7.dlg");
    ASSERT_FALSE(text.empty());
    // Placed in the fake host's system directory, where DIALOG.view without a name finds it while
    // no program is loaded.
    host.files[host.systemDir + "/kv7.dlg"] = text;
    ASSERT_EQ(Type("DIALOG.view"), "");
    DialogDefinition *d = DLG_Current();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(WindowOf(d), nullptr);
    EXPECT_EQ(DLG_LoadedProgram(), d);
    int commands = 0;
    for (uint32_t i = 0; i < d->elementCount; ++i) {
        const std::string action = ActionOf(d->elements[i]);
        // Other actions carry no command text to check. The four characters of the prefix are
        // skipped before the rest goes to the checker.
        if (action.rfind("cmd:", 0) != 0)
            continue;
        ++commands;
        EXPECT_EQ(CBF_CheckCommandText(action.c_str() + 4), 1) << action;
    }
    // Keeps the loop from passing without having checked a single command.
    EXPECT_GE(commands, 1);
    const uint32_t kinds[] = {17, 16, 12, 27};
    // At least one element of each listed kind has to be in the shipped dialog; how many there are
    // and where they stand is left open.
    for (uint32_t kind : kinds) {
        bool found = false;
        for (uint32_t i = 0; i < d->elementCount; ++i)
            found = found || d->elements[i].kind == kind;
        EXPECT_TRUE(found) << "kind " << kind;
    }
    EXPECT_EQ(Type("DIALOG.Set USER \"me\""), "");
    EXPECT_EQ(Eval("DIALOG.STRing(USER)"), "me");
    // The index 5 is the place of the OK button in the shipped file, so reordering its statements
    // changes what is clicked here.
    Click(WindowOf(d), 5);
    EXPECT_EQ(WindowOf(d), nullptr) << "OK closes it";
}

} // namespace

namespace {

TEST_F(DialogCommands, AFileAnswerGoesIntoTheEditElementAndRunsItsAction)
{
    WinRecord *w = ShowTestDialog();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Type("DIALOG.SetFile CB *.txt"), "#com_dlglabne") << "only edit elements take a file";
    // The command needs a file pattern behind the label and fails without one, before anything is
    // asked.
    EXPECT_EQ(Type("DIALOG.SetFile ED"), "##cbf_morearg");
    ASSERT_EQ(Type("DIALOG.SetFile ED *.txt"), "");
    lines.clear();
    const std::string name = "/work/a.txt";
    // The low byte of the second word is the length of the name: 11 characters give 0x010B. A
    // longer name works only up to 255.
    std::vector<uint16_t> answer = {0x620C, uint16_t(1 << 8 | name.size()), 0};
    // Packs two characters into a word, the first in the low byte, so "/w" becomes 0x772F. The 11
    // characters take six words, and the high byte of the last one is 0. The casts to uint8_t keep
    // a character above 127 from spreading its sign into the other byte.
    for (size_t i = 0; i < name.size(); i += 2)
        answer.push_back(uint16_t(uint8_t(name[i]) | (i + 1 < name.size() ? uint8_t(name[i + 1]) << 8 : 0)));
    host.PostEvent(answer);
    // The answer is handled like typed text: it becomes the value and also runs the action, with
    // the name in place of the star.
    EXPECT_EQ(Steps(20), std::vector<std::string>{name});
    EXPECT_EQ(Eval("DIALOG.STRing(ED)"), name);
}

TEST_F(DialogCommands, WhileHaltedACommandUpdateWaitsAndABlockUpdateSteps)
{
    PutFile("u.dlg", "UPDATE \"DIALOG.Set CB\" 0.5\nCB: CHECKBOX \"c\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.view u.dlg"), "");
    WinRecord *w = WindowOf(DLG_Current());
    ASSERT_NE(w, nullptr);
    host.Advance(1);
    PBREAK_SetHaltState(2);
    DLG_DrawDialogWindow(w);
    // The update is due, as its first drawing would otherwise schedule it; the halt state alone
    // holds it back.
    EXPECT_EQ(DLG_PendingUpdate(), nullptr) << "no command UPDATE while halted";

    PutFile("b.dlg", "UPDATE 0.5\n(\n  PRINT \"tick\"\n)\nCB: CHECKBOX \"c\" \"\"\n");
    ASSERT_EQ(Type("DIALOG.view b.dlg"), "");
    DialogDefinition *d = DLG_Current();
    WinRecord *bw = WindowOf(d);
    host.Advance(1);
    DLG_DrawDialogWindow(bw);
    EXPECT_EQ(DLG_PendingUpdate(), d) << "a block UPDATE is scheduled";
    const uint32_t started = host.now;
    DLG_RunPendingAction();
    // A block is only started by this call and stays marked as running until its script ends,
    // unlike a command, which is finished when the call returns.
    EXPECT_EQ(d->updateRunning, 1u);
    EXPECT_EQ(SCM_StepMode, 1u) << "it starts in single steps";
    // Both the halt state and the step mode have to be taken back before the steps below can carry
    // the block to its end.
    PBREAK_SetHaltState(0);
    SCM_StepMode = 0;
    lines.clear();
    EXPECT_EQ(Steps(20), std::vector<std::string>{"tick"});
    EXPECT_EQ(d->updateRunning, 0u) << "the script's end ends the update";
    // The time is compared with >= because the interval counts from the end of the block, which
    // may be later than its start.
    EXPECT_GE(d->updateDue, started + 500) << "due one interval after it ended";
}

// Stands outside the fixture, with a fake host of its own, and needs no dialog or window because
// the state is asked of a bare element.
TEST(CommandButtons, TheStateIsAskedOnceAndCached)
{
    fakehost::FakeHost host;
    host.Start();
    // The word is the cached answer, and uint32_t(-1) means not asked yet. Then the command is
    // checked: PRINT 1 stores 0, an unknown command stores 2. The rows with 0 and 5 show that a
    // stored answer is not checked again: the unknown command keeps state 0, and 5 gives state 2
    // while the word stays 5.
    const struct {
        const char *command;
        uint32_t word;
        int state;
        uint32_t wordAfter;
    } cases[] = {
        {"PRINT 1", uint32_t(-1), 0, 0},
        {"NOSUCHCOMMAND", uint32_t(-1), 2, 2},
        {"NOSUCHCOMMAND", 0, 0, 0},
        {"NOSUCHCOMMAND", 5, 2, 5},
    };
    for (const auto &c : cases) {
        ElementRecord e;
        e.kind = DLG_K_BUTTON;
        e.commandText = c.command;
        e.mask = c.word;
        char text[4200];
        EXPECT_EQ(DLG_CommandButtonState(&e, text, nullptr, nullptr), c.state) << c.command << " " << c.word;
        EXPECT_EQ(e.mask, c.wordAfter);
        // A text as the last argument, even an empty one, activates the button. The result is then
        // 1 whatever state is cached.
        EXPECT_EQ(DLG_CommandButtonState(&e, text, nullptr, ""), 1) << "activating runs the command";
    }
}

} // namespace

namespace {

TEST_F(DialogCommands, ADialogAboveAnAreaView)
{
    // The definition is parsed directly, without DIALOG.view, so it is current but not installed
    // as the loaded program. The window opened below is then its one lasting holder, and closing
    // it frees the definition.
    ASSERT_EQ(Parse("HEADER \"head\"\nE: EDIT \"e\" \"\"\nF: EDIT \"f\" \"\"").key, "");
    DialogDefinition *d = DLG_Current();
    WinRecord *w = DLG_OpenAreaWindow(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dialog, d);
    EXPECT_EQ(w->createFlags & 0x9000Cu, 0x9000Cu);
    EXPECT_STREQ(w->headerCommand, "head");
    EXPECT_EQ(d->openWindows, 1u);
    WIN_Close(w);
    EXPECT_EQ(DLG_Current(), nullptr) << "the window let its definition go";
    EXPECT_EQ(DLG_LiveDefinitions(), 0);
}

} // namespace
