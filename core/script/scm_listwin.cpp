// The listing window of the script debugger (PLIST, and the step window of
// PSTEP <file>): the current script's lines with their nesting, line
// numbers and breakpoint markers, the current line marked. The window only
// draws and issues commands: every change a press, a popup item or a
// button causes is a command run in the window's command mode or put into
// the command line, so that it can be typed, logged and replayed.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/script/pbreak_dialogs.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Window layout: 15 row-header columns (14 shown), one fixed row.
constexpr uint32_t kListFlags = 0x84008;
constexpr int kRowHeaderCols = 15;
constexpr int kShownRowHeaderCols = 14;
constexpr int kListIcon = 108;

// Row-header columns.
constexpr int kColKind = 0;          // '/', '(' or ')'
constexpr int kColNestFirst = 1;     // nesting glyphs in columns 1..6
// Nesting glyphs, open glyph and close glyph end at column 6 at the latest, so column 7 stays
// blank between the nesting and the line number in columns 8 to 13.
constexpr int kNestGlyphsMax = 6;
constexpr int kColNumber = 8;        // line number, 6 columns right-aligned
constexpr int kNumberWidth = 6;
constexpr int kColBreak = 14;        // separator or breakpoint marker

// Glyphs (characters below 32 show as frame glyphs).
constexpr uint32_t kGlyphNest = 10;
constexpr uint32_t kGlyphOpen = 3;
constexpr uint32_t kGlyphClose = 9;
constexpr uint32_t kGlyphSeparator = 16;

// Attributes.
constexpr uint32_t kAttrRowHeader = 0xC400;
constexpr uint32_t kAttrText = 0x2001400;
constexpr uint32_t kAttrMatch = 0x1E00;
constexpr uint32_t kAttrBelow = 0x1C00;
constexpr uint32_t kBlank = 0x20;

// Cursor mark of the current line.
constexpr int kCursorMarkLevel = 90;

// Window event codes.
// Formats of SCM_ListRunBreakCommand by use.
constexpr uint32_t kFmtToggle = 13;
constexpr uint32_t kFmtDelete = 525;
constexpr uint32_t kFmtEnable = 277;
constexpr uint32_t kFmtDisable = 533;
constexpr uint32_t kFmtDialog = 37;
constexpr uint32_t kFmtGoTill = 5;
constexpr uint32_t kFmtSetPc = 6;
constexpr uint32_t kFmtEditHere = 4;

// Frame 0 is the base of the frame stack, so the current frame pointing at it means that no script
// is loaded. SCM_CurrentFrame itself can still be read in that state.
bool ScriptLoaded() { return SCM_CurrentFrame != &SCM_Frames[0]; }

// Valid only for windows made by CreateListWindow, whose private data holds a ScmListData. Code
// that starts from WIN_Current has to ask IsListWindow first.
ScmListData *Data(const WinRecord *w) { return reinterpret_cast<ScmListData *>(w->privateData.get()); }

// The draw callback identifies the window kind, so the listing window and the step window both
// pass.
bool IsListWindow(const WinRecord *w) { return w != nullptr && w->cb.draw == SCM_ListWindowDraw; }

bool StatementStarts(const LineRecord &r) { return (r.flags & (SCM_LF_NOSTMT | SCM_LF_CONT2)) == 0; }

// The line of the statement whose breakpoint marker a row shows: a line
// without statement belongs to the statement below it, a continuation line
// to the statement it continues.
int MarkerLine(const ScriptFrame *f, int index)
{
    const int n = int(f->lineCount);
    if (f->lines[index].flags & SCM_LF_NOSTMT) {
        while (index < n && (f->lines[index].flags & SCM_LF_NOSTMT))
            ++index;
        return index < n && StatementStarts(f->lines[index]) ? index : -1;
    }
    // Walks up over the continuation lines to the line where the statement begins. The index > 0
    // test ends the walk at the first line even if that one is flagged as a continuation; the
    // check after the loop then gives -1.
    while (index > 0 && (f->lines[index].flags & SCM_LF_CONT2))
        --index;
    return StatementStarts(f->lines[index]) ? index : -1;
}

// WIN_Selection is shared by the windows, so the window's own mark state is not enough: the
// selection must also belong to this window.
bool InSelectionState(const WinRecord *w) { return w->markState == 1 && WIN_Selection.window == w; }

// The file name as a command argument: in double quotes when it holds a blank.
std::string QuotedName(const char *name)
{
    if (std::strchr(name, ' ') != nullptr)
        return std::string("\"") + name + "\"";
    return name;
}

