// Element lists drawn into a window's cells: what each kind puts where, the
// clearing of the region and the elements left out.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "tests/dialogs/element_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using displaytest::DisplayHost;

namespace {

struct Drawn {
    DisplayHost display{88};
    WinRecord *w = nullptr;
    std::vector<ElementRecord> list;

    explicit Drawn(std::vector<ElementRecord> records) : list(std::move(records))
    {
        list.emplace_back();
        w = display.Open(40, 10);
        w->elements = list.data();
        WIN_Current = w;
        DLG_DrawWindowElements();
    }
    uint32_t CellAt(int col, int row) const { return w->body[size_t(row) * size_t(w->bufCols) + size_t(col)]; }
    char Char(int col, int row) const { return char(CellAt(col, row) & 0xFF); }
    std::string Text(int col, int row, int n) const
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += Char(col + i, row);
        return s;
    }
};

TEST(DrawElements, TreeButtonShowsItsOpenState)
{
    struct Case {
        uint8_t byte;
        uint32_t value;
        char sign;
    } cases[] = {{0, 1, '-'}, {1, 0, '-'}, {0, 0, '+'}};
    for (const Case &c : cases) {
        uint8_t state = c.byte;
        ElementRecord tree = El(49, 3, 2, 4, 2, nullptr, c.value);
        tree.variable = &state;
        Drawn d({tree});
        EXPECT_EQ(d.CellAt(3, 2), uint32_t(DSP_Host.glyphOpen) | 0x60u);
        EXPECT_EQ(d.Char(4, 2), c.sign) << int(c.byte) << " " << c.value;
        EXPECT_EQ(d.CellAt(4, 2) & 0xFFFFFF00u, 0x2006800u);
    }
}

TEST(DrawElements, LinesCaptionsAndBoxes)
{
    Drawn d({El(0, 1, 0, 12, 0, " Title  rest"), El(0, 1, 1, 12, 1, "\vvertical"), El(4, 0, 3, 8, 6, "Box")});
    EXPECT_EQ(d.Char(1, 0), 20);
    EXPECT_EQ(d.Text(2, 0, 5), "Title");
    EXPECT_EQ(d.Char(12, 0), 22);
    EXPECT_EQ(d.CellAt(1, 0) & 0xFF00u, 0x6E00u);
    EXPECT_EQ(d.CellAt(1, 1), 0x6020u) << "a vertical line draws nothing";
    EXPECT_EQ(d.Char(0, 3), 1);      // the box's corners
    EXPECT_EQ(d.Text(1, 3, 3), "Box");
    EXPECT_EQ(d.Char(8, 3), 3);
    EXPECT_EQ(d.Char(0, 6), 16);
    EXPECT_EQ(d.Char(8, 6), 18);
}

// A sub-dialog's list is drawn at its position; markers and tab boxes
// show one glyph ten columns on; an element beyond the window is left out
// and the rest of the region is blank.
TEST(DrawElements, NestedListsMarkersAndClipping)
{
    static const ElementRecord nested[] = {El(17, 1, 0, 5, 0, "in", 0), ElementRecord{}};
    ElementRecord sub = El(53, 10, 4, 20, 4);
    sub.nested = nested;
    Drawn d({sub, El(6, 0, 7, 1, 7), El(17, 0, 200, 5, 200, "far")});
    EXPECT_EQ(d.Text(11, 4, 2), "in");
    EXPECT_EQ(d.CellAt(10, 7), uint32_t(DSP_Host.glyphField) | 0x6E00u);
    EXPECT_EQ(d.CellAt(0, 7), 0x6020u);
    EXPECT_EQ(d.CellAt(39, 9), 0x6020u);
}

} // namespace
