// Script pipes: INTERCOM.PipeOPEN, PipeCLOSE, PipeREAD and PipeWRITE keep
// five named-pipe channels ("#0" to "#4") for scripts that talk to other
// programs. The pipes themselves are the core file layer's; these commands
// only keep the records and turn the layer's failures into its error key.
#include "remote/intercom.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm.h"

#include <cstring>
#include <string>

namespace {

// Keeps a table of open pipes for scripts and maps the channel number in a command to its record.
// Each command parses its arguments first and touches a pipe only when the line is really being
// executed; PipeWRITE instead hands its output to the print code under a target number. A null
// entry means a closed channel: opening needs one, while reading, writing and closing raise an
// error on it. The table owns its records until they are passed to FILE_PipeClose.
PipeRecord *g_pipes[INTERCOM_PIPES] = {};
// The open-mode word the PipeOPEN options build.
uint32_t g_openMode = 0;

// Uses the file layer's own error key, or a general one when the layer gives a null or empty key.
[[noreturn]] void AbortFileError()
{
    const char *key = FILE_LastErrorKey();
    ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRPHYSICAL");
}

// The channel must already be within 0 to 4, since it is used as an index unchecked.
PipeRecord *OpenPipeOrRaise(int channel)
{
    if (g_pipes[channel] == nullptr)
        ERR_Abort("#scm_pipenopen");
    return g_pipes[channel];
}

// Bits are added, so READ and WRITE may be given together; the command clears the word beforehand.
void ModeOption(uint64_t bit) { g_openMode |= uint32_t(bit); }

CmdEntry g_openOptions[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "R", .longName = "READ", .display = "  Read   ",
     .arg = {.num = FILE_PIPE_READ}, .handler = ModeOption, .helpKey = "@(=):intercom.popen"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "W", .longName = "WRITE", .display = "  Write  ",
     .arg = {.num = FILE_PIPE_WRITE}, .handler = ModeOption, .helpKey = "@(=):intercom.popen"},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "C", .longName = "CREATE", .display = " Create  ",
     .arg = {.num = FILE_PIPE_CREATE}, .handler = ModeOption, .helpKey = "@(=):intercom.popen"},
    {},
};

} // namespace

int INTERCOM_ParsePipeNumber()
{
    CBF_SkipBlanks();
    CBF_PushPlaceholder("<fileno> ", nullptr);
    const char *line = CBF_Line();
    const int start = CBF_Cursor();
    int end = start;
    // The word runs to the next blank or the end of the line; the cursor stays put until the word
    // is accepted.
    while (line[end] != '\0' && !STR_IsBlank(line[end]))
        ++end;
    const char *w = line + start;
    const int len = end - start;
    auto channelDigit = [](char c) { return c >= '0' && c < char('0' + INTERCOM_PIPES); };
    int channel = -1;
    // The length test comes first, so that w[1] is read only inside the word. "#3" and "#3.log"
    // give channel 3, "#1x4" gives 4, and "#5" or "#1x" is refused.
    if (len >= 2 && len <= int(INTERCOM_PIPE_NUMBER_MAX) && w[0] == '#' && channelDigit(w[1])) {
        if (len == 2 || w[2] == '.')
            channel = w[1] - '0';
        else if ((w[2] == 'x' || w[2] == 'X') && len == 4 && channelDigit(w[3]))
            channel = w[3] - '0';
    }
    if (channel < 0) {
        // While the line is only being checked, a word that reaches its end may still be half
        // typed, such as a lone "#".
        if (!CBF_IsExecuting() && line[end] == '\0')
            CBF_StopAtTypedEnd();
        // Callers use the result as an index without a test, so a refused word has to end in this
        // error and not in a returned -1.
        CBF_RaiseSyntaxAtArg();
    }
    CBF_SetCursor(end);
    return channel;
}

