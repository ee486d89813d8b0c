// Script breakpoints: the global list with its quick slot, binding to the
// line records of a frame, the hit test of the run loop, and the PBREAK
// command family that creates, changes and removes them. Windows and
// dialogs change breakpoints only through PBREAK command lines, so every
// change can also be typed, logged and stored.
#include "core/script/pbreak.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/pbreak_dialogs.h"
#include "core/script/scm_internal.h"
#include "core/values/par.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

PtrVector PBREAK_List = PTRVEC_EMPTY;
uint32_t PBREAK_ListRevision = 0;
const LineRecord *PBREAK_BoundLines = nullptr;
uint32_t PBREAK_PositionRevision = 0;
uint32_t PBREAK_StateRevision = 0;

namespace {

// Flags that make two ordinary breakpoints the same (position and mode).
constexpr uint32_t kDuplicateMask = 0x0072FFFF;
// Option values at or above this bit go into the breakpoint's flags, the
// others into the request (DIALOG).
constexpr uint32_t kFlagOptionBits = 0x0FFF0000;
constexpr uint32_t kRequestDialog = 0x1;
// The file type of script files for file arguments.
constexpr uint32_t kScriptFileType = 5;

uint32_t g_lastId = 0;
uint32_t g_haltState = 0;
uint8_t g_setup[2] = {0, 0};  // AllBpOff, EMBedded
// Counted up whenever a breakpoint's bound line may change or a record is
// added or removed: the hit index is built again after any of these.
uint64_t g_bindGeneration = 0;

bool AllOff() { return g_setup[0] != 0; }
bool LowByteValid(uint32_t flags) { return (flags & 0xFF) == 1; }

// Paths compare equal as given, or once both are resolved against the
// working directory (a script named "t.cmm" and a breakpoint in "./t.cmm").
bool SamePath(const char *a, const char *b)
{
    if (FILE_ComparePaths(a, b) == 0)
        return true;
    if (a[0] == '(' || b[0] == '(' || a[0] == '\0' || b[0] == '\0')
        return false;
    char ra[FILE_PATH_MAX], rb[FILE_PATH_MAX];
    const char *base = FILE_Directory(FILE_DIR_WORKING);
    if (FILE_ResolvePathIn(ra, a, base) != 0 || FILE_ResolvePathIn(rb, b, base) != 0)
        return false;
    return FILE_ComparePaths(ra, rb) == 0;
}

bool HasScript(const ScriptFrame *frame) { return frame != nullptr && frame->kind != SCM_K_GLOBAL; }

bool Executable(const LineRecord &r) { return (r.flags & SCM_LF_NOSTMT) == 0; }

// Binds one record to the frame's lines; true when the binding changed.
bool BindOne(ScriptBreakpoint *bp, const ScriptFrame *frame)
{
    ++g_bindGeneration;
    const LineRecord *oldBound = bp->boundLine;
    const uint32_t oldLine = bp->line;
    const uint32_t oldFlags = bp->flags;
    if (!(bp->flags & PBREAK_F_VALID)) {
        bp->boundLine = nullptr;
        return oldBound != nullptr;
    }
    const uint32_t i = (bp->flags & PBREAK_F_LINE) && bp->setLine > 0 ? bp->setLine - 1 : 0;
    bp->flags &= ~PBREAK_F_NOTEXEC;
    const bool ownFile = (bp->flags & PBREAK_F_FILE) && !(bp->flags & PBREAK_F_ANYFILE);
    const uint32_t lines = frame != nullptr && frame->lines != nullptr ? frame->lineCount : 0;
    bp->boundLine = nullptr;
    if (i < lines) {
        if (!ownFile || (frame->fileName[0] != '\0' && SamePath(bp->file, frame->fileName))) {
            uint32_t j = i;
            while (j > 0 && (frame->lines[j].flags & SCM_LF_CONT2))
                --j;
            while (j < lines && !Executable(frame->lines[j]))
                ++j;
            if (j == lines) {
                j = lines - 1;
                bp->flags |= PBREAK_F_NOTEXEC;
            }
            bp->boundLine = &frame->lines[j];
            bp->line = j + 1;
        }
    } else if (ownFile && frame != nullptr && frame->fileName[0] != '\0' && SamePath(bp->file, frame->fileName)) {
        bp->flags |= PBREAK_F_NOTEXEC;
    }
    return bp->boundLine != oldBound || bp->line != oldLine || bp->flags != oldFlags;
}

// Position matching of Delete and Enable/Disable.
bool Matches(const ScriptBreakpoint *bp, uint32_t mask, uint32_t line, const char *file, bool forDelete)
{
    const uint32_t m = bp->flags & mask;
    if (!(m & PBREAK_F_VALID))
        return false;
    const bool byLine = (m & PBREAK_F_LINE) != 0;
    const bool byFile = (m & PBREAK_F_FILE) != 0;
    if (byLine && bp->line != line)
        return false;
    if (byFile && (file == nullptr || file[0] == '\0' || !SamePath(bp->file, file)))
        return false;
    return byLine || byFile || !forDelete;
}

void ClearQuickSlot()
{
    ScriptBreakpoint *q = PBREAK_QuickSlot();
    ++g_bindGeneration;
    q->id = 0;
    q->flags = 0;
    q->boundLine = nullptr;
}

// Removes element i: the quick slot is cleared, any other freed.
void RemoveAt(uint32_t i)
{
    ++g_bindGeneration;
    if (i == 0)
        ClearQuickSlot();
    else
        PTRVEC_EraseRange(&PBREAK_List, i, 1);
    ++PBREAK_ListRevision;
}

void SetPosition(ScriptBreakpoint *bp, uint32_t flags, uint32_t line, const char *file)
{
    ++g_bindGeneration;
    if (flags & PBREAK_F_LINE) {
        bp->line = bp->setLine = line;
        bp->boundLine = nullptr;
        if (line == 0)
            bp->flags &= ~PBREAK_F_LINE;
    }
    if (flags & PBREAK_F_FILE) {
        if (file != nullptr && file[0] != '\0')
            STR_CopyBounded(bp->file, file, sizeof bp->file);
        else
            bp->flags &= ~PBREAK_F_FILE;
    }
}

} // namespace