// The row header of one line.
void DrawRowHeader(const ScriptFrame *f, int index)
{
    // The index is not checked here; the caller passes only rows below lineCount.
    const LineRecord &r = f->lines[index];
    uint32_t cells[kRowHeaderCols];
    std::fill(cells, cells + kRowHeaderCols, kAttrRowHeader | kBlank);
    cells[kColBreak] = kAttrRowHeader | kGlyphSeparator;
    if (r.kind == SCM_L_NONE)
        cells[kColKind] = kAttrRowHeader | '/';
    else if (r.kind == SCM_L_OPEN)
        cells[kColKind] = kAttrRowHeader | '(';
    else if (r.kind == SCM_L_CLOSE)
        cells[kColKind] = kAttrRowHeader | ')';
    // A ")" record carries the depth outside its block; the glyphs of the
    // close line continue the nesting of the lines inside it.
    const int depth = r.kind == SCM_L_CLOSE ? r.depth + 1 : r.depth;
    // An open line of depth 2 gets a nest glyph in column 1 and the open glyph in column 2. A
    // close record with depth 2 counts as 3 here: nest glyphs go to columns 1 and 2, then the
    // close glyph replaces the one in column 2, right below the open glyph.
    for (int i = 0; i < std::min(depth - 1, kNestGlyphsMax); ++i)
        cells[kColNestFirst + i] = kAttrRowHeader | kGlyphNest;
    if (r.kind == SCM_L_OPEN && depth < 7)
        cells[depth] = kAttrRowHeader | kGlyphOpen;
    if (r.kind == SCM_L_CLOSE && depth < 8 && depth >= 1)
        cells[depth - 1] = kAttrRowHeader | kGlyphClose;
    // Only the first line of a statement carries a number; continuation lines and lines without
    // statement leave these columns blank.
    if (StatementStarts(r)) {
        char number[16];
        std::snprintf(number, sizeof number, "%6u", unsigned(index + 1));
        // The number is copied from its right end, so one with more than six digits loses its
        // leading digits instead of running into the marker column: 1234567 shows as 234567.
        const int len = int(std::strlen(number));
        for (int i = 0; i < kNumberWidth; ++i)
            cells[kColNumber + i] = kAttrRowHeader | uint8_t(number[len - kNumberWidth + i]);
    }
    const int statement = MarkerLine(f, index);
    uint16_t marker = 0;
    // The marker replaces the separator as a whole cell; unlike the other cells it does not get
    // the row-header attribute added.
    if (statement >= 0 && PBREAK_FindAtLineMarker(f, uint32_t(statement), &marker) != nullptr)
        cells[kColBreak] = marker;
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_GotoXY(0, index);
    WIN_PutCells(cells, kRowHeaderCols);
}

// The text of one line; returns the column the text ended at.
int DrawLineText(const LineRecord &r, int index, uint32_t attr)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    WIN_GotoXY(0, index);
    WIN_SetAttr(attr);
    // The text ends at the record's length or at a NUL, whichever comes first.
    for (int i = 0; i < int(r.length) && r.text[i] != '\0'; ++i) {
        const uint8_t c = uint8_t(r.text[i]);
        if (c == '\t')
            WIN_PadToTabStop();
        else
            WIN_PutChar(c);
    }
    // The width comes from the cursor column and not from the character count, because a TAB
    // advances to the next tab stop and can take several columns.
    const int end = WIN_Out.cursorCol;
    WIN_ClearToEol(attr | kBlank);
    return end;
}

// The rows below the last line (or all rows of an enciphered script).
void ClearBelow(int firstRow)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    TextOutState &s = WIN_Out;
    // The first row to clear can lie above the redrawn part, so it is raised to the clip top. If
    // the lines reach past the clip bottom, top ends up greater than clipBottom and nothing is
    // filled.
    const int top = std::max(firstRow, s.clipTop);
    if (top <= s.clipBottom)
        WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, top, kAttrBelow | kBlank);
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    WIN_GotoXY(0, top);
    WIN_SetAttr(kAttrRowHeader);
    if (top <= WIN_Out.clipBottom) {
        // One header row without a line: 14 blanks and the separator glyph in the last column, so
        // the vertical rule runs on below the end of the script.
        char templ[kRowHeaderCols + 1];
        std::memset(templ, ' ', kRowHeaderCols - 1);
        templ[kRowHeaderCols - 1] = char(kGlyphSeparator);
        templ[kRowHeaderCols] = '\0';
        WIN_FillRowsWithTemplate(templ);
    }
}

// View follows the current line unless the window is fixed.
void FollowCurrentLine(WinRecord *w, int current)
{
    WinView &v = w->view;
    // Rows left for text once the fixed rows are taken off. A window too low to show any text is
    // not scrolled.
    const int h = v.visRows - v.shownRows;
    if (h <= 0)
        return;
    const int lines = int(SCM_CurrentFrame->lineCount);
    if (lines <= h) {
        v.scrollY = 0;
        return;
    }
    // The current line is kept in a band that starts a tenth below the top and ends a third above
    // the bottom. With h = 30 and scrollY = 0 the band is rows 3 to 19: current = 25 moves scrollY
    // to 6, which puts the line on row 19. With scrollY = 50 the band is 53 to 69, and current =
    // 40 moves scrollY to 34, leaving six lines above it.
    const int top = v.scrollY, bottom = v.scrollY + h - 1;
    const int limBottom = bottom - h / 3;
    const int limTop = std::min(limBottom, top + h / 10);
    if (current < limTop)
        v.scrollY += current - h / 10 - limTop;
    else if (current > limBottom)
        v.scrollY += current - limBottom;
    // Only the upper end is clamped. Near the end of the script the view may reach past the last
    // line; ClearBelow blanks those rows.
    v.scrollY = std::max(v.scrollY, 0);
}

