// Window-manager helpers: scroll clamping, the keyword table of window names,
// keyword lookups by value, bounded formatting and the host's time stamp.
#include "tests/windows/display_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/str.h"
#include "core/values/date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using displaytest::DisplayHost;

namespace {

TEST(ScrollClamp, ContentSmallerThanTheWindowNeverScrolls)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 10);
    w->contentWidth = 5;
    w->contentHeight = 3;
    // The large values go far beyond any content, and 0xEFFFF000 as a signed number is the
    // negative of 0x10001000. The clamp has to hold in both directions without the sum running
    // over.
    const struct {
        int32_t dx, dy;
    } deltas[] = {{1, 1}, {0x10001000, 0x10001000}, {-5, -5}, {int32_t(0xEFFFF000u), 7}};
    for (const auto &d : deltas) {
        // The call takes its deltas from these globals and writes back what it really applied, so
        // both must be set again before each call.
        WIN_PanDX = d.dx;
        WIN_PanDY = d.dy;
        // 1 means that the view stayed where it was; the move further down returns 2.
        EXPECT_EQ(WIN_ApplyScrollDelta(w), 1) << d.dx;
        EXPECT_EQ(w->view.scrollX, 0) << d.dx;
        EXPECT_EQ(w->view.scrollY, 0) << d.dy;
    }
    // With more content the clamp stops at the last full view.
    w->contentHeight = 30;
    WIN_PanDX = 0;
    WIN_PanDY = 25;
    EXPECT_EQ(WIN_ApplyScrollDelta(w), 2);
    // The last full view starts at 30 - 10 = 20, so the 25 asked for are cut to 20.
    EXPECT_EQ(w->view.scrollY, 20);
    EXPECT_EQ(WIN_PanDY, 20) << "the delta applied is left behind";
}

TEST(ScrolledAway, MarkedOnceAndCleared)
{
    DisplayHost display(88);
    WinRecord *w = display.Open(20, 10);
    // WIN_MarkScrolled and WIN_ClearScrolled take no window; they work on the current one.
    WIN_Current = w;
    w->updateFlags = 0;
    WIN_MarkScrolled();
    EXPECT_EQ(w->view.scrolledAway, 1);
    EXPECT_NE(w->updateFlags & WIN_UPD_TITLE, 0u);
    // A value that the call itself would not set shows whether an existing mark is overwritten.
    w->view.scrolledAway = 2;
    WIN_MarkScrolled();
    EXPECT_EQ(w->view.scrolledAway, 2) << "set once only";
    WIN_ClearScrolled();
    EXPECT_EQ(w->view.scrolledAway, 0);
}

// --- Keyword tables ----------------------------------------------------------------------

void HandlerA(uint64_t) {}
void HandlerB(uint64_t) {}

// Reached only through the open include at the end of Values, so finding INNER proves that the
// search goes down into included tables.
CmdEntry Included[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "INNER", .arg = {.num = 0x105}, .handler = HandlerB},
    {},
};
// Its include entry is locked, so OFFLIST must not be found although its value matches.
CmdEntry Switched[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "OFFLIST", .arg = {.num = 0x07}},
    {},
};
// Four entries have 0x01 in their low byte. The hidden one and the placeholder are passed over,
// which makes FIRST, at index 3, the match by value.
CmdEntry Values[] = {
    {.kindFlags = CMD_KEYWORD | CMD_F_HIDDEN, .shortName = "HIDDEN", .arg = {.num = 0x01}},
    {.kindFlags = CMD_PLACEHOLDER, .shortName = "PLACE", .arg = {.num = 0x01}},
    {.kindFlags = CMD_INCLUDE | CMD_F_LOCKED, .arg = {.table = Switched}},
    {.kindFlags = CMD_KEYWORD, .shortName = "FIRST", .arg = {.num = 0x201}, .handler = HandlerA},
    {.kindFlags = CMD_KEYWORD, .shortName = "SECOND", .arg = {.num = 0x301}, .handler = HandlerB},
    {.kindFlags = CMD_INCLUDE, .arg = {.table = Included}},
    {},
};

TEST(KeywordByValue, FirstSelectableEntryWins)
{
    // Only the low byte is compared: 0x01 finds 0x201 and 0x05 finds 0x105. 0x07 exists only
    // behind the locked include and 0x09 nowhere.
    const struct {
        uint8_t value;
        const char *name;   // nullptr: none
    } cases[] = {{0x01, "FIRST"}, {0x05, "INNER"}, {0x07, nullptr}, {0x09, nullptr}};
    for (const auto &c : cases) {
        char buffer[64] = "";
        EXPECT_EQ(CBF_FormatValueKeyword(buffer, "/", Values, c.value), c.name != nullptr ? 1 : 0) << int(c.value);
        if (c.name != nullptr) {
            EXPECT_EQ(std::string(buffer), std::string("/") + c.name) << int(c.value);
        }
    }
    // FIRST has the same low byte but another handler, so the search goes on to SECOND. In the
    // next call a null handler matches any, and mask 0xF00 reduces 0x301 to 0x300.
    EXPECT_EQ(CBF_FindEntryByValue(Values, HandlerB, 0x01, 0xFF), &Values[4]);
    EXPECT_EQ(CBF_FindEntryByValue(Values, nullptr, 0x300, 0xF00), &Values[4]);
    char buffer[64];
    // Value and handler must both fit; the same value with HandlerA finds nothing.
    EXPECT_EQ(CBF_FormatHandlerKeyword(buffer, "", Values, 0x105, HandlerB), 1);
    EXPECT_STREQ(buffer, "INNER");
    EXPECT_EQ(CBF_FormatHandlerKeyword(buffer, "", Values, 0x105, HandlerA), 0);
}