ScriptBreakpoint *PBREAK_At(uint32_t index)
{
    return index < PBREAK_List.count ? static_cast<ScriptBreakpoint *>(PBREAK_List.items[index]) : nullptr;
}

ScriptBreakpoint *PBREAK_QuickSlot()
{
    if (PBREAK_List.count == 0) {
        ++g_bindGeneration;
        PBREAK_List.ownsElements = 1;
        auto slot = std::make_unique<ScriptBreakpoint>();
        if (PTRVEC_Append(&PBREAK_List, slot.get()))
            slot.release();
    }
    return PBREAK_At(0);
}

ScriptBreakpoint *PBREAK_Add(ScriptFrame *frame, uint32_t flags, uint32_t line, const char *file)
{
    if (AllOff())
        return nullptr;
    if ((flags & 0xFF) == 0) {
        if (flags & PBREAK_F_QUICK) {
            ClearQuickSlot();
            ++PBREAK_StateRevision;
        }
        return nullptr;
    }
    if (!LowByteValid(flags))
        return nullptr;
    ScriptBreakpoint scratch;
    scratch.flags = flags;
    SetPosition(&scratch, flags, line, file);
    if (HasScript(frame))
        BindOne(&scratch, frame);
    if (flags & PBREAK_F_QUICK) {
        ScriptBreakpoint *q = PBREAK_QuickSlot();
        ++g_bindGeneration;
        *q = scratch;
        q->id = ++g_lastId;
        ++PBREAK_StateRevision;
        return q;
    }
    for (uint32_t i = 1; i < PBREAK_List.count; ++i) {
        const ScriptBreakpoint *bp = PBREAK_At(i);
        if ((bp->flags & kDuplicateMask) != (scratch.flags & kDuplicateMask))
            continue;
        if ((scratch.flags & PBREAK_F_LINE) && bp->line != scratch.line)
            continue;
        if ((scratch.flags & PBREAK_F_FILE) && !SamePath(bp->file, scratch.file))
            continue;
        std::string warning =
            "!!Same scriptum breakpoint for line " + std::to_string(scratch.line) + ". not added twice!";
        MSG_ShowWarning(warning.c_str());
        return nullptr;
    }
    // When memory for the record cannot be had, nothing is added.
    auto bp = std::make_unique<ScriptBreakpoint>(scratch);
    ++g_bindGeneration;
    if (!PTRVEC_Append(&PBREAK_List, bp.get()))
        return nullptr;
    bp->id = ++g_lastId;
    ++PBREAK_ListRevision;
    return bp.release();
}

ScriptBreakpoint *PBREAK_Edit(ScriptFrame *frame, uint32_t id, uint32_t flags, uint32_t line, const char *file,
                              int64_t count)
{
    if (id == 0 || AllOff())
        return nullptr;
    ScriptBreakpoint *bp = nullptr;
    for (uint32_t i = 0; i < PBREAK_List.count && bp == nullptr; ++i)
        if (PBREAK_At(i)->id == id)
            bp = PBREAK_At(i);
    if (bp == nullptr)
        return nullptr;
    bp->flags = (bp->flags & PBREAK_F_QUICK) | flags;
    if (flags & PBREAK_F_VALID) {
        SetPosition(bp, flags, line, file);
        if (HasScript(frame))
            BindOne(bp, frame);
    }
    if ((flags & PBREAK_F_COUNT) && count >= 0)
        bp->count = uint32_t(count);
    ++PBREAK_PositionRevision;
    return bp;
}

