// Parsing without executing (softkey guidance, the command check) must never
// act: for every prefix of every command line that the tables allow, no
// driver request reaches the host and no state a handler owns changes.
#include "tests/interp/interp_fixture.h"

#include "core/script/scm.h"

#include <set>

using namespace interptest;

namespace {

// Command lines for every entry reachable from a table: each command with an
// argument behind it, each sub-command behind its command, a command behind
// each prefix.
void CollectLines(CmdEntry *table, const std::string &prefix, std::vector<std::string> &out,
                  std::set<const CmdEntry *> &seen, int depth)
{
    if (table == nullptr || depth > 8)
        return;
    CmdEntry *start = table;
    int chained = 0;
    for (CmdEntry *e = table; (e = CBF_FollowChain(e, &start, &chained)) != nullptr; ++e) {
        if (!seen.insert(e).second)
            continue;
        uint32_t kind = CBF_Kind(e);
        std::string name = CBF_EntryName(e);
        switch (kind) {
        case CMD_INCLUDE:
            CollectLines(e->arg.table, prefix, out, seen, depth + 1);
            break;
        case CMD_COMMAND:
        case CMD_SUBCOMMAND:
        case CMD_KEYWORD:
            out.push_back(prefix + name + " \"a b\" ON, x /opt");
            out.push_back(prefix + name);
            break;
        case CMD_SUBTABLE:
            out.push_back(prefix + name + " x");
            CollectLines(e->arg.table, prefix + name + ".", out, seen, depth + 1);
            break;
        case CMD_PREFIX:
            out.push_back(prefix + name + ".TYPE");
            out.push_back(prefix + name + ".ABORT");
            break;
        case CMD_MODEPREFIX: {
            auto *m = reinterpret_cast<DeviceModule *>(e->arg.ptr);
            out.push_back(prefix + name + "::");
            std::set<const CmdEntry *> inner;
            CollectLines(m->table, prefix + name + "::", out, inner, depth + 1);
            break;
        }
        default:
            break;
        }
    }
}

std::vector<std::string> LinesFor(CmdEntry *table)
{
    std::vector<std::string> lines = {
        "NEST ABORT", "NEST \"S::PULSE\"", "FLAG ON", "FLAG", "MODE AUTO", "&m=1 2", "& m=1", ";x y",
        "ABORT", "HIST", "SETUP ", "GRP.A", "WF.WB.STO"};
    std::set<const CmdEntry *> seen;
    CollectLines(table, "", lines, seen, 0);
    return lines;
}

class ParseOnly : public InterpTest {
protected:
    // Everything a handler of the test tables could change.
    struct Snapshot {
        size_t requests;
        std::vector<std::string> calls;
        std::vector<int> nest;
        uint8_t flag;
        std::string macro;
        DeviceModule *home;
        DeviceModule *current;
        int trapNesting;
        uint32_t areaLines;
        bool operator==(const Snapshot &) const = default;
    };

    Snapshot Take() const
    {
        // Display packets and error beeps are not counted: guidance shows
        // what it offers (a command that needs a sub-command gets its dot
        // on the command line) and beeps at an error, which reach the host
        // once a display is set up and sound is on.
        size_t requests = 0;
        for (const fakehost::Request &r : host.requests)
            requests += !(r.row == 0 && r.code == 0x23) && !(r.row == 7 && r.code == 16);
        return {requests, Calls, NestResults, OnOffFlag, SCM_LastMacroName(),
                DEVMOD_Home(), DEVMOD_Current(), ERR_TrapNesting, WIN_AreaLineCount()};
    }

    void CheckEveryPrefix(CmdEntry *table)
    {
        auto lines = LinesFor(table);
        ASSERT_GT(lines.size(), 20u);
        SCM_AssignMacro("unchanged");
        const Snapshot before = Take();
        for (const std::string &line : lines) {
            for (size_t n = 0; n <= line.size(); ++n) {
                std::string prefix = line.substr(0, n);
                CBF_CheckCommandText(prefix.c_str());
                ASSERT_EQ(Take(), before) << "check of \"" << prefix << "\"";
                Guide(prefix);
                ASSERT_EQ(Take(), before) << "guidance for \"" << prefix << "\"";
                EXPECT_EQ(CBF_ExecutionFlag(), CBF_EXEC_PARSE);
            }
        }
    }
};

} // namespace

TEST_F(ParseOnly, NoPrefixOfAnyTestCommandActs)
{
    CheckEveryPrefix(TestTable);
}

TEST_F(ParseOnly, NoPrefixOfAnySystemCommandActs)
{
    UseTopLevelTable(BASE_TopLevelTable);
    host.ClearRecords();
    CheckEveryPrefix(BASE_TopLevelTable);
}

TEST_F(ParseOnly, TheSameLinesDoActWhenExecuted)
{
    // The property above is not vacuous: executing runs the handlers.
    Type("FLAG ON");
    EXPECT_EQ(OnOffFlag, 1);
    Type("NEST \"S::PULSE\"");
    EXPECT_EQ(Calls, (std::vector<std::string>{"FLAG", "S.PULSE", "NEST"}));
}

TEST_F(ParseOnly, GuidanceThroughAnotherModeLeavesTheCurrentModule)
{
    Guide("S::PU");
    EXPECT_EQ(Softkeys(3)[0], "  PULSE  ");
    EXPECT_EQ(DEVMOD_Current(), &BASE_Module);
    CBF_ExecuteString("TYPE");
    EXPECT_EQ(Calls, std::vector<std::string>{"TYPE"});
}
