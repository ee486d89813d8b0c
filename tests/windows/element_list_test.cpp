// Element lists: layout in cells, drawing of range bars and check boxes, the
// element under the pointer and element actions.
#include "tests/windows/display_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/main.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using displaytest::DisplayHost;

// Declared outside the unnamed namespace, since inside it the name would get internal linkage and
// not refer to the program's module.
extern DeviceModule BASE_Module;

namespace {

struct Placed {
    int col, row;
    bool operator==(const Placed &) const = default;
};
// Filled by RecordDraw in drawing order. A test clears it before each walk it wants to check.
std::vector<Placed> Drawn;

// Stands in for a real draw routine and logs where the walk had put the output cursor, so
// positions include the window origin.
void RecordDraw(const ElementRecord *)
{
    Drawn.push_back({WIN_Out.cursorCol, WIN_Out.cursorRow});
}

constexpr uint32_t kRel = DLG_PLACE_RELATIVE;
constexpr uint32_t kNext = DLG_PLACE_NEXT_LINE;

// The extents are right and bottom edges when the position is absolute, but sizes when it is
// relative. A default ElementRecord, not one made here, ends a list.
ElementRecord Item(uint32_t cls, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    ElementRecord r;
    r.classWord = cls;
    r.x = x;
    r.y = y;
    r.xExtent = w;
    r.yExtent = h;
    r.draw = RecordDraw;
    return r;
}

// A window whose data region is the output target, cursor at (2, 3).
WinRecord *Target(DisplayHost &display)
{
    WinRecord *w = display.Open(60, 30);
    WIN_Current = w;
    WIN_SelectRegion(WIN_REGION_DATA);
    // With an origin other than zero, an expected position shows whether the walk added it: an
    // item at (1, 2) must be drawn at (3, 5).
    WIN_GotoXY(2, 3);
    return w;
}

TEST(ElementLayout, PlacementModesAndRunningEdges)
{
    // Expected values are in output coordinates, origin (2, 3) included. In the relative case the
    // first item ends at column 2 + 4 = 6, so offset 1 starts the second at 6 + 1 + 1 = 8, and
    // width 3 ends it at 8 + 3 - 1 = 10. The negative case holds -2 in the low 30 bits: 11 + 1 - 2
    // = 10.
    struct Case {
        const char *what;
        std::vector<ElementRecord> list;
        uint32_t mask;
        std::vector<Placed> drawn;
        int right, bottom;
    } cases[] = {
        {"absolute", {Item(1, 1, 2, 5, 4)}, 1, {{3, 5}}, 7, 7},
        {"relative to the previous record", {Item(1, 0, 0, 4, 0), Item(1, kRel | 1, kRel | 0, 3, 2)}, 1,
         {{2, 3}, {8, 4}}, 10, 5},
        {"a negative relative offset", {Item(1, 5, 0, 9, 0), Item(1, kRel | 0x3FFFFFFEu, 0, 3, 0)}, 1,
         {{7, 3}, {10, 3}}, 12, 3},
        {"first on the next line starts on the origin row", {Item(1, 0, kNext, 3, 1), Item(1, 0, kNext, 3, 0)}, 1,
         {{2, 3}, {2, 5}}, 5, 5},
        {"class mask skips records", {Item(2, 0, 0, 3, 0), Item(1, 4, 1, 6, 1)}, 1, {{6, 4}}, 8, 4},
        {"skip modes", {Item(1, 0x80000000u, 0, 3, 0), Item(1, 0, 0x80000000u, 3, 0), Item(1, 1, 1, 2, 1)}, 1,
         {{3, 4}}, 4, 4},
        {"nothing of the class resets the edges", {Item(2, 0, 0, 3, 0)}, 1, {}, 0, 0},
    };
    for (auto &c : cases) {
        DisplayHost display(88);
        Target(display);
        // The walk gets a bare pointer and no length, so the empty record has to end the list.
        c.list.push_back(ElementRecord{});
        Drawn.clear();
        // Starting values that no case expects. The last case draws nothing and must still bring
        // both edges back to 0.
        WIN_ElementRight = 40;
        WIN_ElementBottom = 1;
        WIN_ElementClassMask = c.mask;
        WIN_DrawItemList(c.list.data());
        EXPECT_EQ(Drawn, c.drawn) << c.what;
        EXPECT_EQ(WIN_ElementRight, c.right) << c.what;
        EXPECT_EQ(WIN_ElementBottom, c.bottom) << c.what;
    }
    // The mask is a global shared with the other tests, so it goes back to accepting all classes.
    WIN_ElementClassMask = 0xFFFFFFFFu;
}

TEST(ElementLayout, SubListsAndThePointer)
{
    DisplayHost display(88);
    Target(display);
    ElementRecord inner[] = {Item(1, 0, 0, 1, 0), Item(1, 3, 1, 5, 1), ElementRecord{}};
    ElementRecord outer[] = {Item(1, 0, 0, 9, 0), Item(1, 10, 2, 20, 4), ElementRecord{}};
    // The container draws nothing itself. Its position becomes the origin of the inner list, so
    // the inner item at (3, 1) lands at (2 + 10 + 3, 3 + 2 + 1) = (15, 6).
    outer[1].draw = nullptr;
    outer[1].subList = inner;
    Drawn.clear();
    WIN_DrawItemList(outer);
    EXPECT_EQ(Drawn, (std::vector<Placed>{{2, 3}, {12, 5}, {15, 6}}));
    // Pointer positions are relative to the content, without the (2, 3) origin. (18, 4) lies
    // within the container's own extent and (12, 2) between its two items, and neither finds an
    // element.
    const struct {
        int col, row;
        const ElementRecord *found;
    } points[] = {{4, 0, &outer[0]}, {10, 2, &inner[0]}, {14, 3, &inner[1]}, {18, 4, nullptr}, {12, 2, nullptr},
                  {30, 0, nullptr}};
    for (const auto &p : points) {
        WIN_Pointer.contentCol = p.col;
        WIN_Pointer.contentRow = p.row;
        EXPECT_EQ(DLG_ElementAtPointer(outer, 1), p.found) << p.col << "," << p.row;
    }
    // The same lists as elements: the sub-dialog is not counted itself.
    for (ElementRecord &r : inner)
        r.kind = r.classWord != 0 ? 9 : 0;
    outer[0].kind = 9;
    outer[1].kind = 53;
    outer[1].nested = inner;
    // Indexes count from 0 in walk order and go into the nested list: outer[0] is 0, inner[0] is 1
    // and inner[1] is 2, so 3 is past the end.
    EXPECT_EQ(DLG_FindElementByIndex(nullptr, outer, 1, 2), &inner[1]);
    EXPECT_EQ(DLG_FindElementByIndex(nullptr, outer, 1, 3), nullptr);
}

// --- Drawing -----------------------------------------------------------------------------

int RangeA = 0, RangeB = 0;

// A value operation for range bars: the return value is the lower end and state receives the upper
// end.
int RangeValue(const ElementRecord *, char *, int *state, const char *)
{
    *state = RangeB;
    return RangeA;
}

// The ten cells of a range bar as '#' (glyph) and '.' (blank).
std::string BarCells(WinRecord *w)
{
    // Only the character byte is compared, so the colour of the cells does not matter here.
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += (w->body[size_t(i)] & 0xFF) == 5 ? '#' : '.';
    return s;
}

TEST(ElementDraw, RangeBarCells)
{
    // The scale ends at 200: 0 to 200 fills all ten cells, and an upper end of 250 draws the same
    // as 200. An empty range is blank at 0 and at 1 but still marks the last cell at 200.
    const struct {
        int a, b;
        const char *cells;
    } cases[] = {
        {100, 101, "....#....."}, {0, 0, ".........."}, {0, 200, "##########"}, {1, 1, ".........."},
        {1, 2, ".#........"}, {199, 200, "........##"}, {200, 200, ".........#"}, {200, 250, ".........#"},
        {50, 120, "..####...."},
    };
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = Target(display);
        // BarCells reads the first ten cells of the body, so the bar must start in the top left
        // corner.
        WIN_GotoXY(0, 0);
        ElementRecord bar;
        bar.classWord = 1;
        bar.value = RangeValue;
        RangeA = c.a;
        RangeB = c.b;
        WIN_DrawElemRangeBar(&bar, 0);
        EXPECT_EQ(BarCells(w), c.cells) << c.a << ".." << c.b;
    }
}

