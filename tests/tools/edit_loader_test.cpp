// The shared definition-file loader and the edit buffers: how texts reach a
// parser (line ends, defaults, script blocks, enciphered files) and the
// result codes; the buffer table's limits.
#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/script/scm.h"
#include "core/script/scm_internal.h"
#include "tests/fakehost/fake_host.h"
#include "tests/testtools/encipher.h"
#include "tools/crypt.h"
#include "tools/edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What the loader handed to its parser in the latest run. The call count tells a parser run on
// empty text from a parser not run at all, and answer is what Capture returns, so a test can play
// a parser that fails.
struct Seen {
    int calls = 0;
    std::string text, name;
    bool answer = true;
};
Seen g_seen;

// Stands in for a real parser. It copies the text by its length, so the checks can look at it
// after the loader has returned and do not depend on a terminator.
bool Capture(const char *text, size_t length, const char *name)
{
    ++g_seen.calls;
    g_seen.text.assign(text, length);
    g_seen.name = name;
    return g_seen.answer;
}

// Enciphers under the default phrase, as the tests here set no other one.
std::string Encipher(const std::string &plain)
{
    return testtools::EncipherScript(plain, CRYPT_DEFAULT_DO_PHRASE);
}

class EditLoader : public ::testing::Test {
protected:
    // Buffers, menus and g_seen outlive a single test, so they are emptied here and again at the
    // end: a buffer left over would change the table counts below, a menu left over the top list.
    void SetUp() override
    {
        host.Start();
        EDIT_FreeAllBuffers();
        MENU_DropAll();
        g_seen = Seen{};
    }
    void TearDown() override
    {
        EDIT_FreeAllBuffers();
        MENU_DropAll();
        // A test here starts a script and stops stepping after a fixed number of rounds, so the
        // script state is set up anew for the next test.
        SCM_Init();
    }
    fakehost::FakeHost host;
};

TEST_F(EditLoader, DefaultFilesReachTheParserWithLineEnds)
{
    const struct {
        const char *name;
        // The single byte 1 is a marker for the enciphered case and is never stored as content.
        const char *file;       // content of /sys/d.men; null: no such file
        uint32_t mode;
        const char *defaults;
        // Code 5 still comes with one parser call, on empty text under the name [1].
        int result;            // the loader's result code
        const char *text;       // what the parser got; null: not called
        const char *seenName;
    } cases[] = {
        {"CR LF become LF", "A\r\nB\r\n", EDIT_LOAD_DEFAULT, "d.men", 2, "A\nB\n", "d.men"},
        {"a final line end is added", "A\nB", EDIT_LOAD_DEFAULT, "d.men", 2, "A\nB\n", "d.men"},
        {"an empty file still runs the parser", "", EDIT_LOAD_DEFAULT, "d.men", 2, "", "d.men"},
        {"the second default name", "X\n", EDIT_LOAD_DEFAULT, "none.men,d.men", 2, "X\n", "d.men"},
        {"no default names: [1]", nullptr, EDIT_LOAD_DEFAULT, nullptr, 2, "", "[1]"},
        {"mode 3 without the file", nullptr, EDIT_LOAD_DEFAULT_QUIET, "d.men", 5, "", "[1]"},
        {"an enciphered file", "\x01", EDIT_LOAD_DEFAULT, "d.men", 2, "MENU\n(\n)\n", "d.men"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file, else a null row would find the one the row before it
        // wrote.
        host.files.erase("/sys/d.men");
        if (c.file != nullptr)
            host.files["/sys/d.men"] = std::string(c.file) == "\x01" ? Encipher("MENU\r\n(\r\n)") : c.file;
        g_seen = Seen{};
        // With "none.men,d.men" the first name has no file, so the second is taken; the parser is
        // told "d.men", without the /sys directory it was found in.
        EXPECT_EQ(EDIT_LoadProgramFile(c.mode, c.defaults, &EDIT_TextKind, Capture, 0, nullptr), c.result);
        ASSERT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.text, c.text);
        EXPECT_EQ(g_seen.name, c.seenName);
    }
    // A parser error gives 4; a missing default file outside mode 3 aborts.
    host.files["/sys/d.men"] = "x\n";
    g_seen = Seen{};
    // Set after the reset, which puts answer back to true.
    g_seen.answer = false;
    EXPECT_EQ(EDIT_LoadProgramFile(EDIT_LOAD_DEFAULT, "d.men", &EDIT_TextKind, Capture, 0, nullptr), 4);
    host.files.erase("/sys/d.men");
    bool aborted = false;
    try {
        EDIT_LoadProgramFile(EDIT_LOAD_DEFAULT, "d.men", &EDIT_TextKind, Capture, 0, nullptr);
    } catch (const ErrUnwind &) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
}

