// The address model: the record layouts, the implemented address types, the
// per-type rules of each operation where they differ from the family, and
// the helpers for segment values, bit addresses and zones.
#include "tests/values/address_test_util.h"

#include <functional>
#include <map>
#include <vector>

namespace {

// Code that walks these records as raw memory depends on the sizes: access at offset 16 of 24
// bytes makes the access word the last 8 bytes, so adding or reordering a field fails here first.
TEST(AddressModel, RecordLayouts)
{
    EXPECT_EQ(sizeof(ParAddress), 24u);
    EXPECT_EQ(offsetof(ParAddress, access), 16u);
    // A 32-byte entry with a 24-byte name leaves 8 bytes for everything else, the class code
    // included.
    EXPECT_EQ(sizeof(AccessClassEntry), 32u);
    EXPECT_EQ(sizeof(AccessClassEntry::name), 24u);
    EXPECT_EQ(PAR_RANGE_MAX_ELEMENTS, 40u);
    // The scratch size is twice the range limit, 2 * 40, so changing one constant alone breaks
    // this pair.
    EXPECT_EQ(PAR_RANGE_SCRATCH_ELEMENTS, 80u);
}

// A type counts as implemented when PAR_TypeRow gives it a row. The result is in ascending order,
// and since the tests compare whole vectors, their expected lists must be ascending too.
std::vector<uint32_t> ImplementedTypes()
{
    std::vector<uint32_t> types;
    for (uint32_t t = 0; t < PAR_ADDRESS_TYPE_LIMIT; ++t)
        if (PAR_TypeRow(t) != nullptr)
            types.push_back(t);
    return types;
}

TEST_F(AddressTest, ImplementedTypes)
{
    // The ranges leave gaps at 0, 6, 10, 45 and from 68 to 134; the refused list below probes
    // several of them.
    std::vector<uint32_t> expected = {1, 2, 3, 4, 5, 7, 8, 9};
    for (uint32_t t = 11; t <= 44; ++t)
        expected.push_back(t);
    for (uint32_t t = 46; t <= 67; ++t)
        expected.push_back(t);
    for (uint32_t t : {135, 143, 146, 154, 173, 191})
        expected.push_back(t);
    EXPECT_EQ(ImplementedTypes(), expected);

    EXPECT_EQ(PAR_CheckAddressType(173), 0);
    // A refused type is left as message parameter 0 in upper-case hex without a prefix, so 45
    // reads "2D". 192 is the first number after the last implemented type, and 0xFFFFFFFF shows
    // that a huge number is refused like the others.
    const std::pair<uint32_t, const char *> refused[] = {
        {0, "0"}, {6, "6"}, {10, "A"}, {45, "2D"}, {68, "44"}, {128, "80"},
        {191 + 1, "C0"}, {0xFFFFFFFF, "FFFFFFFF"}};
    for (auto [type, hex] : refused) {
        EXPECT_EQ(PAR_CheckAddressType(type), -1) << type;
        EXPECT_STREQ(MSG_Parameter(0), hex);
    }
}

// The rule each operation gives a type, as the family alone would decide it.
template <typename V>
struct ColumnCase {
    const char *column;
    // A pointer to member lets one checker read whichever rule column of the type row a case
    // names.
    V ParTypeRow::*field;
    // A family may be left out only if each of its types has an entry in byType; otherwise the
    // lookup with at() throws.
    std::map<ParFamily, V> byFamily;  // Segmented and Mode: by type below
    std::map<uint32_t, V> byType;
    // Types whose row departs from the expected rule, in ascending order.
    std::vector<uint32_t> differences;
};

// Works out the rule each implemented type would have from the maps, compares it with the table's
// row and collects the types that disagree. The row needs no null check because ImplementedTypes
// has already dropped types without one.
template <typename V>
void ExpectDifferences(const ColumnCase<V> &c)
{
    std::vector<uint32_t> differ;
    for (uint32_t t : ImplementedTypes()) {
        const ParTypeRow *row = PAR_TypeRow(t);
        auto byType = c.byType.find(t);
        // An entry by type wins over the family. It is needed for 7 and 135, which share the Mode
        // family but take different rules in some columns, such as Mode32 and Mode64 for mark A.
        V familyRule = byType != c.byType.end() ? byType->second : c.byFamily.at(row->family);
        if (row->*c.field != familyRule)
            differ.push_back(t);
    }
    // Equality works both ways: a new departure fails, and so does a listed type that has come to
    // follow its family.
    EXPECT_EQ(differ, c.differences) << c.column;
}

// Every operation has its own type lists; these are the places where they
// leave the family table.
TEST(AddressModel, PerOperationListsDifferFromTheFamilies)
{
    // Four of the listed types, 47, 55, 60 and 62, are also tried in the segment value test below,
    // where asking for their segment raises error 377.
    ExpectDifferences(ColumnCase<ParSegmentRule>{
        "segment value",
        &ParTypeRow::segmentValue,
        {{ParFamily::Space, ParSegmentRule::SpaceId},
         {ParFamily::Wide, ParSegmentRule::SpaceId},
         {ParFamily::Plain, ParSegmentRule::Offset32}},
        {{5, ParSegmentRule::Segmented}, {7, ParSegmentRule::Mode}, {135, ParSegmentRule::Mode}},
        {47, 55, 57, 58, 59, 60, 61, 62}});
    ExpectDifferences(ColumnCase<ParMarkARule>{
        "mark A",
        &ParTypeRow::markA,
        {{ParFamily::Space, ParMarkARule::AccessOnly},
         {ParFamily::Wide, ParMarkARule::AccessOnly},
         {ParFamily::Plain, ParMarkARule::SetBit}},
        {{5, ParMarkARule::Segmented}, {7, ParMarkARule::Mode32}, {135, ParMarkARule::Mode64}},
        {15, 18, 36, 40, 56, 60, 66, 173}});
    ExpectDifferences(ColumnCase<ParCombineRule>{
        "combination",
        &ParTypeRow::combine,
        {{ParFamily::Space, ParCombineRule::SpaceOr},
         {ParFamily::Wide, ParCombineRule::Wide},
         {ParFamily::Plain, ParCombineRule::Internal}},
        {{5, ParCombineRule::SegmentOffset}, {7, ParCombineRule::Mode32}, {135, ParCombineRule::Mode64}},
        {3, 8, 9, 14, 15, 17, 18, 39, 56, 64, 65, 66, 143, 173}});
    ExpectDifferences(ColumnCase<ParReclassRule>{
        "re-classing",
        &ParTypeRow::reclass,
        {{ParFamily::Space, ParReclassRule::AccessIfA},
         {ParFamily::Wide, ParReclassRule::AccessIfA},
         {ParFamily::Plain, ParReclassRule::SpaceOr}},
        {{5, ParReclassRule::Segmented}, {7, ParReclassRule::Mode}, {135, ParReclassRule::Mode}},
        {15, 18, 36, 40, 56, 60, 66, 143, 146, 173}});
    // Union and intersection share these two maps, so the exception lists alone tell them apart:
    // union has none, while intersection departs for 40 and 60.
    const std::map<ParFamily, ParListSpaceRule> listSpace = {
        {ParFamily::Space, ParListSpaceRule::SpaceId},
        {ParFamily::Wide, ParListSpaceRule::SpaceId},
        {ParFamily::Plain, ParListSpaceRule::None}};
    const std::map<uint32_t, ParListSpaceRule> listSpaceTypes = {
        {5, ParListSpaceRule::Segmented}, {7, ParListSpaceRule::Mode}, {135, ParListSpaceRule::Mode}};
    ExpectDifferences(ColumnCase<ParListSpaceRule>{
        "union", &ParTypeRow::unionSpace, listSpace, listSpaceTypes, {}});
    ExpectDifferences(ColumnCase<ParListSpaceRule>{
        "intersection", &ParTypeRow::intersectSpace, listSpace, listSpaceTypes, {40, 60}});
    // Type 1 belongs to the Space family, yet it does not sort by that family's rule.
    ExpectDifferences(ColumnCase<ParSortRule>{
        "sort",
        &ParTypeRow::sort,
        {{ParFamily::Space, ParSortRule::Space},
         {ParFamily::Wide, ParSortRule::Wide},
         {ParFamily::Plain, ParSortRule::None}},
        {{5, ParSortRule::Segmented}, {7, ParSortRule::Mode32}, {135, ParSortRule::Mode64}},
        {1}});
    // Wide types have a sort rule of their own but merge by the Space rule.
    ExpectDifferences(ColumnCase<ParMergeRule>{
        "merge",
        &ParTypeRow::merge,
        {{ParFamily::Space, ParMergeRule::Space},
         {ParFamily::Wide, ParMergeRule::Space},
         {ParFamily::Plain, ParMergeRule::None}},
        {{5, ParMergeRule::Segmented}, {7, ParMergeRule::Mode32}, {135, ParMergeRule::Mode64}},
        {36}});
    // With Never for all three families, the list names the types that do have some such form.
    // Each of them is also an exception in the combination column above.
    ExpectDifferences(ColumnCase<ParFormRule>{
        "segment:offset form of the combinations",
        &ParTypeRow::combineForm,
        {{ParFamily::Space, ParFormRule::Never},
         {ParFamily::Wide, ParFormRule::Never},
         {ParFamily::Plain, ParFormRule::Never}},
        {{5, ParFormRule::Always}, {7, ParFormRule::ByMode}, {135, ParFormRule::ByMode}},
        {3, 8, 9, 14, 17, 64, 65}});
}

TEST(AddressModel, FamiliesAndSharedTables)
{
    const std::pair<uint32_t, ParFamily> families[] = {
        {1, ParFamily::Space},  {60, ParFamily::Space},     {66, ParFamily::Space},
        {2, ParFamily::Plain},  {67, ParFamily::Plain},     {5, ParFamily::Segmented},
        {7, ParFamily::Mode},   {135, ParFamily::Mode},     {143, ParFamily::Wide},
        {173, ParFamily::Wide}, {191, ParFamily::Wide}};
    for (auto [type, family] : families)
        EXPECT_EQ(PAR_TypeRow(type)->family, family) << type;
    // Most of the high types use the table of the type 128 below them, as 135 - 128 = 7 and 191 -
    // 128 = 63. Type 173 has its own table; 173 - 128 would give 45, which is not implemented.
    const std::pair<uint32_t, uint32_t> tables[] = {
        {1, 1}, {2, 2}, {135, 7}, {143, 15}, {146, 18}, {154, 26}, {173, 173}, {191, 63}};
    for (auto [type, table] : tables)
        EXPECT_EQ(PAR_TypeRow(type)->classTable, table) << type;
    for (uint32_t t : ImplementedTypes())
        EXPECT_EQ(PAR_TypeRow(t)->bitAddresses, t == 12) << t;
    // Classes with the "A" marker that take bank and segment parts, and the
    // two types whose named segments are cut (not 135, the 64-bit form of 7).
    for (uint32_t t : ImplementedTypes()) {
        // Sharing a class table does not carry this flag over: 143 and 146 use the tables of 15
        // and 18 but must have it false.
        const bool own = t == 15 || t == 18 || t == 36 || t == 37 || t == 40 || t == 66;
        EXPECT_EQ(PAR_TypeRow(t)->ownSpaces, own) << t;
        const ParNamedSegmentRule named = t == 5   ? ParNamedSegmentRule::BankHigh
                                          : t == 7 ? ParNamedSegmentRule::Low16
                                                   : ParNamedSegmentRule::Whole;
        EXPECT_EQ(PAR_TypeRow(t)->namedSegment, named) << t;
    }
}

// ---- helpers -----------------------------------------------------------------------

struct SegmentCase {
    ParAddress address;
    uint64_t segment;
};

// The low 16 bits of the access word are the SpaceId. Type 5 puts it above bits 31-16 of the
// offset: 2 << 16 | 0x1234 = 0x21234. For types 7 and 135 the mode is in bits 23-21 of the access
// word, so 0x21200005 is mode 1 and 0x21400005 mode 2; the LDT is in bits 63-48.
const SegmentCase kSegments[] = {
    {{1, 0x12345678, 0x2A100003}, 3},
    {{2, 0x1234567812345678ull, 0x22010000}, 0x12345678},
    {{5, 0x12340010, 0x22010002}, 0x21234},
    {{7, 0x12340010, 0x21200005}, 0x1234},                // mode 1: the segment
    {{7, 0x12340010, 0x0007000021400005ull}, 0x7 | 0x5},  // mode 2: SpaceId | LDT
    {{7, 0x12340010, 0x21000005}, 5},                     // mode 0: the SpaceId
    {{135, 0x12340010, 0x3FF00009}, 0x0009},              // mode 7, no LDT
    {{173, 0x12345678, 0x22010004}, 4},
};

TEST_F(AddressTest, SegmentValueByTypeAndItsInternalError)
{
    for (const SegmentCase &c : kSegments)
        EXPECT_EQ(PAR_Get_SegmentAdr(c.address), c.segment) << c.address.type;
    // The first four types have a row but no segment value, and 6 has no row at all; both cases
    // must end in the same internal error.
    for (uint32_t type : {47u, 55u, 60u, 62u, 6u}) {
        ParAddress a{type, 0x100, 0x21000000};
        EXPECT_EQ(Raised([&] { PAR_Get_SegmentAdr(a); }), "@(=)##PAR_377") << type;
        EXPECT_STREQ(MSG_Parameter(0), "PAR_Get_SegmentAdr: not implemented addresstype");
    }
    // This reads what the last pass of the loop left, so 6 has to stay last in the list.
    EXPECT_STREQ(MSG_Parameter(1), "6");
}

TEST_F(AddressTest, BitAddressesBelongToTypeTwelve)
{
    // Without a target record both calls raise 299, before any question of the type arises.
    PAR_SetTargetRecord(nullptr);
    EXPECT_EQ(Raised([] { PAR_Get_BitAccessmode(); }), "@(=)##PAR_299");
    EXPECT_EQ(Raised([] { PAR_Bitaddress_AccessMode(0x30000); }), "@(=)##PAR_299");

    UseTarget(12);
    EXPECT_EQ(PAR_Get_BitAccessmode(), 0x30000u);
    EXPECT_TRUE(PAR_Bitaddress_AccessMode(0x30000));
    // The SpaceId in the low 16 bits does not affect the match, but bit 31, set in the last case,
    // does.
    EXPECT_TRUE(PAR_Bitaddress_AccessMode(0x30005));
    EXPECT_FALSE(PAR_Bitaddress_AccessMode(0x21000000));
    EXPECT_FALSE(PAR_Bitaddress_AccessMode(0x80030000));

    // For an implemented type without bit addresses the test simply answers false, while asking
    // for the bit class is an error.
    UseTarget(2);
    EXPECT_FALSE(PAR_Bitaddress_AccessMode(0x30000));
    EXPECT_EQ(Raised([] { PAR_Get_BitAccessmode(); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Get_BitAccessmode: wrong addresstype");

    // The shared record has type 0, which is not implemented, so here even the yes-or-no test
    // raises, and the text differs from the one for type 2.
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    EXPECT_EQ(Raised([] { PAR_Get_BitAccessmode(); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Get_BitAccessmode: not implemented addresstype");
    EXPECT_EQ(Raised([] { PAR_Bitaddress_AccessMode(0x30000); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Bitaddress_AccessMode: not implemented addresstype");
}

TEST(AddressModel, ZonesOfTheIClasses)
{
    // The zone number sits above the low 32 bits of the access word.
    const uint64_t zone5 = uint64_t{5} << 32;
    struct {
        uint32_t type;
        const char *name;
        uint64_t zone;
    } cases[] = {
        {18, "I", zone5},   {18, "ID", zone5},  {18, "EITE", zone5}, {146, "IX", zone5},
        {18, "D", 0},       {18, "MD", 0},      {135, "I", zone5},   {135, "INP", zone5},
        {135, "IXD", zone5}, {135, "GN", 0},    {7, "I", 0},         {15, "D", 0},
    };
    // Each code is looked up by name in the type's own rows. The result depends on the type as
    // well as the class: "I" gives zone 5 for 135 but none for 7, although both use class table 7.
    for (const auto &c : cases) {
        const AccessClassEntry *row = PAR_FindAccessClass(PAR_AccessClassRowsOfType(c.type), c.name);
        // ASSERT leaves the test here, so a missing class is not dereferenced on the next line.
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(PAR_ZoneOfAccessClass(c.type, row->code), c.zone) << c.type << " " << c.name;
    }
    // A zero code and an unimplemented type both give zone 0 instead of raising an error.
    EXPECT_EQ(PAR_ZoneOfAccessClass(18, 0), 0u);
    EXPECT_EQ(PAR_ZoneOfAccessClass(6, 0x331D0000), 0u);
}

TEST_F(AddressTest, ErrorKeysHaveThreeDigits)
{
    // Short numbers are padded with zeros and long ones keep their last three digits, so 1299
    // becomes 299.
    const std::pair<int, const char *> keys[] = {
        {7, "@(=)##PAR_007"}, {99, "@(=)##PAR_099"}, {377, "@(=)##PAR_377"}, {1299, "@(=)##PAR_299"}};
    // The init-capture copies the number because C++17 does not let a lambda capture a structured
    // binding by name.
    for (auto [number, key] : keys)
        EXPECT_EQ(Raised([n = number] { PAR_RaiseAddressError(n); }), key);
    // Internal errors: the routine's text, and the number only where one
    // caused it.
    EXPECT_EQ(Raised([] { PAR_RaiseInternalError("X: e1", 0xAB); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "X: e1");
    EXPECT_STREQ(MSG_Parameter(1), "AB");
    EXPECT_EQ(Raised([] { PAR_RaiseInternalError("Y"); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "Y");
    // The call without a number must clear the "AB" left by the call before it.
    EXPECT_STREQ(MSG_Parameter(1), "");
}

// Tests that set no target start from this record. Its type 0 fails the type check, and its null
// table means it offers no access classes.
TEST_F(AddressTest, SharedRecordIsCurrentAndEmpty)
{
    EXPECT_EQ(PAR_TargetRecord(), &PAR_SharedTargetRecord);
    EXPECT_EQ(PAR_SharedTargetRecord.type, 0u);
    EXPECT_EQ(PAR_SharedTargetRecord.table, nullptr);
    EXPECT_EQ(PAR_CheckAddressType(PAR_SharedTargetRecord.type), -1);
}

} // namespace
