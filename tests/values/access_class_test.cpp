// Access classes: the generated tables, the lookup of a prefix, the names of
// access words, and the "E" and "A" markers with the classes that refuse them.
#include "tests/values/address_test_util.h"

#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Type 1 has several tables and needs the variant to choose one. For other types the variant is
// ignored, and the lists below give it as 0.
const AccessClassEntry *Rows(uint32_t type, uint32_t variant)
{
    return type == 1 ? PAR_TypeOneTable(variant) : PAR_AccessClassRowsOfType(type);
}

// ---- the tables ------------------------------------------------------------

struct TableCount {
    uint32_t type;
    // 1 to 5 for type 1, otherwise 0.
    uint32_t variant;
    // The end row is not counted.
    uint32_t rows;
};

// Every table with its rows, marked forms included. Types 16 and 19 have
// the "EA" row like every other table with both "E" and "A".
const TableCount kTableCounts[] = {
    {1, 1, 60},   {1, 2, 41},   {1, 3, 25},   {1, 4, 49},   {1, 5, 49},   {2, 0, 11},
    {3, 0, 29},   {4, 0, 22},   {5, 0, 23},   {7, 0, 500},  {8, 0, 46},   {9, 0, 21},
    {11, 0, 15},  {12, 0, 32},  {13, 0, 59},  {14, 0, 23},  {15, 0, 152}, {16, 0, 25},
    {17, 0, 22},  {18, 0, 537}, {19, 0, 27},  {20, 0, 23},  {21, 0, 31},  {22, 0, 22},
    {23, 0, 29},  {24, 0, 11},  {25, 0, 43},  {26, 0, 123}, {27, 0, 80},  {28, 0, 38},
    {29, 0, 33},  {30, 0, 35},  {31, 0, 31},  {32, 0, 50},  {33, 0, 40},  {34, 0, 36},
    {35, 0, 19},  {36, 0, 58},  {37, 0, 83},  {38, 0, 31},  {39, 0, 53},  {40, 0, 56},
    {41, 0, 47},  {42, 0, 19},  {43, 0, 21},  {44, 0, 39},  {46, 0, 19},  {47, 0, 21},
    {48, 0, 19},  {49, 0, 21},  {50, 0, 55},  {51, 0, 23},  {52, 0, 53},  {53, 0, 20},
    {54, 0, 19},  {55, 0, 41},  {56, 0, 43},  {57, 0, 41},  {58, 0, 41},  {59, 0, 23},
    {60, 0, 41},  {61, 0, 43},  {62, 0, 41},  {63, 0, 55},  {64, 0, 21},  {65, 0, 21},
    {66, 0, 57},  {67, 0, 25},  {173, 0, 29},
};

// Checks the generated tables against kTableCounts in three ways: the number of tables, the rows
// of each table up to its end row, and the sum of all rows. A row added to the data file therefore
// needs both its count and the total changed here.
TEST(AccessClassTables, HoldEveryTableWithItsRowCountAndEndRow)
{
    auto tables = PAR_AccessClassTables();
    // The five tables of type 1 and one for each of 64 other types.
    ASSERT_EQ(tables.size(), 69u);
    uint32_t total = 0;
    for (const TableCount &c : kTableCounts) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " variant " << c.variant);
        const AccessClassEntry *rows = Rows(c.type, c.variant);
        ASSERT_NE(rows, nullptr);
        uint32_t n = 0;
        // Code 0 marks the end row, which is why the generator refuses an item with that code.
        while (rows[n].code != 0)
            ++n;
        EXPECT_EQ(n, c.rows);
        EXPECT_STREQ(rows[n].name, "");
        // The table list is searched by the address of the rows, to compare the stored rowCount
        // with the rows actually counted.
        for (const AccessClassTable &t : tables) {
            if (t.rows == rows) {
                EXPECT_EQ(t.rowCount, c.rows);
            }
        }
        total += n;
    }
    EXPECT_EQ(total, 3591u);
}

TEST(AccessClassTables, SixtyFourBitTypesUseTheTableOfTheirThirtyTwoBitForm)
{
    // Each wide type is its narrow form plus 128: 135 is 128 + 7, and 191 is 128 + 63.
    const std::pair<uint32_t, uint32_t> shared[] = {
        {135, 7}, {143, 15}, {146, 18}, {154, 26}, {191, 63}};
    // Pointers are compared, so the wide type must return the very same table, not an equal copy.
    for (auto [wide, narrow] : shared)
        EXPECT_EQ(PAR_AccessClassRowsOfType(wide), PAR_AccessClassRowsOfType(narrow)) << wide;
    // 173 has its own table; type 1 has no fixed table; 6 and 45 none.
    EXPECT_NE(PAR_AccessClassRowsOfType(173), nullptr);
    // Null for type 1 because the type alone does not tell which of its five tables is meant.
    EXPECT_EQ(PAR_AccessClassRowsOfType(1), nullptr);
    EXPECT_EQ(PAR_AccessClassRowsOfType(6), nullptr);
    EXPECT_EQ(PAR_AccessClassRowsOfType(45), nullptr);
    // Tables listed together are equal but each type has one.
    const AccessClassEntry *a = PAR_AccessClassRowsOfType(35);
    // Types 35 and 42 both have 19 rows in kTableCounts; here names and codes are compared row by
    // row.
    const AccessClassEntry *b = PAR_AccessClassRowsOfType(42);
    ASSERT_NE(b, nullptr);
    for (int i = 0; a[i].code != 0 || b[i].code != 0; ++i) {
        EXPECT_STREQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].code, b[i].code);
    }
    // The variants run from 1 to 5, so 0 and 6 lie just outside on either side.
    EXPECT_EQ(PAR_TypeOneTable(0), nullptr);
    EXPECT_EQ(PAR_TypeOneTable(6), nullptr);
    // The way back from a table to its variant number; 0 means that the table is not one of type
    // 1.
    EXPECT_EQ(PAR_TypeOneVariant(PAR_TypeOneTable(5)), 5u);
    EXPECT_EQ(PAR_TypeOneVariant(PAR_AccessClassRowsOfType(2)), 0u);
}

