// LOADJAM and LOADJBC: the arguments and options of one run, the file read
// through the file layer into temporary memory, and the hidden functions
// that give scripts the exit code and the exported values.
#include "jtag/jam.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/mem.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>

namespace {

// The text of the string argument just read.
std::string StringArgument(const char *display)
{
    CBF_ParseTypedValue(PAR_STRING, display);
    // PAR_Result is shared between parses, so the text is copied into a string of its own. The
    // copy ends at the first NUL or at the parsed length, whichever comes first, and so does not
    // rely on a terminator.
    return std::string(PAR_Result.value.s, strnlen(PAR_Result.value.s, PAR_Result.length));
}

// A number argument that must be given.
int64_t NumberArgument(const char *display)
{
    CBF_ParseTypedValue(PAR_HEX | PAR_INTEGER, display);
    return PAR_Result.value.i;
}

void DefineOption(uint64_t)
{
    // A cut or dropped Define would program something else: refused whole.
    if (!JAM_AddDefine(StringArgument("<define>")))
        CBF_RaiseSyntaxAtArg();
}

void ActionOption(uint64_t)
{
    // A refused action is reported at its argument, so the command ends before anything is run.
    if (!JAM_SetAction(StringArgument("<action>")))
        CBF_RaiseSyntaxAtArg();
}

void MemoryOption(uint64_t)
{
    int64_t size = NumberArgument("<bytes>");
    // The limits are tested on the 64-bit number because the cast below would wrap: 4294967296
    // would become 0. Accepted are 0 to 4294967295.
    if (size < 0)
        CBF_RaiseValTooSmall();
    if (size > int64_t(UINT32_MAX))
        CBF_RaiseValTooLarge();
    JamOptionsCurrent.workspaceSize = uint32_t(size);
}

// Naming this option turns the closing reset off, not on; it takes no argument.
void ResetOption(uint64_t) { JamOptionsCurrent.closingReset = false; }

// The argument names the padding field of JamOptions.
int32_t JamOptions::*const kPaddings[] = {&JamOptions::irPre, &JamOptions::drPre, &JamOptions::irPost,
                                          &JamOptions::drPost};

// One handler serves all four padding options. The parameter is the .arg.num of the entry in
// g_options and indexes kPaddings, so the 2 of IRPOST selects irPost. Both tables must keep the
// same order.
void PaddingOption(uint64_t which)
{
    int64_t count = NumberArgument("<count>");
    // Tested before the value is narrowed to 32 bits; 0 and JAM_MAX_PADDING itself are accepted.
    if (count < 0)
        CBF_RaiseValTooSmall();
    if (count > JAM_MAX_PADDING)
        CBF_RaiseValTooLarge();
    JamOptionsCurrent.*kPaddings[which] = int32_t(count);
}

void WaitWithTckOption(uint64_t)
{
    uint64_t rate = 0;
    // The rate is optional. Without one, -1 is passed in its place; a given rate cannot be
    // mistaken for it, since the clamp below keeps it from turning negative.
    if (CBF_ParseFrequency(&rate) == 0)
        JAM_AddWaitWithTck(-1);
    else
        JAM_AddWaitWithTck(rate > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(rate));
}

// The empty entry at the end closes the table. Only the padding entries carry a number, which
// tells their common handler which field to set.
CmdEntry g_options[] = {
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "D", .longName = "DEFINE", .display = "Define",
     .handler = DefineOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "M", .longName = "MEMORY", .display = "Memory",
     .handler = MemoryOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "A", .longName = "ACTION", .display = "Action",
     .handler = ActionOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "R", .longName = "RESET", .display = "Reset",
     .handler = ResetOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "IRPRE", .longName = "IRPRE", .display = "IRPRE",
     .arg = {.num = 0}, .handler = PaddingOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "DRPRE", .longName = "DRPRE", .display = "DRPRE",
     .arg = {.num = 1}, .handler = PaddingOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "IRPOST", .longName = "IRPOST", .display = "IRPOST",
     .arg = {.num = 2}, .handler = PaddingOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "DRPOST", .longName = "DRPOST", .display = "DRPOST",
     .arg = {.num = 3}, .handler = PaddingOption},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "WWT", .longName = "WAITWITHTCK", .display = "WaitWithTck",
     .handler = WaitWithTckOption},
    {},
};

// Reads the four pin addresses; an address not written keeps its value.
void ReadAddresses()
{
    JamOptions &o = JamOptionsCurrent;
    // The order here is the order of the addresses on the command line, and displays runs parallel
    // to it.
    uint32_t *fields[] = {&o.outAddress, &o.inAddress, &o.tmsAddress, &o.tckAddress};
    const char *displays[] = {"<outaddr>", "<inaddr> ", "<tmsaddr>", "<tckaddr>"};
    for (size_t i = 0; i < std::size(fields); ++i) {
        // The first address left out ends the list, so addresses can only be omitted from the end.
        // With two written, TMS and TCK stay as they are. The first address is required.
        if (CBF_ParseNumber(displays[i]) == PAR_EMPTY) {
            if (i == 0)
                CBF_RaiseSyntaxAtArg();
            break;
        }
        *fields[i] = uint32_t(PAR_Result.value.i);
        // The in address follows the out address until the next pass reads one of its own, so a
        // line with a single address uses it for both. An out address of 0 is refused.
        if (i == 0) {
            if (o.outAddress == 0)
                CBF_RaiseSyntaxAtArg();
            o.inAddress = o.outAddress;
        }
    }
}

// The user's break stops a run (an ON TIME event does not); installed for
// the command when nobody installed another check.
bool CoreUserBreak() { return WIN_CheckUserBreak() != 0; }