TEST(ElementDraw, CheckBoxesFollowTheMaskedVariable)
{
    // The low byte of the mask selects bits of the variable, and 0x100 inverts the answer. With
    // 0x106, a variable of 4 shares a bit with 6 and shows unchecked, while 1 shares none and
    // shows checked.
    const struct {
        uint32_t mask;
        uint8_t variable;
        bool checked;
    } cases[] = {{0x01, 1, true}, {0x01, 2, false}, {0x101, 0, true}, {0x101, 1, false}, {0x106, 4, false}, {0x106, 1, true}};
    for (const auto &c : cases) {
        DisplayHost display(88);
        WinRecord *w = Target(display);
        WIN_GotoXY(0, 0);
        uint8_t variable = c.variable;
        ElementRecord box;
        box.classWord = 1;
        box.kind = 1;
        box.xExtent = 6;
        box.text = "[icon]Opt";
        box.mask = c.mask;
        box.variable = &variable;
        WIN_DrawElemCheckbox(&box, 0);
        // The whole cell is compared, colour byte 0x60 and character 0x1F, and only a checked box
        // may have it in column 0.
        EXPECT_EQ(w->body[0] == 0x601F, c.checked) << std::hex << c.mask << " " << int(c.variable);
        EXPECT_EQ(char(w->body[1] & 0xFF), 'O') << "the bracketed icon part is skipped";
        // The glyph for the state stands in the column given by xExtent, here 6.
        EXPECT_EQ(w->body[6] & 0xFF, c.checked ? DSP_Host.glyphChecked : DSP_Host.glyphUnchecked);
    }
}