// The generic class C is 0x3F100000 in every table; its marked forms "E",
// "A" and "EA" exist where the table has them.
TEST(AccessClassTables, GenericClassAndItsMarkedFormsInEveryTable)
{
    for (const TableCount &c : kTableCounts) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " variant " << c.variant);
        const AccessClassEntry *rows = Rows(c.type, c.variant);
        // The tables without an "A" row. They have no "EA" row either, as that needs both markers.
        bool noA = c.type == 2 || c.type == 11 || c.type == 67 || (c.type == 1 && c.variant == 3);
        // Type 24 is the opposite case: it has "A" but neither "E" nor "EA".
        bool noE = c.type == 24;
        const AccessClassEntry *generic = PAR_FindAccessClass(rows, "C");
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(generic->code, 0x3F100000u);
        const AccessClassEntry *e = PAR_FindAccessClass(rows, "E");
        const AccessClassEntry *a = PAR_FindAccessClass(rows, "A");
        const AccessClassEntry *ea = PAR_FindAccessClass(rows, "EA");
        // Comparing the two booleans tests both directions: a row that should exist is missed, and
        // a row that should not exist is noticed.
        EXPECT_EQ(e != nullptr, !noE);
        EXPECT_EQ(a != nullptr, !noA);
        EXPECT_EQ(ea != nullptr, !noE && !noA);
        if (e != nullptr) {
            // The marked codes are the generic one with bits added: 0x3F100000 with bit 31 is
            // 0xBF100000, with bit 30 it is 0x7F100000, and with both it is 0xFF100000.
            EXPECT_EQ(e->code, 0xBF100000u);
        }
        if (a != nullptr) {
            EXPECT_EQ(a->code, 0x7F100000u);
        }
        if (ea != nullptr) {
            EXPECT_EQ(ea->code, 0xFF100000u);
        }
    }
}

// One row used in both directions: name to code in SpotCodesAndTheirNames, and code to shown name
// in NamesOfSpotCodes.
struct SpotCode {
    uint32_t type;
    uint32_t variant;
    const char *name;
    uint64_t code;
    // Ends in a colon. It differs from name where an earlier row has the same code, because a code
    // is named by the first row that matches.
    const char *shown;  // the access word's name in messages
};

// EAPD shows how spellings and markers combine: 0x21400000 with bits 31 and 30 is 0xE1400000, and
// as ND comes before PD, the marked code is shown as EAND.
const SpotCode kSpotCodes[] = {
    // The G classes carry bit 41; their own names are shown.
    {15, 0, "GD", 0x20021100000ull, "GD:"},
    {143, 0, "gd", 0x20021100000ull, "GD:"},
    {15, 0, "EGD", 0x200A1100000ull, "EGD:"},
    {15, 0, "GNC", 0x20000060000ull, "GNC:"},
    // Sub-spaces of class 9 preset the SpaceId.
    {7, 0, "DCI", 0x90005, "DCI:"},
    {135, 0, "DCI", 0x90005, "DCI:"},
    {7, 0, "EDCI", 0x80090005, "EDCI:"},
    {7, 0, "VMCS", 0x90008, "VMCS:"},
    // Alternative spellings: the first row is shown.
    {7, 0, "ND", 0x21400000, "ND:"},
    {7, 0, "PD", 0x21400000, "ND:"},
    {7, 0, "EAPD", 0xE1400000, "EAND:"},
    {1, 1, "CPU", 0x70000, "FC7:"},
    {66, 0, "EDC", 0x50000, "DC:"},
    {15, 0, "EAF", 0x7F300000, "AF:"},
    // Repeated items: the lookup finds the first one.
    {7, 0, "GND", 0x214C0000, "GND:"},
    {7, 0, "HX", 0x30DD0000, "HX:"},
    {18, 0, "MR", 0x172D0000, "MR:"},
    {146, 0, "MR", 0x172D0000, "MR:"},
    // Items whose name or code follows no rule, and preset spaces.
    {18, 0, "EAZUT", 0xD5670000, "EAZUTE:"},  // the code of EAZUTE, as listed
    {18, 0, "C1", 0x10001, "C1:"},
    {18, 0, "NC15", 0x201000F, "NC15:"},
    {18, 0, "SPR", 0x10010, "SPR:"},
    {173, 0, "EHD", 0x80040000, "EHD:"},
    {26, 0, "EAM", 0x7F300000, "AM:"},
    {2, 0, "VM", 0xE0000, "VM:"},
    {24, 0, "A", 0x7F100000, "A:"},
    {1, 3, "E", 0xBF100000, "E:"},
    {1, 4, "I", 0x8030000, "I:"},
};

