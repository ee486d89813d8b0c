// The EPROM simulator's command mode "ESI": its module record, the state
// line and the power poll, the system modes with standby, STOre, RESet,
// and the Data commands on emulation memory.
#include "instruments/eprom/esi.h"

#include <cstdio>
#include <cstring>

#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/os.h"
#include "core/interp/store.h"
#include "core/values/mod.h"
#include "core/values/par.h"
#include "help/help.h"
#include "instruments/counter/count.h"
#include "instruments/loaders/img.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"

namespace {

// Implements the "ESI" command mode as a module record whose tables lead from command words to
// handlers. The handlers parse their arguments, call CBF_EndOfCommand, and go on to do their work
// only while CBF_IsExecuting holds, so one path serves both checking and running a line.
// ESI_Register installs the mapper modules and registers the record; its Init hook resets the mode
// and its tick hook drives the power poll. The poll, the system commands, the reset and the state
// line share the power and standby state in g.
constexpr int kStateWidth = 21;
// The low bits carry the width, giving 0x230015 for 21 columns, so the layout follows when
// kStateWidth changes.
constexpr uint32_t kStateLayout = 0x230000 | kStateWidth;
constexpr uint32_t kPollMs = 500;
constexpr int kPollTicks = 11;
constexpr uint8_t kRunningAttribute = 2;
// System mode codes of SYStem: bit 8 keeps the system coming up after
// power returns.
constexpr uint64_t kModeDown = 0, kModeUp = 3, kModeStandby = 0x103;

// Shared by the poll, the SYStem commands, the reset and the state line. targetPower is kept as 0
// or 1, and the state text relies on this cached result instead of measuring again.
struct EsiState {
    uint32_t targetPower = 0;
    bool standby = false;
    // Ticks since the last regular poll. It keeps growing beyond kPollTicks while the deadline is
    // still ahead.
    int pollCounter = 0;
    // Tick time before which no regular poll runs. 0 means no deadline is set, so a real deadline
    // must never be stored as 0.
    uint32_t pollDeadline = 0;
};
EsiState g;

// Callback for MAP_CheckTargetPower. The error state has to be set first, because the second call
// shows whatever error is pending.
void OnPowerLost()
{
    EMU_SetErrorState(EMU_STATUS_POWER_FAIL);
    EMU_ShowPendingError();
}

// One region must have both the ROM attribute and at least one module; a ROM region without
// modules does not count.
bool Configured()
{
    for (const MapRegion *r : MAP_Regions())
        if ((r->attributes & MAP_ROM) && r->moduleCount)
            return true;
    return false;
}

int StateLine(StateLineField *field)
{
    const char *state = ESI_StateText();
    // Pads on the right to the full field, so "running" is followed by 14 blanks. The width is
    // only a minimum; the size of field->text is what limits a longer text.
    std::snprintf(field->text, sizeof field->text, "%-*s", kStateWidth, state);
    field->layout = kStateLayout;
    // A running system stands out.
    field->attribute = std::strcmp(state, "running") == 0 ? kRunningAttribute : 0;
    field->toolbarHook = nullptr;
    return 1;
}

void Tick(int)
{
    ESI_PowerPoll();
}

// Declared ahead because Init needs the table, while the table itself can only be defined after
// its handlers.
extern CmdEntry g_esi[];

// Resets first, which also settles the module's title, and installs the help filter only when
// there are modules.
void Init()
{
    ESI_Reset();
    if (MAP_HasModules())
        HELP_SetModuleFilter("esi", g_esi);
}

// ---- SYStem ----------------------------------------------------------------

void SetSystem(uint64_t code)
{
    // The end of the line is checked before the execution test, so surplus text is also found when
    // the line is only being parsed.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        ESI_SetSystem(uint32_t(code));
}

// The words MODE accepts. Each row carries its mode code in arg.num, and the empty row ends the
// table.
CmdEntry g_modes[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "D", .longName = "DOWN", .display = "  Down   ", .arg = {.num = kModeDown}},
    {.kindFlags = CMD_KEYWORD, .shortName = "SB", .longName = "STANDBY", .display = " StandBy ", .arg = {.num = kModeStandby}},
    {.kindFlags = CMD_KEYWORD, .shortName = "U", .longName = "UP", .display = "   Up    ", .arg = {.num = kModeUp}},
    {},
};

