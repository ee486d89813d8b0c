// One STAPL run as LOADJAM and LOADJBC make it: the settings, the CRC check
// that guards the pins, the report of the exit code or the error, the
// export list and the texts of statuses and exit codes.
#include "jtag/jam.h"

#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "jtag/jam_player.h"
#include "jtag/jbc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// JAM_RunLoadedFile takes the workspace and a padded copy of the file, then JAM_PlayerMain checks
// the CRC, opens the pins, runs the text or byte-code player and reports the outcome. Settings
// collect in JamOptionsCurrent through JAM_AddDefine, JAM_SetAction and JAM_AddWaitWithTck.
// JAM_FinishOptions has to follow them, since it fills in defaults and derives JamWaitTckRate from
// what they stored. The export list and JamExitCode stay readable after the run; the next run
// clears the list before anything else.
JamOptions JamOptionsCurrent;
// TCKs per second for waits made by clocking; 0 makes the scan layer use timed delays instead.
int32_t JamWaitTckRate = 0;
int32_t JamExitCode = -1;

namespace {

std::vector<JamExportEntry> g_exports;

// Indexed by the status value, so the order must match the JAM status constants.
constexpr const char *kStatusTexts[] = {
    "success",
    "out of memory",
    "file access error",
    "syntax error",
    "unexpected end of file",
    "undefined symbol",
    "redefined symbol",
    "integer overflow",
    "divide by zero",
    "CRC mismatch",
    "internal error",
    "bounds error",
    "type mismatch",
    "assignment to constant",
    "NEXT unexpected",
    "POP unexpected",
    "RETURN unexpected",
    "illegal symbol name",
    "vector signal name not found",
    "execution cancelled",
    "stack overflow",
    "illegal instruction code",
    "phase error",
    "scope error",
    "action not found",
    "statement too long",
};

// Indexed by exit code for language version 2; any other version uses the shorter table below.
constexpr const char *kStaplExitTexts[] = {
    "Success",
    "Checking chain failure",
    "Reading IDCODE failure",
    "Reading USERCODE failure",
    "Reading UESCODE failure",
    "Entering ISP failure",
    "Unrecognized device",
    "Device revision is not supported",
    "Erase failure",
    "Device is not blank",
    "Device programming failure",
    "Device verify failure",
    "Read failure",
    "Calculating checksum failure",
    "Setting security bit failure",
    "Querying security bit failure",
    "Exiting ISP failure",
    "Performing system test failure",
};

constexpr const char *kJam1ExitTexts[] = {
    "Success",
    "Illegal initialization values",
    "Unrecognized device",
    "Device revision is not supported",
    "Device programming failure",
    "Device is not blank",
    "Device verify failure",
    "SRAM configuration failure",
};

constexpr int32_t kMinTckRate = 1000;
constexpr int32_t kMaxTckRate = 100000000;
constexpr int32_t kDefaultTckRate = 1000000;

// Values below 1 select the first entry and others are zero-based, so 0 gives the first entry and
// 1 the second. Past the end, or with an empty list, the result is null. Adding or clearing
// exports can invalidate the pointer.
const JamExportEntry *ExportAt(int64_t n)
{
    if (g_exports.empty())
        return nullptr;
    uint64_t index = n < 1 ? 0 : uint64_t(n);
    return index < g_exports.size() ? &g_exports[index] : nullptr;
}

} // namespace

const char *JAM_StatusText(int status)
{
    if (status < 0 || status >= int(std::size(kStatusTexts)))
        return nullptr;
    return kStatusTexts[status];
}

const char *JAM_ExitCodeText(int languageVersion, int32_t code)
{
    bool stapl = languageVersion == 2;
    size_t count = stapl ? std::size(kStaplExitTexts) : std::size(kJam1ExitTexts);
    // The bound depends on the table: code 8 is "Erase failure" for version 2 but unknown for
    // other versions, whose table ends at 7.
    if (code < 0 || size_t(code) >= count)
        return "Unknown exit code";
    return stapl ? kStaplExitTexts[code] : kJam1ExitTexts[code];
}

