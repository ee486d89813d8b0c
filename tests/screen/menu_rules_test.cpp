// The menu build rules without widgets: accelerator texts, which entries a
// build keeps and with which record flags, the item sizes, the Edit menu's
// enabled items per target and where the popup text goes.
#include <gtest/gtest.h>

#include "host/screen/menu_build.h"
#include "host/screen/reader/display_reader.h"

#include <string>
#include <vector>

namespace {

// Hands menu descriptions, label texts and plain numbers to the SCREEN_ functions and compares the
// returned plans, sizes and rectangles with worked values, so no widget is ever created. The
// MenuBuild tests put their input together with Menu() and Item(); SCREEN_PlanMenu turns that tree
// into nodes, an accelerator list and a record count. Its first flag says whether there is an MDI
// area, its second whether visual styles are on. The other tests mostly run tables of cases and
// print the failing row, and no state passes from one test to the next.
struct AccelCase {
    const char *text;
    uint8_t flags;
    uint16_t key;
};

TEST(MenuAccelerators, TextsGiveFlagsAndKeys)
{
    // V is expected on every row, even for the empty text, so the flag does not tell whether a key
    // was found; a key of 0 does.
    constexpr uint8_t V = SCREEN_ACCEL_VIRTKEY, S = SCREEN_ACCEL_SHIFT, C = SCREEN_ACCEL_CONTROL,
                      A = SCREEN_ACCEL_ALT;
    // Function keys count up from 0x70: F12 is 0x70 + 11 = 0x7B and F19 is 0x70 + 18 = 0x82.
    // Letters and digits are their own character code.
    const AccelCase cases[] = {
        {"SHIFT+F12", V | S, 0x7B},
        {"CTRL+F1", V | C, 0x70},
        {"ALT+X", V | A, 'X'},
        {"F9", V, 0x78},
        {"F10", V, 0x79},
        {"F19", V, 0x82},
        {"F1X", V, 0x70},            // F1 and no digit: F1
        {"F0", V, 0},                // F and a digit below 1: no key
        {"FX", V, 0},                // F and no digit: no key
        {"F", V, 'F'},               // the letter alone
        {"CTRL+SHIFT+ALT+7", V | C | S | A, '7'},
        {"", V, 0},
        {"CTRL+", V | C, 0},
        {"+X", V, 0},
        {"CTRL-X", V, 'C'},        // a letter is the key, the rest ignored
    };
    for (const AccelCase &c : cases) {
        // The command, 600, must come back unchanged whatever the text holds, also when no key is
        // found.
        const ScreenAccelerator a = SCREEN_ParseAccelerator(c.text, 600);
        EXPECT_EQ(a.flags, c.flags) << c.text;
        EXPECT_EQ(a.key, c.key) << c.text;
        EXPECT_EQ(a.command, 600) << c.text;
    }
}

// A bar or popup of the given items, the items in one popup at the top.
screen::ReadMenu Menu(uint8_t mode, std::vector<screen::ReadMenuItem> items, uint8_t role = 0)
{
    screen::ReadMenu m;
    m.op = 20;
    m.mode = mode;
    screen::ReadMenuItem popup;
    // Kind 4 is the entry that carries children. Its id 1 comes back in a plan as command 512 + 1
    // = 513.
    popup.kind = 4;
    popup.id = 1;
    popup.code = role;
    popup.label = "&File";
    popup.children = std::move(items);
    m.items.push_back(std::move(popup));
    return m;
}

// The kind holds a base number with state bits added: on an item of base 2, 1 makes it the
// default, 32 checks it and 128 greys it. Role, overrides and children stay at their defaults and
// are set by the caller where needed.
screen::ReadMenuItem Item(uint8_t kind, uint32_t id, const std::string &label)
{
    screen::ReadMenuItem i;
    i.kind = kind;
    i.id = id;
    i.label = label;
    return i;
}

TEST(MenuBuild, ItemsKeepFlagsCommandsAndLabels)
{
    // Seven items go in: kinds 10 and 12 drop out, which leaves five, and the title's separator
    // makes six nodes.
    const ScreenMenuPlan plan = SCREEN_PlanMenu(Menu(1, {
                                                            Item(2 | 1, 7, "[:exit]E&xit,  alt+x"),
                                                            Item(2 | 32, 8, "Checked;F5"),
                                                            Item(3 | 128, 65535, "Stop"),
                                                            Item(16, 0, ""),
                                                            Item(9, 9, "Section"),
                                                            Item(10, 0, "ignored"),
                                                            Item(12, 0, "ignored too"),
                                                        }),
                                                false, false);
    ASSERT_TRUE(plan.bar);
    ASSERT_EQ(plan.items.size(), 1u);
    const ScreenMenuNode &file = plan.items[0];
    EXPECT_EQ(file.flags, 0u) << "the bar's own entries are no records";
    EXPECT_EQ(file.command, 513u);
    const std::vector<ScreenMenuNode> &c = file.children;
    ASSERT_EQ(c.size(), 6u) << "kinds 10 and 12 add nothing; the title brings a separator";
    EXPECT_EQ(c[0].command, 519u);
    EXPECT_EQ(c[0].label, "E&xit\tALT+X") << "the accelerator text after a tab, blanks skipped, upper case";
    EXPECT_EQ(c[0].icon, ":exit");
    EXPECT_EQ(c[0].flags, SCREEN_MI_TEXT | SCREEN_MI_BOLD);
    EXPECT_TRUE(c[0].isDefault);
    EXPECT_EQ(c[1].label, "Checked\tF5");
    EXPECT_TRUE(c[1].checked);
    EXPECT_FALSE(c[1].greyed);
    EXPECT_EQ(c[2].command, 208u) << "65535 stands for the stop command";
    EXPECT_TRUE(c[2].greyed);
    EXPECT_EQ(c[3].kind, ScreenMenuNode::Separator);
    EXPECT_EQ(c[3].flags, 0x800u);
    EXPECT_EQ(c[4].kind, ScreenMenuNode::Title);
    EXPECT_EQ(c[4].flags, 0x20100u);
    EXPECT_EQ(c[5].kind, ScreenMenuNode::Separator) << "a title is followed by a separator without visual styles";
    // Two labels show an accelerator text, yet only one accelerator is made: the comma in the Exit
    // label registers the key, while the semicolon in "Checked;F5" just becomes a tab.
    ASSERT_EQ(plan.accelerators.size(), 1u);
    EXPECT_EQ(plan.accelerators[0], (ScreenAccelerator{SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_ALT, 'X', 519}));

    const ScreenMenuPlan styled = SCREEN_PlanMenu(Menu(1, {Item(9, 9, "Section")}), false, true);
    EXPECT_EQ(styled.items[0].children.size(), 1u) << "with visual styles the title stands alone";
}

TEST(MenuBuild, SeparatorsAtTheBarsTopAreIgnoredSubmenusBelowAreRecords)
{
    // The submenu has no children of its own and still takes a record, flagged 0x10.
    screen::ReadMenu m = Menu(1, {Item(4, 20, "Deeper")});
    m.items.push_back(Item(16, 0, ""));
    const ScreenMenuPlan plan = SCREEN_PlanMenu(m, false, false);
    ASSERT_EQ(plan.items.size(), 1u);
    ASSERT_EQ(plan.items[0].children.size(), 1u);
    EXPECT_EQ(plan.items[0].children[0].flags, 0x10u);
    EXPECT_EQ(plan.records, 1) << "the bar's own entries take no record";

    // The same tree as a popup: now the File entry, the submenu in it and the separator take a
    // record each, 3 in all.
    screen::ReadMenu popup = m;
    popup.mode = 3;
    const ScreenMenuPlan p = SCREEN_PlanMenu(popup, false, false);
    ASSERT_EQ(p.items.size(), 2u) << "a popup keeps its separators";
    EXPECT_EQ(p.items[0].flags, 0x10u);
    EXPECT_EQ(p.records, 3);
}

TEST(MenuBuild, The96thAcceleratorMakesNoneAndKeepsItsComma)
{
    std::vector<screen::ReadMenuItem> items;
    // Ids 0 to 95 become commands 512 to 607. The keys repeat after ten items, and the repeats
    // still count towards the limit.
    for (int i = 0; i < 96; ++i)
        items.push_back(Item(2, uint32_t(i), "Item " + std::to_string(i) + ",CTRL+" + std::to_string(i % 10)));
    const ScreenMenuPlan plan = SCREEN_PlanMenu(Menu(1, items), false, false);
    ASSERT_EQ(plan.accelerators.size(), 95u);
    const auto &c = plan.items[0].children;
    EXPECT_EQ(c[94].label, "Item 94\tCTRL+4");
    EXPECT_EQ(c[95].label, "Item 95,CTRL+5");
    EXPECT_EQ(plan.accelerators[94].command, 512u + 94u);

    // A popup's labels keep their commas and make no accelerators.
    const ScreenMenuPlan popup = SCREEN_PlanMenu(Menu(3, {Item(2, 1, "A,CTRL+A")}), false, false);
    EXPECT_TRUE(popup.accelerators.empty());
    EXPECT_EQ(popup.items[0].children[0].label, "A,CTRL+A");
}

TEST(MenuBuild, BuildsStopAfterTheirTenThousandthItem)
{
    // With 10000, the File entry and its 9999 children use up the records exactly. With 10001
    // there are 10000 children; the last one is dropped and only tooMany tells the two builds
    // apart.
    for (int count : {10000, 10001}) {
        std::vector<screen::ReadMenuItem> items(size_t(count - 1), Item(2, 5, "x"));
        screen::ReadMenu m = Menu(3, std::move(items));   // the popup entry takes a record too
        const ScreenMenuPlan plan = SCREEN_PlanMenu(m, false, false);
        EXPECT_EQ(plan.records, 10000) << count;
        EXPECT_EQ(plan.tooMany, count == 10001) << count;
        EXPECT_EQ(plan.items[0].children.size(), 9999u) << count;
    }
}

TEST(MenuBuild, RolesBringTheHostsEditAndWindowItems)
{
    screen::ReadMenu m = Menu(1, {Item(2, 3, "Own")}, SCREEN_ROLE_EDIT);
    // The override is found by the host's own item name and replaces label and icon together.
    m.items[0].overrides = {{"Copy", "[:copy]&Kopieren"}};
    screen::ReadMenuItem window = Item(4, 2, "&Window");
    window.code = SCREEN_ROLE_WINDOW;
    window.children.push_back(Item(2, 4, "Clock"));
    m.items.push_back(window);
    const ScreenMenuPlan plan = SCREEN_PlanMenu(m, true, false);
    const auto &edit = plan.items[0].children;
    // Separators are left out here, so the comparison covers the order of the commands alone.
    std::vector<uint32_t> ids;
    for (const ScreenMenuNode &n : edit)
        if (n.kind == ScreenMenuNode::Item)
            ids.push_back(n.command);
    // The last one, 515, is the core's own item: 512 + 3.
    EXPECT_EQ(ids, (std::vector<uint32_t>{91, 89, 88, 90, 87, 104, 101, 102, 103, 94, 95, 84, 83, 85, 86, 515}))
        << "the host's items first, the core's after them";
    // The list above already demands commands 94 and 88, so these checks cannot be skipped
    // unnoticed.
    for (const ScreenMenuNode &n : edit) {
        if (n.command == 94) {
            EXPECT_TRUE(n.isDefault);
            EXPECT_EQ(n.flags, SCREEN_MI_TEXT | SCREEN_MI_BOLD);
        }
        if (n.command == 88) {
            EXPECT_EQ(n.label, "&Kopieren\tCtrl+C") << "an override keeps the accelerator text";
            EXPECT_EQ(n.icon, ":copy") << "icons are named as in labels";
        }
    }
    const auto &win = plan.items[1].children;
    // Four arrangement items, 97 to 100, then the core's Clock as 512 + 4 = 516, with no separator
    // between them.
    ASSERT_EQ(win.size(), 5u);
    EXPECT_EQ(win[0].command, 97u);
    EXPECT_EQ(win[3].command, 100u);
    EXPECT_EQ(win[4].command, 516u);
    EXPECT_EQ(plan.items[1].role, SCREEN_ROLE_WINDOW);

    const ScreenMenuPlan noMdi = SCREEN_PlanMenu(m, false, false);
    EXPECT_EQ(noMdi.items[1].children.size(), 1u) << "without an MDI area no arrangement items";
}

TEST(MenuBuild, LabelsAreCutAt4200Characters)
{
    EXPECT_EQ(SCREEN_SplitMenuText(std::string(4200, 'a')).first.size(), 4200u);
    EXPECT_EQ(SCREEN_SplitMenuText(std::string(4201, 'a')).first.size(), 4200u);
    // Blanks before the icon part stay in the label; only the bracketed part is taken out.
    EXPECT_EQ(SCREEN_SplitMenuText("  [:x]A;B"), (std::pair<std::string, std::string>{"  A\tB", ":x"}));
    // Without a closing bracket the whole rest is the icon name and the label is empty.
    EXPECT_EQ(SCREEN_SplitMenuText("[open"), (std::pair<std::string, std::string>{"", "open"}));
}

TEST(MenuItemSize, WidthsAndHeights)
{
    // A bold text counts 12/10 of its width in whole numbers, then 25 is added, and 10 more for a
    // submenu. So 100 gives 120 + 25 = 145, with a submenu 155, and 7 gives 84 / 10 = 8, then 33.
    struct W {
        int text;
        bool bold, submenu;
        int width;
    } widths[] = {
        {100, true, false, 145}, {100, false, false, 125}, {100, false, true, 135},
        {100, true, true, 155},  {7, true, false, 33},     {0, false, false, 25},
    };
    for (const W &w : widths)
        EXPECT_EQ(SCREEN_MenuItemWidth(w.text, w.bold, w.submenu), w.width) << w.text << w.bold << w.submenu;
    // A plain item takes the largest of its text height, the bar button minus 1 and 20. A title
    // looks only at its text and the title height: with a bar of 24 it stays at 14, where a plain
    // item would get 23.
    struct H {
        uint32_t flags;
        int text, bar, title, height;
    } heights[] = {
        {0x800, 16, 24, 0, 12},          // separator: half the bar button
        {0x100, 16, 24, 0, 23},          // the bar button minus 1
        {0x100, 16, 10, 0, 20},          // at least 20
        {0x100, 30, 24, 0, 30},
        {0x20100, 12, 24, 14, 14},       // titles: the title height, not 20
        {0x20100, 16, 24, 14, 16},
    };
    for (const H &h : heights)
        EXPECT_EQ(SCREEN_MenuItemHeight(h.flags, h.text, h.bar, h.title), h.height) << h.flags << " " << h.text;
}

struct EditCase {
    const char *name;
    ScreenEditState state;
    // Must be in ascending order, because the results are collected in the order of `all` and
    // compared as a whole list.
    std::vector<uint16_t> enabled;   // of 83 to 95 and 101 to 104
};

TEST(EditMenu, ItemsEnabledPerTarget)
{
    using T = ScreenEditState;
    const std::vector<uint16_t> all = {83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 101, 102, 103, 104};
    // 92 and 93 appear only in the editor row with find text: the command line row has find text
    // too and still leaves them out. 101 and 102 appear only in the two rows with 0x4000.
    const EditCase cases[] = {
        {"nothing to act on", {.target = T::None}, {87, 88, 89, 90, 91}},
        {"command line, nothing selected", {.target = T::CommandLine}, {83, 85, 86, 88}},
        {"command line with selection, undo and clipboard text",
         {.target = T::CommandLine, .hasSelection = true, .canUndo = true, .clipboardText = true, .findText = true},
         {83, 85, 86, 87, 88, 89, 90, 91}},
        {"editor", {.target = T::EditWindow, .kindFlags = 0x10}, {83, 85, 86, 88, 94, 95, 104}},
        {"editor with selection and find text",
         {.target = T::EditWindow, .kindFlags = 0x4010, .hasSelection = true, .findText = true},
         {83, 85, 86, 87, 88, 89, 92, 93, 94, 95, 101, 102, 104}},
        {"text window handling its own keys",
         {.target = T::TextWindow, .kindFlags = 0x2008},
         {87, 88, 89, 90, 91, 94, 103}},
        {"text window with 0x4000", {.target = T::TextWindow, .kindFlags = 0x4020}, {87, 88, 89, 90, 91, 94, 101, 102, 103}},
    };
    for (const EditCase &c : cases) {
        std::vector<uint16_t> got;
        for (uint16_t id : all)
            if (SCREEN_EditItemEnabled(id, c.state))
                got.push_back(id);
        EXPECT_EQ(got, c.enabled) << c.name;
    }
    // 0x0018 sets the editor's bit 0x0010 together with 0x0008, which the text window row above
    // uses, and the editor wins. 0x2000 alone names no target.
    EXPECT_EQ(SCREEN_EditTargetOf(0x0018), T::EditWindow);
    EXPECT_EQ(SCREEN_EditTargetOf(0x0040), T::TextWindow);
    EXPECT_EQ(SCREEN_EditTargetOf(0x2000), T::None);
}

TEST(PopupTextLayout, PlacesTextLinkAndWindow)
{
    const ScreenRect area{0, 0, 1000, 800};
    // Half of 1000, less 5 at either side.
    EXPECT_EQ(SCREEN_PopupWrapWidth(1000), 490);
    // Exactly one blank counts as no text; two blanks are shown.
    EXPECT_FALSE(SCREEN_PopupTextShown(" "));
    EXPECT_FALSE(SCREEN_PopupTextShown(""));
    EXPECT_TRUE(SCREEN_PopupTextShown("  "));

    // The window is 5 + 100 + 5 = 110 wide and 4 + 30 + 3 + 14 + 4 = 55 high.
    ScreenPopupLayout l = SCREEN_LayoutPopupText(100, 30, 50, 14, 200, 200, area);
    EXPECT_EQ(l.text, (ScreenRect{5, 4, 105, 34}));
    EXPECT_EQ(l.link, (ScreenRect{5, 37, 55, 51})) << "3 below the text";
    EXPECT_EQ(l.window, (ScreenRect{210, 216, 320, 271})) << "10 right of and 16 below the pointer";

    l = SCREEN_LayoutPopupText(0, 0, 50, 14, 200, 200, area);
    EXPECT_EQ(l.text, (ScreenRect{}));
    EXPECT_EQ(l.link, (ScreenRect{5, 4, 55, 18})) << "without a text the link is at the top";

    // Near the bottom-right corner: left of and above the pointer.
    l = SCREEN_LayoutPopupText(100, 30, 0, 0, 990, 790, area);
    // The right edge ends at the area's edge, so left is 1000 - 110 = 890. Without a link the
    // height is 4 + 30 + 4 = 38, and the bottom stays 12 above the pointer.
    EXPECT_EQ(l.window, (ScreenRect{890, 790 - 38 - 12, 1000, 790 - 12}));
    // Exactly enough room below: below; one pixel too few: above.
    EXPECT_EQ(SCREEN_LayoutPopupText(100, 30, 0, 0, 100, 800 - 16 - 38, area).window.top, 800 - 38);
    // The pointer is at 747: below it the window would end at 747 + 16 + 38 = 801, one past the
    // area, so it moves up to 747 - 12 - 38 = 697.
    EXPECT_EQ(SCREEN_LayoutPopupText(100, 30, 0, 0, 100, 800 - 16 - 37, area).window.top, 800 - 16 - 37 - 50);
}

} // namespace
