// The stack view of the script debugger (PMACRO.list): every frame of the
// script stack from the current one down, with its macros and ON
// handlers, then the open script file channels. The same drawing runs in a
// find mode for a press: it then records which macro lies under the
// pointer instead of relying on what the cells show.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Draws the script stack row by row, from the current frame down to index 0, and the open channels
// after it, all through one Drawer. A press runs the same pass with findMode set: Emit then only
// counts rows, while DrawMacros compares each macro row with the pointer and stores a hit in
// SCM_StackFind. Release and double click work from that stored hit, so they depend on the press
// that came before. SCM_OpenStackView creates the window and installs the draw and event callbacks
// that start these paths.
ScmStackFind SCM_StackFind;

namespace {

constexpr uint32_t kStackFlags = 0x80008;
constexpr int kStackIcon = 106;
constexpr int kMinWidth = 80;

// Attributes are ORed with a character or glyph number in the low byte, so the low eight bits of
// each must stay clear.
constexpr uint32_t kAttrFrame = 0x7E00;   // nesting glyphs, out-of-reach macros
constexpr uint32_t kAttrText = 0x1C00;    // frame header rows
constexpr uint32_t kAttrMacro = 0;        // macro, handler and channel rows

// Glyph numbers share the low byte with characters; all four lie below 32, so they can't be
// mistaken for printable text.
constexpr uint32_t kGlyphNest = 10;
constexpr uint32_t kGlyphExplicit = 25;
constexpr uint32_t kGlyphCorner = 9;
constexpr uint32_t kGlyphRule = 5;

// Marks a repeat that has no count; its header then leaves out the "remaining" part.
constexpr uint32_t kNoRepeatCount = 0xFFFFFFFFu;

// One row being built: cells from column 0.
struct Row {
    // One element per column, so size() is also the column at which the next text starts;
    // DrawMacros measures its hit span that way.
    std::vector<uint32_t> cells;
    // The uint8_t cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
    // which would overwrite the attribute bits.
    void Put(uint32_t attr, const std::string &text)
    {
        for (char c : text)
            cells.push_back(attr | uint8_t(c));
    }
    void Glyph(uint32_t attr, uint32_t glyph) { cells.push_back(attr | glyph); }
};

// State of one pass over the stack. row is the next row to write and, at the end, the number of
// rows; width is the widest row so far.
struct Drawer {
    WinRecord *w;
    int row = 0;
    int width = 0;