void ModeCommand(uint64_t)
{
    if (!CBF_ParseKeyword(g_modes))
        CBF_RaiseError("##cbf_invval");
    // Takes the code from the row just matched, so the read must directly follow the parse.
    // STANDBY yields 0x103, which ESI_SetSystem splits into the standby flag and mode 3.
    uint64_t code = CBF_LastMatchTable()[CBF_LastMatchIndex()].arg.num;
    SetSystem(code);
}

void SystemView(uint64_t)
{
    CBF_EndOfCommand();
}

void SystemReset(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        EMU_SetSystemMode(0);
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

// UP and DOWN carry their code in the row and share SetSystem, while MODE reads a further word and
// ends in the same function.
CmdEntry g_system[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "VIEW", .display = "  view   ", .handler = SystemView, .helpKey = "@(=)esi:sys.view"},
    {.kindFlags = kSub, .shortName = "U", .longName = "UP", .display = "   Up    ", .arg = {.num = kModeUp}, .handler = SetSystem, .helpKey = "@(=)esi:sys.u"},
    {.kindFlags = kSub, .shortName = "D", .longName = "DOWN", .display = "  Down   ", .arg = {.num = kModeDown}, .handler = SetSystem, .helpKey = "@(=)esi:sys.d"},
    {.kindFlags = kSub, .shortName = "M", .longName = "MODE", .display = "  Mode   ", .handler = ModeCommand, .helpKey = "@(=)esi:sys.m"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = SystemReset, .helpKey = "@(=)esi:sys.res"},
    {},
};

// ---- Data ------------------------------------------------------------------

uint8_t g_setVerify = 0;
void SetVerifyOption(uint64_t)
{
    g_setVerify = 1;
}
CmdEntry g_setOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "V", .longName = "VERIFY", .display = " Verify  ", .handler = SetVerifyOption, .helpKey = "@(=)esi:d.s"},
    {},
};

void DataSet(uint64_t)
{
    // The flag outlives a command, so it is cleared before parsing; otherwise a Verify from an
    // earlier Set would still apply.
    g_setVerify = 0;
    // Address, data list and options are consumed from the same line, so these calls must keep the
    // order in which the parts are written.
    MapAddressArgument a = MAP_ParseAddressArgument(MAP_ARG_LOAD_SETUP);
    int n = CBF_ParseDataList(1);
    CBF_ParseOptions(g_setOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || a.kind == MapAddressArgument::None)
        return;
    // A negative count becomes 0 and gives an empty vector. The bytes are copied so that the write
    // works on its own storage and not on the parser's buffer.
    std::vector<uint8_t> data(CBF_DataBytes(), CBF_DataBytes() + std::max(n, 0));
    // A single address is passed with its end equal to its start, so the separate range flag is
    // what tells it from a range one address long.
    ESI_SetData(a.start, a.kind == MapAddressArgument::Range ? a.end : a.start.address,
                a.kind == MapAddressArgument::Range, data.data(), uint32_t(data.size()), g_setVerify != 0);
}

// <file>, then what the format takes after it: false while only parsing.
bool ReadImageCommand(char *file, ImageOptions &options, bool save, const ImageFormat *format)
{
    CBF_ParseFileName(file, save ? uint32_t(CBF_FILE_DIALOG_SAVE) : 0u);
    // A null format stands for the automatic commands, where no format word was given.
    ESI_ReadImageOptions(format, save, options);
    CBF_EndOfCommand();
    return CBF_IsExecuting();
}

// The table row passes its index into IMG_Formats through arg.num; FormatTables sets it up that
// way.
void LoadFormat(uint64_t row)
{
    char file[FILE_PATH_MAX];
    ImageOptions options;
    const ImageFormat *format = row < uint64_t(IMG_FORMAT_ROWS) ? IMG_Formats[row].load : nullptr;
    // Tested before the file name is read, so an unavailable format is refused even while only
    // parsing. The abort must not return, since format is dereferenced below.
    if (format == nullptr)
        ERR_Abort("#load_wrongform");
    if (!ReadImageCommand(file, options, false, format))
        return;
    IMG_Load(ESI_ImageContext(), *format, file, options);
}

// No format word means no row to look up. The driver recognises the format from the file's content
// and falls back to Binary.
void LoadAuto(uint64_t)
{
    char file[FILE_PATH_MAX];
    ImageOptions options;
    if (!ReadImageCommand(file, options, false, nullptr))
        return;
    IMG_LoadAuto(ESI_ImageContext(), file);
}