// --- Actions -------------------------------------------------------------------------------

uint8_t Flag = 0;
std::vector<std::string> Names;

// Leaves its parsed argument in Flag, which is how the tests see that a command ran and whether it
// got ON or OFF.
void FlagCommand(uint64_t)
{
    CBF_ParseOnOff(&Flag);
    CBF_EndOfCommand();
}

void NameCommand(uint64_t)
{
    char text[64];
    CBF_ParseString("<name>", text, sizeof text, 0);
    CBF_EndOfCommand();
    // Logs the name only on real execution, so entering the handler for any other purpose adds
    // nothing to Names.
    if (CBF_IsExecuting())
        Names.push_back(text);
}

// Put in place of the BASE_Module table for the length of a test, so that element commands find
// FLAG and NAME. The empty entry ends the table.
CmdEntry ActionTable[] = {
    {.kindFlags = CMD_INCLUDE, .display = " devices ", .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_TRIE | CMD_F_HIDDEN},
    {.kindFlags = CMD_COMMAND, .shortName = "FLAG", .display = "  FLAG   ", .handler = FlagCommand},
    {.kindFlags = CMD_COMMAND, .shortName = "NAME", .display = "  NAME   ", .handler = NameCommand},
    {},
};

// Gives the library's click handler the signature of the window's event callback, so a dispatched
// event reaches the element list.
int ClickEvent(WinRecord *w, int code)
{
    return WIN_HandleElementClick(w, code);
}

// Replaces the command text in the caller's buffer and answers 1, which lets the changed text run.
int ChangeText(const ElementRecord *, char *text, int *, const char *)
{
    std::strcpy(text, "FLAG OFF");
    return 1;
}

