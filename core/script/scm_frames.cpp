// Script frames and the script stack: the fixed array of frames, push and pop
// with their clean-up, the engine's global state, and the functions that
// report the frames (__FILE__, SCRIPTUM.CALLER, SCRIPTUM.ARG).
#include "core/script/scm_internal.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/values/par.h"

#include <cstring>
#include <string>
#include <string_view>

// Frame 0 names no script before SCM_Init. The frames above it are zero
// until pushed: the program's start neither relocates nor touches them.
ScriptFrame SCM_Frames[SCM_FRAMES] = {{.fileName = "", .directory = "", .argText = "", .pool = {}}};
ScriptFrame *SCM_CurrentFrame = &SCM_Frames[0];
uint8_t SCM_Running = 0;
uint32_t SCM_OnTimeDeadline = 0;
uint32_t SCM_StepMode = 0;
ScriptFrame *SCM_StepTarget = nullptr;
uint8_t SCM_ControlStatement = 0;
uint8_t SCM_RefreshRequest = 0;
uint32_t SCM_ScreenMode = 1;
uint8_t SCM_LastReadEof = 0;
uint32_t SCM_WaitDeadline = 0;
void (*SCM_AreaLineHook)(int area, const char *text, bool continued) = nullptr;

namespace {

// Directory and file name of the current script, for the file layer's
// script-directory prefix.
void PublishScriptNames(const ScriptFrame *f)
{
    // Frames of one script share its directory text: a pop back to a frame
    // with the text the file layer was given last changes nothing.
    if (f->directory == SCM_PublishedDirectory)
        return;
    if (std::strcmp(FILE_Directory(FILE_DIR_SCRIPT), f->directory) != 0)
        FILE_SetDirectory(FILE_DIR_SCRIPT, f->directory);
    SCM_PublishedDirectory = f->directory;
}

} // namespace

const char *SCM_PublishedDirectory = nullptr;

void SCM_Init()
{
    // The file layer was started afresh: the streams of the channels are gone.
    SCM_ForgetChannels();
    while (SCM_CurrentFrame != &SCM_Frames[0])
        SCM_PopFrame();
    SCM_LastReadEof = 0;
    SCM_Running = 0;
    SCM_MacroScopeChanged(&SCM_Frames[0]);
    SCM_PublishedDirectory = nullptr;
    ScriptFrame &g = SCM_Frames[0];
    SCM_ClearFrameEvents();
    g.pool.reset();
    g.kind = SCM_K_GLOBAL;
    g.macroLock = 0;
    g.explicitMode = 0;
    g.running = 0;
    g.noReturn = 1;
    g.enciphered = 0;
    g.handlerTarget = 0;
    g.breakpointsOff = PBREAK_GetSetupFlag(0);
    g.fileName = "";
    g.directory = "";
    g.params = nullptr;
    g.argText = "";
    g.lines = g.firstLabel = g.current = nullptr;
    g.macros = nullptr;
    g.eventMask = 0;
    g.lineCount = 0;
    g.repeatCount = 0;
    g.callback = nullptr;
    g.callbackArg = nullptr;
    g.savedModule = nullptr;
    SCM_StepMode = 0;
    SCM_StepTarget = nullptr;
    SCM_ScreenMode = 1;
    SCM_WaitDeadline = 0;
    SCM_OnTimeDeadline = 0;
    PublishScriptNames(&g);
    PBREAK_Reset();
    PBREAK_BindFrame(&g);
}