// Mirrors LoadFormat but looks in the save column, because a row may be able to load and not save.
void SaveFormat(uint64_t row)
{
    char file[FILE_PATH_MAX];
    ImageOptions options;
    const ImageFormat *format = row < uint64_t(IMG_FORMAT_ROWS) ? IMG_Formats[row].save : nullptr;
    if (format == nullptr)
        ERR_Abort("#load_wrongform");
    if (!ReadImageCommand(file, options, true, format))
        return;
    IMG_Save(ESI_ImageContext(), *format, file, options);
}

// The driver reuses the format of the last LOAD or SAVE, so this depends on an earlier command and
// raises "#load_noform" without one.
void SaveAuto(uint64_t)
{
    char file[FILE_PATH_MAX];
    ImageOptions options;
    if (!ReadImageCommand(file, options, true, nullptr))
        return;
    IMG_SaveAuto(ESI_ImageContext(), file);
}

void CopyCommand(uint64_t)
{
    MapAddressArgument from = MAP_ParseAddressArgument(MAP_ARG_RANGE | MAP_ARG_ADDRESS_OR_RANGE);
    MapAddressArgument to = MAP_ParseAddressArgument(MAP_ARG_ADDRESS_OR_RANGE);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The source has to be a range and the destination has to be given. The test follows the
    // execution check, so it raises only when the command really runs.
    if (from.kind != MapAddressArgument::Range || to.kind == MapAddressArgument::None)
        CBF_RaiseError("##cbf_invval");
    // Only the destination's start is passed on. If a range is given there, its end is ignored and
    // the source range sets the length.
    IMG_Copy(from.start, from.end, to.start);
}

// LOAD and SAVE: [ok], the automatic entry, then one entry per format row.
// A row the table cannot serve stays in it locked, so that its word is
// answered as a known but unavailable format; in SAVE the load-only
// listings and the object-file rows (OMF excepted) are hidden instead.
bool HiddenInSave(int row)
{
    // Every row needs a long name, since it goes straight into strcmp; the short name is the one
    // that may be null.
    const char *name = IMG_Formats[row].longName;
    static const char *const kLoadOnly[] = {"TEKHEX", "COLONHEX", "ASCIIDUMP", "ORIGINHEX"};
    for (const char *word : kLoadOnly)
        if (std::strcmp(name, word) == 0)
            return true;
    // Finds where the object-file rows begin. This relies on the table keeping them together from
    // SYM to the end; without a SYM row, sym becomes IMG_FORMAT_ROWS and no row is hidden by
    // position.
    int sym = 0;
    while (sym < IMG_FORMAT_ROWS && std::strcmp(IMG_Formats[sym].longName, "SYM") != 0)
        ++sym;
    return row >= sym && std::strcmp(name, "OMF") != 0;
}

// Builds both sub-tables from IMG_Formats, so a new format row appears in LOAD and SAVE by itself.
// The constructor runs during static initialisation, so IMG_Formats must already hold its values
// then.
struct FormatTables {
    // Three extra slots hold the [ok] row, AUTO and the empty end row: 66 formats make 69 entries.
    CmdEntry load[IMG_FORMAT_ROWS + 3];
    CmdEntry save[IMG_FORMAT_ROWS + 3];
    FormatTables()
    {
        load[0] = save[0] = CBF_OK_ROW;
        // The default when no format word follows (a hidden default would
        // refuse the plain form).
        load[1] = {.kindFlags = kSub, .shortName = "AUTO", .display = "  AUTO   ", .handler = LoadAuto, .helpKey = "@(=)esi:d.load"};
        save[1] = {.kindFlags = kSub, .shortName = "AUTO", .display = "  AUTO   ", .handler = SaveAuto, .helpKey = "@(=)esi:d.save"};
        for (int i = 0; i < IMG_FORMAT_ROWS; ++i) {
            const ImageFormatRow &row = IMG_Formats[i];
            // A row with only a long name uses it as its short name and leaves the long one null,
            // so the same word is not entered twice.
            const char *shortName = row.shortName ? row.shortName : row.longName;
            const char *longName = row.shortName ? row.longName : nullptr;
            // Matters only for rows that cannot be saved; a row with a save format gets neither
            // flag, whatever HiddenInSave says.
            const uint32_t saveLock = HiddenInSave(i) ? CMD_F_HIDDEN : CMD_F_LOCKED;
            // Row i goes to slot i + 2, so row 0 is slot 2 and row 65 is slot 67. arg.num keeps
            // the plain row index, which LoadFormat expects.
            load[2 + i] = {.kindFlags = kSub | (row.load ? 0u : CMD_F_LOCKED), .shortName = shortName, .longName = longName, .display = longName ? longName : shortName, .arg = {.num = uint64_t(i)}, .handler = LoadFormat, .helpKey = "@(=)esi:d.load"};
            save[2 + i] = {.kindFlags = kSub | (row.save ? 0u : saveLock), .shortName = shortName, .longName = longName, .display = longName ? longName : shortName, .arg = {.num = uint64_t(i)}, .handler = SaveFormat, .helpKey = "@(=)esi:d.save"};
        }
        // The empty entry ends the table, in slot 68, the last one.
        load[2 + IMG_FORMAT_ROWS] = save[2 + IMG_FORMAT_ROWS] = CmdEntry{};
    }
};
FormatTables g_formats;

