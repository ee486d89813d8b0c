// WinCurrentScope: the window it makes current stays current for the scope
// only, whichever way the scope is left.
#include "core/interp/err.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

namespace {

struct CurrentWindowKeeper {
    WinRecord *before = WIN_Current;
    ~CurrentWindowKeeper() { WIN_Current = before; }
};

TEST(WinCurrentScope, PutsTheFormerWindowBackOnReturnAndOnUnwind)
{
    CurrentWindowKeeper keep;
    WinRecord outer, inner;
    for (const bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "unwind" : "return");
        WIN_Current = &outer;
        try {
            WinCurrentScope scope(&inner);
            EXPECT_EQ(WIN_Current, &inner);
            EXPECT_EQ(scope.saved(), &outer);
            if (raise)
                throw ErrUnwind{"##test", -1, false};
        } catch (const ErrUnwind &) {
            EXPECT_TRUE(raise);
        }
        EXPECT_EQ(WIN_Current, &outer);
    }
}

TEST(WinCurrentScope, NestedScopesAndANullWindow)
{
    CurrentWindowKeeper keep;
    WinRecord a, b;
    WIN_Current = &a;
    {
        WinCurrentScope none(nullptr);
        EXPECT_EQ(WIN_Current, nullptr);
        {
            WinCurrentScope other(&b);
            EXPECT_EQ(WIN_Current, &b);
            // Code inside may change the current window: the guard still
            // restores what was current when it was made.
            WIN_Current = &a;
        }
        EXPECT_EQ(WIN_Current, nullptr);
    }
    EXPECT_EQ(WIN_Current, &a);
    {
        WinCurrentScope keepOnly;
        WIN_Current = &b;
    }
    EXPECT_EQ(WIN_Current, &a);
}

} // namespace
