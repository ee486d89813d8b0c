// The OS command family: operating-system command lines started through the
// operating-system driver, without waiting or with their output captured
// into a window or the message area; OS.RETURN.
//
// Request to the operating-system driver (row 0, function 5):
//   +0 u8 mode   1 start as a program, not waiting
//                2 run through the command interpreter, output captured,
//                  waiting for the end
//                3 run through the command interpreter, not waiting
//                0 fetch the next piece of captured output
//   +1 text, 0   the command line (not with mode 0)
// Reply of modes 1..3: u32 (unused), i32 start result (-1, -2: nothing was
// started; mode 2: the command's exit code). Reply of mode 0: one byte, then
// at most 4096 bytes of output; an empty piece ends the output.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/file_internal.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kOsRow = 0;
constexpr uint8_t kOsCommand = 5;
constexpr uint8_t kModeFetch = 0, kModeProgram = 1, kModeCaptured = 2, kModeInterpreter = 3;
constexpr size_t kStartReply = 4216;
constexpr size_t kOutputReply = 4224;
constexpr int kAreaLineCells = 4095;
constexpr uint32_t kAreaAttr = 0x8000;
constexpr int kMessageArea = 0;

int32_t g_lastReturn = 0;

// After every start: with SETUP.HOLDDIR the host's current directory is set
// to the core's again, then the core takes the host's.
void RestoreDirectory()
{
    if (SETUP_HoldDir) {
        const std::string dir = FILE_Directory(FILE_DIR_WORKING);
        FILE_ChangeDir(dir.c_str(), 0);
    }
    FILE_UpdateCurrentDir();
}

// The OS-command history: newest at g_historyNewest, going back around the
// ring.
char g_history[OSCMD_HISTORY_ENTRIES][OSCMD_HISTORY_BYTES];
int g_historyNewest = 0;

// Sends a start request; the start result, with the warning when nothing
// could be started.
int32_t StartCommand(uint8_t mode, const std::string &text)
{
    std::vector<uint8_t> payload;
    payload.push_back(mode);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    std::vector<uint8_t> reply(kStartReply);
    const size_t n = HOST_Ask(kOsRow, kOsCommand, payload.data(), payload.size(), reply.data(), reply.size());
    const int32_t result = n >= 8 ? int32_t(HOST_GetU32(reply.data() + 4)) : 0;
    g_lastReturn = result;
    RestoreDirectory();
    if (result == -1 || result == -2)
        MSG_ShowWarning("Could not execute OS command");
    return result;
}

// The next piece of captured output; false at the end.
bool FetchPiece(std::string *piece)
{
    std::vector<uint8_t> reply(kOutputReply);
    const uint8_t code = kModeFetch;
    const size_t n = HOST_Ask(kOsRow, kOsCommand, &code, 1, reply.data(), reply.size());
    if (n <= 1)
        return false;
    piece->assign(reinterpret_cast<const char *>(reply.data() + 1), n - 1);
    return true;
}

// Splits the output into lines at the host's line-end character; a last
// line without a line end is handed on too.
template <typename LineSink>
void ForEachOutputLine(LineSink sink)
{
    const char lineEnd = FILE_TextLineEnd();
    std::string pending;
    std::string piece;
    while (FetchPiece(&piece)) {
        for (char c : piece) {
            if (c == lineEnd) {
                if (lineEnd == '\n' && !pending.empty() && pending.back() == '\r')
                    pending.pop_back();
                sink(pending);
                pending.clear();
            } else {
                pending += c;
            }
        }
    }
    if (!pending.empty())
        sink(pending);
}

void WriteAreaLine(const std::string &line)
{
    std::vector<uint32_t> cells;
    cells.reserve(std::min(line.size(), size_t(kAreaLineCells)));
    for (size_t i = 0; i < line.size() && i < size_t(kAreaLineCells); ++i)
        cells.push_back(uint8_t(line[i]) | kAreaAttr);
    WIN_AreaWriteLine(kMessageArea, cells.data(), int(cells.size()));
}

// ---- The output window of OS.Window ----------------------------------------------

constexpr uint32_t kOutputWindowFlags = 9;
constexpr int kOutputWindowIcon = 14;

