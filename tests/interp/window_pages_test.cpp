// Window pages through the WinPAGE commands typed in the base mode: creating,
// selecting, deleting, renaming and resetting pages, the windows they show
// and hide, the command line each page keeps, and the page list.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/win.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace interptest;

namespace {

class WindowPages : public WindowCommandTest {
protected:
    WindowPages() : WindowCommandTest(BASE_TopLevelTable) {}
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < WIN_PageCount(); ++i)
            names.emplace_back(WIN_PageAt(i)->name);
        return names;
    }
    static bool IsOpen(const WinRecord *w)
    {
        for (int i = 0; i < WIN_Count(); ++i)
            if (WIN_ListAt(i) == w)
                return true;
        return false;
    }
    std::string Key() const { return MSG_Text(); }
};

TEST_F(WindowPages, StartWithOnePageAndCreateMore)
{
    EXPECT_EQ(Names(), std::vector<std::string>{"P000"});
    EXPECT_EQ(WIN_CurrentPage(), 0);
    Type("WINPAGE.Create");
    EXPECT_EQ(Names(), (std::vector<std::string>{"P000", "P001"}));
    EXPECT_EQ(WIN_CurrentPage(), 1);
    Type("WPAGE.C Debug /NoSELect");
    EXPECT_EQ(Names(), (std::vector<std::string>{"P000", "P001", "Debug"}));
    EXPECT_EQ(WIN_CurrentPage(), 1) << "NoSELect keeps the current page";
    // An existing name selects that page, or with NoSELect changes nothing.
    Type("WinPAGE.Create Debug /NoSELect");
    EXPECT_EQ(WIN_PageCount(), 3);
    EXPECT_EQ(WIN_CurrentPage(), 1);
    Type("WinPAGE.Create Debug");
    EXPECT_EQ(WIN_PageCount(), 3);
    EXPECT_EQ(WIN_CurrentPage(), 2);
    // The pages menu: heading, the pages with the current one checked,
    // separator and three commands.
    CmdEntry *menu = WIN_PagesMenu();
    EXPECT_STREQ(menu[0].display, "Pages");
    EXPECT_STREQ(menu[3].display, "Debug");
    EXPECT_EQ(menu[3].kindFlags, 44u);
    EXPECT_EQ(menu[1].kindFlags, 12u);
    EXPECT_EQ(CBF_Kind(&menu[4]), uint32_t(CMD_SEPARATOR));
    EXPECT_STREQ(menu[5].shortName, "WPAGE.C");
    EXPECT_EQ(menu[8].kindFlags, 0u);
}

TEST_F(WindowPages, TheCommandMakesAtMostTwentyOnePages)
{
    for (int i = 1; i < 20; ++i)
        WIN_CreatePage();
    ASSERT_EQ(WIN_PageCount(), 20);
    Type("WINPAGE.Create");
    EXPECT_EQ(WIN_PageCount(), 21);
    Type("WINPAGE.Create");
    EXPECT_EQ(WIN_PageCount(), 21);
    EXPECT_EQ(Key(), "!#maximum number of pages reached");
    // The page records hold 22; a 23rd is refused silently.
    WIN_CreatePage();
    EXPECT_EQ(WIN_PageCount(), 22);
    WIN_CreatePage();
    EXPECT_EQ(WIN_PageCount(), 22);
}

TEST_F(WindowPages, NamesAreUniqueAfterRenumbering)
{
    WIN_CreatePage();
    WIN_CreatePage();
    Type("WINPAGE.Delete P001");
    ASSERT_EQ(Names(), (std::vector<std::string>{"P000", "P002"}));
    WIN_CreatePage();
    EXPECT_EQ(Names(), (std::vector<std::string>{"P000", "P002", "P003"}));
}

