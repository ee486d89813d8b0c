// Command tables: the walk over every table (terminators, unique names, help
// keys), the word reader's endings, lookup rules and the maintenance
// operations.
#include "tests/interp/interp_fixture.h"

#include <cstring>
#include <map>
#include <set>

using namespace interptest;

namespace {

// Most entries a table may have before its terminator.
constexpr int kMaxRows = 500;

// The number of tables is kept beside the problems so that a walk that reached almost nothing
// cannot pass as a good one.
struct WalkReport {
    std::vector<std::string> problems;
    int tables = 0;
};

bool Named(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

// Walks one table and everything reachable from it, collecting problems instead of stopping at the
// first. The path in where grows with each level, so a report names the way to the row.
void WalkTable(CmdEntry *table, const std::string &where, std::set<const CmdEntry *> &seen, WalkReport &r)
{
    // A table already visited is left alone, which ends the recursion when tables include each
    // other and keeps shared tables from being reported twice.
    if (table == nullptr || !seen.insert(table).second)
        return;
    ++r.tables;
    // Names must be unique per word ending class; behind a trie marker the
    // same name may stand for entries of different kinds, or for a locked
    // entry and its replacement.
    std::map<std::string, int> names;
    bool behindMarker = false;
    int i = 0;
    // The limit ends the loop on a table whose terminator is missing.
    for (; i < kMaxRows && table[i].kindFlags != 0; ++i) {
        CmdEntry &e = table[i];
        uint32_t kind = CBF_Kind(&e);
        std::string at = where + "[" + std::to_string(i) + "]";
        if (kind == 4 || kind == 9 || kind > CMD_TRIE)
            r.problems.push_back(at + ": unused kind " + std::to_string(kind));
        if (kind == CMD_TRIE) {
            behindMarker = true;
            if (!(e.kindFlags & CMD_F_HIDDEN))
                r.problems.push_back(at + ": trie marker without the hidden flag");
            // A marker carries no name or sub-table of its own, so the checks below are skipped
            // for it.
            continue;
        }
        if (behindMarker && kind == CMD_INCLUDE)
            r.problems.push_back(at + ": include behind a trie marker has no effect");
        bool command = kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_SUBTABLE ||
                       kind == CMD_PREFIX || kind == CMD_MODEPREFIX;
        // Service commands that nothing offers (the hidden diagnostic
        // table) have no help key.
        bool offered = !(e.kindFlags & (CMD_F_HIDDEN | CMD_F_NOOFFER));
        if (command && offered && !Named(e.helpKey))
            r.problems.push_back(at + ": command without help key");
        // The null test must come first, since strcmp may not be given a null pointer.
        if (kind == CMD_OK && (e.helpKey == nullptr || std::strcmp(e.helpKey, "@(=)_cbf_entryok") != 0))
            r.problems.push_back(at + ": [ok] with another help key");
        if (command && kind != CMD_MODEPREFIX) {
            for (const char *n : {e.shortName, e.longName}) {
                if (!Named(n))
                    continue;
                // The key joins name, kind and lock state. A command DUP and a prefix DUP get
                // different keys, and so do a locked TWIN and its unlocked twin. An entry whose
                // long name repeats its short name is reported as well.
                std::string key = std::string(n) + "/" + std::to_string(kind) +
                                  ((e.kindFlags & CMD_F_LOCKED) ? "L" : "");
                if (++names[key] > 1)
                    r.problems.push_back(at + ": name " + n + " twice");
                // Adds one problem per lower-case letter, so a name like "Sto" is listed twice.
                for (const char *c = n; *c; ++c)
                    if (*c >= 'a' && *c <= 'z')
                        r.problems.push_back(at + ": name " + n + " not upper case");
            }
        }
        // The kind decides how arg may be read: as a table here, as a device module below. Each
        // table starts with its own empty name map, so a name may occur again in an included
        // table.
        if ((kind == CMD_INCLUDE || kind == CMD_SUBTABLE || kind == CMD_OTHER) && e.arg.table != nullptr)
            WalkTable(e.arg.table, at + "." + CBF_EntryName(&e), seen, r);
        if (kind == CMD_MODEPREFIX && e.arg.ptr != nullptr)
            WalkTable(static_cast<DeviceModule *>(e.arg.ptr)->table, at + "::", seen, r);
    }
    // The limit must be tested first, because table[i] is known to be a terminator only when the
    // loop stopped earlier. A terminator may itself point to a table that continues this one.
    if (i == kMaxRows)
        r.problems.push_back(where + ": no terminator within " + std::to_string(kMaxRows) + " rows");
    else if (table[i].arg.table != nullptr)
        WalkTable(table[i].arg.table, where + ">chain", seen, r);
}

WalkReport WalkAll()
{
    WalkReport r;
    // Shared by all the walks, so a table reachable from several roots counts once and is reported
    // under the first path that reached it.
    std::set<const CmdEntry *> seen;
    WalkTable(BASE_TopLevelTable, "top", seen, r);
    WalkTable(CBF_OkTable, "ok", seen, r);
    for (CmdEntry *const *t = CbfHelperTables; *t != nullptr; ++t)
        WalkTable(*t, "helper", seen, r);
    for (DeviceModule **m = DEVMOD_List(); *m != nullptr; ++m)
        WalkTable((*m)->table, (*m)->title, seen, r);
    WalkTable(TestTable, "test", seen, r);
    return r;
}

} // namespace

TEST_F(InterpTest, EveryTableEndsAndHasUniqueNamesAndHelpKeys)
{
    WalkReport r = WalkAll();
    EXPECT_GE(r.tables, 10);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // problems themselves.
    EXPECT_EQ(r.problems, std::vector<std::string>{});
}

TEST(InterpTables, WalkFindsABrokenTable)
{
    static CmdEntry bad[] = {
        {.kindFlags = CMD_COMMAND, .shortName = "X", .display = "    X    "},
        {.kindFlags = CMD_COMMAND, .shortName = "X", .display = "    X    ", .helpKey = "@(=):x"},
        {.kindFlags = CMD_TRIE},
        {},
    };
    WalkReport r;
    std::set<const CmdEntry *> seen;
    WalkTable(bad, "bad", seen, r);
    // One problem per row: the first X has no help key, the second X repeats the name, and the
    // marker lacks the hidden flag.
    EXPECT_EQ(r.problems.size(), 3u);
}

namespace {

// A text placed directly in the command buffer, the mode it is read in, and what the reader must
// leave behind.
struct WordCase {
    const char *name;
    const char *text;
    int exec;
    const char *token;
    int ending;
    int cursorAfter; // -1: the parse stopped (unwound quietly)
};

// The cursor ends behind the characters that closed the word: 3 for "S::x", 2 for "S:x". A line
// feed is not consumed, so it stays at 1. A dot followed by a blank counts as a blank ending. A
// dot at the end of the text does so only when the line runs; while it is parsed it remains a dot.
const WordCase kWordCases[] = {
    {"BlankEnds", "sto x", CBF_EXEC_LINE, "STO", CBF_END_BLANK, 4},
    {"DotBeforeTheEndWhenRun", "HELP.", CBF_EXEC_LINE, "HELP", CBF_END_BLANK, 5},
    {"DotBeforeTheEndWhenParsed", "HELP.", CBF_EXEC_PARSE, "HELP", CBF_END_DOT, 5},
    {"DotBeforeABlank", "HELP. x", CBF_EXEC_LINE, "HELP", CBF_END_BLANK, 6},
    {"DotBeforeAWord", "HELP.x", CBF_EXEC_LINE, "HELP", CBF_END_DOT, 5},
    {"DoubleColon", "S::x", CBF_EXEC_LINE, "S", CBF_END_COLON, 3},
    {"Colon", "S:x", CBF_EXEC_LINE, "S", CBF_END_COLON, 2},
    {"Tab", "a\tb", CBF_EXEC_LINE, "A", CBF_END_BLANK, 2},
    {"LineFeed", "a\nb", CBF_EXEC_LINE, "A", CBF_END_BLANK, 1},
    {"LineEnd", "ab", CBF_EXEC_LINE, "AB", CBF_END_BLANK, 2},
    {"LineEndWhenParsed", "ab", CBF_EXEC_PARSE, "AB", CBF_END_NONE, -1},
    {"DashesAndUnderscores", "x-1_2", CBF_EXEC_LINE, "X-1_2", CBF_END_BLANK, 5},
};

class WordReader : public InterpTest, public ::testing::WithParamInterface<WordCase> {};

} // namespace

TEST_P(WordReader, EndingAndCursor)
{
    const WordCase &c = GetParam();
    std::strcpy(g_cbf.cmdBuf, c.text);
    // The line starts at the buffer's first byte, without a prompt, so cursor values equal
    // positions in the text.
    g_cbf.line = g_cbf.cmdBuf;
    g_cbf.cursor = 0;
    g_cbf.execFlag = c.exec;
    g_cbf.owner = nullptr;
    bool stopped = false;
    try {
        CBF_ReadCommandWord();
    } catch (const ErrUnwind &e) {
        stopped = true;
        // An empty key marks the quiet stop; a real error would carry a message key and fail here.
        EXPECT_EQ(e.key, "");
    }
    // Reached on both ways out of the reader, so the execution mode set for the row does not last
    // beyond it.
    g_cbf.execFlag = CBF_EXEC_PARSE;
    // The token and its ending must be filled in even when the reader stopped by unwinding.
    EXPECT_STREQ(CBF_Token(), c.token);
    EXPECT_EQ(CBF_WordEnding(), c.ending);
    if (c.cursorAfter < 0)
        EXPECT_TRUE(stopped);
    else
        EXPECT_EQ(CBF_Cursor(), c.cursorAfter);
}

INSTANTIATE_TEST_SUITE_P(Interp, WordReader, ::testing::ValuesIn(kWordCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InterpTest, MaintenanceOperations)
{
    // The steps below change these rows one after another, so each check relies on the flags left
    // by the steps before it.
    static CmdEntry table[] = {
        {.kindFlags = CMD_COMMAND | CMD_F_GROUP1, .shortName = "A", .longName = "ALPHA", .arg = {.num = 7}},
        {.kindFlags = CMD_SUBTABLE, .shortName = "B", .arg = {.table = SetupTable}},
        {.kindFlags = CMD_PLACEHOLDER, .display = " <value> ", .arg = {.num = 7}},
        {},
    };
    EXPECT_EQ(CBF_FindEntryByName(table, "ALPHA"), &table[0]);
    EXPECT_EQ(CBF_FindEntryByName(table, "A"), &table[0]);
    EXPECT_EQ(CBF_FindEntryByName(table, "alpha"), nullptr);
    // The placeholder in the third row has the same argument 7; the first match in table order
    // wins.
    EXPECT_EQ(CBF_FindEntryByArg(table, 7), &table[0]);
    EXPECT_EQ(CBF_FindEntryByArg(nullptr, 7), nullptr);

    EXPECT_EQ(CBF_SetEntryHiddenByName(table, "B", true), &table[1]);
    EXPECT_TRUE(table[1].kindFlags & CMD_F_HIDDEN);
    CBF_UnhideTable(table);
    EXPECT_FALSE(table[1].kindFlags & CMD_F_HIDDEN);

    CBF_LockGroupEntries(table, true);
    EXPECT_TRUE(table[0].kindFlags & CMD_F_LOCKED);
    // Only the first row carries the group flag, so the second keeps its state.
    EXPECT_FALSE(table[1].kindFlags & CMD_F_LOCKED);
    CBF_LockTable(table);
    EXPECT_TRUE(CBF_AllEntriesHave(table, CMD_F_LOCKED));
    CBF_UnlockTable(table);
    EXPECT_FALSE(CBF_AllEntriesHave(table, CMD_F_LOCKED));
    // The address of the terminator is a table without rows, for which the condition holds because
    // no row contradicts it.
    EXPECT_TRUE(CBF_AllEntriesHave(&table[3], CMD_F_LOCKED)) << "an empty table";

    // The deep form reaches the sub-table of B.
    CBF_SetFlagsDeep(table, CMD_F_OWNER, 0);
    EXPECT_TRUE(SetupTable[0].kindFlags & CMD_F_OWNER);
    // SetupTable is shared with other tests, so the flag must be taken out again.
    CBF_SetFlagsDeep(table, 0, CMD_F_OWNER);
    EXPECT_FALSE(SetupTable[0].kindFlags & CMD_F_OWNER);

    // The long name is preferred, and the short one serves when there is none.
    EXPECT_STREQ(CBF_EntryName(&table[0]), "ALPHA");
    EXPECT_STREQ(CBF_EntryName(&table[1]), "B");
    EXPECT_STREQ(CBF_EntryName(nullptr), "");
    // A placeholder has no names, so its label is returned, blanks included.
    EXPECT_STREQ(CBF_EntryDisplayName(&table[2]), " <value> ");
    EXPECT_STREQ(CBF_EntryDisplayName(&table[0]), "ALPHA");
}

TEST_F(InterpTest, DeepFindFollowsIncludesAndSkipsWhatIsNotFoundByName)
{
    static CmdEntry windows[] = {
        {.kindFlags = CMD_BLANKKEYWORD | CMD_F_EXACTCASE, .shortName = "Scope"},
        {.kindFlags = CMD_KEYWORD | CMD_F_EXACTCASE, .shortName = "Scope"},
        {.kindFlags = CMD_KEYWORD, .shortName = "LIST"},
        {},
    };
    static CmdEntry table[] = {
        {.kindFlags = CMD_COMMAND | CMD_F_LOCKED, .shortName = "LIST"},
        {.kindFlags = CMD_INCLUDE, .arg = {.table = windows}},
        {},
    };
    // No word was read in this test, so the ending that a lookup by name depends on is set by
    // hand.
    g_cbf.wordEnding = CBF_END_BLANK;
    EXPECT_EQ(CBF_FindEntryDeep(table, "LIST"), &windows[2]) << "the locked command is skipped";
    EXPECT_EQ(CBF_FindEntryDeep(table, "Scope"), &windows[1]) << "kind 6 is skipped, case kept";
    // The exact-case row does not answer to upper case, and the row for LIST has another name, so
    // nothing matches.
    EXPECT_EQ(CBF_FindEntryDeep(table, "SCOPE"), nullptr);
}

TEST_F(InterpTest, ScriptLineLookupsSeeEveryTableChange)
{
    static CmdEntry inner[] = {
        {.kindFlags = CMD_COMMAND, .shortName = "ONE"},
        {},
    };
    // ONE exists twice. The include stands first, so the inner row wins until it is hidden or
    // renamed, and then the third row takes over.
    static CmdEntry table[] = {
        {.kindFlags = CMD_INCLUDE, .arg = {.table = inner}},
        {.kindFlags = CMD_COMMAND, .shortName = "TWO"},
        {.kindFlags = CMD_COMMAND, .shortName = "ONE"},
        {},
    };
    // Prepares the state a word reader would leave and clears the last result first, so that
    // whatever the checks find was written by this very lookup.
    auto lookUp = [](const char *word) {
        std::strcpy(g_cbf.token, word);
        g_cbf.wordEnding = CBF_END_BLANK;
        g_cbf.lastLocked = false;
        g_cbf.lastTable = nullptr;
        g_cbf.lastIndex = -1;
        return CBF_LookupEntry(table);
    };
    g_cbf.execFlag = CBF_EXEC_SCRIPT;
    // The second pass asks for the same words in an unchanged table, and must report the same
    // entry, table and index as the first.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(lookUp("ONE"), &inner[0]) << "pass " << pass;
        // The recorded table is the one that holds the row, not the one where the search began.
        EXPECT_EQ(g_cbf.lastTable, inner);
        EXPECT_EQ(g_cbf.lastIndex, 0);
        EXPECT_EQ(lookUp("TWO"), &table[1]) << "pass " << pass;
        EXPECT_EQ(g_cbf.lastIndex, 1);
    }
    CBF_SetEntryHidden(&inner[0], true);
    EXPECT_EQ(lookUp("ONE"), &table[2]) << "a hidden entry is passed over";
    EXPECT_EQ(g_cbf.lastTable, table);
    EXPECT_EQ(g_cbf.lastIndex, 2);
    CBF_SetEntryHidden(&inner[0], false);
    CBF_SetEntryLocked(&table[1], true);
    EXPECT_EQ(lookUp("TWO"), nullptr);
    // A locked row gives no entry but raises this flag, which separates it from an unknown word.
    EXPECT_TRUE(g_cbf.lastLocked) << "the lock is reported at every pass";
    EXPECT_EQ(lookUp("TWO"), nullptr);
    EXPECT_TRUE(g_cbf.lastLocked);
    CBF_SetEntryLocked(&table[1], false);
    EXPECT_EQ(lookUp("ONE"), &inner[0]);

    // A row rewritten in place is seen once any line outside a script
    // looked a word up.
    inner[0].shortName = "THREE";
    // The direct write to the row went through none of the CBF_Set functions, so this lookup
    // outside a script has to come before the next script lookup.
    g_cbf.execFlag = CBF_EXEC_LINE;
    EXPECT_EQ(lookUp("THREE"), &inner[0]);
    g_cbf.execFlag = CBF_EXEC_SCRIPT;
    EXPECT_EQ(lookUp("ONE"), &table[2]);
    // The rows are static and outlive the test, so the name is put back.
    inner[0].shortName = "ONE";
    g_cbf.execFlag = CBF_EXEC_PARSE;
}