void PBREAK_Delete(uint32_t mask, uint32_t line, const char *file)
{
    if (AllOff())
        return;
    if ((mask & 0xFF) == 0) {
        PBREAK_Reset();
        return;
    }
    for (uint32_t i = PBREAK_List.count; i-- > 0;)
        if (Matches(PBREAK_At(i), mask, line, file, true))
            RemoveAt(i);
}

void PBREAK_EnableDisable(bool enable, uint32_t mask, uint32_t line, const char *file)
{
    if (AllOff())
        return;
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        ScriptBreakpoint *bp = PBREAK_At(i);
        if (!Matches(bp, mask, line, file, false))
            continue;
        if (enable)
            bp->flags &= ~PBREAK_F_DISABLED;
        else
            bp->flags |= PBREAK_F_DISABLED;
        ++PBREAK_StateRevision;
    }
}

void PBREAK_Reset()
{
    ++g_bindGeneration;
    ++PBREAK_ListRevision;
    g_lastId = 0;
    PTRVEC_Destroy(&PBREAK_List);
    PBREAK_QuickSlot();
    g_haltState = 0;
}

void PBREAK_RemoveByFlag(uint32_t flag)
{
    for (uint32_t i = PBREAK_List.count; i-- > 0;)
        if (PBREAK_At(i)->flags & flag)
            RemoveAt(i);
}

void PBREAK_BindFrame(ScriptFrame *frame)
{
    PBREAK_BoundLines = frame != nullptr ? frame->lines : nullptr;
    if (AllOff())
        return;
    bool changed = false;
    for (uint32_t i = 0; i < PBREAK_List.count; ++i)
        changed = BindOne(PBREAK_At(i), frame) || changed;
    if (changed)
        ++PBREAK_PositionRevision;
}

void PBREAK_FollowFrame(ScriptFrame *frame)
{
    if (frame->lines != PBREAK_BoundLines)
        PBREAK_BindFrame(frame);
}

namespace {

// The breakpoints of each line of the frame bound last, so that the test
// before every record looks only at the breakpoints of that record: for
// line i the entries from start[i] up to start[i + 1], in list order.
// Built again when the list or a binding changed, or for another frame.
struct HitIndex {
    uint64_t generation = ~uint64_t(0);
    const LineRecord *lines = nullptr;
    uint32_t lineCount = 0;
    std::vector<uint32_t> start;
    std::vector<ScriptBreakpoint *> entries;
};
HitIndex g_hitIndex;
// What the run loop's test before every statement reads of the index: the
// indexed lines, their count (with the end record) and the start table.
struct HitFast {
    uint64_t generation = ~uint64_t(0);
    uintptr_t lines = 0;
    size_t count = 0;
    const uint32_t *start = nullptr;
};
HitFast g_hitFast;

void BuildHitIndex(const ScriptFrame *frame)
{
    HitIndex &x = g_hitIndex;
    // The end record after the last line can be a current record too.
    const uint32_t n = frame->lineCount + 1;
    x.generation = g_bindGeneration;
    x.lines = frame->lines;
    x.lineCount = n;
    x.start.assign(n + 1, 0);
    x.entries.clear();
    auto slotOf = [&](const ScriptBreakpoint *bp) -> int64_t {
        if (bp->boundLine == nullptr || bp->boundLine < frame->lines || bp->boundLine >= frame->lines + n)
            return -1;
        return bp->boundLine - frame->lines;
    };
    for (uint32_t i = 0; i < PBREAK_List.count; ++i)
        if (const int64_t at = slotOf(PBREAK_At(i)); at >= 0)
            ++x.start[size_t(at) + 1];
    for (uint32_t i = 0; i < n; ++i)
        x.start[i + 1] += x.start[i];
    x.entries.resize(x.start[n]);
    std::vector<uint32_t> fill(x.start.begin(), x.start.end() - 1);
    for (uint32_t i = 0; i < PBREAK_List.count; ++i)
        if (const int64_t at = slotOf(PBREAK_At(i)); at >= 0)
            x.entries[fill[size_t(at)]++] = PBREAK_At(i);
    g_hitFast = HitFast{.generation = x.generation, .lines = reinterpret_cast<uintptr_t>(x.lines), .count = n,
                        .start = x.start.data()};
}

// The hit rules for one breakpoint met at the current record; true when it
// stops the script.
bool HitOne(ScriptBreakpoint *bp)
{
    if ((bp->flags & (PBREAK_F_DISABLED | PBREAK_F_NOTEXEC)) || !(bp->flags & PBREAK_F_VALID))
        return false;
    ++PBREAK_StateRevision;
    if (bp->flags & PBREAK_F_PASSONCE) {
        bp->flags &= ~PBREAK_F_PASSONCE;
        return false;
    }
    if (bp->flags & PBREAK_F_COUNT) {
        ++bp->count;
        return false;
    }
    return true;
}

bool NoBreakpoints()
{
    return PBREAK_List.count == 0 || (PBREAK_List.count == 1 && PBREAK_At(0)->flags == 0);
}

// In single step the step itself stops the script; a TEMPORARY breakpoint
// goes at the first stop or the first line tested in it.
bool FinishHit(bool stop)
{
    if (stop || SCM_StepMode == 1)
        PBREAK_RemoveByFlag(PBREAK_F_TEMPORARY);
    return stop && SCM_StepMode != 1;
}

} // namespace