TEST_F(WindowPages, SelectingShowsThePageWindowsAndHidesTheOthers)
{
    WIN_CreatePage();
    WinRecord *a = Open("A", 0);
    WinRecord *b = Open("B", 1);
    WinRecord *r = Open("R", 0, true);
    Type("WINPAGE P001");
    EXPECT_EQ(WIN_CurrentPage(), 1);
    EXPECT_TRUE(a->hidden);
    EXPECT_FALSE(b->hidden);
    EXPECT_EQ(r->page, 1) << "a WinResist window follows the page";
    EXPECT_FALSE(r->hidden);
    Type("WINPAGE.select P000");
    EXPECT_FALSE(a->hidden);
    EXPECT_TRUE(b->hidden);
    Type("WINPAGE NoSuchPage");
    EXPECT_EQ(Key(), "#com_invpage");
    EXPECT_EQ(WIN_CurrentPage(), 0);
    Type("WINPAGE WinTOP");
    EXPECT_EQ(Key(), "##CBF_INVVAL") << "reserved window names are no page names";
}

TEST_F(WindowPages, WithoutANameTheNextPageHoldingWindowsIsSelected)
{
    for (int i = 0; i < 3; ++i)
        WIN_CreatePage();
    Open("A", 1);
    Open("C", 3);
    const struct {
        int from, to;
    } cases[] = {{0, 1}, {1, 3}, {3, 1}, {2, 3}};
    for (const auto &c : cases) {
        WIN_SelectPage(c.from, false);
        Type("WINPAGE");
        EXPECT_EQ(WIN_CurrentPage(), c.to) << "from " << c.from;
    }
    WIN_CloseAll();
    WIN_SelectPage(2, false);
    Type("WINPAGE");
    EXPECT_EQ(WIN_CurrentPage(), 0) << "no page holds windows";
}

TEST_F(WindowPages, SelectingByCommandRestoresThePageLine)
{
    WIN_CreatePage();
    STR_CopyBounded(WIN_PageAt(1)->commandLine, "PRINT two", sizeof WIN_PageAt(1)->commandLine);
    Type("WINPAGE P001");
    EXPECT_STREQ(CBF_TypedText(), "PRINT two");
    EXPECT_STREQ(WIN_PageAt(0)->commandLine, "") << "the executed line is not kept";
}

TEST_F(WindowPages, WindowSystemStartResetsTheStoreOptions)
{
    SETUP_StoreOptions = StoreOptions{.compact = true, .indentWidth = 8, .indentWithTab = true, .symbolic = false};
    WIN_Init();
    EXPECT_FALSE(SETUP_StoreOptions.compact);
    EXPECT_EQ(SETUP_StoreOptions.indentWidth, 4);
    EXPECT_FALSE(SETUP_StoreOptions.indentWithTab);
    EXPECT_TRUE(SETUP_StoreOptions.symbolic);
}

TEST_F(WindowPages, EachPageKeepsItsCommandLine)
{
    WIN_CreatePage();
    CBF_SetTypedText("PRINT one", CBF_PromptLength() + 9);
    WIN_SelectPage(1, true);
    EXPECT_STREQ(CBF_TypedText(), "");
    CBF_SetTypedText("PRINT two", CBF_PromptLength() + 9);
    WIN_SelectPage(0, true);
    EXPECT_STREQ(CBF_TypedText(), "PRINT one");
    WIN_SelectPage(1, true);
    EXPECT_STREQ(CBF_TypedText(), "PRINT two");
}

