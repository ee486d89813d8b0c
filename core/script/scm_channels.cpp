// Script file channels: OPEN attaches a file to one of 120 numbered channels
// ("#n"), READ takes a line into macros, WRITE and WRITEB write, CLOSE
// detaches; APPEND adds one line to a file without a channel. Channels belong
// to the engine, not to a frame: the ones opened by script statements close
// when the last script ends, all of them at END and RUN.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstring>
#include <string>

namespace {

// A slot is attached exactly when stream is not -1. Assigning Channel{} frees it, resetting the
// owner and the end mark with it.
struct Channel {
    FileHandle stream = -1;
    uint32_t owner = 0;  // 1 typed command, 2 script statement, 0 free
    // Result of the latest READ here: 1 only once a read has returned nothing, so it is still 0
    // after the last line was delivered. OPEN clears it.
    uint8_t eof = 0;
};

Channel g_channels[SCM_CHANNELS];

} // namespace

// The APPEND stream and its file name, set while APPEND writes.
int64_t SCM_AppendStream = -1;
std::string SCM_AppendName;

namespace {

// Open flags: the start value and the options.
constexpr uint32_t kOpenStart = 0x81000000;
struct OpenOption {
    const char *shortName;
    const char *longName;
    uint32_t set;
    uint32_t clear;
};
// Options add up from left to right on the start value. READ's bit is already in it, so /READ
// changes nothing, and BINARY only takes a bit away: /W /B goes 0x81000000, 0x83000000,
// 0x03000000.
constexpr OpenOption kOpenOptions[] = {
    {.shortName = "R", .longName = "READ", .set = 0x1000000, .clear = 0},
    {.shortName = "W", .longName = "WRITE", .set = 0x2000000, .clear = 0},
    {.shortName = "C", .longName = "CREATE", .set = 0x16000000, .clear = 0},
    {.shortName = "A", .longName = "APPEND", .set = 0x6000000, .clear = 0},
    {.shortName = "B", .longName = "BINARY", .set = 0, .clear = 0x80000000},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Takes either letter case; -1 marks a character that is no hex digit.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    c = STR_UpperChar(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

void FreeChannel(int n)
{
    // The slot is emptied before the close, so a close that fails and aborts still leaves the
    // channel free.
    Channel &c = g_channels[n];
    FileHandle s = c.stream;
    c = Channel{};
    if (s != -1 && FILE_Close(s) != 0)
        SCM_AbortFileError();
}

} // namespace

// "#n": 0x and one or two hex digits, or one to four decimal digits and an
// optional '.'.
int SCM_ParseChannel()
{
    CBF_SkipBlanks();
    CBF_PushPlaceholder("<fileno> ", nullptr);
    const char *line = CBF_Line();
    int start = CBF_Cursor();
    int end = start;
    while (line[end] != '\0' && !STR_IsBlank(line[end]))
        ++end;
    const char *w = line + start;
    int len = end - start;
    int value = -1;
    if (len >= 2 && len <= 9 && w[0] == '#') {
        // "#0x1F" has length 5 and gives 1 * 16 + 15 = 31. Longer hex words fall to the decimal
        // branch, where they have too many digits or meet the 'x', and are refused.
        if (len >= 4 && w[1] == '0' && (w[2] == 'x' || w[2] == 'X') && len <= 5) {
            value = 0;
            for (int i = 3; i < len && value >= 0; ++i)
                value = HexValue(w[i]) < 0 ? -1 : value * 16 + HexValue(w[i]);
        } else {
            // "#12." has length 4; less the '#' and the '.', two digits remain and give 12. The
            // limit of four digits keeps the value far from overflow, and the range check below
            // rejects numbers that are too large.
            int digits = len - 1 - (w[len - 1] == '.' ? 1 : 0);
            if (digits >= 1 && digits <= 4) {
                value = 0;
                for (int i = 1; i <= digits && value >= 0; ++i)
                    value = IsDigit(w[i]) ? value * 10 + (w[i] - '0') : -1;
            }
        }
    }
    if (value < 0) {
        // While a line is only parsed, a bad word that reaches its end may simply be unfinished,
        // so this case is handled ahead of the syntax error.
        if (!CBF_IsExecuting() && line[end] == '\0')
            CBF_StopAtTypedEnd();
        CBF_RaiseSyntaxAtArg();
    }
    if (value >= SCM_CHANNELS)
        CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    // The cursor moves past the word only now, so the errors above are raised with it still at the
    // start of the argument.
    CBF_SetCursor(end);
    return value;
}

void SCM_AbortFileError()
{
    const char *key = FILE_LastErrorKey();
    ERR_Abort(key && key[0] ? key : "#FILE_ERRPHYSICAL");
}

// Empties the slots without closing their streams; use SCM_CloseChannels where the files must be
// closed.
void SCM_ForgetChannels()
{
    for (Channel &c : g_channels)
        c = Channel{};
    SCM_AppendStream = -1;
}

int64_t SCM_ChannelStream(int n)
{
    // An out-of-range number gives the same -1 as a free channel, so callers need no range check
    // of their own.
    return n >= 0 && n < SCM_CHANNELS ? g_channels[n].stream : -1;
}

uint32_t SCM_ChannelOwner(int n)
{
    return n >= 0 && n < SCM_CHANNELS ? g_channels[n].owner : 0;
}

void SCM_CloseChannels(bool all)
{
    // Without all, channels opened by a typed command (owner 1) stay attached.
    for (int n = 0; n < SCM_CHANNELS; ++n)
        if (g_channels[n].stream != -1 && (all || g_channels[n].owner == 2))
            FreeChannel(n);
}

// Reads a file name argument; "##cbf_morearg" when missing.
static std::string ReadFileName()
{
    char name[FILE_PATH_MAX];
    CBF_SkipBlanks();
    CBF_ParseString(" <file> ", name, sizeof name, CBF_STR_QUOTES | CBF_STR_REQUIRED);
    return name;
}

void SCM_OpenCommand(uint64_t)
{
    int n = SCM_ParseChannel();
    std::string name = ReadFileName();
    uint32_t flags = kOpenStart;
    for (;;) {
        CBF_SkipBlanks();
        const char *line = CBF_Line();
        int at = CBF_Cursor();
        if (line[at] != '/')
            break;
        int end = at + 1;
        // A '/' ends the word as well as a blank, so "/W/B" is read as two options.
        while (line[end] != '\0' && !STR_IsBlank(line[end]) && line[end] != '/')
            ++end;
        std::string word(line + at + 1, line + end);
        const OpenOption *hit = nullptr;
        for (const OpenOption &o : kOpenOptions)
            if (SCM_WordIs(word.c_str(), o.shortName) || SCM_WordIs(word.c_str(), o.longName))
                hit = &o;
        if (hit == nullptr) {
            // Back to the slash, so that the error refers to the option and not to what follows
            // it.
            CBF_SetCursor(at);
            CBF_RaiseError("##cbf_invval");
        }
        flags = (flags | hit->set) & ~hit->clear;
        CBF_SetCursor(end);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Opening an attached channel replaces its file. The old one is closed first, so if the new
    // open fails the channel ends up free.
    if (g_channels[n].stream != -1)
        FreeChannel(n);
    FileHandle s = FILE_Open(name.c_str(), flags);
    if (s == -1)
        SCM_AbortFileError();
    g_channels[n].stream = s;
    g_channels[n].owner = CBF_ExecutionFlag() == CBF_EXEC_SCRIPT ? 2 : 1;
    g_channels[n].eof = 0;
    if ((flags & FILE_WRITE) && !(flags & FILE_TRUNCATE)) {
        // Appending: new lines go to the end, over a text file's end mark.
        int64_t size = FILE_Size64(s);
        int64_t at = size;
        // With 100 bytes and 0x1A as the last, writing starts at 99 and replaces the mark;
        // otherwise at 100. An empty file has no last byte to look at. The final seek is needed in
        // either case, since the test read a byte.
        if ((flags & FILE_TEXT) && size > 0) {
            FILE_Seek64(s, size - 1);
            if (FILE_GetByte(s) == 0x1A)
                at = size - 1;
        }
        FILE_Seek64(s, at);
    }
}

void SCM_CloseCommand(uint64_t)
{
    int n = SCM_ParseChannel();
    CBF_EndOfCommand();
    // Closing a free channel is silently accepted.
    if (CBF_IsExecuting() && g_channels[n].stream != -1)
        FreeChannel(n);
}

void SCM_ReadCommand(uint64_t)
{
    int n = SCM_ParseChannel();
    MacroNames names = SCM_ReadMacroNames(true);
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return;
    Channel &c = g_channels[n];
    if (c.stream == -1)
        ERR_Abort("#scm_filenopen");
    static char line[SCM_CHANNEL_LINE_MAX + 1];
    line[0] = '\0';
    line[SCM_CHANNEL_LINE_MAX] = '\0';
    int64_t got = FILE_ReadLineTrimCR(c.stream, line, int64_t(SCM_CHANNEL_LINE_MAX));
    if (got < 0)
        SCM_AbortFileError();
    // At the end of the file the macros receive empty text, not leftovers in the static buffer.
    if (got == 0)
        line[0] = '\0';
    c.eof = got == 0;
    SCM_LastReadEof = c.eof;
    size_t len = STR_LengthBounded(line, SCM_CHANNEL_LINE_MAX);
    std::string text(line, len);
    SCM_AssignWords(text.c_str(), names);
    // Inside a script the frame's parameters also take the whole line, not split into words.
    if (SCM_CurrentFrame != &SCM_Frames[0] && SCM_CurrentFrame->params != nullptr)
        SCM_CurrentFrame->params->Assign(text);
    // Checked after the assignment, so the macros already hold the cut text when this aborts. A
    // line of exactly the maximum length counts as too long too.
    if (len >= SCM_CHANNEL_LINE_MAX)
        ERR_Abort("#cbf_linetoolong");
}

void SCM_WriteCommand(uint64_t)
{
    int n = SCM_ParseChannel();
    SCM_PrintValues(n);
}

void SCM_WritebCommand(uint64_t)
{
    int n = SCM_ParseChannel();
    int count = CBF_ParseDataList(1);
    CBF_EndOfCommand();
    // An empty data list returns before the channel is tested, so it raises no error even on a
    // free channel.
    if (!CBF_IsExecuting() || count <= 0)
        return;
    if (g_channels[n].stream == -1)
        ERR_Abort("#scm_filenopen");
    // A short write counts as a failure, just like an error return.
    if (FILE_Write(g_channels[n].stream, CBF_DataBytes(), count) != count)
        SCM_AbortFileError();
}


void SCM_AppendCommand(uint64_t)
{
    // The name is stored first because SCM_PrintValues gets only the SCM_OUT_APPEND code in place
    // of a channel number.
    SCM_AppendName = ReadFileName();
    SCM_PrintValues(SCM_OUT_APPEND);
}

// ---------------------------------------------------------------------------
// Functions.

void FCT_FileOpen(ParValue *result, const ParValue *const *args)
{
    int64_t n = args[0]->i;
    // A number out of range yields 0 here, whereas FCT_FileEof aborts on it.
    result->i = n >= 0 && n < SCM_CHANNELS && g_channels[n].stream != -1;
}

void FCT_FileEof(ParValue *result, const ParValue *const *args)
{
    int64_t n = args[0]->i;
    // During a check the result is a plain 0, so an expression is not refused because its channel
    // isn't open yet.
    if (PAR_Checking()) {
        result->i = 0;
        return;
    }
    if (n < 0 || n >= SCM_CHANNELS)
        ERR_Abort("#scm_filenotoobig");
    if (g_channels[n].stream == -1)
        ERR_Abort("#scm_filenopen");
    result->i = g_channels[n].eof;
}

void FCT_FileEofLastRead(ParValue *result, const ParValue *const *)
{
    // Refers to the latest READ on whichever channel, and keeps its value after that channel is
    // closed.
    result->i = SCM_LastReadEof;
}

void SCM_CloseAllChannelsQuietly()
{
    // Close results are ignored, so one failure cannot abort the loop and leave later channels
    // open.
    for (Channel &c : g_channels) {
        FileHandle s = c.stream;
        c = Channel{};
        if (s != -1)
            FILE_Close(s);
    }
}
