// Device modules: prompt numbering, the default module, hook walks, the
// base mode's hooks and the module-bus owner.
#include "tests/interp/interp_fixture.h"

#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace interptest;

namespace {

// Builds device modules on the stack, registers them in the one shared module list and checks what
// the list makes of them: renamed prompts, prefix rows, the chosen default, the order of hook
// calls and the fields of the status line. The list keeps the addresses of the caller's modules,
// so each test resets it before registering its own and again before they go out of scope. Hooks
// and bus owners are lambdas without captures, and they report through globals or function-local
// statics. The bus owner is separate state, set, replaced and released without a module.
DeviceModule MakeModule(const char *prompt, const char *shortName, const char *longName, const char *display)
{
    DeviceModule m{};
    std::strcpy(m.prompt, prompt);
    std::strcpy(m.shortName, shortName);
    std::strcpy(m.longName, longName);
    std::strcpy(m.display, display);
    m.helpPrefix = "m:";
    // A module gets a row in the prefix table because this handler is set; a test that wants a
    // module without a prefix clears it again.
    m.modeSwitch = DEVMOD_ModeSwitchHandler;
    m.table = StgTable;
    m.title = "Module";
    return m;
}

// Log of the hook calls in the order they happen. It is global because the hooks capture nothing,
// and a test clears it before the walk it wants to see.
std::vector<std::string> g_hooks;

} // namespace

TEST_F(InterpTest, DuplicatePromptsAreNumbered)
{
    DeviceModule e1 = MakeModule("E::", "E", "EMU", "   Emu   ");
    DeviceModule e2 = MakeModule("E::", "E", "EMU", "   Emu   ");
    DeviceModule e3 = MakeModule("E::", "E", "EMU", "   Emu   ");
    DeviceModule none = MakeModule("N::", "N", "NONE", "  None   ");
    // Without the handler this module stays in the list but takes no prefix row, so E2 directly
    // follows E in the table although "none" is registered between them.
    none.modeSwitch = nullptr;
    DEVMOD_ResetList();
    // Registration order decides the numbers: the first E:: keeps its name, the next ones become 2
    // and 3. The N:: module in between does not use up a number.
    for (DeviceModule *m : {&e1, &none, &e2, &e3})
        ASSERT_TRUE(DEVMOD_Register(m));
    DEVMOD_NumberPrompts();
    EXPECT_STREQ(e1.prompt, "E::");
    EXPECT_STREQ(e2.prompt, "E2::");
    EXPECT_STREQ(e2.shortName, "E2");
    EXPECT_STREQ(e2.longName, "EMU2");
    // The digit takes the place of one trailing blank, so the display text keeps its nine
    // characters.
    EXPECT_STREQ(e2.display, "   Emu2  ");
    EXPECT_STREQ(e3.prompt, "E3::");
    // The prefix table holds the main mode's two rows, then one per module
    // with a mode-switch handler.
    EXPECT_STREQ(DEVMOD_PrefixTable[2].shortName, "E");
    EXPECT_STREQ(DEVMOD_PrefixTable[3].shortName, "E2");
    EXPECT_STREQ(DEVMOD_PrefixTable[4].shortName, "E3");
    // Two main rows and three module rows fill indexes 0 to 4; the row after them has kindFlags 0.
    EXPECT_EQ(DEVMOD_PrefixTable[5].kindFlags, 0u);
    EXPECT_STREQ(DEVMOD_PrefixTable[3].helpKey, "m:");
    // The numbered prefix selects its module.
    CBF_InitCommandLine();
    Type("E2::");
    EXPECT_EQ(DEVMOD_Home(), &e2);
    EXPECT_STREQ(CBF_Prompt(), "E2::");
    DEVMOD_ResetList();
}

TEST_F(InterpTest, DefaultModuleRules)
{
    struct Case {
        std::vector<const char *> names;
        int expected; // index into names, -1 = the main mode
    };
    // The position in the list does not decide between different classes of name: in the second
    // case EMU wins although ESI was registered first.
    const Case cases[] = {
        {{"ESI", "S", "T"}, 0},   // starts with E, though also with ES
        {{"ESI", "EMU"}, 1},      // E but not ES wins
        {{"S", "BX", "EMU"}, 2},  // E before B
        {{"S", "BX", "P"}, 1},    // B before P
        {{"S", "P"}, 1},
        {{"S", "T"}, -1},
    };
    for (const Case &c : cases) {
        std::vector<DeviceModule> modules;
        modules.reserve(c.names.size());
        DEVMOD_ResetList();
        for (const char *n : c.names) {
            // The prompts are all alike, so the choice can rest only on the names. Short and long
            // name get the same text.
            modules.push_back(MakeModule("X::", n, n, "    X    "));
        }
        // Registering waits until the vector is complete, because the list holds addresses and the
        // elements must not move afterwards.
        for (DeviceModule &m : modules)
            DEVMOD_Register(&m);
        DeviceModule *expected = c.expected < 0 ? &BASE_Module : &modules[size_t(c.expected)];
        EXPECT_EQ(DEVMOD_DefaultModule(), expected) << c.names[0];
        // The modules end with this round of the loop, so the list must let go of them here.
        DEVMOD_ResetList();
    }
}

