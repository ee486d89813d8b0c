// Blocks, conditions, loops and jumps. IF, ELSE, WHILE and RePeaT push small
// statement-state frames; after every line the run loop calls the state step,
// which pops finished bodies, loops back or skips ELSE branches. Bodies that
// are not taken are passed over by the statement skipper, which knows the
// shape of blocks, IF/ELSE chains, WHILE and RePeaT. GOTO, JUMPTO, GOSUB and
// RETURN move between labels and unwind the frames they leave.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Turns structured statements into movement of a current-line pointer on a stack of frames. A
// taken body or loop runs in a frame that starts as a copy of the one below, and the lower frame's
// line can serve as the place to return to. IF, WHILE and the jumps read their arguments to the
// end of the line before they touch a frame. The state step then has to follow each line, because
// it moves the top frame from its opening phase to its finished phase. Jumps complete their checks
// on local pointers before they pop anything.
constexpr const char *kRepeatFollowed = "!!REPEAT command cannot directly be follwed by this command. Use brackets.";
constexpr const char *kRepeatWhile = "!!RePeaT <count> followed by WHILE <condition> is deprecated! Use empty block (...) "
                                     "to separate RePeaT from WHILE command";
// Lies above kZeroCount, the largest count RePeaT stores, so a typed count cannot be mistaken for
// a missing one.
constexpr uint32_t kNoCount = 0xFFFFFFFFu;
// Replaces a typed count of 0 and caps larger ones, so RePeaT 0 counts down from 2147483647. The
// value still fits the int passed to CBF_SetRepeatCount.
constexpr uint32_t kZeroCount = 0x7FFFFFFFu;

int g_oneLineRepeat = 0;  // non-zero while the command of a one-line RePeaT runs

bool ScriptActive() { return SCM_CurrentFrame != &SCM_Frames[0]; }

// The statement of the current line of the current frame.
const char *CurrentStatement() { return SCM_StatementText(SCM_CurrentFrame->current); }

bool StartsWithAny(const char *text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (SCM_MatchKeyword(text, w))
            return true;
    return false;
}

bool IsIf(const char *t) { return StartsWithAny(t, {"IF", "V.IF", "VAR.IF"}); }
bool IsWhile(const char *t) { return StartsWithAny(t, {"WHILE", "V.WHILE", "VAR.WHILE"}); }
bool IsRepeat(const char *t) { return StartsWithAny(t, {"REPEAT", "RPT"}); }

// The shape bits of a record (SCM_LF_IS_IF ...), found on first use.
uint16_t Shape(LineRecord *r)
{
    // SCM_LF_SHAPE itself marks the record as examined, so a line with none of the four shapes is
    // not scanned again. The cached bits hold only as long as the statement text stays the same.
    if (!(r->flags & SCM_LF_SHAPE)) {
        const char *t = SCM_StatementText(r);
        uint16_t s = SCM_LF_SHAPE;
        if (IsIf(t))
            s |= SCM_LF_IS_IF;
        if (IsWhile(t))
            s |= SCM_LF_IS_WHILE;
        if (IsRepeat(t))
            s |= SCM_LF_IS_REPEAT;
        if (SCM_MatchKeyword(t, "ELSE"))
            s |= SCM_LF_IS_ELSE;
        r->flags |= s;
    }
    return r->flags;
}

bool CurrentIsWhile() { return (Shape(SCM_CurrentFrame->current) & SCM_LF_IS_WHILE) != 0; }

// Text behind the first word, blanks skipped.
const char *AfterWord(const char *t)
{
    while (STR_IsBlank(*t))
        ++t;
    while (*t && !STR_IsBlank(*t))
        ++t;
    while (STR_IsBlank(*t))
        ++t;
    return t;
}

// Pops the current state frame; the frame below continues at its line.
void PopKeepLine()
{
    // The line must be saved first, because SCM_PopFrame clears the popped frame's line pointer.
    LineRecord *line = SCM_CurrentFrame->current;
    SCM_PopFrame();
    SCM_CurrentFrame->current = line;
}

ScriptFrame *PushState(uint8_t kind)
{
    // The copy shares the script's lines and parameters and starts at the same line. It also
    // inherits kind and repeatCount, so the kind is overwritten here and RePeaT sets its own
    // count.
    ScriptFrame *f = SCM_PushFrame(SCM_CurrentFrame);
    f->kind = kind;
    return f;
}