void RunInWindow(const std::string &command)
{
    // An empty text is how SCM_ListBreakCommandText says that there is nothing to run: no script,
    // another kind of window, or a dialog request on a line that already has a breakpoint.
    if (!command.empty())
        WIN_ExecInWindowMode(command.c_str());
}

// --- Popup handlers ------------------------------------------------------------

void ListPopupAction(uint64_t arg);
void BreakPopupAction(uint64_t arg);

// Rows of the "Scriptum" popup by argument.
enum : int { kLpGoTill = 1, kLpSetPc = 2, kLpDialog = 4, kLpToggle = 5, kLpDisable = 6, kLpEnable = 7, kLpEdit = 9 };
// Rows of the "Breakpoint" popup by argument.
enum : int { kBpSet = 1, kBpChange = 2, kBpDelete = 3, kBpDisable = 4, kBpEnable = 5 };
// Row positions of the "Scriptum" popup's items (row 0 is its heading).
enum : int {
    // These positions index SCM_ListPopup directly, so inserting or moving a row there means
    // changing them too. The argument values are a separate set that merely has the same numbers
    // at present.
    kLpRowGoTill = 1,
    kLpRowSetPc = 2,
    kLpRowDialog = 4,
    kLpRowToggle = 5,
    kLpRowDisable = 6,
    kLpRowEnable = 7,
    kLpRowEdit = 9,
};

// The edit dialog of the breakpoint at the selected line, or the dialog
// form of PBREAK.Set without one.
void OpenBreakDialog()
{
    // Popup handlers get no window, so the selected line is taken from WIN_Current, which need not
    // be a listing window.
    if (ScriptLoaded() && IsListWindow(WIN_Current)) {
        const ScmListData *d = Data(WIN_Current);
        if (const ScriptBreakpoint *bp = PBREAK_FindAtLine(SCM_CurrentFrame, d->selLine); bp != nullptr) {
            // A count of -1 tells the dialog that the breakpoint has no count, as opposed to a
            // count of 0.
            const int32_t count = (bp->flags & PBREAK_F_COUNT) ? int32_t(bp->count) : -1;
            PBREAK_OpenEditDialog(bp->id, bp->flags, bp->line, bp->file, count);
            return;
        }
    }
    // Reached when the line has no breakpoint, and also without a script or with another window
    // current; in those two cases the command text comes out empty and nothing runs.
    SCM_ListRunBreakCommand("PBREAK.S", kFmtDialog);
}

// The argument is the .num value of the chosen SCM_ListPopup row; values outside the enum are
// ignored.
void ListPopupAction(uint64_t arg)
{
    switch (int(arg)) {
    case kLpGoTill: SCM_ListRunBreakCommand("CONT", kFmtGoTill); break;
    case kLpSetPc: SCM_ListRunBreakCommand("GOTONE", kFmtSetPc); break;
    case kLpDialog: OpenBreakDialog(); break;
    case kLpToggle: SCM_ListRunBreakCommand("PBREAK", kFmtToggle); break;
    case kLpDisable: SCM_ListRunBreakCommand("PBREAK", kFmtDisable); break;
    case kLpEnable: SCM_ListRunBreakCommand("PBREAK", kFmtEnable); break;
    case kLpEdit: SCM_ListRunBreakCommand("WR.WE.PEDIT", kFmtEditHere); break;
    default: break;
    }
}

void BreakPopupAction(uint64_t arg)
{
    switch (int(arg)) {
    case kBpSet:
    case kBpChange: OpenBreakDialog(); break;
    case kBpDelete: {
        // Read before the command runs, so that the answer does not depend on which window is
        // current afterwards or what its selection has become.
        const bool inColumn = IsListWindow(WIN_Current) && Data(WIN_Current)->selKind == SCM_SEL_BREAKCOL;
        // The toggle format serves as delete here: on a line with a breakpoint it yields PBREAK.D.
        // SCM_ListPreparePopup greys this item when the line has none.
        SCM_ListRunBreakCommand("PBREAK", kFmtToggle);
        if (inColumn)
            WIN_ClearAllMarks();
        break;
    }
    case kBpDisable: SCM_ListRunBreakCommand("PBREAK", kFmtDisable); break;
    case kBpEnable: SCM_ListRunBreakCommand("PBREAK", kFmtEnable); break;
    default: break;
    }
}

// The "Edit" button: the current script's file in the editor.
void EditButton(uint64_t)
{
    if (!ScriptLoaded())
        return;
    const char *name = SCM_CurrentFrame->fileName;
    // A name that begins with "(" stands for an embedded script, which has no file of its own to
    // open.
    if (name[0] == '(')
        return;
    RunInWindow("WR.WE.PEDIT " + QuotedName(name));
}

// Handler of the command buttons: the command text is the argument.
void CommandButton(uint64_t arg)
{
    // The button table stores a pointer to a string literal in the argument, and it arrives here
    // as an integer. A button without an argument gives null and does nothing.
    const char *command = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    if (command != nullptr)
        WIN_ExecInWindowMode(command);
}

// The cast only fits the literal into the non-const ptr field; CommandButton turns it back into a
// const pointer, and the text must not be written to.
CmdArg Text(const char *command) { return CmdArg{.ptr = const_cast<char *>(command)}; }

} // namespace

