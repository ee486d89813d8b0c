// Installed menus: base and addition blocks, the merge rules, removal, the
// MENU commands, and what the display host receives.
#include "tests/dialogs/menu_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/script/scm.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "tools/edit.h"

#include <algorithm>
#include <random>

using namespace menutest;

namespace {

class MenuInstall : public MenuTest {
protected:
    // The decoded main bar after a fresh update.
    std::string Bar()
    {
        SentMenus();
        MENU_SendMenuUpdate();
        auto menus = SentMenus();
        return menus.empty() ? "<none>" : Shape(menus[0].items);
    }
};

const char *kBase = "MENU\n(\n"
                    "  POPUP \"&File\"\n  (\n    MENUITEM \"&Open\" \"RADIX\"\n    MENUITEM \"E&xit\" \"RADIX\"\n  )\n"
                    "  POPUP \"&Edit\"\n  (\n    MENUITEM \"Copy\" \"RADIX\"\n    ADDHERE\n    MENUITEM \"End\" \"RADIX\"\n  )\n"
                    ")\n";

TEST_F(MenuInstall, AdditionsMergeByTheirRules)
{
    const struct {
        const char *name;
        const char *addition;
        const char *bar;
        bool restores = true;  // DELETE and REPLACE take base records away
    } cases[] = {
        {"a popup named like an installed one, icon and & aside",
         "ADD\nMENU\n(\nPOPUP \"[:x]fi&LE\"\n(\nMENUITEM \"New\" \"RADIX\"\n)\n)\n",
         "&File(&Open E&xit New) &Edit(Copy End)"},
        {"new records go in front of ADDHERE", "ADD\nMENU\n(\nPOPUP \"&Edit\"\n(\nMENUITEM \"Paste\" \"RADIX\"\n)\n)\n",
         "&File(&Open E&xit) &Edit(Copy Paste End)"},
        {"DELETE without a name empties the popup",
         "ADD\nMENU\n(\nPOPUP \"&File\"\n(\nDELETE\nMENUITEM \"Only\" \"RADIX\"\n)\n)\n",
         "&File(Only) &Edit(Copy End)", false},
        {"DELETE with a name", "ADD\nMENU\n(\nPOPUP \"&File\"\n(\nDELETE \"exit\"\n)\n)\n", "&File(&Open) &Edit(Copy End)", false},
        {"REPLACE a named item", "ADD\nMENU\n(\nPOPUP \"&File\"\n(\nREPLACE \"Open\"\nMENUITEM \"Load\" \"RADIX\"\n)\n)\n",
         "&File(Load E&xit) &Edit(Copy End)", false},
        {"REPLACE with no match adds", "ADD\nMENU\n(\nPOPUP \"&File\"\n(\nREPLACE \"nothing\"\nMENUITEM \"Load\" \"RADIX\"\n)\n)\n",
         "&File(&Open E&xit Load) &Edit(Copy End)"},
        {"BEFORE a named record", "ADD\nMENU\n(\nPOPUP \"&File\"\n(\nBEFORE \"E&xit\"\nSEPARATOR\n)\n)\n",
         "&File(&Open - E&xit) &Edit(Copy End)"},
        {"BEFORE without a name", "ADD\nMENU\n(\nBEFORE\nPOPUP \"&Help\"\n(\n)\n)\n", "&Help() &File(&Open E&xit) &Edit(Copy End)"},
        {"AFTER a named record", "ADD\nMENU\n(\nAFTER \"&file\"\nPOPUP \"&Window\"\n(\n)\n)\n",
         "&File(&Open E&xit) &Window() &Edit(Copy End)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MENU_DropAll();
        ASSERT_EQ(Load(kBase, "base.men"), "");
        ASSERT_EQ(Load(c.addition, "add.men"), "");
        EXPECT_EQ(Bar(), c.bar);
        // Removing the addition gives the base back.
        MENU_RemoveFile("add.men");
        if (c.restores) {
            EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End)");
        }
    }
}

TEST_F(MenuInstall, BaseAndAdditionLifecycle)
{
    // An ADD text without a base becomes the base.
    ASSERT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"a\" \"RADIX\"\n)\n", "a.men"), "");
    EXPECT_EQ(MENU_InstalledBlocks(), 1);
    EXPECT_EQ(Bar(), "a");
    // An ADD text under the base's own name replaces it, unmerged.
    ASSERT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"b\" \"RADIX\"\n)\n", "a.men"), "");
    EXPECT_EQ(MENU_InstalledBlocks(), 1);
    EXPECT_EQ(Bar(), "b");
    // Reloading an addition replaces its records; a failed reload removes them.
    ASSERT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"c\" \"RADIX\"\n)\n", "c.men"), "");
    EXPECT_EQ(Bar(), "b c");
    ASSERT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"d\" \"RADIX\"\n)\n", "c.men"), "");
    EXPECT_EQ(Bar(), "b d");
    EXPECT_EQ(Load("ADD\nMENU\n(\nMENUITEM d\n)\n", "c.men"), "##cbf_serror");
    EXPECT_EQ(Bar(), "b");
    // A text without ADD replaces everything.
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"e\" \"RADIX\"\n)\n", "e.men"), "");
    EXPECT_EQ(MENU_InstalledBlocks(), 1);
    EXPECT_EQ(Bar(), "e");
}

