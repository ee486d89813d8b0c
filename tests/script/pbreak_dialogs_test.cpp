// The breakpoint dialogs on the fake host: the edit dialog's command lines
// run and give back its fields, its elements and buttons; the list's rows,
// cells, sort orders, tooltips, drag text, row menu and keys, and the rows
// taken again after a breakpoint was freed behind the list's back.
#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/pbreak_dialogs.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"
#include "tests/dialogs/dlg_table_fixture.h"
#include "tests/script/script_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using scripttest::ScriptTest;

namespace {

// Element records of the edit dialog by their place in the list.
enum : int {
    kLineField = 0,
    kFileField = 2,
    kBrowse = 3,
    kAnyFile = 7,
    kDisabled = 8,
    kTemporary = 9,
    kPulldown = 11,
    kCountField = 13,
    kOk = 15,
    kAdd = 16,
    kDelete = 17,
    kCancel = 18,
};

class PbreakDialogTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        SCM_Init();
        Type("PBREAK.SETUP.INIt");
        Type("PBREAK.RESet");
    }
    void TearDown() override
    {
        WIN_CloseAll();
        Type("PBREAK.SETUP.INIt");
        Type("PBREAK.RESet");
        ScriptTest::TearDown();
    }

    static CPBreakEditDlg *EditDialog()
    {
        return dynamic_cast<CPBreakEditDlg *>(DLG_DialogOf(WIN_FindByTag(PBREAK_EDIT_TAG)));
    }
    static int EditDialogs()
    {
        int n = 0;
        for (int i = 0; i < WIN_Count(); ++i)
            n += WIN_ListAt(i)->tag == PBREAK_EDIT_TAG ? 1 : 0;
        return n;
    }
    static std::vector<CPBreakListDlg *> ListDialogs()
    {
        std::vector<CPBreakListDlg *> found;
        for (int i = 0; i < WIN_Count(); ++i)
            if (auto *d = dynamic_cast<CPBreakListDlg *>(DLG_DialogOf(WIN_ListAt(i))))
                found.push_back(d);
        return found;
    }
    // Opens a list window with its data area of 80 x 8 cells and draws it.
    CPBreakListDlg *OpenList()
    {
        const size_t before = ListDialogs().size();
        EXPECT_EQ(Type("PBREAK.List").message, "");
        std::vector<CPBreakListDlg *> all = ListDialogs();
        if (all.size() != before + 1)
            return nullptr;
        for (CPBreakListDlg *d : all) {
            if (d->window->view.visCols == 2 + 80)
                continue;
            d->window->view.visCols = 2 + 80;
            d->window->view.visRows = 1 + 8;
            Draw(d);
            return d;
        }
        return nullptr;
    }
    static int Draw(CDialogBase *d)
    {
        WinRecord *w = d->window;
        w->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        WIN_Current = w;
        return w->cb.draw(w);
    }
    // Puts the pointer on a cell relative to the data area and sends the code.
    static int Event(CDialogBase *d, int code, int col, int row)
    {
        WinRecord *w = d->window;
        WIN_PointAtPixel(w, (w->view.shownCols + col) * w->cellW, (w->view.shownRows + row) * w->cellH);
        WIN_Current = w;
        return w->cb.event(w, code);
    }
    static void SelectRow(CDialogBase *d, int row) { Event(d, 2, 3, row); }
    // Data rows of the list as text: the marker column, then 79 data cells.
    static std::vector<std::string> Rows(const CDialogBase *d, int n)
    {
        std::vector<std::string> rows;
        for (int r = 0; r < n; ++r) {
            std::string s = tabletest::RowText(d->window, 2 + r, 2, 2 + 78);
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            rows.push_back(s);
        }
        return rows;
    }
    // Runs an element of the edit dialog as the window does; for input
    // elements with the text typed.
    static void RunElement(int index, const char *typed = "")
    {
        CPBreakEditDlg *d = EditDialog();
        ASSERT_NE(d, nullptr);
        STR_CopyBounded(WIN_InputText, typed, sizeof WIN_InputText);
        MSG_Clear();
        WIN_RunElementAction(d->window, &PBREAK_EditDialogElements()[index]);
    }
    // Queries an element: its answer, state and text.
    struct Query {
        int answer = 0;
        int state = 0;
        std::string text;
    };
    static Query Ask(int index)
    {
        CPBreakEditDlg *d = EditDialog();
        Query q;
        if (d == nullptr)
            return q;
        WIN_Current = d->window;
        static char text[WIN_TEXT_BUFFER];
        text[0] = '\0';
        const ElementRecord *e = &PBREAK_EditDialogElements()[index];
        q.answer = e->value(e, text, &q.state, nullptr);
        q.text = text;
        return q;
    }
    static std::vector<uint32_t> Ids(CPBreakListDlg *d)
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < d->rows->count; ++i)
            ids.push_back(static_cast<ScriptBreakpoint *>(d->rows->items[i])->id);
        return ids;
    }
    static ScriptBreakpoint *ById(uint32_t id)
    {
        for (uint32_t i = 0; i < PBREAK_List.count; ++i)
            if (PBREAK_At(i)->id == id)
                return PBREAK_At(i);
        return nullptr;
    }
};