namespace {

// Pools of popped frames that held no script text, emptied, for the next
// frames: a subroutine call then allocates nothing for its arguments and
// macros.
constexpr size_t kSparePools = 16;
// Macro records a spare pool keeps, and the value bytes each may keep.
constexpr size_t kSpareMacros = 16;
constexpr size_t kSpareValueBytes = 256;
std::vector<std::unique_ptr<FramePool>> g_sparePools;

void ReleasePool(ScriptFrame *f)
{
    if (!f->pool)
        return;
    FramePool &p = *f->pool;
    if (p.text.capacity() != 0 || p.records.capacity() != 0 || !p.cacheChunks.empty() ||
        g_sparePools.size() >= kSparePools) {
        f->pool.reset();
        return;
    }
    p.fileName.clear();
    p.directory.clear();
    p.params.Reset();
    p.argText.clear();
    // Most subroutine frames index no macros and hold no handlers: an
    // empty container is left as it is.
    if (!p.macroIndex.empty())
        p.macroIndex.clear();
    // The macro records stay for the next frame to take again, but not a
    // long list of them, nor long values.
    if (p.macroRecords > kSpareMacros) {
        p.macros.clear();
        p.macroRecords = 0;
    } else {
        for (MacroRecord *m = f->macros; m != nullptr; m = m->next)
            if (m->value.capacity() > kSpareValueBytes)
                std::string().swap(m->value);
    }
    p.macroCount = 0;
    if (!p.handlers.empty())
        p.handlers.clear();
    p.lastFrame = int(f - SCM_Frames);
    g_sparePools.push_back(std::move(f->pool));
}

} // namespace

uint32_t SCM_FrameVersion[SCM_FRAMES];

void SCM_MacroScopeChanged(const ScriptFrame *f)
{
    for (const ScriptFrame *g = f; g <= SCM_CurrentFrame || g == f; ++g)
        SCM_FrameVersion[g - SCM_Frames] = ++SCM_MacroEpoch;
}

