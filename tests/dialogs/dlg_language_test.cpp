// The dialog language: the record each statement makes, placement in half
// columns and quarter lines, labels, actions, header statements, and every
// error with the line it stops at.
#include "tests/dialogs/dlg_fixture.h"

#include "core/dialogs/action_record.h"
#include "core/windows/dsp.h"

#include <cstring>
#include <random>

using namespace dlgtest;

namespace {

// Gives these tests their own suite name. Each test gets a fresh fixture object, so definitions
// and printed lines do not carry over from one test to the next.
class DialogLanguage : public DialogTest {};

// The text goes in unescaped, so callers pass strings that contain no quote themselves.
std::string Quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

// One row per statement, each parsed alone behind a label, so element 0 is the statement's record
// and element 1 the end of the list. A row pins the kind number, the value handler, the mask word
// and the stored text.
TEST_F(DialogLanguage, EachStatementMakesItsRecord)
{
    const struct {
        const char *line;
        uint32_t kind;
        DlgValueOp value;
        // What the mask counts depends on the kind. Edits and the DYN lists hold a fixed capacity
        // (255, 4095, 2048), a fixed PULLDOWN or COMBOBOX holds its text length ("a,b,c" gives 5),
        // and the text kinds hold a slot size with the final zero included: "t" gives 2 for TEXT,
        // while DYNTEXT reserves 256 + 1 = 257.
        uint32_t valueWord;
        // Combo boxes store their options with byte 1 in place of the comma. The expected literals
        // are split before "b" and "c" because those are hex digits and would otherwise become
        // part of the \x01 escape; "x\x01y" needs no split.
        const char *text;
        const char *initial;  // the value slot; null: none
        // Read only for elements that have a state block; the value given for BOX, LINE and VLINE
        // is not checked.
        bool labelKept;
    } cases[] = {
        {"BUTTON \"OK\" \"PRINT 1\"", 14, DLG_ButtonValue, 0, "OK", nullptr, true},
        {"DEFBUTTON \"OK\" \"\"", 27, DLG_ButtonValue, 0, "OK", nullptr, true},
        {"TEXTBUTTON \"t\" \"\"", 48, DLG_ButtonValue, 0, "t", nullptr, true},
        {"TREEBUTTON \"t\" \"\"", 49, DLG_ButtonValue, 0, "t", nullptr, true},
        {"EDIT \"abc\" \"\"", 16, DLG_EditValue, 255, "abc", nullptr, true},
        {"DEFEDIT \"abc\" \"\"", 28, DLG_EditValue, 255, "abc", nullptr, true},
        {"HOTEDIT \"a\" \"\"", 40, DLG_EditValue, 255, "a", nullptr, true},
        {"DEFHOTEDIT \"a\" \"\"", 41, DLG_EditValue, 255, "a", nullptr, true},
        {"LEDIT \"l\" \"\"", 22, DLG_EditValue, 255, "l", nullptr, true},
        {"MEDIT \"m\" \"\"", 29, DLG_EditValue, 4095, "m", nullptr, true},
        {"DEFMEDIT \"m\" \"\"", 30, DLG_EditValue, 4095, "m", nullptr, true},
        {"CHECKBOX \"c\" \"\"", 12, DLG_CheckboxValue, 1, "c", nullptr, true},
        {"CHOOSEBOX \"c\" \"\"", 13, DLG_ChooseboxValue, 1, "c", nullptr, true},
        {"PULLDOWN \"a,b,c\" \"\"", 19, DLG_PulldownValue, 5, "a,b,c", "a", true},
        {"DYNPULLDOWN \"a,b\" \"\"", 20, DLG_PulldownValue, 2048, "a,b", "", true},
        {"LISTBOX \"a,b\" \"\"", 31, DLG_ListValue, 2048, "a,b", "", true},
        {"DLISTBOX \"a,b\" \"\"", 32, DLG_DlistValue, 2048, "a,b", "", true},
        {"MLISTBOX \"a,b\" \"\"", 33, DLG_ListValue, 2048, "a,b", "", true},
        {"COMBOBOX \"a,b,c\" \"\"", 34, DLG_ComboValue, 5, "a\x01" "b\x01" "c", "a", true},
        {"DEFCOMBOBOX \"ab,c\" \"\"", 36, DLG_ComboValue, 4, "ab\x01" "c", "ab", true},
        {"DYNCOMBOBOX \"x,y\" \"\"", 38, DLG_ComboValue, 2048, "x\x01y", "x", true},
        {"DYNDEFCOMBOBOX \"x\" \"\"", 39, DLG_ComboValue, 2048, "x", "x", true},
        {"HOTCOMBOBOX \"x,y\" \"\"", 42, DLG_ComboValue, 3, "x\x01y", "x", true},
        {"DEFHOTCOMBOBOX \"x,y\" \"\"", 43, DLG_ComboValue, 3, "x\x01y", "x", true},
        {"DYNHOTCOMBOBOX \"x,y\" \"\"", 44, DLG_ComboValue, 2048, "x\x01y", "x", true},
        {"DYNDEFHOTCOMBOBOX \"x,y\" \"\"", 45, DLG_ComboValue, 2048, "x\x01y", "x", true},
        {"TEXT \"t\"", 17, DLG_TextValue, 2, "t", nullptr, false},
        {"DYNTEXT \"t\"", 17, DLG_TextValue, 257, "t", nullptr, true},
        {"LTEXT \"tt\"", 24, DLG_TextValue, 3, "tt", nullptr, false},
        {"DYNLTEXT \"t\"", 24, DLG_TextValue, 257, "t", nullptr, true},
        {"STATIC \"[:X]s\"", 37, DLG_TextValue, 384, "[:X]s", nullptr, true},
        {"DYNAMIC \"s\"", 46, DLG_TextValue, 384, "s", nullptr, true},
        {"INFOTEXT \"i\"", 52, DLG_InfoTextValue, 2049, "i", nullptr, true},
        {"BAR", 47, DLG_BarValue, 0, nullptr, nullptr, true},
        {"BOX \"b\"", 4, nullptr, 0, "b", nullptr, false},
        {"LINE \"l\"", 0, nullptr, 0, "l", nullptr, false},
        {"VLINE \"v\"", 0, nullptr, 0, "\x0B", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Parse(std::string("lab.el: ") + c.line).key, "");
        ASSERT_EQ(DLG_Current()->elementCount, 1u);
        const ElementRecord &e = At(0);
        EXPECT_EQ(e.classWord, 2u);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.mask, c.valueWord);
        EXPECT_EQ(e.selection, nullptr);
        EXPECT_EQ(e.commandText, nullptr);
        if (c.text == nullptr) {
            EXPECT_EQ(e.text, nullptr);
        } else {
            EXPECT_STREQ(e.text, c.text);
        }
        if (c.initial != nullptr) {
            // The initial value lies behind the text slot and its final zero. For PULLDOWN "a,b,c"
            // the mask is 5, the zero is at offset 5 and the value "a" starts at offset 6.
            EXPECT_STREQ(e.text + e.mask + 1, c.initial);
        }
        // Kinds 4 (BOX) and 0 (LINE, VLINE) carry no state block, so their variable must be null
        // and they have no label, value or disabled byte to look at. VLINE shares kind 0 with LINE
        // and is told apart by its text, a single \x0B.
        bool decoration = c.kind == 4 || c.kind == 0;
        EXPECT_EQ(e.variable == nullptr, decoration);
        if (!decoration) {
            EXPECT_EQ(LabelOf(e), c.labelKept ? "LAB.EL" : "");
            EXPECT_EQ(ValueByte(e), 0);
            EXPECT_EQ(DisabledByte(e), 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(DLG_StateOf(&e)) % 8, 0u) << "state blocks are 8-byte aligned";
        }
        EXPECT_EQ(At(1).classWord, 0u) << "a record of zeros ends the list";
    }
}

