// Placement of element lists: start rules, skipped elements, enclosing
// boxes, tab boxes in cell and fine units, the running index; the name
// matching and command-entry lookup that elements rely on.
#include "tests/dialogs/dlg_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/str.h"

#include <string>
#include <vector>

using namespace dlgtest;

namespace {

class DialogLayout : public DialogTest {};

// The placement mode shares one word with the coordinate, so a start is written as mode | value:
// kAbs | 2 is column 2, kRel | 3 leaves three units after the previous element.
constexpr uint32_t kAbs = DLG_PLACE_ABSOLUTE;
constexpr uint32_t kRel = DLG_PLACE_RELATIVE;
constexpr uint32_t kSkip = DLG_PLACE_SKIP;
constexpr uint32_t kNext = DLG_PLACE_NEXT_LINE;
// Goes into both extent words of a box in place of an edge or size; it marks the box as one that
// takes its size from an earlier element.
constexpr uint32_t kEnclose = 0xC0000000u;

// With an absolute start, right and bottom are edges counted from the same base as the start; with
// a relative or next-line start the same words are sizes. Lists built from these records must end
// in an empty ElementRecord{}.
ElementRecord Elem(uint32_t kind, uint32_t x, uint32_t y, uint32_t right, uint32_t bottom, const char *text = nullptr)
{
    ElementRecord r;
    r.classWord = 1;
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.xExtent = right;
    r.yExtent = bottom;
    r.text = text;
    return r;
}

// One reported element, reduced to what the tests compare. Having both operators lets a whole walk
// be checked against one literal vector, with readable rectangles when it differs.
struct Placed {
    uint32_t kind;
    DlgRect rect;
    bool operator==(const Placed &o) const
    {
        return kind == o.kind && rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
               rect.bottom == o.rect.bottom;
    }
};

std::ostream &operator<<(std::ostream &os, const Placed &p)
{
    return os << "{" << p.kind << ": " << p.rect.left << "," << p.rect.top << "," << p.rect.right << ","
              << p.rect.bottom << "}";
}

// Collects what DLG_WalkElements reports, in the order it reports it, from base 0,0. The callback
// captures nothing and receives the result vector through ctx, because a lambda with captures
// would not convert to a plain function pointer. Each call uses its own DlgWalk, so no position
// carries over between lists.
std::vector<Placed> Walk(const ElementRecord *list, bool fine, int32_t prevBottom = 0)
{
    std::vector<Placed> out;
    DlgWalk walk;
    walk.fine = fine;
    walk.prevBottom = prevBottom;
    DLG_WalkElements(walk, nullptr, 0, 0, list, 0xFFFFFFFFu,
                     [](void *ctx, const ElementRecord *e, const DlgRect &r, int) {
                         static_cast<std::vector<Placed> *>(ctx)->push_back({e->kind, r});
                     },
                     &out);
    return out;
}

TEST_F(DialogLayout, AFirstElementInModeThreeStartsOneLineBelowTheBase)
{
    ElementRecord plain[] = {Elem(9, kAbs | 2, kNext | 0, 6, 0), ElementRecord{}};
    EXPECT_EQ(Walk(plain, false, 40), (std::vector<Placed>{{9, {2, 1, 6, 1}}}));
    EXPECT_EQ(Walk(plain, true, 40), (std::vector<Placed>{{9, {2, 4, 6, 4}}}));

    // The sub-dialog record itself is not reported, only its content. Its x of 1 shifts the inner
    // element from 0..3 to 1..4, while its next-line mode adds nothing, so the inner top stays 0.
    ElementRecord inner[] = {Elem(9, kAbs | 0, kAbs | 0, 3, 0), ElementRecord{}};
    ElementRecord sub[] = {Elem(53, kAbs | 1, kNext | 0, 0, 0), ElementRecord{}};
    sub[0].nested = inner;
    EXPECT_EQ(Walk(sub, false, 40), (std::vector<Placed>{{9, {1, 0, 4, 0}}})) << "a sub-dialog starts on the base line";
}

// Placed after the previous element, an element starts one unit past that
// element's far edge and ends where its own size says: a width of 4 puts
// the next element 4 columns on; a size below 1 still takes one unit.
TEST_F(DialogLayout, ARelativeElementEndsWhereItsSizeSays)
{
    const struct {
        uint32_t size;
        int32_t step;  // from A's start to B's start
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Only distances between the two elements are compared, so these checks do not fix where a
        // relative first element starts.
        ElementRecord across[] = {Elem(9, kRel | 0, kAbs | 0, c.size, 0), Elem(9, kRel | 0, kAbs | 0, 1, 0),
                                  ElementRecord{}};
        std::vector<Placed> x = Walk(across, false);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_EQ(x[1].rect.left, x[0].rect.left + c.step);
        // Edges are inclusive: an element of size 4 starting at column 0 covers 0 to 3, and its
        // neighbour starts at 4. Size 0 behaves like size 1.
        EXPECT_EQ(x[0].rect.right, x[0].rect.left + c.step - 1);

        ElementRecord down[] = {Elem(9, kAbs | 0, kRel | 0, 3, c.size), Elem(9, kAbs | 0, kRel | 0, 3, 1),
                                ElementRecord{}};
        std::vector<Placed> y = Walk(down, false);
        ASSERT_EQ(y.size(), 2u);
        EXPECT_EQ(y[1].rect.top, y[0].rect.top + c.step);
        EXPECT_EQ(y[0].rect.bottom, y[0].rect.top + c.step - 1);
    }
    // The offset counts from the unit behind the previous far edge.
    ElementRecord offset[] = {Elem(9, kRel | 0, kAbs | 0, 4, 0), Elem(9, kRel | 3, kAbs | 0, 1, 0), ElementRecord{}};
    std::vector<Placed> o = Walk(offset, false);
    ASSERT_EQ(o.size(), 2u);
    // With the first element on columns 0 to 3, the unit behind it is 4, and the offset 3 puts the
    // second on column 7.
    EXPECT_EQ(o[1].rect.left, o[0].rect.left + 4 + 3);
}

TEST_F(DialogLayout, ModeTwoIsNeitherPlacedNorCounted)
{
    // The skip mode in either x or y is enough to drop an element. The two kind 14 records
    // therefore use up no index, and index 1 is already the fourth record.
    ElementRecord list[] = {Elem(9, kAbs | 0, kAbs | 0, 3, 0), Elem(14, kSkip | 0, kAbs | 1, 3, 1),
                            Elem(14, kAbs | 0, kSkip | 0, 3, 1), Elem(16, kAbs | 0, kAbs | 2, 9, 2),
                            ElementRecord{}};
    EXPECT_EQ(Walk(list, false), (std::vector<Placed>{{9, {0, 0, 3, 0}}, {16, {0, 2, 9, 2}}}));
    EXPECT_EQ(DLG_FindElementByIndex(nullptr, list, 0xFFFFFFFFu, 1), &list[3]);
}

TEST_F(DialogLayout, AMarkedBoxEnclosesWhatCameBefore)
{
    // Only the element directly before the box sets its size. In cells the right edge is 10 + 1 =
    // 11 although the second element reaches 12; the bottom is 2 + 1 = 3. In fine units the
    // margins are 2 and 4, which gives 12 and 6.
    ElementRecord list[] = {Elem(9, kAbs | 1, kAbs | 0, 8, 0), Elem(9, kAbs | 1, kAbs | 1, 12, 1),
                            Elem(9, kAbs | 1, kAbs | 2, 10, 2), Elem(4, kAbs | 0, kAbs | 0, kEnclose, kEnclose, "Box"),
                            ElementRecord{}};
    std::vector<Placed> cells = Walk(list, false);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[3], (Placed{4, {0, 0, 11, 3}})) << "one column and one line beyond the last element";
    std::vector<Placed> fine = Walk(list, true);
    EXPECT_EQ(fine[3], (Placed{4, {0, 0, 12, 6}}));
}