namespace {

// Versions reached by a change from a version, in a table of recent
// steps: the key is the version before, the frame's index and the change
// ('G' subroutine level, 'C' or 'P' a public or private macro); the record
// the change created and its name must be the same as well. A step that
// meets another in its row replaces it, which only costs a new version.
struct VersionStep {
    uint64_t key = 0;
    const MacroRecord *record = nullptr;
    uint32_t version = 0;
    uint8_t nameLength = 0;
    char name[SCM_MACRO_NAME_MAX + 1] = {}; // with the leading '&'
};
static_assert(SCM_MACRO_NAME_MAX + 1 <= 255);

// Whether a step's name is the given one (names are short: a loop beats a
// library call).
bool SameName(const VersionStep &step, std::string_view name)
{
    if (step.nameLength != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (step.name[i] != name[i])
            return false;
    return true;
}
constexpr size_t kVersionSteps = 1024;
VersionStep g_versionSteps[kVersionSteps];

uint32_t StepVersion(const ScriptFrame *f, char change, const MacroRecord *record)
{
    const uint64_t key = uint64_t(SCM_FrameVersion[f - SCM_Frames]) << 32 | uint64_t(f - SCM_Frames) << 8 |
                         uint8_t(change);
    const std::string_view name = record != nullptr ? std::string_view(record->name) : std::string_view();
    VersionStep &step = g_versionSteps[(key * 0x9E3779B97F4A7C15ull) >> 54];
    if (step.version != 0 && step.key == key && step.record == record && SameName(step, name))
        return step.version;
    step.key = key;
    step.record = record;
    // A name longer than a step holds is not kept: its step is not matched.
    if (name.size() > sizeof step.name) {
        step.version = 0;
        return ++SCM_MacroEpoch;
    }
    if (!name.empty())
        std::memcpy(step.name, name.data(), name.size());
    step.nameLength = uint8_t(name.size());
    step.version = ++SCM_MacroEpoch;
    return step.version;
}

} // namespace

// The steps below first ask the frame's pool or the macro record for the
// step it made last: a subroutine called again in the same frame from the
// same version, or a record of a spare pool taken again under its name,
// finds its version there without the table.

uint32_t SCM_SubroutineStep(ScriptFrame *f)
{
    FramePool &pool = *f->pool;
    const int index = int(f - SCM_Frames);
    pool.stepFrom = SCM_FrameVersion[index];
    pool.stepFrame = index;
    pool.stepTo = StepVersion(f, 'G', nullptr);
    return pool.stepTo;
}

uint32_t SCM_MacroStep(const ScriptFrame *f, MacroRecord *m)
{
    const int index = int(f - SCM_Frames);
    m->stepFrom = SCM_FrameVersion[index];
    m->stepFrame = uint16_t(index);
    m->stepPrivate = m->isPrivate;
    m->stepTo = StepVersion(f, m->isPrivate ? 'P' : 'C', m);
    return m->stepTo;
}

FramePool &SCM_NewPool(ScriptFrame *frame)
{
    // A loop that calls a subroutine alternates between frames at two
    // indexes (its block and the subroutine): a frame takes the pool that
    // the last frame at its index left, of the newest two spare ones, and
    // finds its macro records named and its version steps kept there. A
    // single spare pool of another index is left for that index while it
    // may come back.
    const int index = int(frame - SCM_Frames);
    const size_t n = g_sparePools.size();
    if (n != 0 && g_sparePools[n - 1]->lastFrame == index) {
        frame->pool = std::move(g_sparePools[n - 1]);
        g_sparePools.pop_back();
    } else if (n >= 2 && g_sparePools[n - 2]->lastFrame == index) {
        frame->pool = std::move(g_sparePools[n - 2]);
        g_sparePools[n - 2] = std::move(g_sparePools[n - 1]);
        g_sparePools.pop_back();
    } else if (n >= 2) {
        frame->pool = std::move(g_sparePools[n - 1]);
        g_sparePools.pop_back();
    } else {
        frame->pool = std::make_unique<FramePool>();
    }
    return *frame->pool;
}

ScriptFrame *SCM_PushFrame(const ScriptFrame *templ)
{
    if (SCM_CurrentFrame == &SCM_Frames[SCM_FRAMES - 1])
        ERR_Abort("#scm_stackov");
    ScriptFrame *below = SCM_CurrentFrame;
    ScriptFrame *f = below + 1;
    // Copy every field but the pool, which stays with its owner.
    f->pool.reset();
    f->kind = templ->kind;
    f->explicitMode = templ->explicitMode;
    f->enciphered = templ->enciphered;
    f->breakpointsOff = templ->breakpointsOff;
    f->fileName = templ->fileName;
    f->directory = templ->directory;
    f->params = templ->params;
    f->argText = templ->argText;
    f->lines = templ->lines;
    f->firstLabel = templ->firstLabel;
    f->current = templ->current;
    f->lineCount = templ->lineCount;
    f->repeatCount = templ->repeatCount;
    f->macroLock = 0;
    f->noReturn = 0;
    f->handlerTarget = 0;
    f->macros = nullptr;
    f->handlers = nullptr;
    f->callback = nullptr;
    f->callbackArg = nullptr;
    f->savedModule = nullptr;
    f->eventMask = below->eventMask;
    f->running = SCM_Running;
    // Lookups from the new frame find what they find from the one below.
    SCM_FrameVersion[f - SCM_Frames] = SCM_FrameVersion[below - SCM_Frames];
    SCM_CurrentFrame = f;
    // A subroutine whose label lies in a calling script runs that script's lines.
    if (f->lines != PBREAK_BoundLines)
        PBREAK_FollowFrame(f);
    return f;
}

void SCM_PopFrame()
{
    ScriptFrame *f = SCM_CurrentFrame;
    if (f == &SCM_Frames[0])
        return;
    void (*callback)(void *) = f->callback;
    void *callbackArg = f->callbackArg;
    const bool scriptFrame = f->kind == SCM_K_SCRIPT;
    // Most frames (blocks, loops, subroutine calls) hold no handler and are
    // the target of none: nothing to clear.
    if (f->handlers != nullptr || f->handlerTarget != 0)
        SCM_ClearFrameEvents();
    ReleasePool(f);
    f->macros = nullptr;
    f->params = nullptr;
    f->lines = f->firstLabel = f->current = nullptr;
    f->callback = nullptr;
    // A script's directory text goes with its frame.
    if (scriptFrame)
        SCM_PublishedDirectory = nullptr;
    SCM_CurrentFrame = f - 1;
    // Blocks, loops and subroutine calls go back to the directory of their
    // own script, mostly the one published.
    if (SCM_CurrentFrame->directory != SCM_PublishedDirectory)
        PublishScriptNames(SCM_CurrentFrame);
    if (SCM_CurrentFrame->running == 0) {
        SCM_Running = 0;
        SCM_StepMode = 0;
    }
    if (scriptFrame)
        PBREAK_BindFrame(SCM_CurrentFrame);
    else if (SCM_CurrentFrame->lines != PBREAK_BoundLines)
        PBREAK_FollowFrame(SCM_CurrentFrame);
    if (callback != nullptr)
        callback(callbackArg);
}

void SCM_SetFrameResult(const char *text)
{
    ScriptFrame *f = SCM_CurrentFrame;
    if (f == &SCM_Frames[0] || f->params == nullptr)
        return;
    f->params->Assign(std::string_view(text, STR_LengthBounded(text, SCM_PARAM_SIZE - 1)));
}

int SCM_CountFrames(int mode)
{
    int n = 0;
    for (ScriptFrame *f = &SCM_Frames[1]; f <= SCM_CurrentFrame; ++f) {
        if (f->enciphered)
            continue;
        if (mode == 0) {
            n += f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB;
            continue;
        }
        bool doneBody = f->kind == SCM_K_WHILE_DONE || f->kind == SCM_K_RPT_DONE || f->kind == SCM_K_IF_DONE ||
                        f->kind == SCM_K_ELSE_DONE || f->kind == SCM_K_ELSEIF_RUN;
        bool belowBlock = f < SCM_CurrentFrame && (f + 1)->kind == SCM_K_BLOCK;
        n += !(doneBody && belowBlock);
    }
    return n;
}

bool SCM_GlobalFrameCurrent() { return SCM_CurrentFrame == &SCM_Frames[0]; }
const char *SCM_ScriptFileName() { return SCM_CurrentFrame->fileName; }
const char *SCM_ScriptDirectory() { return SCM_CurrentFrame->directory; }
int SCM_RunState()
{
    if (SCM_Running)
        return 2;
    return SCM_CurrentFrame != &SCM_Frames[0] ? 1 : 0;
}
bool SCM_HaltedAtBreakpoint() { return PBREAK_GetHaltState() == 1; }

// ---------------------------------------------------------------------------
// Parameter texts.

void ParamText::Make()
{
    text_.clear();
    for (const ParamPiece &p : pieces_) {
        if (p.length != 0) {
            text_.append(pieceText_.data() + p.start, p.length);
            continue;
        }
        char digits[32];
        const int n = CONV_Dec64TextMark(digits, p.number);
        text_.append(digits, size_t(n < 0 ? 0 : n));
    }
    lazy_ = false;
    if (pendingArguments != nullptr) {
        pendingArguments->assign(text_);
        pendingArguments = nullptr;
    }
}

void ParamText::Assign(std::string_view text)
{
    // A call's argument text that waits for the pieces is made first.
    if (lazy_ && pendingArguments != nullptr)
        Make();
    pendingArguments = nullptr;
    lazy_ = false;
    text_.clear();
    text_.append(text.data(), text.size());
}

void ParamText::Reset()
{
    pendingArguments = nullptr;
    lazy_ = false;
    text_.clear();
}

void ParamText::AddText(const char *text, size_t length)
{
    if (length == 0)
        return;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '"' || text[i] == '`' || text[i] == '\0')
            plain_ = false;
    // Text next to text is one piece: a word never spans two.
    if (!pieces_.empty() && pieces_.back().length != 0)
        pieces_.back().length += uint32_t(length);
    else
        pieces_.push_back({0, uint32_t(pieceText_.size()), uint32_t(length)});
    pieceText_.insert(pieceText_.end(), text, text + length);
}

