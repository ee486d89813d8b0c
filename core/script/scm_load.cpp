// Script loading, prescan and labels: DO, RUN and DODECRYPT read a script
// file whole into a new frame; the prescan turns its lines into line records
// (labels, comments, block brackets, continued lines, lines that need macro
// expansion) once, so that the run loop never parses the file's structure
// again.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/windows/win.h"
#include "tools/codec.h"
#include "tools/crypt.h"

#include <cstring>
#include <string>

uint32_t SCM_LoadErrorLine = 0;

namespace {

// Open flags of a script file: text stream for reading; binary stream for
// an enciphered one.
constexpr uint32_t kOpenScript = 0x81280000;
// The file type of scripts (pattern "*.cmm"), whose extension the dialog
// offers.
constexpr int kScriptFileType = 5;
constexpr uint32_t kOpenEnciphered = 0x41280000;

// The key keys of the cipher's results.
const char *CipherErrorKey(int result)
{
    switch (result) {
    case CODEC_WRONG_KEY:
        return "#crypt_wrongkey";
    case CODEC_SHORT_INPUT:
        return "#FILE_ERREOF";
    default:
        return "#crypt_invmagic";
    }
}

// What a refused line of a script is refused for: the second parameter of
// "#scm_errsyntax". A line (with the lines it continues) of 4190 characters
// is refused by the prescan; one of 4196 already while it is read.
constexpr const char *kLineTooLong = "the line is too long (at most 4189 characters, continued lines included)";
constexpr const char *kTextAfterBracket = "only a comment may follow a block bracket";
static_assert(SCM_JOINED_LIMIT - 1 == 4189 && SCM_JOINED_LIMIT < SCM_LINE_LIMIT, "the reason names the limit");

// The line number goes into the message's argument; while the message is
// shown it is also the line its file and line name (the script being loaded
// runs no statement yet).
[[noreturn]] void AbortWithLine(const char *key, uint32_t line, const char *reason = "")
{
    struct LoadLine {
        explicit LoadLine(uint32_t n) { SCM_LoadErrorLine = n; }
        ~LoadLine() { SCM_LoadErrorLine = 0; }
    } mark(line);
    MSG_SetArgument(std::to_string(line).c_str());
    MSG_SetParameter(1, reason);
    ERR_Abort(key);
}


// The load in progress: the frame it pushed sits above below until the
// text is read and prescanned.
struct PendingLoad {
    ScriptFrame *below = nullptr;
    bool armed = false;
};
PendingLoad g_pendingLoad;

// Pops every frame above below and leaves the stack as it was.
void DropFramesAbove(ScriptFrame *below)
{
    while (SCM_CurrentFrame > below)
        SCM_PopFrame();
    if (SCM_CurrentFrame == &SCM_Frames[0]) {
        SCM_Running = 0;
        SCM_Frames[0].running = 0;
    }
}

// A load that failed leaves nothing behind, so that a retry loop cannot fill
// the stack. The frame goes either when the error is reported
// (SCM_DropPendingLoad, before the caller's ON ERROR handler runs) or, at the
// latest, when the unwind leaves the load.
struct LoadGuard {
    PendingLoad saved = g_pendingLoad;
    explicit LoadGuard(ScriptFrame *below) { g_pendingLoad = {below, true}; }
    LoadGuard(const LoadGuard &) = delete;
    LoadGuard &operator=(const LoadGuard &) = delete;
    void Done() { g_pendingLoad.armed = false; }
    ~LoadGuard()
    {
        if (g_pendingLoad.armed)
            DropFramesAbove(g_pendingLoad.below);
        g_pendingLoad = saved;
    }
};

} // namespace

void SCM_DropPendingLoad()
{
    if (!g_pendingLoad.armed)
        return;
    g_pendingLoad.armed = false;
    DropFramesAbove(g_pendingLoad.below);
}

namespace {

bool StartsVar(const char *s)
{
    auto up = [](char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); };
    if (up(s[0]) == 'V' && s[1] == '.')
        return true;
    return up(s[0]) == 'V' && up(s[1]) == 'A' && up(s[2]) == 'R' && s[3] == '.';
}