void JAM_ResetOptions()
{
    JamOptions &o = JamOptionsCurrent;
    // The TMS and TCK addresses outlive a reset; all other options return to their defaults.
    uint32_t tms = o.tmsAddress, tck = o.tckAddress;
    o = JamOptions{};
    o.tmsAddress = tms;
    o.tckAddress = tck;
}

void JAM_AddWaitWithTck(int64_t rate)
{
    JamOptions &o = JamOptionsCurrent;
    o.waitWithTck = true;
    // A rate below the minimum still turns clocked waits on but is not recorded, so an earlier
    // rate stays, or else the default applies.
    if (rate >= kMinTckRate) {
        o.tckRateGiven = true;
        // Capping in 64 bits before the cast keeps huge rates from turning negative; the real
        // upper limit is applied in JAM_FinishOptions.
        o.tckRate = int32_t(std::min<int64_t>(rate, INT32_MAX));
    }
}

bool JAM_AddDefine(const std::string &text)
{
    JamOptions &o = JamOptionsCurrent;
    // A define that is too long or one too many is refused whole, never cut, and the list stays as
    // it was.
    if (o.defines.size() >= size_t(JAM_MAX_DEFINES) || text.size() > JAM_DEFINE_MAX_CHARS)
        return false;
    o.defines.push_back(text);
    return true;
}

bool JAM_SetAction(const std::string &name)
{
    if (name.size() > JAM_ACTION_MAX_CHARS)
        return false;
    // The flag keeps an empty action name distinct from none: the player gets "" in the first case
    // and null in the second.
    JamOptionsCurrent.hasAction = true;
    JamOptionsCurrent.action = name;
    return true;
}

void JAM_FinishOptions()
{
    JamOptions &o = JamOptionsCurrent;
    for (int32_t *pad : {&o.irPre, &o.drPre, &o.irPost, &o.drPost})
        if (*pad < 0)
            *pad = 0;
    // The defaults apply only when no define was given; a single one from the user replaces both.
    if (o.defines.empty())
        o.defines = {"DO_PROGRAM=1", "DO_VERIFY=1"};
    // The rate is forced into the allowed range: 250000000 becomes 100000000, and with no rate
    // given it is 1000000.
    if (!o.waitWithTck)
        JamWaitTckRate = 0;
    else
        JamWaitTckRate = std::clamp(o.tckRateGiven ? o.tckRate : kDefaultTckRate, kMinTckRate, kMaxTckRate);
}

void JAM_ClearExports() { g_exports.clear(); }

void JAM_AddExport(const char *key, int32_t value) { g_exports.push_back({key, value}); }

std::string JAM_ExportKey(int64_t n)
{
    // A missing entry and an entry with an empty key both come back as an empty string.
    const JamExportEntry *e = ExportAt(n);
    return e == nullptr ? std::string() : e->key.substr(0, JAM_EXPORT_KEY_MAX_CHARS);
}

int32_t JAM_ExportValue(int64_t n)
{
    const JamExportEntry *e = ExportAt(n);
    return e == nullptr ? 0 : e->value;
}

const std::vector<JamExportEntry> &JAM_Exports() { return g_exports; }

namespace {

// The message of a run that failed with the status; the exit code was set.
// symbol: the procedure, data block or label the text player searched for
// in vain ("" when none).
void ReportFailure(int status, int32_t line, const char *symbol = "")
{
    // A status outside the table has no text, so its line number is not shown either. A symbol
    // name is cut to 32 characters in the message.
    const char *text = JAM_StatusText(status);
    if (text == nullptr)
        MSG_ShowWarning("Fatal Error");
    else if (status == JAM_UNDEFINED_SYMBOL && symbol[0] != '\0')
        MSG_WarningF("Error on line %d: %s : '%.32s'", int(line), text, symbol);
    else
        MSG_WarningF("Error on line %d: %s.", int(line), text);
}

} // namespace

