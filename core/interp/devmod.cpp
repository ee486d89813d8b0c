// Device modules and command modes: the module list, the mode-prefix table,
// the hook walks, the current and home modules, and the module-bus owner.
#include "core/interp/devmod.h"

#include "core/dialogs/menu.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstring>

namespace {

// Slot 0 holds BASE_Module from the start and a null ends the list. The extra element keeps room
// for that null even when DEVMOD_MAX_MODULES slots are taken, and the walks below depend on it.
DeviceModule *g_list[DEVMOD_MAX_MODULES + 1] = {&BASE_Module};
DeviceModule *g_current = &BASE_Module;
DeviceModule *g_home = &BASE_Module;
// Cached function table of the current module. Only CBF_SelectModuleTarget writes it, so it does
// not follow g_current by itself.
const void *g_targetFunctions = nullptr;

BusOwnerHandler g_busOwner = nullptr;
uint32_t g_busScale = 1;
// The default text is nine characters and its terminator, which fills the buffer exactly.
char g_busText[10] = " MODRAIL ";

// Rows of the prefix table before the per-module rows: two entries with an
// empty name for the main mode, so that ':' and '::' run in it.
constexpr int FIXED_PREFIX_ROWS = 2;

void ModeSwitch(uint64_t module)
{
    DEVMOD_ModeSwitchHandler(module);
}

// Empties the prefix table's module rows.
void ClearModuleRows()
{
    CbfTablesChanged();
    for (int i = FIXED_PREFIX_ROWS; i < FIXED_PREFIX_ROWS + DEVMOD_MAX_MODULES + 1; ++i)
        DEVMOD_PrefixTable[i] = CmdEntry{};
}

// The list is read live: a module that a hook registers during the walk lands before the moved
// null and is visited in the same walk.
template <typename F>
void ForEach(F f)
{
    for (DeviceModule **m = g_list; *m != nullptr; ++m)
        f(**m);
}

} // namespace

// The two fixed rows survive ClearModuleRows. List slot 0 gets no row of its own, so the modules
// fill at most DEVMOD_MAX_MODULES - 1 rows and empty rows remain after the last one.
CmdEntry DEVMOD_PrefixTable[FIXED_PREFIX_ROWS + DEVMOD_MAX_MODULES + 1] = {
    {.kindFlags = CMD_MODEPREFIX, .shortName = "", .longName = "", .display = "",
     .arg = {.ptr = &BASE_Module}, .handler = ModeSwitch, .helpKey = ":"},
    {.kindFlags = CMD_MODEPREFIX, .shortName = "", .longName = "", .display = "   ::    ",
     .arg = {.ptr = &BASE_Module}, .handler = ModeSwitch, .helpKey = ":"},
};

int DEVMOD_TickCounters[4];

// The module address travels as an integer; this is the way back from the pointer stored in a
// prefix row's arg.
void DEVMOD_ModeSwitchHandler(uint64_t module)
{
    CBF_RunInModule(reinterpret_cast<DeviceModule *>(static_cast<uintptr_t>(module)));
}

DeviceModule **DEVMOD_List() { return g_list; }
DeviceModule *DEVMOD_Current() { return g_current; }
DeviceModule *DEVMOD_Home() { return g_home; }
// Null selects slot 0, so g_current stays usable without a check. The cached function table is
// untouched, which is why the Select functions below call CBF_SelectModuleTarget right after.
void DEVMOD_SetCurrent(DeviceModule *module) { g_current = module ? module : g_list[0]; }
void DEVMOD_SetHome(DeviceModule *module) { g_home = module ? module : g_list[0]; }
void DEVMOD_SelectMain() { DEVMOD_SetCurrent(g_list[0]); CBF_SelectModuleTarget(); }
void DEVMOD_SelectHome() { DEVMOD_SetCurrent(g_home); CBF_SelectModuleTarget(); }