// The temporary file of each open output window: the window shows it as a
// file view. The file was written through an uncached stream, which stays
// open and removes the file when it is closed with the window; the view
// reads it through a second stream.
struct OutputFile {
    FileHandle writer = -1;
    FileHandle reader = -1;
};
std::map<const WinRecord *, OutputFile> g_outputs;

FileHandle OutputOf(const WinRecord *w)
{
    auto it = g_outputs.find(w);
    return it == g_outputs.end() ? -1 : it->second.reader;
}

int DrawOutput(WinRecord *w)
{
    const FileHandle stream = OutputOf(w);
    return stream == -1 ? 1 : FILE_ViewDraw(w, stream, FILE_Size64(stream));
}

int ScrollOutput(WinRecord *w)
{
    const FileHandle stream = OutputOf(w);
    return stream == -1 ? 1 : FILE_ViewScroll(w, stream);
}

int OutputEvent(WinRecord *w, int code)
{
    if (code != 2)
        return 0;
    // A click puts a one-character selection where it hit.
    const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
    if (row < 0 || row >= w->contentHeight)
        return 0;
    FILE_ViewSelectAtPointer(w);
    return 1;
}

// Closes both streams of an output file; the writer's close removes it.
void CloseOutputFile(const OutputFile &file)
{
    if (file.reader != -1)
        FILE_Close(file.reader);
    if (file.writer != -1)
        FILE_Close(file.writer);
}

void CloseOutput(WinRecord *w)
{
    auto it = g_outputs.find(w);
    if (it == g_outputs.end())
        return;
    const OutputFile file = it->second;
    g_outputs.erase(it);
    CloseOutputFile(file);
}

// Writes the captured output into a temporary file and opens a window on
// it. The view reads the file as it is scrolled, so a large output costs
// disk, not memory.
void OpenOutputWindow()
{
    // The streams never unwind: a failure closes them (which removes the
    // file) first, then unwinds with the file error.
    struct Guard {
        OutputFile file;
        ~Guard() { CloseOutputFile(file); }
    } guard;
    char name[FILE_PATH_MAX];
    guard.file.writer = FILE_OpenTempFile(name, FILE_WRITE | FILE_DIRECT | FILE_TEMPORARY);
    if (guard.file.writer == -1)
        FILE_ReportError(FILE_ABORT_MASK, name);
    const char lineEnd = FILE_LineEndChar(guard.file.writer);
    int64_t lines = 0;
    uint32_t error = 0;
    std::string piece;
    while (FetchPiece(&piece)) {
        if (error == 0 && FILE_Write(guard.file.writer, piece.data(), int64_t(piece.size())) != int64_t(piece.size()))
            error = FILE_LastError() != 0 ? FILE_LastError() : FILE_ERR_PHYSICAL;
        for (char c : piece)
            lines += c == lineEnd ? 1 : 0;
    }
    if (error == 0) {
        guard.file.reader = FILE_Open(name, FILE_READ);
        if (guard.file.reader == -1)
            error = FILE_LastError() != 0 ? FILE_LastError() : FILE_ERR_PHYSICAL;
    }
    if (error != 0) {
        CloseOutputFile(guard.file);
        guard.file = {};
        FILE_SetError(error, FILE_ABORT_MASK, name);
    }
    WinRecord *w = WIN_Create(kOutputWindowFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    w->cb.poll = nullptr;
    w->cb.draw = DrawOutput;
    w->cb.scroll = ScrollOutput;
    w->cb.event = OutputEvent;
    w->cb.close = CloseOutput;
    w->iconNumber = kOutputWindowIcon;
    w->contentHeight = int(std::min<int64_t>(lines, INT32_MAX));
    FILE_ViewSetTop(w, 0, 0, int32_t(w->contentHeight));
    g_outputs[w] = guard.file;
    guard.file = {};
    WIN_OpenWindow();
}

// The placeholder of the command text; pressing it inserts the lines typed
// before, newest first.
CmdEntry g_commandTextTable[] = {
    CBF_OK_ROW_HIDDEN,
    {.kindFlags = CMD_PLACEHOLDER, .display = "<cmdline> ", .arg = {.num = OSCMD_HISTORY_ARG}},
    {},
};

// The rest of the line as the command text.
std::string ReadCommandText()
{
    CBF_SkipBlanks();
    CBF_PushTable(g_commandTextTable);
    const std::string text = CBF_Line() + CBF_Cursor();
    CBF_SetCursor(CBF_Cursor() + int(text.size()));
    // While it is typed the whole text is the argument's word, so that a
    // line from the history replaces all of it.
    CBF_StopAtTypedEnd();
    CBF_EndOfCommand();
    return text;
}

void CmdStart(uint64_t viaInterpreter)
{
    const std::string text = ReadCommandText();
    if (!CBF_IsExecuting())
        return;
    if (CBF_Source() == CBF_SRC_TYPED)
        OSCMD_AddHistory(text.c_str());
    CBF_CommitCommandLine(1);
    OSCMD_Run(text.c_str(), int(viaInterpreter));
}

void CmdCaptured(uint64_t target)
{
    const std::string text = ReadCommandText();
    if (!CBF_IsExecuting())
        return;
    if (CBF_Source() == CBF_SRC_TYPED)
        OSCMD_AddHistory(text.c_str());
    OSCMD_RunCaptured(text.c_str(), int(target));
}

} // namespace