void JAM_PlayerMain(const uint8_t *program, size_t length, bool jbc, uint8_t *workspace,
                    uint32_t workspaceSize)
{
    const JamOptions &o = JamOptionsCurrent;
    JAM_ClearExports();

    // A damaged programming file can leave a device half-programmed: only a
    // file whose CRC holds is played, and nothing touches the pins before.
    uint16_t stored = 0, computed = 0;
    int crc = jbc ? JBC_CheckCrc(program, length, &stored, &computed)
                  : JAM_CheckCrc(program, length, &stored, &computed);
    // The text player's check may also end with JAM_UNEXPECTED_END and the file is still played;
    // the same status from the byte-code check refuses it.
    bool crcHolds = jbc ? crc == JAM_SUCCESS : crc == JAM_SUCCESS || crc == JAM_UNEXPECTED_END;
    if (!crcHolds) {
        JamExitCode = -1;
        if (crc == JAM_CRC_ERROR || crc == JAM_SYNTAX_ERROR)
            MSG_ShowWarning("CRC Error");
        else
            ReportFailure(crc, 0);
        return;
    }

    // Holds pointers into the strings of o.defines, so the defines must not change while the
    // player runs. The null entry marks the end.
    std::vector<const char *> initList;
    for (const std::string &d : o.defines)
        initList.push_back(d.c_str());
    initList.push_back(nullptr);
    const char *action = o.hasAction ? o.action.c_str() : nullptr;

    JAM_Services->refresh();
    JAM_PinsOpen();
    int32_t line = 0, exitCode = 0;
    int version = 0;
    // Both players fill line, exitCode and version; version later selects the table of exit texts
    // and the wording for a missing action.
    int status = jbc ? JBC_Execute(program, length, workspace, workspaceSize, action, initList.data(),
                                   o.closingReset, &line, &exitCode, &version)
                     : JAM_Execute(program, length, workspace, workspaceSize, action, initList.data(),
                                   o.closingReset, &line, &exitCode, &version);
    if (status == JAM_SUCCESS) {
        JamExitCode = exitCode;
        char text[160];
        std::snprintf(text, sizeof text, "Exit code = %d ... %s", int(exitCode),
                      JAM_ExitCodeText(version, exitCode));
        MSG_Notice(text);
    } else if (version == 2 && status == JAM_ACTION_NOT_FOUND) {
        if (action != nullptr && action[0] != '\0')
            MSG_WarningF("Action \"%s\" is not supported for this Jam file. Program terminated.", action);
        else
            MSG_ShowWarning("No action specified for Jam file. Program terminated.");
    } else {
        JamExitCode = -1;
        // Only the text player records the symbol it could not find, so a byte-code run passes an
        // empty one.
        ReportFailure(status, line, jbc ? "" : JamRunState.errorSymbol);
    }
    // Reached whatever status the player returned, so queued steps are flushed and the open hook
    // gets its closing call.
    JAM_PinsClose();
    JAM_Services->refresh();
}

uint8_t *JAM_TakeWorkspace()
{
    uint32_t size = JamOptionsCurrent.workspaceSize;
    return size == 0 ? nullptr : static_cast<uint8_t *>(MEM_TempAllocTry(size));
}

uint8_t *JAM_TakeProgramBlock(size_t size)
{
    auto *program = static_cast<uint8_t *>(MEM_TempAlloc(size + 16));
    // The 16 bytes of 0xFF lie behind the program and are not part of the length passed to the
    // player.
    std::memset(program + size, 0xFF, 16);
    return program;
}

void JAM_RunLoadedFile(const uint8_t *bytes, size_t size, bool jbc)
{
    uint8_t *workspace = JAM_TakeWorkspace();
    uint8_t *program = JAM_TakeProgramBlock(size);
    // An empty file may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(program, bytes, size);
    // Without a workspace the size is passed as 0, so pointer and size always agree.
    JAM_PlayerMain(program, size, jbc, workspace, workspace != nullptr ? JamOptionsCurrent.workspaceSize : 0);
}