bool PBREAK_HitTestWalk(ScriptFrame *frame)
{
    if (NoBreakpoints())
        return false;
    if (AllOff() || frame->breakpointsOff || frame->current == nullptr)
        return false;
    bool stop = false;
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        ScriptBreakpoint *bp = PBREAK_At(i);
        if (bp->boundLine == frame->current && HitOne(bp))
            stop = true;
    }
    return FinishHit(stop);
}

namespace {

[[gnu::noinline]] bool HitTestThroughIndex(ScriptFrame *frame)
{
    if (AllOff() || frame->breakpointsOff || frame->current == nullptr)
        return false;
    const LineRecord *current = frame->current;
    if (frame->lines == nullptr || current < frame->lines || current > frame->lines + frame->lineCount)
        return PBREAK_HitTestWalk(frame);
    HitIndex &x = g_hitIndex;
    if (x.generation != g_bindGeneration || x.lines != frame->lines || x.lineCount != frame->lineCount + 1)
        BuildHitIndex(frame);
    const size_t at = size_t(current - frame->lines);
    bool stop = false;
    for (uint32_t k = x.start[at]; k < x.start[at + 1]; ++k)
        if (x.entries[k]->boundLine == current && HitOne(x.entries[k]))
            stop = true;
    return FinishHit(stop);
}

} // namespace

bool PBREAK_HitTest(ScriptFrame *frame)
{
    // Runs before every statement: without breakpoints (the list holds at
    // most the empty quick slot) there is nothing to find or change.
    if (NoBreakpoints())
        return false;
    // A line of the indexed lines without a breakpoint of its own: nothing
    // stops and nothing changes there (outside single step, where the first
    // line tested removes TEMPORARY breakpoints). The index maps line records
    // to the breakpoints bound to them, so it serves every frame that runs
    // these lines.
    const HitFast &x = g_hitFast;
    const uintptr_t lines = reinterpret_cast<uintptr_t>(frame->lines);
    // A current record before the lines (or none) wraps to a large index.
    const size_t at = (reinterpret_cast<uintptr_t>(frame->current) - lines) / sizeof(LineRecord);
    if (lines == x.lines && at < x.count && x.generation == g_bindGeneration && x.start[at] == x.start[at + 1] &&
        SCM_StepMode != 1 && lines != 0)
        return false;
    return HitTestThroughIndex(frame);
}

void PBREAK_SkipOnceAtCurrentLine(ScriptFrame *frame)
{
    if (AllOff() || frame->current == nullptr)
        return;
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        ScriptBreakpoint *bp = PBREAK_At(i);
        if ((bp->flags & PBREAK_F_VALID) && !(bp->flags & PBREAK_F_COUNT) && bp->boundLine == frame->current)
            bp->flags |= PBREAK_F_PASSONCE;
    }
}

ScriptBreakpoint *PBREAK_FindAtLineMarker(const ScriptFrame *frame, uint32_t index, uint16_t *marker)
{
    if (AllOff() || frame->lines == nullptr || index >= frame->lineCount)
        return nullptr;
    const LineRecord *line = &frame->lines[index];
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        ScriptBreakpoint *bp = PBREAK_At(i);
        if (!(bp->flags & PBREAK_F_VALID) || bp->boundLine != line)
            continue;
        if (marker != nullptr) {
            if ((bp->flags & (PBREAK_F_DISABLED | PBREAK_F_NOTEXEC)) || frame->breakpointsOff)
                *marker = PBREAK_MARK_INACTIVE;
            else
                *marker = (bp->flags & PBREAK_F_COUNT) ? PBREAK_MARK_COUNT : PBREAK_MARK_NORMAL;
        }
        return bp;
    }
    return nullptr;
}

ScriptBreakpoint *PBREAK_FindAtLine(const ScriptFrame *frame, uint32_t index)
{
    if (AllOff() || frame->lines == nullptr || index >= frame->lineCount)
        return nullptr;
    while (index > 0 && (frame->lines[index].flags & SCM_LF_CONT2))
        --index;
    while (index + 1 < frame->lineCount && !Executable(frame->lines[index]))
        ++index;
    return PBREAK_FindAtLineMarker(frame, index, nullptr);
}