// Button kind words: 0x00C a button, 0x40C and 0x80C start a new group.
CmdEntry SCM_ListButtons[] = {
    {.kindFlags = 0x00C, .longName = "PSTEP", .display = "[:pstep]Step", .arg = Text("PSTEP"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "PSTEPOVER", .display = "[:pstepover]Over", .arg = Text("PSTEPOVER"),
     .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "PSTEPOUT", .display = "[:pstepout]Up", .arg = Text("PSTEPOUT"),
     .handler = CommandButton},
    {.kindFlags = 0x40C, .longName = "CONT", .display = "[:pgo]Continue", .arg = Text("CONT"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "STOP", .display = "[:pstop]Stop", .arg = Text("STOP"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "ENDDO", .display = "[:penddo]Enddo", .arg = Text("ENDDO"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "PSKIP", .display = "[:pskip]Skip", .arg = Text("PSKIP"), .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "WR.WE.PMACRO", .display = "[:pmacro]Macros", .arg = Text("WR.WE.PMACRO"),
     .handler = CommandButton},
    {.kindFlags = 0x00C, .longName = "WR.WE.PEDIT", .display = "[:edit]Edit", .handler = EditButton},
    {.kindFlags = 0x80C, .longName = "WR.WE.PBREAK.List", .display = "[:pbreaklist]Breakpoints",
     .arg = Text("WR.WE.PBREAK.List"), .handler = CommandButton},
    {},
};

// The row order is fixed by the kLpRow constants, with which SCM_ListPreparePopup shows, greys and
// ticks the rows. The table is shared by the listing windows, so its row states hold only from one
// preparation to the next.
CmdEntry SCM_ListPopup[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Scriptum"},
    {.kindFlags = CMD_BUTTON, .display = "[:pgotill]Go Till", .arg = {.num = kLpGoTill}, .handler = ListPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:phere]Set PC Here", .arg = {.num = kLpSetPc}, .handler = ListPopupAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakset]Breakpoint...", .arg = {.num = kLpDialog},
     .handler = ListPopupAction},
    {.kindFlags = CMD_POPUPITEM, .display = "Toggle breakpoint", .arg = {.num = kLpToggle},
     .handler = ListPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakgray]Disable breakpoint", .arg = {.num = kLpDisable},
     .handler = ListPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakred]Enable breakpoint", .arg = {.num = kLpEnable},
     .handler = ListPopupAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]Edit Here", .arg = {.num = kLpEdit}, .handler = ListPopupAction},
    {},
};

// The kBp values are both the arguments and the row positions of this table, so each item has to
// stay at the index equal to its argument.
CmdEntry SCM_BreakPopup[] = {
    {.kindFlags = CMD_HEADING, .shortName = "", .display = "Breakpoint"},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakset]Set...", .arg = {.num = kBpSet}, .handler = BreakPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakset]Change...", .arg = {.num = kBpChange},
     .handler = BreakPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:remove]Delete", .arg = {.num = kBpDelete}, .handler = BreakPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakgray]Disable", .arg = {.num = kBpDisable},
     .handler = BreakPopupAction},
    {.kindFlags = CMD_BUTTON, .display = "[:pbreakred]Enable", .arg = {.num = kBpEnable}, .handler = BreakPopupAction},
    {},
};

// Requests the update at each poll without comparing anything. The draw function finds out by
// itself, through shownCurrent, whether the current line has moved.
void SCM_PollRedrawAlways(WinRecord *w) { w->updateFlags |= WIN_UPD_POLL; }

int EDIT_UpdateScroll(WinRecord *w) { return WIN_ApplyScrollDelta(w); }

std::string SCM_ListBreakCommandText(const WinRecord *w, const char *command, uint32_t format)
{
    if (!ScriptLoaded() || !IsListWindow(w))
        return {};
    const ScriptFrame *f = SCM_CurrentFrame;
    const ScmListData *d = Data(w);
    std::string text = command;
    // Commands such as CONT or GOTONE skip the breakpoint lookup, so they use the selected line
    // itself and not the line stored in a breakpoint.
    const bool breakpointCommand = (format & (SCM_LBF_TOGGLE | SCM_LBF_STATE | SCM_LBF_DIALOG)) != 0;
    const ScriptBreakpoint *bp = breakpointCommand ? PBREAK_FindAtLine(f, d->selLine) : nullptr;
    // The disable bit together with the toggle bit forces the delete form, so the Delete key does
    // not set a breakpoint on a line that has none.
    if (format & SCM_LBF_TOGGLE)
        text += (bp != nullptr || (format & SCM_LBF_DISABLE)) ? ".D" : ".S";
    if (format & SCM_LBF_STATE) {
        if (bp != nullptr) {
            // Without the enable or the disable bit the state is flipped; either bit fixes the
            // outcome whatever the present state is.
            bool enable = (bp->flags & PBREAK_F_DISABLED) != 0;
            if (format & SCM_LBF_ENABLE)
                enable = true;
            else if (format & SCM_LBF_DISABLE)
                enable = false;
            text += enable ? ".EN" : ".DIS";
        } else {
            // Enabling or disabling a line without a breakpoint sets one. For a disable request
            // the option added further down creates it disabled, as in "PBREAK.S 12. demo /DIS".
            text += ".S";
        }
    }
    if ((format & SCM_LBF_DIALOG) && bp != nullptr)
        return {};  // the edit dialog of the breakpoint opens instead
    // A breakpoint already stores its line counted from 1, whereas selLine counts from 0 and needs
    // the one added.
    const uint32_t line = bp != nullptr ? bp->line : d->selLine + 1;
    const std::string number = std::to_string(line) + ".";
    const char *name = f->fileName;
    if (format & SCM_LBF_POSITION) {
        text += ' ';
        // Form 1 puts the number before the file name and drops the name of an embedded script,
        // form 2 gives the number alone, and the remaining values give the file name first, as in
        // "demo 12.".
        switch (format & SCM_LBF_POS_MASK) {
        case 1:
            text += number;
            if (name[0] != '(')
                text += " " + QuotedName(name);
            break;
        case 2: text += number; break;
        default: text += QuotedName(name) + " " + number; break;
        }
    }
    if ((format & SCM_LBF_STATE) && bp == nullptr && (format & SCM_LBF_DISABLE))
        text += " /DIS";
    if (format & SCM_LBF_DIALOG)
        text += " /DIALOG";
    return text;
}