// Answers 0, which stops the command although its text is valid.
int Refuse(const ElementRecord *, char *, int *, const char *)
{
    return 0;
}

TEST(ElementAction, ClickedElementsRunTheirCommands)
{
    // The table is global, so it is saved here and put back at the end. The inner block destroys
    // the display while the test table is still in place.
    CmdEntry *saved = BASE_Module.table;
    BASE_Module.table = ActionTable;
    {
        DisplayHost display(88);
        WinRecord *w = display.Open(20, 5);
        uint8_t variable = 1;
        // Five records are filled in below; the sixth stays empty and ends the list.
        ElementRecord list[6];
        list[0].classWord = 1, list[0].kind = 1, list[0].commandText = "FLAG", list[0].mask = 1, list[0].variable = &variable;
        list[1].classWord = 1, list[1].kind = 2, list[1].commandText = "FLAG ON";
        // The trailing space separates the command from the typed text that is appended to it,
        // giving "NAME xyz".
        list[2].classWord = 1, list[2].kind = 5, list[2].commandText = "NAME ";
        list[3].classWord = 1, list[3].kind = 2, list[3].commandText = "FLAG ON", list[3].value = ChangeText;
        list[4].classWord = 1, list[4].kind = 2, list[4].commandText = "FLAG ON", list[4].value = Refuse;
        w->elements = list;
        w->cb.event = ClickEvent;
        // Sends one event through the real queue and dispatcher. Clearing first makes sure that
        // the event taken is the one just appended. Words passed in extra replace the whole click
        // event, index included.
        auto click = [&](int index, std::vector<uint16_t> extra = {}) {
            std::vector<uint16_t> words = {0x620A, uint16_t(w->slot), uint16_t(index)};
            if (!extra.empty())
                words = extra;
            WIN_ClearEventQueue();
            WIN_AppendEvents(words.data(), int(words.size()));
            WIN_TakeNextEvent();
            MAIN_DispatchEvent();
        };
        Flag = 1;
        click(0);
        EXPECT_EQ(Flag, 0) << "a checked box runs its command with OFF";
        // The command writes Flag and not the box's variable, so the test changes the variable
        // itself to get an unchecked box.
        variable = 0;
        click(0);
        EXPECT_EQ(Flag, 1) << "an unchecked one with ON";
        Flag = 0;
        click(1);
        EXPECT_EQ(Flag, 1) << "a button runs its command";
        // An input field's text arrives with event 0x6211 kind 1.
        Names.clear();
        // The text is packed two characters to a word, low byte first, so three characters take
        // two words.
        click(0, {0x6211, uint16_t(w->slot), 3, 0, 1, 2, 'x' | 'y' << 8, 'z'});
        EXPECT_EQ(Names, std::vector<std::string>{"xyz"});
        click(3);
        EXPECT_EQ(Flag, 0) << "the callback changed the text that runs";
        // Flag starts at 1 here, although the command text is FLAG ON, so what this step can show
        // is that Refuse did not turn it off.
        Flag = 1;
        click(4);
        EXPECT_EQ(Flag, 1) << "a callback answering 0 runs nothing";
        click(9);
        EXPECT_EQ(Flag, 1) << "an index past the list does nothing";
        // The window keeps the index from the event even though no element matches it.
        EXPECT_EQ(w->elementIndex, 9);
    }
    BASE_Module.table = saved;
}