// Reads the condition of IF and WHILE and the end of the line; true when a
// script statement is to act on it. Typed without a script, the condition
// is shown as a notice.
bool ConditionInScript(bool *value)
{
    CBF_ParseTypedValue(PAR_BOOLEAN, " <condition> ");
    *value = PAR_Result.value.i != 0;
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting())
        return false;
    if (!ScriptActive()) {
        MSG_Notice(*value ? "TRUE" : "FALSE");
        return false;
    }
    return true;
}

void CheckOneLineRepeat()
{
    if (g_oneLineRepeat != 0)
        ERR_Abort(kRepeatFollowed);
}

// Passes over the ELSE lines that follow a finished or skipped IF body, with
// their bodies.
void SkipElseBranches()
{
    SCM_SkipComments();
    // An ELSE IF line is a single ELSE record whose body follows it, so IF, ELSE IF, ELSE takes
    // two turns here: one for each ELSE line with its body.
    while (SCM_CurrentFrame->current->kind != SCM_L_END && (Shape(SCM_CurrentFrame->current) & SCM_LF_IS_ELSE)) {
        SCM_AdvanceLine();
        SCM_SkipStatement();
        SCM_SkipComments();
    }
}

} // namespace

// Returns false only when no argument is given. When the line is merely parsed it returns true
// with frame and record untouched, so callers must test CBF_IsExecuting before using them.
bool SCM_ParseLabelArg(ScriptFrame **frame, LineRecord **record)
{
    CBF_SkipBlanks();
    const char *at = CBF_Line() + CBF_Cursor();
    if (*at == '\0')
        return false;
    // A leading digit selects a line number of the current frame, counted from 1 up to lineCount;
    // 1 gives lines[0]. A label that starts with a digit therefore cannot be reached by name.
    if (*at >= '0' && *at <= '9') {
        CBF_ParseNumber(" <line>  ");
        int64_t line = PAR_Result.value.i;
        if (!CBF_IsExecuting())
            return true;
        if (!ScriptActive() || line < 1 || line > int64_t(SCM_CurrentFrame->lineCount))
            CBF_RaiseError("##scm_nosline");
        *frame = SCM_CurrentFrame;
        *record = SCM_CurrentFrame->lines + (line - 1);
        return true;
    }
    char name[CBF_TOKEN_SIZE];
    CBF_PushPlaceholder(" <label> ", nullptr);
    CBF_ReadRawToken(name, CBF_TOKEN_SIZE - 1, 0, nullptr);
    if (!CBF_IsExecuting())
        return true;
    if (!ScriptActive())
        CBF_RaiseError("##scm_nosline");
    SCM_FindLabel(name, frame, record);
    return true;
}

// ---------------------------------------------------------------------------
// Line movement.

bool SCM_WordIs(const char *text, const char *word)
{
    size_t i = 0;
    for (; word[i] != '\0'; ++i)
        if (STR_UpperChar(text[i]) != word[i])
            return false;
    return text[i] == '\0' || STR_IsBlank(text[i]);
}

const char *SCM_MatchKeyword(const char *text, const char *keyword)
{
    while (STR_IsBlank(*text))
        ++text;
    return SCM_WordIs(text, keyword) ? text : nullptr;
}

const char *SCM_StatementText(const LineRecord *r)
{
    const char *t = r->text + r->labelLength;
    while (STR_IsBlank(*t))
        ++t;
    return t;
}

// Moves to the next record that is not a continuation, so a statement spread over several records
// counts as one. The SCM_L_END record bounds the walk and is not passed.
void SCM_AdvanceLine()
{
    LineRecord *r = SCM_CurrentFrame->current;
    if (r->kind == SCM_L_END)
        return;
    ++r;
    while (r->kind != SCM_L_END && (r->flags & SCM_LF_CONT2))
        ++r;
    SCM_CurrentFrame->current = r;
}

void SCM_SkipComments()
{
    LineRecord *r = SCM_CurrentFrame->current;
    // There is no bounds check: the loop relies on the SCM_L_END record behind the last line to
    // stop it.
    while (r->kind == SCM_L_NONE)
        ++r;
    SCM_CurrentFrame->current = r;
}