CmdEntry g_data[] = {
    CBF_OK_ROW,
    {.kindFlags = kSub, .shortName = "DUMP", .display = "  dump   ", .handler = ESI_DumpCommand, .helpKey = "@(=)esi:d"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = DataSet, .helpKey = "@(=)esi:d.s"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "LOAD", .display = "  LOAD   ", .arg = {.table = g_formats.load}, .handler = CBF_SubTableHandler, .helpKey = "@(=)esi:d.load"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SAVE", .display = "  SAVE   ", .arg = {.table = g_formats.save}, .handler = CBF_SubTableHandler, .helpKey = "@(=)esi:d.save"},
    {.kindFlags = kSub, .shortName = "COPY", .display = "  COPY   ", .handler = CopyCommand, .helpKey = "@(=)esi:d.copy"},
    {},
};

// ---- STOre and RESet -------------------------------------------------------

void WriteSystemLine()
{
    STORE_WriteLine(ESI_SystemStoreLine());
}

} // namespace

// Writes the map before the system line, so a script run from the top sets up the mapping before
// it reaches SYSTEM.UP. The counter lines follow after an empty line.
void ESI_StoreDefault()
{
    MAP_StoreLines();
    ESI_ExceptionStoreLines();
    STORE_WriteLine(ESI_SystemStoreLine());
    STORE_WriteEmptyLine();
    COUNT_EsiStoreLines();
}

namespace {

StoreItem g_itemDefault{.write = ESI_StoreDefault, .deprecation = nullptr};
StoreItem g_itemMap{.write = MAP_StoreLines, .deprecation = nullptr};
StoreItem g_itemException{.write = ESI_ExceptionStoreLines, .deprecation = nullptr};
StoreItem g_itemSystem{.write = WriteSystemLine, .deprecation = nullptr};
StoreItem g_itemBookmark{.write = nullptr, .noHeader = false, .deprecation = nullptr};
StoreItem g_itemCount{.write = COUNT_EsiStoreLines, .deprecation = nullptr};

// Adds the window layout to the default set, so whatever is added to ESI_StoreDefault is stored by
// ALL as well.
void StoreAll()
{
    ESI_StoreDefault();
    STORE_WriteWindowLayout();
}

StoreItem g_itemAll{.write = StoreAll, .deprecation = nullptr};

// Builds one row of the store table. The item travels in arg.ptr to STORE_TakeItem, so it must
// outlive the table; the items here are globals.
constexpr CmdEntry Item(const char *shortWord, const char *longWord, const char *shown, StoreItem *item)
{
    return {.kindFlags = CMD_BLANKKEYWORD, .shortName = shortWord, .longName = longWord, .display = shown,
            .arg = {.ptr = item}, .handler = STORE_TakeItem, .helpKey = "@(=)esi:sto"};
}

CmdEntry g_storeItems[] = {
    CBF_OK_ROW,
    Item("DEFAULT", nullptr, " default ", &g_itemDefault),
    Item("MAP", nullptr, "   MAP   ", &g_itemMap),
    Item("X", "EXCEPTION", "eXception", &g_itemException),
    Item("SYS", "SYSTEM", " SYStem  ", &g_itemSystem),
    Item("BOOKMARK", nullptr, "BOOKMARK", &g_itemBookmark),
    Item("C", "COUNT", "  Count  ", &g_itemCount),
    Item("ALL", nullptr, "   ALL   ", &g_itemAll),
    // The window layout and setup groups every mode stores (their own
    // [ok] entry is this table's).
    {.kindFlags = CMD_INCLUDE, .arg = {.table = STORE_SharedItems() + 1}},
    {},
};

// mode comes from the command's row in g_esi: 0 for STOre, 1 for AutoSTOre and 2 for ClipSTOre.
// All three share the same items.
void StoreCommand(uint64_t mode)
{
    STORE_Command(g_storeItems, int(mode));
}

void ResetCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        ESI_Reset();
}

