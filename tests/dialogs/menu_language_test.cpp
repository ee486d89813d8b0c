// The menu language: the records a text makes and every error key with the
// line it stops at.
#include "tests/dialogs/menu_fixture.h"

#include "core/dialogs/menu_memo.h"
#include "core/interp/err.h"

#include <cstring>
#include <random>

using namespace menutest;

namespace {

// Feeds menu texts to the parser and checks what comes out: an error key with its line, or a block
// of linked records. Tests that use Load look at the installed list through MENU_TopList and
// MENU_Children. Outcome calls the parser directly and DumpBlock writes the block as text, so that
// a parse continued from a MenuParseMemo can be compared with one from the start. Error line,
// message and ADD flag come from global calls, so they are read before the next parse.
class MenuLanguage : public MenuTest {};

std::string Nested(int bodies)
{
    std::string s = "MENU\n(\n";
    for (int i = 1; i < bodies; ++i)
        s += "POPUP \"p\"\n(\n";
    s += "MENUITEM \"x\" \"RADIX\"\n";
    for (int i = 0; i < bodies; ++i)
        s += ")\n";
    return s;
}

TEST_F(MenuLanguage, ErrorsStopAtTheirLine)
{
    const struct {
        const char *name;
        std::string text;
        const char *key;
        int line;
    } cases[] = {
        {"text after a statement", "MENU\n(\nSEPARATOR x\n)\n", "##cbf_nomorearg", 3},
        {"text after a block's bracket", "MENU\n(\nMENUITEM \"a\"\n( x\nRADIX\n)\n)\n", "##cbf_nomorearg", 4},
        {"string without opening quote", "MENU\n(\nPOPUP a\n)\n", "##cbf_serror", 3},
        {"string without closing quote", "MENU\n(\nPOPUP \"a\n)\n", "##cbf_serror", 5},
        {"statement where a body is due", "MENU\nSEPARATOR\n", "##menu_blkop1ex", 2},
        {"( without a header", "(\n)\n", "##menu_blkop1nex", 1},
        {"[ where no image is allowed", "MENU\n(\nMENUITEM \"a\"\n[\n]\n)\n", "##menu_blkop2nex", 4},
        {"[ as a statement", "MENU\n(\n[\n)\n", "##menu_blkop2nex", 3},
        {"] outside an image block", "MENU\n(\n]\n)\n", "##menu_blkcl2nex", 3},
        {"block without its )", "MENU\n(\nMENUITEM \"a\"\n(\nRADIX\n", "##menu_blkcl1mis", 5},
        {"image block without its ]", "TOOLBAR\n(\nTOOLITEM \"t\" \"\" \"RADIX\"\n[\nX\n", "##menu_blkcl2mis", 5},
        {"text ends after an image bracket", "TOOLBAR\n(\nTOOLITEM \"t\" \"\" \"RADIX\"\n[", "#closemissing", 4},
        {"no block after MENUITEM", "MENU\n(\nMENUITEM \"a\"\n)\n", "#openmissing", 4},
        {"blank line before the block", "MENU\n(\nMENUITEM \"a\"\n\n(\nRADIX\n)\n)\n", "#openmissing", 4},
        {"text ends in a body", "MENU\n(\nMENUITEM \"a\" \"RADIX\"\n", "#closemissing", 4},
        {"text ends after a block bracket", "MENU\n(\nMENUITEM \"a\"\n(", "#closemissing", 4},
        {"MENU inside a body", "MENU\n(\nMENU\n(\n)\n)\n", "##menu_nesterr", 3},
        {"TOOLBAR inside a body", "MENU\n(\nTOOLBAR\n(\n)\n)\n", "##menu_nesterr", 3},
        {"BUTTONS inside a body", "MENU\n(\nBUTTONS \"w\"\n(\n)\n)\n", "##menu_nesterr", 3},
        {"TOOLITEM outside a body", "TOOLITEM \"t\" \"i\" \"c\"\n", "##menu_nesterr", 1},
        {"MENUITEM outside a body", "MENUITEM \"a\" \"b\"\n", "##menu_missmenu", 1},
        {"POPUP outside a body", "POPUP \"a\"\n", "##menu_missmenu", 1},
        {"SEPARATOR outside a body", "SEPARATOR\n", "##menu_missmenu", 1},
        {"directive outside a body", "REPLACE \"a\"\n", "##menu_missmenu", 1},
        {"TRANSLATE outside a body", "TRANSLATE \"a\" \"b\"\n", "##menu_missmenu", 1},
        {"MENUITEM in the toolbar", "TOOLBAR\n(\nMENUITEM \"a\" \"b\"\n)\n", "##menu_invtype1", 3},
        {"POPUP in the toolbar", "TOOLBAR\n(\nPOPUP \"a\"\n(\n)\n)\n", "##menu_invtype1", 3},
        {"ENABLE in the toolbar", "TOOLBAR\n(\nENABLE TRUE()\n)\n", "##menu_invtype1", 3},
        {"POPUP in a button bar", "BUTTONS \"w\"\n(\nPOPUP \"a\"\n(\n)\n)\n", "##menu_invtype1", 3},
        {"MENUITEM in a disabled MENU", "ENABLE FALSE()\nMENU \"m\"\n(\nMENUITEM \"a\" \"b\"\n)\n",
         "##menu_invtype1", 4},
        {"SEPARATOR in a button bar", "BUTTONS \"w\"\n(\nSEPARATOR\n)\n", "##menu_invtype2", 3},
        {"TOOLITEM in a MENU", "MENU\n(\nTOOLITEM \"t\" \"i\" \"c\"\n)\n", "##menu_invtype3", 3},
        {"two image blocks", "TOOLBAR\n(\nTOOLITEM \"t\"\n[\nX\n]\n[\nX\n]\n)\n", "##menu_tiprgexp", 7},
        {"two command blocks", "TOOLBAR\n(\nTOOLITEM \"t\"\n(\nRADIX\n)\n(\nRADIX\n)\n)\n", "##menu_tibmpexp", 7},
        {"a 30th body", Nested(30), "##menu_nestov", 60},
        {") without a body", "MENU\n(\n)\n)\n", "##menu_noendr", 4},
        {"ELSE without IF", "MENU\n(\nELSE\n(\n)\n)\n", "##menu_invelse", 3},
        {"MENU followed by ELSE", "IF TRUE()\n(\nMENU\n)\nELSE\n(\n)\n", "##menu_blkop1ex", 5},
        {"unknown statement", "MENU\n(\nITEM \"a\"\n)\n", "##cbf_invcomm", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.text), c.key);
        EXPECT_EQ(MENU_ErrorLine(), c.line);
        EXPECT_EQ(MENU_TopList(), nullptr) << "a failed text installs nothing";
    }
}