TEST_F(MenuInstall, FortyNineAdditionsAndNoMore)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    for (int i = 1; i <= 49; ++i)
        ASSERT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"x\" \"RADIX\"\n)\n", "add" + std::to_string(i) + ".men"), "") << i;
    EXPECT_EQ(MENU_InstalledBlocks(), 50);
    EXPECT_EQ(Load("ADD\nMENU\n(\nMENUITEM \"y\" \"RADIX\"\n)\n", "add50.men"), "#menu_tmmenus");
    EXPECT_EQ(MENU_InstalledBlocks(), 50);
}

// Random additions without DELETE or REPLACE, loaded and then removed again,
// give back the menus the host had before.
TEST_F(MenuInstall, RemovingRandomAdditionsRestoresTheMenus)
{
    std::mt19937 rng(7);
    const char *labels[] = {"&File", "&Edit", "New", "Copy", "[:x]copy", "Other", "&Help"};
    for (int round = 0; round < 20; ++round) {
        MENU_DropAll();
        ASSERT_EQ(Load(kBase, "base.men"), "");
        const std::string before = Bar();
        int files = 1 + int(rng() % 5);
        for (int f = 0; f < files; ++f) {
            std::string text = "ADD\nMENU\n(\n";
            int items = 1 + int(rng() % 6);
            for (int i = 0; i < items; ++i) {
                const char *label = labels[rng() % 7];
                switch (rng() % 5) {
                case 0:
                    text += std::string("POPUP \"") + label + "\"\n(\nMENUITEM \"" + labels[rng() % 7] +
                            "\" \"RADIX\"\nTRANSLATE \"a\" \"b\"\n)\n";
                    break;
                case 1:
                    text += std::string("BEFORE \"") + label + "\"\nMENUITEM \"n\" \"RADIX\"\n";
                    break;
                case 2:
                    text += std::string("AFTER \"") + label + "\"\nSEPARATOR\n";
                    break;
                case 3:
                    text += "ADDHERE\n";
                    break;
                default:
                    text += std::string("MENUITEM \"") + label + "\" \"RADIX\"\n";
                    break;
                }
            }
            text += ")\n";
            ASSERT_EQ(Load(text, "r" + std::to_string(f) + ".men"), "") << text;
        }
        std::vector<int> order(size_t(files), 0);
        for (int f = 0; f < files; ++f)
            order[size_t(f)] = f;
        std::shuffle(order.begin(), order.end(), rng);
        for (int f : order)
            MENU_RemoveFile(("r" + std::to_string(f) + ".men").c_str());
        EXPECT_EQ(Bar(), before) << "round " << round;
    }
}

// MENU.Program opens the menu file (kv7.men without a name) in the editor.
TEST_F(MenuInstall, ProgramOpensTheFileInTheEditor)
{
    PutFile("add.men", "ADD\nMENU\n(\n)\n");
    const struct {
        const char *command, *file;
    } cases[] = {{"MENU.Program add.men", "add.men"}, {"MENU.Program", "kv7.men"}};
    for (const auto &c : cases) {
        const std::string shown = Type(c.command);
        EXPECT_TRUE(shown.empty() || shown.rfind("file ", 0) == 0) << c.command << ": " << shown;
        const EditBuffer *b = WIN_Current != nullptr ? EDIT_WindowBuffer(WIN_Current) : nullptr;
        ASSERT_NE(b, nullptr) << c.command;
        EXPECT_STREQ(b->name, (host.workingDir + "/" + c.file).c_str());
    }
    WIN_CloseAll();
    EDIT_FreeAllBuffers();
}

TEST_F(MenuInstall, MenuDeleteNeedsTheFile)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    PutFile("add.men", "ADD\nMENU\n(\nMENUITEM \"z\" \"RADIX\"\n)\n");
    ASSERT_EQ(Type("MENU.ReProgram add.men"), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) z");
    EXPECT_EQ(Type("MENU.Delete nothere.men"), "#FILE_ERRNFD");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) z");
    EXPECT_EQ(Type("MENU.Delete add.men"), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End)");
}

TEST_F(MenuInstall, AddMenuTextAccumulatesUntilReset)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    ASSERT_EQ(Type("MENU.AddMenu \"one\" \"RADIX\""), "");
    ASSERT_EQ(Type("MENU.AddMenu \"two\" \"RADIX Decimal\""), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) User(one two)");
    // A new base text: the next AddMenu brings back all added items.
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"n\" \"RADIX\"\n)\n", "new.men"), "");
    ASSERT_EQ(Type("MENU.AddTool \"tip\" \":CLOCK\" \"DATE\""), "");
    EXPECT_EQ(Bar(), "n User(one two)");
}

