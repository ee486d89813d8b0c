// The built-in editor's line list, undo history and editing keys.
//
// Positions are (line, byte column). A selection runs from its start to its
// end inclusive; an end column equal to the line's length stands for the
// line break, so the selected text is exactly the range from the start to
// the position after the end. Every change goes through four primitives
// (insert or delete text in a line, insert or remove a line) that record
// undo; undo and redo apply the raw forms, which record nothing.
#include "tools/edit_lines.h"

#include "core/windows/dsp.h"
#include "tools/byte_count.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void HostSend(void *, int mode, const uint8_t *data, int length) { DSP_SendClipboardText(mode, data, length); }

size_t HostFetch(void *, uint64_t offset, char *buffer, size_t size)
{
    if (offset > uint64_t(INT32_MAX))
        return 0;
    return DSP_FetchHostText(int32_t(offset), buffer, size);
}

// A paste larger than this is cut here: the clipboard is the host's input.
constexpr uint64_t kPasteMax = uint64_t(1) << 30;

// The list must hold at least one line, as the subtraction would wrap round on an empty one.
// EDIT_BuildLines and RawRemoveLine keep this rule.
uint32_t LastLine(const EditorState *e) { return uint32_t(e->lines.size() - 1); }

EditLine &Line(EditorState *e, uint32_t n) { return e->lines[n]; }

// Gives the line its own block before its first change. A line read from a
// file may be longer than the limit: it keeps all its bytes (it can shrink,
// never grow).
char *Own(EditLine &line)
{
    // A line with owned at 0 points into text held elsewhere, such as the buffer's own, and must
    // not be written through. The block is made at least EDIT_LINE_LIMIT bytes long in one go, so
    // that later insertions up to the limit need no new block.
    if (line.owned == 0) {
        auto *block = static_cast<char *>(std::malloc(std::max<size_t>(EDIT_LINE_LIMIT, line.length)));
        if (block == nullptr)
            std::abort();
        if (line.length > 0)
            std::memcpy(block, line.text, line.length);
        line.text = block;
        line.owned = 1;
    }
    return const_cast<char *>(line.text);
}

// The length is left as it is: EDIT_CommitLineList calls this and then still reads line.length to
// step through the new text.
void FreeLine(EditLine &line)
{
    if (line.owned != 0)
        std::free(const_cast<char *>(line.text));
    line.owned = 0;
    line.text = "";
}

// --- Raw primitives (no undo) -------------------------------------------------

void RawInsert(EditorState *e, uint32_t l, uint32_t c, std::string_view s)
{
    // Needs c within the line and room in the block for the longer result, neither of which is
    // tested here. s must not view this same line, since the tail is moved before the bytes of s
    // are copied.
    EditLine &line = Line(e, l);
    char *p = Own(line);
    std::memmove(p + c + s.size(), p + c, line.length - c);
    std::memcpy(p + c, s.data(), s.size());
    line.length += uint32_t(s.size());
}

void RawDelete(EditorState *e, uint32_t l, uint32_t c, uint32_t n)
{
    EditLine &line = Line(e, l);
    char *p = Own(line);
    std::memmove(p + c, p + c + n, line.length - c - n);
    line.length -= n;
}

void RawInsertLine(EditorState *e, uint32_t at, std::string_view s)
{
    EditLine line;
    line.text = "";
    if (!s.empty()) {
        std::memcpy(Own(line), s.data(), s.size());
        line.length = uint32_t(s.size());
    }
    e->lines.insert(e->lines.begin() + at, line);
}

// Removing the sole line puts an empty one in its place, so the list is not left empty.
void RawRemoveLine(EditorState *e, uint32_t at)
{
    FreeLine(e->lines[at]);
    e->lines.erase(e->lines.begin() + at);
    if (e->lines.empty())
        RawInsertLine(e, 0, {});
}

// --- Undo collection ------------------------------------------------------------

void Commit(EditorState *e)
{
    // A pending record of type EDIT_UNDO_NONE leaves the history alone. Otherwise the resize below
    // drops the records that had been undone, so that the new one becomes the last and redo has
    // nothing left to apply.
    if (e->pending.type == EDIT_UNDO_NONE)
        return;
    e->history.resize(e->historyCurrent);
    e->history.push_back(std::move(e->pending));
    e->historyCurrent = e->history.size();
    e->pending = UndoRecord{};
}