// Searches the table directly, without a target record. The entry "gd" also shows that this search
// ignores case.
TEST(AccessClassTables, SpotCodesAndTheirNames)
{
    for (const SpotCode &c : kSpotCodes) {
        SCOPED_TRACE(c.name);
        const AccessClassEntry *row = PAR_FindAccessClass(Rows(c.type, c.variant), c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, c.code);
    }
}

// ---- lookup and names through the target record --------------------------------

TEST_F(AddressTest, LookupNeedsARecordWithATable)
{
    uint64_t code = 0;
    PAR_SetTargetRecord(nullptr);
    // No record at all and a record without a table are told apart by their message numbers,
    // PAR_299 and PAR_280.
    EXPECT_EQ(Raised([&] { PAR_LookupAccessClass("D", &code); }), "@(=)##PAR_299");
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    EXPECT_EQ(Raised([&] { PAR_LookupAccessClass("D", &code); }), "@(=)##PAR_280");
}

struct LookupCase {
    uint32_t type;
    uint32_t variant;
    // A std::string rather than a C string, so that a word can contain a zero byte.
    std::string word;
    // The expected return value: 1 when the word is a class, 0 when it is not.
    int found;
    uint64_t code;
};

// The word made of D, a zero byte and X must not be found: a comparison that stopped at the zero
// byte would take it for the class D. "D " with a trailing blank must not be found either, so
// words are not trimmed. "mov" belongs to table 1 of type 1 but not to table 2, which shows that
// the variant counts.
const LookupCase kLookups[] = {
    {7, 0, "d", 1, 0x21000000},
    {7, 0, "D", 1, 0x21000000},
    {7, 0, "pd", 1, 0x21400000},
    {7, 0, "Lsqp", 1, 0x1A850000},
    {7, 0, "DX", 0, 0},
    {7, 0, "D ", 0, 0},
    {7, 0, std::string("D\0X", 3), 0, 0},
    {7, 0, "", 0, 0},
    // Class names have at most 23 characters; longer words are no class.
    {7, 0, std::string(23, 'D'), 0, 0},
    {7, 0, std::string(24, 'D'), 0, 0},
    {7, 0, std::string(4096, 'D'), 0, 0},
    {1, 3, "a", 0, 0},
    {1, 3, "e", 1, 0xBF100000},
    {1, 1, "mov", 1, 0x80000},
    {1, 2, "mov", 0, 0},
    {24, 0, "E", 0, 0},
    {15, 0, "gsd", 1, 0x20021000000ull},
};

TEST_F(AddressTest, LookupFindsTheFirstRowOfTheTargetsTableWhateverTheCase)
{
    for (const LookupCase &c : kLookups) {
        SCOPED_TRACE(testing::Message() << c.type << " '" << c.word.substr(0, 30) << "'");
        // Installs the record whose table the lookup searches, so it has to come before each
        // lookup.
        UseTarget(c.type, c.variant);
        // Starts at zero because the entries for unknown words expect zero afterwards.
        uint64_t code = 0;
        EXPECT_EQ(PAR_LookupAccessClass(c.word, &code), c.found);
        EXPECT_EQ(code, c.code);
    }
}

// The reverse of SpotCodesAndTheirNames: from the code to the text, which for alternative
// spellings is not the name the entry was looked up by.
TEST_F(AddressTest, NamesOfSpotCodes)
{
    for (const SpotCode &c : kSpotCodes) {
        SCOPED_TRACE(c.name);
        UseTarget(c.type, c.variant);
        char text[PAR_CLASS_TEXT_SIZE];
        EXPECT_STREQ(PAR_Convert_AccessMode_To_String(c.type, c.code, text), c.shown);
    }
}

struct NameCase {
    uint32_t type;
    uint64_t access;
    const char *shown;
};

// "empty:" and ":" are different answers. 0xFFFF has bits only in the low 16, so no class is given
// at all and the result is "empty:". 0x12340000 does give class bits, but no row has them, so the
// name before the colon is missing.
const NameCase kNames[] = {
    {2, 0x0000FFFF, "empty:"},
    {2, 0xFFFF000000000000ull, "empty:"},
    {2, 0x12340000, ":"},
    {2, 0x22010005, "D:"},  // SpaceId ignored
    {2, 0x12010000, "P:"},  // program/data bits are part of the name
    {7, 0x0001000021000003ull, "D:"},  // LDT field and SpaceId ignored
    {7, 0x90000, ":"},                 // class 9 has no row of its own
    {7, 0x90006, "MSR:"},
    {7, 0x9000A, ":"},
    {15, 0x20021100003ull, "GD:"},     // a G class in a space
    {15, 0x21100000, "D:"},
    {143, 0x20030100000ull, "G:"},
    {18, 0x5331D0000ull, "I:"},        // ZoneId ignored
    {18, 0x373D0000, "MR:"},           // the second MR names its own code
    {18, 0x10003, "C3:"},
    {18, 0xFFFFFFFFull, ":"},
};