// The AddMenu text keeps an item that does not parse (a tool without an
// image asks for blocks that are not there): that call and every later one
// report it at the same line and take all added items away, until
// MENU.RESet drops the text.
TEST_F(MenuInstall, AddMenuTextWithAnErrorFailsUntilReset)
{
    host.files[host.systemDir + "/kv7.men"] = kBase;
    ASSERT_EQ(Load(kBase, "base.men"), "");
    ASSERT_EQ(Type("MENU.AddMenu \"one\" \"RADIX\""), "");
    ASSERT_EQ(Type("MENU.AddMenu \"two\nlines\" \"RADIX\""), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) User(one two\nlines)");
    // "ADD", an item of 7 lines and one of 8 (its label holds a line end):
    // the tool's block is looked for on line 20.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Type(i == 0 ? "MENU.AddTool \"tip\" \"\" \"RADIX\"" : "MENU.AddMenu \"x\" \"RADIX\""), "#openmissing");
        EXPECT_EQ(MENU_ErrorLine(), 20) << i;
        EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End)") << i;
    }
    ASSERT_EQ(Type("MENU.RESet"), "");
    ASSERT_EQ(Type("MENU.AddMenu \"three\" \"RADIX\""), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) User(three)");
}

// MENU.AddMenu and MENU.AddTool install only the lines they append as long
// as nothing else changed the menus; that must give what loading the whole
// text again gives. The same commands run twice, the second time with
// another load before each, which makes every command load the whole text;
// the main bar, the toolbar and their ids must agree after every step.
TEST_F(MenuInstall, AppendedLinesGiveWhatTheWholeTextGives)
{
    PutFile("x.men", "ADD\nMENU\n(\nPOPUP \"user\"\n(\nMENUITEM \"from x\" \"RADIX\"\n)\n)\n");
    PutFile("base2.men", "MENU\n(\nPOPUP \"User\"\n(\nMENUITEM \"own\" \"RADIX\"\nADDHERE\nMENUITEM \"last\" \"RADIX\"\n)\n)\n");
    const char *steps[] = {
        "MENU.AddMenu \"a\" \"RADIX\"",
        "MENU.AddMenu \"b \"\"q\"\"\" \"RADIX Hex\"",
        "MENU.AddTool \"t1\" \":EXIT\" \"RADIX\"",
        "MENU.AddMenu \"c\" \"RADIX\"",
        "MENU.ReProgram x.men",
        "MENU.AddMenu \"d\" \"RADIX\"",
        "MENU.AddTool \"t2\" \":CLOCK\" \"STOP\"",
        "MENU.Delete x.men",
        "MENU.AddMenu \"e\" \"RADIX\"",
        "MENU.ReProgram base2.men",
        "MENU.AddMenu \"f\" \"RADIX\"",
        "MENU.AddMenu \"g\" \"RADIX\"",
        "MENU.AddMenu \"two\"+CONVert.CHAR(0x0A)+\"lines\" \"RADIX\"",
        "MENU.AddMenu \"h\" \"RADIX\"",
    };
    auto run = [&](bool wholeEachTime) {
        MENU_DropAll();
        EXPECT_EQ(Load(kBase, "base.men"), "");
        std::vector<std::string> seen;
        for (const char *step : steps) {
            if (wholeEachTime)
                Load("", "other.men");
            EXPECT_EQ(Type(step), "") << step;
            SentMenus();
            MENU_SendMenuUpdate();
            std::string shown;
            for (const auto &m : SentMenus())
                for (const auto &i : m.items)
                    shown += i.label + "#" + std::to_string(i.id) + "(" + Shape(i.children) + ") ";
            seen.push_back(shown);
        }
        return seen;
    };
    const std::vector<std::string> appended = run(false);
    const std::vector<std::string> whole = run(true);
    ASSERT_EQ(appended.size(), whole.size());
    for (size_t i = 0; i < appended.size(); ++i)
        EXPECT_EQ(appended[i], whole[i]) << steps[i];
    EXPECT_EQ(Bar(), "User(own a b \"q\" c d e f g two\nlines h last)");
}

// While a script runs, menu changes wait for the next screen update and go
// out once, with everything the script added meanwhile; typed commands
// send at once.
TEST_F(MenuInstall, ScriptChangesAreSentOnceWithTheScreenUpdate)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    SentMenus();
    MENU_SendMenuUpdate();
    const size_t once = SentMenus().size(); // the bar and the toolbar
    ASSERT_GT(once, 0u);
    struct Running {
        Running() { SCM_Running = 1; }
        ~Running() { SCM_Running = 0; }
    };
    {
        Running running;
        // As the run loop runs them: no screen update in between.
        for (const char *line : {"MENU.AddMenu \"a\" \"RADIX\"", "MENU.AddMenu \"b\" \"RADIX\"",
                                 "MENU.AddTool \"t\" \":EXIT\" \"RADIX\""}) {
            MSG_Clear();
            CBF_ExecuteString(line);
            ASSERT_EQ(std::string(MSG_Text()), "") << line;
        }
        EXPECT_TRUE(SentMenus().empty());
        DSP_SendScreenUpdate();
        auto menus = SentMenus();
        ASSERT_EQ(menus.size(), once);
        EXPECT_EQ(Shape(menus[0].items), "&File(&Open E&xit) &Edit(Copy End) User(a b)");
        DSP_SendScreenUpdate();
        EXPECT_TRUE(SentMenus().empty());
    }
    ASSERT_EQ(Type("MENU.AddMenu \"c\" \"RADIX\""), "");
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), once);
    EXPECT_EQ(Shape(menus[0].items), "&File(&Open E&xit) &Edit(Copy End) User(a b c)");
}