// A left press in the cells of a character window runs the box or button
// drawn there; an input field, a text and the space between run nothing.
TEST(ElementAction, APressOnADrawnButtonRunsIt)
{
    CmdEntry *saved = BASE_Module.table;
    BASE_Module.table = ActionTable;
    {
        DisplayHost display(88);
        WinRecord *w = display.Open(20, 5);
        ElementRecord list[5];
        // Columns 2 to 5 and 8 to 11 of row 1; an input field and a text below.
        list[0].classWord = 1, list[0].kind = 2, list[0].x = 2, list[0].xExtent = 5, list[0].y = 1,
        list[0].yExtent = 1, list[0].commandText = "FLAG ON";
        list[1].classWord = 1, list[1].kind = 2, list[1].x = 8, list[1].xExtent = 11, list[1].y = 1,
        list[1].yExtent = 1, list[1].commandText = "FLAG OFF";
        list[2].classWord = 1, list[2].kind = 5, list[2].x = 0, list[2].xExtent = 9, list[2].y = 3,
        list[2].yExtent = 3, list[2].commandText = "NAME ";
        list[3].classWord = 1, list[3].kind = 0, list[3].x = 12, list[3].xExtent = 19, list[3].y = 3,
        list[3].yExtent = 3, list[3].text = "label";
        w->elements = list;
        w->cb.event = ClickEvent;
        // For a hit, flagBefore is the opposite of what the button sets. The misses start at 0, so
        // a wrong hit on the first button would show as 1.
        const struct {
            int col, row;
            int flagBefore, flagAfter;
        } cases[] = {
            {2, 1, 0, 1},  // the first button's left edge
            {5, 1, 0, 1},  // its right edge
            {1, 1, 0, 0},  // one before it
            {6, 1, 0, 0},  // one past it
            {8, 1, 1, 0},  // the second button
            {3, 0, 0, 0},  // the row above
            {3, 2, 0, 0},  // the row below
            {4, 3, 0, 0},  // an input field waits for its text
            {14, 3, 0, 0}, // a text
        };
        for (const auto &c : cases) {
            Flag = c.flagBefore;
            Names.clear();
            // Events carry pixels, so the middle of the cell is used. The edge cases then test
            // whole columns and do not depend on rounding at a cell border.
            const int x = c.col * w->cellW + w->cellW / 2, y = c.row * w->cellH + w->cellH / 2;
            // Both actions go to the same point, and the results are checked after the pair.
            for (uint16_t action : {2, 3}) {
                std::vector<uint16_t> words = {0x620B, uint16_t(w->slot), action, uint16_t(x), uint16_t(y)};
                WIN_ClearEventQueue();
                WIN_AppendEvents(words.data(), int(words.size()));
                WIN_TakeNextEvent();
                MAIN_DispatchEvent();
            }
            EXPECT_EQ(Flag, c.flagAfter) << c.col << "," << c.row;
            // Pressing the input field must not run NAME with an empty argument.
            EXPECT_TRUE(Names.empty()) << c.col << "," << c.row;
        }
    }
    BASE_Module.table = saved;
}

// The records of an item list hold their draw routine where dialog
// records hold their value operation: a press on an item-list button runs
// its command and never calls the draw routine as a value operation.
int DrawnAsValue = 0;
// Counts its calls, so the test can tell if the action code runs this routine while looking for a
// value operation.
void CountingDraw(const ElementRecord *)
{
    ++DrawnAsValue;
}

TEST(ElementAction, AnItemListButtonRunsItsCommandNotItsDrawRoutine)
{
    CmdEntry *saved = BASE_Module.table;
    BASE_Module.table = ActionTable;
    {
        DisplayHost display(88);
        // Static storage keeps the records and the variable valid for as long as the window points
        // to them.
        static ElementRecord list[3];
        list[0] = DLG_RowItem(2, 2, 1, 4, CountingDraw);
        list[0].commandText = "FLAG ON";
        list[1] = DLG_RowItem(1, 8, 1, 4, CountingDraw);
        list[1].commandText = "FLAG";
        list[1].mask = 1;
        static uint8_t variable = 0;
        list[1].variable = &variable;
        WinRecord *w = WIN_ShowElementListWindow(0, 1, list);
        ASSERT_NE(w, nullptr);
        Flag = 0;
        // Reset after the window is shown, because showing it may already have drawn the items.
        DrawnAsValue = 0;
        ASSERT_EQ(WIN_RunElementAction(w, &list[0]), 1);
        EXPECT_EQ(Flag, 1);
        EXPECT_EQ(DrawnAsValue, 0);
        // Flag is 1 from the button before, so the OFF sent by the checked box is visible as a
        // change to 0.
        variable = 1;
        ASSERT_EQ(WIN_RunElementAction(w, &list[1]), 1);
        EXPECT_EQ(Flag, 0) << "a checked box runs its command with OFF";
        EXPECT_EQ(DrawnAsValue, 0);
        WIN_Close(w);
    }
    BASE_Module.table = saved;
}