TEST_F(DialogLayout, TabBoxesInCellAndFineUnits)
{
    // Both pages watch this one byte. A page is open while the byte equals its mask, so the value
    // 1 opens "One" and its content shows up in the walk between the box and the page titles.
    uint8_t selected = 1;
    ElementRecord content[] = {Elem(9, kAbs | 0, kAbs | 0, 5, 0), ElementRecord{}};
    ElementRecord pages[] = {Elem(51, kAbs | 0, kAbs | 0, 0, 0, "One"), Elem(51, kAbs | 0, kAbs | 0, 0, 0, "Two"),
                             ElementRecord{}};
    for (int i = 0; i < 2; ++i) {
        pages[i].selection = &selected;
        pages[i].mask = uint32_t(i + 1);
    }
    pages[0].pages = content;
    ElementRecord box[] = {Elem(50, kAbs | 0, kAbs | 0, 0, 0, "Tabs"), ElementRecord{}};
    box[0].pages = pages;

    // Cell units: the strip ends at 0 + 4 + 1, then each title adds its width.
    EXPECT_EQ(Walk(box, false), (std::vector<Placed>{
                                    {50, {0, 0, 5, 2}}, {9, {1, 2, 6, 2}}, {51, {0, 0, 9, 3}}, {51, {0, 0, 13, 2}}}));
    // Fine units: title widths doubled, content 2 and 7 units in.
    EXPECT_EQ(Walk(box, true), (std::vector<Placed>{
                                   {50, {0, 0, 9, 7}}, {9, {2, 7, 7, 7}}, {51, {0, 0, 17, 11}}, {51, {0, 0, 25, 7}}}));

    // The extent comes back in two globals. They are zeroed before each run so that a result
    // belongs to that run alone.
    DLG_ExtentRight = DLG_ExtentBottom = 0;
    DLG_ComputeExtent(nullptr, 0, 0, box, 0xFFFFFFFFu, 0, true);
    EXPECT_EQ(DLG_ExtentRight, 13);
    EXPECT_EQ(DLG_ExtentBottom, 3);
    DLG_ExtentRight = DLG_ExtentBottom = 0;
    DLG_ComputeExtent(nullptr, 0, 0, box, 0xFFFFFFFFu, DLG_WF_FINE_UNITS, true);
    EXPECT_EQ(DLG_ExtentRight, 25);
    EXPECT_EQ(DLG_ExtentBottom, 11);

    // Tab content beyond 255 units keeps its full width.
    content[0].xExtent = 300;
    DLG_ExtentRight = DLG_ExtentBottom = 0;
    DLG_ComputeExtent(nullptr, 0, 0, box, 0xFFFFFFFFu, 0, true);
    // The content now runs from column 1 to 301 and the page ends one further, well past the
    // titles at 13. Cut to a byte, 300 would have become 44 and the titles would have won.
    EXPECT_EQ(DLG_ExtentRight, 302);
}