// open bodies (the MENU's first), the innermost holding an IF block.
std::string NestedIf(int open)
{
    std::string s = "MENU\n(\n";
    for (int i = 1; i < open; ++i)
        s += "POPUP \"p\"\n(\n";
    // The IF block comes on top of the open bodies, so NestedIf(n) reaches level n + 1: 28 bodies
    // give level 29, and 29 bodies give level 30.
    s += "IF TRUE()\n(\nMENUITEM \"x\" \"RADIX\"\n)\n";
    for (int i = 0; i < open; ++i)
        s += ")\n";
    return s;
}

TEST_F(MenuLanguage, NestingStopsAtItsLimit)
{
    EXPECT_EQ(Load(Nested(29)), "");
    EXPECT_NE(MENU_TopList(), nullptr);
    EXPECT_EQ(Load(Nested(30)), "##menu_nestov");
    // An IF block opens a level as a body does: the 29th level by IF parses,
    // the 30th stops on the first line inside its block (IF on line 59).
    EXPECT_EQ(Load(NestedIf(28)), "");
    EXPECT_NE(MENU_TopList(), nullptr);
    EXPECT_EQ(Load(NestedIf(29)), "##menu_nestov");
    EXPECT_EQ(MENU_ErrorLine(), 61);
}

TEST_F(MenuLanguage, TextsWithoutRecordsMakeNoBlock)
{
    // Comments, and settings that no item follows, leave nothing to record. The parse succeeds,
    // but the list is null rather than an empty block.
    for (const char *text : {"", "; comment\n\n// more\n", "HELP \"x\"\nADD\nDEFAULT\nTEAROFF\nWIDTH WIDER\n",
                             "ENABLE FALSE()\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Load(text), "");
        EXPECT_EQ(MENU_TopList(), nullptr);
    }
}

// Every statement once: the records, their kinds, texts and links.
TEST_F(MenuLanguage, RecordsOfEveryStatement)
{
    const char *text = "; all statements\n"
                       "MENU\n"
                       "(\n"
                       "  HELP \"h1\"\n"
                       "  DEFAULT\n"
                       "  TEAROFF\n"
                       "  POPUP \"&File\"\n"
                       "  (\n"
                       "    ENABLE FALSE()\n"
                       "    WIDTH WIDEST\n"
                       "    MENUITEM \"[:exit]E&xit\" \"stop\"\n"
                       "    SEPARATOR\n"
                       "    MENUITEM \"Block\"\n"
                       "    (&+\n"
                       "      RADIX Decimal\n"
                       "      RADIX Hex\n"
                       "    )\n"
                       "    ADDHERE\n"
                       "    REPLACE \"x\"\n"
                       "    DELETE\n"
                       "    BEFORE \"y\"\n"
                       "    AFTER \"\"\n"
                       "    TRANSLATE \"Exit\" \"Quit\"\n"
                       "  )\n"
                       "  MENUITEM \"q\" \"\"\n"
                       ")\n"
                       "\n"
                       "MENU \"win\"\n"
                       "(\n"
                       "  MENUITEM \"a\" \"RADIX\"\n"
                       ")\n"
                       "TOOLBAR\n"
                       "(\n"
                       "  TOOLITEM \"tip\" \":EXIT\" \"QUIT\"\n"
                       "  TOOLITEM \"tip2\"\n"
                       "  [\n"
                       "@@\n"
                       "  ]\n"
                       "  (\n"
                       "    RADIX\n"
                       "  )\n"
                       ")\n"
                       "BUTTONS \"b:w\"\n"
                       "(\n"
                       "  MENUITEM \"go\" \"RADIX\"\n"
                       ")\n";
    ASSERT_EQ(Load(text, "all.men"), "");
    MenuNode *top = MENU_TopList();
    ASSERT_NE(top, nullptr);
    // The block starts with a header record that carries the name of the text. The first top-level
    // record follows directly, so one step back reaches the header.
    MenuNode *block = top - 1;
    EXPECT_STREQ(block[0].text, "all.men");
    EXPECT_EQ(top->kind, MENU_K_MENU);
    EXPECT_STREQ(top->text, "");
    MenuNode *file = MENU_Children(top);
    // HELP, DEFAULT and TEAROFF stand before the POPUP and so belong to its record: the key goes
    // to help, and the other two add the bits 1 and 2 to the kind.
    EXPECT_EQ(file->kind, uint32_t(MENU_K_POPUP | 1 | 2));
    EXPECT_STREQ(file->help, "h1");
    MenuNode *exit = MENU_Children(file);
    // Comparing the whole kind shows that the popup's bits 1 and 2 are not handed down into its
    // body. ENABLE and WIDTH mark this item alone, as the separator after it has a bare kind
    // again.
    EXPECT_EQ(exit->kind, uint32_t(MENU_K_ITEM | MENU_F_DISABLED | MENU_F_WIDEST));
    EXPECT_EQ(exit->id, MENU_STOP_ID);
    EXPECT_STREQ(static_cast<const char *>(exit->action), "stop");
    EXPECT_EQ(exit->help, nullptr) << "a body starts without a help key";
    MenuNode *sep = exit->next;
    EXPECT_EQ(sep->kind, MENU_K_SEPARATOR);
    EXPECT_EQ(sep->text, nullptr);
    MenuNode *blockItem = sep->next;
    // A command block is stored as binary data: a byte of 1, four bytes with the number of lines,
    // four bytes with the length, then the body from offset 9. Line ends become zero bytes, so
    // only the length tells where the body ends.
    const char *action = static_cast<const char *>(blockItem->action);
    ASSERT_EQ(action[0], 1);
    uint32_t lines = 0, length = 0;
    std::memcpy(&lines, action + 1, 4);
    std::memcpy(&length, action + 5, 4);
    EXPECT_EQ(lines, 2u);
    std::string body(action + 9, length);
    // The literal holds zero bytes and needs an explicit length to get past the first one. Its
    // parts make 19 + 1 + 15 + 1 + 5 = 41 bytes; the closing bracket's line is among them, though
    // the line count of 2 leaves it out.
    EXPECT_EQ(body, std::string("      RADIX Decimal\0      RADIX Hex\0    )", length));
    MenuNode *d = blockItem->next;
    // Directives become siblings of the items in text order, so this list must keep the order of
    // the statements above.
    const uint32_t codes[] = {MENU_D_ADDHERE, MENU_D_REPLACE, MENU_D_DELETE, MENU_D_BEFORE, MENU_D_AFTER,
                              MENU_D_TRANSLATE};
    for (uint32_t code : codes) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, MENU_K_DIRECTIVE);
        EXPECT_EQ(d->id, code);
        d = d->next;
    }
    EXPECT_EQ(d, nullptr);
    MenuNode *q = file->next;
    EXPECT_STREQ(q->text, "q");
    EXPECT_STREQ(static_cast<const char *>(q->action), "");
    EXPECT_STREQ(q->help, "h1") << "the popup's ) restored the key in force at its (";
    MenuNode *named = top->next;
    EXPECT_STREQ(named->text, ":WIN") << "the main mode's prefix in front, upper-cased";
    MenuNode *tools = named->next;
    EXPECT_EQ(tools->kind, MENU_K_TOOLBAR);
    MenuNode *t1 = MENU_Children(tools);
    // For a tool the children field holds the image text, not records: a name here, a raw block in
    // the second tool. Code that follows children has to look at the kind first.
    EXPECT_STREQ(static_cast<const char *>(t1->children), ":EXIT");
    MenuNode *t2 = t1->next;
    // The image block keeps its line ends and runs from just behind the [ up to and including the
    // ].
    EXPECT_STREQ(static_cast<const char *>(t2->children), "\n@@\n  ]");
    EXPECT_EQ(static_cast<const char *>(t2->action)[0], 1);
    MenuNode *buttons = tools->next;
    EXPECT_EQ(buttons->kind, MENU_K_BUTTONS);
    EXPECT_STREQ(buttons->text, "B:W");
    EXPECT_EQ(buttons->next, nullptr);
}