TEST_F(InterpTest, HookWalksRunInListOrderAndQueryStopsAtTheFirstAnswer)
{
    // Each module leaves some hooks null: a has no tick hook, b has no poll or exit hook. The
    // expected log shows that the walks pass over them.
    DeviceModule a = MakeModule("A::", "A", "A", "    A    ");
    DeviceModule b = MakeModule("B::", "B", "B", "    B    ");
    a.initHook = [] { g_hooks.push_back("init a"); };
    b.initHook = [] { g_hooks.push_back("init b"); };
    a.pollHook = [] { g_hooks.push_back("poll a"); };
    b.tickHook = [](int full) { g_hooks.push_back("tick b " + std::to_string(full)); };
    a.exitHook = [] { g_hooks.push_back("exit a"); };
    // A result of 0 means no answer and lets a query go on to the next module. Here a answers only
    // -1 and b answers only 0.
    a.eventHook = [](int code) { g_hooks.push_back("event a"); return code == -1 ? 1 : 0; };
    b.eventHook = [](int code) { g_hooks.push_back("event b"); return code == 0 ? 5 : 0; };
    DEVMOD_ResetList();
    DEVMOD_Register(&a);
    DEVMOD_Register(&b);
    g_hooks.clear();
    DEVMOD_InitAll();
    EXPECT_EQ(DEVMOD_Current(), &b) << "B is the default module";
    DEVMOD_PollAll();
    // The counter is compared with its earlier value, since other tests may have moved it; one
    // tick lowers it by one.
    int before = DEVMOD_TickCounters[0];
    DEVMOD_TickAll(1);
    EXPECT_EQ(DEVMOD_TickCounters[0], before - 1);
    DEVMOD_ExitAll();
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"init a", "init b", "poll a", "tick b 1", "exit a"}));
    g_hooks.clear();
    EXPECT_EQ(DEVMOD_Query(-1), 1) << "a vetoes the abort";
    EXPECT_EQ(DEVMOD_Query(0), 5);
    EXPECT_EQ(DEVMOD_Query(1), 0);
    DEVMOD_Notify(-5);
    // Query(-1) ends at a and logs one call. Query(0) and Query(1) pass a and reach b, and Notify
    // calls both whatever they return, which makes 1 + 2 + 2 + 2 = 7 entries.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"event a", "event a", "event b", "event a", "event b",
                                                 "event a", "event b"}));
    DEVMOD_ResetList();
}

TEST_F(InterpTest, BaseModeHooks)
{
    char title[80];
    // The hook returns the length of the title without its terminating zero.
    EXPECT_EQ(BASE_Module.titleHook(title, sizeof title), std::strlen("KAVRIX7 Development System"));
    EXPECT_STREQ(title, "KAVRIX7 Development System");
    StateLineField field{};
    EXPECT_EQ(BASE_Module.stateLineHook(&field), 1);
    EXPECT_EQ(std::string(field.text), " No SCRIPTUM script loaded ");
    EXPECT_EQ(std::strlen(field.text), 27u);
    // The low byte 0x1B is 27, the length of the text checked above.
    EXPECT_EQ(field.layout, 0x23001Bu);
    EXPECT_EQ(BASE_Module.eventHook(-7), 0);
    EXPECT_EQ(BASE_Module.eventHook(1), 0);
    EXPECT_EQ(BASE_Module.eventHook(2), -1);
    EXPECT_EQ(BASE_Module.eventHook(-9), -1);
    EXPECT_STREQ(BASE_Module.prompt, "::");
    EXPECT_STREQ(BASE_Module.title, "Operation System");
}