// Registering a module twice is harmless: the walk meets it before the first free slot and reports
// success. False means that all DEVMOD_MAX_MODULES slots hold other modules.
bool DEVMOD_Register(DeviceModule *module)
{
    for (int i = 0; i < DEVMOD_MAX_MODULES; ++i) {
        if (g_list[i] == module)
            return true;
        if (g_list[i] == nullptr) {
            g_list[i] = module;
            g_list[i + 1] = nullptr;
            return true;
        }
    }
    return false;
}

void DEVMOD_ResetList()
{
    for (int i = 1; i <= DEVMOD_MAX_MODULES; ++i)
        g_list[i] = nullptr;
    ClearModuleRows();
    g_current = g_home = g_list[0];
}

// Gives modules of the same name distinct prefixes, then rebuilds the module rows. One counter
// serves all names: modules E, E, B, B in list order become E, E2, B, B3. Modules without a
// modeSwitch get neither a digit nor a row.
void DEVMOD_NumberPrompts()
{
    ClearModuleRows();
    char counter = '1';
    int row = FIXED_PREFIX_ROWS;
    char original[DEVMOD_MAX_MODULES + 1][DEVMOD_NAME_SIZE] = {};
    for (int i = 1; g_list[i] != nullptr; ++i) {
        DeviceModule &m = *g_list[i];
        // The name is saved before a digit is appended, so a third "E" still matches the second
        // one, which by then is called "E2".
        STR_CopyBounded(original[i], m.shortName, DEVMOD_NAME_SIZE);
        if (m.modeSwitch == nullptr)
            continue;
        bool duplicate = false;
        for (int j = 1; j < i; ++j)
            if (g_list[j]->modeSwitch != nullptr && std::strcmp(original[j], m.shortName) == 0)
                duplicate = true;
        // The digit is a single character, so once the counter stands at '9' further duplicates
        // keep their names unchanged.
        if (duplicate && counter < '9') {
            ++counter;
            // "E::" becomes "E2::"; the names get the digit, and so does the
            // softkey text in its first blank after the fourth character.
            if (char *colon = std::strchr(m.prompt, ':')) {
                size_t at = size_t(colon - m.prompt);
                // Four characters are written from the colon on: the digit, two colons and the
                // terminator. A prompt without room for them stays as it is.
                if (at + 4 <= sizeof m.prompt) {
                    m.prompt[at] = counter;
                    m.prompt[at + 1] = ':';
                    m.prompt[at + 2] = ':';
                    m.prompt[at + 3] = '\0';
                }
            }
            char digit[2] = {counter, '\0'};
            STR_AppendBounded(m.shortName, digit, sizeof m.shortName);
            STR_AppendBounded(m.longName, digit, sizeof m.longName);
            for (size_t k = 4; k < sizeof m.display && m.display[k] != '\0'; ++k) {
                if (m.display[k] == ' ') {
                    m.display[k] = counter;
                    break;
                }
            }
        }
        DEVMOD_PrefixTable[row++] = CmdEntry{
            .kindFlags = CMD_MODEPREFIX,
            .shortName = m.shortName,
            .longName = m.longName,
            .display = m.display,
            .arg = {.ptr = &m},
            .handler = m.modeSwitch,
            .helpKey = m.helpPrefix,
        };
    }
}

// Each pass searches the whole list, slot 0 included, so the letter outranks the list position:
// with "ES" ahead of "B", "B" is chosen. The third pass can only find names starting with "ES", as
// the first took any other 'E'; a plain "E" passes the first test because its second character is
// the terminator.
DeviceModule *DEVMOD_DefaultModule()
{
    auto first = [](auto pred) -> DeviceModule * {
        for (DeviceModule **m = g_list; *m != nullptr; ++m)
            if (pred((*m)->shortName))
                return *m;
        return nullptr;
    };
    if (auto *m = first([](const char *n) { return n[0] == 'E' && n[1] != 'S'; }))
        return m;
    if (auto *m = first([](const char *n) { return n[0] == 'B'; }))
        return m;
    if (auto *m = first([](const char *n) { return n[0] == 'E'; }))
        return m;
    if (auto *m = first([](const char *n) { return n[0] == 'P'; }))
        return m;
    return g_list[0];
}