// Must be called before the text changes, because data may view the line that is about to be
// altered and the record keeps its own copy. A change that continues the pending record is merged
// into it, so a run of keys is undone in one step. With groupFresh set the merge is barred, which
// keeps a group's first record apart from what came before it.
void Record(EditorState *e, uint32_t type, uint32_t l, uint32_t c, std::string_view data)
{
    UndoRecord &p = e->pending;
    // Typing at column 6 joins a pending "ab" inserted at column 4, as 4 + 2 = 6. A backspace that
    // deletes column 4 joins a record that starts at 5: its byte goes in front and the record now
    // starts at 4. The Delete key keeps hitting the same column, so its bytes are appended.
    if (p.type == type && p.line == l && !e->groupFresh) {
        // A typed run, a backspace run, a run of Delete presses.
        if (type == EDIT_UNDO_INSERTED && c == p.column + p.data.size()) {
            p.data.append(data);
            return;
        }
        if (type == EDIT_UNDO_DELETED && c + data.size() == p.column) {
            p.data.insert(0, data);
            p.column = c;
            return;
        }
        if (type == EDIT_UNDO_DELETED_FWD && c == p.column) {
            p.data.append(data);
            return;
        }
    }
    Commit(e);
    // A change after an undo drops the redo records at once.
    e->history.resize(e->historyCurrent);
    e->groupFresh = 0;
    p.type = type;
    p.line = l;
    p.column = c;
    p.data.assign(data);
    p.endsGroup = e->groupEnd;
}

// Opens and closes a compound operation: its records form one group, the
// last one ending it. A group that recorded nothing leaves the pending
// record as it was (a later key may still join it).
struct UndoGroup {
    EditorState *e;
    explicit UndoGroup(EditorState *editor) : e(editor)
    {
        // Groups must not be nested: the inner destructor sets groupEnd back to 1 and would cut
        // the outer group in two. DeleteSelection and Join therefore open none and leave that to
        // their callers.
        e->groupEnd = 0;
        e->groupFresh = 1;
    }
    ~UndoGroup()
    {
        if (e->groupFresh == 0) {
            e->pending.endsGroup = 1;
            Commit(e);
        }
        e->groupEnd = 1;
        e->groupFresh = 0;
    }
    UndoGroup(const UndoGroup &) = delete;
    UndoGroup &operator=(const UndoGroup &) = delete;
};

// --- Recording primitives -------------------------------------------------------

void InsertText(EditorState *e, uint32_t l, uint32_t c, std::string_view s)
{
    if (s.empty())
        return;
    Record(e, EDIT_UNDO_INSERTED, l, c, s);
    RawInsert(e, l, c, s);
}

void DeleteText(EditorState *e, uint32_t l, uint32_t c, uint32_t n, uint32_t type)
{
    if (n == 0)
        return;
    Record(e, type, l, c, Line(e, l).view().substr(c, n));
    RawDelete(e, l, c, n);
}

void InsertLine(EditorState *e, uint32_t at, std::string_view s)
{
    Record(e, EDIT_UNDO_LINE_ADDED, at, 0, s);
    RawInsertLine(e, at, s);
}

void RemoveLine(EditorState *e, uint32_t at)
{
    Record(e, EDIT_UNDO_LINE_REMOVED, at, 0, Line(e, at).view());
    RawRemoveLine(e, at);
}

// Records a position with no text of its own. Placed first in a group it is undone last, so the
// cursor or selection from before the change is what remains.
void Note(EditorState *e, uint32_t type, uint32_t l, uint32_t c) { Record(e, type, l, c, {}); }

void SetCursor(EditorState *e, uint32_t l, uint32_t c)
{
    e->cursorLine = std::min(l, LastLine(e));
    e->cursorColumn = std::min(c, Line(e, e->cursorLine).length);
}

void TargetFromCursor(EditorState *e)
{
    e->targetColumn = EDIT_DisplayColumn(e, Line(e, e->cursorLine), e->cursorColumn);
}

// Splits line l at c: the new line l + 1 takes the tail.
void Split(EditorState *e, uint32_t l, uint32_t c)
{
    // The tail is copied because the insertion and deletion that follow move the bytes it comes
    // from. Splitting "abcdef" at 2 adds an empty line, cuts "cdef" from the first and inserts it
    // into the second; c must not exceed the line's length.
    std::string tail(Line(e, l).view().substr(c));
    InsertLine(e, l + 1, {});
    DeleteText(e, l, c, uint32_t(tail.size()), EDIT_UNDO_DELETED);
    InsertText(e, l + 1, 0, tail);
}