std::string PBREAK_FormatSetCommand(const ScriptBreakpoint *bp)
{
    if ((bp->flags & (PBREAK_F_TEMPORARY | PBREAK_F_VALID)) != PBREAK_F_VALID)
        return {};
    std::string text = "PBREAK.Set ";
    const bool byLine = (bp->flags & PBREAK_F_LINE) != 0;
    if (byLine)
        text += std::to_string((bp->flags & PBREAK_F_ANYFILE) ? bp->setLine : bp->line) + ".";
    else
        text += ",";
    bool before = false;  // something stands before the next option
    if ((bp->flags & PBREAK_F_FILE) && bp->file[0] != '(') {
        if (byLine)
            text += ' ';
        const bool blank = std::strchr(bp->file, ' ') != nullptr;
        text += blank ? "\"" + std::string(bp->file) + "\"" : std::string(bp->file);
        before = true;
    } else {
        text += byLine ? ",," : ",";
    }
    // The options as the option words read them back.
    static const struct {
        uint32_t flag;
        const char *word;
    } kOptions[] = {
        {PBREAK_F_ANYFILE, "/AnyFile"},
        {PBREAK_F_COUNT, "/Count"},
        {PBREAK_F_DISABLED, "/DISabled"},
    };
    for (const auto &o : kOptions) {
        if (!(bp->flags & o.flag))
            continue;
        if (before)
            text += ' ';
        text += o.word;
        before = true;
    }
    return text;
}

uint8_t PBREAK_GetSetupFlag(int index) { return index == 0 || index == 1 ? g_setup[index] : 0; }
uint32_t PBREAK_GetHaltState() { return g_haltState; }
void PBREAK_SetHaltState(uint32_t state) { g_haltState = state; }
void PBREAK_NotifyStateChange() { ++PBREAK_StateRevision; }

void PBREAK_StepIfHalted()
{
    if (g_haltState != 0) {
        SCM_StepMode = 1;
        SCM_StepTarget = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The PBREAK commands.

namespace {

uint32_t g_flagAcc = 0;     // breakpoint flags of the options read
uint32_t g_requestAcc = 0;  // request bits of the options read (DIALOG)

bool Typed() { return CBF_ExecutionFlag() == CBF_EXEC_LINE; }
bool ScriptLoaded() { return SCM_CurrentFrame->kind != SCM_K_GLOBAL; }

// The message of the list: the quick slot ("at" form) or the count.
void Report(bool atForm)
{
    if (!CBF_IsExecuting() || !Typed())
        return;
    const ScriptBreakpoint *q = PBREAK_QuickSlot();
    const bool quickInUse = (q->flags & PBREAK_F_VALID) != 0;
    std::string text;
    if (atForm && quickInUse) {
        text = "breakpoint at line " + std::to_string(q->line) + ".";
        text += (q->flags & PBREAK_F_FILE) ? " for file " + std::string(q->file) : std::string(" for all files");
    } else {
        uint32_t n = PBREAK_List.count - (atForm || !quickInUse ? 1 : 0);
        text = n == 0 ? "no breakpoints" : std::to_string(n) + (n > 1 ? " breakpoints" : " breakpoint");
        text += " in list";
    }
    MSG_Info(text.c_str());
}

void OptionHandler(uint64_t value)
{
    g_flagAcc |= uint32_t(value) & kFlagOptionBits;
    g_requestAcc |= uint32_t(value) & ~kFlagOptionBits;
}

CmdEntry g_options[] = {
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "DIS", .longName = "DISABLED", .display = "DISabled",
     .arg = {.num = PBREAK_F_DISABLED}, .handler = OptionHandler},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "C", .longName = "COUNT", .display = "Count",
     .arg = {.num = PBREAK_F_COUNT}, .handler = OptionHandler},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "AF", .longName = "ANYFILE", .display = "AnyFile",
     .arg = {.num = PBREAK_F_ANYFILE}, .handler = OptionHandler},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "DLG", .longName = "DIALOG", .display = "DIALOG",
     .arg = {.num = kRequestDialog}, .handler = OptionHandler},
    {.kindFlags = CMD_BLANKKEYWORD, .shortName = "TMP", .longName = "TEMPORARY", .arg = {.num = PBREAK_F_TEMPORARY},
     .handler = OptionHandler},
    {},
};

// An option starts with '/' followed by a word of letters; anything else
// after a '/' (a second '/', a dot, another '/' further on) is a path.
bool AtOption()
{
    CBF_SkipBlanks();
    const char *at = CBF_Line() + CBF_Cursor();
    if (at[0] != '/')
        return false;
    size_t i = 1;
    while ((at[i] >= 'A' && at[i] <= 'Z') || (at[i] >= 'a' && at[i] <= 'z'))
        ++i;
    return i > 1 && (at[i] == '\0' || at[i] == ' ' || at[i] == '\t' || at[i] == '/');
}