// Modes 0 and 1 read the file name from the command line: a test command
// runs the loader in its handler. The result codes as the numbers the
// callers see: 0 nothing, 1 the named file, 2 a default file.
uint32_t g_loadMode = 0;
// No result code is -1, so a handler that never ran shows up as a mismatch.
int g_loadResult = -1;
// Takes the place of the first module's table during the test. The include row keeps the prefix
// table's entries in reach, and the empty entry ends the list. The handler captures nothing, so
// mode and result pass through the two globals.
CmdEntry g_loadTable[] = {
    {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}},
    {.kindFlags = CMD_COMMAND, .shortName = "LOADT", .display = "  LOADT  ",
     .handler = [](uint64_t) {
         g_loadResult = EDIT_LoadProgramFile(g_loadMode, "d.men", &EDIT_TextKind, Capture, 0, nullptr);
     },
     .helpKey = "@(=):loadt"},
    {},
};

TEST_F(EditLoader, NamedFileResultsFromTheCommandLine)
{
    DeviceModule *top = DEVMOD_List()[0];
    CmdEntry *saved = top->table;
    top->table = g_loadTable;
    // The command line has to learn of the swapped table before LOADT can be found; the same two
    // calls follow when the old table is put back.
    CBF_NoteTablesChanged();
    CBF_InitCommandLine();
    host.files["/work/n.men"] = "N\r\n";
    host.files["/sys/d.men"] = "D\n";
    const struct {
        const char *name;
        uint32_t mode;
        const char *line;
        int result;
        const char *text;       // what the parser got; null: not called
    } cases[] = {
        {"mode 0 with a name", 0, "LOADT /work/n.men", 1, "N\n"},
        {"mode 1 with a name", 1, "LOADT /work/n.men", 1, "N\n"},
        {"mode 1 without a name loads nothing", 1, "LOADT", 0, nullptr},
        {"mode 0 without a name takes the default", 0, "LOADT", 2, "D\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = Seen{};
        g_loadMode = c.mode;
        g_loadResult = -1;
        // Cleared before the command, so that an empty message afterwards means this very line
        // raised no error.
        MSG_Clear();
        CBF_ExecuteString(c.line);
        EXPECT_STREQ(MSG_Text(), "");
        EXPECT_EQ(g_loadResult, c.result);
        if (c.text == nullptr) {
            EXPECT_EQ(g_seen.calls, 0);
        } else {
            ASSERT_EQ(g_seen.calls, 1);
            EXPECT_EQ(g_seen.text, c.text);
        }
    }
    top->table = saved;
    CBF_NoteTablesChanged();
    CBF_InitCommandLine();
}

TEST_F(EditLoader, NamedFilesAndScriptBlocksThroughMenuReProgram)
{
    host.files["/work/m.men"] = "MENU\r\n(\r\nMENUITEM \"named\" \"RADIX\"\r\n)";
    CBF_ExecuteString("MENU.ReProgram m.men");
    ASSERT_NE(MENU_TopList(), nullptr);
    EXPECT_STREQ(MENU_Children(MENU_TopList())->text, "named");
    // The entry just before the first top-level one carries the name of the source, here the full
    // path although the command gave only "m.men".
    EXPECT_STREQ((MENU_TopList() - 1)->text, "/work/m.men");

    // The script sets x to blk, and the block's "&(x)" must arrive at the menu parser already
    // replaced.
    host.files["/work/u.cmm"] = "&x=\"blk\"\nMENU.ReProgram\n(&+\n  MENU\n  (\n    MENUITEM \"&(x)\" \"RADIX\"\n  )\n)\n";
    CBF_ExecuteString("DO u.cmm");
    // DO only starts the script; the host's steps carry it on. The bound of 100 ends the loop if
    // the script never does.
    for (int i = 0; i < 100 && SCM_Running; ++i)
        host.Step();
    ASSERT_NE(MENU_TopList(), nullptr);
    EXPECT_STREQ(MENU_Children(MENU_TopList())->text, "blk") << "(&+ expands macros";
    EXPECT_STREQ((MENU_TopList() - 1)->text, "(u.cmm).men");
    // The one pseudo-buffer of the extension carries the last script's name.
    int pseudo = 0;
    // Only names that begin with a bracket count, so the buffer of a named file such as
    // /work/m.men does not.
    for (int i = 0; i < EDIT_BUFFERS; ++i)
        pseudo += EDIT_Buffer(i)->name[0] == '(' ? 1 : 0;
    EXPECT_EQ(pseudo, 1);
}

TEST_F(EditLoader, PseudoBuffersOnePerExtension)
{
    // The second .men name gets the same buffer back under its new name, so a pointer held from
    // the first open now shows the later script. The .dlg name has an extension of its own and
    // gets another buffer.
    EditBuffer *a = EDIT_OpenBuffer("(a.cmm).men");
    EDIT_AppendLine(a, "one");
    EditBuffer *b = EDIT_OpenBuffer("(b.cmm).men");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b->name, "(b.cmm).men");
    EditBuffer *c = EDIT_OpenBuffer("(b.cmm).dlg");
    EXPECT_NE(c, a);
}