// Style words may come in any case and in a long or a short form, and the optional last number
// goes in from bit 12 up. The first styled row adds up to 0x15231: 0x10000, 5 << 12 = 0x5000,
// 0x200, 0x30 and 1. The low values 1 to 4 are numbers, not separate flags: DG is 3 on its own. V1
// adds no bit.
TEST_F(DialogLanguage, InfoTextStyleWordsOrTogether)
{
    const struct {
        const char *words;
        uintptr_t style;
    } cases[] = {
        {"", 0},
        {" WHite RAised Fixed2 HScroll 5", 1 | 0x30 | 0x200 | 0x10000 | 5 << 12},
        {" ST SU F4", 4 | 0x20 | 0x400},
        {" LightGray 7", 2 | 7 << 12},
        {" DG SI V1 0", 3 | 0x10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        ASSERT_EQ(Parse(std::string("INFOTEXT \"i\"") + c.words).key, "");
        EXPECT_EQ(At(0).style, c.style);
    }
}

// Columns are doubled and lines multiplied by four, and the right and bottom edges are inclusive.
// POS 1. 2. 10. 1. therefore gives left 2, top 8, right 2 + 20 - 1 = 21 and bottom 8 + 4 - 1 = 11.
TEST_F(DialogLanguage, PlacementInHalfColumnsAndQuarterLines)
{
    struct Rect {
        uint32_t left, top, right, bottom;
        bool operator==(const Rect &) const = default;
    };
    // In the fractions row, 1.25 columns are 2.5 half columns and round to 3, and the width 2.75
    // becomes 5.5 and rounds to 6, so the right edge is 3 + 6 - 1 = 8. The height 0.375 becomes
    // 1.5 quarter lines and rounds to 2, giving bottom 2 + 2 - 1 = 3. POSX without an increment
    // leaves a gap of one half column (21, then 23), but POSX 0. leaves none (22).
    const struct {
        const char *name;
        const char *text;
        std::vector<Rect> rects;
    } cases[] = {
        {"defaults: 11 columns, 1 line, downwards", "TEXT \"a\"\nTEXT \"b\"", {{0, 0, 21, 3}, {0, 4, 21, 7}}},
        {"POS in columns and lines", "POS 1. 2. 10. 1.\nTEXT \"a\"", {{2, 8, 21, 11}}},
        {"fractions, halves rounded up", "POS 1.25 0.5 2.75 0.375\nTEXT \"a\"", {{3, 2, 8, 3}}},
        {"POS with left only: the previous line", "TEXT \"a\"\nPOS 5.\nTEXT \"b\"", {{0, 0, 21, 3}, {10, 0, 31, 3}}},
        {"POS with top only", "POS , 3.\nTEXT \"a\"", {{0, 12, 21, 15}}},
        {"POSX: right of the previous", "TEXT \"a\"\nPOSX\nTEXT \"b\"", {{0, 0, 21, 3}, {23, 0, 44, 3}}},
        {"POSX with an increment", "TEXT \"a\"\nPOSX 2.\nTEXT \"b\"", {{0, 0, 21, 3}, {26, 0, 47, 3}}},
        {"POSX with a new width", "TEXT \"a\"\nPOSX 0. 5.\nTEXT \"b\"", {{0, 0, 21, 3}, {22, 0, 31, 3}}},
        {"POSY: one quarter line below", "TEXT \"a\"\nPOSY\nTEXT \"b\"", {{0, 0, 21, 3}, {0, 5, 21, 8}}},
        {"POSY with an increment", "TEXT \"a\"\nPOSY 1.\nTEXT \"b\"", {{0, 0, 21, 3}, {0, 8, 21, 11}}},
        {"SPACE: one element height", "TEXT \"a\"\nSPACE\nTEXT \"b\"", {{0, 0, 21, 3}, {0, 8, 21, 11}}},
        {"a width below 1 keeps the width", "POS 0. 0. 0.\nTEXT \"a\"", {{0, 0, 21, 3}}},
        {"without a screen nothing is clamped", "POS 0. 0. 300. 50.\nTEXT \"a\"", {{0, 0, 599, 199}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Parse(c.text).key, "");
        std::vector<Rect> got;
        for (uint32_t i = 0; i < DLG_Current()->elementCount; ++i)
            got.push_back({At(i).x, At(i).y, At(i).xExtent, At(i).yExtent});
        EXPECT_EQ(got, c.rects);
    }
}

TEST_F(DialogLanguage, SizesClampToTheHostScreen)
{
    // 400 x 100 pixels: at most 100 half columns and 20 quarter lines.
    DSP_Host.hostPixelW = 400;
    // Both sizes are needed for the two limits, and SetUp sets them back to 0 before the next
    // test. A width of 51 columns asks for 102 half columns, is cut to 100 and ends at 99; a
    // height of 6 lines asks for 24 quarter lines, is cut to 20 and ends at 19.
    DSP_Host.hostPixelH = 100;
    const struct {
        const char *pos;
        uint32_t right, bottom;
    } cases[] = {
        {"POS 0. 0. 50. 5.", 99, 19},  // at the limit
        {"POS 0. 0. 51. 6.", 99, 19},  // one past
        {"POS 0. 0. 49. 4.", 97, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pos);
        ASSERT_EQ(Parse(std::string(c.pos) + "\nTEXT \"a\"").key, "");
        EXPECT_EQ(At(0).xExtent, c.right);
        EXPECT_EQ(At(0).yExtent, c.bottom);
    }
}

// Labels are stored in upper case, and a tab may follow the colon as well as a blank. The line
// "c:" makes no element of its own, so the text yields five elements and not six.
TEST_F(DialogLanguage, LabelsAreTheFirstWordOfALineOnly)
{
    ASSERT_EQ(Parse("a: DYNTEXT \"x\"\nEDIT \"b:\" \"\"\nc:\nEDIT \"e\" \"\"\nd: TEXT \"t\"\nE.1:\tCHECKBOX \"c\" \"\"")
                  .key,
              "");
    ASSERT_EQ(DLG_Current()->elementCount, 5u);
    EXPECT_EQ(LabelOf(At(0)), "A");
    EXPECT_EQ(LabelOf(At(1)), "") << "a word ending in ':' inside the line is no label";
    EXPECT_EQ(LabelOf(At(2)), "") << "a label alone on its line is forgotten";
    EXPECT_EQ(LabelOf(At(3)), "") << "TEXT keeps no label";
    EXPECT_EQ(LabelOf(At(4)), "E.1");
}

// Commands and blocks share one storage place, which ActionOf turns into a string with a prefix
// for each form.
TEST_F(DialogLanguage, ActionsAreCommandsOrBlocks)
{
    ASSERT_EQ(Parse("BUTTON \"b\" \"PRINT 1\"\n"
                    "BUTTON \"c\" \"\"\n"
                    "BUTTON \"d\"\n"
                    "(\n"
                    "  PRINT 1\n"
                    "  IF TRUE()\n"
                    "  (\n"
                    "    PRINT 2\n"
                    "  )\n"
                    ")\n"
                    "EDIT \"e\" \"PRINT \"+\"*\"\n")
                  .key,
              "");
    ASSERT_EQ(DLG_Current()->elementCount, 4u);
    EXPECT_EQ(ActionOf(At(0)), "cmd:PRINT 1");
    EXPECT_EQ(ActionOf(At(1)), "") << "an empty command is no action";
    // The count covers the five lines between the outer parentheses. The closing ")" is stored as
    // a sixth text but not counted, and the inner pair does not end the block. Indentation is kept
    // as written.
    EXPECT_EQ(ActionOf(At(2)), "block:5:  PRINT 1|  IF TRUE()|  (|    PRINT 2|  )|)");
    EXPECT_EQ(ActionOf(At(3)), "cmd:PRINT *") << "a command is stored as the expression gave it";
}

// Header statements fill the definition itself and make no elements, so EDIT, BOX and the second
// EDIT are elements 0, 1 and 2. HELP differs from the rest: its key is attached to the elements
// that follow, until another HELP changes it.
TEST_F(DialogLanguage, HeaderStatements)
{
    ASSERT_EQ(Parse("HEADER \"Title\"\nNAME \"dlg1\"\nICON \"[:CLOCK]\"\nCLOSE \"DIALOG.END\"\n"
                    "UPDATE \"PRINT 1\" 0.5\nHELP \"k1\"\nEDIT \"e\" \"\"\nBOX \"b\"\nHELP\nEDIT \"f\" \"\"")
                  .key,
              "");
    DialogDefinition *d = DLG_Current();
    EXPECT_STREQ(d->title, "Title");
    EXPECT_STREQ(d->name, "dlg1");
    EXPECT_STREQ(d->icon, ":CLOCK");
    EXPECT_STREQ(reinterpret_cast<const char *>(d->closeAction), "DIALOG.END");
    EXPECT_STREQ(reinterpret_cast<const char *>(d->updateAction), "PRINT 1");
    // The interval is written in seconds and kept in milliseconds: 0.5 becomes 500. Without a
    // number it is 1000, as the first row below shows.
    EXPECT_EQ(d->updateInterval, 500u);
    EXPECT_STREQ(At(0).helpKey, "k1");
    EXPECT_EQ(At(1).helpKey, nullptr) << "boxes have no help key";
    EXPECT_EQ(At(2).helpKey, nullptr) << "HELP without a text ends the help key";

    // Brackets around an icon are removed only as a pair: "[x" and "x]" stay as they are, while
    // "[]" becomes an empty text.
    const struct {
        const char *text;
        const char *icon;
        uint32_t interval;
        uint8_t updateKind;
    } cases[] = {
        {"ICON \"[x\"\nUPDATE\n(\nPRINT 1\n)", "[x", 1000, ActionRecord::kBlock},
        {"ICON \"[]\"\nUPDATE 2.\n(\nPRINT 1\n)", "", 2000, ActionRecord::kBlock},
        {"ICON \"x]\"\nUPDATE \"PRINT 1\" 1.5s", "x]", 1500, 'P'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Parse(c.text).key, "");
        EXPECT_STREQ(DLG_Current()->icon, c.icon);
        EXPECT_EQ(DLG_Current()->updateInterval, c.interval);
        ASSERT_NE(DLG_Current()->updateAction, nullptr);
        // The first byte tells a block from a command: a block starts with its kind byte, a
        // command directly with its own text, here the 'P' of PRINT.
        EXPECT_EQ(DLG_Current()->updateAction[0], c.updateKind);
    }
}

TEST_F(DialogLanguage, ErrorsStopAtTheirLine)
{
    const std::string a63(63, 'n'), a64(64, 'n');
    const struct {
        const char *name;
        std::string text;
        const char *key;
        int line;
    } cases[] = {
        {"unknown statement", "TEXT \"a\"\nWIDGET \"x\"", "##cbf_invcomm", 2},
        {"text after a statement", "SPACE x", "##cbf_nomorearg", 1},
        {"text after a command", "BUTTON \"b\" \"PRINT\" x", "##cbf_nomorearg", 1},
        {"no command and no block", "BUTTON \"b\"\nTEXT \"a\"", "#openmissing", 2},
        {"no command at the end", "BUTTON \"b\"", "#openmissing", 2},
        {"blank line before the block", "BUTTON \"b\"\n\n(\nPRINT 1\n)", "#openmissing", 2},
        {"block without its )", "BUTTON \"b\"\n(\nPRINT 1\n", "#closemissing", 4},
        {") without (", "TEXT \"a\"\n)", "#openmissing", 2},
        {"( left open", "(\nTEXT \"a\"", "#closemissing", 3},
        {"CLOSE without a block", "CLOSE\nTEXT \"a\"", "#openmissing", 2},
        {"NAME of 64 characters", "NAME " + Quoted(a64), "!!DIALOG NAME string is too long", 1},
        {"a reserved window name", "NAME \"WinTOP\"", "##CBF_INVVAL", 1},
        {"INFOTEXT border above 7", "INFOTEXT \"i\" 8.", "##cbf_valtoolarge", 1},
        {"INFOTEXT border below 0", "INFOTEXT \"i\" -1.", "##cbf_valtoosmall", 1},
        {"a text that is no string", "TEXT 1.", "@(=)##STDPAR_101", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ParseOutcome out = Parse(c.text);
        EXPECT_EQ(out.key, c.key);
        EXPECT_EQ(out.line, c.line);
        // This also covers rows whose first line was a good element: nothing of a partly parsed
        // text becomes current.
        EXPECT_EQ(DLG_Current(), nullptr) << "a failed parse leaves no definition";
    }
    EXPECT_EQ(Parse("NAME " + Quoted(a63)).key, "") << "63 characters are a name";
}

// Each row is parsed twice, with n at the limit and with n one higher. Rows without an option test
// the whole text, rows with "," the length of a single option, so LISTBOX appears twice: 2048 for
// the list and 256 for one option.
TEST_F(DialogLanguage, TextLimitsAtTheLimitAndOnePast)
{
    const struct {
        const char *statement;
        size_t limit;
        const char *option;  // the text is one option of a list: a comma follows
    } cases[] = {
        {"EDIT", 255, nullptr},      {"DEFEDIT", 255, nullptr},   {"HOTEDIT", 255, nullptr},
        {"DEFHOTEDIT", 255, nullptr}, {"LEDIT", 255, nullptr},    {"LISTBOX", 2048, nullptr},
        {"DLISTBOX", 2048, nullptr},  {"MLISTBOX", 2048, nullptr}, {"DYNCOMBOBOX", 2048, nullptr},
        {"DYNPULLDOWN", 2048, nullptr}, {"DYNTEXT", 256, nullptr}, {"DYNLTEXT", 256, nullptr},
        {"STATIC", 383, nullptr},     {"DYNAMIC", 383, nullptr},  {"INFOTEXT", 2048, nullptr},
        {"PULLDOWN", 255, ","},       {"COMBOBOX", 255, ","},     {"LISTBOX", 256, ","},
        {"DLISTBOX", 256, ","},
    };
    for (const auto &c : cases) {
        for (size_t n : {c.limit, c.limit + 1}) {
            SCOPED_TRACE(std::string(c.statement) + " " + std::to_string(n) + (c.option ? " option" : ""));
            // Options of 200 characters up to n in all, or one option of n.
            std::string text;
            if (c.option != nullptr) {
                // Only the middle option is long. With n = 255 the whole text has 259 characters
                // and must still pass for PULLDOWN, which shows that the option is measured and
                // not the list.
                text = "a," + std::string(n, 'x') + ",b";
            } else {
                // Pieces of at most 200 characters stay below the option limit, so only the total
                // can fail. For n = 255 the text is 200 characters, a comma and 54 more. The
                // subtraction cannot wrap, because size() is below n inside the loop.
                while (text.size() < n)
                    text += text.empty() ? std::string(std::min<size_t>(200, n), 'x')
                                         : "," + std::string(std::min<size_t>(200, n - text.size() - 1), 'x');
            }
            std::string line = std::string(c.statement) + " " + Quoted(text);
            // Text statements take no command, and a further argument would be an error; the
            // others get an empty one. The search for "TEXT" would also match TEXTBUTTON, which
            // does take a command, so a row for it would need its own case.
            if (std::strstr(c.statement, "TEXT") == nullptr && std::strcmp(c.statement, "STATIC") != 0 &&
                std::strcmp(c.statement, "DYNAMIC") != 0)
                line += " \"\"";
            EXPECT_EQ(Parse(line).key, n == c.limit ? "" : "##cbf_valtoolarge");
        }
    }
    // MLISTBOX options are not checked one by one.
    EXPECT_EQ(Parse("MLISTBOX " + Quoted("a," + std::string(300, 'x')) + " \"\"").key, "");
    EXPECT_EQ(Parse("TEXT " + Quoted(std::string(3000, 't'))).key, "") << "TEXT stores what it is given";
    // The mask is the 3000 characters and the final zero.
    EXPECT_EQ(At(0).mask, 3001u);
}

// Parentheses may group statements and nest without making elements, and "(&" opens a group like
// "(". Comments, empty lines and lines of blanks are skipped between statements.
TEST_F(DialogLanguage, BlocksAndCommentsInTheText)
{
    ASSERT_EQ(Parse("; comment\n// comment\n(\n  TEXT \"a\"\n(& // note\n)\n)\n\n  \nTEXT \"b\"").key, "");
    EXPECT_EQ(DLG_Current()->elementCount, 2u);
    ASSERT_EQ(Parse("").key, "");
    EXPECT_EQ(DLG_Current()->elementCount, 0u) << "an empty text is a definition without elements";
    EXPECT_EQ(At(0).classWord, 0u);
}

TEST_F(DialogLanguage, ContinuedLinesAreJoined)
{
    ASSERT_EQ(Parse("EDIT \"ab\" \\\n \"PRINT 1\"\nTEXT \"c\"").key, "");
    ASSERT_EQ(DLG_Current()->elementCount, 2u);
    EXPECT_EQ(ActionOf(At(0)), "cmd:PRINT 1");
    // The second element sits one default height of four quarter lines down, so the joined lines
    // placed a single element.
    EXPECT_EQ(At(1).y, 4u);
}

// Texts whose length changes on every evaluation: each element gets exactly
// the text read once, inside the block (a second evaluation would have
// written past what the first counted).
TEST_F(DialogLanguage, EveryTextIsEvaluatedOnce)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "DYNTEXT FORMAT.Decimal(RANDOM.RANGE(1.,200.),1.)\nTEXT FORMAT.Decimal(RANDOM.RANGE(1.,900.),1.)\n";
    ASSERT_EQ(Parse(text).key, "");
    DialogDefinition *d = DLG_Current();
    ASSERT_EQ(d->elementCount, 80u);
    const char *begin = d->strings, *end = d->strings + d->stringBytes;
    for (uint32_t i = 0; i < d->elementCount; ++i) {
        const ElementRecord &e = At(i);
        ASSERT_GE(e.text, begin);
        // For DYNTEXT the mask is the reserved slot of 257 bytes and not the text length, so this
        // checks that the whole slot lies within the string area, whatever the random text turned
        // out to be.
        ASSERT_LE(e.text + e.mask, end);
        // Texts alternate, DYNTEXT at even and TEXT at odd indexes; only the odd ones have a slot
        // sized to the text read.
        if (i % 2 == 1) {
            EXPECT_EQ(std::strlen(e.text) + 1, e.mask) << "TEXT's slot is its text";
        }
    }
}

// A line is judged alone, so EDIT "a" without a command passes here, since its block could follow
// on the next line; a full parse of that text alone would stop with "#openmissing". Unknown
// statements, surplus arguments and reserved names are still refused.
TEST_F(DialogLanguage, EditorChecksLinesWithoutBlocks)
{
    const struct {
        const char *line;
        int ok;
    } cases[] = {
        {"EDIT \"a\"", 1},          {"a: BUTTON \"b\" \"PRINT\"", 1}, {"; comment", 1}, {"", 1},
        {"WIDGET \"x\"", 0},        {"EDIT \"a\" \"\" x", 0},        {"lab:", 1},      {"NAME \"WTOP\"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DLG_CheckEnteredLine(c.line), c.ok);
    }
    // No text is parsed in this test and SetUp dropped earlier definitions, so a current
    // definition here could only come from the checks.
    EXPECT_EQ(DLG_Current(), nullptr) << "checking builds nothing";
}

} // namespace
