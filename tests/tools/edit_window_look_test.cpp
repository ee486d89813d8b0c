// What the built-in editor window shows: a selection in the selected look of
// its cells' attribute (not the cursor's underline), and status marks that
// follow the buffer when it is saved from elsewhere.
#include "tests/tools/edit_fixture.h"

#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EditWindowLook : public EditorTest {
protected:
    // The attribute of a data cell after a draw of 10 columns by 3 rows.
    static uint32_t AttrAt(WinRecord *w, int column, int row)
    {
        const uint32_t cell = w->cells[size_t(row + w->fixedRows) * size_t(w->bufCols) +
                                       size_t(EDIT_GUTTER_COLUMNS + column)];
        return cell & ~0xFFu;
    }
    static void Draw(WinRecord *w)
    {
        w->view.visCols = w->view.shownCols + 10;
        w->view.visRows = w->view.shownRows + 3;
        WIN_AllocBuffer(w, 10, 3);
        WIN_Current = w;
        w->cb.draw(w);
    }
};

// The selection "bc" of "abcd" on the cursor's line and "x" on the next:
// both in the selected entry beside their own (attribute + 0x100), none
// underlined; the cursor's own cell keeps its underline.
TEST_F(EditWindowLook, ASelectionIsShownInTheSelectedLookNotUnderlined)
{
    File("s.txt") = "abcd\nxyz\n";
    ASSERT_EQ(Run("EDIT s.txt"), "");
    WinRecord *w = Editor();
    EditorState *e = EDIT_WindowEditor(w);
    ASSERT_NE(e, nullptr);
    e->cursorLine = 0;
    e->cursorColumn = 3;
    e->selStartLine = 0;
    e->selStartColumn = 1;
    e->selEndLine = 1;
    e->selEndColumn = 0;
    Draw(w);
    const struct {
        int column, row;
        uint32_t attr;
    } cases[] = {
        {0, 0, 0x2301C00},                            // "a": the cursor's line
        {1, 0, 0x2301C00 | 0x100},                    // "b": selected
        {2, 0, 0x2301C00 | 0x100},                    // "c": selected
        {3, 0, 0x2301C00 | 0x100 | 0x400000},         // "d": selected, the cursor's cell
        {0, 1, 0x2001C00 | 0x100},                    // "x": selected on the next line
        {1, 1, 0x2001C00},                            // "y": not
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttrAt(w, c.column, c.row), c.attr) << c.column << "," << c.row;
    EXPECT_EQ(EDIT_ATTR_SELECTED, 0x100u);
}

// Typed in, then saved by a command while the window does not own the
// selection: the next update's poll drops "(EDITED)" from the status.
TEST_F(EditWindowLook, TheEditedMarkGoesWithASaveFromElsewhere)
{
    File("a.txt") = "a\n";
    ASSERT_EQ(Run("EDIT a.txt"), "");
    WinRecord *w = Editor();
    w->cb.event(w, 256 + 'x');
    w->cb.poll(w);
    EXPECT_NE(std::string(w->statusText).find("(EDITED)"), std::string::npos) << w->statusText;
    WIN_Selection.owner = nullptr;
    w->statusChanged = false;
    ASSERT_EQ(Run("EDIT.SAVE a.txt"), "");
    EXPECT_EQ(File("a.txt"), "xa\n");
    w->cb.poll(w);
    EXPECT_EQ(std::string(w->statusText).find("(EDITED)"), std::string::npos) << w->statusText;
    EXPECT_TRUE(w->statusChanged) << "the host gets the new status";
    EXPECT_NE(std::string(w->statusText).find("col:    2"), std::string::npos) << w->statusText;
}

} // namespace