void SCM_ListRunBreakCommand(const char *command, uint32_t format)
{
    // Acts on the selection of WIN_Current, also when called from an event handler that was passed
    // its own window.
    RunInWindow(SCM_ListBreakCommandText(WIN_Current, command, format));
}

namespace {

// Creates the listing window kind; null when one for the same command was
// brought to the front instead.
WinRecord *CreateListWindow(uint32_t tag)
{
    WinRecord *w = WIN_Create(kListFlags, kRowHeaderCols, 1, kRowHeaderCols, 0, sizeof(ScmListData));
    if (w == nullptr)
        return nullptr;
    // Runs the member initialisers of ScmListData in the memory WIN_Create reserved for it. This
    // has to come before Data() is used on the window.
    new (w->privateData.get()) ScmListData{};
    w->tag = tag;
    w->iconNumber = kListIcon;
    w->reqShownCols = kShownRowHeaderCols;
    w->cb.poll = SCM_PollRedrawAlways;
    w->cb.draw = SCM_ListWindowDraw;
    w->cb.event = SCM_ListWindowEvent;
    w->cb.scroll = EDIT_UpdateScroll;
    w->cb.statusLine = SCM_ListWindowStatus;
    WIN_AttachButtonBar(w, SCM_ListButtons);
    return w;
}

} // namespace

// A line of -1 opens a window that follows the current line. Other values are row indexes counted
// from 0, which become the top row and fix the view there.
void SCM_OpenListWindow(int32_t line, int)
{
    WinRecord *w = CreateListWindow(SCM_TAG_LISTING);
    if (w == nullptr)
        return;
    ScmListData *d = Data(w);
    if (line != -1) {
        w->view.scrollY = line;
        d->fixed = 1;
        const ScriptFrame *f = SCM_CurrentFrame;
        // Recording the current line now keeps the first draw from seeing it as changed and
        // calling WIN_ClearScrolled.
        d->shownCurrent = f->current != nullptr ? SCM_LineIndex(f, f->current) : -1;
    }
    WIN_OpenWindow();
}

WinRecord *SCM_OpenStepWindow()
{
    WinRecord *w = CreateListWindow(SCM_TAG_STEP);
    if (w == nullptr)
        return nullptr;
    // Set before the window opens and kept until the first press, which replaces it in Press.
    // While it stands, SCM_ListPreparePopup leaves the popups alone and a double click does
    // nothing.
    Data(w)->selKind = SCM_SEL_STEPPED;
    WIN_OpenWindow();
    return w;
}