TEST_F(MenuLanguage, ConditionsChooseOneBlock)
{
    // The items column holds the texts of the records directly under MENU. In the last case the
    // POPUP still lacks its body when the IF block closes. The ELSE block is passed over and the
    // next bracket opens the popup's body, so p is the only record at this level and i sits below
    // it.
    const struct {
        const char *name;
        const char *text;
        const char *items;
    } cases[] = {
        {"false IF without ELSE", "MENU\n(\nIF FALSE()\n(\nMENUITEM \"a\" \"RADIX\"\n)\nMENUITEM \"z\" \"RADIX\"\n)\n",
         "z"},
        {"true IF with ELSE", "MENU\n(\nIF TRUE()\n(\nMENUITEM \"a\" \"RADIX\"\n)\nELSE\n(\nMENUITEM \"b\" \"RADIX\"\n)\n)\n",
         "a"},
        {"ELSE IF", "MENU\n(\nIF FALSE()\n(\nMENUITEM \"a\" \"RADIX\"\n)\nELSE IF TRUE()\n(\nMENUITEM \"b\" \"RADIX\"\n)\n"
                    "ELSE\n(\nMENUITEM \"c\" \"RADIX\"\n)\nMENUITEM \"d\" \"RADIX\"\n)\n",
         "b d"},
        {"ELSEIF and final ELSE", "MENU\n(\nIF FALSE()\n(\nMENUITEM \"a\" \"RADIX\"\n)\nELSEIF FALSE()\n(\n)\nELSE\n(\n"
                                  "MENUITEM \"c\" \"RADIX\"\n)\n)\n",
         "c"},
        {"POPUP followed by ELSE", "MENU\n(\nIF TRUE()\n(\nPOPUP \"p\"\n)\nELSE\n(\n)\n(\nMENUITEM \"i\" \"RADIX\"\n)\n)\n",
         "p"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.text), "");
        std::string got;
        // Cases may only yield records with a text: a SEPARATOR has a null one, from which no
        // std::string can be built.
        for (MenuNode *n = MENU_Children(MENU_TopList()); n != nullptr; n = n->next)
            got += (got.empty() ? "" : " ") + std::string(n->text);
        EXPECT_EQ(got, c.items);
    }
}