    // Writes a row (nothing in find mode) and moves on.
    void Emit(const Row &r)
    {
        width = std::max(width, int(r.cells.size()));
        if (SCM_StackFind.findMode == 0) {
            WIN_GotoXY(0, row);
            WIN_PutCells(r.cells.data(), int(r.cells.size()));
            // Wipes what an earlier, longer row may have left to the right of this one.
            WIN_ClearToEol(kAttrMacro | ' ');
        }
        // Advances in find mode too; otherwise the row numbers would not match the pointer's row
        // in the listing.
        ++row;
    }
};

// The start of a row of a frame at depth: the nesting glyphs.
Row FrameRow(const ScriptFrame *f, int depth)
{
    Row r;
    for (int i = 0; i < depth; ++i)
        r.Glyph(kAttrFrame, kGlyphNest);
    // Explicit mode replaces the leftmost glyph, so the indent keeps its width: depth 3 gives 25,
    // 10, 10. Frame 0 has no glyph to replace and gets one added, which moves its text to column
    // 1.
    if (f->explicitMode && depth > 0)
        r.cells[0] = kAttrFrame | kGlyphExplicit;
    else if (f->explicitMode)
        r.Glyph(kAttrFrame, kGlyphExplicit);
    return r;
}

// The header takes the line before current as the calling one. With current at index 7 the caller
// is lines[6], whose printed number is 7, so this index serves as a line number without adding 1.
// No current line gives 0.
int CurrentIndex(const ScriptFrame *f) { return f->current != nullptr ? SCM_LineIndex(f, f->current) : 0; }

// The frame's header row text; false for a frame without one.
bool HeaderText(const ScriptFrame *f, Row &r)
{
    // The argument text of a subroutine call may wait to be made.
    if (f->pool && f->pool->params.pendingArguments != nullptr)
        f->pool->params.Text();
    // Frame 0 has nothing below it; the test keeps the pointer from leaving the array, and caller
    // then stays 0.
    const ScriptFrame *below = f > &SCM_Frames[0] ? f - 1 : nullptr;
    const int caller = below != nullptr ? CurrentIndex(below) : 0;
    const std::string callerText = std::to_string(caller);
    switch (f->kind) {
    case SCM_K_GLOBAL: return false;
    case SCM_K_SCRIPT:
        r.Put(kAttrText, std::string("do ") + f->fileName + " " + f->argText);
        // A script started from the global frame has no calling script line to name, so the suffix
        // is dropped there as well as for noReturn.
        if (f->noReturn == 0 && below != nullptr && below->kind != SCM_K_GLOBAL)
            r.Put(kAttrFrame, " from line " + callerText);
        return true;
    case SCM_K_GOSUB:
        r.Put(kAttrText, std::string("gosub ") + f->fileName + " " + f->argText);
        if (f->noReturn == 0)
            r.Put(kAttrFrame, " from line " + callerText);
        return true;
    case SCM_K_BLOCK: {
        int close = 0;
        if (below != nullptr && below->lines != nullptr && caller >= 1) {
            const LineRecord *open = &below->lines[caller - 1];
            if (open->match != nullptr)
                close = SCM_LineIndex(below, open->match) + 1;
        }
        r.Put(kAttrText, "block from line " + callerText + " to " + std::to_string(close));
        return true;
    }
    case SCM_K_WHILE:
    case SCM_K_WHILE_DONE: r.Put(kAttrText, "while at line " + callerText); return true;
    case SCM_K_RPT:
    case SCM_K_RPT_DONE:
    case SCM_K_RPT_WAIT: {
        std::string text = "repeat at line " + callerText;
        if (f->repeatCount != kNoRepeatCount) {
            text += ", " + std::to_string(f->repeatCount) + " iteration";
            if (f->repeatCount > 1)
                text += "s";
            text += " remaining";
        }
        r.Put(kAttrText, text);
        return true;
    }
    case SCM_K_IF:
    case SCM_K_IF_DONE: r.Put(kAttrText, "if at line " + callerText); return true;
    case SCM_K_ELSE:
    case SCM_K_ELSE_DONE: r.Put(kAttrText, "else at line " + callerText); return true;
    case SCM_K_ELSEIF:
    case SCM_K_ELSEIF_RUN: r.Put(kAttrText, "elseif at line " + callerText); return true;
    default: return false;
    }
}

// Returns an empty string for a code it doesn't list, never null, because DrawHandlers appends the
// result to a std::string.
const char *ActionName(uint32_t action)
{
    switch (action) {
    case SCM_ACT_DEFAULT: return "DEFault";
    case SCM_ACT_GOTO: return "GOTO";
    case SCM_ACT_JUMPTO: return "JUMPTO";
    case SCM_ACT_GOSUB: return "GOSUB";
    case SCM_ACT_DO: return "DO";
    case SCM_ACT_CONTINUE: return "CONTinue";
    default: return "";
    }
}

// Draws one row per macro and, in find mode, tests it against the pointer. Macros behind a lock
// stand in parentheses; a private macro below a script or subroutine frame gets the frame colour,
// though it is still listed and can still be hit.
void DrawMacros(Drawer &d, ScriptFrame *f, int depth, bool locked, bool scriptAbove)
{
    for (MacroRecord *m = f->macros; m != nullptr; m = m->next) {
        Row r = FrameRow(f, depth);
        uint32_t attr = locked ? kAttrFrame : kAttrMacro;
        if (locked)
            r.Put(attr, "(");
        if (m->isPrivate) {
            if (scriptAbove)
                attr = kAttrFrame;
            r.Put(attr, "PRIVATE ");
        }
        // The hit span covers only name, " = " and value. A locked private macro at depth 2 has 2
        // glyphs, "(" and "PRIVATE " before it, so first is 11, and "&a = 5" ends at last = 16.
        const int first = int(r.cells.size());
        r.Put(attr, m->name + " = " + SCM_MacroText(m));
        const int last = int(r.cells.size()) - 1;
        if (locked)
            r.Put(attr, ")");
        ScmStackFind &s = SCM_StackFind;
        // This must run before Emit, which moves d.row on. A pointer left of the content turns
        // negative again in the int cast and fails the first comparison.
        if (s.findMode != 0 && uint32_t(d.row) == s.pointerRow && int(s.pointerCol) >= first &&
            int(s.pointerCol) <= last) {
            s.found = 1;
            // Borrowed from the macro record, not copied; the release event makes the copy.
            s.foundName = m->name.c_str();
            s.firstCol = uint32_t(first);
            s.lastCol = uint32_t(last);
        }
        d.Emit(r);
    }
}

void DrawHandlers(Drawer &d, const ScriptFrame *f, int depth)
{
    for (const EventHandler *h = f->handlers; h != nullptr; h = h->next) {
        Row r = FrameRow(f, depth);
        std::string text = std::string("ON ") + h->event + " " + ActionName(h->action);
        if (h->action == SCM_ACT_DO)
            text += " " + h->file;
        if (h->action == SCM_ACT_GOTO || h->action == SCM_ACT_JUMPTO || h->action == SCM_ACT_GOSUB) {
            // The target line may belong to another frame, so its index is taken within that frame
            // and not within f.
            const ScriptFrame *t = h->targetFrame;
            if (t == nullptr || h->targetLine == nullptr)
                text += " <missing>";
            else
                text += std::string(" ") + t->fileName + " " + std::to_string(SCM_LineIndex(t, h->targetLine) + 1) + ".";
        }
        r.Put(kAttrMacro, text);
        d.Emit(r);
    }
}

void DrawChannels(Drawer &d)
{
    for (int n = 0; n < SCM_CHANNELS; ++n) {
        // A stream of -1 means the channel is not open, and it gets no row.
        const int64_t stream = SCM_ChannelStream(n);
        if (stream == -1)
            continue;
        Row r;
        const char *name = FILE_StreamName(FileHandle(stream));
        std::string text = "FILE #" + std::to_string(n) + " \"" + (name != nullptr ? name : "") + "\"";
        text += SCM_ChannelOwner(n) == 2 ? " (scriptum)" : "           ";
        r.Put(kAttrMacro, text);
        d.Emit(r);
    }
}

} // namespace