// Returns 1 when the last line lies within the drawn rows or there is no script, and 2 when more
// lines follow below. Rows and line indexes are the same numbers here, because the clip bounds are
// compared with line indexes directly.
int SCM_ListWindowDraw(WinRecord *w)
{
    ScmListData *d = Data(w);
    if (!ScriptLoaded()) {
        w->contentHeight = 1;
        WIN_UpdateVScrollBar();
        WIN_UpdateHScrollBar();
        WIN_ShowWindowMessage(SCM_StepMode != 0 ? "single step" : "no script loaded");
        WIN_ClearHighlightLine();
        WIN_ClearHighlight(w);
        return 1;
    }
    const ScriptFrame *f = SCM_CurrentFrame;
    const int lines = int(f->lineCount);
    w->contentHeight = lines;
    const int current = f->current != nullptr ? SCM_LineIndex(f, f->current) : -1;
    // A step or a stop elsewhere moved the current line, so a view the user had scrolled is
    // released before the window follows again.
    if (current != d->shownCurrent) {
        d->shownCurrent = current;
        WIN_ClearScrolled();
    }
    if (!d->fixed && current >= 0)
        FollowCurrentLine(w, current);
    w->stateBits &= uint8_t(~0x0A);  // the message mark of WIN_ShowWindowMessage
    // The clip rows are read only after FollowCurrentLine may have changed scrollY, and with the
    // data region selected; they decide which lines are drawn below.
    WIN_SelectRegion(WIN_REGION_DATA);
    const int top = WIN_Out.clipTop, bottom = WIN_Out.clipBottom;
    const int last = std::min(bottom, lines - 1);
    int width = 1;
    if (!f->enciphered && f->lines != nullptr) {
        const bool selected = InSelectionState(w);
        for (int row = top; row <= last; ++row) {
            DrawRowHeader(f, row);
            // Press records the partner line of a "(" or ")". It is coloured only while the
            // selection belongs to this window, so a stale matchLine does not show.
            const uint32_t attr = selected && row == d->matchLine ? kAttrMatch : kAttrText;
            width = std::max(width, DrawLineText(f->lines[row], row, attr));
        }
        ClearBelow(last + 1);
    } else {
        ClearBelow(top);
    }
    // The width covers only the lines just drawn, so the horizontal scroll range can change while
    // scrolling vertically.
    w->contentWidth = std::max(width, 1);
    WIN_UpdateVScrollBar();
    WIN_UpdateHScrollBar();
    // An enciphered script shows neither its lines nor the current-line mark, since the position
    // alone would appear on blank rows.
    if (!f->enciphered && current >= top && current <= bottom)
        WIN_SetHighlightLine(w, -1, -1, current, 1, kCursorMarkLevel, 0);
    else
        WIN_ClearHighlightLine();
    const int selRow = WIN_Selection.rowFrom;
    if (InSelectionState(w) && selRow != WIN_NONE && selRow >= top && selRow <= bottom)
        WIN_SetHighlight(w, 0, WIN_NONE, selRow);
    else
        WIN_ClearHighlight(w);
    return lines - 1 <= bottom ? 1 : 2;
}

void SCM_ListWindowStatus(WinRecord *w)
{
    std::string text;
    if (ScriptLoaded() && SCM_CurrentFrame->fileName[0] != '\0')
        text = std::string("file: ") + SCM_CurrentFrame->fileName;
    // The selection row counts from 0, the status line from 1.
    if (WIN_Selection.window == w && WIN_Selection.rowFrom != WIN_NONE)
        text += " | line: " + std::to_string(WIN_Selection.rowFrom + 1);
    STR_CopyBounded(w->statusText, text.c_str(), sizeof w->statusText);
    w->statusChanged = true;
}

namespace {

constexpr uint32_t kChecked = 0x20;  // a popup item shown with a tick

// Shown or hidden, greyed or not.
void Show(CmdEntry &e, bool shown, bool greyed)
{
    CBF_SetEntryHidden(&e, !shown);
    CBF_SetEntryLocked(&e, greyed);
}

// A default item of a popup is a popup item; a plain one a button.
void SetDefault(CmdEntry &e, bool on) { e.kindFlags = (e.kindFlags & ~CMD_KIND_MASK) | (on ? CMD_POPUPITEM : CMD_BUTTON); }

} // namespace

void SCM_ListPreparePopup(WinRecord *w)
{
    const ScmListData *d = Data(w);
    // Breakpoint items are usable only when setup flag 0 is clear and a script is loaded;
    // otherwise no breakpoint is looked up at all.
    const bool active = PBREAK_GetSetupFlag(0) == 0 && ScriptLoaded();
    const ScriptFrame *f = SCM_CurrentFrame;
    const ScriptBreakpoint *bp = active ? PBREAK_FindAtLine(f, d->selLine) : nullptr;
    if (d->selKind == SCM_SEL_LINE) {
        CmdEntry *p = SCM_ListPopup;
        w->popupTable = p;
        // The table still holds the state of its last use, so the tick, the visibility and the
        // greying are set anew before the present line is looked at.
        p[kLpRowToggle].kindFlags &= ~kChecked;
        for (int row : {kLpRowGoTill, kLpRowSetPc, kLpRowDialog, kLpRowToggle, kLpRowEdit})
            Show(p[row], true, !active);
        Show(p[kLpRowDisable], false, !active);
        Show(p[kLpRowEnable], false, !active);
        // These two do not depend on the breakpoint setup and stay selectable when the popup is
        // inactive. Without a script they do no harm, because their command text comes out empty.
        CBF_SetEntryLocked(&p[kLpRowSetPc], false);
        CBF_SetEntryLocked(&p[kLpRowEdit], false);
        if (!active)
            return;
        const int current = f->current != nullptr ? SCM_LineIndex(f, f->current) : -1;
        // Setting the PC to the line it already stands on would change nothing, so the item is
        // greyed there.
        CBF_SetEntryLocked(&p[kLpRowSetPc], int(d->selLine) == current);
        // Go Till is offered only while the frame's breakpoints are not switched off.
        CBF_SetEntryLocked(&p[kLpRowGoTill], f->breakpointsOff != 0);
        if (bp == nullptr) {
            // Without a breakpoint a greyed Disable row keeps the place that Disable or Enable
            // takes when there is one.
            Show(p[kLpRowDisable], true, true);
        } else {
            p[kLpRowToggle].kindFlags |= kChecked;
            if (bp->flags & PBREAK_F_DISABLED)
                Show(p[kLpRowEnable], true, false);
            else
                Show(p[kLpRowDisable], true, false);
        }
        return;
    }
    if (d->selKind != SCM_SEL_BREAKCOL)
        return;
    CmdEntry *p = SCM_BreakPopup;
    w->popupTable = p;
    for (int i = kBpSet; i <= kBpEnable; ++i) {
        Show(p[i], true, !active);
        SetDefault(p[i], false);
    }
    if (!active) {
        // Hiding these two leaves Set, Delete and Disable visible but greyed.
        Show(p[kBpChange], false, true);
        Show(p[kBpEnable], false, true);
    } else if (bp != nullptr) {
        Show(p[kBpSet], false, false);
        const bool disabled = (bp->flags & PBREAK_F_DISABLED) != 0;
        Show(p[kBpDisable], !disabled, false);
        Show(p[kBpEnable], disabled, false);
        // Both can be marked because only one of them is visible. The default items match what
        // DoubleClick does in the marker column: set without a breakpoint, otherwise switch
        // between enabled and disabled.
        SetDefault(p[kBpDisable], true);
        SetDefault(p[kBpEnable], true);
    } else {
        SetDefault(p[kBpSet], true);
        Show(p[kBpChange], false, false);
        Show(p[kBpDelete], true, true);
        Show(p[kBpDisable], true, true);
        Show(p[kBpEnable], false, false);
    }
}


