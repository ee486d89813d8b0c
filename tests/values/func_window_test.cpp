// Window names as function arguments and the window count of a page.
#include "tests/values/par_fixture.h"

#include "core/values/func.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <string>

namespace partest {
namespace {

class WindowArgTest : public ParTest {
protected:
    void SetUp() override
    {
        ParTest::SetUp();
        WIN_Init();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        ParTest::TearDown();
    }
    WinRecord *Open(const char *name, int page = 0)
    {
        WIN_SetDefaultBufferSize(10, 2);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        w->contentWidth = 10;
        w->contentHeight = 2;
        WIN_OpenWindow();
        STR_CopyBounded(w->name, name, sizeof w->name);
        w->page = page;
        return w;
    }
    std::string KeyOf(const char *name)
    {
        try {
            FCT_FindWindowByName(name, true);
        } catch (const ErrUnwind &e) {
            return e.key;
        }
        return "";
    }
};

TEST_F(WindowArgTest, NoWindowAtAll)
{
    EXPECT_EQ(FCT_FindWindowByName("", false), nullptr);
    EXPECT_EQ(KeyOf(""), "#com_nowindow");
    EXPECT_EQ(KeyOf("WinTOP"), "#com_nowindow");
    EXPECT_EQ(KeyOf("Dump1"), "##FCT_WINDOWNAMENOTFOUND");
    EXPECT_STREQ(MSG_Parameter(0), "Dump1");
}

TEST_F(WindowArgTest, NamesAndTheTopmostWindow)
{
    WinRecord *a = Open("Dump1");
    WinRecord *b = Open("My Win", 1);
    WinRecord *top = WIN_ListAt(0);
    ASSERT_NE(top, nullptr);
    const struct {
        const char *name;
        WinRecord *window;
    } cases[] = {
        {"", top}, {"WinTOP", top}, {"wintop", top}, {"WTOP", top}, {"top", top}, {"Top", top},
        {"Dump1", a}, {"My Win", b}, {"dump1", nullptr}, {"WinTO", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FCT_FindWindowByName(c.name, false), c.window) << c.name;
    EXPECT_EQ(KeyOf("dump1"), "##FCT_WINDOWNAMENOTFOUND");
    EXPECT_EQ(WPAGE_CountWindowsOnPage(0), 1);
    EXPECT_EQ(WPAGE_CountWindowsOnPage(1), 1);
    EXPECT_EQ(WPAGE_CountWindowsOnPage(2), 0);
}

} // namespace
} // namespace partest