int64_t INTERCOM_PipeWrite(int channel, const char *text)
{
    // The channel may come from a caller that did not use the parser, so its range is tested
    // before the table is read.
    if (channel < 0 || channel >= INTERCOM_PIPES)
        ERR_Abort("#scm_pipenopen");
    PipeRecord *pipe = OpenPipeOrRaise(channel);
    const uint32_t n = uint32_t(std::strlen(text));
    // -2: the layer keeps what the other end did not take yet.
    int64_t written = FILE_PipeWrite(pipe, reinterpret_cast<const uint8_t *>(text), n);
    // Only -1 is a failure; -2 goes back to the caller as a valid result.
    if (written == -1)
        AbortFileError();
    return written;
}

void INTERCOM_PipeOpenCommand(uint64_t)
{
    int channel = INTERCOM_ParsePipeNumber();
    char name[FILE_PATH_MAX] = {};
    CBF_SkipBlanks();
    CBF_ParseString(" <file> ", name, sizeof name, CBF_STR_QUOTES | CBF_STR_REQUIRED);
    // ModeOption only adds bits, so options of an earlier PipeOPEN would otherwise carry over.
    g_openMode = 0;
    CBF_ParseOptions(g_openOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    uint32_t mode = g_openMode;
    // Without a direction the pipe gets both: CREATE alone opens for reading, writing and
    // creating.
    if ((mode & (FILE_PIPE_READ | FILE_PIPE_WRITE)) == 0)
        mode |= FILE_PIPE_READ | FILE_PIPE_WRITE;
    mode |= INTERCOM_PIPE_TEXT;
    // Tested before the open, because storing a second record here would lose the first one
    // unclosed.
    if (g_pipes[channel] != nullptr)
        ERR_Abort("#scm_pipeopen");
    PipeRecord *pipe = FILE_PipeOpen(name, mode, INTERCOM_PIPE_BUFFER);
    if (pipe == nullptr)
        AbortFileError();
    g_pipes[channel] = pipe;
}

void INTERCOM_PipeCloseCommand(uint64_t)
{
    int channel = INTERCOM_ParsePipeNumber();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    PipeRecord *pipe = OpenPipeOrRaise(channel);
    // The channel is free whatever the close answers: the record is gone.
    g_pipes[channel] = nullptr;
    if (FILE_PipeClose(pipe) != 0)
        AbortFileError();
}

void INTERCOM_PipeReadCommand(uint64_t)
{
    int channel = INTERCOM_ParsePipeNumber();
    CBF_SkipBlanks();
    // Remembered so that a refused macro name can be marked at its own place in the line.
    const int nameAt = CBF_Cursor();
    char macro[INTERCOM_PIPE_MACRO_MAX + 1] = {};
    CBF_PushPlaceholder(" <macro> ", nullptr);
    CBF_ReadRawToken(macro, INTERCOM_PIPE_MACRO_MAX, CBF_STR_REQUIRED, nullptr);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    PipeRecord *pipe = OpenPipeOrRaise(channel);
    // One byte more than a read can return, which leaves room for the zero set at buffer[got] even
    // after a full 4198 bytes.
    static uint8_t buffer[INTERCOM_PIPE_READ_MAX + 1];
    int got = FILE_PipeRead(pipe, buffer, uint16_t(INTERCOM_PIPE_READ_MAX));
    if (got < 0)
        AbortFileError();
    const char *text = reinterpret_cast<const char *>(buffer);
    // With nothing read, got is 0 and the macro receives an empty text.
    buffer[got] = 0;
    if (!SCM_AssignMacroText(macro, text)) {
        CBF_SetCursor(nameAt);
        CBF_RaiseError("##scm_invmacro");
    }
    SCM_SetFrameResult(text);
}

// Output is addressed by target number: channel 3 becomes target 1003.
void INTERCOM_PipeWriteCommand(uint64_t)
{
    int channel = INTERCOM_ParsePipeNumber();
    SCM_PrintToTarget(INTERCOM_PIPE_PRINT_TARGET + channel);
}

void INTERCOM_ClosePipes()
{
    // Each entry is emptied before its pipe is closed, and close failures are ignored so that the
    // remaining pipes are still closed.
    for (PipeRecord *&pipe : g_pipes) {
        PipeRecord *p = pipe;
        pipe = nullptr;
        if (p != nullptr)
            FILE_PipeClose(p);
    }
}