namespace {

// The text of a line with TABs expanded, as the listing shows it.
std::string ExpandedLine(const LineRecord &r)
{
    // The record's text is cut to one less than the selection buffer, leaving room for the
    // terminating NUL.
    std::string raw(r.text, STR_LengthBounded(r.text, std::min<size_t>(r.length, SCM_SELECTION_SIZE - 1)));
    // The next call overwrites this buffer; the return statement copies it into a string, so
    // results of earlier calls remain intact.
    static char expanded[SCM_SELECTION_SIZE];
    STR_ExpandTabs(expanded, raw.c_str(), int(sizeof expanded));
    return expanded;
}

// Turns the pointer's window row into a line index: pointer row 5 with one fixed row and scrollY
// 20 gives 24, the line numbered 25. A pointer on the fixed row of an unscrolled window gives -1,
// so callers must expect negative values.
int PointerContentRow(const WinRecord *w) { return WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY; }
int PointerContentCol(const WinRecord *w) { return WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX; }

// Sets the selection state that Release, DoubleClick, the popups and the commands work from.
// Returns 1 when a word, a marker cell or a line was selected, and 0 when the press hit no line.
int Press(WinRecord *w)
{
    WIN_ClearTooltip();
    MSG_ClearIf(MSG_TYPE_INFO);
    ScmListData *d = Data(w);
    const int row = PointerContentRow(w);
    // selLine is unsigned, so a negative row is stored as 0; the range check below uses row itself
    // and still rejects it.
    d->selLine = uint32_t(std::max(row, 0));
    d->matchLine = -1;
    d->selKind = SCM_SEL_LINE;
    const ScriptFrame *f = SCM_CurrentFrame;
    if (!ScriptLoaded() || f->enciphered || f->lines == nullptr || row < 0 || row >= int(f->lineCount)) {
        WIN_ClearAllMarks();
        return 0;
    }
    const LineRecord &r = f->lines[row];
    const int bufCol = WIN_Selection.pointerCol;
    if (bufCol >= w->fixedCols) {
        d->varLine = (r.flags & SCM_LF_VAR) != 0 ? 1 : 0;
        if ((r.kind == SCM_L_OPEN || r.kind == SCM_L_CLOSE) && r.match != nullptr)
            d->matchLine = SCM_LineIndex(f, r.match);
        // The pointer column counts columns on the screen, so the word is searched in the line
        // with its TABs expanded; in the raw text the positions after a TAB would be off.
        const std::string line = ExpandedLine(r);
        int first = 0, last = 0;
        if (SCM_FindWordAt(line.c_str(), PointerContentCol(w), &first, &last)) {
            WIN_SetSelection(w, first, last, row);
            SCM_CopySelectedText(line.c_str(), first, last);
            d->selKind = d->varLine ? SCM_SEL_VARWORD : SCM_SEL_WORD;
            // A word has no popup from this window's tables, and the one left by an earlier press
            // must not remain attached.
            w->popupTable = nullptr;
            return 1;
        }
    } else if (bufCol == w->fixedCols - 1) {
        // The last fixed column holds the breakpoint marker and selects the marker cell; the
        // header columns left of it select the whole line further down.
        d->selKind = SCM_SEL_BREAKCOL;
        w->popupTable = SCM_BreakPopup;
        WIN_SetCharSelection(w, -1, -1, row);
        return 1;
    }
    // Reached from the other header columns and from places in the text where no word was found.
    w->popupTable = SCM_ListPopup;
    WIN_SetCharSelection(w, WIN_NONE, WIN_NONE, row);
    return 1;
}

bool IsIdentChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

int Release(WinRecord *w)
{
    ScmListData *d = Data(w);
    const ScriptFrame *f = SCM_CurrentFrame;
    // The script may have changed between press and release, so the stored line is checked against
    // the present frame again.
    if (!ScriptLoaded() || f->enciphered || f->lines == nullptr || d->selLine >= f->lineCount)
        return 0;
    const int row = int(d->selLine);
    if (d->selKind == SCM_SEL_LINE) {
        const char *name = f->fileName[0] == '(' ? "embedded file" : f->fileName;
        WIN_SetTooltip(w, name, 0, 255, row, 0, row);
        return 1;
    }
    // Relies on the order of the SCM_SEL_ values: the two word kinds must not be lower than
    // SCM_SEL_WORD, and the other kinds must be.
    if (d->selKind < SCM_SEL_WORD)
        return 0;
    if (WIN_Selection.window != w || WIN_Selection.colFrom == WIN_NONE)
        return 1;
    const int first = WIN_Selection.colFrom, last = WIN_Selection.colTo;
    const std::string line = ExpandedLine(f->lines[row]);
    // Copied again because dragging may have changed the selected columns since the press.
    SCM_CopySelectedText(line.c_str(), first, last);
    const char *sel = SCM_SelectionText;
    if (d->selKind == SCM_SEL_VARWORD || (sel[0] == '\\' && IsIdentChar(sel[1]))) {
        // Variable values come from a provider hook that nothing installs:
        // no tooltip.
        return 1;
    }
    char tip[SCM_SELECTION_SIZE];
    if (SCM_DescribeSelection(tip, sizeof tip))
        WIN_SetTooltip(w, tip, 1, first, row, last, row);
    return 1;
}

int DoubleClick(WinRecord *w)
{
    const ScmListData *d = Data(w);
    switch (d->selKind) {
    // The assignment is only prepared in the command line, for the user to add the value and
    // confirm it.
    case SCM_SEL_VARWORD: WIN_PrefillCommandLine("V.ASSIGN ", (std::string(SCM_SelectionText) + " = ").c_str(), -1); break;
    case SCM_SEL_WORD:
        // Only words beginning with "&" can be assigned this way: "&x" prefills "&x=". A double
        // click on another word has no effect.
        if (SCM_SelectionText[0] == '&')
            WIN_PrefillCommandLine("", (std::string(SCM_SelectionText) + "=").c_str(), -1);
        break;
    case SCM_SEL_LINE: SCM_ListRunBreakCommand("PBREAK", kFmtToggle); break;
    case SCM_SEL_BREAKCOL: {
        if (!ScriptLoaded())
            break;
        const ScriptBreakpoint *bp = PBREAK_FindAtLine(SCM_CurrentFrame, d->selLine);
        // In the marker column a double click sets a breakpoint and later ones switch it between
        // disabled and enabled; it does not delete one, unlike a double click on the line, which
        // toggles between set and deleted.
        const char *word = bp == nullptr ? "PBREAK.S" : (bp->flags & PBREAK_F_DISABLED) ? "PBREAK.EN" : "PBREAK.DIS";
        // The word is already complete, so only the position is requested; without a breakpoint
        // bit the text uses the selected line.
        SCM_ListRunBreakCommand(word, SCM_LBF_POSITION | 1);
        break;
    }
    default: break;
    }
    return 1;
}

} // namespace

