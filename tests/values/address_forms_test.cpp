// Address forms that need more than the class tables: bit addresses (the
// byte.bit form of the one type that has them) and segment names looked up
// through the current module's _SEGMENT hook.
#include "tests/values/par_fixture.h"

#include "core/interp/devmod.h"
#include "core/values/address_model.h"
#include "core/values/mod.h"
#include "core/values/par_internal.h"

#include <string>
#include <vector>

using namespace partest;

namespace {

struct El {
    uint64_t off;
    uint64_t acc;
};

struct FormCase {
    const char *text;
    uint32_t type;            // PAR_ type bit; 0 when an error is expected
    std::vector<El> elements; // the address, or the range's elements
    int error = 0;
    int column = -1;          // error column, when it matters
};

class AddressFormsTest : public ParTest {
protected:
    void TearDown() override
    {
        PAR_SetTargetRecord(&PAR_SharedTargetRecord);
        ParTest::TearDown();
    }
    void Use(uint32_t type, uint32_t spaces = 1, uint32_t banks = 0)
    {
        record = {};
        record.type = type;
        record.table = type == 1 ? PAR_TypeOneTable(1) : PAR_AccessClassRowsOfType(type);
        record.highestOffset = 0xFFFFFFFF;
        record.spacesAllowed = spaces;
        record.banksAllowed = banks;
        record.highestOffset64 = ~uint64_t{0};
        PAR_SetTargetRecord(&record);
    }
    TargetAddressRecord record{};

