// The "[ok]" row that argument tables start with, and the shared table made
// of it.
#include "core/interp/cbf.h"

#include <gtest/gtest.h>

namespace {

TEST(OkRow, WordLabelAndHelpKey)
{
    for (const CmdEntry *e : {&CBF_OK_ROW, static_cast<const CmdEntry *>(&CBF_OkTable[0])}) {
        EXPECT_EQ(e->kindFlags, 15u);
        EXPECT_STREQ(e->shortName, "_ok_");
        EXPECT_EQ(e->longName, nullptr);
        EXPECT_STREQ(e->display, "  [ok]   ");
        EXPECT_STREQ(e->helpKey, "@(=)_cbf_entryok");
        EXPECT_EQ(e->handler, nullptr);
    }
    EXPECT_EQ(CBF_OkTable[1].kindFlags, 0u) << "the shared table ends after its one row";
    EXPECT_EQ(CBF_OkTable[1].shortName, nullptr);
}

} // namespace