// A line that does not parse, appended while only the appended lines were
// being installed, fails as the whole text does: reported at its line of
// the whole text, with every added item taken away, and again on every
// later call.
TEST_F(MenuInstall, AnAppendedErrorFailsTheWholeText)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    ASSERT_EQ(Type("MENU.AddMenu \"one\" \"RADIX\""), "");
    ASSERT_EQ(Type("MENU.AddMenu \"two\" \"RADIX\""), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) User(one two)");
    // "ADD", two items of 7 lines: the tool's block is looked for on line 19.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Type(i == 0 ? "MENU.AddTool \"tip\" \"\" \"RADIX\"" : "MENU.AddMenu \"x\" \"RADIX\""), "#openmissing");
        EXPECT_EQ(MENU_ErrorLine(), 19) << i;
        EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End)") << i;
    }
}

// The text MENU.AddTool and MENU.AddMenu build is refused from 16,800 bytes
// on. A tool reaches it with a tooltip and an image of 4,095 quote
// characters each (every quote doubled in the text): 16,410 bytes with an
// empty command, so a command of 389 characters makes 16,799 and one of 390
// makes 16,800. The largest item AddMenu can build, a name and a command of
// 4,095 quotes each, makes 16,421 bytes and is taken.
TEST_F(MenuInstall, AddedTextsStopBelow16800Bytes)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    // 63 times 65 quotes: 4,095.
    const std::string quotes = "STRing.Replace(\"" + std::string(63, 'a') + "\", \"a\", \"" + std::string(130, '"') +
                               "\", 0)";
    ASSERT_EQ(Type("PRINT STRing.LENgth(" + quotes + ")"), "4095");
    const struct {
        size_t command;
        const char *key;
    } cases[] = {{389, ""}, {390, "##cbf_valtoolarge"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        SentMenus();
        EXPECT_EQ(Type("MENU.AddTool " + quotes + " " + quotes + " \"" + std::string(c.command, 'c') + "\""), c.key);
        auto menus = SentMenus();
        if (c.key[0] == '\0') {
            ASSERT_EQ(menus.size(), 2u);
            ASSERT_EQ(menus[1].items.size(), 1u);
            EXPECT_EQ(menus[1].items[0].label, std::string(4095, '"'));
        } else {
            EXPECT_TRUE(menus.empty()) << "a refused text changes nothing";
        }
    }
    EXPECT_EQ(Type("MENU.AddMenu " + quotes + " " + quotes), "");
    EXPECT_EQ(Bar(), "&File(&Open E&xit) &Edit(Copy End) User(" + std::string(4095, '"') + ")");
}