void ParamText::TakePieces(ParamText &from)
{
    if (lazy_ && pendingArguments != nullptr)
        Make();
    pendingArguments = nullptr;
    pieceText_.swap(from.pieceText_);
    pieces_.swap(from.pieces_);
    plain_ = from.plain_;
    lazy_ = true;
}

int ParamText::Words(int count, ParamWord *out) const
{
    if (!plain_)
        return 0;
    const size_t n = pieces_.size();
    size_t p = 0, o = 0;
    // Moves to the next character that is not a blank; false at the end.
    auto skipBlanks = [&] {
        for (; p < n; ++p, o = 0) {
            const ParamPiece &piece = pieces_[p];
            if (piece.length == 0)
                return true;
            const char *t = pieceText_.data() + piece.start;
            while (o < piece.length && STR_IsBlank(t[o]))
                ++o;
            if (o < piece.length)
                return true;
        }
        return false;
    };
    for (int k = 0; k < count; ++k) {
        if (!skipBlanks()) {
            out[k] = {false, 0, "", 0};
            continue;
        }
        const ParamPiece &piece = pieces_[p];
        if (piece.length == 0) {
            // A number stands alone when a blank or the end follows it.
            if (p + 1 < n) {
                const ParamPiece &next = pieces_[p + 1];
                if (next.length == 0 || !STR_IsBlank(pieceText_[next.start]))
                    return 0;
            }
            out[k] = {true, piece.number, nullptr, 0};
            ++p;
            o = 0;
            continue;
        }
        const char *t = pieceText_.data() + piece.start;
        const size_t start = o;
        while (o < piece.length && !STR_IsBlank(t[o]))
            ++o;
        // A word that runs into the number behind the text is made of both.
        if (o == piece.length && p + 1 < n)
            return 0;
        out[k] = {false, 0, t + start, o - start};
    }
    return skipBlanks() ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Words of the parameter buffer.

namespace {

// Walks the words of text; calls take(word) for each until it returns false.
template <typename Fn> void ForEachWord(const std::string &text, Fn take)
{
    size_t i = 0, n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= n)
            return;
        std::string word;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        word += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text[i++];
            }
        } else {
            while (i < n && text[i] != ' ' && text[i] != '\t')
                word += text[i++];
        }
        if (!take(word))
            return;
    }
}