// Length of a leading "label:" (colon included), 0 when the line has none.
uint16_t LabelLength(const char *s)
{
    char c = s[0];
    if (c == '\0' || STR_IsBlank(c) || c == '/' || c == ';')
        return 0;
    for (size_t i = 0; s[i] != '\0'; ++i) {
        char d = s[i];
        if (STR_IsBlank(d) || d == '"' || d == '=')
            return 0;
        if (d == ':')
            return s[i + 1] == ':' || i == 0 ? 0 : uint16_t(i + 1);
    }
    return 0;
}

// After a bracket only blanks and a comment may follow.
bool OnlyComment(const char *s)
{
    while (STR_IsBlank(*s))
        ++s;
    return *s == '\0' || *s == ';' || (s[0] == '/' && s[1] == '/');
}

// Scripts of the old dialect name their mode "PP::" in one of their first
// three lines: that line becomes a comment, and the "A." commands of the old
// mode become "P." commands.
void ConvertOldDialect(char *text, uint32_t lines)
{
    if (lines < 3)
        return;
    auto skipBlanks = [](char *t) {
        while (STR_IsBlank(*t))
            ++t;
        return t;
    };
    bool old = false;
    char *line = text;
    for (uint32_t n = 0; n < 3 && !old; ++n) {
        char *t = skipBlanks(line);
        if ((t[0] == 'P' || t[0] == 'p') && (t[1] == 'P' || t[1] == 'p') && t[2] == ':' && t[3] == ':' &&
            line[0] != '\0' && line[1] != '\0') {
            line[0] = '/';
            line[1] = '/';
            old = true;
        }
        line += std::strlen(line) + 1;
    }
    if (!old)
        return;
    line = text;
    for (uint32_t n = 0; n < lines; ++n) {
        char *t = skipBlanks(line);
        const bool comment = t[0] == ';' || (t[0] == '/' && t[1] == '/');
        if (!comment && (t[0] == 'A' || t[0] == 'a') && t[1] == '.')
            t[0] = 'P';
        line += std::strlen(line) + 1;
    }
}

// A new frame made the script of the named file: its kind, its breakpoint
// setting, and its file name and directory kept in its pool.
FramePool &SetUpFileFrame(ScriptFrame *f, const char *name)
{
    f->kind = SCM_K_SCRIPT;
    SCM_MacroScopeChanged(f);
    f->lineCount = 0;
    f->breakpointsOff = PBREAK_GetSetupFlag(0);
    f->enciphered = 0;
    FramePool &pool = SCM_Pool(f);
    pool.fileName = name;
    char dir[FILE_PATH_MAX], base[FILE_PATH_MAX];
    FILE_SplitPath(name, dir, sizeof dir, base, sizeof base);
    pool.directory = dir;
    f->fileName = pool.fileName.c_str();
    f->directory = pool.directory.c_str();
    return pool;
}

} // namespace

bool SCM_HasDirectoryPart(const char *name)
{
    return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr;
}

// Appends ".cmm" when the file part of the name has no extension.
void SCM_AddDefaultExtension(char *name, size_t size)
{
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    if (std::strchr(base, '.') == nullptr && base[0] != '\0')
        STR_AppendBounded(name, ".cmm", size);
}

// ---------------------------------------------------------------------------
// Prescan.