// A toolbar record goes into a continuation packet when it would end at the
// 16,384-byte packet limit; one that ends a byte before it stays, and the
// terminator then fills the packet to the limit. Three records of
// 5 + 2000 + 2000 bytes follow the 4 bytes of the packet's start (12,019):
// a fourth of 4,365 bytes would end at 16,384.
TEST_F(MenuInstall, ToolbarRecordsStopAtThePacketLimit)
{
    const struct {
        size_t image;         // of the fourth record
        size_t firstPacket;   // bytes of the first toolbar packet
        size_t packets;
    } cases[] = {{2360, 12019 + 1, 2}, {2359, 16384, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        std::string text = "TOOLBAR\n(\n";
        for (int i = 0; i < 3; ++i)
            text += "TOOLITEM \"" + std::string(2000, char('a' + i)) + "\" \"" + std::string(2000, 'i') + "\" \"R\"\n";
        text += "TOOLITEM \"" + std::string(2000, 'd') + "\" \"" + std::string(c.image, 'i') + "\" \"R\"\n)\n";
        ASSERT_EQ(Load(text), "");
        TakePackets();
        MENU_SendMenuUpdate();
        std::vector<std::vector<uint8_t>> toolbar;
        for (auto &p : TakePackets()) {
            EXPECT_LE(p.size() + 2, size_t(16384)) << "no packet passes the limit";
            if (!p.empty() && p[0] == 0x34)
                toolbar.push_back(p);
        }
        ASSERT_EQ(toolbar.size(), c.packets);
        EXPECT_EQ(toolbar[0].size() + 2, c.firstPacket);
        screen::DisplayReader reader;
        std::vector<screen::ReadMenu> menus;
        for (const auto &p : toolbar)
            for (auto &op : reader.ReadPacket(p.data(), p.size()).ops)
                if (op.menuComplete)
                    menus.push_back(op.menu);
        ASSERT_EQ(menus.size(), 1u);
        ASSERT_EQ(menus[0].items.size(), 4u);
        EXPECT_EQ(menus[0].items[3].image, std::string(c.image, 'i'));
    }
}

TEST_F(MenuInstall, ResetLoadsTheDefaultFileOrDropsAll)
{
    host.files[host.systemDir + "/kv7.men"] = "MENU\n(\nMENUITEM \"dflt\" \"RADIX\"\n)\n";
    ASSERT_EQ(Load(kBase, "base.men"), "");
    SentMenus();
    ASSERT_EQ(Type("MENU.RESet"), "");
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(Shape(menus[0].items), "dflt");
    host.files.erase(host.systemDir + "/kv7.men");
    EXPECT_NE(Type("MENU.RESet"), "");
    EXPECT_EQ(MENU_TopList(), nullptr);
    EXPECT_TRUE(SentMenus().empty()) << "nothing is sent without menus";
}

// ---- Transfer -------------------------------------------------------------------

TEST_F(MenuInstall, IdsDepthFirstWithTheToolbarContinuing)
{
    ASSERT_EQ(Load("MENU\n(\nPOPUP \"a\"\n(\nMENUITEM \"1\" \"R\"\nMENUITEM \"2\" \"R\"\nMENUITEM \"3\" \"R\"\n)\n"
                   "POPUP \"b\"\n(\nMENUITEM \"4\" \"R\"\nSEPARATOR\nMENUITEM \"5\" \"stop\"\n)\n)\n"
                   "TOOLBAR\n(\nTOOLITEM \"t\" \":EXIT\" \"R\"\n)\n"),
              "");
    SentMenus();
    for (int sending = 0; sending < 2; ++sending) {
        MENU_SendMenuUpdate();
        auto menus = SentMenus();
        ASSERT_EQ(menus.size(), 2u);
        const auto &a = menus[0].items[0], &b = menus[0].items[1];
        EXPECT_EQ(a.id, 256u);
        EXPECT_EQ(a.children[0].id, 257u);
        EXPECT_EQ(a.children[2].id, 259u);
        EXPECT_EQ(b.id, 260u);
        EXPECT_EQ(b.children[1].id, 262u) << "separators get ids";
        EXPECT_EQ(b.children[2].id, 65535u) << "a STOP item keeps its id";
        EXPECT_EQ(menus[1].op, 0x34);
        EXPECT_EQ(menus[1].items[0].id, 263u);
        EXPECT_EQ(menus[1].items[0].image, ":EXIT");
    }
}

TEST_F(MenuInstall, ProtocolVersionsDecideIconsAndCodeBytes)
{
    ASSERT_EQ(Load("MENU\n(\nPOPUP \"&Window\"\n(\nMENUITEM \"[:clock]Clock\" \"R\"\n)\n)\n"
                   "TOOLBAR\n(\nTOOLITEM \"t\" \":EXIT\" \"R\"\n)\n"),
              "");
    const struct {
        int version;
        uint8_t code;
        const char *label;
        const char *image;
        bool icons = true; // SETUP.ICONS
    } cases[] = {
        {47, 0, "Clock", "EXIT"},
        {48, 0, "[:clock]Clock", ":EXIT"},
        {69, 0, "[:clock]Clock", ":EXIT"},
        {70, 3, "[:clock]Clock", ":EXIT"},
        {70, 3, "Clock", ":EXIT", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.icons);
        DSP_HostProtocolVersion = c.version;
        SETUP_Icons = c.icons;
        SentMenus();
        MENU_SendMenuUpdate();
        auto menus = SentMenus();
        ASSERT_EQ(menus.size(), 2u);
        EXPECT_EQ(menus[0].items[0].code, c.code);
        EXPECT_EQ(menus[0].items[0].children[0].label, c.label);
        EXPECT_EQ(menus[1].items[0].image, c.image);
    }
    SETUP_Icons = true;
}

TEST_F(MenuInstall, TranslationsOfLabelsAndHostItems)
{
    ASSERT_EQ(Load(kBase, "base.men"), "");
    ASSERT_EQ(Load("ADD\nMENU\n(\nTRANSLATE \"copy\" \"Loose\"\nTRANSLATE \"[:i]C&opy\" \"Later\"\n"
                   "TRANSLATE \"Copy\" \"Exact\"\nTRANSLATE \"E&xit\" \"[:q]Quit\"\nTRANSLATE \"Cut\" \"Schneiden\"\n"
                   "TRANSLATE \"&Open\" \"Load\"\n)\n",
                   "tr.men"),
              "");
    SentMenus();
    MENU_SendMenuUpdate();
    auto menus = SentMenus();
    ASSERT_FALSE(menus.empty());
    const auto &file = menus[0].items[0], &edit = menus[0].items[1];
    EXPECT_EQ(edit.children[0].label, "Exact") << "a whole-label match wins over loose ones";
    EXPECT_EQ(file.children[1].label, "[:q]Quit");
    EXPECT_EQ(file.children[0].label, "Load");
    ASSERT_EQ(edit.overrides.size(), 2u);
    EXPECT_EQ(edit.overrides[0], std::make_pair(std::string("Cut"), std::string("Schneiden")));
    EXPECT_EQ(edit.overrides[1], std::make_pair(std::string("Copy"), std::string("Exact")));
    char out[64];
    MenuNode entry{};
    entry.text = "Copy\0Quit";
    MENU_TranslateLabel(out, sizeof out, "[:i]Copy", &entry);
    EXPECT_STREQ(out, "[:i]Quit") << "the icon part stays when the translation has none";
}

TEST_F(MenuInstall, TwoUnnamedMenusSendTheSecond)
{
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"first\" \"R\"\n)\nMENU\n(\nMENUITEM \"second\" \"R\"\n)\n"), "");
    EXPECT_EQ(Bar(), "second");
}