TEST(WindowKeywords, OneEntryPerNamedWindowWithItsSlot)
{
    DisplayHost display(88);
    WinRecord *a = display.Open(5, 2);
    WinRecord *b = display.Open(5, 2);
    std::strcpy(a->name, "MY WIN");
    std::strcpy(b->name, "other");
    CmdEntry include = {.kindFlags = CMD_INCLUDE | CMD_F_LOCKED};
    // The result counts windows, so the leading [ok] entry is not in it. The window opened last
    // comes first.
    EXPECT_EQ(WIN_BuildWindowKeywordTable(&include, true, true, false), 2);
    EXPECT_EQ(include.kindFlags & CMD_F_LOCKED, 0u);
    const CmdEntry *t = include.arg.table;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t[0].shortName, "_ok_");
    EXPECT_STREQ(t[0].display, "  [ok]   ");
    EXPECT_STREQ(t[1].shortName, "other");
    EXPECT_EQ(t[1].kindFlags, 33u);
    // The slot is the entry's argument, which leads from a chosen keyword back to its window.
    EXPECT_EQ(t[1].arg.num, uint64_t(b->slot));
    EXPECT_STREQ(t[2].shortName, "MYWIN") << "blanks removed";
    EXPECT_EQ(t[3].kindFlags, 0u);
    EXPECT_EQ(WIN_WindowKeywordTable(), t);

    // Windows of other pages only with allPages.
    a->page = 3;
    b->page = 3;
    // With no window to list the include is locked and loses its table, so a lookup cannot run
    // into an old one.
    EXPECT_EQ(WIN_BuildWindowKeywordTable(&include, false, false, false), 0);
    EXPECT_NE(include.kindFlags & CMD_F_LOCKED, 0u);
    EXPECT_EQ(include.arg.table, nullptr);
    EXPECT_EQ(WIN_BuildWindowKeywordTable(&include, false, false, true), 2);
    EXPECT_STREQ(include.arg.table[0].shortName, "other");

    // An entry that is not an include cannot hold a table; it is locked and the result is 0, even
    // though there are windows to list.
    CmdEntry notInclude = {.kindFlags = CMD_KEYWORD};
    EXPECT_EQ(WIN_BuildWindowKeywordTable(&notInclude, true, false, true), 0);
    EXPECT_NE(notInclude.kindFlags & CMD_F_LOCKED, 0u);
}

// --- Small helpers -------------------------------------------------------------------------

TEST(Snprintf, FitsOrReportsMinusOne)
{
    char buffer[8];
    // Seven characters and the terminator fill the 8 bytes exactly. One more gives -1, not the
    // length needed as the standard snprintf would return.
    EXPECT_EQ(STR_Snprintf(buffer, 8, "%s", "1234567"), 7);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(STR_Snprintf(buffer, 8, "%s", "12345678"), -1);
}

TEST(HostTimeStamp, SecondsWithTheHighBitsOfLongReplies)
{
    DisplayHost display(88);
    std::vector<uint8_t> data;
    // The lambda holds data by reference, so the loop below changes the reply without installing
    // the callback again.
    display.host.driverAnswers = [&data](uint8_t row, uint8_t code, const std::vector<uint8_t> &,
                                         std::vector<uint8_t> &out) {
        if (row != fakehost::ROW_OS || code != 6)
            return false;
        out = data;
        return true;
    };
    const struct {
        // The high 16 bits lie at offset 54 but count only from 58 bytes on: with 57 they are
        // present and ignored. With 58 the result is 0x1235 above the low word 0x80000001, which
        // is read as unsigned and stays positive.
        size_t length;      // data bytes after the length word
        int64_t seconds;
    } cases[] = {{0, 0}, {4, 0x80000001LL}, {57, 0x80000001LL}, {58, 0x123580000001LL}};
    for (const auto &c : cases) {
        data.assign(c.length, 0);
        if (c.length >= 4)
            HOST_PutU32(data.data(), 0x80000001u);
        if (c.length >= 56)
            HOST_PutU16(data.data() + 54, 0x1234 + 0x1);
        EXPECT_EQ(DATE_HostTimeStamp(), c.seconds) << c.length;
    }
}

} // namespace