DevmodFieldCallback DEVMOD_FieldCallbacks[DEVMOD_FIELD_CALLBACKS] = {};
// The first condition keeps the callback index in range, the second leaves an element for the zero
// word written after the last field.
static_assert(DEVMOD_STATE_FIELDS <= DEVMOD_FIELD_CALLBACKS && DEVMOD_STATE_FIELDS < DSP_MAX_STATUS_FIELDS);

int DEVMOD_StatusFields(DspStatusFields *fields, int)
{
    // Cleared before the early return, so that clicks cannot reach callbacks of a module that is
    // no longer current.
    std::fill(std::begin(DEVMOD_FieldCallbacks), std::end(DEVMOD_FieldCallbacks), nullptr);
    DeviceModule *m = DEVMOD_Current();
    if (m == nullptr || m->stateLineHook == nullptr)
        return 0;
    StateLineField field[DEVMOD_STATE_FIELDS]{};
    int n = std::clamp(m->stateLineHook(field), 0, DEVMOD_STATE_FIELDS);
    // Each text is padded or cut to its field's text width, the texts one
    // after another.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        // The low 16 bits of layout are the text width, limited to the space left. With width 8,
        // "run" becomes three characters and five blanks, and the next field starts 8 further on.
        size_t width = std::min<size_t>(field[i].layout & 0xFFFF, sizeof fields->text - at);
        // The length is bounded by the array, so a text that fills it needs no terminator.
        size_t length = strnlen(field[i].text, sizeof field[i].text);
        std::memset(fields->text + at, ' ', width);
        std::memcpy(fields->text + at, field[i].text, std::min(length, width));
        at += width;
        fields->words[i] = field[i].layout;
        fields->attrs[i] = field[i].attribute;
        DEVMOD_FieldCallbacks[i] = field[i].toolbarHook;
    }
    fields->words[n] = 0;
    return n;
}

namespace {

// Status-line codes the host posts.
constexpr int kFieldMenuFirst = 1;
constexpr int kFieldClickFirst = 65;
constexpr int kFieldDoubleClickFirst = 129;
constexpr int kPagesMenuCode = 256;
// What a field callback is asked.
constexpr int kAskItems = 1;
constexpr int kAskClick = 102;
constexpr int kAskDoubleClick = 4;

// The callback of field `index` when `code` lies in the 32 codes from `first`.
DevmodFieldCallback FieldIn(int code, int first)
{
    const int index = code - first;
    if (index < 0 || index >= DEVMOD_FIELD_CALLBACKS)
        return nullptr;
    return DEVMOD_FieldCallbacks[index];
}

} // namespace

// The field index is the distance from the start of a range: code 67 is a click on field 2. The
// ranges start 64 apart and stay disjoint while DEVMOD_FIELD_CALLBACKS is at most 64. The
// callbacks are those stored by the latest DEVMOD_StatusFields call.
void DEVMOD_StatusFieldEvent(int code)
{
    if (code == kPagesMenuCode) {
        MENU_ShowItemPopup(WIN_PagesMenu(), nullptr);
        return;
    }
    if (DevmodFieldCallback cb = FieldIn(code, kFieldMenuFirst)) {
        if (CmdEntry *items = cb(kAskItems))
            MENU_ShowItemPopup(items, nullptr);
        return;
    }
    if (DevmodFieldCallback cb = FieldIn(code, kFieldClickFirst)) {
        cb(kAskClick);
        return;
    }
    if (DevmodFieldCallback cb = FieldIn(code, kFieldDoubleClickFirst))
        cb(kAskDoubleClick);
}

void DEVMOD_InitAll()
{
    DSP_StatusCallback = DEVMOD_StatusFields;
    ForEach([](DeviceModule &m) {
        if (m.initHook)
            m.initHook();
    });
    // Chosen after the init hooks have run, so modules they register or rename count. The home
    // module is not changed here.
    DEVMOD_SetCurrent(DEVMOD_DefaultModule());
    CBF_SelectModuleTarget();
}

