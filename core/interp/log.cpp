// The LOG command: the LOG file (a script that replays what was typed), the
// area target's line format and the state messages.
//
// A line reaches the LOG file at its commit while the off count is 0; the
// command state decides how: not at all for a line marked not to be logged
// (a pass phrase in it), behind "//" for one that must not run again when
// the file is replayed (LOG.ON, the script-control commands).
#include "core/interp/log.h"

#include "remote/logger.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/store.h"
#include "core/script/scm.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>



LogAreaSettings LOG_AreaSettings;

namespace {

constexpr int kLogType = 2;
constexpr uint32_t kLogOpenFlags = 0x97000000;

struct LogFile {
    FileHandle stream = -1;
    std::string name;
    uint32_t lines = 0;
    int offCount = 0;
    bool skipThisLine = false; // LOG.OPEN's own line
};
LogFile g_log;
bool g_skipNextSet = true;

// Closes the file; the file error key when a write failed on the way, or
// null.
const char *CloseFile()
{
    const FileHandle stream = g_log.stream;
    g_log.stream = -1;
    const int result = FILE_Close(stream);
    g_log.name.clear();
    return result < 0 ? FILE_LastErrorKey() : nullptr;
}

void LogType(uint64_t)
{
    CBF_EndOfCommand();
    // The LOG.type window (the file view) comes with the window commands;
    // the state is shown by the group word already.
}

void LogOpen(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, kLogType);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (g_log.stream != -1)
        ERR_Abort("#com_logdef");
    FILE_AddTypeExtension(name, kLogType);
    if (!FILE_BackupIfEnabled(name))
        FILE_ReportError(FILE_ABORT_MASK, name);
    // The open raises its error; later writes do not (they surface at
    // close), so the stream itself gets no abort mask.
    FileHandle stream = FILE_Open(name, kLogOpenFlags);
    if (stream == -1)
        FILE_ReportError(FILE_ABORT_MASK, name);
    g_log.stream = stream;
    g_log.name = name;
    g_log.offCount = 0;
    g_log.skipThisLine = true;
    STORE_WriteHeader(stream);
    g_log.lines = 2;
    LOG_ShowFileState();
}

void LogClose(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || g_log.stream == -1)
        return;
    g_log.offCount = 1;
    const char *error = CloseFile();
    LOG_ShowFileState();
    // Lines that could not be written surface here: say so.
    if (error != nullptr)
        ERR_Abort(error);
}

void LogOn(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    if (g_log.stream != -1 && g_log.offCount > 0) {
        --g_log.offCount;
        LOG_ShowFileState();
    }
}

void LogOff(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || g_log.stream == -1)
        return;
    ++g_log.offCount;
    LOG_ShowFileState();
}

void LogGroup(uint64_t table)
{
    LOG_ShowFileState();
    CBF_SubTableHandler(table);
}

CmdEntry g_logSubTable[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "", .longName = "TYPE", .display = "  type   ", .handler = LogType,
     .helpKey = "@(=):log.type"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPEN", .display = "  OPEN   ", .handler = LogOpen,
     .helpKey = "@(=):log.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CLOSE", .display = "  CLOSE  ", .handler = LogClose,
     .helpKey = "@(=):log.close"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ON", .display = "   ON    ", .handler = LogOn,
     .helpKey = "@(=):log.on"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OFF", .display = "   OFF   ", .handler = LogOff,
     .helpKey = "@(=):log.off"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TOAREA", .display = " toAREA  ", .handler = LOG_ToAreaCommand,
     .helpKey = "@(=):log.toarea"},
    {},
};

} // namespace

CmdEntry LOG_Table[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "LOG", .display = "   LOG   ", .arg = {.table = g_logSubTable},
     .handler = LogGroup, .helpKey = "@(=):log"},
    {},
};

void LOG_ShowFileState()
{
    std::string text = "Log to file ";
    if (g_log.stream == -1) {
        text += "closed";
    } else {
        text += "\"" + g_log.name.substr(0, 254) + "\"";
        for (int i = 0; i < g_log.offCount && i < LOG_STATE_OFF_MAX; ++i)
            text += " OFF";
    }
    MSG_Info(text.c_str());
}

void LOG_ShowAreaState()
{
    const LogAreaSettings &s = LOG_AreaSettings;
    std::string text = "Log to AREA ";
    if (s.area < 0) {
        text += "OFF";
    } else {
        if (s.area != 0) {
            const char *name = WIN_AreaGetName(s.area);
            text += "\"" + std::string(name != nullptr ? name : "").substr(0, 253) + "\" ";
        }
        text += "ON";
    }
    MSG_Info(text.substr(0, 256).c_str());
}

void LOG_WriteFileLine(const char *line)
{
    if (g_log.skipThisLine) {
        g_log.skipThisLine = false;
        return;
    }
    const int state = CBF_CommandState();
    if (g_log.stream == -1 || g_log.offCount != 0 || line == nullptr || (state & CBF_STATE_NOT_LOGGED))
        return;
    std::string text = std::string(state != 0 ? "// " : " ") + line;
    // A line ending in '\' would join the next one when the file runs.
    if (!text.empty() && text.back() == '\\')
        text += ' ';
    FILE_WriteLine(g_log.stream, text.c_str());
    ++g_log.lines;
}

void LOG_ClearSkipNext() { g_skipNextSet = false; }

void LOG_WriteCommand(const char *line, int kind)
{
    const LogAreaSettings &s = LOG_AreaSettings;
    if (!g_skipNextSet) {
        g_skipNextSet = true;
        return;
    }
    if (s.area < 0 || line == nullptr || (CBF_CommandState() & CBF_STATE_NOT_LOGGED))
        return;
    const bool indent = (s.options & (LOG_AREA_INDENT_CALLS | LOG_AREA_INDENT_BLOCKS)) != 0;
    if (CBF_Source() == CBF_SRC_TYPED && !(kind & LOG_KIND_EVENT) && !(s.options & LOG_AREA_ALL))
        return;
    if ((kind & LOG_KIND_INDENTED) && !indent && !(s.options & LOG_AREA_ALL))
        return;
    std::string text = s.prefix;
    if (indent)
        text.append(size_t(SCM_LogDepth((s.options & LOG_AREA_INDENT_BLOCKS) != 0)), '+');
    text += line;
    if (CBF_ErrorFlag()) {
        text += "  // Command not executed!";
        std::string shown;
        for (int i = 0; i < MSG_Line.cellCount && i < MSG_MAX_CELLS; ++i)
            shown += char(MSG_Line.cells[i] & 0xFF);
        auto trim = [](std::string &t) {
            size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
            t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        };
        trim(shown);
        if (!shown.empty() && shown[0] == '^') {
            shown.erase(0, 1);
            trim(shown);
        }
        if (!shown.empty())
            text += " (" + shown + ")";
    }
    if (text.size() > LOG_AREA_TEXT_MAX)
        text.resize(LOG_AREA_TEXT_MAX);
    // The COLOR bits hold the cell attribute one byte up (RED 0x14200 is
    // attribute 0x142; NORMAL 0x9000 the plain area attribute 0x90).
    WIN_AreaPrintAttr(s.area, text.c_str(), (s.options & LOG_AREA_COLOUR_MASK) >> 8);
}

const char *LOG_CloseAtExit()
{
    g_log.offCount = 1;
    if (g_log.stream == -1)
        return nullptr;
    return CloseFile();
}

bool LOG_FileOpen() { return g_log.stream != -1; }
int LOG_OffCount() { return g_log.offCount; }
uint32_t LOG_LineCount() { return g_log.lines; }