// Returns 1 in find mode. When drawing, returns 2 if the rows reach the bottom of the clip area,
// and 1 after clearing whatever remains below them.
int SCM_DrawStackView(WinRecord *w)
{
    Drawer d{w};
    if (SCM_StackFind.findMode == 0)
        WIN_SelectRegion(WIN_REGION_DATA);
    bool locked = false;
    bool scriptAbove = false;
    for (int depth = SCM_FrameIndex(SCM_CurrentFrame); depth >= 0; --depth) {
        ScriptFrame *f = &SCM_Frames[depth];
        // Ends the walk, so neither this frame nor the ones below it show anything; the channels
        // are still listed.
        if (f->enciphered)
            break;
        // Set before the macros are drawn, so the locking frame's own macros are bracketed too,
        // and it stays set for all deeper frames.
        if (f->macroLock)
            locked = true;
        Row header = FrameRow(f, depth);
        if (HeaderText(f, header))
            d.Emit(header);
        DrawMacros(d, f, depth, locked, scriptAbove);
        DrawHandlers(d, f, depth);
        if (depth > 0) {
            Row r;
            for (int i = 0; i < depth - 1; ++i)
                r.Glyph(kAttrFrame, kGlyphNest);
            r.Glyph(kAttrFrame, kGlyphCorner);
            // At depth 3 the row starts with 3 cells, so 77 rule glyphs fill it to 80, or more if
            // a wider row came before.
            const int fill = std::max(kMinWidth, d.width) - int(r.cells.size());
            for (int i = 0; i < fill; ++i)
                r.Glyph(kAttrFrame, kGlyphRule);
            d.Emit(r);
        }
        // Set only after this frame is drawn, so its own private macros keep the normal colour.
        if (f->kind == SCM_K_SCRIPT || f->kind == SCM_K_GOSUB)
            scriptAbove = true;
    }
    DrawChannels(d);
    if (SCM_StackFind.findMode != 0)
        return 1;
    w->contentWidth = std::max(kMinWidth, d.width);
    w->contentHeight = d.row;
    WIN_UpdateVScrollBar();
    WIN_UpdateHScrollBar();
    TextOutState &s = WIN_Out;
    if (d.row > s.clipBottom)
        return 2;
    // With 12 rows and a clip area from 5 to 20, clearing starts at row 12; rows scrolled off
    // above the clip area don't count.
    const int top = std::max(d.row, s.clipTop);
    if (top <= s.clipBottom)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, top, kAttrMacro | ' ');
    return 1;
}

int SCM_StackViewDraw(WinRecord *w)
{
    SCM_StackFind.findMode = 0;
    const int result = SCM_DrawStackView(w);
    if (w->markState == 1 && WIN_Selection.window == w)
        WIN_SetHighlight(w, 0, WIN_NONE, 0);
    else
        WIN_ClearHighlight(w);
    return result;
}