// [/option ...]: each word ORed into the accumulators; a locked word is
// refused with "##cbf_lockkeyw".
void ReadOptions()
{
    while (AtOption()) {
        CBF_SetCursor(CBF_Cursor() + 1);
        const int start = CBF_Cursor();
        if (!CBF_ParseKeyword(g_options)) {
            if (!CBF_IsExecuting() && CBF_Line()[start] == '\0')
                return;
            CBF_SetCursor(start);
            CBF_RaiseError(CBF_LastMatchWasLocked() ? "##cbf_lockkeyw" : "##cbf_invval");
        }
        const CmdEntry *e = CBF_LastMatchTable() + CBF_LastMatchIndex();
        OptionHandler(e->arg.num);
    }
}

// <line>: an Integer of at least 1, or nothing (0).
uint32_t ReadLineArg()
{
    if (AtOption())
        return 0;
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | CBF_VAL_OPTIONS, "<line>");
    if (type != PAR_INTEGER)
        return 0;
    if (PAR_Result.value.i < 1)
        CBF_RaiseValTooSmall();
    if (PAR_Result.value.i > int64_t(UINT32_MAX))
        CBF_RaiseValTooLarge();
    return uint32_t(PAR_Result.value.i);
}

// [<file>] as typed, with the script extension when it has none; false
// when none is given.
bool ReadFileArg(char *file)
{
    file[0] = '\0';
    if (AtOption())
        return false;
    if (CBF_ParseFileName(file, kScriptFileType | CBF_FILE_OPTIONAL | CBF_FILE_UNRESOLVED) == 0)
        return false;
    if (file[0] != '(')
        SCM_AddDefaultExtension(file, FILE_PATH_MAX);
    return file[0] != '\0';
}

void EndLine()
{
    CBF_EndOfCommand();
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
}

struct Position {
    uint32_t line = 0;
    bool L = false;
    bool F = false;
    char file[FILE_PATH_MAX] = {};
};

void ReadPosition(Position &p)
{
    p.line = ReadLineArg();
    p.L = p.line != 0;
    p.F = ReadFileArg(p.file);
}

// The flag word of PBREAK.Set and PBREAK.EDIT; *file is the file that goes
// with it.
uint32_t SetFlags(Position &p, const char **file)
{
    const bool dialog = (g_requestAcc & kRequestDialog) != 0;
    uint32_t flags = 0;
    *file = nullptr;
    if (g_flagAcc & PBREAK_F_ANYFILE) {
        if (!p.L)
            p.line = 1;
        flags = PBREAK_AT_LINE;
        if (dialog && p.F)
            *file = p.file;
    } else if (p.F) {
        flags = p.L ? PBREAK_AT_LINE_IN_FILE : PBREAK_IN_FILE;
        *file = p.file;
    } else if (ScriptLoaded()) {
        flags = p.L ? PBREAK_AT_LINE_IN_FILE : PBREAK_F_FILE;
        *file = SCM_CurrentFrame->fileName;
    } else {
        flags = p.L ? PBREAK_AT_LINE : 0;
        if (!dialog)
            flags |= PBREAK_F_ANYFILE;
    }
    return flags | g_flagAcc;
}

// The option table as PBREAK.Set offers it before its position arguments.
void LockOptionsForSet()
{
    CBF_LockTable(g_options);
    CBF_SetEntryLockedByName(g_options, "AF", false);
    CBF_SetEntryLockedByName(g_options, "DLG", false);
    CBF_SetEntryLockedByName(g_options, "TMP", false);
}

// PBREAK [<line>] [<file>]: the quick slot.
void PbreakAt(uint64_t)
{
    Report(true);
    Position p;
    ReadPosition(p);
    EndLine();
    if (!CBF_IsExecuting())
        return;
    uint32_t flags = PBREAK_F_QUICK;
    const char *file = nullptr;
    if (p.F) {
        flags = PBREAK_F_QUICK | PBREAK_AT_LINE_IN_FILE;
        if (!p.L)
            p.line = 1;
        file = p.file;
    } else if (p.L) {
        if (ScriptLoaded()) {
            flags = PBREAK_F_QUICK | PBREAK_AT_LINE_IN_FILE;
            file = SCM_CurrentFrame->fileName;
        } else {
            flags = PBREAK_F_QUICK | PBREAK_F_ANYFILE | PBREAK_AT_LINE;
        }
    }
    PBREAK_Add(SCM_CurrentFrame, flags, p.line, file);
    Report(true);
}

void PbreakSet(uint64_t)
{
    g_flagAcc = g_requestAcc = 0;
    LockOptionsForSet();
    Report(false);
    Position p;
    ReadPosition(p);
    if (p.L || p.F)
        CBF_UnlockTable(g_options);
    ReadOptions();
    EndLine();
    if (!CBF_IsExecuting())
        return;
    if (!p.L && !p.F && g_flagAcc == 0 && g_requestAcc == 0)
        g_requestAcc |= kRequestDialog;
    const char *file = nullptr;
    uint32_t flags = SetFlags(p, &file);
    if (g_requestAcc & kRequestDialog) {
        PBREAK_OpenEditDialog(0, flags, p.line, file, 0);
        return;
    }
    PBREAK_Add(SCM_CurrentFrame, flags, p.line, file);
    Report(false);
}

