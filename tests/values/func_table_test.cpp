// A walk over the whole common function table: every row is well formed,
// reachable by its dotted name, checks its argument count and types, and
// answers a call with correct arguments by a value of its declared type or
// a message key, never by a crash.
#include "tests/values/func_fixture.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/values/func.h"

#include <set>
#include <string>
#include <vector>

namespace partest {
namespace {

std::vector<const FuncTableEntry *> AllRows()
{
    std::vector<const FuncTableEntry *> rows;
    size_t count = 0;
    const FuncTableEntry *const *groups = PAR_CommonFunctionGroups(&count);
    for (size_t g = 0; g < count; ++g)
        for (const FuncTableEntry *e = groups[g]; e->name != nullptr && e->name[0] != '\0'; ++e)
            rows.push_back(e);
    return rows;
}

std::string Upper(const char *s)
{
    std::string u = s;
    for (char &c : u)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A value of the type, and one of another type the check must refuse.
const char *Sample(uint32_t type)
{
    switch (type) {
    case PAR_T_BOOLEAN: return "TRUE()";
    case PAR_T_BINARY:
    case PAR_T_HEX:
    case PAR_T_INTEGER:
    case PAR_T_ASCII: return "0x1";
    case PAR_T_FLOAT: return "1.0";
    case PAR_T_STRING: return "\"a\"";
    case PAR_T_TIME: return "1s";
    case PAR_T_BITMASK: return "CONVert.INTTOMASK(1,1)";
    default: return "?";
    }
}
const char *WrongSample(uint32_t type) { return type == PAR_T_STRING ? "1." : "\"a\""; }

std::string Call(const FuncTableEntry *e, int wrongIndex, uint32_t count)
{
    std::string text = std::string(e->name) + "(";
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ",";
        const uint32_t type = i < e->argCount ? e->argTypes[i] : PAR_T_HEX;
        text += int(i) == wrongIndex ? WrongSample(type) : Sample(type);
    }
    return text + ")";
}

class FuncTableTest : public FuncFixture {
protected:
    void SetUp() override
    {
        FuncFixture::SetUp();
        UseFileLayer();
    }
    void TearDown() override
    {
        FUNC_CloseFileScan();
        FILE_InitLayer();
        FuncFixture::TearDown();
    }
};

TEST_F(FuncTableTest, RowsAreWellFormedAndUnique)
{
    const auto rows = AllRows();
    ASSERT_GT(rows.size(), 100u);
    std::set<std::string> names;
    for (const FuncTableEntry *e : rows) {
        SCOPED_TRACE(e->name);
        EXPECT_TRUE(names.insert(Upper(e->name)).second) << "duplicate name";
        EXPECT_LT(std::strlen(e->name), PAR_FN_NAME_SIZE);
        EXPECT_NE(e->impl, nullptr);
        EXPECT_GE(e->resultType, PAR_T_BOOLEAN);
        EXPECT_LE(e->resultType, PAR_T_BITMASK);
        EXPECT_LE(e->argCount, uint32_t(PAR_MAX_ARGS));
        for (uint32_t i = 0; i < PAR_MAX_ARGS; ++i) {
            if (i < e->argCount) {
                EXPECT_GE(e->argTypes[i], PAR_T_BOOLEAN) << i;
                EXPECT_LE(e->argTypes[i], PAR_T_BITMASK) << i;
            } else {
                EXPECT_EQ(e->argTypes[i], 0u) << i;
                EXPECT_EQ((e->rawTextMask >> i) & 1, 0u) << i;
            }
        }
        EXPECT_EQ(e->flags & (PAR_FN_RECORD | PAR_FN_HOOK | PAR_FN_REFUSED), 0) << "no function";
    }
}

TEST_F(FuncTableTest, EveryRowIsReachableByItsName)
{
    for (const FuncTableEntry *e : AllRows()) {
        EXPECT_EQ(PAR_FindFunctionByName(Upper(e->name).c_str()), e) << e->name;
        const FuncTableEntry *found = nullptr;
        EXPECT_EQ(PAR_LookupFunction(Upper(e->name).c_str(), &found), PAR_LOOKUP_FOUND) << e->name;
    }
}

TEST_F(FuncTableTest, ArgumentCountsAndTypesAreChecked)
{
    for (const FuncTableEntry *e : AllRows()) {
        SCOPED_TRACE(e->name);
        const uint32_t n = e->argCount;
        // One argument too many, one too few.
        EXPECT_EQ(Read(Call(e, -1, n + 1)).key, ParKey(n == 0 ? 272 : 274));
        if (n > 0) {
            EXPECT_EQ(Read(Call(e, -1, n - 1)).key, ParKey(n == 1 ? 276 : 275));
        }
        // A wrong type in each evaluated argument.
        for (uint32_t i = 0; i < n; ++i) {
            if ((e->rawTextMask >> i) & 1)
                continue;
            SCOPED_TRACE(i);
            EXPECT_EQ(Read(Call(e, int(i), n)).key, ParKey(273));
        }
    }
}

TEST_F(FuncTableTest, CallsGiveTheDeclaredTypeOrAKey)
{
    for (const FuncTableEntry *e : AllRows()) {
        const std::string text = Call(e, -1, e->argCount);
        SCOPED_TRACE(text);
        Outcome o = Read(text);
        if (o.key.empty()) {
            EXPECT_EQ(o.type, PAR_TypeBit(e->resultType));
        } else {
            EXPECT_EQ(o.type, 0u);
        }
        // While the line is only guided, the call changes nothing and answers.
        Outcome g = Read(text, kAnyType, 0, true);
        if (g.key.empty() && !g.unwound) {
            EXPECT_EQ(g.type, PAR_TypeBit(e->resultType));
        }
    }
}

} // namespace
} // namespace partest