TEST_F(MenuInstall, LongMenusContinueInFurtherPackets)
{
    std::string text = "MENU\n(\nPOPUP \"&Edit\"\n(\n";
    for (int i = 0; i < 900; ++i)
        text += "MENUITEM \"item number " + std::to_string(i) + " with a long label\" \"R\"\n";
    text += ")\n)\nTOOLBAR\n(\n";
    for (int i = 0; i < 200; ++i)
        text += "TOOLITEM \"tip " + std::to_string(i) + "\" \"" + std::string(200, 'X') + "\" \"R\"\n";
    text += ")\n";
    ASSERT_EQ(Load(text), "");
    TakePackets();
    MENU_SendMenuUpdate();
    auto packets = TakePackets();
    EXPECT_GT(packets.size(), 3u);
    for (const auto &p : packets)
        EXPECT_LT(p.size() + 2, size_t(DSP_PACKET_LIMIT) + 8);
    screen::DisplayReader reader;
    std::vector<screen::ReadMenu> menus;
    for (const auto &p : packets)
        for (auto &op : reader.ReadPacket(p.data(), p.size()).ops)
            if (op.menuComplete)
                menus.push_back(op.menu);
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[0].items[0].children.size(), 900u);
    EXPECT_EQ(menus[0].items[0].children[899].label, "item number 899 with a long label");
    EXPECT_EQ(menus[1].items.size(), 200u);
}

TEST_F(MenuInstall, ToolbarOffSendsTheBarVisibility)
{
    TakePackets();
    Type("TOOLBAR OFF");
    auto packets = TakePackets();
    bool found = false;
    for (const auto &p : packets)
        if (p.size() >= 3 && p[0] == 0x35) {
            found = true;
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], 1);
        }
    EXPECT_TRUE(found);
    Type("TOOLBAR ON");
}

// ---- Items ---------------------------------------------------------------------

class MenuItems : public MenuInstall {
protected:
    void SetUp() override
    {
        MenuInstall::SetUp();
        PAR_RadixMode = PAR_RADIX_HEX;
    }
    void TearDown() override
    {
        PAR_RadixMode = PAR_RADIX_HEX;
        MenuInstall::TearDown();
    }
    void Pick(std::vector<uint16_t> words)
    {
        host.PostEvent(words);
        for (int i = 0; i < 50; ++i)
            host.Step();
    }
};

TEST_F(MenuItems, PickedItemsRunTheirCommandOrBlock)
{
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"dec\" \"RADIX Decimal\"\nMENUITEM \"blk\"\n(\n  RADIX Classic\n)\n)\n"), "");
    MENU_SendMenuUpdate();
    Pick({0x4200 + 256});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL);
    Pick({0x4200 + 257});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_CLASSIC);
}

TEST_F(MenuItems, LongFormCarriesTheIdInTheNextWord)
{
    std::string text = "MENU\n(\n";
    for (int i = 0; i < 60; ++i)
        text += "MENUITEM \"i" + std::to_string(i) + "\" \"RADIX " + (i == 44 ? "Decimal" : "Hex") + "\"\n";
    text += ")\n";
    ASSERT_EQ(Load(text), "");
    MENU_SendMenuUpdate();
    Pick({0x4FFF, 300});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL);
    EXPECT_TRUE(WIN_QueueEmpty());
}

TEST_F(MenuItems, StaleIdsRunNothing)
{
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"a\" \"R\"\nMENUITEM \"dec\" \"RADIX Decimal\"\n)\n"), "");
    MENU_SendMenuUpdate();
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"only\" \"RADIX Decimal\"\n)\n"), "");
    EXPECT_EQ(MENU_FindItemById(257), nullptr) << "ids are given at sending: none yet";
    Pick({0x4200 + 257});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX);
}

TEST_F(MenuItems, BigPopupsNeverReachBarIds)
{
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"bar\" \"RADIX Decimal\"\n)\n"), "");
    MENU_SendMenuUpdate();
    static CmdEntry big[301];
    for (int i = 0; i < 300; ++i)
        big[i] = CmdEntry{.kindFlags = CMD_BUTTON, .shortName = "RADIX Classic", .display = "c"};
    big[300] = CmdEntry{};
    MENU_ShowItemPopup(big, "");
    EXPECT_GT(MENU_NextId(), 256u + 300u);
    Pick({0x4200 + 256});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL) << "id 256 is still the bar's item";
}

