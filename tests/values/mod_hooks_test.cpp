// The target-module hooks: the base module's defaults, a module without a
// function table or with a table that does not begin with the hook rows,
// and a module's own hooks.
#include "tests/values/par_fixture.h"

#include "core/interp/devmod.h"
#include "core/values/mod.h"

#include <cstring>
#include <string>

using namespace partest;

namespace {

// Exercises the calls that ask the current target module for symbols, help texts and address
// texts. The Own functions are sample hooks, placed in kOwnHooks, and ModHooksTest makes a module
// with a chosen table current before it calls the MOD functions. Symbol hooks take the name from
// the shared MOD_LookupRecord and write their findings back to it, with 0 or -1 as result; the
// other hooks take arguments and return a text. The fixture puts the earlier module back after
// each test.
void OwnSymbol(ParValue *result, const ParValue *const *)
{
    MOD_LookupRecord.found = std::strcmp(MOD_LookupRecord.text, "main") == 0 ? 1 : 0;
    if (MOD_LookupRecord.found) {
        MOD_LookupRecord.type = 2;
        MOD_LookupRecord.address = 0x1234;
        MOD_LookupRecord.access = 0x3F100000;
        result->i = 0;
    } else {
        MOD_LookupRecord.key = "#sym_other";
        result->i = -1;
    }
}

void OwnHelp(ParValue *result, const ParValue *const *args)
{
    // The text is cut to 100 characters before it is stored, and the bounded print keeps it inside
    // the result.
    const std::string text = "help on " + std::string(args[0]->s);
    std::snprintf(result->s, sizeof result->s, "%s", text.substr(0, 100).c_str());
}

void OwnAddress(ParValue *result, const ParValue *const *args)
{
    std::snprintf(result->s, sizeof result->s, "T:%08llX", static_cast<unsigned long long>(args[0]->adr.address));
}

void OwnRange(ParValue *result, const ParValue *const *args)
{
    std::snprintf(result->s, sizeof result->s, "T:%llX..%llX", static_cast<unsigned long long>(args[0]->adr.address),
                  static_cast<unsigned long long>(args[1]->adr.address));
}

// The hook rows stand at the head of the table, and an empty row ends it. _ACCESS is a record row
// and has no function; _SEGMENT and CPUDERIVATE share the functions of _SYMBOL and CPUHELP.
const FuncTableEntry kOwnHooks[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = OwnSymbol},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = OwnSymbol},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = OwnHelp},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = OwnHelp},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = OwnAddress},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = OwnRange},
    {},
};

// A table of functions only: no hook rows at its head.
const FuncTableEntry kNoHooks[] = {
    {.flags = PAR_FN_LISTED, .name = "SEVEN", .impl = OwnHelp, .resultType = PAR_T_STRING},
    {},
};

class ModHooksTest : public ParTest {
protected:
    void SetUp() override
    {
        ParTest::SetUp();
        saved_ = DEVMOD_Current();
    }
    void TearDown() override
    {
        // module_ is part of the fixture and goes away with it, so the current module must stop
        // pointing there. This comes before the base teardown, in reverse order of SetUp.
        DEVMOD_SetCurrent(saved_);
        ParTest::TearDown();
    }
    void UseTable(const FuncTableEntry *table)
    {
        module_.functionTable = table;
        DEVMOD_SetCurrent(&module_);
    }
    std::string AddressText(uint64_t offset, uint64_t access, size_t size = 64)
    {
        // The marker text shows whether a call wrote anything; it would survive a call that leaves
        // the output alone.
        char out[64] = "untouched";
        const ParAddress a = {.type = 0, .address = offset, .access = access};
        const size_t n = MOD_AddressToText(out, size, a);
        // A returned count other than 0 must be the length of the text in the buffer, even when
        // the text was cut.
        EXPECT_EQ(n, n == 0 ? 0 : std::strlen(out));
        // When no text was made, the buffer's content is put into the answer, so a test can tell
        // an untouched output from an emptied one.
        return n == 0 ? "<none:" + std::string(out) + ">" : std::string(out);
    }
    std::string RangeText(uint64_t from, uint64_t to, uint64_t access)
    {
        char out[64] = "untouched";
        const ParAddress a = {.type = 0, .address = from, .access = access};
        const ParAddress b = {.type = 0, .address = to, .access = access};
        return MOD_AddressRangeToText(out, sizeof out, a, b) == 0 ? "<none>" : std::string(out);
    }
    std::string Help(const char *topic)
    {
        char out[64] = "untouched";
        MOD_CpuHelp(out, sizeof out, topic);
        return out;
    }
    DeviceModule module_{};
    DeviceModule *saved_ = nullptr;
};