TEST(PbreakNumberText, NormalisedOrRefused)
{
    const struct {
        const char *typed;
        const char *normal;   // null: refused
    } cases[] = {
        {"0012", "12."}, {"12", "12."}, {"12.", "12."}, {"  7", "7."}, {"0", "0"}, {"000", "0"},
        {"0.", "0."}, {"", ""}, {"   ", ""}, {"4294967295", "4294967295."},
        {"1x", nullptr}, {"-1", nullptr}, {".", nullptr}, {"1.5", nullptr}, {"12 ", nullptr},
        {"0x10", nullptr}, {"1 2", nullptr},
    };
    for (const auto &c : cases) {
        std::string out = "old";
        const bool ok = PBREAK_CheckNumberText(c.typed, out);
        EXPECT_EQ(ok, c.normal != nullptr) << '"' << c.typed << '"';
        if (ok && c.normal != nullptr) {
            EXPECT_EQ(out, c.normal) << '"' << c.typed << '"';
        }
    }
}

// PBREAK.Set without arguments and the /DIALOG forms open the edit dialog
// and add nothing; a second opening refills the one dialog.
TEST_F(PbreakDialogTest, DialogFormsOpenTheEditDialogOnce)
{
    const struct {
        const char *command;
        uint32_t id, flags;
        const char *line, *file, *count;
        uint32_t mask;
    } cases[] = {
        {"PBREAK.Set", 0, 0, "", "", "", 1},
        {"PBREAK.Set 12. t.cmm /DIALOG", 0, PBREAK_AT_LINE_IN_FILE, "12.", "t.cmm", "", 1},
        {"PBREAK.Set 5. /AnyFile /DIALOG", 0, PBREAK_AT_LINE | PBREAK_F_ANYFILE, "5.", "", "", 1},
        {"PBREAK.Set 5. /Count /DIALOG", 0, PBREAK_AT_LINE | PBREAK_F_COUNT, "5.", "", "0.", 1},
        {"PBREAK.EDIT 3. 9. 4. t.cmm /DIALOG", 3, PBREAK_AT_LINE_IN_FILE | PBREAK_F_COUNT, "9.", "t.cmm", "4.", 3},
        {"PBREAK.EDIT 3. 9.,,t.cmm /DIS /DIALOG", 3, PBREAK_AT_LINE_IN_FILE | PBREAK_F_DISABLED, "9.", "t.cmm", "", 1},
    };
    for (const auto &c : cases) {
        const scripttest::Outcome o = TypeAsUser(c.command);
        EXPECT_TRUE(o.message.empty() || o.message[0] != '#') << c.command << ": " << o.message;
        CPBreakEditDlg *d = EditDialog();
        ASSERT_NE(d, nullptr) << c.command;
        EXPECT_EQ(EditDialogs(), 1) << c.command;
        EXPECT_EQ(d->id, c.id) << c.command;
        EXPECT_EQ(d->editing, c.id != 0 ? 1 : 0) << c.command;
        EXPECT_EQ(d->flags, c.flags) << c.command;
        EXPECT_STREQ(d->lineText, c.line) << c.command;
        EXPECT_STREQ(d->fileText, c.file) << c.command;
        EXPECT_STREQ(d->countText, c.count) << c.command;
        EXPECT_EQ(d->elementMask, c.mask) << c.command;
        EXPECT_EQ(d->window->helpKey, std::string("@(=):pbreak.s")) << c.command;
        EXPECT_EQ(d->window->iconNumber, 109) << c.command;
        // The boxes that enclose the fields above them are measured too.
        EXPECT_GT(d->window->contentHeight, 4) << c.command;
        EXPECT_LT(d->window->contentHeight, 20) << c.command;
        EXPECT_EQ(std::string(d->window->headerCommand), c.id != 0 ? "Change Breakpoint" : "::" + std::string(c.command));
    }
    EXPECT_EQ(PBREAK_List.count, 1u) << "nothing was added";
}

