// The record in effect at a time and the list window's Set Ref and Set
// Zero commands at a cursor record.
#include "tests/analyzer/tim_fixture.h"
#include "tests/testtools/tim_samples.h"

#include "core/interp/com.h"

namespace timtest {
namespace {

TEST_F(TimTest, RecordAtTime)
{
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0), 0); // no records
    // Stamps 0x1000, 0x1100, ... of ten mode-0 records.
    std::vector<TimSampleRecord> records(10);
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = 0x1000 + 0x100 * k;
    host.files["/work/t.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 10}, records);
    ASSERT_EQ(Run("Analyzer.LOAD t.tad"), "");
    // A time before the first stamp gives -1 and one past the last stamp gives the record count,
    // here 10. A stamp belongs to its own record: 0x10FF is still record 0, 0x1100 is record 1.
    struct Case {
        int64_t time;
        int32_t record;
    } const cases[] = {
        {0x0FFF, -1}, {0x1000, 0}, {0x10FF, 0}, {0x1100, 1}, {0x1480, 4}, {0x1900, 9}, {0x1901, 10},
        {INT64_MIN, -1}, {INT64_MAX, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), c.time), c.record) << std::hex << c.time;
    // One record.
    host.files["/work/one.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 1}, {records[0]});
    ASSERT_EQ(Run("Analyzer.LOAD one.tad"), "");
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x0FFF), -1);
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x1000), 0);
    // With a single record a later time stays at record 0, unlike the ten records above, where it
    // gave the count.
    EXPECT_EQ(TIM_RecordAtTime(TIM_FileSource(), 0x2000), 0);
}

TEST_F(TimTest, SetRefAndSetZeroCommandTexts)
{
    std::vector<TimSampleRecord> records(4);
    // A nanosecond is 12.8 ticks, so a second is 12,800,000,000.
    for (size_t k = 0; k < records.size(); ++k)
        records[k].time = uint64_t(12800000000) * k; // k seconds
    host.files["/work/s.tad"] = FileOf(TimFileHeader{.mode = 0, .count = 4}, records);
    ASSERT_EQ(Run("Analyzer.LOAD s.tad"), "");
    const TimSampleSource &f = TIM_FileSource();
    EXPECT_EQ(TIM_SetRefCommand(f, 2), "A.REF         2.000000000s 2. /FILE");
    EXPECT_EQ(TIM_SetZeroCommand(f, 3), "ZERO         3.000000000s");
    // Only records 0 to 3 exist; an index on either side of them gives an empty text instead of a
    // command.
    EXPECT_EQ(TIM_SetRefCommand(f, 4), "");
    EXPECT_EQ(TIM_SetRefCommand(f, -1), "");
    // The commands do what they say.
    ASSERT_EQ(Run(TIM_SetRefCommand(f, 2)), "");
    EXPECT_EQ(*f.refTime, int64_t(25600000000));
    EXPECT_EQ(*f.refRecord, 2u);
    ASSERT_EQ(Run(TIM_SetZeroCommand(f, 1)), "");
    EXPECT_EQ(COM_ZeroPoint(), int64_t(12800000000));
    // Times in the text count from the zero point: record 3 lies at 3 s and the zero was just put
    // at 1 s, hence 2.000000000s. The record number is not shifted.
    EXPECT_EQ(TIM_SetRefCommand(f, 3), "A.REF         2.000000000s 3. /FILE");
    ASSERT_EQ(Run("ZERO.RESet"), "");
}

} // namespace
} // namespace timtest