TEST_F(MenuLanguage, HelpKeyBeforeAnIfStaysInsideItsBlock)
{
    ASSERT_EQ(Load("MENU\n(\nHELP \"k\"\nIF TRUE()\n(\nMENUITEM \"a\" \"RADIX\"\n)\nMENUITEM \"b\" \"RADIX\"\n)\n"), "");
    MenuNode *a = MENU_Children(MENU_TopList());
    EXPECT_STREQ(a->help, "k");
    // The key does not come back after the IF block, whereas a POPUP's closing bracket restores
    // it, as the item q in RecordsOfEveryStatement shows.
    EXPECT_EQ(a->next->help, nullptr);
}

// A value that changes between the passes must not change the records the
// fill pass makes: conditions are evaluated once per parse.
TEST_F(MenuLanguage, ConditionsAreEvaluatedOncePerParse)
{
    std::string text = "MENU\n(\n";
    // The branches make different numbers of records, two items or one separator, so a condition
    // that came out differently in the second pass would upset the count. Forty of them give 40 to
    // 80 records.
    for (int i = 0; i < 40; ++i)
        text += "IF RANDOM()%2==0\n(\nMENUITEM \"a\" \"RADIX\"\nMENUITEM \"b\" \"RADIX\"\n)\nELSE\n(\nSEPARATOR\n)\n";
    text += ")\n";
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Load(text), "");
        int n = 0;
        for (MenuNode *r = MENU_Children(MENU_TopList()); r != nullptr; r = r->next)
            ++n;
        EXPECT_GE(n, 40);
        // The header's next points at the record that ends the block, whose kind must still be 0.
        // A fill pass that made more records than were counted would have written over it.
        MenuNode *block = MENU_TopList() - 1;
        EXPECT_EQ(block[0].next->kind, 0u) << "the fill pass filled exactly the records counted";
    }
}