void DEVMOD_PollAll()
{
    ForEach([](DeviceModule &m) {
        if (m.pollHook)
            m.pollHook();
    });
}

void DEVMOD_TickAll(int full)
{
    // Counted down before the hooks run, so a tick hook sees the new values. They continue below
    // zero unless something sets them again.
    for (int &c : DEVMOD_TickCounters)
        --c;
    ForEach([full](DeviceModule &m) {
        if (m.tickHook)
            m.tickHook(full);
    });
}

void DEVMOD_ExitAll()
{
    ForEach([](DeviceModule &m) {
        if (m.exitHook)
            m.exitHook();
    });
}

void DEVMOD_Notify(int code)
{
    ForEach([code](DeviceModule &m) {
        if (m.eventHook)
            m.eventHook(code);
    });
}

// Uses the same eventHook as DEVMOD_Notify, but the first non-zero answer ends the walk and later
// modules are not asked. Zero therefore means no answer.
int DEVMOD_Query(int code)
{
    for (DeviceModule **m = g_list; *m != nullptr; ++m)
        if ((*m)->eventHook)
            if (int answer = (*m)->eventHook(code))
                return answer;
    return 0;
}

void DEVMOD_SetBusOwner(BusOwnerHandler owner, uint32_t scale, const char *text)
{
    // The outgoing owner is called while still installed and receives the new scale and text as
    // passed, even a null text; the default replaces null only in g_busText.
    if (g_busOwner != nullptr)
        g_busOwner(0, scale, text);
    g_busOwner = owner;
    g_busScale = scale;
    STR_CopyBounded(g_busText, text ? text : " MODRAIL ", sizeof g_busText);
}

void DEVMOD_ReleaseBusOwner()
{
    // A zero scale and null text tell the owner that nobody follows it.
    if (g_busOwner != nullptr)
        g_busOwner(0, 0, nullptr);
    g_busOwner = nullptr;
    STR_CopyBounded(g_busText, " MODRAIL ", sizeof g_busText);
}

uint64_t DEVMOD_CallBusOwner(uint64_t a, uint64_t b)
{
    return g_busOwner ? g_busOwner(a, b, nullptr) : 0;
}

const char *DEVMOD_BusOwnerText() { return g_busText; }
uint32_t DEVMOD_BusOwnerScale() { return g_busScale; }

const void *DEVMOD_TargetFunctionTable() { return g_targetFunctions; }

// ---------------------------------------------------------------------------
// Modes as the parser sees them.

void CBF_SelectModuleTarget()
{
    g_targetFunctions = g_current ? g_current->functionTable : nullptr;
}

void CBF_RefreshPrompt()
{
    g_cbf.promptLen = int(std::strlen(g_cbf.prompt));
    // The cursor counts from the start of the prompt and must not stand inside it: when "E::"
    // grows to "E2::", a cursor at 3 moves to 4.
    if (g_cbf.typedCursor < g_cbf.promptLen)
        g_cbf.typedCursor = g_cbf.promptLen;
    DSP_SetCommandLine(g_cbf.prompt, g_cbf.typed, g_cbf.typedCursor);
}

void CBF_ActivateModulePrompt()
{
    // Makes the current module the one DEVMOD_SelectHome returns to, so the current module must be
    // set before this call.
    g_home = g_current;
    CBF_SelectModuleTarget();
    STR_CopyBounded(g_cbf.prompt, g_current->prompt, sizeof g_cbf.prompt);
    CBF_RefreshPrompt();
}

// With a command after the prefix, only the current module changes; home and prompt stay. The
// module must not be null, since its table is read below.
void CBF_RunInModule(DeviceModule *module)
{
    DEVMOD_SetCurrent(module);
    CBF_SelectModuleTarget();
    // The prefix alone, executed: the module becomes the command line's mode.
    const bool alone = !CbfParsing() && CbfAtEnd();
    if (alone) {
        CBF_ActivateModulePrompt();
        CBF_SetCursorToEnd();
    }
    CBF_ExecuteCommand(module->table);
    if (alone)
        CBF_CommitCommandLine(2);
}
