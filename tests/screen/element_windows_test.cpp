// Element-list windows with the real core behind the real widgets: the
// window shows its rows whether it opens at its own size or at a place and
// size given before (WinPOS), and its scroll bars stand where the core put
// the view.
// Before Qt: its "slots" keyword would break the interpreter's header.
#include "instruments/pattern/pat.h"

#include "tests/screen/core_screen_fixture.h"

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace screentest {
namespace {

using screenqt::frame;

class ElementWindowTest : public CoreScreenTest {
protected:
    // Runs the lines, then lets the new window draw; its index.
    static int Open(std::initializer_list<const char *> lines) { return OpenWindow(lines, 4); }
};

// The number of colours in one cell of the painted content.
int CellColours(const QImage &image, const ScreenWinRecord &r, int col, int row)
{
    std::vector<QRgb> seen;
    for (int y = 0; y < int(r.cellHeight); ++y)
        for (int x = 0; x < int(r.cellWidth); ++x) {
            QRgb p = image.pixel(col * int(r.cellWidth) + x, row * int(r.cellHeight) + y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
        }
    return int(seen.size());
}

QScrollBar *Bar(int index, const char *name)
{
    QWidget *content = screenqt::ChildContent(index);
    return content ? content->parentWidget()->findChild<QScrollBar *>(name) : nullptr;
}

// The version window is an element list 82 columns wide and 12 rows high.
// Opened at its own size, or placed first (narrower or wider than its rows,
// with room below them), it shows its rows and keeps them up to date: the
// layout that brings the scroll bars in grows the content area for a moment,
// and the core then waits for the host to ask for the cells again.
TEST_F(ElementWindowTest, AnElementListShowsItsRowsAtItsOwnSizeAndWhenPlaced)
{
    struct Case {
        const char *place;   // a WinPOS line run first, or null
        int columns;         // the data columns the window shows
    };
    const Case cases[] = {
        {nullptr, 74},
        {"WinPOS 0. 0. 60. 12.", 60},
        {"WinPOS 0. 0. 90. 20.", 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place ? c.place : "own size");
        int index = c.place ? Open({"WinCLEAR", c.place, "VERSION"}) : Open({"WinCLEAR", "VERSION"});
        ASSERT_GE(index, 0);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
        EXPECT_EQ(r.widthCells, uint32_t(c.columns));
        std::vector<std::string> text = HostGridText(index);
        ASSERT_GT(text.size(), size_t(1));
        EXPECT_EQ(text[1].rfind("MICROPROCESSOR DEVELOPMENT SYSTEM", 0), 0u) << text[1];
        // Painted: the 'M' has ink on its ground; a blank of the row is one
        // colour.
        QImage image = screenqt::ChildContent(index)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GE(CellColours(image, r, 0, 1), 2);
        EXPECT_EQ(CellColours(image, r, 36, 1), 1);
        // The core is not left waiting for the host's word on what to send.
        EXPECT_FALSE(WIN_BySlot(index)->sizeChanged);
    }
}

// The bars stand where the view is: at the top left of the rows, the
// horizontal thumb as long as the shown columns against all 82; the
// vertical bar, with every row shown, goes.
TEST_F(ElementWindowTest, TheScrollBarsShowTheViewAtTheTopLeft)
{
    struct Case {
        const char *place;
        int maximum, page;   // the horizontal slider's last top and its page
    };
    const Case cases[] = {
        {nullptr, 8, 74},
        {"WinPOS 0. 0. 60. 12.", 22, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place ? c.place : "own size");
        int index = c.place ? Open({"WinCLEAR", c.place, "VERSION"}) : Open({"WinCLEAR", "VERSION"});
        ASSERT_GE(index, 0);
        QScrollBar *horizontal = Bar(index, "KV7HSCROLL");
        ASSERT_NE(horizontal, nullptr);
        EXPECT_EQ(horizontal->minimum(), 0);
        EXPECT_EQ(horizontal->value(), 0);
        EXPECT_EQ(horizontal->maximum(), c.maximum);
        EXPECT_EQ(horizontal->pageStep(), c.page);
        EXPECT_EQ(Bar(index, "KV7VSCROLL"), nullptr);
    }
}

// The row of a window's cells that starts with the text, or -1.
int RowStarting(int index, const std::string &text)
{
    std::vector<std::string> lines = HostGridText(index);
    for (size_t row = 0; row < lines.size(); ++row)
        if (lines[row].rfind(text, 0) == 0)
            return int(row);
    return -1;
}

// The cells of a row, from a column on, whose middle is painted in the
// highlight colour: a filled cell of a range bar reads '#', any other '.'.
std::string PaintedBar(int index, int row, int column, int cells)
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    QImage image = screenqt::ChildContent(index)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb highlight = screenqt::Pal(30).rgb();
    std::string bar;
    for (int i = 0; i < cells; ++i) {
        int x = (column + i) * int(r.cellWidth) + int(r.cellWidth) / 2;
        int y = row * int(r.cellHeight) + int(r.cellHeight) / 2;
        bar += image.pixel(x, y) == highlight ? '#' : '.';
    }
    return bar;
}

// The pattern state window's fill bar, ten cells after its label, with
// the real core drawing the cells and the real widgets painting them: as
// many cells are filled on the screen as the core's cells say, from an
// empty memory to a full one of 8192 entries.
TEST_F(ElementWindowTest, ThePatternFillBarPaintsItsLevel)
{
    struct Case {
        const char *program;   // compiled into the analyser's copy, or null for none
        int entries;
        const char *bar;       // the ten cells as painted
    };
    const Case cases[] = {
        {nullptr, 0, ".........."},
        {"; nothing set\n", 1, "#........."},
        {"RPT 4095.\nSET C:1\n", 4096, "#####....."},
        {"RPT 8190.\nSET C:1\n", 8191, "#########."},
        {"RPT 8191.\nSET C:1\n", 8192, "##########"},
    };
    PAT_InitCopy(PAT_ANALYZER);
    int index = OpenBy([] { PAT_ShowStateWindow(PAT_ANALYZER); }, 4);
    ASSERT_GE(index, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program ? c.program : "no program");
        if (c.program != nullptr) {
            ASSERT_TRUE(PAT_CompileFile(PAT_ANALYZER, c.program, std::strlen(c.program), "/work/fill.pat"));
        } else {
            PAT_Reset(PAT_ANALYZER);
        }
        ASSERT_EQ(PAT_EntryCount(PAT_ANALYZER), c.entries);
        for (int pass = 0; pass < 4; ++pass) {
            WIN_UpdateScreenTick();
            WaitAsTheCore(20);
        }
        const int row = RowStarting(index, "memory");
        ASSERT_GE(row, 0);
        EXPECT_EQ(PaintedBar(index, row, 12, 10), c.bar);
    }
    PAT_Reset(PAT_ANALYZER);
}

} // namespace
} // namespace screentest