// Every command line the edit dialog builds, run, gives back the fields it
// was built from: all combinations of position, options and counter that
// the dialog can hold.
TEST_F(PbreakDialogTest, EveryCommandTextGivesBackItsFields)
{
    ASSERT_EQ(TypeAsUser("PBREAK.Set").message.rfind("#", 0), std::string::npos);
    CPBreakEditDlg *d = EditDialog();
    ASSERT_NE(d, nullptr);
    const struct {
        uint32_t line;
        const char *file;
        bool anyFile;
    } positions[] = {
        {0, nullptr, false}, {12, nullptr, false}, {0, "a.cmm", false}, {7, "a.cmm", false},
        {7, "/w/my dir/b.cmm", false}, {3, nullptr, true}, {3, "a.cmm", true}, {0, "(embedded)", false},
    };
    int checked = 0;
    for (uint32_t id : {0u, 7u}) {
        for (const auto &pos : positions) {
            for (uint32_t options = 0; options < 8; ++options) {
                const bool dis = options & 1, count = options & 2, tmp = options & 4;
                const bool hasPosition = pos.line != 0 || (pos.file != nullptr && pos.file[0] != '(');
                // PBREAK.Set offers only AnyFile before a position and
                // never TEMPORARY.
                if (id == 0 && (tmp || ((dis || count) && !hasPosition)))
                    continue;
                uint32_t flags = 0;
                const bool file = pos.file != nullptr && pos.file[0] != '(';
                if (pos.anyFile)
                    flags = PBREAK_AT_LINE | PBREAK_F_ANYFILE;
                else if (file)
                    flags = pos.line != 0 ? PBREAK_AT_LINE_IN_FILE : PBREAK_IN_FILE;
                else if (pos.line != 0)
                    flags = PBREAK_AT_LINE;
                if (dis)
                    flags |= PBREAK_F_DISABLED;
                if (count)
                    flags |= PBREAK_F_COUNT;
                if (tmp)
                    flags |= PBREAK_F_TEMPORARY;
                for (int32_t counter : {0, 5}) {
                    if (counter != 0 && (!count || id == 0))
                        continue;
                    const PbreakDialogParams p{.flags = flags, .line = pos.line, .file = pos.file,
                                               .count = count ? counter : -1, .id = id};
                    d->setFields(p);
                    const std::string fields = std::string(d->lineText) + "|" + d->fileText + "|" + d->countText;
                    const uint32_t mask = d->elementMask;
                    const std::string command = d->formatCommand(d->editing != 0, true);
                    const scripttest::Outcome o = Type(command);
                    d = EditDialog();
                    ASSERT_NE(d, nullptr) << command;
                    EXPECT_EQ(o.message, "") << command;
                    // An embedded file cannot be named on a command line.
                    const std::string expected =
                        pos.file != nullptr && pos.file[0] == '(' ? fields.substr(0, fields.find('|')) + "||" +
                                                                        fields.substr(fields.rfind('|') + 1)
                                                                  : fields;
                    EXPECT_EQ(std::string(d->lineText) + "|" + d->fileText + "|" + d->countText, expected) << command;
                    EXPECT_EQ(d->flags, flags) << command;
                    EXPECT_EQ(d->id, id) << command;
                    EXPECT_EQ(d->elementMask, mask) << command;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 60);
}

// The two forms, letter for letter.
TEST_F(PbreakDialogTest, CommandForms)
{
    Type("PBREAK.Set");
    CPBreakEditDlg *d = EditDialog();
    ASSERT_NE(d, nullptr);
    const struct {
        PbreakDialogParams p;
        bool edit, dialog;
        const char *command;
    } cases[] = {
        {{.flags = PBREAK_AT_LINE, .line = 12}, false, true, "PBREAK.S 12.,, /DIALOG"},
        {{.flags = 0}, false, true, "PBREAK.S ,, /DIALOG"},
        {{.flags = PBREAK_IN_FILE, .file = "a.cmm"}, false, false, "PBREAK.S ,a.cmm"},
        {{.flags = PBREAK_AT_LINE_IN_FILE | PBREAK_F_DISABLED | PBREAK_F_COUNT, .line = 4, .file = "my a.cmm",
          .count = 0},
         false, true, "PBREAK.S 4. \"my a.cmm\" /DIS /C /DIALOG"},
        {{.flags = PBREAK_AT_LINE | PBREAK_F_ANYFILE, .line = 3}, false, false, "PBREAK.S 3.,, /AF"},
        {{.flags = PBREAK_AT_LINE_IN_FILE, .line = 9, .file = "t.cmm", .id = 4}, true, false,
         "PBREAK.EDIT 4. 9.,,t.cmm"},
        {{.flags = PBREAK_AT_LINE_IN_FILE | PBREAK_F_COUNT, .line = 9, .file = "t.cmm", .count = 6, .id = 4}, true,
         true, "PBREAK.EDIT 4. 9. 6. t.cmm /C /DIALOG"},
        {{.flags = PBREAK_IN_FILE | PBREAK_F_COUNT, .file = "t.cmm", .count = -1, .id = 4}, true, false,
         "PBREAK.EDIT 4.,,0. t.cmm /C"},
        {{.flags = PBREAK_AT_LINE | PBREAK_F_TEMPORARY, .line = 2, .id = 12}, true, false,
         "PBREAK.EDIT 12. 2.,,,/TMP"},
        {{.flags = 0, .file = "(embedded)", .id = 1}, true, true, "PBREAK.EDIT 1.,,,,/DIALOG"},
    };
    for (const auto &c : cases) {
        d->setFields(c.p);
        EXPECT_EQ(d->formatCommand(c.edit, c.dialog), c.command);
    }
    d->setFields({.flags = PBREAK_AT_LINE, .line = 2, .id = 3});
    EXPECT_EQ(d->formatCommand(true, true, "*"), "PBREAK.EDIT 3. 2.,,* /DIALOG");
}

// Typing into the fields: the text is normalised, the command runs with
// /DIALOG and refills the dialog; a text that is no number is refused and
// the field keeps its text.
TEST_F(PbreakDialogTest, TypedFields)
{
    Type("PBREAK.Set");
    RunElement(kLineField, "0012");
    CPBreakEditDlg *d = EditDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->lineText, "12.");
    EXPECT_EQ(d->flags, PBREAK_AT_LINE) << "refilled by PBREAK.S 12.,, /DIALOG";
    EXPECT_EQ(PBREAK_List.count, 1u);

    RunElement(kLineField, "12a");
    EXPECT_NE(std::string(MSG_Text()).find("##PAR_110"), std::string::npos) << MSG_Text();
    EXPECT_STREQ(EditDialog()->lineText, "12.");

    RunElement(kFileField, "   d?ir/*x.cmm");
    EXPECT_STREQ(EditDialog()->fileText, "dir/x.cmm");
    EXPECT_EQ(EditDialog()->flags, PBREAK_AT_LINE_IN_FILE);
    RunElement(kFileField, "   ");
    EXPECT_STREQ(EditDialog()->fileText, "");

    RunElement(kLineField, "0");
    EXPECT_STREQ(EditDialog()->lineText, "0") << "the command is refused: the field keeps what was typed";
    RunElement(kLineField, "  ");
    EXPECT_STREQ(EditDialog()->lineText, "");
    EXPECT_EQ(EditDialog()->flags, 0u);

    // The counter of an edited counting breakpoint.
    Type("PBREAK.EDIT 2. 4. 1. t.cmm /DIALOG");
    RunElement(kCountField, "007");
    d = EditDialog();
    EXPECT_STREQ(d->countText, "7.");
    EXPECT_EQ(d->flags, PBREAK_AT_LINE_IN_FILE | PBREAK_F_COUNT);
    RunElement(kCountField, "x");
    EXPECT_NE(std::string(MSG_Text()).find("##PAR_110"), std::string::npos) << MSG_Text();
    EXPECT_STREQ(EditDialog()->countText, "7.");
}

// Element states: the file field and "..." greyed with AnyFile, the
// buttons by the form, the check boxes, the pull-down and the counter.
TEST_F(PbreakDialogTest, ElementStatesAndChoices)
{
    Type("PBREAK.Set");
    struct Expect {
        int element;
        int state;
    };
    auto check = [&](const char *where, std::initializer_list<Expect> list) {
        for (const Expect &e : list)
            EXPECT_EQ(Ask(e.element).state, e.state) << where << ", element " << e.element;
    };
    check("empty new", {{kFileField, 0}, {kBrowse, 0}, {kOk, 2}, {kAdd, 2}, {kDelete, 2}, {kCancel, 0},
                        {kDisabled, 2}, {kTemporary, 2}, {kCountField, 2}});

    RunElement(kAnyFile);
    CPBreakEditDlg *d = EditDialog();
    EXPECT_EQ(d->flags & PBREAK_F_ANYFILE, PBREAK_F_ANYFILE);
    EXPECT_STREQ(d->lineText, "1.") << "refilled: AnyFile without a line sets line 1";
    check("AnyFile", {{kFileField, 2}, {kBrowse, 2}, {kAdd, 0}, {kOk, 2}, {kAnyFile, 1}, {kDisabled, 0}});

    RunElement(kDisabled);
    EXPECT_EQ(Ask(kDisabled).state, 1);
    RunElement(kTemporary);
    EXPECT_EQ(Ask(kTemporary).state, 3);

    // Editing: Ok instead of Add, Delete, the counter with Count.
    Type("PBREAK.EDIT 5. 3.,,t.cmm /DIALOG");
    check("editing", {{kOk, 0}, {kAdd, 2}, {kDelete, 0}, {kCountField, 2}});
    EXPECT_EQ(Ask(kPulldown).text, "stop");
    RunElement(kPulldown, "Count");
    d = EditDialog();
    EXPECT_EQ(d->flags & PBREAK_F_COUNT, PBREAK_F_COUNT);
    EXPECT_EQ(d->elementMask, 3u) << "the counter field shows";
    EXPECT_EQ(Ask(kPulldown).text, "Count");
    check("editing a counter", {{kCountField, 0}});
    RunElement(kCountField, "4");
    RunElement(kPulldown, "stop");
    d = EditDialog();
    EXPECT_EQ(d->flags & PBREAK_F_COUNT, 0u);
    EXPECT_STREQ(d->countText, "") << "stop forgets the counter";
    EXPECT_EQ(d->elementMask, 1u);

    // The "Program" radio: greyed, selected for a valid breakpoint.
    EXPECT_EQ(Ask(5).answer, 3);
    Type("PBREAK.Set");
    EXPECT_EQ(Ask(5).answer, 2);
}

TEST_F(PbreakDialogTest, IdAndFlagQueries)
{
    Type("PBREAK.Set");
    CPBreakEditDlg *d = EditDialog();
    char text[WIN_TEXT_BUFFER];
    int state = 0;
    d->onTextElement5(1, 0, nullptr, text, &state, nullptr);
    EXPECT_STREQ(text, "unknown");
    d->setFields({.flags = PBREAK_AT_LINE_IN_FILE | PBREAK_F_DISABLED, .line = 3, .file = "t.cmm", .id = 42});
    d->onTextElement5(1, 0, nullptr, text, &state, nullptr);
    EXPECT_STREQ(text, "42");
    d->onTextElement5(1, 1, nullptr, text, &state, nullptr);
    EXPECT_STREQ(text, "0x1000301");
    EXPECT_EQ(d->onTextElement5(1, 2, nullptr, text, &state, nullptr), 0);
    EXPECT_EQ(d->onTextElement5(0, 0, nullptr, text, &state, "x"), 0);
}

// Add and Ok run their line without /DIALOG and close the dialog; a
// refused line leaves it open; Delete removes the edited breakpoint (the
// quick slot is only cleared) and closes.
TEST_F(PbreakDialogTest, Buttons)
{
    Type("PBREAK.Set 7. t.cmm /DIALOG");
    RunElement(kAdd);
    EXPECT_EQ(EditDialog(), nullptr);
    ASSERT_EQ(PBREAK_List.count, 2u);
    EXPECT_EQ(PBREAK_At(1)->line, 7u);

    Type("PBREAK.EDIT 1. 9.,,t.cmm /DIALOG");
    RunElement(kOk);
    EXPECT_EQ(EditDialog(), nullptr);
    EXPECT_EQ(PBREAK_At(1)->line, 9u);

    // A line the command refuses.
    Type("PBREAK.Set 7. t.cmm /DIALOG");
    RunElement(kLineField, "0");
    RunElement(kAdd);
    EXPECT_NE(EditDialog(), nullptr) << "the refused line leaves the dialog open";
    EXPECT_EQ(PBREAK_List.count, 2u);
    RunElement(kCancel);
    EXPECT_EQ(EditDialog(), nullptr);

    // Delete: a breakpoint deleted meanwhile is not found.
    Type("PBREAK.EDIT 1. 9.,,t.cmm /DIALOG");
    Type("PBREAK.Set 3. t.cmm");
    Type("PBREAK.Delete 9. t.cmm");
    RunElement(kDelete);
    EXPECT_NE(EditDialog(), nullptr) << "id 1 is gone: nothing happens";
    Type("PBREAK.EDIT 2. 3.,,t.cmm /DIALOG");
    const uint32_t listRevision = PBREAK_ListRevision;
    RunElement(kDelete);
    EXPECT_EQ(EditDialog(), nullptr);
    EXPECT_EQ(PBREAK_List.count, 1u);
    EXPECT_NE(PBREAK_ListRevision, listRevision);

    Type("PBREAK 5.");
    ASSERT_NE(PBREAK_QuickSlot()->id, 0u);
    const uint32_t quickId = PBREAK_QuickSlot()->id;
    Type(("PBREAK.EDIT " + std::to_string(quickId) + ". 5. /AF /DIALOG").c_str());
    RunElement(kDelete);
    EXPECT_EQ(PBREAK_List.count, 1u);
    EXPECT_EQ(PBREAK_QuickSlot()->flags, 0u) << "the quick slot is cleared, not removed";
}

// ---- The list ---------------------------------------------------------------------

TEST_F(PbreakDialogTest, ListCellsAndModes)
{
    Type("PBREAK.Set 12. t.cmm");
    Type("PBREAK.Set 3. \"my dir/s.cmm\" /DISabled");
    Type("PBREAK.Set 5. t.cmm /Count");
    Type("PBREAK.Set 8. /AnyFile");
    Type("PBREAK.Set 4. t.cmm /TMP");
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->window->iconNumber, 107);
    EXPECT_EQ(d->window->helpKey, std::string("@(=):pbreak.l"));
    EXPECT_EQ(d->window->buttonTable, PBREAK_ListButtons);
    EXPECT_EQ(d->rowCount, 5) << "the empty quick slot shows no row";
    // Columns of 8, 9, 25, 9, 9 and 19 cells with their separators; "id"
    // is hidden.
    const std::vector<std::string> expected = {
        "Program| 12.    |t.cmm                   |stop    |        |                  |",
        "Program| 3.     |my dir/s.cmm            |stop    |        |disabled          |",
        "Program| 5.     |t.cmm                   |Count   |0./?    |                  |",
        "Program| 8.     |*                       |stop    |        |                  |",
        "Program| 4.     |t.cmm                   |stop    |        |temporary         |",
    };
    EXPECT_EQ(Rows(d, 5), expected);
    // Row markers: glyph 20, 21 for a disabled one, 133 counting.
    WinRecord *w = d->window;
    EXPECT_EQ(w->Cell(1, 2) & 0xFF, 20u);
    EXPECT_EQ(w->Cell(1, 3) & 0xFF, 21u);
    EXPECT_EQ(w->Cell(1, 4) & 0xFF, 133u);
    EXPECT_EQ(tabletest::AttrAt(w, 3, 2), DLG_BuiltinColors.attr[DLG_COL_ROW_TEXT]);
    EXPECT_EQ(tabletest::AttrAt(w, 3, 3), DLG_BuiltinColors.attr[DLG_COL_EMPTY_SEP]);

    // A double click toggles "disabled" and the other mode.
    SelectRow(d, 4);
    EXPECT_EQ(Event(d, 4, 3, 4), 1);
    Draw(d);
    EXPECT_EQ(Rows(d, 5)[4].substr(60), "disabled          |");
    Event(d, 4, 3, 4);
    Draw(d);
    EXPECT_EQ(Rows(d, 5)[4].substr(60), "temporary         |");

    // AllBpOff and the quick slot.
    Type("PBREAK.SETUP.AllBpOff ON");
    Draw(d);
    for (const std::string &row : Rows(d, 5))
        EXPECT_EQ(row.substr(60), "disabled by system|");
    Type("PBREAK.SETUP.AllBpOff OFF");
    Type("PBREAK 6.");
    d->poll();
    Draw(d);
    EXPECT_EQ(d->rowCount, 6);
    EXPECT_EQ(Rows(d, 1)[0].substr(0, 17), "Program| 6.     |");
    EXPECT_EQ(Rows(d, 1)[0].substr(60), "old mode          |");
}

// The "id" column, hidden at first, holds each row's breakpoint id once it
// is shown; ids keep their numbers when others are deleted.
TEST_F(PbreakDialogTest, IdColumnShowsEachBreakpointsId)
{
    Type("PBREAK.Set 12. t.cmm");
    Type("PBREAK.Set 3. t.cmm");
    Type("PBREAK.Set 5. t.cmm");
    Type("PBREAK.Delete 3. t.cmm");
    Type("PBREAK 6.");
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    d->columns->toggleVisible(6);
    Draw(d);
    std::vector<std::string> ids;
    for (int r = 0; r < d->rowCount; ++r) {
        // The id starts behind the mode column; the window's width may cut
        // the rest of the column.
        const std::string s = tabletest::RowText(d->window, 2 + r, 2 + 79, 2 + 79 + 5);
        ids.push_back(s.substr(0, s.find(' ')));
    }
    // The quick slot first, then the list in its order.
    EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "3"}));
}