// The whole code comes first because some rows use the low 16 bits: 0x90006 is MSR in type 7,
// although 0x90000 has no row. If nothing matches, the low bits are dropped and the search is
// repeated: 0x20021100003 becomes 0x20021100000, which is GD.
TEST_F(AddressTest, NamesCompareTheWholeCodeFirstThenTheAccessBits)
{
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(testing::Message() << c.type << " 0x" << std::hex << c.access);
        char text[PAR_CLASS_TEXT_SIZE];
        EXPECT_STREQ(PAR_Convert_AccessMode_To_String(c.type, c.access, text), c.shown);
    }
}

// Three different failures come before the success: no record (PAR_340), a record without a table
// (PAR_341), and a record whose table belongs to another type (PAR_377, marked "e1").
TEST_F(AddressTest, NamesOfTypeOneNeedTheRecordsTable)
{
    char text[PAR_CLASS_TEXT_SIZE];
    PAR_SetTargetRecord(nullptr);
    EXPECT_EQ(Raised([&] { PAR_Convert_AccessMode_To_String(1, 0x2A100000, text); }), "@(=)##PAR_340");
    PAR_SetTargetRecord(&PAR_SharedTargetRecord);
    EXPECT_EQ(Raised([&] { PAR_Convert_AccessMode_To_String(1, 0x2A100000, text); }), "@(=)##PAR_341");
    UseTarget(2);
    EXPECT_EQ(Raised([&] { PAR_Convert_AccessMode_To_String(1, 0x2A100000, text); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Convert_AccessMode_To_String: e1");
    UseTarget(1, 1);
    // D has the code 0x2A100000 in table 1 but 0x21000000 in table 2, so a type 1 code cannot be
    // named without knowing the table.
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(1, 0x2A100000, text), "D:");
    UseTarget(1, 2);
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(1, 0x21000000, text), "D:");
    // The other types do not need the record.
    PAR_SetTargetRecord(nullptr);
    // Type 2 has a single table, found from the type, so this works with the record taken away.
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(2, 0x22010000, text), "D:");
    // Types that have no table, taken from both the narrow range and the range from 128 up. The
    // message ends in "e2" here, to tell it from the type 1 failure.
    for (uint32_t type : {0u, 6u, 45u, 128u, 192u}) {
        EXPECT_EQ(Raised([&] { PAR_Convert_AccessMode_To_String(type, 0x21000000, text); }),
                  "@(=)##PAR_377");
        EXPECT_STREQ(MSG_Parameter(0), "PAR_Convert_AccessMode_To_String: e2");
    }
    // Left by the last pass of the loop: type 192 in hexadecimal.
    EXPECT_STREQ(MSG_Parameter(1), "C0");
}

// ---- the markers -----------------------------------------------------------------

// The classes that refuse a marker, by address type, as class names of the
// type's table.
struct RefusalCase {
    // Types listed together have the same refusal lists, though each is checked against its own
    // table.
    std::vector<uint32_t> types;
    // Empty for other types; the test then makes a single pass.
    std::vector<uint32_t> variants;  // type 1 only
    // Class names separated by blanks. An empty string, as for types 59 and 61, means that no
    // class refuses the marker.
    const char *refuseA;
    const char *refuseE;
};