// Joins line l + 1 to line l; false when the joined line would be too long.
bool Join(EditorState *e, uint32_t l)
{
    if (Line(e, l).length + Line(e, l + 1).length >= EDIT_LINE_LIMIT)
        return false;
    std::string next(Line(e, l + 1).view());
    InsertText(e, l, Line(e, l).length, next);
    RemoveLine(e, l + 1);
    return true;
}

// The position after the selection's end (the selection is start..this).
void SelectionEnd(const EditorState *e, uint32_t &l, uint32_t &c)
{
    // In a line "abc" an end column of 1 gives column 2 of the same line. An end column of 3
    // stands for the line break and gives column 0 of the next line; on the last line, which has
    // no line after it, it gives 3.
    l = std::min(e->selEndLine, uint32_t(e->lines.size() - 1));
    const uint32_t len = e->lines[l].length;
    if (e->selEndColumn < len) {
        c = e->selEndColumn + 1;
    } else if (l + 1 < e->lines.size()) {
        ++l;
        c = 0;
    } else {
        c = len;
    }
}

// Lengths of what stays before and after the selection, were it deleted.
void SelectionRest(const EditorState *e, uint32_t &head, uint32_t &tail)
{
    uint32_t xl, xc;
    SelectionEnd(e, xl, xc);
    head = std::min(e->selStartColumn, e->lines[e->selStartLine].length);
    tail = e->lines[xl].length - xc;
}

// Whether deleting the selection can join its ends into one line.
bool SelectionJoinFits(const EditorState *e)
{
    const uint32_t sl = e->selStartLine;
    const uint32_t sc = std::min(e->selStartColumn, e->lines[sl].length);
    uint32_t xl, xc;
    SelectionEnd(e, xl, xc);
    return sl == xl || (sc == 0 && xc == 0) || sc + (e->lines[xl].length - xc) < EDIT_LINE_LIMIT;
}

// Deletes the selection (inside the caller's undo group); false when there
// is none, it is empty, or the join would make a line too long.
bool DeleteSelection(EditorState *e)
{
    if (!EDIT_HasSelection(e))
        return false;
    const uint32_t sl = e->selStartLine;
    const uint32_t sc = std::min(e->selStartColumn, Line(e, sl).length);
    uint32_t xl, xc;
    SelectionEnd(e, xl, xc);
    if (sl == xl && sc >= xc) {
        EDIT_DropSelection(e);
        return false;
    }
    if (!SelectionJoinFits(e))
        return false;
    Note(e, EDIT_UNDO_SEL_START, sl, e->selStartColumn);
    Note(e, EDIT_UNDO_SEL_END, e->selEndLine, e->selEndColumn);
    Note(e, EDIT_UNDO_CURSOR, e->cursorLine, e->cursorColumn);
    if (sl == xl) {
        DeleteText(e, sl, sc, xc - sc, EDIT_UNDO_DELETED);
    } else if (sc == 0 && xc == 0) {
        // Whole lines: they go themselves.
        for (uint32_t n = sl; n < xl; ++n)
            RemoveLine(e, sl);
    } else {
        for (uint32_t n = sl + 1; n < xl; ++n)
            RemoveLine(e, sl + 1);
        DeleteText(e, sl, sc, Line(e, sl).length - sc, EDIT_UNDO_DELETED);
        DeleteText(e, sl + 1, 0, xc, EDIT_UNDO_DELETED);
        Join(e, sl);
    }
    EDIT_DropSelection(e);
    SetCursor(e, sl, sc);
    return true;
}

void Copy(EditorState *e)
{
    if (!EDIT_HasSelection(e) || e->clipboard == nullptr)
        return;
    const EditClipboard *cb = e->clipboard;
    cb->send(cb->context, 0, nullptr, 0);
    uint32_t xl, xc;
    SelectionEnd(e, xl, xc);
    const std::string_view lineEnd = cb->lineEnd != nullptr ? cb->lineEnd : "\n";
    for (uint32_t l = e->selStartLine; l <= xl; ++l) {
        const std::string_view v = Line(e, l).view();
        const uint32_t from = l == e->selStartLine ? std::min<uint32_t>(e->selStartColumn, uint32_t(v.size())) : 0;
        // When the selection takes in its last line break, xl is the next line and xc is 0: the
        // line end is sent and nothing of that next line.
        const uint32_t to = l == xl ? xc : uint32_t(v.size());
        if (to > from)
            cb->send(cb->context, 1, reinterpret_cast<const uint8_t *>(v.data() + from), int(to - from));
        if (l < xl)
            cb->send(cb->context, 1, reinterpret_cast<const uint8_t *>(lineEnd.data()), int(lineEnd.size()));
    }
    cb->send(cb->context, 2, nullptr, 0);
}