TEST_F(InterpTest, BusOwnerLetsGoWhenReplacedOrReleased)
{
    // Static so that the lambdas can reach it without a capture; it therefore outlives the test
    // and has to be cleared at the start.
    static std::vector<std::string> calls;
    calls.clear();
    auto first = [](uint64_t a, uint64_t b, const char *) -> uint64_t {
        calls.push_back("first " + std::to_string(a) + " " + std::to_string(b));
        return 11;
    };
    auto second = [](uint64_t a, uint64_t b, const char *) -> uint64_t {
        calls.push_back("second " + std::to_string(a) + " " + std::to_string(b));
        return 22;
    };
    EXPECT_STREQ(DEVMOD_BusOwnerText(), " MODRAIL ");
    DEVMOD_SetBusOwner(first, 3, " COUNTER ");
    EXPECT_EQ(DEVMOD_CallBusOwner(1, 2), 11u);
    // Replacing the owner first calls the old one with 0 and the new scale, which logs "first 0
    // 5".
    DEVMOD_SetBusOwner(second, 5, " TIMING  ");
    EXPECT_EQ(DEVMOD_BusOwnerScale(), 5u);
    // Releasing calls the owner a last time with 0 and 0. After that a call reaches nobody, gives
    // 0 and logs nothing.
    DEVMOD_ReleaseBusOwner();
    EXPECT_EQ(DEVMOD_CallBusOwner(1, 2), 0u);
    EXPECT_STREQ(DEVMOD_BusOwnerText(), " MODRAIL ");
    EXPECT_EQ(DEVMOD_BusOwnerScale(), 5u) << "the scale stays";
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1 2", "first 0 5", "second 0 0"}));
}

// The status line shows the current mode's state field: its layout word,
// attribute and text (padded or cut to the text width); a mode without a
// state-line hook has no field. The start-up installs it for the screen.
TEST_F(InterpTest, StatusLineShowsTheCurrentModesStateField)
{
    DeviceModule e = MakeModule("E::", "E", "EMU", "   Emu   ");
    struct Case {
        const char *text;
        uint8_t attribute;
        const char *shown;
    } const cases[] = {{"run", 2, "run  "}, {"standby", 0, "stand"}, {"", 0, "     "}};
    // The hook reads its case through this pointer, so it must be set before DEVMOD_StatusFields
    // is called.
    static const Case *current = nullptr;
    e.stateLineHook = [](StateLineField *f) {
        std::snprintf(f->text, sizeof f->text, "%s", current->text);
        // The low part of the layout word gives the text width, here 5: "run" gets two blanks and
        // "standby" loses its last two letters.
        f->layout = 0x230005;
        f->attribute = current->attribute;
        return 1;
    };
    DEVMOD_ResetList();
    ASSERT_TRUE(DEVMOD_Register(&e));
    DEVMOD_InitAll();
    EXPECT_EQ(DSP_StatusCallback, DEVMOD_StatusFields);
    DEVMOD_SetCurrent(&e);
    for (const Case &c : cases) {
        current = &c;
        DspStatusFields f{};
        ASSERT_EQ(DEVMOD_StatusFields(&f, 0), 1) << c.text;
        EXPECT_EQ(f.words[0], 0x230005u);
        EXPECT_EQ(f.attrs[0], c.attribute);
        EXPECT_EQ(std::string(f.text, 5), c.shown);
    }
    // Several fields: texts one after another, each padded or cut to its
    // width; a count past the limit is held to it, a negative one is none.
    static int count = 0;
    e.stateLineHook = [](StateLineField *f) {
        // The hook fills 16 fields whatever count it returns, so its caller has to provide room
        // for 16.
        for (int i = 0; i < 16; ++i) {
            std::snprintf(f[i].text, sizeof f[i].text, "%c%c%c", 'a' + i, 'a' + i, 'a' + i);
            f[i].layout = uint32_t(i % 2 == 0 ? 2 : 4);
            f[i].attribute = uint8_t(i);
        }
        return count;
    };
    for (int n : {2, 16, 17, -1}) {
        count = n;
        DspStatusFields f{};
        // The expected number of fields: 17 is held to 16 and -1 becomes 0.
        int shown = n < 0 ? 0 : std::min(n, 16);
        ASSERT_EQ(DEVMOD_StatusFields(&f, 0), shown) << n;
        // A zero word follows the last field, so with 16 fields the array needs a seventeenth
        // word.
        EXPECT_EQ(f.words[shown], 0u);
        if (shown >= 2) {
            EXPECT_EQ(std::string(f.text, 6), "aabbb ");
            EXPECT_EQ(f.words[1], 4u);
            EXPECT_EQ(f.attrs[1], 1);
        }
        if (shown == 16) {
            // Widths 2 and 4 alternate, so eight pairs take 48 characters and the last field,
            // "ppp" padded to 4, starts at 44.
            EXPECT_EQ(std::string(f.text + 8 * 6 - 4, 4), "ppp ");
        }
    }
    e.stateLineHook = nullptr;
    DspStatusFields f{};
    EXPECT_EQ(DEVMOD_StatusFields(&f, 0), 0);
    // DEVMOD_InitAll set this shared pointer, so it is cleared here and does not stay set for
    // later tests.
    DSP_StatusCallback = nullptr;
    DEVMOD_ResetList();
}