TEST(ElementMeasure, ContentSizeFromTheLayout)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    // With absolute positions the extents are the last column and row, counted from 0. The largest
    // are 12 and 6, so the size is 13 by 7.
    ElementRecord list[] = {Item(1, 0, 0, 12, 0), Item(1, 0, 3, 5, 6), ElementRecord{}};
    w->elements = list;
    WIN_MeasureElements(w);
    EXPECT_EQ(w->contentWidth, 13);
    EXPECT_EQ(w->contentHeight, 7);
    ElementRecord empty[] = {ElementRecord{}};
    w->elements = empty;
    WIN_MeasureElements(w);
    // An empty list leaves the width from the previous measurement in place.
    EXPECT_EQ(w->contentWidth, 13);
    // The lists are locals that go away before the display does, so the window must not keep
    // pointing to them.
    w->elements = nullptr;
}

// Every placement mode of the second element, after an absolute one at
// (2, 1)-(4, 1): the size the window is given and the rectangle the pointer
// finds must be the same placement. Mode 3 (11) places after the previous
// edge on both axes; only mode 2 (10) leaves the element out.
TEST(ElementPlacement, SizeAndPointerAgreeInEveryMode)
{
    constexpr uint32_t kAfter = 0xC0000000u, kLeftOut = 0x80000000u;
    // Offsets are 30 bits wide, below the two mode bits, so -1 has to be cut to that width before
    // a mode is added.
    const uint32_t minusOne = uint32_t(-1) & 0x3FFFFFFFu;
    // The first element ends at column 4. Relative with offset 2 and width 3 covers 4 + 1 + 2 = 7
    // to 7 + 3 - 1 = 9. Mode 3 starts right after the edge at 5 and adds the extent in full,
    // ending at 5 + 3 = 8. Rows follow the same rules from row 1.
    const struct {
        const char *what;
        uint32_t x, xExtent, y, yExtent;
        // When false, the rectangle that follows is where the element would have been, and the
        // pointer must find nothing there.
        bool placed;
        int left, top, right, bottom;
    } cases[] = {
        {"x absolute, y absolute", 6, 9, 3, 4, true, 6, 3, 9, 4},
        {"x absolute, y relative", 6, 9, kRel | 1, 2, true, 6, 3, 9, 4},
        {"x absolute, y after", 6, 9, kAfter, 2, true, 6, 2, 9, 4},
        {"x relative, y absolute", kRel | 2, 3, 3, 4, true, 7, 3, 9, 4},
        {"x relative, y relative", kRel | 2, 3, kRel | 1, 2, true, 7, 3, 9, 4},
        {"x relative, y after", kRel | 2, 3, kAfter, 2, true, 7, 2, 9, 4},
        {"x after, y absolute", kAfter, 3, 3, 4, true, 5, 3, 8, 4},
        {"x after, y relative", kAfter, 3, kRel | 1, 2, true, 5, 3, 8, 4},
        {"x after, y after", kAfter, 3, kAfter, 2, true, 5, 2, 8, 4},
        {"x relative, negative offset", kRel | minusOne, 2, 3, 4, true, 4, 3, 5, 4},
        {"x relative, width 0 ends where it starts", kRel | 1, 0, 3, 4, true, 6, 3, 6, 4},
        {"y relative, height 0 ends where it starts", 6, 9, kRel | 1, 0, true, 6, 3, 9, 3},
        {"x left out", kLeftOut | 6, 9, 3, 4, false, 6, 3, 9, 4},
        {"y left out", 6, 9, kLeftOut | 3, 4, false, 6, 3, 9, 4},
    };
    DisplayHost display(88);
    WinRecord *w = display.Open(60, 30);
    WIN_Current = w;
    for (const auto &c : cases) {
        ElementRecord list[] = {Item(1, 2, 1, 4, 1), Item(1, c.x, c.y, c.xExtent, c.yExtent), ElementRecord{}};
        w->elements = list;
        WIN_MeasureElements(w);
        // A left-out element adds nothing, so the size is that of the first element alone: 4 + 1
        // columns and 1 + 1 rows.
        EXPECT_EQ(w->contentWidth, c.placed ? c.right + 1 : 5) << c.what;
        EXPECT_EQ(w->contentHeight, c.placed ? c.bottom + 1 : 2) << c.what;

        const ElementRecord *inside = c.placed ? &list[1] : nullptr;
        // Two opposite corners must hit, one step outside each of the four sides must miss, and
        // the first element must still be found.
        const struct {
            int col, row;
            const ElementRecord *found;
        } points[] = {{c.left, c.top, inside},          {c.right, c.bottom, inside},
                      {c.left - 1, c.top, nullptr},     {c.right + 1, c.bottom, nullptr},
                      {c.left, c.top - 1, nullptr},     {c.right, c.bottom + 1, nullptr},
                      {3, 1, &list[0]}};
        for (const auto &p : points) {
            // The running edges are globals that the measuring and earlier lookups may have
            // changed, so each lookup starts from zero.
            WIN_ElementRight = WIN_ElementBottom = 0;
            WIN_Pointer.contentCol = p.col;
            WIN_Pointer.contentRow = p.row;
            EXPECT_EQ(DLG_ElementAtPointer(list, 0xFFFFFFFFu), p.found) << c.what << " at " << p.col << "," << p.row;
        }
    }
    w->elements = nullptr;
}