TEST_F(ModHooksTest, BaseModuleDefaults)
{
    DEVMOD_SetCurrent(&BASE_Module);
    // The hook result -1 appears here as an unsigned 32-bit number, 0xFFFFFFFF.
    EXPECT_EQ(MOD_Symbol("main"), 0xFFFFFFFFu);
    EXPECT_EQ(MOD_LookupRecord.found, 0u);
    EXPECT_STREQ(MOD_LookupRecord.key, "#sym_notavail");
    EXPECT_EQ(MOD_Segment("main"), 0xFFFFFFFFu);
    EXPECT_EQ(Help("topic"), "");
    // Bus addresses: the cycle class's prefix, then the offset in hex.
    struct {
        uint64_t access;
        const char *text;
    } const cases[] = {
        {0, "  M:0x100"},  {1, " ME:0x100"}, {11, " EE:0x100"},
        {21, "I2C:0x100"}, {22, "0x100"},    {0x3F100000, "0x100"},
    };
    // Prefixes are padded on the left to three characters, as in "  M:" and " ME:". Class 21 is
    // the last one here with a prefix; 22 and the large access value give the bare offset.
    for (const auto &c : cases)
        EXPECT_EQ(AddressText(0x100, c.access), c.text) << c.access;
    EXPECT_EQ(AddressText(0, 0), "  M:0x0");
    EXPECT_EQ(AddressText(0xFFFFFFFF, 3), " IO:0xFFFFFFFF");
    EXPECT_EQ(RangeText(0x10, 0x2F, 1), " ME:0x10--0x2F");
    // A text longer than the output is cut to it.
    EXPECT_EQ(AddressText(0x12345678, 0, 6), "  M:0");
}

TEST_F(ModHooksTest, ModulesWithoutHooksGiveTheNeutralAnswers)
{
    // The cast gives the null pointer the same type as the table, which the braced list needs to
    // work out its element type.
    for (const FuncTableEntry *table : {static_cast<const FuncTableEntry *>(nullptr), kNoHooks}) {
        UseTable(table);
        EXPECT_EQ(MOD_Symbol("main"), 0xFFFFFFFFu);
        EXPECT_STREQ(MOD_LookupRecord.key, "#sym_notavail");
        EXPECT_EQ(MOD_Segment("main"), 0xFFFFFFFFu);
        EXPECT_EQ(Help("topic"), "") << "the output is emptied first";
        EXPECT_EQ(AddressText(0x100, 0), "<none:untouched>") << "nothing written";
        EXPECT_EQ(RangeText(0x10, 0x20, 0), "<none>");
    }
}

TEST_F(ModHooksTest, AModulesOwnHooks)
{
    UseTable(kOwnHooks);
    // The hook is run and its 0 comes through. The name passed in is still in the record
    // afterwards, next to the address the hook filled in.
    EXPECT_EQ(MOD_Symbol("main"), 0u);
    EXPECT_EQ(MOD_LookupRecord.found, 1u);
    EXPECT_EQ(MOD_LookupRecord.address, 0x1234u);
    EXPECT_STREQ(MOD_LookupRecord.text, "main");
    // "other" is not the one name OwnSymbol knows, so its failure path runs and the key is the
    // hook's own, not the default one.
    EXPECT_EQ(MOD_Segment("other"), 0xFFFFFFFFu);
    EXPECT_STREQ(MOD_LookupRecord.key, "#sym_other");
    EXPECT_EQ(Help("timers"), "help on timers");
    // The hook pads to eight digits, so 0xABC becomes 00000ABC; the base module would have written
    // a prefix and 0xABC.
    EXPECT_EQ(AddressText(0xABC, 0), "T:00000ABC");
    EXPECT_EQ(RangeText(0x10, 0x20, 0), "T:10..20");
    // Hook rows are never functions.
    EXPECT_EQ(Read("CPUHELP(\"x\")").key, ParKey(265));
    EXPECT_EQ(Read("_OUTADDRESS()").key, ParKey(265));
}

} // namespace
