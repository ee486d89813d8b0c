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

#include <algorithm>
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

// ---- The LOG.type view ---------------------------------------------------------
//
// The view reads the LOG file through the stream that writes it: the
// stream's position is put back after every look, so the next line is
// still written at the end. Unless the user scrolled it, the view follows
// the file's end.

constexpr uint32_t kViewFlags = 0x80009;
constexpr int32_t kViewContentSize = 0x10001000;
constexpr int kViewIcon = 18;
// View word of the redraw toggle (beside the file view's words).
constexpr int kPollToggle = 12;

struct KeepPosition {
    FileHandle stream;
    int64_t position;
    explicit KeepPosition(FileHandle s) : stream(s), position(FILE_Tell64(s)) {}
    ~KeepPosition() { FILE_Seek64(stream, position); }
};

int VisibleRows(const WinRecord *w) { return std::max(1, w->view.visRows - w->view.shownRows); }

void LogViewPoll(WinRecord *w)
{
    w->view.kindWords[kPollToggle] ^= 1;
    if (w->view.kindWords[kPollToggle] != 0)
        w->updateFlags |= WIN_UPD_CONTENT;
}

int LogViewEvent(WinRecord *w, int code)
{
    if (code != 2 || g_log.stream == -1)
        return 0;
    FILE_ViewSelectAtPointer(w);
    return 1;
}

void LogType(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Create(kViewFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    w->contentWidth = kViewContentSize;
    w->contentHeight = kViewContentSize;
    w->cb.poll = LogViewPoll;
    w->cb.draw = LOG_ViewDraw;
    w->cb.event = LogViewEvent;
    w->cb.scroll = LOG_ViewScroll;
    w->visibleOnly = 1;
    w->iconNumber = kViewIcon;
    WIN_OpenWindow();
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
    CBF_OK_ROW,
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

void LOG_LogNextCommand() { g_skipNextSet = true; }

void LOG_WriteCommand(const char *line, int kind)
{
    const LogAreaSettings &s = LOG_AreaSettings;
    if (!g_skipNextSet) {
        g_skipNextSet = true;
        return;
    }
    // Script lines run with the not-logged bit (they stay out of the LOG
    // file), so an event action the engine reports from a script would
    // never show; a typed line's bit still keeps it out, as that line may
    // carry a secret.
    const bool engineLine = (kind & LOG_KIND_EVENT) != 0 && CBF_Source() != CBF_SRC_TYPED;
    if (s.area < 0 || line == nullptr || ((CBF_CommandState() & CBF_STATE_NOT_LOGGED) && !engineLine))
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
    // The error flag belongs to the line that failed; an event action
    // started because of it did run.
    if (CBF_ErrorFlag() && !(kind & LOG_KIND_EVENT)) {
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

int LOG_ViewDraw(WinRecord *w)
{
    if (g_log.stream == -1) {
        WIN_SelectRegion(WIN_REGION_DATA);
        WIN_GotoXY(0, w->view.scrollY);
        WIN_ClearBelowCursor();
        w->contentHeight = 0;
        return 1;
    }
    KeepPosition keep(g_log.stream);
    const int64_t size = FILE_Size64(g_log.stream);
    if (w->view.scrolledAway == 0) {
        FILE_Seek64(g_log.stream, size);
        int64_t moved = 0;
        FILE_MoveLines64(g_log.stream, -int64_t(VisibleRows(w)), &moved);
        const int64_t back = moved < 0 ? -moved : moved;
        FILE_ViewSetTop(w, FILE_Tell64(g_log.stream), int32_t(std::max<int64_t>(0, int64_t(g_log.lines) - back)),
                        int32_t(g_log.lines));
    }
    w->contentHeight = int32_t(g_log.lines);
    // The data region is placed from the scroll position: it must be the
    // top line before the file view selects it.
    w->view.scrollY = FILE_ViewTopLine(w);
    return FILE_ViewDraw(w, g_log.stream, size);
}

int LOG_ViewScroll(WinRecord *w)
{
    if (g_log.stream == -1) {
        WIN_PanDX = WIN_PanDY = 0;
        return 1;
    }
    KeepPosition keep(g_log.stream);
    w->view.scrollX = std::max(0, w->view.scrollX + WIN_PanDX);
    WIN_PanDX = 0;
    const int result = FILE_ViewScroll(w, g_log.stream);
    // Scrolled to the last page: the view follows the end again.
    w->view.scrolledAway = FILE_ViewTopLine(w) + VisibleRows(w) < int32_t(g_log.lines) ? 1 : 0;
    return result;
}