void SetString(ParValue *result, const char *text)
{
    size_t n = STR_LengthBounded(text, PAR_STRING_MAX);
    std::memcpy(result->s, text, n);
    result->s[n] = '\0';
}

// The frame reached after passing level frames of kind 1 or 2; null when the
// walk meets an enciphered frame or the stack ends.
ScriptFrame *CallerFrame(int64_t level)
{
    if (level < 0 || SCM_CurrentFrame == &SCM_Frames[0])
        return nullptr;
    ScriptFrame *f = SCM_CurrentFrame;
    while (level > 0) {
        if (f->enciphered || f == &SCM_Frames[1])
            return nullptr;
        if (f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB)
            --level;
        --f;
    }
    return f == &SCM_Frames[0] || f->enciphered ? nullptr : f;
}

} // namespace

void FCT_FileName(ParValue *result, const ParValue *const *)
{
    SetString(result, SCM_CurrentFrame->fileName);
}

void FCT_LineNumber(ParValue *result, const ParValue *const *)
{
    const ScriptFrame *f = SCM_CurrentFrame;
    result->i = f->current ? SCM_LineIndex(f, f->current) + 1 : 0;
}

void FCT_CallerFile(ParValue *result, const ParValue *const *args)
{
    ScriptFrame *f = CallerFrame(args[0]->i);
    SetString(result, f ? f->fileName : "");
}

void FCT_CallerLine(ParValue *result, const ParValue *const *args)
{
    ScriptFrame *f = CallerFrame(args[0]->i);
    result->i = f && f->current ? SCM_LineIndex(f, f->current) : 0;
}

void FCT_ArgSize(ParValue *result, const ParValue *const *)
{
    const ScriptFrame *f = SCM_CurrentFrame;
    int64_t n = 0;
    if (f != &SCM_Frames[0] && f->params != nullptr)
        ForEachWord(f->params->Text(), [&](const std::string &) {
            ++n;
            return true;
        });
    result->i = n;
}

void FCT_Arg(ParValue *result, const ParValue *const *args)
{
    const ScriptFrame *f = SCM_CurrentFrame;
    int64_t want = args[0]->i;
    std::string found;
    if (f != &SCM_Frames[0] && f->params != nullptr && want >= 0 && want <= 99) {
        int64_t i = 0;
        ForEachWord(f->params->Text(), [&](const std::string &w) {
            if (i++ == want) {
                found = w;
                return false;
            }
            return true;
        });
    }
    SetString(result, found.c_str());
}

int SCM_LogDepth(bool withBlocks)
{
    int depth = 0;
    for (ScriptFrame *f = &SCM_Frames[1]; f <= SCM_CurrentFrame; ++f) {
        const bool call = f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB;
        if (call || (withBlocks && f->kind != SCM_K_GLOBAL))
            ++depth;
    }
    return depth;
}
