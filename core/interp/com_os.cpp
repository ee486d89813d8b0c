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
    // The command may have changed the host's directory; the core's own
    // stays what the user set.
    FILE_UpdateCurrentDir();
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
constexpr uint32_t kOutputAttr = 0;

// The captured lines of each open output window; closing the window drops
// them.
std::map<const WinRecord *, std::vector<std::string>> g_outputs;

int DrawOutput(WinRecord *w)
{
    const std::vector<std::string> &lines = g_outputs[w];
    const int visible = w->view.visRows - w->view.shownRows;
    const int first = std::max(0, w->view.scrollY);
    const int last = std::min(int(lines.size()), first + std::max(visible, 0));
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_SetAttr(kOutputAttr);
    for (int row = first; row < last; ++row) {
        const std::string &line = lines[size_t(row)];
        WIN_GotoXY(0, row);
        WIN_PutChars(line.data(), int(std::min(line.size(), size_t(WIN_MAX_DATA_COLS))));
        WIN_ClearToEol(kOutputAttr + 0x20);
    }
    WIN_GotoXY(0, std::max(last, first));
    WIN_ClearBelowCursor();
    return int(lines.size()) > first + visible ? 2 : 1;
}

int OutputEvent(WinRecord *w, int code)
{
    if (code != 2)
        return 0;
    // A click puts a one-character selection where it hit.
    const int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
    if (col < 0 || row < 0 || size_t(row) >= g_outputs[w].size())
        return 0;
    WIN_SetCharSelection(w, col, col, row);
    return 1;
}

void CloseOutput(WinRecord *w) { g_outputs.erase(w); }

void OpenOutputWindow(std::vector<std::string> lines)
{
    WinRecord *w = WIN_Create(kOutputWindowFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    size_t longest = 0;
    for (const std::string &line : lines)
        longest = std::max(longest, line.size());
    w->cb.poll = nullptr;
    w->cb.draw = DrawOutput;
    w->cb.event = OutputEvent;
    w->cb.close = CloseOutput;
    w->iconNumber = kOutputWindowIcon;
    w->contentWidth = int(std::min(longest, size_t(WIN_MAX_DATA_COLS)));
    w->contentHeight = int(lines.size());
    g_outputs[w] = std::move(lines);
    WIN_OpenWindow();
}

// The rest of the line as the command text.
std::string ReadCommandText()
{
    CBF_SkipBlanks();
    CBF_PushPlaceholder("<cmdline> ", nullptr);
    const std::string text = CBF_Line() + CBF_Cursor();
    CBF_SetCursor(CBF_Cursor() + int(text.size()));
    CBF_EndOfCommand();
    return text;
}

void CmdStart(uint64_t viaInterpreter)
{
    const std::string text = ReadCommandText();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    OSCMD_Run(text.c_str(), int(viaInterpreter));
}

void CmdCaptured(uint64_t target)
{
    const std::string text = ReadCommandText();
    if (!CBF_IsExecuting())
        return;
    OSCMD_RunCaptured(text.c_str(), int(target));
}

} // namespace

CmdEntry COM_OsTable[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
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
    std::vector<std::string> lines;
    ForEachOutputLine([&lines](const std::string &text) { lines.push_back(text); });
    OpenOutputWindow(std::move(lines));
}

int32_t OSCMD_LastReturn() { return g_lastReturn; }

const FuncTableEntry COM_OsFunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "OS.RETURN", .impl = FnReturn, .resultType = PAR_T_HEX},
    {},
};