const RefusalCase kRefusalCases[] = {
    {{1}, {1}, "MOV J USR", "VM FC3 FC4 FC7 MOV USR FC0 AVM"},
    {{1}, {2, 3, 4, 5}, "J USR", "VM USR AVM"},
    {{2, 5, 9, 16, 29, 42, 53, 54}, {}, "J USR", "VM USR AVM"},
    {{3}, {}, "J DBG USR", "D I B VM USR AVM"},
    {{4}, {}, "R CR J USR", "R W VM USR AW AVM"},
    {{7, 135}, {}, "J USR", "VM USR AVM"},  // and the mode classes, VMCS and DCI
    {{8, 17}, {}, "EE J DBG INI USR", "EE INI VM USR AVM"},
    {{11}, {}, "J USR", "EE VM USR AVM"},
    {{12}, {}, "X R B L DBG EEC J USR", "B VM USR AVM"},
    {{13}, {}, "J USR", "FC3 FC4 FC7 VM USR FC0 AVM"},
    {{14}, {}, "B J USR", "VM USR AVM"},
    {{15, 143}, {}, "SPR DCR EEC J L2 USR PMR DBG TLB CP", "DCR L2 VM USR PMR AVM"},
    {{18, 146}, {}, "C0 ETM J DBG INI USR ETB ICE DAP DAP2 AHB NAHB ZAHB APB IP ID I",
     "VM USR VMR VMT VMTE NVM NVMR NVMT NVMTE ZVM ZVMR ZVMT ZVMTE HVM HVMR HVMT HVMTE AVM AVMR "
     "AVMT AVMTE"},
    {{19}, {}, "B SFR J USR", "B SFR VM USR AVM"},
    {{20}, {}, "J USR", "IC DC NC VM USR AVM"},
    {{21, 25, 35, 38, 41, 46, 48}, {}, "J DBG USR", "VM USR AVM"},
    {{22}, {}, "DF SR TR J DBG USR", "DF SR TR VM USR AVM"},
    {{23}, {}, "EEC J USR PCP PCD", "VM USR AVM"},
    {{24}, {}, "J USR", "VM USR P D AVM"},
    {{26, 154}, {},
     "CP0 CP1 CP2 CP3 DBG J TCB USR VMM VMT CC0 CC1 CC2 CC3 L2 CBU PCR OVS UM SM UT ST MD TD M T "
     "AVMM AVMT AUM ASM AUT AST AMD ATD AM AT",
     "CP0 CP1 CP2 CP3 IC DC TCB VM USR VMM VMT CC0 CC1 CC2 CC3 NC L2 PCR OVS AVM AVMM AVMT"},
    {{27}, {}, "ETB L2 AET J DBG USR BVM WVM DAP AHB APB", "L2 VM USR BVM WVM AVM"},
    {{28}, {}, "IO CPM IC J DBG USR DAP DAP2 AHB AHB2 APB APB2", "IC VM USR AVM"},
    {{30}, {}, "L2 DBG IC DC NC J USR", "L2 IC DC NC VM USR AVM"},
    {{31}, {}, "DBG H J USR", "VM USR AVM"},
    {{32}, {}, "DC IC NC J DBG USR APB", "VM USR AVM"},
    {{33}, {}, "L2 AET J DBG USR DAP AHB APB", "L2 VM USR AVM"},
    {{34}, {}, "CPM IC J DBG USR DAP AHB APB", "CPM IC VM USR VMP VMD AVM AVMP AVMD"},
    {{36}, {}, "ETM ETB EXT IC J DBG USR DAP AHB NAHB ZAHB APB", "IC VM USR AVM"},
    {{37}, {}, "AUX XM OVS TB J DBG USR", "AUX XM OVS TB VM USR AVM"},
    {{39}, {}, "SPR J DBG TLB USR DAP NAR AHB APB", "SPR VM USR NAR AVM"},
    {{40}, {}, "ETM REG J DBG USR DAP AHB NAHB ZAHB APB SD", "VM USR SD AVM"},
    {{43}, {}, "EEC FPI J USR", "VM USR AVM"},
    {{44, 47}, {}, "SR J DBG USR", "VM USR AVM"},
    {{49}, {}, "J DBG EEM USR", "VM USR AVM"},
    {{50, 63, 191}, {}, "SPR DC IC J DBG USR", "VM USR AVM"},
    {{51}, {}, "EEC FPI DBG J USR", "VM USR AVM"},
    {{52}, {}, "REG J DBG USR DAP AHB NAHB ZAHB APB", "VM USR AVM"},
    {{55}, {}, "ID IP DBG USR DAP AHB APB", "VM USR VMP VMD AVM AVMP AVMD"},
    {{56}, {}, "LM CM GM PM AXI J DBG USR NAXI ZAXI AHB APB", "LM CM GM PM VM USR AVM"},
    {{57, 58, 60, 62}, {}, "DBG USR DAP AHB APB", "VM USR VMP VMD AVM AVMP AVMD"},
    {{59, 61}, {}, "", "VM USR VMP VMD AVM AVMP AVMD"},
    {{64}, {}, "DBG USR", "VM USR AVM"},
    {{65}, {}, "EE J DBG USR", "EE VM USR AVM"},
    {{66}, {}, "IC DC J DBG USR SLM DAP AHB VLM APB", "IC VM USR VMP VMD AVM AVMP AVMD"},
    {{67}, {}, "J USR DAP AHB APB", "VM USR VMP VMD"},
    {{173}, {}, "HP HD J DBG USR", "VM USR AVM"},
};

// The codes (bits 30-16) of the listed classes; every name must exist.
std::set<uint64_t> RefusedCodes(const AccessClassEntry *rows, const char *names)
{
    // The mask drops bit 31, the low 16 bits and everything above bit 31. VM (0xE0000) and its E
    // form (0x800E0000) both give 0xE0000, so one entry covers both. Bit 30 is kept, so AVM
    // (0x400E0000) is a different key and has to be listed by itself.
    std::set<uint64_t> codes;
    std::istringstream in(names);
    std::string name;
    while (in >> name) {
        const AccessClassEntry *row = PAR_FindAccessClass(rows, name);
        // A misspelt name in a list is reported here by name; otherwise it would only make the set
        // smaller and show up later as a wrong acceptance.
        EXPECT_NE(row, nullptr) << name;
        if (row != nullptr)
            codes.insert(row->code & 0x7FFF0000);
    }
    return codes;
}