// Moves the current line past one whole statement without running it. Nested bodies are handled by
// recursion, so an inner IF takes the ELSE lines that follow it before an outer IF can see them.
void SCM_SkipStatement()
{
    ScriptFrame *f = SCM_CurrentFrame;
    for (;;) {
        SCM_SkipComments();
        LineRecord *r = f->current;
        if (r->kind == SCM_L_END)
            return;
        if (r->kind == SCM_L_OPEN) {
            // Going straight to the matching line spares a walk through the block's contents.
            // Without a match only the opening line is passed.
            if (r->match)
                f->current = r->match;
            SCM_AdvanceLine();
            return;
        }
        const uint16_t shape = Shape(r);
        if (shape & SCM_LF_IS_IF) {
            SCM_AdvanceLine();
            SCM_SkipStatement();
            SkipElseBranches();
            return;
        }
        if (shape & SCM_LF_IS_WHILE) {
            SCM_AdvanceLine();
            // The body of WHILE is the next statement, so another turn of the loop skips it.
            continue;
        }
        if (shape & SCM_LF_IS_REPEAT) {
            const char *rest = AfterWord(SCM_StatementText(r));
            // Text behind the word counts only if it starts left of the comment. For "RPT ; note"
            // the rest and the comment both start at column 4, so the loop has no count.
            size_t room = r->commentColumn >= 0 ? size_t(r->commentColumn) : size_t(r->length);
            bool counted = *rest != '\0' && size_t(rest - r->text) < room;
            SCM_AdvanceLine();
            SCM_SkipStatement();
            // Without a count, a WHILE line behind the body is the loop's closing condition and
            // belongs to the skipped statement.
            if (!counted) {
                SCM_SkipComments();
                if (f->current->kind != SCM_L_END && CurrentIsWhile())
                    SCM_AdvanceLine();
            }
            SCM_SkipComments();
            return;
        }
        SCM_AdvanceLine();
        return;
    }
}

// ---------------------------------------------------------------------------
// The statement-state step.

void SCM_StateStep()
{
    for (;;) {
        ScriptFrame *f = SCM_CurrentFrame;
        switch (f->kind) {
        case SCM_K_WHILE:
            f->kind = SCM_K_WHILE_DONE;
            return;
        case SCM_K_WHILE_DONE:
            SCM_PopFrame();
            // The frame below still stands just behind the WHILE line, so one record back
            // evaluates the condition again. The loop then continues, because this WHILE may
            // itself be the body of another statement.
            --SCM_CurrentFrame->current;
            continue;
        case SCM_K_RPT:
            f->kind = SCM_K_RPT_DONE;
            return;
        case SCM_K_RPT_DONE: {
            ScriptFrame *below = f - 1;
            // A WHILE behind the body decides whether to go round again, and the frame waits for
            // SCM_WhileAction to do so. Without one the loop has no end of its own and returns to
            // the first body line kept in the frame below.
            if (f->repeatCount == kNoCount) {
                SCM_SkipComments();
                if (f->current->kind != SCM_L_END && CurrentIsWhile()) {
                    f->kind = SCM_K_RPT_WAIT;
                    return;
                }
                f->current = below->current;
                return;
            }
            // The count drops after each body: with 3 it goes to 2, 1 and 0, so the body runs
            // three times before the frame is popped.
            --f->repeatCount;
            if (f->repeatCount > 0) {
                SCM_SkipComments();
                if (f->current->kind != SCM_L_END && CurrentIsWhile()) {
                    CBF_ReportMessage(kRepeatWhile);
                    return;
                }
                f->current = below->current;
                return;
            }
            PopKeepLine();
            return;
        }
        case SCM_K_RPT_WAIT:
            return;
        case SCM_K_IF:
            f->kind = SCM_K_IF_DONE;
            return;
        case SCM_K_IF_DONE:
            PopKeepLine();
            // The taken branch is done, so its remaining ELSE branches must be passed over before
            // the enclosing state is looked at.
            SkipElseBranches();
            continue;
        case SCM_K_ELSE:
            f->kind = SCM_K_ELSE_DONE;
            return;
        case SCM_K_ELSE_DONE:
        case SCM_K_ELSEIF_RUN:
            PopKeepLine();
            continue;
        case SCM_K_ELSEIF:
            f->kind = SCM_K_ELSEIF_RUN;
            return;
        default:
            return;
        }
    }
}

bool SCM_InOneLineRepeat() { return g_oneLineRepeat != 0; }
// Clears the interpreter's remaining count, and only inside a one-line RePeaT, so a repeat count
// set elsewhere stays untouched.
void SCM_CancelOneLineRepeat()
{
    if (g_oneLineRepeat != 0)
        CBF_SetRepeatCount(0);
}

// ---------------------------------------------------------------------------
// Commands.