// PBREAK.EDIT <id> [<line>] [<counter>] [<file>] [/options]
void PbreakEdit(uint64_t)
{
    g_flagAcc = g_requestAcc = 0;
    CBF_UnlockTable(g_options);
    uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER, "<id>");
    if (type != PAR_INTEGER)
        CBF_RaiseError("##cbf_morearg");
    const int64_t id = PAR_Result.value.i;
    Position p;
    p.line = ReadLineArg();
    p.L = p.line != 0;
    int64_t counter = -1;
    if (!AtOption() && CBF_ParseOptionalValue(PAR_INTEGER | CBF_VAL_OPTIONS, "<counter>") == PAR_INTEGER)
        counter = PAR_Result.value.i < 0 ? 0 : PAR_Result.value.i;
    p.F = ReadFileArg(p.file);
    ReadOptions();
    EndLine();
    if (!CBF_IsExecuting())
        return;
    if (!p.L && !p.F && !(g_requestAcc & kRequestDialog) && !(g_flagAcc & PBREAK_F_ANYFILE))
        CBF_RaiseError("##cbf_morearg");
    const char *file = nullptr;
    uint32_t flags = SetFlags(p, &file);
    if (counter >= 0)
        flags |= PBREAK_F_COUNT;
    if (g_requestAcc & kRequestDialog) {
        PBREAK_OpenEditDialog(id > 0 && id <= int64_t(UINT32_MAX) ? uint32_t(id) : 0, flags, p.line, file,
                              int32_t(std::min<int64_t>(counter, INT32_MAX)));
        return;
    }
    if (id > 0 && id <= int64_t(UINT32_MAX))
        PBREAK_Edit(SCM_CurrentFrame, uint32_t(id), flags, p.line, file, counter);
}

// The mask of Delete (0: everything) and of Enable/Disable (valid: all).
uint32_t PositionMask(const Position &p, uint32_t none)
{
    if (p.L)
        return p.F ? PBREAK_AT_LINE_IN_FILE : PBREAK_AT_LINE;
    return p.F ? PBREAK_IN_FILE : none;
}

void PbreakDelete(uint64_t)
{
    Position p;
    ReadPosition(p);
    EndLine();
    if (!CBF_IsExecuting())
        return;
    PBREAK_Delete(PositionMask(p, 0), p.line, p.file);
    Report(false);
}

void PbreakEnable(uint64_t enable)
{
    Position p;
    ReadPosition(p);
    EndLine();
    if (CBF_IsExecuting())
        PBREAK_EnableDisable(enable != 0, PositionMask(p, PBREAK_F_VALID), p.line, p.file);
}

void PbreakReset(uint64_t)
{
    EndLine();
    if (CBF_IsExecuting())
        PBREAK_Reset();
}

void PbreakList(uint64_t)
{
    EndLine();
    if (CBF_IsExecuting())
        PBREAK_OpenListDialog();
}

// PBREAK.OFF and PBREAK.ON: the current script file's frames, from the
// current one down to the file's own frame.
void PbreakOnOff(uint64_t on)
{
    EndLine();
    if (!CBF_IsExecuting())
        return;
    if (!ScriptLoaded())
        CBF_RaiseError("##scm_notrun");
    for (ScriptFrame *f = SCM_CurrentFrame; f > &SCM_Frames[0]; --f) {
        f->breakpointsOff = on ? 0 : 1;
        if (f->kind == SCM_K_SCRIPT)
            break;
    }
    ++PBREAK_StateRevision;
}

void PbreakHalt(uint64_t)
{
    EndLine();
    if (!CBF_IsExecuting())
        return;
    g_haltState = 2;
    SCM_StepMode = 1;
    SCM_StepTarget = nullptr;
}

void PbreakResume(uint64_t)
{
    EndLine();
    if (!CBF_IsExecuting())
        return;
    SCM_StepMode = 0;
    SCM_StepTarget = nullptr;
    g_haltState = 0;
    if (!ScriptLoaded())
        return;
    // Stopped at a breakpoint, the script would stop there again at once.
    PBREAK_SkipOnceAtCurrentLine(SCM_CurrentFrame);
    SCM_SetRunning();
}

// While AllBpOff is set nothing is bound: when it goes, the breakpoints are
// bound to the current frame again, so that none is left pointing into a
// frame that was popped meanwhile.
void SetAllOff(uint8_t value)
{
    const bool wasOff = g_setup[0] != 0;
    g_setup[0] = value;
    if (wasOff && value == 0)
        PBREAK_BindFrame(SCM_CurrentFrame);
}