// Every row of every table, against the refusal lists: the listed classes
// refuse in all their spellings, every other class accepts.
TEST_F(AddressTest, EveryClassOfEveryTableRefusesOrAcceptsTheMarkersAsListed)
{
    // Collects the types that have been tested. The loop at the end compares them with the
    // implemented types, so a new type without a refusal entry fails the test.
    std::set<uint32_t> covered;
    for (const RefusalCase &c : kRefusalCases) {
        // For types without variants the 1 only makes the loop run once.
        std::vector<uint32_t> variants = c.variants.empty() ? std::vector<uint32_t>{1} : c.variants;
        for (uint32_t type : c.types)
            for (uint32_t variant : variants) {
                SCOPED_TRACE(testing::Message() << "type " << type << " variant " << variant);
                covered.insert(type);
                UseTarget(type, variant);
                // The fixture's record, which UseTarget has just pointed at the table of this type
                // and variant.
                const AccessClassEntry *rows = record.table;
                std::set<uint64_t> refuseA = RefusedCodes(rows, c.refuseA);
                std::set<uint64_t> refuseE = RefusedCodes(rows, c.refuseE);
                int accepted = 0;
                for (const AccessClassEntry *r = rows; r->code != 0; ++r) {
                    SCOPED_TRACE(r->name);
                    // The same mask as in RefusedCodes. It also removes bit 41 of the G classes:
                    // GD (0x20021100000) gives 0x21100000, the key of D, so a G class is expected
                    // to behave like its plain class.
                    uint64_t key = r->code & 0x7FFF0000;
                    // These cannot be expressed by a key. VMCS (0x90008) and DCI (0x90005) give
                    // 0x90000, exactly as MSR (0x90006) does, but MSR takes the marker. So the
                    // full codes are compared, together with their E forms. Only the "A" marker is
                    // affected.
                    bool modeClass = (type == 7 || type == 135) &&
                                     (PAR_AccessMode(r->code) != 0 || r->code == 0x90008 ||
                                      r->code == 0x90005 || r->code == 0x80090008 ||
                                      r->code == 0x80090005);
                    bool a = refuseA.count(key) != 0 || modeClass;
                    bool e = refuseE.count(key) != 0;
                    // The check returns -1 for a refused marker and 0 for an accepted one.
                    EXPECT_EQ(PAR_Unvalid_A_AccessMode(type, r->code), a ? -1 : 0);
                    EXPECT_EQ(PAR_Unvalid_E_AccessMode(type, r->code), e ? -1 : 0);
                    // Counts the rows that take both markers. At least one is required per table,
                    // so that a check which refuses everything cannot pass.
                    accepted += !a && !e;
                }
                EXPECT_GT(accepted, 0);
            }
    }
    // Every implemented type has its row.
    for (uint32_t t = 0; t < PAR_ADDRESS_TYPE_LIMIT; ++t)
        EXPECT_EQ(covered.count(t) != 0, PAR_TypeRow(t) != nullptr) << t;
}

struct MarkCase {
    const char *what;
    uint32_t type;
    uint32_t variant;
    // True tests the "A" marker, false the "E" marker.
    bool markA;
    uint64_t access;
    bool refused;
};

// Classes that refuse beside classes that accept.
const MarkCase kMarkCases[] = {
    {"VM refuses E", 2, 0, false, 0xE0000, true},
    {"D takes E", 2, 0, false, 0x22010000, false},
    {"AVM refuses E", 2, 0, false, 0x400E0000, true},
    {"VM takes A", 2, 0, true, 0xE0000, false},
    {"EJ refuses A like J", 15, 0, true, 0x800B0000, true},
    {"J refuses A", 15, 0, true, 0xB0000, true},
    {"VMCS refuses A", 7, 0, true, 0x90008, true},
    {"DCI refuses A", 7, 0, true, 0x90005, true},
    {"CID takes A", 7, 0, true, 0x90007, false},
    {"MSR takes A", 7, 0, true, 0x90006, false},
    {"DMA takes A", 7, 0, true, 0x90009, false},
    {"mode R refuses A", 7, 0, true, 0x21200000, true},
    {"mode O refuses A", 135, 0, true, 0x3FF00000, true},
    {"D takes A in type 135", 135, 0, true, 0x21000000, false},
    {"P refuses E in type 24", 24, 0, false, 0x11000000, true},
    {"P takes A in type 24", 24, 0, true, 0x11000000, false},
    {"MOV refuses A in table 1", 1, 1, true, 0x80000, true},
    {"FC3 refuses E in table 1", 1, 1, false, 0x30000, true},
    {"class 3 takes E in table 2", 1, 2, false, 0x30000, false},
    {"D refuses E in type 3", 3, 0, false, 0x20000, true},
    {"X takes E in type 3", 3, 0, false, 0x22010000, false},
    {"AVMR refuses E in type 18", 18, 0, false, 0x402E0000, true},
    {"I refuses A with its zone", 18, 0, true, 0x5331D0000ull, true},
    {"USR takes A in type 59", 59, 0, true, 0xF0000, false},
    {"GD takes A", 15, 0, true, 0x20021100000ull, false},
};

