// The "[ok]" row that argument tables start with, and the shared table made
// of it.
#include "core/interp/cbf.h"

#include <gtest/gtest.h>

namespace {

// Checks the fields of the "[ok]" row, of the shared table and of the two variants. The first test
// pins the actual values; the second compares the variants with CBF_OK_ROW, so it relies on the
// first for the common texts.
TEST(OkRow, WordLabelAndHelpKey)
{
    // The cast gives both items the same pointer type, which the braced list needs to deduce its
    // element type.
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

// The two variants are the row but for one field each.
TEST(OkRow, VariantsDifferInOneFieldEach)
{
    struct Case {
        const char *name;
        const CmdEntry *row;
        uint32_t kindFlags;
        const char *longName;
    };
    // 0x4F is the base value 15 with bit 0x40 added. The second variant repeats the short name as
    // its long name.
    const Case cases[] = {
        {"hidden", &CBF_OK_ROW_HIDDEN, 0x4Fu, nullptr},
        {"long name", &CBF_OK_ROW_LONG_NAME, 15u, "_ok_"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.row->kindFlags, c.kindFlags) << c.name;
        if (c.longName == nullptr) {
            EXPECT_EQ(c.row->longName, nullptr) << c.name;
        } else {
            EXPECT_STREQ(c.row->longName, c.longName) << c.name;
        }
        EXPECT_STREQ(c.row->shortName, CBF_OK_ROW.shortName) << c.name;
        EXPECT_STREQ(c.row->display, CBF_OK_ROW.display) << c.name;
        EXPECT_STREQ(c.row->helpKey, CBF_OK_ROW.helpKey) << c.name;
        EXPECT_EQ(c.row->handler, nullptr) << c.name;
        EXPECT_EQ(c.row->arg.num, 0u) << c.name;
    }
}

} // namespace