std::string FetchClipboard(EditorState *e)
{
    std::string text;
    if (e->clipboard == nullptr)
        return text;
    char piece[EDIT_LINE_LIMIT];
    while (text.size() < kPasteMax) {
        // The bytes gathered so far serve as the offset of the next piece. A zero byte, or a piece
        // that is not full, ends the text, and got is cut to the size of the array in case the
        // callback reports more.
        size_t got = e->clipboard->fetch(e->clipboard->context, text.size(), piece, sizeof piece);
        got = std::min(got, sizeof piece);
        const char *nul = static_cast<const char *>(std::memchr(piece, 0, got));
        text.append(piece, nul != nullptr ? size_t(nul - piece) : got);
        if (nul != nullptr || got < sizeof piece)
            break;
    }
    // The host's line ends become line feeds.
    std::string out;
    out.reserve(text.size());
    // Done on the whole text, so a pair split between two pieces is found too. "a\r\nb\rc" becomes
    // "a\nb\rc": a carriage return that no line feed follows is kept.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

// Inserts text with line feeds at the cursor (inside the caller's group).
void InsertAtCursor(EditorState *e, std::string_view text)
{
    const uint32_t l = e->cursorLine, c = e->cursorColumn;
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
        InsertText(e, l, c, text);
        SetCursor(e, l, c + uint32_t(text.size()));
        return;
    }
    // With the cursor at 2 in "abcd" the text "X\nY\nZ" first splits the line into "ab" and "cd".
    // "X" goes to the end of the first part, "Y" becomes a line between them, and "Z" goes in
    // front of "cd", giving "abX", "Y" and "Zcd" with the cursor after "Z".
    Split(e, l, c);
    InsertText(e, l, c, text.substr(0, nl));
    uint32_t at = l + 1;
    size_t from = nl + 1;
    for (;;) {
        size_t next = text.find('\n', from);
        if (next == std::string_view::npos)
            break;
        InsertLine(e, at++, text.substr(from, next - from));
        from = next + 1;
    }
    InsertText(e, at, 0, text.substr(from));
    SetCursor(e, at, uint32_t(text.size() - from));
}

// Whether text fits at the cursor (with the selection replaced by it; the
// selection's own join must fit first).
bool Fits(const EditorState *e, std::string_view text)
{
    uint32_t head, tail;
    if (EDIT_HasSelection(e)) {
        if (!SelectionJoinFits(e))
            return false;
        SelectionRest(e, head, tail);
    } else {
        head = e->cursorColumn;
        tail = e->lines[e->cursorLine].length - e->cursorColumn;
    }
    // Each line that would result is measured: head with the first piece, the middle pieces alone,
    // the last piece with tail. InsertReplacing asks this before it opens a group, so a refused
    // text changes nothing.
    size_t first = text.find('\n');
    if (first == std::string_view::npos)
        return head + text.size() + tail < EDIT_LINE_LIMIT;
    if (head + first >= EDIT_LINE_LIMIT)
        return false;
    size_t from = first + 1;
    for (;;) {
        size_t next = text.find('\n', from);
        if (next == std::string_view::npos)
            return text.size() - from + tail < EDIT_LINE_LIMIT;
        if (next - from >= EDIT_LINE_LIMIT)
            return false;
        from = next + 1;
    }
}

// Replaces the selection (if any) by text at the cursor; 0 when refused.
int InsertReplacing(EditorState *e, std::string_view text)
{
    if (text.empty() || !Fits(e, text))
        return 0;
    UndoGroup group(e);
    DeleteSelection(e);
    InsertAtCursor(e, text);
    return 1;
}

// The lines a line-wise selection covers (several lines, or one whole line
// from column 0); false for none or a selection inside one line.
bool LinewiseSelection(const EditorState *e, uint32_t &first, uint32_t &last)
{
    if (!EDIT_HasSelection(e))
        return false;
    first = e->selStartLine;
    last = std::min(e->selEndLine, uint32_t(e->lines.size() - 1));
    if (first != last)
        return true;
    const uint32_t len = e->lines[first].length;
    // In a line of length 5 an end column of 4, the last character, and one of 5, the line break,
    // both count as the whole line. An empty line counts as well.
    return e->selStartColumn == 0 && (len == 0 || e->selEndColumn + 1 >= len);
}