TEST_F(DialogLayout, TheRunningIndexSkipsMarkersAndNeverReturnsLinesOrTabBoxes)
{
    uint8_t selected = 1;
    ElementRecord content[] = {Elem(14, kAbs, kAbs, 3, 0, "B"), ElementRecord{}};
    ElementRecord pages[] = {Elem(51, kAbs, kAbs, 0, 0, "P1"), Elem(51, kAbs, kAbs, 0, 0, "P2"), ElementRecord{}};
    pages[0].selection = pages[1].selection = &selected;
    pages[0].mask = 1;
    pages[1].mask = 2;
    pages[0].pages = content;
    ElementRecord nested[] = {Elem(14, kAbs, kAbs, 3, 0, "D"), ElementRecord{}};
    ElementRecord more[] = {Elem(14, kAbs, kAbs, 3, 0, "E"), ElementRecord{}};
    // The line takes index 0 and the tab box index 2, yet both answer null. The kind 6 marker, the
    // sub-dialog record and the continuation take no index at all. Inside the tab box the open
    // page's content (3) is counted before the page titles (4 and 5).
    ElementRecord list[] = {Elem(0, kAbs, kAbs, 9, 0, "line"), Elem(14, kAbs, kAbs, 3, 0, "A"),
                            Elem(6, kAbs, kAbs, 0, 0), Elem(50, kAbs, kAbs, 0, 0, "T"),
                            Elem(14, kAbs, kAbs, 3, 0, "C"), Elem(53, kAbs, kAbs, 0, 0), ElementRecord{}};
    list[3].pages = pages;
    list[5].nested = nested;
    // This turns the list's terminator into a continuation, so the count has to go on in more,
    // whose own empty record then ends it: index 8 is "E" and index 9 finds nothing.
    list[6].kind = DLG_K_CONTINUE;
    list[6].nested = more;
    const ElementRecord *expected[] = {nullptr,    &list[1], nullptr,   &content[0], &pages[0],
                                       &pages[1],  &list[4], &nested[0], &more[0],   nullptr};
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(DLG_FindElementByIndex(nullptr, list, 0xFFFFFFFFu, i), expected[i]) << "index " << i;
    // The second page is now open and has no content, so index 3 moves from content[0] to the
    // first page title.
    selected = 2;
    EXPECT_EQ(DLG_FindElementByIndex(nullptr, list, 0xFFFFFFFFu, 3), &pages[0]) << "a closed page hides its content";
}