    // Reads the case's text and checks the outcome, then that the syntax pass's
    // set holds the type read.
    void CheckCase(const FormCase &c, uint32_t targetType)
    {
        SCOPED_TRACE(c.text);
        const Outcome o = Read(c.text);
        const ParResult r = PAR_Result;
        const uint32_t syntaxSet = SyntaxSet(c.text);
        if (c.error != 0) {
            EXPECT_EQ(o.key, ParKey(c.error));
            if (c.column >= 0) {
                EXPECT_EQ(o.column, c.column);
            }
            return;
        }
        ASSERT_EQ(o.key, "");
        ASSERT_EQ(o.type, c.type);
        if (c.type == PAR_ADDRESS) {
            ASSERT_EQ(c.elements.size(), 1u);
            EXPECT_EQ(r.value.adr.type, targetType);
            EXPECT_EQ(r.value.adr.address, c.elements[0].off);
            EXPECT_EQ(r.value.adr.access, c.elements[0].acc);
        } else {
            ASSERT_EQ(r.value.adrr.elnumber, int(c.elements.size()));
            for (size_t i = 0; i < c.elements.size(); ++i) {
                EXPECT_EQ(r.value.adrr.elemente[i].address, c.elements[i].off) << "element " << i;
                EXPECT_EQ(r.value.adrr.elemente[i].access, c.elements[i].acc) << "element " << i;
            }
        }
        EXPECT_NE(syntaxSet & o.type, 0u) << "outside the syntax pass's set";
    }
};

// ---- bit addresses --------------------------------------------------------

constexpr uint64_t kBit = 0x30000;      // class B of type 12, the bit class
constexpr uint64_t kD12 = 0x21000000;   // class D of type 12

const FormCase kBitCases[] = {
    // Bit numbers 0 to 15 of a byte; sixteen per byte address.
    {"B:0x100.0", PAR_ADDRESS, {{0x1000, kBit}}},
    {"B:0x100.7", PAR_ADDRESS, {{0x1007, kBit}}},
    {"B:0x100.8", PAR_ADDRESS, {{0x1008, kBit}}},
    {"B:0x100.0F", PAR_ADDRESS, {{0x100F, kBit}}},
    {"B:0x100.10", 0, {}, 376, 8},
    {"B:0x100.16", 0, {}, 376, 8},
    {"b:100.3", PAR_ADDRESS, {{0x1003, kBit}}},
    // The byte number: at most 0xFFFFFFF.
    {"B:0xFFFFFFF.0F", PAR_ADDRESS, {{0xFFFFFFFF, kBit}}},
    {"B:0x10000000.0", 0, {}, 374, 2},
    {"B:0.0", PAR_ADDRESS, {{0, kBit}}},
    // After a bit class only a byte number with '.' may follow.
    {"B:0x100", 0, {}, 373, 2},
    {"B:(0x100)", 0, {}, 373, 2},
    {"B:0x100.\"x\"", 0, {}, 375, 8},
    {"B:0x100.", 0, {}, 375},
    {"B:0x100.F", 0, {}, 375},
    {"B:0x100..0x200", 0, {}, 375, 7},
    {"B:100..200", 0, {}, 375, 5},
    // Ranges of bit addresses: the end is read as a bit address too.
    {"B:0x100.3--0x100.7", PAR_ADDRESSRANGE, {{0x1003, kBit}, {0x1007, kBit}}},
    {"B:0x100.3--0x101.0", PAR_ADDRESSRANGE, {{0x1003, kBit}, {0x1010, kBit}}},
    {"B:0x100.3--0x1007", PAR_ADDRESSRANGE, {{0x1003, kBit}, {0x1007, kBit}}},
    {"B:0x100.7--0x100.3", 0, {}, 255},
    {"B:0x100.3++4", PAR_ADDRESSRANGE, {{0x1003, kBit}, {0x1007, kBit}}},
    {"(B:0x100.3)--0x100.7", PAR_ADDRESSRANGE, {{0x1003, kBit}, {0x1007, kBit}}},
    {"B:0x100.7+1", PAR_ADDRESS, {{0x1008, kBit}}},
    {"B:0x100.7==B:0x100.7", PAR_BOOLEAN, {}},
    // Other classes keep the plain number form.
    {"D:0x100", PAR_ADDRESS, {{0x100, kD12}}},
    {"D:0x100.7", 0, {}, 109},
    {"D:0x100--0x200", PAR_ADDRESSRANGE, {{0x100, kD12}, {0x200, kD12}}},
    {"D:0x10--20.", PAR_ADDRESSRANGE, {{0x10, kD12}, {0x14, kD12}}},
};

TEST_F(AddressFormsTest, BitAddresses)
{
    Use(12);
    for (const FormCase &c : kBitCases) {
        if (c.type == PAR_BOOLEAN) {
            EXPECT_EQ(Read(c.text).type, PAR_BOOLEAN) << c.text;
            EXPECT_EQ(PAR_Result.value.i, 1) << c.text;
            continue;
        }
        CheckCase(c, 12);
    }
}

TEST_F(AddressFormsTest, BitAddressValueFlags)
{
    Use(12);
    ASSERT_EQ(Read("B:0x100.7").type, PAR_ADDRESS);
    EXPECT_EQ(PAR_Result.s_adr, 1u);
    EXPECT_EQ(PAR_Result.s_variable, 0u);
}

TEST_F(AddressFormsTest, BitNumbersInDecimalMode)
{
    Use(12);
    PAR_RadixMode = PAR_RADIX_DECIMAL;
    CheckCase({"B:256.3", PAR_ADDRESS, {{0x1003, kBit}}}, 12);
    CheckCase({"B:256.16", 0, {}, 376}, 12);
    // Decimal numbers followed by ".." stay ranges of plain numbers.
    EXPECT_EQ(Read("B:256..300").key, ParKey(373));
}

TEST_F(AddressFormsTest, TypesWithoutBitAddresses)
{
    // Type 2 has no bit class: a number with '.' stays a number form.
    Use(2, 0);
    EXPECT_EQ(Read("0x100.7").key, ParKey(109));
    EXPECT_EQ(Read("D:10.").type, PAR_ADDRESS);
    // The shared record of the shipped modules refuses classes first.
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    EXPECT_EQ(Read("B:0x100.7").key, ParKey(280));
    PAR_SetTargetRecord(nullptr);
    EXPECT_EQ(Read("B:0x100.7").key, ParKey(358));
}

// ---- segment names ----------------------------------------------------------

// The segment symbols of the test module: name, address type, offset,
// access word.
struct SegmentSymbol {
    const char *name;
    ParAddress where;
};
std::vector<SegmentSymbol> g_segments;
int g_segmentLookups = 0;

void TestSegmentHook(ParValue *result, const ParValue *const *)
{
    ++g_segmentLookups;
    for (const SegmentSymbol &s : g_segments) {
        if (std::string(s.name) == MOD_LookupRecord.text) {
            MOD_LookupRecord.type = s.where.type;
            MOD_LookupRecord.address = s.where.address;
            MOD_LookupRecord.access = s.where.access;
            MOD_LookupRecord.found = 1;
            result->i = 0;
            return;
        }
    }
    MOD_LookupRecord.found = 0;
    if (std::string(MOD_LookupRecord.text) == "denied")
        MOD_LookupRecord.key = "##cbf_invval";
    result->i = -1;
}

void NoText(ParValue *result, const ParValue *const *) { result->s[0] = '\0'; }

const FuncTableEntry kSegmentModuleTable[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = TestSegmentHook},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = TestSegmentHook},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = NoText},
    {},
};