uint32_t IndentWidth(const EditorState *e) { return e->tabMode ? e->tabWidth : e->indentWidth; }

// Column shift of a selection field on an indented or unindented line.
void ShiftColumn(uint32_t line, uint32_t &column, uint32_t atLine, int64_t delta)
{
    if (line != atLine || column == EDIT_NONE)
        return;
    column = uint32_t(std::max<int64_t>(0, int64_t(column) + delta));
}

int Indent(EditorState *e, uint32_t first, uint32_t last)
{
    const std::string step = e->tabMode ? std::string("\t") : std::string(e->indentWidth, ' ');
    if (step.empty())
        return 0;
    for (uint32_t l = first; l <= last; ++l)
        if (e->lines[l].length + step.size() >= EDIT_LINE_LIMIT)
            return 0;
    UndoGroup group(e);
    for (uint32_t l = first; l <= last; ++l) {
        InsertText(e, l, 0, step);
        const int64_t d = int64_t(step.size());
        // A selection that starts at column 0 keeps that start, so the new indentation falls
        // inside it and the same key can indent the lines again.
        if (e->selStartColumn > 0)
            ShiftColumn(l, e->selStartColumn, e->selStartLine, d);
        ShiftColumn(l, e->selEndColumn, e->selEndLine, d);
        ShiftColumn(l, e->cursorColumn, e->cursorLine, d);
        if (e->anchorColumn > 0)
            ShiftColumn(l, e->anchorColumn, e->anchorLine, d);
    }
    return 2;
}

// How many bytes before column c of line l one unindent removes.
uint32_t UnindentCount(const EditorState *e, uint32_t l, uint32_t c)
{
    // One blank or tab goes, then further blanks back to a multiple of the width. With a width of
    // 4 and six blanks before c, the column goes to 5 and then to 4, where it stops, so the result
    // is 2; from column 4 all four go.
    const EditLine &line = e->lines[l];
    const char *p = line.data();
    if (c == 0 || (p[c - 1] != ' ' && p[c - 1] != '\t'))
        return 0;
    uint32_t i = c - 1;
    const uint32_t width = IndentWidth(e);
    while (width > 0 && i > 0 && p[i - 1] == ' ' && EDIT_DisplayColumn(e, line, i) % width != 0)
        --i;
    return c - i;
}

int UnindentLines(EditorState *e, uint32_t first, uint32_t last)
{
    UndoGroup group(e);
    bool changed = false;
    for (uint32_t l = first; l <= last; ++l) {
        const EditLine &line = e->lines[l];
        uint32_t lead = 0;
        while (lead < line.length && (line.data()[lead] == ' ' || line.data()[lead] == '\t'))
            ++lead;
        const uint32_t n = UnindentCount(e, l, lead);
        if (n == 0)
            continue;
        DeleteText(e, l, lead - n, n, EDIT_UNDO_DELETED);
        const int64_t d = -int64_t(n);
        ShiftColumn(l, e->selStartColumn, e->selStartLine, d);
        ShiftColumn(l, e->selEndColumn, e->selEndLine, d);
        ShiftColumn(l, e->cursorColumn, e->cursorLine, d);
        ShiftColumn(l, e->anchorColumn, e->anchorLine, d);
        changed = true;
    }
    return changed ? 2 : 0;
}

int Backspace(EditorState *e)
{
    const uint32_t l = e->cursorLine, c = e->cursorColumn;
    if (c > 0) {
        // No group is opened here, so that repeated presses can merge into one undo record.
        DeleteText(e, l, c - 1, 1, EDIT_UNDO_DELETED);
        SetCursor(e, l, c - 1);
        return 1;
    }
    if (l == 0)
        return 0;
    // An empty line above is removed whole instead of being joined, so the current line's bytes
    // stay untouched and its length is not measured against the limit.
    if (Line(e, l - 1).length == 0) {
        UndoGroup group(e);
        Note(e, EDIT_UNDO_CURSOR, l, c);
        RemoveLine(e, l - 1);
        SetCursor(e, l - 1, 0);
        return 1;
    }
    const uint32_t joinAt = Line(e, l - 1).length;
    if (joinAt + Line(e, l).length >= EDIT_LINE_LIMIT)
        return 0;
    UndoGroup group(e);
    Note(e, EDIT_UNDO_CURSOR, l, c);
    Join(e, l - 1);
    SetCursor(e, l - 1, joinAt);
    return 1;
}