TEST_F(MenuItems, PopupOfAClosedWindowRunsNothing)
{
    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    static CmdEntry own[] = {{.kindFlags = CMD_BUTTON, .shortName = "RADIX Decimal", .display = "dec"}, {}};
    MenuWindowPopups lists;
    lists.own = own;
    SentMenus();
    MENU_ShowWindowPopup(w, 5, 6, lists);
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].mode, 3);
    EXPECT_EQ(menus[0].x, 5u);
    EXPECT_EQ(Shape(menus[0].items), "dec");
    WIN_Close(w);
    Pick({0x4200});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX);
    // Without any entries: the disabled placeholder.
    WinRecord *v = WIN_Create(0, 10, 2, 0, 0, 0);
    MENU_ShowWindowPopup(v, 0, 0);
    menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Shape(menus[0].items), "?");
    EXPECT_EQ(menus[0].items[0].kind, 130);
    WIN_Close(v);
}

TEST_F(MenuItems, LongFormWithoutItsIdIsIgnored)
{
    ASSERT_EQ(Load("MENU\n(\nMENUITEM \"dec\" \"RADIX Decimal\"\n)\n"), "");
    MENU_SendMenuUpdate();
    Pick({0x4FFF});
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX);
}

} // namespace

namespace {

class MenuWindows : public MenuInstall {};

TEST_F(MenuWindows, HelpTopicMenuAndOwnEntries)
{
    ASSERT_EQ(Load("MENU \"clock\"\n(\nMENUITEM \"topic item\" \"RADIX\"\n)\n"
                   "BUTTONS \"clock\"\n(\nTRANSLATE \"Go\" \"Nein\"\nWIDTH WIDER\nMENUITEM \"user\" \"RADIX\"\n)\n"),
              "");
    // Only an addition's TRANSLATE entries translate; the base text's own do not.
    ASSERT_EQ(Load("ADD\nBUTTONS \"clock\"\n(\nTRANSLATE \"Go\" \"Los\"\n)\n", "tr.men"), "");
    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    w->helpKey = "@(=):clock";
    static CmdEntry own[] = {{.kindFlags = CMD_BUTTON, .shortName = "RADIX", .display = "own"}, {}};
    MenuWindowPopups lists;
    lists.own = own;
    SentMenus();
    MENU_ShowWindowPopup(w, 1, 2, lists);
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Shape(menus[0].items), "own topic item");
    EXPECT_EQ(menus[0].items[0].id, 0u) << "popup ids start at 0";

    // The window's buttons: two own, the user's, then the trailing entries.
    static CmdEntry buttons[] = {
        {.kindFlags = CMD_BUTTON | 0x400, .shortName = "STOP", .display = "Stop"},
        {.kindFlags = CMD_BUTTON | CMD_F_LOCKED, .shortName = "X", .display = "Go"},
        {.kindFlags = 16, .display = "trail", .arg = {.num = 0}},
        {.kindFlags = 16, .arg = {.num = 1}},
        {},
    };
    DSP_BeginPacket();
    const int start = DSP_Enc.pos;
    uint32_t stop = MENU_EncodeWindowButtons(w, buttons, nullptr);
    std::vector<uint8_t> bytes(DSP_Enc.buf + start, DSP_Enc.buf + DSP_Enc.pos);
    std::vector<uint8_t> expected = {0x27, uint8_t(w->slot)};
    auto add = [&](uint8_t kind, const std::string &label) {
        expected.push_back(kind);
        expected.push_back(0);
        expected.push_back(0);
        expected.insert(expected.end(), label.begin(), label.end());
        expected.push_back(0);
    };
    add(11, "Stop");
    add(2 + 128, "Los");
    add(11, "user");
    add(3, "trail");
    expected.insert(expected.end(), {4, 0, 0, 0});
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(stop, 0x8000u);
    MenuNode *translate = nullptr;
    MenuNode *user = MENU_FindWindowButtons(w, &translate);
    ASSERT_NE(user, nullptr);
    EXPECT_NE(translate, nullptr);
    WIN_Close(w);
}

TEST_F(MenuWindows, ContextMenuActionOpensThePlaceholderUnlessTaken)
{
    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    WIN_OpenWindow();
    // A window that takes no part in the context menu: 114 unhandled.
    w->cb.event = [](WinRecord *, int) { return 0; };
    SentMenus();
    WIN_HandleMouse(w->slot, 1, 3, 4);
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].mode, 3);
    EXPECT_EQ(Shape(menus[0].items), "?");
    // A window that takes 114 gets its own context menu.
    w->cb.event = [](WinRecord *, int code) { return code == 114 ? 1 : 0; };
    w->helpKey = "@(=):clock";
    ASSERT_EQ(Load("MENU \"clock\"\n(\nMENUITEM \"topic\" \"RADIX\"\n)\n"), "");
    SentMenus();
    WIN_HandleMouse(w->slot, 1, 3, 4);
    menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Shape(menus[0].items), "topic");
    WIN_Close(w);
}

} // namespace

namespace {

// Context help in the host's command-selection mode names the picked item.
TEST_F(MenuItems, SelectionModeHelpShowsTheItemsHelpKey)
{
    ASSERT_EQ(Load("MENU\n(\nHELP \"@(=)menu.item\"\nMENUITEM \"a\" \"RADIX Decimal\"\n)\n"), "");
    MENU_SendMenuUpdate();
    MSG_Clear();
    Pick({0x621C, 0x4200 + 256});
    // The fake host's archive has no such topic: the help system names it.
    EXPECT_STREQ(MSG_Text(), "#hlp_context");
    EXPECT_STREQ(MSG_Parameter(0), "MENU.ITEM");
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX) << "help only: the item does not run";
}

