// The built-in editor's cursor keys, pointer actions and selection.
//
// A selection is made from the anchor and the cursor: the earlier of the two
// is its start, its (inclusive) end the character before the later one, or
// the line break before it when the later one stands at column 0.
#include "tools/edit_lines.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns key codes and pointer positions into changes of the cursor, anchor, selection and target
// column held in the shared EditorState; the text itself is only read. Positions are a line and a
// byte column, converted to and from display columns with tabs expanded. A selecting key fixes the
// anchor, moves the cursor and then derives the selection from the two, while a drag forward sets
// it directly. The line list must hold at least one line, since the last line's index is its size
// minus one.
uint32_t LastLine(const EditorState *e) { return uint32_t(e->lines.size() - 1); }

uint32_t LineLength(const EditorState *e, uint32_t l) { return e->lines[l].length; }

// No bounds check: callers keep c below the line's length, so the position at the line break must
// be handled before.
char At(const EditorState *e, uint32_t l, uint32_t c) { return e->lines[l].data()[c]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool Before(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Cursor key codes; the selecting variants follow the plain ones.
enum : int {
    kRight = 513,
    kDown = 514,
    kLeft = 516,
    kUp = 520,
    kRightSel = 522,
    kDownSel = 523,
    kLeftSel = 524,
    kUpSel = 525,
    kWordRight = 529,
    kWordRightSel = 538,
    kSelectOnly1 = 539,
    kWordLeft = 532,
    kWordLeftSel = 540,
    kSelectOnly2 = 541,
    kLineEnd = 545,
    kTextEnd = 546,
    kLineStart = 548,
    kTextStart = 552,
    kLineEndSel = 554,
    kTextEndSel = 555,
    kLineStartSel = 556,
    kTextStartSel = 557,
};

struct CursorKeyRow {
    int plain;
    int selecting;
};
// Plain moves and their selecting variants (0: none).
constexpr CursorKeyRow kCursorKeys[] = {
    {kRight, kRightSel},       {kDown, kDownSel},       {kLeft, kLeftSel},         {kUp, kUpSel},
    {kWordRight, kWordRightSel}, {kWordLeft, kWordLeftSel}, {kLineEnd, kLineEndSel}, {kTextEnd, kTextEndSel},
    {kLineStart, kLineStartSel}, {kTextStart, kTextStartSel}, {0, kSelectOnly1},    {0, kSelectOnly2},
};

void MoveRight(EditorState *e)
{
    if (e->cursorColumn < LineLength(e, e->cursorLine)) {
        ++e->cursorColumn;
    } else if (e->cursorLine < LastLine(e)) {
        ++e->cursorLine;
        e->cursorColumn = 0;
    }
}

void MoveLeft(EditorState *e)
{
    if (e->cursorColumn > 0) {
        --e->cursorColumn;
    } else if (e->cursorLine > 0) {
        --e->cursorLine;
        e->cursorColumn = LineLength(e, e->cursorLine);
    }
}

// The column comes from targetColumn, not from the cursor, so passing through a short line does
// not lose the wider column. On the first or last line the line stays, but the column is still
// recomputed.
void MoveVertical(EditorState *e, int delta)
{
    if (delta > 0 && e->cursorLine < LastLine(e))
        ++e->cursorLine;
    else if (delta < 0 && e->cursorLine > 0)
        --e->cursorLine;
    e->cursorColumn = EDIT_ByteColumn(e, e->lines[e->cursorLine], e->targetColumn);
}

// Skips the rest of the word and the blanks after it. In "ab  +c" column 0 goes to 4, the "+".
void WordRight(EditorState *e)
{
    const uint32_t l = e->cursorLine, len = LineLength(e, l);
    uint32_t c = e->cursorColumn;
    // From the line's end the cursor goes to the first character of the next line that is not
    // blank, or to its end if there is none.
    if (c >= len) {
        if (l == LastLine(e))
            return;
        uint32_t n = 0;
        while (n < LineLength(e, l + 1) && IsBlank(At(e, l + 1, n)))
            ++n;
        e->cursorLine = l + 1;
        e->cursorColumn = n;
        return;
    }
    while (c < len && EDIT_IsWordChar(At(e, l, c)))
        ++c;
    while (c < len && IsBlank(At(e, l, c)))
        ++c;
    // On a character such as "+" neither loop advances, so one step is forced; otherwise the key
    // would stick there.
    e->cursorColumn = c > e->cursorColumn ? c : e->cursorColumn + 1;
}

// Mirror of WordRight: blanks before the cursor first, then the word before them. In "ab  +c"
// column 4 goes to 0.
void WordLeft(EditorState *e)
{
    uint32_t l = e->cursorLine, c = e->cursorColumn;
    // From column 0 it stops behind the previous line's last character that is not blank, without
    // crossing that word as well.
    if (c == 0) {
        if (l == 0)
            return;
        --l;
        c = LineLength(e, l);
        while (c > 0 && IsBlank(At(e, l, c - 1)))
            --c;
        e->cursorLine = l;
        e->cursorColumn = c;
        return;
    }
    while (c > 0 && IsBlank(At(e, l, c - 1)))
        --c;
    while (c > 0 && EDIT_IsWordChar(At(e, l, c - 1)))
        --c;
    e->cursorColumn = c < e->cursorColumn ? c : e->cursorColumn - 1;
}

// Horizontal moves break out of the switch to record a new target column; vertical ones return
// early so that the old one survives. A plain code of 0 moves nothing.
void Move(EditorState *e, int plain)
{
    switch (plain) {
    case kRight: MoveRight(e); break;
    case kDown: MoveVertical(e, 1); return;
    case kLeft: MoveLeft(e); break;
    case kUp: MoveVertical(e, -1); return;
    case kWordRight: WordRight(e); break;
    case kWordLeft: WordLeft(e); break;
    case kLineEnd: e->cursorColumn = LineLength(e, e->cursorLine); break;
    case kTextEnd:
        e->cursorLine = LastLine(e);
        e->cursorColumn = LineLength(e, e->cursorLine);
        break;
    case kLineStart: e->cursorColumn = 0; break;
    case kTextStart: e->cursorLine = e->cursorColumn = 0; break;
    default: return;
    }
    e->targetColumn = EDIT_DisplayColumn(e, e->lines[e->cursorLine], e->cursorColumn);
}

// The selection from the anchor to the cursor.
void SelectFromAnchor(EditorState *e)
{
    uint32_t sl = e->anchorLine, sc = e->anchorColumn, ll = e->cursorLine, lc = e->cursorColumn;
    if (Before(ll, lc, sl, sc)) {
        std::swap(sl, ll);
        std::swap(sc, lc);
    }
    if (sl == ll && sc == lc) {
        e->selStartLine = e->selStartColumn = e->selEndLine = e->selEndColumn = EDIT_NONE;
        return;
    }
    e->selStartLine = sl;
    e->selStartColumn = sc;
    if (lc > 0) {
        e->selEndLine = ll;
        e->selEndColumn = lc - 1;
    } else {
        // Cannot wrap: the later position is at column 0 and differs from the earlier one, so it
        // lies on a later line.
        e->selEndLine = ll - 1;
        e->selEndColumn = LineLength(e, ll - 1);
    }
}

// Row and display column under the pointer as a position.
void PositionAt(const EditorState *e, uint32_t row, uint32_t displayColumn, uint32_t &l, uint32_t &c)
{
    // A row below the text counts as the last line.
    l = std::min(row, LastLine(e));
    c = EDIT_ByteColumn(e, e->lines[l], displayColumn);
}

} // namespace

bool EDIT_IsWordChar(char c)
{
    // A NUL byte is no word character either, because strchr finds the string's terminator for it.
    return c != ' ' && c != '\t' && std::strchr("\"()*+-/;=[]^", c) == nullptr;
}

uint32_t EDIT_DisplayColumn(const EditorState *e, const EditLine &line, uint32_t byteColumn)
{
    const char *p = line.data();
    // A tab width of 0 would divide by zero, so it counts as 1. With width 8, a tab at column 3
    // leads to (3 / 8 + 1) * 8 = 8.
    const uint32_t tab = e->tabWidth > 0 ? e->tabWidth : 1;
    const uint32_t n = std::min(byteColumn, line.length);
    uint32_t col = 0;
    for (uint32_t i = 0; i < n; ++i)
        col = p[i] == '\t' ? (col / tab + 1) * tab : col + 1;
    return col;
}

// Finds the byte whose cells cover the display column; a column inside a tab gives the tab itself.
// For "a", tab, "b" with width 8, columns 1 to 7 give byte 1, column 8 gives byte 2, and from 9 on
// the line's length, 3.
uint32_t EDIT_ByteColumn(const EditorState *e, const EditLine &line, uint32_t displayColumn)
{
    const char *p = line.data();
    const uint32_t tab = e->tabWidth > 0 ? e->tabWidth : 1;
    uint32_t col = 0;
    for (uint32_t i = 0; i < line.length; ++i) {
        const uint32_t next = p[i] == '\t' ? (col / tab + 1) * tab : col + 1;
        if (next > displayColumn)
            return i;
        col = next;
    }
    return line.length;
}

bool EDIT_HasSelection(const EditorState *e)
{
    // The start is also checked against the list, which may have become shorter since the
    // selection was made.
    return e->selStartLine != EDIT_NONE && e->selEndLine != EDIT_NONE && e->selStartLine < e->lines.size();
}

void EDIT_DropSelection(EditorState *e)
{
    e->selStartLine = e->selStartColumn = e->selEndLine = e->selEndColumn = EDIT_NONE;
    e->anchorLine = e->anchorColumn = EDIT_NONE;
}

bool EDIT_CursorKey(EditorState *e, int code)
{
    for (const CursorKeyRow &row : kCursorKeys) {
        if (code == row.plain && row.plain != 0) {
            EDIT_DropSelection(e);
            Move(e, row.plain);
            return true;
        }
        if (code == row.selecting) {
            // An existing selection keeps its anchor and is extended; otherwise the anchor is
            // taken here, before Move changes the cursor.
            if (!EDIT_HasSelection(e) || e->anchorLine == EDIT_NONE) {
                e->anchorLine = e->cursorLine;
                e->anchorColumn = e->cursorColumn;
            }
            // The select-only codes have a plain code of 0, so the cursor stays and the selection
            // is just made anew from the anchor.
            Move(e, row.plain);
            SelectFromAnchor(e);
            return true;
        }
    }
    return false;
}

void EDIT_PointerPress(EditorState *e, uint32_t row, uint32_t displayColumn, bool inGutter)
{
    EDIT_DropSelection(e);
    uint32_t l, c;
    PositionAt(e, row, inGutter ? 0 : displayColumn, l, c);
    e->cursorLine = l;
    e->cursorColumn = c;
    e->anchorLine = l;
    e->anchorColumn = c;
    if (inGutter) {
        e->selStartLine = e->selEndLine = l;
        e->selStartColumn = 0;
        // An end column equal to the length takes in the line break. The cursor and anchor stay at
        // column 0.
        e->selEndColumn = LineLength(e, l);
    }
    e->targetColumn = EDIT_DisplayColumn(e, e->lines[l], c);
}

void EDIT_PointerDrag(EditorState *e, uint32_t row, uint32_t displayColumn)
{
    if (e->anchorLine == EDIT_NONE) {
        e->anchorLine = e->cursorLine;
        e->anchorColumn = e->cursorColumn;
    }
    uint32_t l, c;
    PositionAt(e, row, displayColumn, l, c);
    // An equal position counts as forward, so a drag that stays on the pressed character selects
    // it. Pressed at column 2 and dragged to 4, columns 2 to 4 are selected and the cursor is at
    // 5.
    if (!Before(l, c, e->anchorLine, e->anchorColumn)) {
        // Forward: the character under the pointer is the last selected one
        // and the cursor stands behind it.
        e->selStartLine = e->anchorLine;
        e->selStartColumn = e->anchorColumn;
        e->selEndLine = l;
        e->selEndColumn = c;
        e->cursorLine = l;
        e->cursorColumn = c;
        if (c < LineLength(e, l)) {
            // Behind the line break means column 0 of the next line; on the last line the cursor
            // stays at the end.
            ++e->cursorColumn;
        } else if (l < LastLine(e)) {
            ++e->cursorLine;
            e->cursorColumn = 0;
        }
    } else {
        e->cursorLine = l;
        e->cursorColumn = c;
        // Backward the anchor's own character is left out: from column 5 back to 2, columns 2 to 4
        // are selected.
        SelectFromAnchor(e);
    }
    e->targetColumn = EDIT_DisplayColumn(e, e->lines[e->cursorLine], e->cursorColumn);
}

// Takes the run of word characters or of blanks around the cursor; another character is selected
// alone. Behind the line's last character nothing changes.
void EDIT_SelectWord(EditorState *e)
{
    const uint32_t l = e->cursorLine, len = LineLength(e, l);
    uint32_t c = e->cursorColumn;
    if (c >= len)
        return;
    const char ch = At(e, l, c);
    uint32_t from = c, to = c + 1;
    if (EDIT_IsWordChar(ch) || IsBlank(ch)) {
        const bool word = EDIT_IsWordChar(ch);
        auto same = [&](char x) { return word ? EDIT_IsWordChar(x) : IsBlank(x); };
        while (from > 0 && same(At(e, l, from - 1)))
            --from;
        while (to < len && same(At(e, l, to)))
            ++to;
    }
    // The anchor goes to the run's start and the cursor behind its end, so a selecting key
    // afterwards extends from the start.
    e->anchorLine = e->selStartLine = e->selEndLine = l;
    e->anchorColumn = e->selStartColumn = from;
    e->selEndColumn = to - 1;
    e->cursorColumn = to;
    e->targetColumn = EDIT_DisplayColumn(e, e->lines[l], to);
}

void EDIT_SelectAll(EditorState *e)
{
    e->anchorLine = e->anchorColumn = 0;
    e->selStartLine = e->selStartColumn = 0;
    e->selEndLine = e->cursorLine = LastLine(e);
    e->selEndColumn = e->cursorColumn = LineLength(e, e->cursorLine);
    e->targetColumn = EDIT_DisplayColumn(e, e->lines[e->cursorLine], e->cursorColumn);
}

std::string EDIT_SelectedText(const EditorState *e)
{
    std::string s;
    if (!EDIT_HasSelection(e))
        return s;
    // The position after the inclusive end.
    uint32_t xl = std::min(e->selEndLine, LastLine(e)), xc;
    if (e->selEndColumn < LineLength(e, xl)) {
        xc = e->selEndColumn + 1;
    } else if (xl < LastLine(e)) {
        ++xl;
        xc = 0;
    } else {
        xc = LineLength(e, xl);
    }
    for (uint32_t l = e->selStartLine; l <= xl; ++l) {
        const std::string_view v = e->lines[l].view();
        const uint32_t from = l == e->selStartLine ? std::min<uint32_t>(e->selStartColumn, uint32_t(v.size())) : 0;
        const uint32_t to = l == xl ? xc : uint32_t(v.size());
        // Guards the unsigned subtraction, and skips lines that give no characters.
        if (to > from)
            s.append(v.substr(from, to - from));
        if (l < xl)
            s.push_back('\n');
    }
    return s;
}