TEST_F(MenuLanguage, MissingBodyIsReportedOnceAndStillLoads)
{
    // A missing body gives a message, not an error: Load returns its text, yet the records are
    // installed.
    EXPECT_EQ(Load("MENU\n(\nPOPUP \"p\"\n)\n"), "!#POPUP body (...) is missing!");
    EXPECT_NE(MENU_TopList(), nullptr);
    EXPECT_EQ(Load("MENU\n"), "!#MENU body (...) is missing!");
}

// A block written out with its pointers as record numbers and string
// offsets and the strings they lead to, so that two parses compare.
std::string DumpBlock(const MenuNode *block)
{
    // The block must not be null. Its records form one array from the header to the end record,
    // and the strings start right behind that. The count takes in the header but not the end
    // record, hence the + 1.
    const MenuNode *end = block[0].next;
    const size_t count = size_t(end - block);
    const char *strings = reinterpret_cast<const char *>(block + count + 1);
    // Makes a pointer independent of where the block was allocated: null becomes -, a pointer to
    // the third record becomes #2, and anything else becomes its offset into the strings followed
    // by the contents.
    auto place = [&](const void *p, bool action) -> std::string {
        if (p == nullptr)
            return "-";
        auto *n = static_cast<const MenuNode *>(p);
        if (n >= block && n <= end)
            return "#" + std::to_string(n - block);
        auto *c = static_cast<const char *>(p);
        std::string s = "@" + std::to_string(c - strings) + "'";
        // A command block can hold zero bytes, so it is copied by its length: 9 bytes of head, the
        // body and the two bytes behind it.
        if (action && c[0] == 1) {
            uint32_t length = 0;
            std::memcpy(&length, c + 5, 4);
            return s + std::string(c, 9 + length + 2);
        }
        s += c;
        // The string behind a non-empty one is added as well, so that differences past the
        // terminator show up too.
        return s + "'" + (c[0] != '\0' ? std::string(c + std::strlen(c) + 1) : std::string());
    };
    std::string out;
    for (size_t i = 0; i <= count; ++i) {
        const MenuNode &r = block[i];
        out += std::to_string(r.kind) + " " + std::to_string(r.id) + (r.callback != nullptr ? " cb" : "") + " " +
               place(r.text, false) + " " + place(r.action, true) + " " + place(r.children, false) + " " +
               place(r.help, false) + " " + place(r.next, false) + "\n";
    }
    return out;
}