// Puts each case through the check and then through the marking function, and expects the two to
// agree.
TEST_F(AddressTest, MarkersRefusedAndAccepted)
{
    for (const MarkCase &c : kMarkCases) {
        SCOPED_TRACE(c.what);
        UseTarget(c.type, c.variant);
        // Cleared for each case so that a name left by an earlier refusal cannot be mistaken for a
        // new one. After an acceptance it must still be empty.
        MSG_SetParameter(0, "");
        int r = c.markA ? PAR_Unvalid_A_AccessMode(c.type, c.access)
                        : PAR_Unvalid_E_AccessMode(c.type, c.access);
        EXPECT_EQ(r, c.refused ? -1 : 0);
        char name[PAR_CLASS_TEXT_SIZE];
        // A refusal leaves the class name in parameter 0, in the same form as the naming function
        // gives it.
        EXPECT_STREQ(MSG_Parameter(0),
                     c.refused ? PAR_Convert_AccessMode_To_String(c.type, c.access, name) : "");
        // Marking does what the check says and leaves a refused value alone.
        ParAddress a{c.type, 0x1234, c.access};
        // Kept for the comparison after a refusal, when the access word must be unchanged.
        ParAddress before = a;
        int code = c.markA ? PAR_MarkAddressA(&a, 1, false) : PAR_MarkAddressE(&a, 1, false);
        EXPECT_EQ(code, c.refused ? PAR_MARK_REFUSED : PAR_MARK_DONE);
        if (c.refused)
            EXPECT_EQ(a.access, before.access);
        else
            EXPECT_NE(a.access & (c.markA ? PAR_ACC_MARK_A : PAR_ACC_MARK_E), 0u);
    }
}