struct BreakCheckForRun {
    // Decided before the constructor body sets the hook, and remembered, so that the destructor
    // removes only a hook this object installed and leaves anyone else's check in place.
    bool installed = JAM_UserBreakHook == nullptr;
    BreakCheckForRun()
    {
        if (installed)
            JAM_UserBreakHook = CoreUserBreak;
    }
    ~BreakCheckForRun()
    {
        if (installed)
            JAM_UserBreakHook = nullptr;
    }
    // A copy would clear the hook in its own destructor while the run still needs it.
    BreakCheckForRun(const BreakCheckForRun &) = delete;
    BreakCheckForRun &operator=(const BreakCheckForRun &) = delete;
};

// Owns the handle for one scope, so that leaving the scope early still closes the file. A stream
// of -1 means that the open failed and there is nothing to close.
struct OpenFile {
    FileHandle stream;
    explicit OpenFile(const char *path) : stream(FILE_Open(path, FILE_READ | FILE_ABORT_MASK)) {}
    ~OpenFile()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
    // Two owners would close the same handle twice.
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
};

[[noreturn]] void AbortWithFileError()
{
    // A short read can leave no error key behind. The end-of-file error then stands in, so the
    // abort does not go out with an empty key.
    const char *key = FILE_LastErrorKey();
    ERR_Abort(key != nullptr && key[0] != '\0' ? key : FILE_ErrorKey(FILE_ERR_EOF));
}

void RunFile(const char *path, bool jbc)
{
    WIN_ShowBusy();
    uint8_t *program = nullptr;
    size_t size = 0;
    uint8_t *workspace = JAM_TakeWorkspace();
    {
        // This inner scope closes the file before the player starts; the program runs from the
        // memory block alone.
        OpenFile file(path);
        if (file.stream == -1)
            AbortWithFileError();
        int64_t length = FILE_Size64(file.stream);
        if (length < 0)
            AbortWithFileError();
        size = size_t(length);
        program = JAM_TakeProgramBlock(size);
        // An empty file skips the read and reaches the player with size 0. Any count other than
        // the full size is an error, so a partly read program is not run.
        if (size != 0 && FILE_Read(file.stream, program, int64_t(size)) != int64_t(size))
            AbortWithFileError();
    }
    BreakCheckForRun breakCheck;
    // Without a workspace block the size is passed as 0, whatever the Memory option asked for, so
    // that pointer and size agree.
    JAM_PlayerMain(program, size, jbc, workspace, workspace != nullptr ? JamOptionsCurrent.workspaceSize : 0);
}

void FnExitCode(ParValue *result, const ParValue *const *) { result->i = JamExitCode; }

void FnExportValue(ParValue *result, const ParValue *const *args) { result->i = JAM_ExportValue(args[0]->i); }

void FnExportString(ParValue *result, const ParValue *const *args)
{
    std::string key = JAM_ExportKey(args[0]->i);
    // The result holds PAR_VALUE_SIZE bytes including the NUL, so a longer key is cut to
    // PAR_VALUE_SIZE - 1 characters.
    size_t n = key.size() < PAR_VALUE_SIZE - 1 ? key.size() : PAR_VALUE_SIZE - 1;
    std::memcpy(result->s, key.data(), n);
    result->s[n] = '\0';
}

// The settings as they were before the command: a line that is only parsed
// (softkey guidance) or that fails leaves them, so the TMS and TCK addresses
// carry over from the last command that was carried out.
struct SettingsUnlessCarriedOut {
    JamOptions options = JamOptionsCurrent;
    int32_t rate = JamWaitTckRate;
    bool carriedOut = false;
    SettingsUnlessCarriedOut() = default;
    ~SettingsUnlessCarriedOut()
    {
        if (!carriedOut) {
            JamOptionsCurrent = options;
            JamWaitTckRate = rate;
        }
    }
    SettingsUnlessCarriedOut(const SettingsUnlessCarriedOut &) = delete;
    SettingsUnlessCarriedOut &operator=(const SettingsUnlessCarriedOut &) = delete;
};

} // namespace

void JAM_LoadCommand(uint64_t jbc)
{
    char path[FILE_PATH_MAX];
    // The file name may be missing: the command then stores the addresses and options but runs
    // nothing.
    bool named = CBF_ParseFileName(path, CBF_FILE_OPTIONAL) != 0;
    // Must be created before JAM_ResetOptions, because it copies the settings at this moment and
    // would otherwise restore the defaults.
    SettingsUnlessCarriedOut before;
    JAM_ResetOptions();
    ReadAddresses();
    CBF_ParseOptions(g_options);
    CBF_EndOfCommand();
    JAM_FinishOptions();
    // Everything above also happens for a line that is only parsed. Returning here lets the
    // destructor of before put the old settings back.
    if (!CBF_IsExecuting())
        return;
    // Set ahead of the run, so the new settings stay in force even when the file cannot be read or
    // the program fails.
    before.carriedOut = true;
    if (named)
        RunFile(path, jbc != 0);
}

const FuncTableEntry JAM_FunctionGroup[] = {
    {.flags = PAR_FN_HIDDEN, .name = "JAM_EXIT_CODE", .impl = FnExitCode, .resultType = PAR_T_HEX},
    {.flags = PAR_FN_HIDDEN, .name = "JAM_EXPORT_STRING", .impl = FnExportString, .resultType = PAR_T_STRING,
     .argCount = 1, .argTypes = {PAR_T_HEX}},
    {.flags = PAR_FN_HIDDEN, .name = "JAM_EXPORT_VALUE", .impl = FnExportValue, .resultType = PAR_T_HEX,
     .argCount = 1, .argTypes = {PAR_T_HEX}},
    {},
};