int SCM_ListWindowEvent(WinRecord *w, int code)
{
    ScmListData *d = Data(w);
    switch (code) {
    case WIN_EV_CONTEXT_MENU:
    case WIN_EV_HEADER_CONTEXT_MENU:
        SCM_ListPreparePopup(w);
        return 1;
    case WIN_EV_PRESS:
    case WIN_EV_RIGHT_PRESS_QUERY:
    // A right press selects just as a left one does, so that the line under the pointer is the
    // selected one when SCM_ListPreparePopup later fills the popup.
    case WIN_EV_HEADER_RIGHT_PRESS_QUERY: return Press(w);
    case WIN_EV_RELEASE: return Release(w);
    case WIN_EV_DOUBLE_CLICK: return DoubleClick(w);
    case WIN_EV_DELETE:
        // With a word selected the delete event is ignored, so it cannot remove the breakpoint of
        // the line the word stands in.
        if (d->selKind == SCM_SEL_LINE || d->selKind == SCM_SEL_BREAKCOL) {
            SCM_ListRunBreakCommand("PBREAK", kFmtDelete);
            if (d->selKind == SCM_SEL_BREAKCOL)
                WIN_ClearAllMarks();
        }
        return 0;
    case WIN_EV_ENABLE: SCM_ListRunBreakCommand("PBREAK", kFmtEnable); return 0;
    case WIN_EV_DISABLE: SCM_ListRunBreakCommand("PBREAK", kFmtDisable); return 0;
    case WIN_EV_PRESS_NOTICE:
        if (ScriptLoaded()) {
            // The published line is 0-based, as selLine is: TRACK.LINE()
            // adds the one.
            FILEVIEW_SetSyncPosition(int64_t(d->selLine), 0);
            FILEVIEW_SetSyncFile(SCM_CurrentFrame->fileName);
        }
        return 1;
    case WIN_EV_UNMARKED_CONTEXT_MENU: WIN_Current = nullptr; return 0;
    default: return 0;
    }
}