// The size comes from the dialog walk: sub-dialogs and open tab pages
// count with their content, and a first element on the next line starts
// one line below the top.
TEST(ElementMeasure, TheSizeFollowsTheDialogWalk)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    ElementRecord inner[] = {Item(1, 0, 0, 3, 0), Item(1, 2, 4, 30, 6), ElementRecord{}};
    // Content is placed from the sub-dialog's position (1, 1). The inner item ending at (30, 6)
    // then ends at (31, 7), which gives the size 32 by 8 and goes well past the sub-dialog's own
    // extents.
    ElementRecord sub = Item(1, 1, 1, 2, 2);
    sub.kind = DLG_K_SUBDIALOG;
    sub.nested = inner;
    uint8_t shown = 1;
    ElementRecord pageContent[] = {Item(1, 0, 0, 17, 3), ElementRecord{}};
    ElementRecord page = Item(1, 0, 0, 0, 0);
    page.kind = DLG_K_TABPAGE;
    page.value = nullptr;
    page.text = "P";
    // The page counts as open because the selection variable holds 1, the same value as its mask.
    page.selection = &shown;
    page.mask = 1;
    page.pages = pageContent;
    ElementRecord pages[] = {page, ElementRecord{}};
    ElementRecord tabs = Item(1, 0, 0, 4, 1);
    tabs.kind = DLG_K_TABBOX;
    tabs.text = "T";
    tabs.pages = pages;
    // In the second case the element starts on row 1 and ends on row 1 + 2 = 3, so the height is
    // 4. In the tab case the page content ends at (17, 3) and the size is 20 by 7, so the content
    // sits 2 columns and 3 rows in.
    const struct {
        const char *what;
        std::vector<ElementRecord> list;
        int width, height;
    } cases[] = {
        {"a sub-dialog with its content", {Item(1, 0, 0, 4, 0), sub}, 32, 8},
        {"a first element on the next line", {Item(1, 0, kNext, 4, 2)}, 5, 4},
        {"an open tab page with its content", {tabs}, 20, 7},
    };
    for (const auto &c : cases) {
        std::vector<ElementRecord> list = c.list;
        list.push_back(ElementRecord{});
        // The pointer is taken after the end record is added, since push_back may move the
        // vector's storage.
        w->elements = list.data();
        WIN_MeasureElements(w);
        EXPECT_EQ(w->contentWidth, c.width) << c.what;
        EXPECT_EQ(w->contentHeight, c.height) << c.what;
    }
    w->elements = nullptr;
}