void SetupInit(uint64_t)
{
    EndLine();
    if (!CBF_IsExecuting())
        return;
    SetAllOff(0);
    g_setup[1] = 0;
    ++PBREAK_StateRevision;
    if (Typed())
        MSG_ShowWarning("!!All SCRIPTUM breakpoint flags are set  OFF");
}

void ShowSetupFlag(const char *name, uint8_t value)
{
    std::string text = std::string("PBREAK Setup flag ") + name + " is " + (value ? "ON" : "OFF");
    MSG_Info(text.c_str());
}

void SetupFlag(uint64_t index)
{
    static const char *const kNames[] = {"ALLBPOFF", "EMBEDDED"};
    const bool show = CBF_IsExecuting() && Typed();
    uint8_t &flag = g_setup[index & 1];
    if (show)
        ShowSetupFlag(kNames[index & 1], flag);
    uint8_t value = flag;
    CBF_ParseOnOff(&value);
    EndLine();
    if (!CBF_IsExecuting())
        return;
    if (index == 0)
        SetAllOff(value);
    else
        flag = value;
    ++PBREAK_StateRevision;
    if (!show)
        return;
    ShowSetupFlag(kNames[index & 1], flag);
    if (index == 0)
        MSG_ShowWarning(value ? "!!All SCRIPTUM breakpoints are globally DISABLED"
                              : "!!All SCRIPTUM breakpoints are globally ENABLED");
    else
        MSG_ShowWarning(value ? "!!SCRIPTUM breakpoints in embedded programs are ENABLED"
                              : "!!SCRIPTUM breakpoints in embedded programs are DISABLED");
}

// The setup flags are not offered either.
CmdEntry g_setupTable[] = {
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "INI", .longName = "INIT", .display = "INIt",
     .handler = SetupInit},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "ABO", .longName = "ALLBPOFF", .display = "AllBpOff",
     .arg = {.num = 0}, .handler = SetupFlag},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "EMB", .longName = "EMBEDDED", .display = "EMBedded",
     .arg = {.num = 1}, .handler = SetupFlag},
    {},
};

// PBREAK.SETUP takes its word after a dot or after a blank.
void PbreakSetup(uint64_t table)
{
    if (CBF_WordEnding() == CBF_END_BLANK) {
        if (CBF_DispatchKeyword(CBF_ArgTable(table)))
            return;
        CBF_SkipBlanks();
        const char c = CBF_Line()[CBF_Cursor()];
        if (c != '\0' && c != '\n' && c != ';')
            CBF_RaiseInvComm();
    }
    CBF_SubTableHandler(table);
}

} // namespace

// SETUP, EDIT, HALT and RESUME serve the debugger's windows and dialogs:
// they are found when typed but never offered.
CmdEntry SCM_PbreakTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "AT", .display = "at", .arg = {.num = 0}, .handler = PbreakAt,
     .helpKey = "@(=):pbreak."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "Set", .arg = {.num = 1},
     .handler = PbreakSet, .helpKey = "@(=):pbreak.s"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = "Delete", .arg = {.num = 0},
     .handler = PbreakDelete, .helpKey = "@(=):pbreak.d"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EN", .longName = "ENABLE", .display = "ENable", .arg = {.num = 1},
     .handler = PbreakEnable, .helpKey = "@(=):pbreak.en"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DIS", .longName = "DISABLE", .display = "DISable", .arg = {.num = 0},
     .handler = PbreakEnable, .helpKey = "@(=):pbreak.dis"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LIST", .display = "List", .arg = {.num = 0},
     .handler = PbreakList, .helpKey = "@(=):pbreak.l"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "RESet", .arg = {.num = 0},
     .handler = PbreakReset, .helpKey = "@(=):pbreak.res"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OFF", .display = "OFF", .arg = {.num = 0}, .handler = PbreakOnOff,
     .helpKey = "@(=):pbreak.off"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ON", .display = "ON", .arg = {.num = 1}, .handler = PbreakOnOff,
     .helpKey = "@(=):pbreak.on"},
    {.kindFlags = CMD_SUBTABLE | CMD_F_NOOFFER, .shortName = "SETUP", .arg = {.table = g_setupTable},
     .handler = PbreakSetup},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "EDIT", .arg = {.num = 0}, .handler = PbreakEdit},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "HALT", .arg = {.num = 0}, .handler = PbreakHalt},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "RESUME", .arg = {.num = 1}, .handler = PbreakResume},
    {},
};

// PBREAK: ON and OFF are offered only while a script is loaded.
void SCM_PbreakCommand(uint64_t table)
{
    const bool loaded = ScriptLoaded();
    CBF_SetEntryLockedByName(SCM_PbreakTable, "ON", !loaded);
    CBF_SetEntryLockedByName(SCM_PbreakTable, "OFF", !loaded);
    CBF_SubTableHandler(table);
}