struct ParseOutcome {
    std::string dump, key, message;
    int line = 0;
    bool add = false;
};

// Messages are cleared first so that the text belongs to this parse alone. The block is dumped
// before it is freed, and the error line is read in the handler, before another parse can change
// it.
template <typename F> ParseOutcome Outcome(F &&parse)
{
    ParseOutcome o;
    MSG_Clear();
    try {
        MenuNode *block = parse();
        o.dump = block != nullptr ? DumpBlock(block) : "none";
        MENU_FreeBlock(block);
    } catch (const ErrUnwind &e) {
        o.key = e.key;
        o.line = MENU_ErrorLine();
    }
    o.message = MSG_Text();
    o.add = MENU_ParsedAdd();
    return o;
}

// A text that grows by pieces is parsed on from its last parse; every
// prefix must give what parsing it from the start gives: the same records,
// strings, error key and line, message and ADD flag. The pieces are what
// MENU.AddMenu and MENU.AddTool append and what they never append: a body
// left open, top-level settings, conditions, named menus, errors, line ends
// inside quotes, CR LF, a last line without its end.
TEST_F(MenuLanguage, ParsingOnFromAnEarlierParseGivesTheWholeParse)
{
    const char *pieces[] = {
        "ADD\n",
        "MENU\n(\nPOPUP \"User\"\n(\nMENUITEM \"a \"\"q\"\"\" \"RADIX\"\n)\n)\n",
        "TOOLBAR\n(\nTOOLITEM \"tip\" \":EXIT\" \"STOP\"\n)\n",
        "TOOLBAR\n(\nTOOLITEM \"tip\" \"\" \"RADIX\"\n)\n",
        "MENU\n(\nMENUITEM \"two\nlines\" \"RADIX\"\n)\n",
        "MENU\n(\nMENUITEM \"blk\"\n(\nRADIX\nRADIX Hex\n)\nTRANSLATE \"a\" \"b\"\nHELP \"in\"\nSEPARATOR\n)\n",
        "HELP \"top\"\n",
        "DEFAULT\n",
        "ENABLE TRUE()\n",
        "MENU \"win\"\n(\nMENUITEM \"w\" \"RADIX\"\n)\n",
        "MENU\n(\nIF FALSE()\n(\nMENUITEM \"i\" \"RADIX\"\n)\nELSE\n(\nMENUITEM \"e\" \"RADIX\"\n)\n)\n",
        "MENU\n",
        "(\n",
        ")\n",
        "; note\n\n",
        "MENU\r\n(\r\nMENUITEM \"crlf\" \"RADIX\"\r\n)\r\n",
        "MENU\n(\n)",
        "MENU\n(\nMENUITEM \"open\n",
        "BOGUS\n",
    };
    const int kPieces = int(sizeof pieces / sizeof pieces[0]);
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    for (int run = 0; run < 150; ++run) {
        // One memo serves all steps of a run, even after a step has failed.
        MenuParseMemo memo;
        // Mostly what the commands append, so that long runs stay parseable.
        std::string text = run % 3 == 0 ? "" : "ADD\n";
        const int steps = 1 + int(rng() % 10);
        for (int step = 0; step < steps; ++step) {
            // Two draws in three take piece 1 or 2, the others any piece. The indexes are fixed,
            // so those two blocks must keep their places in the array.
            const int k = rng() % 3 != 0 ? 1 + int(rng() % 2) : int(rng() % kPieces);
            text += pieces[k];
            ParseOutcome on = Outcome([&] { return MENU_ParseTextFrom(text.c_str(), text.size(), "().men", memo); });
            ParseOutcome whole = Outcome([&] { return MENU_ParseText(text.c_str(), text.size(), "().men"); });
            ASSERT_EQ(on.key, whole.key) << text;
            ASSERT_EQ(on.line, whole.line) << text;
            ASSERT_EQ(on.message, whole.message) << text;
            ASSERT_EQ(on.add, whole.add) << text;
            ASSERT_EQ(on.dump, whole.dump) << text;
            // The kept text must be a beginning of the present one, or parsing on would join
            // records of two different texts. An empty memo passes too.
            ASSERT_EQ(text.compare(0, memo.text.size(), memo.text), 0);
        }
    }
}