void Bookmark(uint64_t)
{
    // Accepted for scripts of other systems; nothing to do.
    while (CBF_Line()[CBF_Cursor()] != '\0')
        CBF_SetCursor(CBF_Cursor() + 1);
    // The loop has moved the cursor to the terminating zero, so any arguments pass this check.
    CBF_EndOfCommand();
}

// Top level of the mode. Sub-tables hang in arg.table, and MAP and Count bring their own handlers,
// while commands run their handler directly. The empty row ends the table.
CmdEntry g_esi[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "D", .longName = "DATA", .display = "  Data   ", .arg = {.table = g_data}, .handler = CBF_SubTableHandler, .helpKey = "@(=)esi:d"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "SYS", .longName = "SYSTEM", .display = " SYStem  ", .arg = {.table = g_system}, .handler = CBF_SubTableHandler, .helpKey = "@(=)esi:sys"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "MAP", .display = "   MAP   ", .arg = {.table = MAP_Table}, .handler = MAP_TableHandler, .helpKey = "@(=)esi:map"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "C", .longName = "COUNT", .display = "  Count  ", .arg = {.table = COUNT_EsiTable.data()}, .handler = COUNT_TableHandler, .helpKey = "@(=)esi:c"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "X", .longName = "EXCEPTION", .display = "eXception", .arg = {.table = ESI_ExceptionTable}, .handler = CBF_SubTableHandler, .helpKey = "@(=)esi:x"},
    {.kindFlags = CMD_COMMAND, .shortName = "STO", .longName = "STORE", .display = "  STOre  ", .arg = {.num = 0}, .handler = StoreCommand, .helpKey = "@(=)esi:sto"},
    {.kindFlags = CMD_COMMAND, .shortName = "ASTO", .longName = "AUTOSTORE", .display = "AutoSTOre", .arg = {.num = 1}, .handler = StoreCommand, .helpKey = "@(=)esi:asto"},
    {.kindFlags = CMD_COMMAND, .shortName = "CSTO", .longName = "CLIPSTORE", .display = "ClipSTOre", .arg = {.num = 2}, .handler = StoreCommand, .helpKey = "@(=)esi:csto"},
    {.kindFlags = CMD_COMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = ResetCommand, .helpKey = "@(=)esi:res"},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .shortName = "BOOKMARK", .display = "BOOKMARK", .handler = Bookmark, .helpKey = "@(=)esi:res"},
    {},
};

// ---- Target-module hooks ---------------------------------------------------

void NoSymbol(ParValue *result, const ParValue *const *)
{
    // The failure is reported twice: in the shared lookup record and in the returned value, so
    // both have to stay in step.
    MOD_LookupRecord.found = 0;
    MOD_LookupRecord.key = PAR_SYMBOL_NOT_FOUND_KEY;
    result->i = int64_t(MOD_NOT_FOUND);
}

void NoText(ParValue *result, const ParValue *const *)
{
    result->s[0] = '\0';
}

// Cuts text that is too long for the result and always ends it with a zero. The "%s" keeps percent
// signs in the text from being read as formats.
void Copy(ParValue *result, const std::string &text)
{
    std::snprintf(result->s, sizeof result->s, "%s", text.c_str());
}

// Addresses as the simulator writes them: "C:" or a module half's prefix.
void AddressText(ParValue *result, const ParValue *const *args)
{
    const ParAddress &a = args[0]->adr;
    // The address is narrowed to 32 bits; higher bits do not reach the text.
    Copy(result, MAP_AddressText(a.access, uint32_t(a.address)));
}

// The access class of the first argument serves for the whole range; from the second only the
// address is used.
void RangeText(ParValue *result, const ParValue *const *args)
{
    const ParAddress &a = args[0]->adr;
    Copy(result, MAP_AddressRangeText(a.access, uint32_t(a.address), uint32_t(args[1]->adr.address)));
}

// The last row has no function of its own but links on to the counter's functions through next.
const FuncTableEntry g_functions[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = NoSymbol},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = NoSymbol},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = AddressText, .resultType = PAR_T_STRING, .argCount = 1,
     .argTypes = {PAR_T_ADDRESS}},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = RangeText, .resultType = PAR_T_STRING,
     .argCount = 2, .argTypes = {PAR_T_ADDRESS, PAR_T_ADDRESS}},
    {.next = COUNT_EsiFunctions},
};

} // namespace

