// The widget-free half of the dialog controls: the control and id a host
// kind makes, element rectangles, item lists, joined values, drag orders,
// bar fills and the area's scroll steps.
#include "host/screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// The far corner names the last half column and quarter line an element covers, so one is added
// before scaling: x2 = 9 gives (9 + 1) * 8 / 2 + 2 = 42 and y2 = 3 gives (3 + 1) * 20 / 4 + 2 =
// 22. The near corner is scaled as it stands, so x1 = 3 gives 3 * 8 / 2 + 2 = 14.
TEST(DialogGeometryTest, ElementRectanglesFromHalfColumnsAndQuarterLines)
{
    const ScreenDialogUnits u{.width = 8, .height = 20, .margin = 2};
    // The far corner comes first, in the argument order of SCREEN_ElementRect. Swapped pairs would
    // still compile, as all four are uint32_t.
    struct Case {
        uint32_t x2, y2, x1, y1;
        ScreenRect rect;
    } cases[] = {
        {9, 3, 0, 0, {.left = 2, .top = 2, .right = 42, .bottom = 22}},
        {0, 0, 0, 0, {.left = 2, .top = 2, .right = 6, .bottom = 7}},
        // Integer division of each edge on its own.
        {10, 6, 3, 1, {.left = 14, .top = 7, .right = 46, .bottom = 37}},
        // The widest number a record carries.
        {65535, 65535, 65534, 65534, {.left = 262138, .top = 327672, .right = 262146, .bottom = 327682}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_ElementRect(c.x2, c.y2, c.x1, c.y1, u), c.rect) << c.x2 << "," << c.y2 << "," << c.x1 << "," << c.y1;
}

// The plain rectangle of this element is 2, 2 to 42, 22, which kind 6 keeps. Kinds 1 and 2 gain 3
// pixels on the right only; kind 10 starts 2 pixels higher and ends 5 lower, so it is 27 high
// instead of 20.
TEST(DialogGeometryTest, CheckBoxesReachFurtherAndTheBoldEditIsTaller)
{
    const ScreenDialogUnits u{.width = 8, .height = 20, .margin = 2};
    screen::ReadDialogElement e;
    e.right = 9;
    e.bottom = 3;
    struct Case {
        uint8_t kind;
        ScreenRect rect;
    } cases[] = {
        {1, {.left = 2, .top = 2, .right = 45, .bottom = 22}},
        {2, {.left = 2, .top = 2, .right = 45, .bottom = 22}},
        {10, {.left = 2, .top = 0, .right = 42, .bottom = 27}},
        {6, {.left = 2, .top = 2, .right = 42, .bottom = 22}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_ControlRect(c.kind, e, u), c.rect) << "kind " << int(c.kind);
}

// The control class does not settle the id base: Edit has 8192 for kinds 6, 10 and 14 but 28672
// for 25 and 26. The entries 0 and 200 pin the fallback, a PushButton with base 24576 for a kind
// without an entry of its own.
TEST(DialogGeometryTest, EveryHostKindHasItsClassAndIdBase)
{
    using C = ScreenControl;
    struct Case {
        uint8_t kind;
        C control;
        uint16_t base;
    } cases[] = {
        {1, C::CheckBox, 24576},   {2, C::Radio, 24576},      {3, C::TwoState, 24576},  {4, C::Box, 4096},
        {5, C::InnerBox, 4096},    {6, C::Edit, 8192},        {7, C::Text, 4096},       {8, C::Bar, 4096},
        {9, C::DropDown, 16384},   {10, C::Edit, 8192},       {11, C::Text, 4096},      {12, C::Bar, 4096},
        {13, C::PushButton, 24576}, {14, C::Edit, 8192},      {15, C::MultiEdit, 8192}, {16, C::MultiEdit, 8192},
        {17, C::ListBox, 12288},   {18, C::ListBox, 12288},   {19, C::ListBox, 12288},  {20, C::Combo, 20480},
        {21, C::Combo, 20480},     {22, C::Picture, 4096},    {23, C::Combo, 20480},    {24, C::Combo, 20480},
        {25, C::Edit, 28672},      {26, C::Edit, 28672},      {27, C::Combo, 20480},    {28, C::Combo, 20480},
        {29, C::Combo, 20480},     {30, C::Combo, 20480},     {31, C::Bar, 4096},       {32, C::PushButton, 24576},
        {33, C::Switch, 24576},    {34, C::TabBar, 0},        {35, C::Tab, 24576},      {36, C::TextView, 4096},
        {37, C::PushButton, 24576}, {0, C::PushButton, 24576}, {200, C::PushButton, 24576},
    };
    for (const Case &c : cases) {
        ScreenControlKind k = SCREEN_ControlKindOf(c.kind);
        EXPECT_EQ(k.control, c.control) << "kind " << int(c.kind);
        EXPECT_EQ(k.idBase, c.base) << "kind " << int(c.kind);
    }
}

// The three flags overlap without implying one another: kind 30 carries all of them, 24 is a
// default that opens a list but does not commit on edit, and 27 only commits.
TEST(DialogGeometryTest, FlagsOfDefaultFieldsAndCombos)
{
    // Which kinds are the window's default edit field, post the byte 1 when
    // their list opens, and commit on every edit.
    std::vector<int> defaults, openers, committers;
    // The counter is an int because a uint8_t would wrap at 255 and never reach the limit; the
    // cast happens at the call.
    for (int kind = 0; kind < 256; ++kind) {
        ScreenControlKind k = SCREEN_ControlKindOf(uint8_t(kind));
        if (k.defaultEdit)
            defaults.push_back(kind);
        if (k.dropDownValue)
            openers.push_back(kind);
        if (k.commitOnEdit)
            committers.push_back(kind);
    }
    // Whole lists are compared, so a kind that gains a flag by mistake fails here just as one that
    // loses it. Kinds appear in ascending order because the loop pushes them that way.
    EXPECT_EQ(defaults, std::vector<int>({14, 16, 21, 24, 26, 28, 30}));
    EXPECT_EQ(openers, std::vector<int>({23, 24, 29, 30}));
    EXPECT_EQ(committers, std::vector<int>({27, 28, 29, 30}));
    EXPECT_TRUE(SCREEN_ControlKindOf(13).defaultButton);
    EXPECT_TRUE(SCREEN_ControlKindOf(18).dragList);
    EXPECT_TRUE(SCREEN_ControlKindOf(19).multiSelect);
}

// A lead byte 2 removes the whole item, other control bytes in front are stripped and the rest
// stays: "\x1Fy" becomes "y", while " z" keeps its blank. Empty text gives no items, yet the gap
// in "a,,b" is an empty item.
TEST(DialogGeometryTest, DropDownItemsHideByteTwoAndDropOtherLeadBytes)
{
    // Some texts are glued from two literals because a hex escape takes all hex digits that
    // follow: "\x05abc" in one piece would not be byte 5 and then "abc".
    struct Case {
        std::string text;
        Items items;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,,b", {"a", "", "b"}},
        {std::string("\x02,\x05") + "abc", {"abc"}},
        {std::string("x,\x02hidden,\x1Fy,") + " z", {"x", "y", " z"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_DropDownItems(c.text), c.items) << c.text;
    EXPECT_EQ(SCREEN_SplitItems(std::string("\x02") + ",b"), Items({"\x02", "b"})) << "list boxes keep every item";
}

TEST(DialogGeometryTest, JoinedValuesEndAtTheLastWholeItem)
{
    EXPECT_EQ(SCREEN_JoinItems({"a", "c"}), "a,c");
    EXPECT_EQ(SCREEN_JoinItems({}), "");
    EXPECT_EQ(SCREEN_JoinItems({"", ""}), ",");

    // 525 items of 7 bytes joined are 4199 bytes: all stay; one byte more
    // in the last item and it goes whole.
    Items items(525, "item000");
    // 525 * 7 bytes plus 524 commas make 4199, the longest result that is kept whole.
    std::string all = SCREEN_JoinItems(items);
    EXPECT_EQ(all.size(), 4199u);
    items.back() = "item0000";
    std::string cut = SCREEN_JoinItems(items);
    // The last item leaves together with its comma: 524 * 7 + 523 = 4191, which is 4199 - 8.
    EXPECT_EQ(cut.size(), 4199u - 8);
    EXPECT_EQ(cut.back(), '0');
    EXPECT_NE(cut.substr(cut.size() - 8), ",item0000");

    // A thousand selected items.
    Items thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.push_back("entry" + std::to_string(i));
    std::string joined = SCREEN_JoinItems(thousand);
    EXPECT_LE(joined.size(), 4199u);
    // Item i has i commas before it, so the comma count names the last item that fitted. Here 478
    // items take 4191 bytes and one more would need 4200, so the text ends in "entry477".
    EXPECT_EQ(joined.substr(joined.rfind(',') + 1), "entry" + std::to_string(std::count(joined.begin(), joined.end(), ',')))
        << "the last item is whole";
}

// The target is the place in the old list in front of which the item goes: 0 onto 2 lands before
// "c" and gives b, a, c. A target equal to the size appends; indices beyond these ranges leave the
// order alone. An item dropped on itself yields a list of that item only.
TEST(DialogGeometryTest, DragListOrders)
{
    const Items abc{"a", "b", "c"};
    struct Case {
        size_t dragged, target;
        Items order;
    } cases[] = {
        {2, 0, {"c", "a", "b"}},
        {0, 3, {"b", "c", "a"}}, // the drop place behind the last item
        {0, 2, {"b", "a", "c"}},
        {1, 1, {"b"}},           // dropped on itself
        {3, 0, {"a", "b", "c"}}, // nothing dragged
        {0, 4, {"a", "b", "c"}}, // past the drop place
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SCREEN_DragListOrder(abc, c.dragged, c.target), c.order) << c.dragged << " onto " << c.target;
    }
    EXPECT_EQ(SCREEN_JoinItems(SCREEN_DragListOrder(abc, 2, 0)), "c,a,b");
}

// The fill is width * level / 200 rounded down, so 10 at 199 gives 9, not 10. Levels outside 0 to
// 200 are clamped first, and 100 at level 1 still expects one pixel although the quotient is 0.5.
TEST(DialogGeometryTest, BarLevelsAreHalfPercentsUpTo200)
{
    struct Case {
        int width, level, filled;
    } cases[] = {
        {201, 100, 100}, {201, 0, 0},   {201, 200, 201}, {201, 201, 201}, {201, 1000, 201},
        {201, 1, 1},     {201, -5, 0},  {100, 1, 1},     {0, 100, 0},     {10, 199, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_BarFill(c.width, c.level), c.filled) << c.level << " on " << c.width;
    EXPECT_EQ(SCREEN_ClampLevel(200), 200);
    EXPECT_EQ(SCREEN_ClampLevel(201), 200);
}

// A page step keeps two cells in view, 100 - 2 * 20 = 60, but is no less than one cell: 30 gives
// 20. A page of 79 falls to 20, not 39, and a cell height of 0 leaves the full page of 50.
TEST(DialogGeometryTest, DialogAreaPagesAndClamps)
{
    struct Case {
        int page, cell, step;
    } cases[] = {{100, 20, 60}, {30, 20, 20}, {80, 20, 40}, {79, 20, 20}, {0, 20, 20}, {50, 0, 50}};
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_DialogPageStep(c.page, c.cell), c.step) << c.page << "/" << c.cell;
    EXPECT_EQ(SCREEN_ClampDialogScroll(-1, 400, 100), 0);
    // The arguments are position, content and page. The largest position is 400 - 100 + 1 = 301,
    // one past the plain difference.
    EXPECT_EQ(SCREEN_ClampDialogScroll(301, 400, 100), 301);
    EXPECT_EQ(SCREEN_ClampDialogScroll(302, 400, 100), 301);
    // Content shorter than the page cannot scroll, so the position falls back to 0 instead of a
    // negative limit.
    EXPECT_EQ(SCREEN_ClampDialogScroll(50, 80, 100), 0);
}


TEST(DialogGeometryTest, TabStripsRowTitleAndTabSizes)
{
    const ScreenDialogUnits u{.width = 8, .height = 20, .margin = 2};
    // Row y = H - 3 + H/2 - 9H/8; the title from W/2, 5 below the row,
    // its width and 1.5 cells rounded up to whole cells, 9H/8 - 2 high.
    const struct {
        ScreenDialogUnits units;
        bool titled;
        int titleWidth;
        // Label fields that an entry does not name keep their defaults, so an untitled strip must
        // leave them alone, even when a title width of 99 is passed.
        ScreenTabStripLayout layout;
    } cases[] = {
        {u, false, 0, {.rowY = 5, .firstTabX = 4}},
        {u, false, 99, {.rowY = 5, .firstTabX = 4}},
        {u, true, 36, {.rowY = 5, .labelX = 4, .labelY = 10, .labelWidth = 48, .labelHeight = 20, .firstTabX = 52}},
        {u, true, 37, {.rowY = 5, .labelX = 4, .labelY = 10, .labelWidth = 56, .labelHeight = 20, .firstTabX = 60}},
        {u, true, 0, {.rowY = 5, .labelX = 4, .labelY = 10, .labelWidth = 16, .labelHeight = 20, .firstTabX = 20}},
        {{.width = 6, .height = 16, .margin = 2}, true, 9,
         {.rowY = 3, .labelX = 3, .labelY = 8, .labelWidth = 18, .labelHeight = 16, .firstTabX = 21}},
    };
    // For the title of 37 pixels, 37 + 12 = 49 rounds up to seven cells, 56, and the first tab
    // follows at 4 + 56 = 60. A width of 36 makes exactly 48 and is not rounded further.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.titled << " " << c.titleWidth << " H " << c.units.height);
        EXPECT_EQ(SCREEN_LayoutTabStrip(c.units, c.titled, c.titleWidth), c.layout);
    }
    const struct {
        size_t length;
        bool icon;
        int width;
    } tabs[] = {{3, false, 32}, {0, false, 8}, {3, true, 56}, {63, false, 512}, {64, false, 512}};
    // A tab is one cell wider than its text, (3 + 1) * 8 = 32, and an icon adds three cells. The
    // length counts up to 63, so 63 and 64 both give 512.
    for (const auto &t : tabs)
        EXPECT_EQ(SCREEN_TabWidth(u, t.length, t.icon), t.width) << t.length << " " << t.icon;
    EXPECT_EQ(SCREEN_TabHeight(u), 27);
    EXPECT_EQ(SCREEN_TabBandHeight(u), 30);
    EXPECT_EQ(SCREEN_TabPageBottom(u, 100), 91);
}

} // namespace