void SCM_Prescan(uint32_t lines, int noReturn, int enciphered)
{
    ScriptFrame *f = SCM_CurrentFrame;
    FramePool &pool = SCM_Pool(f);
    pool.records.assign(size_t(lines) + 1, LineRecord{});
    LineRecord *recs = pool.records.data();
    f->lines = recs;
    f->noReturn = uint8_t(noReturn);
    f->enciphered = uint8_t(enciphered);
    if (enciphered)
        f->breakpointsOff = 1;
    f->firstLabel = nullptr;
    f->current = nullptr;
    SCM_ForgetCallTargets();
    FILE_SetDirectory(FILE_DIR_SCRIPT, f->directory);
    SCM_PublishedDirectory = f->directory;

    ConvertOldDialect(pool.text.data(), lines);

    std::vector<LineRecord *> brackets;
    LineRecord *lastLabel = nullptr;
    uint16_t depth = 1;
    uint16_t carried = 0;     // flags carried into a continuation line
    bool inString = false, inBack = false;
    bool continuesComment = false;
    size_t joined = 0;
    const char *text = pool.text.data();

    for (uint32_t n = 0; n < lines; ++n) {
        LineRecord &r = recs[n];
        size_t len = std::strlen(text);
        r.text = text;
        r.depth = depth;
        r.flags = uint16_t(carried & ~SCM_LF_MACRO);
        r.labelLength = 0;
        r.match = nullptr;
        r.nextLabel = nullptr;
        const bool continuation = (carried & SCM_LF_CONT2) != 0;
        text += len + 1;
        if (len == 0) {
            r.kind = SCM_L_NONE;
            r.flags |= SCM_LF_NOSTMT;
            r.commentColumn = 0;
            r.length = 0;
            carried = 0;
            inString = inBack = continuesComment = false;
            joined = 0;
            continue;
        }
        r.kind = continuesComment ? SCM_L_NONE : SCM_L_STATEMENT;
        if (continuesComment)
            r.flags |= SCM_LF_NOSTMT;
        r.commentColumn = int16_t(continuesComment ? 0 : -1);
        r.length = uint16_t(len);
        if (joined + len >= SCM_JOINED_LIMIT)
            AbortWithLine("#scm_errsyntax", n + 1, kLineTooLong);

        const char *s = r.text;
        size_t i = 0;
        bool comment = continuesComment;
        if (!continuation) {
            r.labelLength = LabelLength(s);
            if (r.labelLength != 0) {
                if (lastLabel)
                    lastLabel->nextLabel = &r;
                else
                    f->firstLabel = &r;
                lastLabel = &r;
            }
            i = r.labelLength;
            while (STR_IsBlank(s[i]))
                ++i;
            char c = s[i];
            if (c == '\0' || c == ';' || (c == '/' && s[i + 1] == '/')) {
                r.kind = SCM_L_NONE;
                r.flags |= SCM_LF_NOSTMT;
                r.commentColumn = int16_t(i);
                comment = true;
            } else if (c == '(') {
                r.kind = SCM_L_OPEN;
                size_t j = i + 1;
                if (s[j] == '&') {
                    ++j;
                    if (s[j] == '-') {
                        r.flags |= SCM_LF_EXPAND_OFF;
                        ++j;
                    } else {
                        r.flags |= SCM_LF_EXPAND_ON;
                        if (s[j] == '+')
                            ++j;
                    }
                }
                if (!OnlyComment(s + j))
                    AbortWithLine("#scm_errsyntax", n + 1, kTextAfterBracket);
                brackets.push_back(&r);
                ++depth;
                if (depth >= SCM_BLOCK_DEPTH_LIMIT)
                    AbortWithLine("#scm_nesting", n + 1);
                i = j;
            } else if (c == ')') {
                r.kind = SCM_L_CLOSE;
                if (!OnlyComment(s + i + 1))
                    AbortWithLine("#scm_errsyntax", n + 1, kTextAfterBracket);
                if (brackets.empty()) {
                    SCM_EndScript("");
                    AbortWithLine("#scm_nesting", n + 1);
                }
                --depth;
                r.depth = depth;
                LineRecord *open = brackets.back();
                brackets.pop_back();
                open->match = &r;
                r.match = open;
                i = i + 1;
            } else if (StartsVar(s + i)) {
                r.flags |= SCM_LF_VAR;
            }
        }
        // The rest of the line, character by character.
        for (; !comment && s[i] != '\0'; ++i) {
            char c = s[i];
            if (c == '`' && !inString) {
                inBack = !inBack;
                continue;
            }
            if (inBack)
                continue;
            if (c == '"') {
                inString = !inString;
                continue;
            }
            if (c == '&') {
                r.flags |= SCM_LF_MACRO;
                continue;
            }
            if (inString)
                continue;
            if (c == '\'' && s[i + 1] != '\0' && s[i + 2] == '\'') {
                i += 2;
                continue;
            }
            if ((c == ';' && !((r.flags & SCM_LF_VAR) && !continuation)) || (c == '/' && s[i + 1] == '/')) {
                r.commentColumn = int16_t(i);
                comment = true;
            }
        }
        if (s[len - 1] == '\\') {
            r.flags |= SCM_LF_CONTINUED;
            carried = uint16_t(SCM_LF_CONT2 | SCM_LF_CONT8 | (r.flags & SCM_LF_VAR));
            joined += len;
            continuesComment = comment;
        } else {
            carried = 0;
            inString = inBack = continuesComment = false;
            joined = 0;
        }
        if (f->current == nullptr && r.kind != SCM_L_NONE)
            f->current = &r;
    }
    LineRecord &end = recs[lines];
    end = LineRecord{};
    end.commentColumn = -1;
    end.text = text;
    f->lineCount = lines;
    if (!brackets.empty()) {
        uint32_t line = uint32_t(brackets.back() - recs) + 1;
        SCM_EndScript("");
        AbortWithLine("#scm_nesting", line);
    }
    if (f->current == nullptr)
        f->current = recs;
    PBREAK_BindFrame(f);
    // In single step, and in a step over or out that ends with this frame,
    // the script stays stopped at its first statement.
    if (SCM_StepMode != 0 && SCM_StepComplete(f)) {
        SCM_StepMode = 0;
        SCM_StopRunning();
        return;
    }
    SCM_SetRunning();
}