// With a script stopped at a breakpoint: its row in the colours of the
// current position, "disabled by stack" after PBREAK.OFF for the script's
// file and AnyFile breakpoints, "Show in list" offered for them.
TEST_F(PbreakDialogTest, RowsOfTheLoadedScript)
{
    PutFile("t.cmm", "PRINT 1\nPRINT 2\nPRINT 3\n");
    Type("PBREAK.Set 2. t.cmm");
    Type("PBREAK.Set 3. /AnyFile");
    Type("PBREAK.Set 1. other.cmm");
    Type("DO t.cmm");
    ASSERT_TRUE(SCM_CurrentFrame->kind != SCM_K_GLOBAL);
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    const WinRecord *w = d->window;
    EXPECT_EQ(tabletest::AttrAt(w, 3, 2), 0x0200u) << "the row the script stands at";
    EXPECT_EQ(tabletest::AttrAt(w, 3, 3), DLG_BuiltinColors.attr[DLG_COL_ROW_TEXT]);
    EXPECT_EQ(d->colours, &DLG_BuiltinColors) << "the built-in table again after the rows";

    auto showItem = [&](int row) {
        SelectRow(d, row);
        Event(d, 1, 3, row);
        for (const CmdEntry *e = w->popupTable; e != nullptr && e->kindFlags != 0; ++e)
            if (CBF_Kind(e) == CMD_BUTTON && e->arg.num == PBREAK_MENU_SHOW)
                return (e->kindFlags & DLG_ITEM_GREYED) == 0;
        return false;
    };
    EXPECT_TRUE(showItem(0));
    EXPECT_TRUE(showItem(1));
    EXPECT_FALSE(showItem(2)) << "another file";

    Type("PBREAK.OFF");
    Draw(d);
    const std::vector<std::string> rows = Rows(d, 3);
    EXPECT_EQ(rows[0].substr(60), "disabled by stack |");
    EXPECT_EQ(rows[1].substr(60), "disabled by stack |");
    EXPECT_EQ(rows[2].substr(60), "                  |");
    EXPECT_EQ(w->cells[size_t(2) * size_t(w->bufCols) + 1] & 0xFF, 21u);
    Type("END");
}