TEST_F(WindowPages, DeletingAPageClosesItsWindows)
{
    WIN_CreatePage();
    WIN_CreatePage();
    WinRecord *a = Open("A", 0);
    WinRecord *b = Open("B", 1);
    WinRecord *r = Open("R", 1, true);
    WinRecord *c = Open("C", 2);
    WIN_SelectPage(2, true);
    // Deleting page 1 of 0, 1, 2 with page 2 current: the old page 2,
    // now page 1, stays current.
    Type("WINPAGE.Delete P001");
    EXPECT_EQ(Names(), (std::vector<std::string>{"P000", "P002"}));
    EXPECT_EQ(WIN_CurrentPage(), 1);
    EXPECT_FALSE(IsOpen(b));
    ASSERT_TRUE(IsOpen(r));
    EXPECT_TRUE(IsOpen(c));
    EXPECT_EQ(c->page, 1);
    // The current page deleted: the previous page is selected.
    Type("WINPAGE.Delete P002");
    EXPECT_EQ(Names(), std::vector<std::string>{"P000"});
    EXPECT_EQ(WIN_CurrentPage(), 0);
    EXPECT_FALSE(IsOpen(c));
    EXPECT_TRUE(IsOpen(a));
    // The last page: the pages are reset and the windows stay.
    Type("WINPAGE.Delete P000");
    EXPECT_EQ(Names(), std::vector<std::string>{"P000"});
    EXPECT_TRUE(IsOpen(a));
    Type("WINPAGE.Delete Nope");
    EXPECT_EQ(Key(), "#com_invpage");
}

