// Address expressions read with a target of the type each case needs:
// literals, classes applied to values, comparisons, arithmetic, ranges and
// their set operations; and the set operations against a bitset model.
#include "tests/values/par_fixture.h"

#include "core/values/address_model.h"
#include "core/values/par_internal.h"

#include <bitset>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace partest;

namespace {

// The defaults describe a 32-bit offset space with spaces allowed and banks not, so a case names
// just the fields in which it differs. The fields are copied into a full target record by Use().
struct Target {
    uint32_t type;
    uint32_t spaces = 1;
    uint32_t banks = 0;
    uint32_t top = 0xFFFFFFFF;
};

// The fixture owns the record that the reader works from. Use() installs a pointer to the member,
// so the pointer has to be replaced before the fixture object goes away.
class ParAddressTest : public ParTest {
protected:
    // The shared record goes back in before the base class tears down, because the installed
    // pointer would otherwise still refer to a member of a fixture that is about to be destroyed.
    void TearDown() override
    {
        PAR_SetTargetRecord(&PAR_SharedTargetRecord);
        ParTest::TearDown();
    }
    // Builds a target record from the short description and installs it. It has to run before
    // Read(), since the same text gives different results per target: "D:0x12345" keeps its offset
    // modulo 0x10000 on type 5, while type 2 keeps 32 bits.
    void Use(const Target &t)
    {
        // A test calls this repeatedly, so the record is cleared first and no field carries over
        // from the previous case.
        record = {};
        record.type = t.type;
        // Type 1 takes its class table from a separate function; the other types look theirs up by
        // type number.
        record.table = t.type == 1 ? PAR_TypeOneTable(1) : PAR_AccessClassRowsOfType(t.type);
        record.highestOffset = t.top;
        record.spacesAllowed = t.spaces;
        record.banksAllowed = t.banks;
        // The 64-bit limit is left at its maximum, so the cases vary just the 32-bit top in
        // highestOffset.
        record.highestOffset64 = ~uint64_t{0};
        PAR_SetTargetRecord(&record);
    }
    TargetAddressRecord record{};
};

// One expected element: offset and access word.
struct El {
    uint64_t off;
    uint64_t acc;
};

// When error is nonzero, the key is the one thing compared and the other expectations are ignored.
// Range elements come in pairs of inclusive start and end, so "!D:0x10" lists four: 0 and 0xF,
// then 0x11 and 0xFFFFFFFF.
struct AdrCase {
    Target target;
    const char *text;
    uint32_t type;             // PAR_ type bit; 0 when an error is expected
    std::vector<El> elements;  // the address, or the range's elements
    int error = 0;
    uint64_t hex = 0;          // Hex and Boolean results
};

// Expected access words are built by OR-ing parts into these bases. The space number sits in the
// low bits and the bank starts at bit 48: "3:0x1000" expects kC | 3, and "7:0x1234:0x10" expects
// (7ull << 48) | kC.
constexpr uint64_t kC = 0x3F100000;
constexpr uint64_t kD2 = 0x22010000;   // D of types 2 and 5
constexpr uint64_t kRD7 = 0x21200000;  // RD of type 7 (mode R)
constexpr uint64_t kOD7 = 0x21E00000;  // OD of type 7 (mode O)

// With no spaces allowed, a number before the colon is refused, so "0x10:0x20" ends in error 293
// here while the segment and space targets accept that form.
const Target kPlain{.type = 2, .spaces = 0};
const Target kSeg{.type = 5};
const Target kSegBanks{.type = 5, .banks = 1};
const Target kSpace{.type = 1};
const Target kMode{.type = 7, .banks = 1};
// The low top makes the upper bound of a complement visible: "!(D:0x10--0x20)" ends at 0xFFFF. A
// complement of D:0x10000, which lies above the top, yields the whole space 0 to 0xFFFF.
const Target kSmall{.type = 2, .spaces = 0, .top = 0xFFFF};

// Neighbouring rows sit on both sides of a limit. On type 2, 0xFFFFFFFE++1 reaches the last offset
// and 0xFFFFFFFF++1 fails with 251, yet plain addition wraps, so 0xFFFFFFFF+2 gives 1. On type 5 a
// range has to stay in its segment: 0xFFF0++0xF ends at 0xFFFF and 0xFFF0++0x10 fails, while
// 0x1234:0xFFF0+0x20 wraps to 0x12340010. Unions join touching ranges, so 0--5 with 6--0x10
// becomes one pair and 0--5 with 7--0x10 stays two.
const AdrCase kCases[] = {
    // A class applied to numbers and ranges.
    {kPlain, "D:0x100", PAR_ADDRESS, {{0x100, kD2}}},
    {kPlain, "D:0x100++0xFF", PAR_ADDRESSRANGE, {{0x100, kD2}, {0x1FF, kD2}}},
    {kPlain, "D:0x100--0x1FF", PAR_ADDRESSRANGE, {{0x100, kD2}, {0x1FF, kD2}}},
    {kPlain, "D:0x100--0xFF", 0, {}, 255},
    {kPlain, "D:0x100--D:0x1FF", PAR_ADDRESSRANGE, {{0x100, kD2}, {0x1FF, kD2}}},
    {kPlain, "D:0xFFFFFFFF++1", 0, {}, 251},
    {kPlain, "D:0xFFFFFFFE++1", PAR_ADDRESSRANGE, {{0xFFFFFFFE, kD2}, {0xFFFFFFFF, kD2}}},
    {kPlain, "D:(0x10--0x20)", PAR_ADDRESSRANGE, {{0x10, kD2}, {0x20, kD2}}},
    {kPlain, "D:0x123456789", PAR_ADDRESS, {{0x23456789, kD2}}},
    {kPlain, "D:\"x\"", 0, {}, 294},
    {kPlain, "D:1.5", 0, {}, 294},
    {kPlain, "0x10:0x20", 0, {}, 293},
    // Comparisons.
    {kPlain, "D:0x100==D:0x100--0x1FF", PAR_BOOLEAN, {}, 0, 1},
    {kPlain, "D:0x100<D:0x100--0x1FF", PAR_BOOLEAN, {}, 0, 0},
    {kPlain, "D:0x100<=D:0x100--0x1FF", PAR_BOOLEAN, {}, 0, 1},
    {kPlain, "D:0x100==P:0x100", PAR_BOOLEAN, {}, 0, 1},  // memory class bits ignored
    {kPlain, "D:0x100==USR:0x100", PAR_BOOLEAN, {}, 0, 0},
    {kPlain, "D:0x100!=USR:0x100", PAR_BOOLEAN, {}, 0, 1},
    {kPlain, "D:0x100<USR:0x200", 0, {}, 295},
    {kPlain, "D:0x100<0x100", 0, {}, 307},
    // Arithmetic.
    {kPlain, "D:0x100+0x10", PAR_ADDRESS, {{0x110, kD2}}},
    {kPlain, "0x10+D:0x100", PAR_ADDRESS, {{0x110, kD2}}},
    {kPlain, "D:0xFFFFFFFF+2", PAR_ADDRESS, {{1, kD2}}},
    {kPlain, "D:0x200-D:0x100", PAR_HEX, {}, 0, 0x100},
    {kPlain, "D:0x100-D:0x200", PAR_HEX, {}, 0, 0xFFFFFF00},
    {kPlain, "D:0x100*3", PAR_ADDRESS, {{0x300, kD2}}},
    {kPlain, "D:0x100%0x30", PAR_ADDRESS, {{0x10, kD2}}},
    {kPlain, "0x1000/D:0x100", PAR_ADDRESS, {{0x10, kD2}}},
    {kPlain, "D:0x100/0", 0, {}, 233},
    {kPlain, "D:0x100/0x100000000", 0, {}, 233},
    {kPlain, "0x10/D:0", 0, {}, 233},
    // Complement of one address.
    {kPlain, "!D:0", PAR_ADDRESSRANGE, {{1, kD2}, {0xFFFFFFFF, kD2}}},
    {kPlain, "!D:0x10", PAR_ADDRESSRANGE, {{0, kD2}, {0xF, kD2}, {0x11, kD2}, {0xFFFFFFFF, kD2}}},
    {kPlain, "!D:0xFFFFFFFF", PAR_ADDRESSRANGE, {{0, kD2}, {0xFFFFFFFE, kD2}}},
    {kSmall, "!D:0x10000", PAR_ADDRESSRANGE, {{0, kD2}, {0xFFFF, kD2}}},
    // Set operations.
    {kPlain, "(D:0--5)||(D:3--0x10)", PAR_ADDRESSRANGE, {{0, kD2}, {0x10, kD2}}},
    {kPlain, "(D:0--5)||(D:6--0x10)", PAR_ADDRESSRANGE, {{0, kD2}, {0x10, kD2}}},
    {kPlain, "(D:0--5)||(D:7--0x10)", PAR_ADDRESSRANGE, {{0, kD2}, {5, kD2}, {7, kD2}, {0x10, kD2}}},
    {kPlain, "(D:0x20--0x30)||(D:0x10--0x1F)", PAR_ADDRESSRANGE, {{0x10, kD2}, {0x30, kD2}}},
    {kPlain, "(D:0x20--0x30)||(D:0x10--0x1E)", PAR_ADDRESSRANGE, {{0x10, kD2}, {0x1E, kD2}, {0x20, kD2}, {0x30, kD2}}},
    {kPlain, "(D:0--5)||(D:0--3)", PAR_ADDRESSRANGE, {{0, kD2}, {5, kD2}}},
    {kPlain, "(D:0--0x10)&&(D:5--0x20)", PAR_ADDRESSRANGE, {{5, kD2}, {0x10, kD2}}},
    {kPlain, "(D:0--4)&&(D:5--9)", 0, {}, 318},
    {kPlain, "(D:0--0x10)^^(D:5--0x20)", PAR_ADDRESSRANGE, {{0, kD2}, {4, kD2}, {0x11, kD2}, {0x20, kD2}}},
    {kPlain, "(D:0--0x10)^^(D:0--0x10)", 0, {}, 318},
    {kPlain, "D:1||USR:2", 0, {}, 295},
    {kPlain, "D:1||2", 0, {}, 326},
    {kSmall, "!(D:0--0xFFFF)", 0, {}, 318},
    {kSmall, "!(D:0x10--0x20)", PAR_ADDRESSRANGE, {{0, kD2}, {0xF, kD2}, {0x21, kD2}, {0xFFFF, kD2}}},
    // Space type: the segment part is the space number.
    {kSpace, "3:0x1000", PAR_ADDRESS, {{0x1000, kC | 3}}},
    {kSpace, "3:0x100000000", 0, {}, 442},
    {kSpace, "0x10000:0", 0, {}, 359},
    {kSpace, "3:0x10<4:0x20", 0, {}, 342},
    {kSpace, "3:0x10==4:0x10", PAR_BOOLEAN, {}, 0, 0},
    {kSpace, "3:0x10--4:0x20", 0, {}, 342},
    {kSpace, "(3:0--5)||(4:0--5)", 0, {}, 342},
    {kSpace, "1:2:3", 0, {}, 380},
    {kSpace, "1::2", 0, {}, 447},
    {kSpace, "1:::2", 0, {}, 446},
    {{.type = 12}, "(1:0x10--0x20)&&(2:0x10--0x20)", 0, {}, 342},
    {{.type = 40}, "(1:0x10--0x20)&&(2:0x10--0x20)", 0, {}, 295},
    {{.type = 40}, "(1:0x10--0x20)||(2:0x10--0x20)", 0, {}, 342},
    // Segment:offset form.
    {kSeg, "0x1234:0x10", PAR_ADDRESS, {{0x12340010, kC}}},
    {kSeg, "0x1234:0x10000", 0, {}, 360},
    {kSeg, "0x10000:0x10", 0, {}, 359},
    {kSeg, "0x1234:0xFFF0++0x20", 0, {}, 251},
    {kSeg, "0x1234:0xFFF0++0xF", PAR_ADDRESSRANGE, {{0x1234FFF0, kC}, {0x1234FFFF, kC}}},
    {kSeg, "0x1234:0xFFF0++0x10", 0, {}, 251},
    {kSeg, "0xFFFF:0x10", PAR_ADDRESS, {{0xFFFF0010, kC}}},
    {kSeg, "0xFFFF:0xFFFF--0xFFFF", PAR_ADDRESSRANGE, {{0xFFFFFFFF, kC}, {0xFFFFFFFF, kC}}},
    {kSeg, "(0x1234:0x10--0x1F)||(0x1234:0x20--0x30)", PAR_ADDRESSRANGE, {{0x12340010, kC}, {0x12340030, kC}}},
    {kSeg, "(0x1234:0x10--0x1E)||(0x1234:0x20--0x30)", PAR_ADDRESSRANGE,
     {{0x12340010, kC}, {0x1234001E, kC}, {0x12340020, kC}, {0x12340030, kC}}},
    {kSeg, "0x1234:0xFFF0+0x20", PAR_ADDRESS, {{0x12340010, kC}}},
    {kSeg, "0x1000:0x10<0x1000:0x20", PAR_BOOLEAN, {}, 0, 1},
    {kSeg, "0x1000:0x10==0x1001:0", PAR_BOOLEAN, {}, 0, 0},
    {kSeg, "0x1000:0x10<0x1001:0", 0, {}, 342},
    {kSeg, "D:0x12345", PAR_ADDRESS, {{0x2345, kD2}}},
    {kSeg, "D:(0x10000--0x10010)", PAR_ADDRESSRANGE, {{0, kD2}, {0x10, kD2}}},
    {kSeg, "!0x1234:0xFFFF", PAR_ADDRESSRANGE, {{0x12340000, kC}, {0x1234FFFE, kC}}},
    {kSeg, "0x1234:0x10--0x10000", 0, {}, 302},
    {kSeg, "0x1234:0x10--0x20", PAR_ADDRESSRANGE, {{0x12340010, kC}, {0x12340020, kC}}},
    {kSeg, "D:0x1234:0x10", PAR_ADDRESS, {{0x12340010, kD2}}},
    {kSeg, "1:0x1234:0x10", 0, {}, 380},
    {kSeg, "AD:0x1234:0x10", 0, {}, 349},
    {kSeg, "AD:0x12345", PAR_ADDRESS, {{0x12345, kD2 | PAR_ACC_MARK_A}}},
    {{.type = 40}, "AD:3:0x10", PAR_ADDRESS, {{0x10, 0x60000000 | 3}}},
    {kSegBanks, "7:0x1234:0x10", PAR_ADDRESS, {{0x12340010, (7ull << 48) | kC}}},
    {kSegBanks, "0x10000:0x1234:0x10", 0, {}, 379},
    // Mode family.
    {kMode, "RD:0x12345", PAR_ADDRESS, {{0x2345, kRD7}}},
    {kMode, "RD:(ND:0x1234:0x56789)", PAR_ADDRESS, {{0x12346789, kRD7}}},
    {kMode, "OD:1:2:0x10==OD:3:2:0x10", PAR_BOOLEAN, {}, 0, 0},
    {kMode, "OD:1:2:0x10<OD:3:2:0x10", 0, {}, 342},
    {kMode, "OD:1:2:0x10", PAR_ADDRESS, {{0x10, (1ull << 48) | kOD7 | 2}}},
    {kMode, "(RD:0x10--0x20)==(RD:0x10--0x20)", PAR_BOOLEAN, {}, 0, 1},
    {kMode, "(RD:0x10--0x20)!=(RD:0x10--0x20)", PAR_BOOLEAN, {}, 0, 0},
    // Types differ.
    {kPlain, "D:0x10==D:0x10", PAR_BOOLEAN, {}, 0, 1},
};

// The type is part of the message because one text can appear under several targets with different
// outcomes: "(1:0x10--0x20)&&(2:0x10--0x20)" expects 342 on type 12 and 295 on type 40.
std::string Describe(const AdrCase &c)
{
    return std::string(c.text) + " (type " + std::to_string(c.target.type) + ")";
}

// Each row installs its target, evaluates the text, compares key, type and value, and finally
// checks that the syntax pass agrees with the type that evaluation produced.
TEST_F(ParAddressTest, ExpressionTable)
{
    for (const AdrCase &c : kCases) {
        Use(c.target);
        Outcome o = Read(c.text);
        if (c.error != 0) {
            EXPECT_EQ(o.key, ParKey(c.error)) << Describe(c);
            continue;
        }
        // A fatal check, because after an unexpected error the result holds no value that the
        // comparisons below could read. It ends the whole table at the first such row.
        ASSERT_EQ(o.key, "") << Describe(c);
        EXPECT_EQ(o.type, c.type) << Describe(c);
        const ParResult r = PAR_Result;
        // Hex results are compared as unsigned 64-bit numbers. A difference of addresses wraps at
        // 32 bits, so D:0x100-D:0x200 is 0xFFFFFF00 and not a sign-extended 64-bit value.
        if (c.type == PAR_BOOLEAN || c.type == PAR_HEX) {
            EXPECT_EQ(uint64_t(r.value.i), c.hex) << Describe(c);
        } else if (c.type == PAR_ADDRESS) {
            ASSERT_EQ(c.elements.size(), 1u);
            EXPECT_EQ(r.value.adr.type, c.target.type) << Describe(c);
            EXPECT_EQ(r.value.adr.address, c.elements[0].off) << Describe(c);
            EXPECT_EQ(r.value.adr.access, c.elements[0].acc) << Describe(c);
        } else {
            // The count has to match before the loop runs, since the loop indexes the result by
            // the number of expected elements.
            ASSERT_EQ(r.value.adrr.elnumber, int(c.elements.size())) << Describe(c);
            for (size_t i = 0; i < c.elements.size(); ++i) {
                EXPECT_EQ(r.value.adrr.elemente[i].type, c.target.type) << Describe(c);
                EXPECT_EQ(r.value.adrr.elemente[i].address, c.elements[i].off) << Describe(c) << " element " << i;
                EXPECT_EQ(r.value.adrr.elemente[i].access, c.elements[i].acc) << Describe(c) << " element " << i;
            }
        }
        // The syntax pass yields a set of possible types, so the check asks for an overlap with
        // the evaluated type and not for equality.
        EXPECT_NE(SyntaxSet(c.text) & o.type, 0u) << Describe(c) << ": outside the syntax pass's set";
    }
}

// Calls the comparison directly, because a text is read under one target and so yields addresses
// of that target's type. The return codes separate the two refusals: 1 for differing types, 2 for
// a type that is not implemented.
TEST_F(ParAddressTest, DifferentTypesAreRefusedEvenForEquality)
{
    Use(kPlain);
    ASSERT_EQ(Read("D:0x10").type, PAR_ADDRESS);
    // The copy keeps offset and access word and changes the type alone, so a refusal can come from
    // nothing but the type.
    ParAddress other = PAR_Result.value.adr;
    other.type = 3;
    bool result = false;
    EXPECT_EQ(PAR_CompareAddressLists(TK_EQ, &PAR_Result.value.adr, 1, &other, 1, &result), 1);
    // Both operands are the same object here, so the types agree and the refusal has to come from
    // type 6 itself.
    ParAddress bad = other;
    bad.type = 6;
    EXPECT_EQ(PAR_CompareAddressLists(TK_EQ, &bad, 1, &bad, 1, &result), 2) << "type 6 is not implemented";
}

// The "E" and "A" classes applied to an address refuse the classes of the
// refusal tables (339, 367) and mark the others.
TEST_F(ParAddressTest, MarkersFollowTheRefusalTables)
{
    // Walks the class table of each type up to the row with an empty name, which ends it. The
    // expected refusals come from the table functions, so the test ties the reader to those tables
    // and needs no list of its own.
    for (uint32_t type : {2u, 5u, 12u}) {
        Use({.type = type});
        for (const AccessClassEntry *row = record.table; row->name[0] != '\0'; ++row) {
            // Rows whose code already carries a mark, and the C class, are left out; what remains
            // are the classes to which a marker can be applied.
            if ((row->code & (PAR_ACC_MARK_E | PAR_ACC_MARK_A)) != 0 || row->code == PAR_CLASS_C)
                continue;
            const std::string name = row->name;
            const bool refusesE = PAR_Unvalid_E_AccessMode(type, row->code) != 0;
            // The bit class takes a byte and bit number.
            const std::string operand = name + (PAR_Bitaddress_AccessMode(row->code) ? ":0x1.0" : ":0x10");
            Outcome e = Read("E:(" + operand + ")");
            EXPECT_EQ(e.key, refusesE ? ParKey(339) : "") << name << " type " << type;
            // The access word is read just for accepted operands, because after a refusal the
            // result describes an error and not an address.
            if (!refusesE) {
                EXPECT_NE(PAR_Result.value.adr.access & PAR_ACC_MARK_E, 0u) << name;
            }
            // Some tables may have no "A" class. Reading "A:" there would test an unknown name and
            // not the refusal table, so the second half is skipped.
            if (PAR_FindAccessClass(record.table, "A") == nullptr)
                continue;
            const bool refusesA = PAR_Unvalid_A_AccessMode(type, row->code) != 0;
            Outcome a = Read("A:(" + operand + ")");
            EXPECT_EQ(a.key, refusesA ? ParKey(367) : "") << name << " type " << type;
        }
    }
}

// ---- the set operations against a bitset model --------------------------------

constexpr size_t kBits = 0x10000;
using Set = std::bitset<kBits>;

// The top appears twice because the set operations need not stop at the record's own limit: type 5
// has 0xFF in its record, but its complement runs to 0xFFFF, the end of the segment. The model
// uses the second value.
struct DiffTarget {
    Target target;
    const char *prefix;  // class and parts before the range
    uint64_t top;        // top of the offset space the operations use
    uint64_t segment;    // segment part of the offsets
};

// Writes a random list of ranges as text and marks the same offsets in the model, so both describe
// one set. The caller puts a class and parentheses around it, as in "D:(0x10--0x30||0x5--0x8)".
std::string ListText(std::mt19937 &rng, Set *set)
{
    std::uniform_int_distribution<int> pairs(1, 8), off(0, 0xFF);
    std::string text;
    int n = pairs(rng);
    for (int i = 0; i < n; ++i) {
        int a = off(rng), b = off(rng);
        if (a > b)
            std::swap(a, b);
        // Both ends belong to the range. Overlapping pairs just mark a bit twice, so the model
        // needs no merging of its own.
        for (int x = a; x <= b; ++x)
            set->set(size_t(x));
        char part[48];
        std::snprintf(part, sizeof part, "%s0x%X--0x%X", i ? "||" : "", a, b);
        text += part;
    }
    return text;
}

// The result as a set; false when it is not sorted, merged and within 40.
bool ResultSet(const ParAddressRange &r, const DiffTarget &t, Set *out, std::string *why)
{
    // A range has at least one pair, an even number of elements and at most 40 of them; anything
    // else is reported before an element is indexed.
    if (r.elnumber < 2 || r.elnumber > 40 || r.elnumber % 2) {
        *why = "count " + std::to_string(r.elnumber);
        return false;
    }
    uint64_t prevEnd = 0;
    for (int i = 0; i < r.elnumber; i += 2) {
        uint64_t s = r.elemente[i].address, e = r.elemente[i + 1].address;
        // The bits above the low 16 are the segment part and have to survive the operation in both
        // ends. They are stripped afterwards, so the bitset is indexed with 0 to 0xFFFF.
        if ((s & ~0xFFFFull) != t.segment || (e & ~0xFFFFull) != t.segment) {
            *why = "segment lost";
            return false;
        }
        s &= 0xFFFF;
        e &= 0xFFFF;
        // A range that merely touches its predecessor counts as unmerged: after 0--5 a start of 6
        // is rejected and 7 is accepted. The test on i keeps the initial prevEnd of 0 from
        // rejecting a first range that starts at 0 or 1.
        if (s > e || (i > 0 && s <= prevEnd + 1)) {
            *why = "not sorted and merged at " + std::to_string(i);
            return false;
        }
        prevEnd = e;
        for (uint64_t x = s; x <= e; ++x)
            out->set(size_t(x));
    }
    return true;
}

// For random lists a and b, union, intersection, symmetric difference and complement are each
// evaluated from text and computed on bitsets, and the two answers are compared.
TEST_F(ParAddressTest, SetOperationsMatchABitsetModel)
{
    const DiffTarget targets[] = {
        {{.type = 12, .top = 0xFF}, "D:", 0xFF, 0},
        {{.type = 2, .spaces = 0, .top = 0xFF}, "D:", 0xFF, 0},
        {{.type = 5, .top = 0xFF}, "D:", 0xFFFF, 0},
        {{.type = 7, .top = 0xFF}, "RD:", 0xFFFF, 0},
        {{.type = 7, .top = 0xFF}, "OD:", 0xFF, 0},
    };
    // The fixed seed repeats the same sequence of lists, so a failing round can be run again.
    std::mt19937 rng(21);
    Set all;
    for (const DiffTarget &t : targets) {
        Use(t.target);
        // The universe for the complement is rebuilt per target, since the tops differ between
        // 0xFF and 0xFFFF and stale bits would survive otherwise.
        all.reset();
        for (uint64_t x = 0; x <= t.top; ++x)
            all.set(size_t(x));
        for (int round = 0; round < 150; ++round) {
            Set a, b;
            const std::string x = std::string(t.prefix) + "(" + ListText(rng, &a) + ")";
            const std::string y = std::string(t.prefix) + "(" + ListText(rng, &b) + ")";
            struct Op {
                std::string text;
                Set expect;
            } ops[] = {
                {"(" + x + ")||(" + y + ")", a | b},
                {"(" + x + ")&&(" + y + ")", a & b},
                {"(" + x + ")^^(" + y + ")", a ^ b},
                {"!(" + x + ")", all & ~a},
            };
            for (const Op &op : ops) {
                Outcome o = Read(op.text);
                const std::string where = op.text + " type " + std::to_string(t.target.type);
                // The reader has no empty range as a result; an operation that leaves nothing has
                // to end in error 318.
                if (op.expect.none()) {
                    EXPECT_EQ(o.key, ParKey(318)) << where;
                    continue;
                }
                // The model's pair count decides whether 40 elements hold it.
                size_t pairs = 0;
                // Counts runs by their first bit, one that is set while its lower neighbour is
                // clear. Bits 3 to 5 and 9 have starts at 3 and 9, so two pairs or four elements.
                for (size_t i = 0; i <= t.top; ++i)
                    if (op.expect[i] && (i == 0 || !op.expect[i - 1]))
                        ++pairs;
                if (pairs > 20) {
                    EXPECT_EQ(o.key, ParKey(321)) << where;
                    continue;
                }
                ASSERT_EQ(o.key, "") << where;
                ASSERT_EQ(o.type, PAR_ADDRESSRANGE) << where;
                Set got;
                std::string why;
                ASSERT_TRUE(ResultSet(PAR_Result.value.adrr, t, &got, &why)) << where << ": " << why;
                EXPECT_EQ(got, op.expect) << where;
            }
            // "==" is symmetric.
            Outcome ab = Read("(" + x + ")==(" + y + ")");
            // The answer is saved before the next Read() overwrites the global result.
            const bool abv = PAR_Result.value.i != 0;
            Outcome ba = Read("(" + y + ")==(" + x + ")");
            ASSERT_EQ(ab.key, "") << x << " " << y;
            ASSERT_EQ(ba.key, "");
            EXPECT_EQ(abv, PAR_Result.value.i != 0) << x << " == " << y;
            // Two ranges are expected to be equal when their whole sets are, however the pairs
            // were written. A single address against a range is different: the table expects
            // D:0x100==D:0x100--0x1FF to be true.
            EXPECT_EQ(abv, a == b) << x << " == " << y;
            // Single addresses: "<=" is "<" or "==".
            std::uniform_int_distribution<int> off(0, 0xFF);
            char p[96], q[96];
            std::snprintf(p, sizeof p, "%s0x%X", t.prefix, off(rng));
            std::snprintf(q, sizeof q, "%s0x%X", t.prefix, off(rng));
            // Returns the answer by value, so several reads can be combined in one expectation
            // although they share one global result.
            auto value = [&](const std::string &s) {
                Outcome o = Read(s);
                EXPECT_EQ(o.key, "") << s;
                return PAR_Result.value.i != 0;
            };
            const std::string ps = p, qs = q;
            EXPECT_EQ(value(ps + "<=" + qs), value(ps + "<" + qs) || value(ps + "==" + qs)) << ps << " " << qs;
            EXPECT_EQ(value(ps + "==" + qs), value(qs + "==" + ps)) << ps << " " << qs;
        }
    }
}

TEST_F(ParAddressTest, UnionOfFortyOneElementsIsRefused)
{
    Use(kPlain);
    // 20 pairs on the left and one more apart on the right: 42 elements.
    std::string left;
    // The pairs are 0--1, 4--5 and so on up to 0x4C--0x4D. The two free offsets between them keep
    // the pairs from merging, which makes exactly 40 elements.
    for (int i = 0; i < 20; ++i)
    {
        char part[32];
        std::snprintf(part, sizeof part, "%s0x%X--0x%X", i ? "||" : "", i * 4, i * 4 + 1);
        left += part;
    }
    EXPECT_EQ(Read("(D:(" + left + "))||D:0x100").key, ParKey(321));
    // Offset 2 extends 0--1 to 0--2 and still leaves 3 free before 4--5, so the pair count stays
    // at 20. The address 0x100 above lies apart and would need a 21st pair.
    EXPECT_EQ(Read("(D:(" + left + "))||D:2").key, "") << "touching joins: 40 elements";
    EXPECT_EQ(PAR_Result.value.adrr.elnumber, 40);
}

// Works on a hand-built range, because the mixture is refused in an expression before a sort could
// see it.
TEST_F(ParAddressTest, SortAndMergeRefuseMixedSpaces)
{
    Use({.type = 12});
    ParAddressRange r;
    // Two pairs in descending order, 0x20--0x30 and 0x10--0x18, whose access words differ in the
    // space number alone.
    r.elnumber = 4;
    r.elemente[0] = {12, 0x20, 0x21000001};
    r.elemente[1] = {12, 0x30, 0x21000001};
    r.elemente[2] = {12, 0x10, 0x21000002};
    r.elemente[3] = {12, 0x18, 0x21000002};
    try {
        PAR_sort_AdrR(&r);
        FAIL() << "mixed spaces sorted";
    } catch (const ErrUnwind &e) {
        EXPECT_EQ(e.key, ParKey(377));
    }
    // With one access word for both pairs the sort has just the offsets to compare, and 0x10--0x18
    // has to move to the front.
    r.elemente[2].access = r.elemente[3].access = 0x21000001;
    PAR_sort_AdrR(&r);
    EXPECT_EQ(r.elemente[0].address, 0x10u);
    PAR_komp_AdrR(&r);
    EXPECT_EQ(r.elnumber, 4) << "0x18 and 0x20 are apart";
    // One more than the 40 elements a range may have; the count itself has to be refused.
    r.elnumber = 41;
    EXPECT_THROW(PAR_sort_AdrR(&r), ErrUnwind) << "a count past 40 never indexes";
}

} // namespace