int DeleteForward(EditorState *e)
{
    const uint32_t l = e->cursorLine, c = e->cursorColumn;
    if (c < Line(e, l).length) {
        DeleteText(e, l, c, 1, EDIT_UNDO_DELETED_FWD);
        return 1;
    }
    if (l == LastLine(e) || c + Line(e, l + 1).length >= EDIT_LINE_LIMIT)
        return 0;
    UndoGroup group(e);
    Note(e, EDIT_UNDO_CURSOR, l, c);
    Join(e, l);
    SetCursor(e, l, c);
    return 1;
}

int Tab(EditorState *e)
{
    uint32_t first, last;
    if (LinewiseSelection(e, first, last))
        return Indent(e, first, last);
    if (e->tabMode)
        return InsertReplacing(e, "\t");
    if (e->indentWidth == 0)
        return 0;
    // Blanks to the next multiple of the width, counted where the cursor
    // stands once the selection is gone.
    uint32_t l = e->cursorLine, c = e->cursorColumn;
    if (EDIT_HasSelection(e)) {
        l = e->selStartLine;
        c = std::min(e->selStartColumn, e->lines[l].length);
    }
    const uint32_t col = EDIT_DisplayColumn(e, e->lines[l], c);
    // At display column 6 with a width of 4 this inserts 4 - 2 = 2 blanks, and at column 8 it
    // inserts 4, so there is at least one blank.
    return InsertReplacing(e, std::string(e->indentWidth - col % e->indentWidth, ' '));
}

int Unindent(EditorState *e)
{
    uint32_t first, last;
    if (LinewiseSelection(e, first, last))
        return UnindentLines(e, first, last);
    if (EDIT_HasSelection(e))
        return 0;
    const uint32_t n = UnindentCount(e, e->cursorLine, e->cursorColumn);
    if (n == 0)
        return 0;
    UndoGroup group(e);
    DeleteText(e, e->cursorLine, e->cursorColumn - n, n, EDIT_UNDO_DELETED);
    SetCursor(e, e->cursorLine, e->cursorColumn - n);
    return 1;
}

// Edit key codes.
enum : int {
    kKeyDelete = 18,
    kKeyUnindent = 32,
    kKeyCopy = 259,
    kKeyBackspace = 264,
    kKeyTab = 265,
    kKeyEnter = 269,
    kKeyPaste = 278,
    kKeyCut = 280,
    kKeyCharFirst = 288,
    kKeyCharLast = 511,
};

int EditKeyBody(EditorState *e, int code)
{
    switch (code) {
    case kKeyCopy:
        Copy(e);
        return 0;
    case kKeyCut: {
        if (!EDIT_HasSelection(e))
            return 0;
        // The copy is made first, as the deletion drops the selection. If the ends cannot be
        // joined, the text has been copied but stays in place.
        Copy(e);
        UndoGroup group(e);
        return DeleteSelection(e) ? 1 : 0;
    }
    case kKeyDelete:
    case kKeyBackspace:
        if (EDIT_HasSelection(e)) {
            UndoGroup group(e);
            return DeleteSelection(e) ? 1 : 0;
        }
        return code == kKeyDelete ? DeleteForward(e) : Backspace(e);
    case kKeyPaste:
        return InsertReplacing(e, FetchClipboard(e));
    case kKeyEnter:
        return InsertReplacing(e, "\n");
    case kKeyTab:
        return Tab(e);
    case kKeyUnindent:
        return Unindent(e);
    default:
        if (code >= kKeyCharFirst && code <= kKeyCharLast) {
            const char ch = char(code - 256);
            if (EDIT_HasSelection(e))
                return InsertReplacing(e, std::string_view(&ch, 1));
            if (Line(e, e->cursorLine).length + 1 >= EDIT_LINE_LIMIT)
                return 0;
            // A single character without a selection bypasses InsertReplacing, whose group would
            // end the undo record at each key; this way a typed run merges.
            InsertText(e, e->cursorLine, e->cursorColumn, std::string_view(&ch, 1));
            SetCursor(e, e->cursorLine, e->cursorColumn + 1);
            return 1;
        }
        return 0;
    }
}