// ---------------------------------------------------------------------------
// Loading.

void SCM_LoadScript(const char *name, const char *arguments, int noReturn, const char *keyText, bool searchPath)
{
    char path[FILE_PATH_MAX];
    STR_CopyBounded(path, name, sizeof path);
    if (keyText != nullptr)
        SCM_StepMode = 0;
    const uint32_t openFlags = keyText != nullptr ? kOpenEnciphered : kOpenScript;
    FileHandle stream = searchPath ? FILE_OpenInSearchPath(path, openFlags) : FILE_Open(path, openFlags);
    if (stream == -1)
        SCM_AbortFileError();
    struct StreamCloser {
        FileHandle s;
        ~StreamCloser()
        {
            if (s != -1)
                FILE_Close(s);
        }
    } closer{stream};

    static char line[SCM_READ_LINE_MAX + 1];
    int64_t got = 0;
    std::string builtInKey;
    if (keyText == nullptr) {
        // An enciphered file announces itself in its first line; a plain DO
        // reads it with the built-in key.
        got = FILE_ReadLineTrimCR(stream, line, SCM_READ_LINE_MAX);
        if (got >= int64_t(CRYPT_MAGIC_SIZE) &&
            CRYPT_IsScript({reinterpret_cast<const uint8_t *>(line), size_t(got)})) {
            builtInKey = CRYPT_KeyText(CRYPT_DEFAULT_DO_PHRASE, CRYPT_KIND_SCRIPT);
            keyText = builtInKey.c_str();
            closer.s = -1;
            FILE_Close(stream);
            stream = FILE_Open(path, kOpenEnciphered);
            if (stream == -1)
                SCM_AbortFileError();
            closer.s = stream;
        }
        FILE_Seek64(stream, 0);
    }

    ScriptFrame *below = SCM_CurrentFrame;
    ScriptFrame *f = SCM_PushFrame(below);
    LoadGuard guard(below);
    FramePool &pool = SetUpFileFrame(f, name);
    pool.params.Assign(std::string_view(arguments, STR_LengthBounded(arguments, SCM_PARAM_SIZE - 1)));
    pool.argText = arguments;
    f->params = &pool.params;
    f->argText = pool.argText.c_str();

    pool.text.clear();
    int64_t size = FILE_Size64(stream);
    pool.text.reserve(size_t(size > 0 ? size : 0) + 5);
    uint32_t lines = 0;
    if (keyText != nullptr) {
        std::vector<uint8_t> file(size_t(size > 0 ? size : 0));
        if (!file.empty() && FILE_Read(stream, file.data(), int64_t(file.size())) != int64_t(file.size()))
            SCM_AbortFileError();
        std::string plain;
        int result = CRYPT_DecipherScript(file, keyText, plain);
        if (result != CODEC_OK)
            ERR_Abort(CipherErrorKey(result));
        // Lines end at the line-end character; carriage returns are dropped.
        for (char c : plain) {
            if (c == '\n') {
                pool.text.push_back('\0');
                ++lines;
            } else if (c != '\r') {
                pool.text.push_back(c);
            }
        }
        pool.text.push_back('\0');
        ++lines;
        pool.text.insert(pool.text.end(), 3, '\0');
        closer.s = -1;
        if (FILE_Close(stream) != 0)
            SCM_AbortFileError();
        SCM_Prescan(lines, noReturn, 1);
        guard.Done();
        return;
    }
    for (;;) {
        got = FILE_ReadLineTrimCR(stream, line, SCM_READ_LINE_MAX);
        if (got < 0)
            SCM_AbortFileError();
        if (got == 0)
            break;
        size_t len = STR_LengthBounded(line, SCM_READ_LINE_MAX);
        ++lines;
        if (len >= SCM_LINE_LIMIT)
            AbortWithLine("#scm_errsyntax", lines, kLineTooLong);
        pool.text.insert(pool.text.end(), line, line + len);
        pool.text.push_back('\0');
        if (got == int64_t(SCM_READ_LINE_MAX))
            AbortWithLine("#scm_errsyntax", lines, kLineTooLong);
    }
    if (lines == 0) {
        pool.text.push_back('\0');
        lines = 1;
    }
    pool.text.insert(pool.text.end(), 3, '\0');
    closer.s = -1;
    if (FILE_Close(stream) != 0)
        SCM_AbortFileError();
    SCM_Prescan(lines, noReturn, 0);
    guard.Done();
}