// What a parse keeps: only a text that ends between top-level statements
// with nothing pending and nothing read that depends on when it is read.
TEST_F(MenuLanguage, ParseIsKeptOnlyAtARestingPoint)
{
    const std::string body = "MENU\n(\nMENUITEM \"a\" \"RADIX\"\n)\n";
    // Some cases differ only in a detail. MENU "win" takes its prefix from the main mode and is
    // not kept, while "m:win" brings its own and is. A last ) without a line end is not a resting
    // point, although the menu is complete.
    const struct {
        std::string text;
        bool kept;
    } cases[] = {
        {body, true},
        {"ADD\n" + body + "; end\n\n", true},
        {body + "HELP \"h\"\n", false},
        {body + "DEFAULT\n", false},
        {body + "MENU\n", false},
        {"MENU\n(\nIF TRUE()\n(\nSEPARATOR\n)\n)\n", false},
        {"MENU\n(\nENABLE TRUE()\nMENUITEM \"a\" \"RADIX\"\n)\n", false},
        {"MENU \"win\"\n(\nSEPARATOR\n)\n", false},
        {"MENU \"m:win\"\n(\nSEPARATOR\n)\n", true},
        {body + "MENU\n(\n)", false},
        {body + "MENU\n(\nBOGUS\n)\n", false},
    };
    for (const auto &c : cases) {
        MenuParseMemo memo;
        // The BOGUS case throws and its memo is checked all the same: the good MENU in front of
        // the error is not kept either.
        try {
            MENU_FreeBlock(MENU_ParseTextFrom(c.text.c_str(), c.text.size(), "().men", memo));
        } catch (const ErrUnwind &) {
        }
        EXPECT_EQ(!memo.records.empty(), c.kept) << c.text;
    }
}

TEST_F(MenuLanguage, LineChecksOfTheEditor)
{
    // The checks return 1 for a well-formed line and 0 for a bad one. They judge the line alone:
    // MENUITEM and SEPARATOR pass here, though a text with them outside a body stops with
    // ##menu_missmenu.
    EXPECT_EQ(MENU_CheckLine("MENUITEM \"a\" \"b\""), 1);
    EXPECT_EQ(MENU_CheckLine("MENUITEM a"), 0);
    EXPECT_EQ(MENU_CheckLine("; comment"), 1);
    EXPECT_EQ(MENU_CheckLastLine("SEPARATOR"), 1);
    EXPECT_EQ(MENU_CheckLastLine("SEPARATOR x"), 0);
}

} // namespace