void ApplyUndo(EditorState *e, const UndoRecord &r)
{
    switch (r.type) {
    case EDIT_UNDO_INSERTED:
        RawDelete(e, r.line, r.column, uint32_t(r.data.size()));
        SetCursor(e, r.line, r.column);
        break;
    case EDIT_UNDO_DELETED_FWD:
        RawInsert(e, r.line, r.column, r.data);
        SetCursor(e, r.line, r.column);
        break;
    case EDIT_UNDO_DELETED:
        RawInsert(e, r.line, r.column, r.data);
        // The cursor goes behind the restored text, where it stood before a backspace: with "ab"
        // put back at column 3 it lands at 5. For a forward deletion it stays at 3.
        SetCursor(e, r.line, r.column + uint32_t(r.data.size()));
        break;
    case EDIT_UNDO_LINE_ADDED:
        RawRemoveLine(e, r.line);
        SetCursor(e, r.line > 0 ? r.line - 1 : 0, r.column);
        break;
    case EDIT_UNDO_LINE_REMOVED:
        RawInsertLine(e, r.line, r.data);
        SetCursor(e, r.line, r.column);
        break;
    case EDIT_UNDO_CURSOR:
        SetCursor(e, r.line, r.column);
        break;
    case EDIT_UNDO_SEL_START:
        e->selStartLine = e->anchorLine = r.line;
        e->selStartColumn = e->anchorColumn = r.column;
        break;
    case EDIT_UNDO_SEL_END:
        e->selEndLine = r.line;
        e->selEndColumn = r.column;
        break;
    default:
        break;
    }
}

// Applies one record forwards. Selection and cursor records change no text here; they move the
// cursor, and the selection is not brought back. After an insertion the cursor stands at the
// record's column, in front of the inserted text.
void ApplyRedo(EditorState *e, const UndoRecord &r)
{
    switch (r.type) {
    case EDIT_UNDO_INSERTED:
        RawInsert(e, r.line, r.column, r.data);
        break;
    case EDIT_UNDO_DELETED_FWD:
    case EDIT_UNDO_DELETED:
        RawDelete(e, r.line, r.column, uint32_t(r.data.size()));
        break;
    case EDIT_UNDO_LINE_ADDED:
        RawInsertLine(e, r.line, r.data);
        break;
    case EDIT_UNDO_LINE_REMOVED:
        RawRemoveLine(e, r.line);
        break;
    default:
        break;
    }
    SetCursor(e, r.line, r.column);
    if (r.type == EDIT_UNDO_LINE_REMOVED && r.line > 0)
        SetCursor(e, r.line - 1, r.column);
}

} // namespace

const EditClipboard EDIT_HostClipboard = {
    .send = HostSend,
    .fetch = HostFetch,
    .context = nullptr,
    .lineEnd = "\n",
};

EditorState::~EditorState() { EDIT_FreeLines(this); }

// Leaves the list with no line at all, a state the editing functions cannot work with, so
// EDIT_BuildLines must run before any further editing. The history goes too, since its positions
// refer to the lines dropped here.
void EDIT_FreeLines(EditorState *e)
{
    for (EditLine &line : e->lines)
        FreeLine(line);
    e->lines.clear();
    e->history.clear();
    e->historyCurrent = 0;
    e->pending = UndoRecord{};
    e->groupEnd = 1;
    e->groupFresh = 0;
}

// The lines view text without copying it, so text must stay in place until the lines are freed or
// EDIT_CommitLineList points them elsewhere. "a\n" gives the one line "a" with finalLineFeed set,
// "a\n\n" gives "a" and an empty line, and an empty text gives one empty line.
void EDIT_BuildLines(EditorState *e, const char *text, size_t length)
{
    EDIT_FreeLines(e);
    e->finalLineFeed = length > 0 && text[length - 1] == '\n';
    const size_t end = e->finalLineFeed ? length - 1 : length;
    // One pass over the text: the list is reserved from the line ends of
    // its first 64 KiB, scaled to the whole (at most one line per 8 bytes),
    // and grows where the rest has shorter lines.
    constexpr size_t kSample = 65536;
    const size_t sample = std::min(end, kSample);
    const size_t sampled = size_t(TOOLS_CountByte(text, sample, '\n'));
    // For 131072 bytes with 1000 line feeds in the sample the estimate is 1000 * 2 * 1.05 = 2100.
    // When the sample is the whole text the count is exact, which also avoids a division by zero
    // for an empty text.
    const size_t estimate = sample == end ? sampled : size_t(double(sampled) * double(end) / double(sample) * 1.05);
    e->lines.reserve(1 + std::min(estimate, end / 8));
    size_t from = 0;
    for (;;) {
        const char *nl = static_cast<const char *>(std::memchr(text + from, '\n', end - from));
        const size_t to = nl != nullptr ? size_t(nl - text) : end;
        EditLine line;
        line.text = text + from;
        line.length = uint32_t(to - from);
        e->lines.push_back(line);
        if (nl == nullptr)
            break;
        from = to + 1;
    }
    if (e->lines.empty())
        e->lines.push_back(EditLine{"", 0, 0});
    e->cursorLine = e->cursorColumn = 0;
    e->targetColumn = 0;
    EDIT_DropSelection(e);
}