void SCM_IfCommand(uint64_t)
{
    SCM_NoteHandler(SCM_CACHE_IF);
    bool value = false;
    if (!ConditionInScript(&value))
        return;
    SCM_IfAction(value);
}

// Expects the current line to be behind the IF line. A true condition leaves the body as the next
// statement; a false one skips it and looks for an ELSE to enter.
void SCM_IfAction(bool value)
{
    SCM_SkipComments();
    if (value) {
        PushState(SCM_K_IF);
        return;
    }
    SCM_SkipStatement();
    SCM_SkipComments();
    ScriptFrame *f = SCM_CurrentFrame;
    if (f->current->kind == SCM_L_END)
        return;
    const char *t = CurrentStatement();
    if (!SCM_MatchKeyword(t, "ELSE"))
        return;
    if (IsIf(AfterWord(t))) {
        LineRecord *elseLine = f->current;
        ++f->current;
        // The new frame points back at the ELSE line so that the run loop executes it as a
        // command, which then evaluates the IF behind it. A bare ELSE needs no such run and is
        // stepped over.
        PushState(SCM_K_ELSEIF)->current = elseLine;
        return;
    }
    SCM_AdvanceLine();
    PushState(SCM_K_ELSE);
}

void SCM_ElseCommand(uint64_t)
{
    SCM_ControlStatement = 1;
    CBF_SkipBlanks();
    const char *rest = CBF_Line() + CBF_Cursor();
    if (*rest != '\0') {
        // When the line is only parsed, the cursor goes to its end so that the command behind ELSE
        // does not count as left-over text.
        if (!CBF_IsExecuting()) {
            CBF_SetCursor(CBF_Cursor() + int(std::strlen(rest)));
            return;
        }
        // The helper frame has done its work once the ELSE line runs. It is popped first so that
        // the IF pushes its state onto the frame that held the original IF.
        if (SCM_CurrentFrame->kind == SCM_K_ELSEIF_RUN)
            PopKeepLine();
        CBF_ExecuteCommand(nullptr);
        return;
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || !ScriptActive())
        return;
    // SCM_IfAction steps over a bare ELSE that it chooses, so one reached as a command is not to
    // be taken, and its block or single line is passed over.
    SCM_SkipComments();
    ScriptFrame *f = SCM_CurrentFrame;
    if (f->current->kind == SCM_L_OPEN && f->current->match)
        f->current = f->current->match;
    SCM_AdvanceLine();
}

void SCM_WhileCommand(uint64_t)
{
    CheckOneLineRepeat();
    SCM_NoteHandler(SCM_CACHE_WHILE);
    bool value = false;
    if (!ConditionInScript(&value))
        return;
    SCM_WhileAction(value);
}

void SCM_WhileAction(bool value)
{
    ScriptFrame *f = SCM_CurrentFrame;
    // This WHILE closes a RePeaT without a count. True restarts at the first body line kept in the
    // frame below; false pops the loop and goes on behind the WHILE.
    if (f->kind == SCM_K_RPT_WAIT) {
        if (!value) {
            PopKeepLine();
            return;
        }
        f->current = (f - 1)->current;
        f->kind = SCM_K_RPT;
        return;
    }
    if (!value) {
        SCM_SkipStatement();
        return;
    }
    PushState(SCM_K_WHILE);
    // Comments are skipped only after the push, in the new frame. Doing it before would move the
    // lower frame too, and the state step's one record back would then miss the WHILE line.
    SCM_SkipComments();
}