// A press returns 0 when it hits no macro; a release or double click returns 1 even when there is
// nothing to do.
int SCM_StackViewEvent(WinRecord *w, int code)
{
    ScmStackFind &s = SCM_StackFind;
    switch (code) {
    case WIN_EV_PRESS: {
        WIN_ClearTooltip();
        MSG_ClearIf(MSG_TYPE_INFO);
        // Forgets the previous hit, so a release after a miss shows no tooltip.
        s = ScmStackFind{};
        s.findMode = 1;
        // Converts window to content coordinates: pointer row 10 with 2 fixed rows and scrollY 30
        // is content row 38.
        s.pointerRow = uint32_t(WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY);
        s.pointerCol = uint32_t(WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX);
        SCM_DrawStackView(w);
        // Must be reset, or later passes through SCM_DrawStackView would write no cells.
        s.findMode = 0;
        if (s.found == 0)
            return 0;
        WIN_SetCharSelection(w, int(s.firstCol), int(s.lastCol), int(s.pointerRow));
        return 1;
    }
    case WIN_EV_RELEASE: {
        if (s.found == 0 || s.foundName == nullptr)
            return 1;
        // SCM_DescribeSelection takes its input from SCM_SelectionText, so the name has to be
        // there first. The double click reads the same buffer.
        STR_CopyBounded(SCM_SelectionText, s.foundName, sizeof SCM_SelectionText);
        char tip[SCM_SELECTION_SIZE];
        if (SCM_DescribeSelection(tip, sizeof tip))
            WIN_SetTooltip(w, tip, 1, int(s.firstCol), int(s.pointerRow), int(s.lastCol), int(s.pointerRow));
        return 1;
    }
    case WIN_EV_DOUBLE_CLICK:
        if (s.found != 0 && SCM_SelectionText[0] == '&')
            WIN_PrefillCommandLine("", (std::string(SCM_SelectionText) + "=").c_str(), -1);
        return 1;
    default: return 0;
    }
}

namespace {

// The argument is the pointer that Text stored in the button's row, handed over as an integer.
void CommandButton(uint64_t arg)
{
    const char *command = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    if (command != nullptr)
        WIN_ExecInWindowMode(command);
}

void EditButton(uint64_t)
{
    if (SCM_CurrentFrame == &SCM_Frames[0])
        return;
    const char *name = SCM_CurrentFrame->fileName;
    // A name that starts with '(' is not passed to the editor command.
    if (name[0] == '(')
        return;
    std::string command = "WR.WE.PEDIT ";
    command += std::strchr(name, ' ') != nullptr ? std::string("\"") + name + "\"" : std::string(name);
    WIN_ExecInWindowMode(command.c_str());
}

// The cast only fits the non-const ptr field; CommandButton reads the text back as const.
CmdArg Text(const char *command) { return CmdArg{.ptr = const_cast<char *>(command)}; }

} // namespace

// The bar is attached without a count, so the empty entry marks its end. Edit carries no argument
// because its handler builds the command from the current frame's file name.
CmdEntry SCM_StackButtons[] = {
    {.kindFlags = 0x00C, .longName = "ENDDO", .display = "[:penddo]Enddo", .arg = Text("ENDDO"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "END", .display = "[:pend]End", .arg = Text("END"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "PMACRO.RESET", .display = "[:preset]Reset", .arg = Text("PMACRO.RESET"),
     .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "WR.WE.PLIST", .display = "[:plist]List", .arg = Text("WR.WE.PLIST"),
     .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "WR.WE.PEDIT", .display = "[:edit]Edit", .handler = EditButton},
    {.kindFlags = 0x80C, .longName = "WR.WE.PBREAK.List", .display = "[:pbreaklist]Breakpoints",
     .arg = Text("WR.WE.PBREAK.List"), .handler = CommandButton},
    {},
};

// PMACRO.list: the stack view window.
void SCM_OpenStackView(uint64_t)
{
    // Checks the end of the command first, so this also happens when the command is not being
    // executed and no window opens.
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WinRecord *w = WIN_Create(kStackFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    w->tag = SCM_TAG_STACK;
    w->iconNumber = kStackIcon;
    // No size is known until the first draw stores the real extent.
    w->contentWidth = WIN_NONE;
    w->contentHeight = WIN_NONE;
    w->cb.poll = SCM_PollRedrawAlways;
    w->cb.draw = SCM_StackViewDraw;
    w->cb.event = SCM_StackViewEvent;
    WIN_AttachButtonBar(w, SCM_StackButtons);
    WIN_OpenWindow();
}