// Sorting by line and file in both directions; the quick slot stays first.
TEST_F(PbreakDialogTest, SortOrdersKeepTheQuickSlotFirst)
{
    Type("PBREAK.Set 12. b.cmm");   // 1
    Type("PBREAK.Set ,a.cmm");      // 2: no line
    Type("PBREAK.Set 3. c.cmm");    // 3
    Type("PBREAK.Set 3. /AnyFile"); // 4: no file
    Type("PBREAK.Set 7. a.cmm");    // 5
    Type("PBREAK 20.");             // quick slot, id 6
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    const struct {
        int column, dir;
        std::vector<uint32_t> ids;
    } cases[] = {
        {1, 1, {6, 2, 3, 4, 5, 1}},
        {1, -1, {6, 1, 5, 4, 3, 2}},
        {2, 1, {6, 4, 2, 5, 1, 3}},
        {2, -1, {6, 3, 1, 2, 5, 4}},
        {0, 0, {6, 1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        d->sortColumn = c.column;
        d->sortDir = c.dir;
        d->sortRows(true);
        EXPECT_EQ(Ids(d), c.ids) << "column " << c.column << " direction " << c.dir;
    }
    // A click on the "file" title sorts through the column table at the poll.
    d->sortColumn = -1;
    d->sortDir = 0;
    d->sortRows(true);
    EXPECT_EQ(Event(d, 104, 8 + 1 + 9 + 1 + 2, -1), 1);
    d->poll();
    EXPECT_EQ(d->sortColumn, 2);
    EXPECT_EQ(d->sortDir, 1);
    EXPECT_EQ(Ids(d), (std::vector<uint32_t>{6, 4, 2, 5, 1, 3}));
}

TEST_F(PbreakDialogTest, TooltipDescriptions)
{
    PutFile("t.cmm", "PRINT 1\nPRINT 2\n");
    const struct {
        const char *set;
        const char *text;
    } cases[] = {
        {"PBREAK.Set 2. t.cmm", " Program breakpoint \n    hit at line 2. \n    in file: \"t.cmm\" "},
        {"PBREAK.Set ,t.cmm /Count",
         " Program breakpoint \n    hit at first executable line \n    in file: \"t.cmm\" \n  Mode: "
         "\n    counting hits "},
        {"PBREAK.Set 4. /AnyFile /DISabled",
         " Program breakpoint \n    hit at line 4. \n    in any file \n  Mode: \n    disabled "},
        {"PBREAK.Set 2. t.cmm /TMP",
         " Program breakpoint \n    hit at line 2. \n    in file: \"t.cmm\" \n  Mode: \n    temporary "},
        {"PBREAK 3.",
         " Program breakpoint \n    hit at line 3. \n    in any file \n  Mode: \n    old compatibility mode "},
    };
    for (const auto &c : cases) {
        Type("PBREAK.RESet");
        Type(c.set);
        const ScriptBreakpoint *bp = PBREAK_At(PBREAK_List.count - 1);
        if ((PBREAK_QuickSlot()->flags & PBREAK_F_VALID) != 0)
            bp = PBREAK_QuickSlot();
        EXPECT_EQ(PBREAK_DescribeBreakpoint(bp), c.text) << c.set;
    }
    Type("PBREAK.SETUP.AllBpOff ON");
    EXPECT_EQ(PBREAK_DescribeBreakpoint(PBREAK_QuickSlot()),
              " Program breakpoint \n    hit at line 3. \n    in any file \n  Mode: \n    old compatibility mode "
              "\n    disabled by system ");
    Type("PBREAK.SETUP.AllBpOff OFF");
    ScriptBreakpoint invalid;
    EXPECT_EQ(PBREAK_DescribeBreakpoint(&invalid), "");

    // Selecting and releasing asks for the tooltip of the selected row.
    Type("PBREAK.RESet");
    Type("PBREAK.Set 2. t.cmm");
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    SelectRow(d, 0);
    Event(d, 3, 3, 0);
    EXPECT_NE(d->window->updateFlags & DLG_UPD_TOOLTIP, 0u);
    EXPECT_FALSE(d->updateTooltip());
}

// Dragging a row gives its PBREAK.Set line; a TEMPORARY one gives none.
TEST_F(PbreakDialogTest, DragText)
{
    Type("PBREAK.Set 4. \"my dir/s.cmm\" /DISabled");
    Type("PBREAK.Set 5. t.cmm /TMP");
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    SelectRow(d, 0);
    EXPECT_TRUE(d->getDragText(false));
    EXPECT_STREQ(DLG_DragBuffer(), "PBREAK.Set 4. \"my dir/s.cmm\" /DISabled");
    SelectRow(d, 1);
    EXPECT_FALSE(d->getDragText(false));
    EXPECT_STREQ(DLG_DragBuffer(), "");
}

// The row menu: prepared for the selected breakpoint, its commands.
TEST_F(PbreakDialogTest, RowMenu)
{
    Type("PBREAK.Set 4. t.cmm");
    Type("PBREAK.Set 5. t.cmm /DISabled");
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    auto item = [&](uint32_t id) {
        for (const CmdEntry *e = d->window->popupTable; e != nullptr && e->kindFlags != 0; ++e)
            if ((CBF_Kind(e) == CMD_BUTTON || CBF_Kind(e) == CMD_POPUPITEM) && e->arg.num == id)
                return e->kindFlags;
        return 0xFFFFFFFFu;
    };
    SelectRow(d, 0);
    EXPECT_EQ(Event(d, 1, 3, 0), 1);
    ASSERT_NE(d->window->popupTable, nullptr);
    EXPECT_EQ(item(PBREAK_MENU_DISABLE) & DLG_ITEM_HIDDEN, 0u);
    EXPECT_NE(item(PBREAK_MENU_ENABLE) & DLG_ITEM_HIDDEN, 0u);
    EXPECT_NE(item(PBREAK_MENU_SHOW) & DLG_ITEM_GREYED, 0u) << "no script loaded";
    SelectRow(d, 1);
    EXPECT_EQ(Event(d, 1, 3, 1), 1);
    EXPECT_NE(item(PBREAK_MENU_DISABLE) & DLG_ITEM_HIDDEN, 0u);
    EXPECT_EQ(item(PBREAK_MENU_ENABLE) & DLG_ITEM_HIDDEN, 0u);

    EXPECT_TRUE(d->onMenuCommand(PBREAK_ROW_MENU_ID, PBREAK_MENU_ENABLE));
    EXPECT_EQ(ById(2)->flags & PBREAK_F_DISABLED, 0u);
    EXPECT_TRUE(d->onMenuCommand(PBREAK_ROW_MENU_ID, PBREAK_MENU_DISABLE));
    EXPECT_NE(ById(2)->flags & PBREAK_F_DISABLED, 0u);
    EXPECT_TRUE(d->onMenuCommand(PBREAK_ROW_MENU_ID, PBREAK_MENU_CHANGE));
    ASSERT_NE(EditDialog(), nullptr);
    EXPECT_EQ(EditDialog()->id, 2u);
    EXPECT_STREQ(EditDialog()->lineText, "5.");
    EXPECT_TRUE(d->onMenuCommand(PBREAK_ROW_MENU_ID, PBREAK_MENU_DELETE));
    EXPECT_EQ(ById(2), nullptr);
    EXPECT_FALSE(d->onMenuCommand(PBREAK_ROW_MENU_ID, 99));

    // Enable and disable commands (codes 28 and 29) on the selection.
    SelectRow(d, 0);
    EXPECT_EQ(Event(d, 29, 3, 0), 1);
    EXPECT_NE(ById(1)->flags & PBREAK_F_DISABLED, 0u);
    EXPECT_EQ(Event(d, 28, 3, 0), 1);
    EXPECT_EQ(ById(1)->flags & PBREAK_F_DISABLED, 0u);
}

// The delete key removes the selected breakpoint and keeps the row index.
TEST_F(PbreakDialogTest, DeleteKeyKeepsTheRowIndex)
{
    for (const char *line : {"PBREAK.Set 1. t.cmm", "PBREAK.Set 2. t.cmm", "PBREAK.Set 3. t.cmm"})
        Type(line);
    CPBreakListDlg *d = OpenList();
    ASSERT_NE(d, nullptr);
    SelectRow(d, 1);
    EXPECT_EQ(d->selFirst, 1);
    EXPECT_EQ(Event(d, 18, 3, 1), 0);
    EXPECT_EQ(ById(2), nullptr);
    EXPECT_EQ(d->selFirst, 1);
    EXPECT_EQ(d->selectedBreakpoint(), ById(3));
    // The last row: no row at that index remains.
    EXPECT_EQ(Event(d, 18, 3, 1), 0);
    EXPECT_EQ(ById(3), nullptr);
    EXPECT_EQ(d->selectedBreakpoint(), nullptr);
    // The arrow keys move the selection.
    Type("PBREAK.Set 7. t.cmm");
    SelectRow(d, 0);
    Event(d, 514, 3, 0);
    EXPECT_EQ(d->selFirst, 1);
    Event(d, 520, 3, 0);
    EXPECT_EQ(d->selFirst, 0);
    // The quick slot's row: cleared, the next breakpoint takes its index.
    Type("PBREAK 9.");
    SelectRow(d, 0);
    EXPECT_EQ(d->selectedBreakpoint(), PBREAK_QuickSlot());
    Event(d, 18, 3, 0);
    EXPECT_EQ(PBREAK_QuickSlot()->flags, 0u);
    EXPECT_EQ(d->selFirst, 0);
    ASSERT_NE(d->selectedBreakpoint(), nullptr);
    EXPECT_EQ(d->selectedBreakpoint()->line, 1u);
}

// A breakpoint deleted by a typed command or in a second list window
// before the list's poll: every action on the selection takes the rows
// again first and never reaches the freed record (the sanitizer build
// reports any such read).
TEST_F(PbreakDialogTest, RowsAreTakenAgainBeforeTheSelectionIsUsed)
{
    for (const char *line : {"PBREAK.Set 1. t.cmm", "PBREAK.Set 2. t.cmm", "PBREAK.Set 3. t.cmm"})
        Type(line);
    CPBreakListDlg *a = OpenList();
    CPBreakListDlg *b = OpenList();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const struct {
        const char *what;
        int code;
    } actions[] = {{"double click", 4}, {"delete key", 18}, {"enable", 28}, {"disable", 29}, {"open", 20},
                   {"row menu", 1}, {"drag", 107}};
    for (const auto &act : actions) {
        Type("PBREAK.RESet");
        for (const char *line : {"PBREAK.Set 1. t.cmm", "PBREAK.Set 2. t.cmm", "PBREAK.Set 3. t.cmm"})
            Type(line);
        a->poll();
        b->poll();
        SelectRow(a, 1);
        SelectRow(b, 1);
        // Typed delete: a's row 1 record is freed.
        Type("PBREAK.Delete 2. t.cmm");
        Event(a, act.code, 3, 1);
        EXPECT_EQ(a->rows->count, 3u) << act.what;
        // Deleted through the other window: b's rows still hold it.
        SelectRow(a, 1);
        Event(a, 18, 3, 1);
        Event(b, act.code, 3, 1);
        EXPECT_EQ(b->rows->count, 2u) << act.what;
    }
    // The row menu's commands after a delete behind the list's back.
    Type("PBREAK.RESet");
    Type("PBREAK.Set 1. t.cmm");
    Type("PBREAK.Set 2. t.cmm");
    a->poll();
    SelectRow(a, 1);
    Type("PBREAK.Delete 2. t.cmm");
    EXPECT_FALSE(a->onMenuCommand(PBREAK_ROW_MENU_ID, PBREAK_MENU_DISABLE));
    EXPECT_EQ(a->selectedBreakpoint(), nullptr);
    Type("PBREAK.RESet");
    EXPECT_EQ(a->getDragText(false), false);
    EXPECT_EQ(Draw(a), 1);
    EXPECT_EQ(a->rowCount, 0);
}

// Each PBREAK.List opens another window; a list shows no freed record when
// drawn after PBREAK.RESet freed every record, the quick slot included.
TEST_F(PbreakDialogTest, EveryListCommandOpensAWindow)
{
    Type("PBREAK.Set 1. t.cmm");
    ASSERT_NE(OpenList(), nullptr);
    ASSERT_NE(OpenList(), nullptr);
    EXPECT_EQ(ListDialogs().size(), 2u);
    Type("PBREAK.RESet");
    for (CPBreakListDlg *d : ListDialogs()) {
        EXPECT_EQ(Draw(d), 1);
        EXPECT_EQ(d->rowCount, 0);
    }
}

} // namespace