void SCM_RepeatCommand(uint64_t)
{
    CheckOneLineRepeat();
    CBF_SkipBlanks();
    const char *at = CBF_Line() + CBF_Cursor();
    uint32_t count = kNoCount;
    bool hasCount = false;
    // Only these characters begin a count; other text is taken as the command of the one-line
    // form. A negative count raises an error.
    if ((*at >= '0' && *at <= '9') || *at == '(' || *at == '-' || *at == '+') {
        CBF_ParseNumber("<count>");
        if (PAR_Result.type != PAR_EMPTY) {
            int64_t n = PAR_Result.value.i;
            if (n < 0)
                CBF_RaiseValTooSmall();
            count = n == 0 ? kZeroCount : (n > int64_t(kZeroCount) ? kZeroCount : uint32_t(n));
            hasCount = true;
        }
    }
    CBF_SkipBlanks();
    if (CBF_Line()[CBF_Cursor()] != '\0') {
        // One-line form: the interpreter runs the whole line again while the
        // remaining count is 2 or more.
        SCM_ControlStatement = 1;
        // The count is set only while none is pending. A rerun of the same line would otherwise
        // restore the full count and not come to an end. Without a typed count the command runs
        // once.
        if (CBF_IsExecuting() && CBF_RepeatCount() == 0)
            CBF_SetRepeatCount(int(hasCount ? count : 1));
        // The destructor lowers the counter when the scope is left, and counting instead of
        // setting a flag keeps nested uses balanced.
        struct Nest {
            Nest() { ++g_oneLineRepeat; }
            ~Nest() { --g_oneLineRepeat; }
        } nest;
        CBF_ExecuteCommand(nullptr);
        return;
    }
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting() || !ScriptActive())
        return;
    // Unlike WHILE, comments are skipped before the push, so the frame below holds the first body
    // line, which is where each new round starts.
    SCM_SkipComments();
    const char *next = SCM_CurrentFrame->current->kind == SCM_L_END ? "" : CurrentStatement();
    if (IsWhile(next) || IsRepeat(next))
        ERR_Abort(kRepeatFollowed);
    PushState(SCM_K_RPT)->repeatCount = count;
}

// ---------------------------------------------------------------------------
// Jumps.

namespace {

void Goto(LineRecord *target, bool running)
{
    ScriptFrame *f = SCM_CurrentFrame;
    // A running script has already moved past the jump's own line, so the reference is one record
    // back. In a stopped script the current line is itself the reference.
    LineRecord *ref = running ? f->current - 1 : f->current;
    const uint16_t d = target->depth;
    // Goes down the stack until the target is no longer shallower than the reference. With a
    // target at depth 1 and references at 3, 2 and 1, f moves down two frames. The script's own
    // frame is the limit.
    while (d < ref->depth) {
        if (f->kind == SCM_K_SCRIPT || f == &SCM_Frames[0])
            ERR_Abort("#scm_nest");
        --f;
        ref = f->current - 1;
    }
    while (f->kind >= 4) {
        --f;
        ref = f->current - 1;
    }
    // A target deeper than the reference would enter a block without its frame, so it is refused.
    if (d != ref->depth)
        ERR_Abort("#scm_nest");
    if (f->kind == SCM_K_BLOCK) {
        LineRecord *open = (f - 1)->current - 1;
        // Equal depth is not enough, as a neighbouring block can have the same depth. The target
        // must lie behind this block's opening line and no further than its closing one.
        if (open->kind != SCM_L_OPEN || target <= open || target > open->match)
            ERR_Abort("#scm_nest");
    }
    while (SCM_CurrentFrame > f)
        SCM_PopFrame();
    f->current = target;
}

void JumpTo(ScriptFrame *frame, LineRecord *target)
{
    if (frame == &SCM_Frames[0])
        ERR_Abort("#scm_nest");
    ScriptFrame *script = frame;
    // Frames pushed within a script carry its file name, so the search goes down from the label's
    // frame to the script frame of that name. Subroutines above it are dropped by the jump.
    while (script > &SCM_Frames[0] &&
           !(script->kind == SCM_K_SCRIPT && std::strcmp(script->fileName, frame->fileName) == 0))
        --script;
    if (script == &SCM_Frames[0])
        ERR_Abort("#scm_nest");
    // Only the script frame remains after the jump, so a target inside a block would lack its
    // block frame.
    if (target->depth != 1)
        ERR_Abort("#scm_nest");
    while (SCM_CurrentFrame > frame)
        SCM_PopFrame();
    while (SCM_CurrentFrame > script)
        SCM_PopFrame();
    script->current = target;
}

} // namespace

void SCM_Goto(LineRecord *target, bool running) { Goto(target, running); }
void SCM_JumpTo(ScriptFrame *frame, LineRecord *target) { JumpTo(frame, target); }

// The frame is copied from the one where the label was found, so the lines come from that script
// even if another one is calling. The returned parameter text is the subroutine's own and is left
// for the caller to fill.
ParamText &SCM_PushSubroutine(ScriptFrame *frame, LineRecord *target, bool noReturn)
{
    ScriptFrame *f = SCM_PushFrame(frame);
    f->kind = SCM_K_GOSUB;
    // The frame's pool, new or an emptied spare, is taken by the version
    // step (which keeps its last step there). Its argument text keeps room
    // for any parameter text, so that the frame's view of it stays where
    // it is when the text is made later.
    SCM_SubroutineEntered(f);
    f->current = target;
    f->noReturn = noReturn ? 1 : 0;
    FramePool &pool = *f->pool;
    pool.argText.reserve(SCM_PARAM_SIZE);
    f->params = &pool.params;
    f->argText = pool.argText.c_str();
    return pool.params;
}