CmdEntry COM_OsTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "SCREEN", .display = " screen  ", .arg = {.num = 0},
     .handler = CmdStart, .helpKey = "@(=):os."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "W", .longName = "WINDOW", .display = " Window  ", .arg = {.num = 0},
     .handler = CmdCaptured, .helpKey = "@(=):os.w"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "H", .longName = "HIDDEN", .display = " Hidden  ", .arg = {.num = 1},
     .handler = CmdCaptured, .helpKey = "@(=):os.h"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "A", .longName = "AREA", .display = "  Area   ", .arg = {.num = 2},
     .handler = CmdCaptured, .helpKey = "@(=):os.a"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "COMMAND", .display = " Command ", .arg = {.num = 1},
     .handler = CmdStart, .helpKey = "@(=):os.c"},
    {},
};

namespace {

void FnReturn(ParValue *r, const ParValue *const *) { r->i = int64_t(uint32_t(g_lastReturn)); }

} // namespace

void OSCMD_Run(const char *line, int viaInterpreter)
{
    StartCommand(viaInterpreter != 0 ? kModeInterpreter : kModeProgram, line);
    CBF_RefreshPrompt();
    WIN_RedrawAll();
}

void OSCMD_RunCaptured(const char *line, int target)
{
    const int32_t result = StartCommand(kModeCaptured, line);
    if (target == 1 || result == -1 || result == -2)
        return;
    if (target == 2) {
        ForEachOutputLine(WriteAreaLine);
        return;
    }
    OpenOutputWindow();
}

int32_t OSCMD_LastReturn() { return g_lastReturn; }

void OSCMD_AddHistory(const char *line)
{
    if (line == nullptr || line[0] == '"')
        return;
    g_historyNewest = (g_historyNewest + 1) % OSCMD_HISTORY_ENTRIES;
    STR_CopyBounded(g_history[g_historyNewest], line, OSCMD_HISTORY_BYTES);
}

void OSCMD_GetHistory(int n, char *out)
{
    out[0] = '\0';
    if (n < 0 || n >= OSCMD_HISTORY_ENTRIES)
        return;
    const int slot = (g_historyNewest - n + OSCMD_HISTORY_ENTRIES) % OSCMD_HISTORY_ENTRIES;
    STR_CopyBounded(out, g_history[slot], OSCMD_HISTORY_BYTES);
}

const char *OSCMD_HistoryAt(int n)
{
    if (n < 0 || n >= OSCMD_HISTORY_ENTRIES)
        return nullptr;
    const char *entry = g_history[(g_historyNewest - n + OSCMD_HISTORY_ENTRIES) % OSCMD_HISTORY_ENTRIES];
    return entry[0] != '\0' ? entry : nullptr;
}

void OSCMD_ClearHistory()
{
    for (auto &entry : g_history)
        entry[0] = '\0';
    g_historyNewest = 0;
}

void OSCMD_ShowPath()
{
    std::string text;
    for (int i = 0; i < FILE_SearchPathCount(); ++i) {
        text += FILE_SearchPathEntry(i);
        text += ' ';
    }
    MSG_Info(text.c_str());
}

const FuncTableEntry COM_OsFunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "OS.RETURN", .impl = FnReturn, .resultType = PAR_T_HEX},
    {},
};