// The record is set to type 2, so a type 1 address has no table to be checked against and both
// checks must raise PAR_377 instead of answering.
TEST_F(AddressTest, MarkersOnTypeOneNeedOneOfItsTables)
{
    UseTarget(2);
    EXPECT_EQ(Raised([] { PAR_Unvalid_E_AccessMode(1, 0x2A100000); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Unvalid_E_AccessMode: e1");
    EXPECT_EQ(Raised([] { PAR_Unvalid_A_AccessMode(1, 0x2A100000); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Unvalid_A_AccessMode: e1");
    // Type 45 is not implemented, which is reported with its own text and with the type in
    // hexadecimal: 45 is 2D.
    EXPECT_EQ(Raised([] { PAR_Unvalid_E_AccessMode(45, 0x21000000); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Unvalid_E_AccessMode: not implemented addresstype");
    EXPECT_STREQ(MSG_Parameter(1), "2D");
    EXPECT_EQ(Raised([] { PAR_Unvalid_A_AccessMode(128, 0x21000000); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_Unvalid_A_AccessMode: not implemented addresstype");
}

struct MarkACase {
    const char *what;
    uint32_t type;
    // True marks two elements as a range, false a single one.
    bool range;
    uint64_t address, access;
    uint64_t newAddress, newAccess;
};

// Three effects are listed. Type 36 only gets the bit: 0x20100003 becomes 0x60100003. Type 1 also
// loses the low 16 bits: 0x2A100003 becomes 0x6A100000. Type 143 loses the bits above 31 as well,
// so 0x20021100003 becomes 0x61100000. Type 5 changes the address too: 0x12340010 is cut to 0x10.
// An address already marked is left as it is.
const MarkACase kMarkA[] = {
    {"type 5 loses the segment", 5, false, 0x12340010, 0x22010000, 0x10, 0x62010000},
    {"type 5 already marked keeps it", 5, false, 0x12340010, 0x62010000, 0x12340010, 0x62010000},
    {"type 1 keeps the access bits only", 1, false, 0x100, 0x2A100003, 0x100, 0x6A100000},
    {"type 143 keeps the access bits only", 143, false, 0x100, 0x20021100003ull, 0x100, 0x61100000},
    {"type 36 sets the bit", 36, false, 0x100, 0x20100003, 0x100, 0x60100003},
    {"type 173 sets the bit", 173, false, 0x100, 0x22010003, 0x100, 0x62010003},
    {"type 15 unmarked", 15, false, 0x100, 0x21100003, 0x100, 0x61100000},
    {"type 15 marked stays", 15, false, 0x100, 0x61100003, 0x100, 0x61100003},
    {"type 18 range like single", 18, true, 0x100, 0x21100003, 0x100, 0x61100000},
    {"type 66 single", 66, false, 0x100, 0x20010003, 0x100, 0x60010000},
    {"type 66 range sets the bit", 66, true, 0x100, 0x20010003, 0x100, 0x60010003},
    {"type 7 mode 0", 7, false, 0x100, 0x0001000021000003ull, 0x100, 0x61000000},
    {"type 135 mode 0", 135, false, 0x100000100ull, 0x0001000021000003ull, 0x100000100ull,
     0x61000000},
};

TEST_F(AddressTest, MarkingAByTypeOfTheFirstElement)
{
    for (const MarkACase &c : kMarkA) {
        SCOPED_TRACE(c.what);
        UseTarget(c.type);
        // The second element lies 0x10 above the first, so the range cases can show that the
        // distance is kept. A single marking passes only the first.
        ParAddress e[2] = {{c.type, c.address, c.access}, {c.type, c.address + 0x10, c.access}};
        ASSERT_EQ(PAR_MarkAddressA(e, c.range ? 2 : 1, c.range), PAR_MARK_DONE);
        EXPECT_EQ(e[0].address, c.newAddress);
        EXPECT_EQ(e[0].access, c.newAccess);
        if (c.range) {
            EXPECT_EQ(e[1].access, c.newAccess);
            EXPECT_EQ(e[1].address, c.newAddress + 0x10);
        }
    }
}

// Bit 31 is added to each element: 0x22010000 becomes 0xA2010000, which the table of type 2 names
// ED.
TEST_F(AddressTest, MarkingERangeMarksEveryElementAndNamesTheNewClass)
{
    ParAddress e[4] = {{2, 0, 0x22010000}, {2, 5, 0x22010000}, {2, 9, 0x22010000}, {2, 12, 0x22010000}};
    ASSERT_EQ(PAR_MarkAddressE(e, 4, true), PAR_MARK_DONE);
    for (const ParAddress &a : e)
        EXPECT_EQ(a.access, 0xA2010000u);
    char name[PAR_CLASS_TEXT_SIZE];
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(2, e[0].access, name), "ED:");
}

TEST_F(AddressTest, MarkingRefusesBadTypesAndCountsPastTheScratchList)
{
    // Type 6 has no table. Marking returns a code for this and leaves the type and the word
    // "addresstype" as message parameters, whereas the checks called directly raise an error.
    ParAddress bad{6, 0x100, 0x21000000};
    EXPECT_EQ(PAR_MarkAddressA(&bad, 1, false), PAR_MARK_BAD_TYPE);
    EXPECT_STREQ(MSG_Parameter(0), "6");
    EXPECT_STREQ(MSG_Parameter(1), "addresstype");
    EXPECT_EQ(PAR_MarkAddressE(&bad, 1, false), PAR_MARK_BAD_TYPE);
    EXPECT_EQ(bad.access, 0x21000000u);

    // One element more than the limit of 80. Marking 80 must change the last of them, index 79,
    // and leave index 80 alone; asking for 81 raises an error.
    std::vector<ParAddress> list(81, ParAddress{2, 0, 0x22010000});
    EXPECT_EQ(PAR_MarkAddressE(list.data(), 80, true), PAR_MARK_DONE);
    EXPECT_EQ(list[79].access, 0xA2010000u);
    EXPECT_EQ(list[80].access, 0x22010000u);
    EXPECT_EQ(Raised([&] { PAR_MarkAddressE(list.data(), 81, true); }), "@(=)##PAR_377");
    EXPECT_STREQ(MSG_Parameter(0), "PAR_MarkE: element count");
    // Without the range flag a count of 2 is an error, while a range of 0 elements is valid and
    // does nothing.
    EXPECT_EQ(Raised([&] { PAR_MarkAddressA(list.data(), 2, false); }), "@(=)##PAR_377");
    EXPECT_EQ(PAR_MarkAddressA(list.data(), 0, true), PAR_MARK_DONE);
}

} // namespace

namespace {

// Every row's code named and looked up again gives the code back, except
// where a later row repeats a name with another code (type 18 lists MR, MT,
// MTE and MX twice): the lookup finds the first, the later code is only
// named.
TEST_F(AddressTest, EveryCodeRoundTripsThroughItsName)
{
    // Collects "type name" for each row whose code does not come back from the lookup, in table
    // order.
    std::vector<std::string> differ;
    for (const TableCount &c : kTableCounts) {
        UseTarget(c.type, c.variant);
        for (const AccessClassEntry *r = record.table; r->code != 0; ++r) {
            char text[PAR_CLASS_TEXT_SIZE];
            std::string name = PAR_Convert_AccessMode_To_String(c.type, r->code, text);
            // The shown name ends in a colon that is not part of the class name, so it is checked
            // and removed before the lookup.
            ASSERT_EQ(name.back(), ':');
            name.pop_back();
            uint64_t code = 0;
            // Each row must be found, even where the code differs. Alternative spellings do not
            // count as differing: PD is named ND, and looking up ND gives the same code,
            // 0x21400000.
            ASSERT_EQ(PAR_LookupAccessClass(name, &code), 1) << c.type << " " << r->name;
            if (code != r->code)
                differ.push_back(std::to_string(c.type) + " " + r->name);
        }
    }
    // Four names, each with its E, A and EA forms. For MR the later row has 0x373D0000; it is
    // named MR, but looking that up gives the first row's 0x172D0000.
    const std::vector<std::string> expected = {
        "18 MR", "18 EMR", "18 AMR", "18 EAMR", "18 MT",  "18 EMT",  "18 AMT",  "18 EAMT",
        "18 MTE", "18 EMTE", "18 AMTE", "18 EAMTE", "18 MX", "18 EMX", "18 AMX", "18 EAMX"};
    // Compares the whole list, so an additional repeated name fails the test just as a missing one
    // does.
    EXPECT_EQ(differ, expected);
}

} // namespace