constexpr uint64_t kC = 0x3F100000;

class SegmentNameTest : public AddressFormsTest {
protected:
    void SetUp() override
    {
        AddressFormsTest::SetUp();
        saved_ = DEVMOD_Current();
        module_.functionTable = kSegmentModuleTable;
        DEVMOD_SetCurrent(&module_);
        g_segmentLookups = 0;
        g_segments = {
            {"CODE", {.type = 1, .address = 0x400, .access = 0x3F100000 | 3}},
            {"FAR", {.type = 5, .address = 0x12340000, .access = 0x3F100000 | 7}},
            {"WIDE", {.type = 2, .address = 0x12345, .access = 0x3F100000}},
            {"RSEG", {.type = 7, .address = 0x56780000, .access = 0x21200000}},
            {"ODD", {.type = 47, .address = 0, .access = 0}},
            {"main", {.type = 2, .address = 0x1000, .access = kC}},
            {"odd", {.type = 6, .address = 0x1000, .access = kC}},
            {"\\\\app", {.type = 2, .address = 0x2000, .access = kC}},
            {"\\\\app\\mod", {.type = 2, .address = 0x2100, .access = kC}},
            {"\\\\app\\mod\\main", {.type = 2, .address = 0x2110, .access = kC}},
        };
    }
    void TearDown() override
    {
        DEVMOD_SetCurrent(saved_);
        AddressFormsTest::TearDown();
    }
    DeviceModule module_{};
    DeviceModule *saved_ = nullptr;
};

struct SegmentCase {
    uint32_t type;
    uint32_t spaces;
    FormCase c;
};