void SCM_Gosub(ScriptFrame *frame, LineRecord *target, std::string_view arguments, bool noReturn)
{
    ParamText &params = SCM_PushSubroutine(frame, target, noReturn);
    // The parameter text is cut to SCM_PARAM_SIZE - 1 characters, while the argument text below is
    // kept whole. That text can outgrow its reserved room and move, so argText is fetched again.
    params.Assign(arguments.substr(0, SCM_PARAM_SIZE - 1));
    FramePool &pool = *SCM_CurrentFrame->pool;
    pool.argText.append(arguments.data(), arguments.size());
    SCM_CurrentFrame->argText = pool.argText.c_str();
}

namespace {

// GOTO, GOTONE, JUMPTO and JUMPTONE: the label argument, then the jump; the
// plain forms set a stopped script running.
void JumpCommand(bool toTop, bool noRun)
{
    ScriptFrame *frame = nullptr;
    LineRecord *target = nullptr;
    bool given = SCM_ParseLabelArg(&frame, &target);
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!given || !CBF_IsExecuting() || !ScriptActive())
        return;
    if (toTop) {
        JumpTo(frame, target);
    } else {
        // GOTO stays within the current frame's label scope; a label found through another frame
        // is left to JUMPTO.
        if (frame != SCM_CurrentFrame)
            ERR_Abort("#scm_labnloc");
        Goto(target, SCM_Running != 0);
    }
    if (!noRun && !SCM_Running)
        SCM_Resume();
}

} // namespace

void SCM_GotoCommand(uint64_t noRun) { JumpCommand(false, noRun != 0); }
void SCM_JumptoCommand(uint64_t noRun) { JumpCommand(true, noRun != 0); }

void SCM_GosubCommand(uint64_t)
{
    SCM_NoteHandler(SCM_CACHE_GOSUB);
    ScriptFrame *frame = nullptr;
    LineRecord *target = nullptr;
    bool given = SCM_ParseLabelArg(&frame, &target);
    std::string arguments = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!given || !CBF_IsExecuting() || !ScriptActive())
        return;
    const bool fromScript = CBF_ExecutionFlag() == CBF_EXEC_SCRIPT;
    SCM_ExpandTyped(arguments);
    // A GOSUB that did not come from a script is marked noReturn, so its RETURN text does not
    // overwrite the parameters of the script it interrupted.
    SCM_Gosub(frame, target, arguments, !fromScript);
    if (!SCM_Running)
        SCM_Resume();
}

void SCM_ReturnCommand(uint64_t)
{
    SCM_NoteHandler(SCM_CACHE_RETURN);
    std::string text = SCM_ReadRestOfLine();
    CBF_EndOfCommand();
    SCM_ControlStatement = 1;
    if (!CBF_IsExecuting() || !ScriptActive())
        return;
    SCM_ExpandTyped(text);
    if (!SCM_ReturnAction(text))
        ERR_Abort("#scm_stackun");
}

bool SCM_ReturnAction(std::string_view text)
{
    ParamText *target = nullptr;
    if (!SCM_ReturnPop(&target))
        return false;
    if (target != nullptr)
        target->Assign(text.substr(0, SCM_PARAM_SIZE - 1));
    return true;
}

// Unwinds to the caller of the nearest subroutine and hands back where the return text belongs.
// The target stays null when the caller wants no text or is the global frame.
bool SCM_ReturnPop(ParamText **target)
{
    *target = nullptr;
    ScriptFrame *sub = SCM_CurrentFrame;
    // Open blocks and statement states lie above the subroutine, so RETURN may stand inside them.
    // If the walk ends at another kind of frame, nothing has been popped and the caller gets
    // false.
    while (sub->kind >= SCM_K_BLOCK)
        --sub;
    if (sub->kind != SCM_K_GOSUB)
        return false;
    // Read before the pops, since the frame is given up by then.
    const uint8_t noReturn = sub->noReturn;
    while (SCM_CurrentFrame >= sub)
        SCM_PopFrame();
    ScriptFrame *now = SCM_CurrentFrame;
    // The caller's parameters take the text.
    if (noReturn == 0 && now != &SCM_Frames[0])
        *target = now->params;
    return true;
}