void SCM_RunScriptText(const char *text, uint32_t lines, size_t length, void (*callback)(void *), void *arg)
{
    ScriptFrame *below = SCM_CurrentFrame;
    ScriptFrame *f = SCM_PushFrame(below);
    LoadGuard guard(below);
    FramePool &pool = SCM_Pool(f);
    pool.text.assign(text, text + length);
    pool.text.insert(pool.text.end(), 3, '\0');
    f->kind = SCM_K_SCRIPT;
    SCM_MacroScopeChanged(f);
    f->fileName = "()";
    f->directory = "";
    pool.params.Assign({});
    f->params = &pool.params;
    f->argText = "";
    f->lineCount = 0;
    // Breakpoints in the scripts of dialogs and menus only with EMBedded.
    f->breakpointsOff = PBREAK_GetSetupFlag(0) != 0 || PBREAK_GetSetupFlag(1) == 0 ? 1 : 0;
    f->callback = callback;
    f->callbackArg = arg;
    SCM_Prescan(lines == 0 ? 1 : lines, 1, 0);
    guard.Done();
}

void SCM_RunTextAsFile(const char *text, size_t length, const char *name)
{
    ScriptFrame *below = SCM_CurrentFrame;
    ScriptFrame *f = SCM_PushFrame(below);
    LoadGuard guard(below);
    FramePool &pool = SetUpFileFrame(f, name);
    pool.params.Assign({});
    pool.argText.clear();
    f->params = &pool.params;
    f->argText = pool.argText.c_str();
    // The editor's text as the file would be read: lines end at the line
    // end, carriage returns dropped, the same line limits.
    pool.text.clear();
    pool.text.reserve(length + 5);
    uint32_t lines = 0;
    size_t lineLength = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r')
            continue;
        if (c == '\n' || c == '\0') {
            pool.text.push_back('\0');
            ++lines;
            lineLength = 0;
            continue;
        }
        if (++lineLength >= SCM_LINE_LIMIT)
            AbortWithLine("#scm_errsyntax", lines + 1, kLineTooLong);
        pool.text.push_back(c);
    }
    if (lineLength > 0 || lines == 0) {
        pool.text.push_back('\0');
        ++lines;
    }
    pool.text.insert(pool.text.end(), 3, '\0');
    SCM_Prescan(lines, 1, 0);
    guard.Done();
}