TEST_F(DialogLayout, ElementStatesAndTabTitles)
{
    // The byte is compared with the low eight bits of mask only: 7 matches 0x107. The later value
    // 6 shares bits with 7 but gives 0, so this is a test for equality and not for common bits.
    uint8_t byte = 7;
    ElementRecord bySelection = Elem(51, kAbs, kAbs, 0, 0);
    bySelection.selection = &byte;
    bySelection.mask = 0x107;
    // No selection byte is set here, so the state has to come from the mask word.
    ElementRecord byWord = Elem(9, kAbs, kAbs, 0, 0);
    byWord.mask = 0x16;
    EXPECT_EQ(DLG_GetElementState(nullptr, &bySelection), 1);
    byte = 6;
    EXPECT_EQ(DLG_GetElementState(nullptr, &bySelection), 0);
    EXPECT_EQ(DLG_GetElementState(nullptr, &byWord), 2);

    // A title is one wider than its characters, so null and empty still give 1. A closed [:icon]
    // counts for less than it has characters: the 12 characters of the fourth title give 9, not
    // 13. An unclosed bracket is ordinary text.
    const struct {
        const char *title;
        int width;
    } titles[] = {{nullptr, 1}, {"", 1}, {"One", 4}, {"  [:icon]Two", 9}, {"[x", 3}};
    for (const auto &t : titles)
        EXPECT_EQ(DLG_TabTitleWidth(t.title), t.width) << (t.title ? t.title : "null");
}

// Each part of a name may be typed in full or as its capitals alone, in either case; anything
// between, such as "winto", fails. A part without capitals can be left out together with its dot,
// as "ZOV" shows.
TEST(NameMatching, MixedCaseAbbreviations)
{
    const struct {
        const char *typed, *name;
        // The character that has to be typed where the name has a dot: with ',' the text "STR,MID"
        // matches STRing.MID and "STR.MID" does not.
        char separator;
        // The number of typed characters used, 0 for no match. A blank, tab, line feed or the end
        // of the text may follow the match and is not counted; an opening parenthesis there makes
        // it fail.
        int matched;
    } cases[] = {
        {"wtop ", "WinTOP", '.', 4},
        {"WINT", "WinTOP", '.', 0},
        {"WINTOP", "WinTOP", '.', 6},
        {"WTOP\tx", "WinTOP", '.', 4},
        {"winto", "WinTOP", '.', 0},
        {"STR.MID", "STRing.MID", '.', 7},
        {"string.mid\n", "STRing.MID", '.', 10},
        {"STR", "STRing.MID", '.', 0},
        {"STR.MID(", "STRing.MID", '.', 0},
        {"STR,MID", "STRing.MID", ',', 7},
        {"STR.MID", "STRing.MID", ',', 0},
        {"ZOV", "hardware.ZOV", '.', 3},
        {"HARDWARE.ZOV", "hardware.ZOV", '.', 12},
        {"", "WinTOP", '.', 0},
        {"x", "", '.', 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(STR_MatchAbbreviated(c.typed, c.name, c.separator), c.matched) << c.typed << " / " << c.name;
}

CmdEntry g_included[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "INC", .longName = "INCLUDED"},
    {},
};
CmdEntry g_chained[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "CH", .longName = "CHAINED"},
    {},
};
// A kindFlags of 0 ends a table only when it carries no further table: the last entry here passes
// the search on to g_chained, whereas CMD_INCLUDE searches g_included in between. The two long
// names are 31 and 32 characters, one on each side of the length limit.
CmdEntry g_lookup[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "FIRST"},
    {.kindFlags = CMD_COMMAND, .shortName = "V", .longName = "VIEW"},
    {.kindFlags = CMD_COMMAND, .longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345"},
    {.kindFlags = CMD_COMMAND, .longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = g_included}},
    {.kindFlags = 0, .arg = {.table = g_chained}},
};

// The word looked up is what follows the last dot or blank, with trailing blanks ignored and case
// ignored. Text without a word answers the table's first entry, and so does a word of 32
// characters, even though the table holds that very name.
TEST(CommandEntryLookup, TheLastWordOfTheText)
{
    const struct {
        const char *text;
        const CmdEntry *entry;
    } cases[] = {
        {"DIALOG.view ", &g_lookup[1]},
        {"x v", &g_lookup[1]},
        {"", &g_lookup[0]},
        {"   ", &g_lookup[0]},
        {"A.abcdefghijklmnopqrstuvwxyz12345", &g_lookup[2]},   // 31 characters
        {"A.abcdefghijklmnopqrstuvwxyz123456", &g_lookup[0]},  // 32 characters
        {"SET.included", &g_included[0]},
        {"chained", &g_chained[0]},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CBF_LookupCommandEntry(g_lookup, c.text, 0), c.entry) << "'" << c.text << "'";
    // A failed search must still return an entry, so that a caller can read kindFlags without
    // testing for null.
    CmdEntry *none = CBF_LookupCommandEntry(g_lookup, "NOSUCH", 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->kindFlags, 0u) << "not found: a terminator";
}

} // namespace
