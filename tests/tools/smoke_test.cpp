/*
 * Round-trips 300000 bytes of seeded text through gzip at levels 1 to 9, printing each compressed
 * size.
 */
#include <gtest/gtest.h>
#include "tests/tools/tools_test_util.h"
TEST(Smoke, RoundTrip)
{
    for (int level = 1; level <= 9; level++) {
        Bytes in = TextBytes(300000, 1);
        Bytes z = Gzip(in, level);
        Bytes out;
        EXPECT_EQ(Gunzip(z, out), 0) << level;
        EXPECT_EQ(out, in) << level;
        printf("level %d: %zu\n", level, z.size());
    }
}