const SegmentCase kSegmentCases[] = {
    // A space type: the symbol's SpaceId is the segment.
    {1, 1, {"CODE:0x1000", PAR_ADDRESS, {{0x1000, kC | 3}}}},
    {1, 1, {"code:0x1000", 0, {}, 363, 0}},
    {1, 1, {"CODE:0x100000000", 0, {}, 442}},
    // A plain symbol's segment is its offset: above 0xFFFF is refused.
    {1, 1, {"WIDE:0x10", 0, {}, 359}},
    // Type 5 takes the segment from bits 31-16 and the high half (the
    // SpaceId) as the bank.
    {5, 1, {"FAR:0x10", PAR_ADDRESS, {{0x12340010, (7ull << 48) | kC}}}},
    {5, 1, {"FAR:0x10000", 0, {}, 360}},
    // Type 7 in mode R: bits 31-16 of the offset, kept as the SpaceId of C.
    {7, 1, {"RSEG:0x10", PAR_ADDRESS, {{0x10, kC | 0x5678}}}},
    // A type without a segment value raises the internal error.
    {1, 1, {"ODD:0x10", 0, {}, 377}},
    // Names the module does not know; targets without spaces.
    {1, 1, {"NOSUCH:0x10", 0, {}, 363, 0}},
    {2, 0, {"CODE:0x10", 0, {}, 293, 0}},
    // Only as the first part of an operand.
    {1, 1, {"D:CODE:0x10", 0, {}, 253, 2}},
    {1, 1, {"1:CODE:0x10", 0, {}, 362, 2}},
    {1, 1, {"CODE:1:0x10", 0, {}, 362, 5}},
    {1, 1, {"CODE:\"x\"", 0, {}, 362, 5}},
    {1, 1, {"CODE:0x10--0x20", PAR_ADDRESSRANGE, {{0x10, kC | 3}, {0x20, kC | 3}}}},
};

TEST_F(SegmentNameTest, NamesAreLookedUpThroughTheModule)
{
    for (const SegmentCase &s : kSegmentCases) {
        Use(s.type, s.spaces);
        CheckCase(s.c, s.type);
    }
}

TEST_F(SegmentNameTest, AnUnknownNameIsTheMessageParameter)
{
    Use(1);
    EXPECT_EQ(Read("NOSUCH:0x10").key, ParKey(363));
    EXPECT_EQ(MSG_Parameter(0), std::string("NOSUCH"));
    EXPECT_GT(g_segmentLookups, 0);
}

TEST_F(SegmentNameTest, ModulesWithoutAHookFindNoSegment)
{
    Use(1);
    module_.functionTable = nullptr;
    EXPECT_EQ(Read("CODE:0x1000").key, ParKey(363));
    // The base module's default hook finds nothing either.
    DEVMOD_SetCurrent(&BASE_Module);
    EXPECT_EQ(Read("CODE:0x1000").key, ParKey(363));
    EXPECT_EQ(g_segmentLookups, 0);
}

// ---- symbol paths ------------------------------------------------------------

// The module's _SYMBOL hook (the same test hook) is asked for every prefix
// of the path as typed.
const FormCase kSymbolCases[] = {
    {"main", PAR_ADDRESS, {{0x1000, kC}}},
    {"main+4", PAR_ADDRESS, {{0x1004, kC}}},
    {"main++0xF", PAR_ADDRESSRANGE, {{0x1000, kC}, {0x100F, kC}}},
    {"\\\\app", PAR_ADDRESS, {{0x2000, kC}}},
    {"\\\\app\\mod\\main", PAR_ADDRESS, {{0x2110, kC}}},
    {"odd", 0, {}, 224},
};

TEST_F(SegmentNameTest, SymbolPathsAreLookedUpThroughTheModule)
{
    Use(2, 0);
    for (const FormCase &c : kSymbolCases)
        CheckCase(c, 2);
    // PAR error 219 raises the hook's key, at the token not found.
    const Outcome other = Read("other");
    EXPECT_EQ(other.key, "#sym_notavail");
    EXPECT_EQ(other.column, 0);
    const Outcome path = Read("\\\\app\\other\\main");
    EXPECT_EQ(path.key, "#sym_notavail");
    EXPECT_EQ(path.column, 5);
    EXPECT_EQ(Read("denied").key, "##cbf_invval") << "the key the hook left";
    ASSERT_EQ(Read("main").type, PAR_ADDRESS);
    EXPECT_EQ(PAR_Result.s_variable, 1u);
    EXPECT_EQ(PAR_Result.scaninfo.s_accessmode_scanned, 1u);
    // The shipped modules know no symbols.
    DEVMOD_SetCurrent(&BASE_Module);
    EXPECT_EQ(Read("main").key, "#sym_notavail");
}

} // namespace