// An item whose width reaches the clip ends on the clip's right column; the
// next item is placed as if nothing stood left of it.
TEST(ElementLayout, AnExtentToTheClipRestartsTheRow)
{
    DisplayHost display(88);
    Target(display);
    const int clipRight = WIN_Out.clipRight;
    // An extent with both mode bits set reaches to the clip. The edge then counts as 0 for the
    // next item, so offset 1 puts it at column 0 + 1 + 1 = 2 and not beyond the clip.
    ElementRecord list[] = {Item(1, 0, 0, 0xC0000000u, 0), Item(1, kRel | 1, 1, 2, 1), ElementRecord{}};
    Drawn.clear();
    WIN_DrawItemList(list);
    EXPECT_EQ(Drawn, (std::vector<Placed>{{2, 3}, {2, 4}}));
    EXPECT_EQ(WIN_ElementRight, clipRight);
    WIN_Pointer.contentCol = clipRight;
    WIN_Pointer.contentRow = 0;
    WIN_ElementRight = WIN_ElementBottom = 0;
    EXPECT_EQ(DLG_ElementAtPointer(list, 1), &list[0]);
    // One column left of the second item, on its row, which shows that it does not start at column
    // 0 or 1.
    WIN_Pointer.contentCol = 1;
    WIN_Pointer.contentRow = 1;
    EXPECT_EQ(DLG_ElementAtPointer(list, 1), nullptr) << "the second item starts at column 2";
}

// In fine units the extent is halved across and quartered down before the
// edge becomes a size.
TEST(ElementMeasure, FineUnitsBecomeCells)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    ElementRecord list[] = {Item(1, 0, 0, 9, 7), ElementRecord{}};
    w->elements = list;
    const uint32_t flags = w->createFlags;
    // Bit 0x10000 switches the window to fine units. The edges 9 and 7 become 9 / 2 = 4 and 7 / 4
    // = 1, and adding one gives 5 by 2. Without the bit the same list measures 10 by 8.
    w->createFlags = flags | 0x10000;
    WIN_MeasureElements(w);
    EXPECT_EQ(w->contentWidth, 5);
    EXPECT_EQ(w->contentHeight, 2);
    w->createFlags = flags & ~0x10000u;
    WIN_MeasureElements(w);
    EXPECT_EQ(w->contentWidth, 10);
    EXPECT_EQ(w->contentHeight, 8);
    // Puts back the flags the window was opened with, before the display is torn down.
    w->createFlags = flags;
    w->elements = nullptr;
}

// A box whose height has both mode bits encloses the element above it: it
// ends on the line below that element's bottom.
TEST(ElementMeasure, EnclosingBoxEndsBelowWhatItHolds)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 5);
    // Offset -3 moves the box back over the element above: the top is 2 + 1 - 3 = 0 and the left
    // is 12 + 1 - 3 = 10.
    ElementRecord box = Item(1, kRel | (uint32_t(-3) & DLG_VALUE_MASK), kRel | (uint32_t(-3) & DLG_VALUE_MASK),
                             DLG_PLACE_MASK, DLG_PLACE_MASK);
    box.kind = DLG_K_BOX;
    ElementRecord list[] = {Item(1, 1, 1, 12, 2), box, ElementRecord{}};
    w->elements = list;
    WIN_MeasureElements(w);
    // The element above ends on row 2, so the box ends on row 3 and the height is 4.
    EXPECT_EQ(w->contentHeight, 4);
    w->elements = nullptr;
}

} // namespace