// The other picks of help mode: a fixed part of the main window, a button of
// a window's row.
TEST_F(MenuItems, SelectionModeHelpOnAreasAndButtons)
{
    MSG_Clear();
    Pick({0x621C, 1});
    EXPECT_STREQ(MSG_Text(), "#hlp_context");
    EXPECT_STREQ(MSG_Parameter(0), "_WIN_MDIAREA");

    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    static CmdEntry buttons[] = {
        {.kindFlags = CMD_BUTTON, .shortName = "RADIX Decimal", .display = "a", .helpKey = "@(=)nosuch.first"},
        {.kindFlags = CMD_BUTTON | CMD_F_HIDDEN, .shortName = "RADIX Decimal", .display = "b",
         .helpKey = "@(=)fixture.topic"},
        {},
    };
    w->buttonTable = buttons;
    TakePackets();
    // Every button of the row counts here, hidden ones too.
    Pick({0x621D, uint16_t(w->slot), 0x8000 | 1});
    bool popup = false;
    for (const auto &p : TakePackets())
        popup = popup || std::string(p.begin(), p.end()).find("Fixture topic") != std::string::npos;
    EXPECT_TRUE(popup);
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX) << "help only: the button does not run";
    WIN_Close(w);
}

} // namespace

namespace {

// The trailing button kinds by host version: 4 from 57 on, 8, 9 and 10 from
// 74 on; a plain trailing entry (argument 0) at every version.
TEST_F(MenuWindows, TrailingButtonKindsFollowTheHostVersion)
{
    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    static CmdEntry buttons[] = {
        {.kindFlags = 16, .display = "t", .arg = {.num = 0}}, {.kindFlags = 16, .arg = {.num = 1}},
        {.kindFlags = 16, .display = "u", .arg = {.num = 2}}, {.kindFlags = 16, .arg = {.num = 3}},
        {.kindFlags = 16, .arg = {.num = 4}},                 {.kindFlags = 16, .arg = {.num = 5}},
        {},
    };
    const struct {
        int version;
        std::vector<uint8_t> kinds;
    } cases[] = {{56, {3}}, {57, {3, 4}}, {73, {3, 4}}, {74, {3, 4, 8, 9, 10}}};
    for (const auto &c : cases) {
        DSP_HostProtocolVersion = c.version;
        DSP_BeginPacket();
        const int start = DSP_Enc.pos;
        MENU_EncodeWindowButtons(w, buttons, nullptr);
        std::vector<uint8_t> bytes(DSP_Enc.buf + start, DSP_Enc.buf + DSP_Enc.pos);
        // Walk the records: kind, two zero bytes, then up to the record's end.
        std::vector<uint8_t> kinds;
        size_t p = 2;
        while (p < bytes.size() && bytes[p] != 0) {
            kinds.push_back(bytes[p]);
            p += 3;
            if (bytes[p - 3] == 9)
                p += 4;
            else
                while (p < bytes.size() && bytes[p++] != 0) {
                }
        }
        EXPECT_EQ(kinds, c.kinds) << c.version;
    }
    WIN_Close(w);
}

TEST_F(MenuWindows, ExtraEntriesFollowASeparatorAfterTwoOwn)
{
    WinRecord *w = WIN_Create(0, 10, 2, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    static CmdEntry own[] = {{.kindFlags = CMD_BUTTON, .shortName = "RADIX", .display = "a"},
                             {.kindFlags = CMD_BUTTON, .shortName = "RADIX", .display = "b"},
                             {}};
    static CmdEntry extra[] = {{.kindFlags = CMD_BUTTON, .shortName = "RADIX", .display = "x"}, {}};
    MenuWindowPopups lists;
    lists.own = own;
    lists.extra = extra;
    SentMenus();
    MENU_ShowWindowPopup(w, 0, 0, lists);
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Shape(menus[0].items), "a b - x");
    lists.own = nullptr;
    MENU_ShowWindowPopup(w, 0, 0, lists);
    menus = SentMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(Shape(menus[0].items), "x") << "no separator after fewer than two";
    WIN_Close(w);
}

TEST_F(MenuInstall, ToolbarRecordsReserveTheirRealSize)
{
    // Images far larger than the margin still arrive whole and in order.
    std::string text = "TOOLBAR\n(\n";
    for (int i = 0; i < 40; ++i)
        text += "TOOLITEM \"t" + std::to_string(i) + "\" \"" + std::string(1500, 'X') + "\" \"R\"\n";
    text += ")\n";
    ASSERT_EQ(Load(text), "");
    SentMenus();
    MENU_SendMenuUpdate();
    auto menus = SentMenus();
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[1].items.size(), 40u);
    EXPECT_EQ(menus[1].items[39].image.size(), 1500u);
    EXPECT_EQ(menus[1].items[39].label, "t39");
}

} // namespace