// Not const, because ESI_Reset clears or restores buildDate and title depending on whether modules
// are present.
DeviceModule ESI_Module = {
    .params = {},
    .prompt = "ESI::",
    .longPrompt = "ESI::",
    .helpPrefix = "@(=)esi:",
    .shortName = "ESI",
    .longName = "ESI",
    .display = "   ESI   ",
    .reservedHook = nullptr,
    .titleHook = nullptr,
    .stateHelpKey = "_esi_stateline",
    .stateLineHook = StateLine,
    .tickHook = Tick,
    .pollHook = nullptr,
    .initHook = Init,
    .exitHook = nullptr,
    .eventHook = nullptr,
    .modeSwitch = DEVMOD_ModeSwitchHandler,
    .table = g_esi,
    .functionTable = g_functions,
    .number = 0,
    .buildDate = "Dec 19 2017",
    .title = "Eprom Simulator",
};

bool ESI_Register()
{
    // Comes before the registration, so the modules are installed by the time Init, reached
    // through this record, asks for them.
    MAP_InstallModules();
    return DEVMOD_Register(&ESI_Module);
}

// The first matching condition wins: a missing configuration hides a power failure, and a power
// failure hides a running system. StateLine compares against "running", so that text must change
// in both places.
const char *ESI_StateText()
{
    if (!Configured())
        return "not configured";
    if (!g.targetPower)
        return "POWER DOWN";
    if (MAP_SystemUp())
        return "running";
    return g.standby ? "system standby" : "system down";
}

void ESI_PowerPoll()
{
    // While standby waits for power, this part runs on every call and is not held back by the
    // counter or deadline below.
    if (g.standby && !MAP_SystemUp()) {
        if (MAP_CheckTargetPower(true, OnPowerLost)) {
            g.targetPower = 1;
            // Only the system mode changes here. g.standby stays set, so when the system is found
            // down again, the wait starts over.
            EMU_SetSystemMode(int(kModeUp));
        } else {
            g.targetPower = 0;
        }
    }
    // Calls 1 to 10 after a poll or reset stop here; the 11th goes on to the deadline test.
    if (++g.pollCounter < kPollTicks)
        return;
    // Returns without clearing the counter, so each following tick tests the deadline again and
    // the poll runs on the first tick after it passes.
    if (g.pollDeadline != 0 && !OS_TimeReached(g.pollDeadline))
        return;
    g.pollDeadline = OS_GetTicks() + kPollMs;
    // The sum can wrap to 0, which would read as "no deadline": 0xFFFFFE0C plus 500 is exactly 0.
    // It is moved to 1 instead.
    if (g.pollDeadline == 0)
        g.pollDeadline = 1;
    g.targetPower = MAP_CheckTargetPower(true, OnPowerLost) != 0 ? 1 : 0;
    g.pollCounter = 0;
}

void ESI_SetSystem(uint32_t code)
{
    // Bit 8 is the standby flag and the low byte the mode: 0x103 gives standby with mode 3, and 3
    // gives mode 3 alone. A code without bit 8 therefore ends standby.
    g.standby = (code >> 8) & 1;
    EMU_SetSystemMode(int(code & 0xFF));
}

bool ESI_Standby()
{
    return g.standby;
}

void ESI_Reset()
{
    COUNT_Reset(true);
    MAP_ResetMapper();
    EMU_SetSystemMode(0);
    // Passes no callback, so a reset records missing power without OnPowerLost raising the error.
    // The poll does pass it.
    g.targetPower = MAP_CheckTargetPower(false, nullptr) != 0 ? 1 : 0;
    g.pollCounter = 0;
    // With no deadline, the first regular poll after a reset waits for the tick count alone.
    g.pollDeadline = 0;
    // Without modules the record carries no title or build date. Both branches are needed, since a
    // later reset may find the opposite case.
    if (!MAP_HasModules()) {
        ESI_Module.buildDate = nullptr;
        ESI_Module.title = nullptr;
    } else {
        ESI_Module.buildDate = "Dec 19 2017";
        ESI_Module.title = "Eprom Simulator";
    }
}

const char *ESI_SystemStoreLine()
{
    // Standby is tested first, because a system that is up with standby set would otherwise be
    // stored as plain SYSTEM.UP and lose the flag when the script is run.
    if (g.standby)
        return "SYSTEM.MODE STANDBY";
    return MAP_SystemUp() ? "SYSTEM.UP" : "SYSTEM.DOWN";
}

CmdEntry *ESI_Table()
{
    return g_esi;
}