TEST_F(WindowPages, DeletingAPageKeepsEveryCommandLine)
{
    const struct {
        const char *what;
        int deleted;
        int current;                      // afterwards
        std::vector<std::string> lines;   // the pages' kept lines afterwards
        const char *typed;                // the live command line afterwards
    } cases[] = {
        // Below the current page: only its index follows.
        {"below", 0, 0, {"live", "two", "three"}, "live"},
        // The current page: the previous page's line comes back.
        {"current", 2, 1, {"zero", "one", "three"}, "one"},
        {"above", 3, 2, {"zero", "one", "live"}, "live"},
    };
    for (const auto &c : cases) {
        WIN_ResetPages();
        for (int i = 0; i < 3; ++i)
            WIN_CreatePage();
        const char *kept[] = {"zero", "one", "two", "three"};
        for (int i = 0; i < 4; ++i)
            STR_CopyBounded(WIN_PageAt(i)->commandLine, kept[i], sizeof WIN_PageAt(i)->commandLine);
        WIN_SelectPage(c.deleted == 0 ? 1 : 2, false);
        STR_CopyBounded(WIN_PageAt(WIN_CurrentPage())->commandLine, "stale", sizeof WIN_PageAt(0)->commandLine);
        CBF_SetTypedText("live", -1);
        WIN_DeletePage(c.deleted);
        EXPECT_EQ(WIN_CurrentPage(), c.current) << c.what;
        EXPECT_STREQ(CBF_TypedText(), c.typed) << c.what;
        std::vector<std::string> lines;
        for (int i = 0; i < WIN_PageCount(); ++i)
            if (i != WIN_CurrentPage())
                lines.emplace_back(WIN_PageAt(i)->commandLine);
            else
                lines.emplace_back(CBF_TypedText());
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(WindowPages, ThePageMenuFollowsTheSelectedPage)
{
    WIN_CreatePage();
    WIN_CreatePage();
    Open("A", 1);
    WinRecord *list = WIN_OpenPageList(false);
    ASSERT_NE(list, nullptr);
    auto entry = [&](const char *start) -> const CmdEntry * {
        for (const CmdEntry *e = list->popupTable; e->kindFlags != 0; ++e)
            if (std::string(e->display).rfind(start, 0) == 0)
                return e;
        ADD_FAILURE() << start;
        return nullptr;
    };
    const struct {
        int page;
        bool showLocked, hideLocked;
    } cases[] = {{2, true, true}, {1, false, true}}; // page 2 holds no window
    for (const auto &c : cases) {
        // A click on the page's name selects its line.
        WIN_Pointer.cell = uint32_t(c.page + 1) << 25;
        ASSERT_EQ(list->cb.event(list, 2), 1);
        list->cb.event(list, 1);
        ASSERT_NE(list->popupTable, nullptr);
        EXPECT_EQ(std::string(entry("Rename")->display), "Rename Page " + std::string(WIN_PageAt(c.page)->name));
        EXPECT_NE(entry("[:wpagecreate]")->kindFlags & CMD_F_HIDDEN, 0u);
        EXPECT_EQ(entry("Rename")->kindFlags & CMD_F_HIDDEN, 0u);
        EXPECT_EQ((entry("[:treeshow]Show")->kindFlags & CMD_F_LOCKED) != 0, c.showLocked) << c.page;
        EXPECT_EQ((entry("[:treehide]Hide")->kindFlags & CMD_F_LOCKED) != 0, c.hideLocked) << c.page;
    }
    // Show expands page 1; the menu then offers Hide.
    entry("[:treeshow]Show")->handler(entry("[:treeshow]Show")->arg.num);
    EXPECT_EQ(WIN_PageAt(1)->pageFlags & 1, 1u);
    list->cb.event(list, 1);
    EXPECT_NE(entry("[:treeshow]Show")->kindFlags & CMD_F_LOCKED, 0u);
    EXPECT_EQ(entry("[:treehide]Hide")->kindFlags & CMD_F_LOCKED, 0u);
    // The list's own menu: New Page, no page entries.
    list->cb.event(list, 114);
    EXPECT_EQ(entry("[:wpagecreate]")->kindFlags & CMD_F_HIDDEN, 0u);
    EXPECT_NE(entry("Rename")->kindFlags & CMD_F_HIDDEN, 0u);
}

TEST_F(WindowPages, DeletingPageZeroSelectsPageOne)
{
    WIN_CreatePage();
    WIN_RenamePage(1, "Second");
    WIN_SelectPage(0, true);
    Type("WINPAGE.Delete P000");
    EXPECT_EQ(Names(), std::vector<std::string>{"Second"});
    EXPECT_EQ(WIN_CurrentPage(), 0);
}

TEST_F(WindowPages, Rename)
{
    WIN_CreatePage();
    const struct {
        const char *line;
        const char *key;
        std::vector<std::string> names;
    } cases[] = {
        {"WINPAGE.REName P001 Work", "", {"P000", "Work"}},
        {"WINPAGE.REName Work P000", "!#page with same name already exists", {"P000", "Work"}},
        {"WINPAGE.REName Gone New", "#com_invpage", {"P000", "Work"}},
        {"WINPAGE.REName Work", "", {"P000", "Work"}},
        {"WINPAGE.REName Work Work", "", {"P000", "Work"}},
    };
    for (const auto &c : cases) {
        MSG_Clear();
        Type(c.line);
        EXPECT_EQ(Key(), c.key) << c.line;
        EXPECT_EQ(Names(), c.names) << c.line;
    }
    // A name of 63 characters is kept whole; one of 64 is refused.
    const std::string n63(63, 'N');
    Type("WINPAGE.REName Work " + n63);
    EXPECT_EQ(Names()[1], n63);
    Type("WINPAGE.REName " + n63 + " " + n63 + "X");
    EXPECT_EQ(Names()[1], n63);
    EXPECT_NE(Key(), "");
}

TEST_F(WindowPages, ResetClosesEveryWindowAndLeavesOnePage)
{
    WIN_CreatePage();
    Open("A", 0);
    Open("B", 1);
    Type("WINPAGE.RESet");
    EXPECT_EQ(WIN_Count(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"P000"});
    EXPECT_EQ(WIN_CurrentPage(), 0);
}

TEST_F(WindowPages, PageListCountsItsLines)
{
    WIN_CreatePage();
    Open("A", 0);
    Open("B", 0);
    Open("C", 0);
    Type("WINPAGE.List");
    WinRecord *list = WIN_ListAt(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->iconNumber, 97);
    EXPECT_EQ(WPAGE_CountListLines(list), 3) << "two pages, none expanded";
    WIN_PageAt(0)->pageFlags |= 1;
    EXPECT_EQ(WPAGE_CountListLines(list), 7) << "page 0 with its three windows and the list itself";
    WIN_PageAt(0)->pageFlags = 0;
    Type("WINPAGE.List /ShowAlways");
    WinRecord *all = WIN_ListAt(0);
    EXPECT_EQ(WPAGE_CountListLines(all), 8);
}

TEST_F(WindowPages, PageListDrawsMarkersAndNames)
{
    WIN_CreatePage();
    Open("A", 1);
    WIN_SelectPage(0, false);
    WIN_SetDefaultBufferSize(40, 12);
    WinRecord *list = WIN_OpenPageList(false);
    ASSERT_NE(list, nullptr);
    WIN_Current = list;
    list->updateFlags |= WIN_UPD_CONTENT;
    list->cb.draw(list);
    ASSERT_GE(list->bufRows, list->fixedRows + 3);
    auto row = [&](int r) {
        std::string text;
        for (int c = 0; c < 6; ++c)
            text += char(list->Cell(c, r + list->fixedRows) & 0xFF);
        return text;
    };
    EXPECT_EQ(row(0), "+'P000") << "the list window itself is on page 0";
    EXPECT_EQ(row(1), "+'P001");
    EXPECT_EQ(row(2).substr(0, 2), "  ");
    // Expanded, page 1 lists its window: two blanks, the last-window glyphs,
    // no focus mark, the name and the command that opened it.
    WIN_PageAt(1)->pageFlags |= 1;
    list->updateFlags |= WIN_UPD_CONTENT;
    list->cb.draw(list);
    EXPECT_EQ(list->Cell(2, list->fixedRows + 2) & 0xFF, 0x09u);
    EXPECT_EQ(list->Cell(3, list->fixedRows + 2) & 0xFF, 5u);
    EXPECT_EQ(list->Cell(5, list->fixedRows + 2) & 0xFF, uint32_t('A'));
    // The current page's marker and name colours; the page index + 1 in the
    // top bits, bit 24 on the marker of a page with windows.
    EXPECT_EQ(list->Cell(0, list->fixedRows) & 0xFFFFFF00u, 0x1000000u | 1u << 25 | 0xC00);
    EXPECT_EQ(list->Cell(2, list->fixedRows) & 0xFFFFFF00u, 1u << 25 | 0xC400);
    EXPECT_EQ(list->Cell(0, list->fixedRows + 1) & 0xFFFFFF00u, 0x1000000u | 2u << 25 | 0x5600);
}

TEST_F(WindowPages, PageListClicksSelectAndExpand)
{
    WIN_CreatePage();
    WIN_CreatePage();
    Open("A", 1);
    WinRecord *list = WIN_OpenPageList(false);
    ASSERT_NE(list, nullptr);
    // A click on the name of page 1 takes the line; the default action
    // selects the page.
    WIN_Pointer.cell = 2u << 25 | 'P';
    EXPECT_EQ(list->cb.event(list, 2), 1);
    EXPECT_EQ(list->cb.event(list, 102), 1);
    EXPECT_EQ(WIN_CurrentPage(), 1);
    // On the marker it toggles whether the page's windows are listed.
    WIN_Pointer.cell = 1u << 24 | 2u << 25 | '+';
    list->cb.event(list, 2);
    list->cb.event(list, 102);
    EXPECT_EQ(WIN_PageAt(1)->pageFlags & 1, 1u);
    list->cb.event(list, 102);
    EXPECT_EQ(WIN_PageAt(1)->pageFlags & 1, 0u);
    // A double click on a page's name offers the rename command; on no
    // page it makes a new page.
    WIN_Pointer.cell = 1u << 25 | 'P';
    EXPECT_EQ(list->cb.event(list, 4), 1);
    EXPECT_STREQ(CBF_TypedText(), "WPAGE.RENAME P000 ");
    WIN_RestoreCommandLine();
    WIN_Pointer.cell = ' ';
    list->cb.event(list, 4);
    EXPECT_EQ(WIN_PageCount(), 4) << "WPAGE.C made a fourth page";
    // A click on no page line takes nothing.
    WIN_Pointer.cell = ' ';
    EXPECT_EQ(list->cb.event(list, 2), 0);
    EXPECT_EQ(list->cb.event(list, 102), 0);
}

// The same through the mouse, as the host reports a press and a release:
// the press on a page line takes the selection and highlights the line, and
// only then does the release reach the list as its default action (102).
TEST_F(WindowPages, PageListMouseClicksHighlightSelectAndExpand)
{
    WIN_CreatePage();
    Open("A", 1);
    WIN_SelectPage(0, false);
    WIN_SetDefaultBufferSize(40, 12);
    WinRecord *list = WIN_OpenPageList(false);
    ASSERT_NE(list, nullptr);
    list->optResist = 1; // the list stays in view on every page
    auto draw = [&] {
        WIN_Current = list;
        list->updateFlags |= WIN_UPD_CONTENT;
        list->cb.draw(list);
    };
    auto mouse = [&](int action, int col, int row) {
        const int cw = std::max(1, list->cellW), ch = std::max(1, list->cellH);
        const int x = (list->view.shownCols + col) * cw, y = (list->view.shownRows + row) * ch;
        std::vector<uint16_t> words = {0x620B, uint16_t(list->slot), uint16_t(action), uint16_t(x), uint16_t(y)};
        WIN_ClearEventQueue();
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        draw();
    };
    auto highlightedRow = [&] { return list->hlColFrom >= 0 ? list->hlRowFrom - list->fixedRows : -1; };
    draw();
    ASSERT_EQ(highlightedRow(), -1);

    // Press on the name of page 1: its line is highlighted; the release
    // makes page 1 current.
    mouse(2, 3, 1);
    EXPECT_EQ(list->markState, 1);
    EXPECT_EQ(highlightedRow(), 1);
    EXPECT_EQ(WIN_CurrentPage(), 0);
    mouse(3, 3, 1);
    EXPECT_EQ(WIN_CurrentPage(), 1);
    // The marker of page 1 opens its window list and closes it again.
    mouse(2, 0, 1);
    mouse(3, 0, 1);
    EXPECT_EQ(WIN_PageAt(1)->pageFlags & 1, 1u);
    EXPECT_EQ(WPAGE_CountListLines(list), 3 + WPAGE_CountWindowsOnPage(1)) << "its windows are listed";
    mouse(2, 0, 1);
    mouse(3, 0, 1);
    EXPECT_EQ(WIN_PageAt(1)->pageFlags & 1, 0u);
    // The name of page 0: back to page 0. A press below the lines clears
    // the selection and its highlight.
    mouse(2, 3, 0);
    mouse(3, 3, 0);
    EXPECT_EQ(WIN_CurrentPage(), 0);
    EXPECT_EQ(highlightedRow(), 0);
    mouse(2, 3, 5);
    mouse(3, 3, 5);
    EXPECT_EQ(highlightedRow(), -1);
    EXPECT_EQ(WIN_CurrentPage(), 0);
}

std::vector<std::string> g_stored;

TEST_F(WindowPages, StoringAPageWritesItsWindowsBackToFront)
{
    WIN_CreatePage();
    for (const char *name : {"A", "B", "R"}) {
        WinRecord *w = Open(name, 0, name[0] == 'R');
        w->cb.store = [](WinRecord *x) { g_stored.emplace_back(x->name); };
    }
    Open("C", 1)->cb.store = [](WinRecord *x) { g_stored.emplace_back(x->name); };
    g_stored.clear();
    WIN_StorePageWindows(0);
    std::vector<std::string> expected;
    for (int i = WIN_Count() - 1; i >= 0; --i)
        if (WIN_ListAt(i)->page == 0 && !WIN_ListAt(i)->optResist)
            expected.emplace_back(WIN_ListAt(i)->name);
    EXPECT_EQ(g_stored, expected);
    EXPECT_EQ(g_stored.size(), 2u) << "WinResist and other pages' windows are left out";
}

} // namespace