LabelLookup SCM_LookupLabel(const char *name, size_t n, ScriptFrame **frame, LineRecord **record)
{
    for (ScriptFrame *f = SCM_CurrentFrame; f > &SCM_Frames[0];) {
        LineRecord *hit = nullptr;
        for (LineRecord *r = f->firstLabel; r != nullptr; r = r->nextLabel) {
            if (r->labelLength != n + 1 || std::strncmp(r->text, name, n) != 0)
                continue;
            if (hit != nullptr)
                return LabelLookup::Twice;
            hit = r;
        }
        if (hit != nullptr) {
            *frame = f;
            *record = hit;
            return LabelLookup::Found;
        }
        do
            --f;
        while (f > &SCM_Frames[0] && f->kind != SCM_K_SCRIPT);
    }
    return LabelLookup::None;
}

void SCM_FindLabel(const char *name, ScriptFrame **frame, LineRecord **record)
{
    switch (SCM_LookupLabel(name, std::strlen(name), frame, record)) {
    case LabelLookup::Found:
        return;
    case LabelLookup::Twice:
        ERR_Abort("#scm_labdbl");
    case LabelLookup::None:
        break;
    }
    ERR_Abort("#scm_labnotfnd");
}

// ---------------------------------------------------------------------------
// DO, RUN, DODECRYPT.

void SCM_DoCommand(uint64_t arg)
{
    const int mode = int(arg);
    // DODECRYPT's pass phrase: the line stays out of every history and log,
    // and the copies made here are wiped whichever way the command ends.
    struct WipedText {
        std::string text;
        ~WipedText()
        {
            volatile char *p = text.data();
            for (size_t i = 0; i < text.size(); ++i)
                p[i] = 0;
        }
    } key, keyText;
    if (mode == 2) {
        CBF_SetCommandState(CBF_STATE_NOT_LOGGED);
        char typed[256];
        CBF_ParseString(" <key> ", typed, sizeof typed, CBF_STR_QUOTES | CBF_STR_REQUIRED);
        key.text = typed;
        volatile char *p = typed;
        for (size_t i = 0; i < sizeof typed; ++i)
            p[i] = 0;
    }
    const bool scriptLevel = SCM_CurrentFrame != &SCM_Frames[0];
    char name[FILE_PATH_MAX];
    name[0] = '\0';
    uint32_t flags = CBF_STR_QUOTES | (scriptLevel && mode == 0 ? 0u : uint32_t(CBF_STR_REQUIRED));
    CBF_SkipBlanks();
    const int argStart = CBF_Cursor();
    CBF_ParseString(" <file> ", name, sizeof name, flags);
    const bool restart = name[0] == '\0';
    if (!restart)
        SCM_AddDefaultExtension(name, sizeof name);
    // A name with wildcards asks for the script, as other file arguments
    // do, and the line runs again with the chosen name. DODECRYPT's line
    // holds the pass phrase: it is never kept for a second run.
    if (!restart && mode != 2 && CBF_IsExecuting() && std::strpbrk(name, "*?") != nullptr)
        FILE_ArgumentDialog(name, argStart, kScriptFileType, 1);
    // The rest of the line is the argument text.
    std::string arguments = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (!restart)
        CBF_ApplyCdPrefix(name, sizeof name);
    const bool fromScript = CBF_ExecutionFlag() == CBF_EXEC_SCRIPT;
    SCM_ExpandTyped(arguments);
    if (mode == 1)
        SCM_EndAllScripts(false);
    std::string file = restart ? std::string(SCM_CurrentFrame->fileName) : std::string(name);
    if (restart) {
        SCM_EndScript("");
    } else if (!fromScript && !SCM_Running) {
        // A typed DO of a file that a stopped script runs ends that script.
        for (;;) {
            bool same = false;
            for (ScriptFrame *f = &SCM_Frames[1]; f <= SCM_CurrentFrame; ++f)
                if (f->kind == SCM_K_SCRIPT && FILE_ComparePaths(f->fileName, file.c_str()) == 0)
                    same = true;
            if (!same)
                break;
            SCM_EndScript("");
            SCM_Running = 0;
        }
    }
    SCM_WaitDeadline = 0;
    if (mode == 2)
        keyText.text = CRYPT_KeyText(key.text.c_str(), CRYPT_KIND_SCRIPT);
    SCM_LoadScript(file.c_str(), arguments.c_str(), fromScript ? 0 : 1, mode == 2 ? keyText.text.c_str() : nullptr,
                   mode != 2 && !SCM_HasDirectoryPart(file.c_str()));
}