TEST_F(EditLoader, HundredBuffersAndNoMore)
{
    // The test puts none of these files on the host: a name without a file still takes a place in
    // the table.
    for (int i = 0; i < EDIT_BUFFERS; ++i)
        ASSERT_NE(EDIT_LoadTextFile(("/work/f" + std::to_string(i) + ".txt").c_str()), nullptr);
    std::string key;
    try {
        EDIT_LoadTextFile("/work/one-more.txt");
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#edit_nmf");
    EXPECT_STREQ(EDIT_Buffer(99)->name, "/work/f99.txt") << "the others stay";
    // A name of 1044 characters is refused, one of 1043 is taken.
    EDIT_FreeBuffer(EDIT_Buffer(0));
    // One place is free again, so a refusal now is about the name and not about a full table. The
    // slash plus 1043 letters makes 1044 characters.
    try {
        EDIT_LoadTextFile(("/" + std::string(1043, 'n')).c_str());
        key.clear();
    } catch (const ErrUnwind &e) {
        key = e.key;
    }
    EXPECT_EQ(key, "#edit_namelen");
    // The slash plus 1042 letters makes 1043. It needs the one free place, so this also shows that
    // the refused name did not keep it.
    EXPECT_NE(EDIT_LoadTextFile(("/" + std::string(1042, 'n')).c_str()), nullptr);
}

TEST_F(EditLoader, BuffersReadWholeFilesAndCheckHostText)
{
    host.files["/work/r.txt"] = "a\r\nb";
    EditBuffer *b = EDIT_LoadTextFile("/work/r.txt");
    EXPECT_EQ(std::string(b->text, b->length), "a\nb") << "the editor keeps a last line without LF";
    EXPECT_EQ(b->state, uint32_t(EB_LOADED | EB_DRAFT));
    const uint64_t version = b->version;
    // A store keeps the text before the offset and drops what followed: from "a\nb", offset 1
    // keeps "a", and the two new bytes make "axy".
    EXPECT_EQ(EDIT_StoreEditorText(b, "xy", 1, 2), 1);
    EXPECT_EQ(std::string(b->text, b->length), "axy");
    EXPECT_EQ(EDIT_StoreEditorText(b, "xy", -5, 2), 0) << "a negative offset with data is refused";
    EXPECT_EQ(EDIT_StoreEditorText(b, "xy", 0, -1), 0);
    // With a count of 0 no data is needed, and the store just cuts the text at the offset: "axy"
    // becomes "a".
    EXPECT_EQ(EDIT_StoreEditorText(b, nullptr, 1, 0), 1);
    EXPECT_EQ(std::string(b->text, b->length), "a");
    EXPECT_GT(b->version, version);
}

} // namespace