std::string EDIT_LinesText(const EditorState *e)
{
    size_t total = e->lines.size();
    for (const EditLine &line : e->lines)
        total += line.length;
    std::string s;
    s.reserve(total);
    for (size_t i = 0; i < e->lines.size(); ++i) {
        if (i > 0)
            s.push_back('\n');
        s.append(e->lines[i].view());
    }
    if (e->finalLineFeed)
        s.push_back('\n');
    return s;
}

bool EDIT_CommitLineList(EditBuffer *buffer, EditorState *e)
{
    bool changed = false;
    for (const EditLine &line : e->lines)
        changed = changed || line.hasOwnText();
    if (!changed)
        return false;
    // The whole text is built apart first, because unchanged lines still view the old buffer text
    // that EDIT_SetBufferBytes replaces. Undo records hold their own copies, so the history does
    // not depend on the old text.
    const std::string text = EDIT_LinesText(e);
    EDIT_SetBufferBytes(buffer, text.data(), text.size());
    // The lines now point into the new text.
    const char *p = buffer->text;
    for (EditLine &line : e->lines) {
        FreeLine(line);
        line.text = p;
        p += line.length + 1;
    }
    return true;
}

void EDIT_CommitPendingUndo(EditorState *e) { Commit(e); }

int EDIT_EditKey(EditorState *e, int code)
{
    const int result = EditKeyBody(e, code);
    if (result != 0)
        TargetFromCursor(e);
    return result;
}

bool EDIT_Undo(EditorState *e)
{
    Commit(e);
    if (e->historyCurrent == 0)
        return false;
    EDIT_DropSelection(e);
    // The first record taken is the end of a group; the loop goes back until the next one is
    // itself a group's end. With endsGroup at 1, 0, 0, 1 the last three records are undone
    // together.
    do {
        ApplyUndo(e, e->history[--e->historyCurrent]);
    } while (e->historyCurrent > 0 && e->history[e->historyCurrent - 1].endsGroup == 0);
    TargetFromCursor(e);
    return true;
}

bool EDIT_Redo(EditorState *e)
{
    // Committing a pending change drops the undone records, so a redo after a fresh edit returns
    // false.
    Commit(e);
    if (e->historyCurrent >= e->history.size())
        return false;
    EDIT_DropSelection(e);
    do {
        ApplyRedo(e, e->history[e->historyCurrent++]);
    } while (e->historyCurrent < e->history.size() && e->history[e->historyCurrent - 1].endsGroup == 0);
    TargetFromCursor(e);
    return true;
}

// Without text the line is cut off at from; with text the tail from there is replaced. False means
// that nothing was changed or recorded.
bool EDIT_ReplaceLineTail(EditorState *e, uint32_t from, const char *text)
{
    const uint32_t l = e->cursorLine;
    const uint32_t len = Line(e, l).length;
    if (text == nullptr) {
        if (from >= 257 || from >= len)
            return false;
        UndoGroup group(e);
        Note(e, EDIT_UNDO_CURSOR, l, e->cursorColumn);
        DeleteText(e, l, from, len - from, EDIT_UNDO_DELETED);
        // The same column is set again to clamp the cursor to the line, which is now shorter.
        SetCursor(e, l, e->cursorColumn);
        return true;
    }
    const std::string_view add(text);
    from = std::min(from, len);
    if (add.find('\n') != std::string_view::npos || from + add.size() >= EDIT_LINE_LIMIT)
        return false;
    if (from == len && add.empty())
        return false;
    UndoGroup group(e);
    Note(e, EDIT_UNDO_CURSOR, l, e->cursorColumn);
    DeleteText(e, l, from, len - from, EDIT_UNDO_DELETED);
    InsertText(e, l, from, add);
    SetCursor(e, l, e->cursorColumn);
    return true;
}
