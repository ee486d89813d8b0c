// EDIT_ (built-in form): the character-cell editor's line list, its undo
// history, the cursor and editing keys and the pointer actions.
//
// The text of an edit buffer becomes a list of lines. A line points into the
// buffer's text until it is first changed; then it gets its own block of
// EDIT_LINE_LIMIT bytes. No line ever holds EDIT_LINE_LIMIT bytes or more:
// an insertion or a join that would reach it is refused and changes nothing.
//
// Every change is written into a pending undo record; a change of another
// kind or place commits it to the history. Compound operations (deleting a
// selection, splitting or joining lines, paste, indentation, a line
// replacement) mark their records as one group, so one undo takes them all.
//
// Sources: edit_lines.cpp (list, undo, keys), edit_lines_move.cpp (cursor
// keys, pointer, selection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct EditBuffer;
struct EditFileKind;

// A line holds fewer bytes than this.
constexpr uint32_t EDIT_LINE_LIMIT = 4096;
// "No position" of the selection and anchor fields.
constexpr uint32_t EDIT_NONE = 0xFFFFFFFFu;
// Columns of the line-number gutter.
constexpr int EDIT_GUTTER_COLUMNS = 15;

// One line of the list (16 bytes: a million of them move fast when a line is
// inserted in the middle).
struct EditLine {
    const char *text = nullptr; // into the buffer's text until first changed,
                                // then its own block of EDIT_LINE_LIMIT bytes
    uint32_t length = 0;
    uint32_t owned = 0;         // 1 once the line has its own block
    const char *data() const { return text; }
    bool hasOwnText() const { return owned != 0; }
    std::string_view view() const { return {text, length}; }
};

// Undo record types.
enum EditUndoType : uint32_t {
    EDIT_UNDO_NONE = 0,
    EDIT_UNDO_CURSOR = 1,      // a selection is about to go: the cursor
    EDIT_UNDO_INSERTED = 2,    // text inserted at line, column
    EDIT_UNDO_DELETED_FWD = 3, // deleted forward (Delete key)
    EDIT_UNDO_DELETED = 4,     // all other deletions
    EDIT_UNDO_LINE_ADDED = 5,  // line number `line` inserted
    EDIT_UNDO_LINE_REMOVED = 6,// line number `line` removed, with its text
    EDIT_UNDO_SEL_START = 7,   // a selection is about to go: its start
    EDIT_UNDO_SEL_END = 8,     // as 7: its end
};

struct UndoRecord {
    uint32_t type = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string data;
    uint8_t endsGroup = 1;
};

// Where the text goes for copy and comes from for paste.
struct EditClipboard {
    // The host clipboard in pieces: mode 0 start, 1 append, 2 append and put.
    void (*send)(void *context, int mode, const uint8_t *data, int length);
    // Up to size bytes of the clipboard text from offset; the count given.
    // A piece shorter than asked, or a zero byte in it, ends the text.
    size_t (*fetch)(void *context, uint64_t offset, char *buffer, size_t size);
    void *context;
    const char *lineEnd; // the host's line end ("\n" on Linux)
};
// The host's clipboard (display protocol ops ';' and 'P').
extern const EditClipboard EDIT_HostClipboard;

struct EditorState {
    std::vector<EditLine> lines;       // never empty once built
    std::vector<UndoRecord> history;
    size_t historyCurrent = 0;         // records applied: history[historyCurrent - 1] is the last
    UndoRecord pending;                // type 0 = none
    uint8_t groupEnd = 1;
    uint8_t groupFresh = 0;            // a group was opened and has recorded nothing yet
    bool finalLineFeed = false;        // the text ended with a line feed
    uint32_t targetColumn = 0;         // display column kept by vertical moves
    uint32_t cursorLine = 0, cursorColumn = 0;
    uint32_t anchorLine = EDIT_NONE, anchorColumn = EDIT_NONE;
    uint32_t selStartLine = EDIT_NONE, selStartColumn = EDIT_NONE;
    uint32_t selEndLine = EDIT_NONE, selEndColumn = EDIT_NONE; // end column inclusive
    // Settings taken when the window opens.
    bool tabMode = true;               // tab inserts a tab; else blanks
    uint32_t indentWidth = 4;          // 0..32
    uint32_t tabWidth = 8;             // display columns of a tab stop
    const EditClipboard *clipboard = &EDIT_HostClipboard;

    EditorState() = default;
    EditorState(const EditorState &) = delete;
    EditorState &operator=(const EditorState &) = delete;
    ~EditorState();
};

// Builds the list from a text: each LF ends a line, a final LF starts no
// further line (the list remembers it), an empty text is one empty line.
// The lines point into text, which must outlive them or be rebuilt.
void EDIT_BuildLines(EditorState *editor, const char *text, size_t length);
// Frees the lines' own texts, the list and the undo history.
void EDIT_FreeLines(EditorState *editor);
// The text of the list: lines joined by LF, the final LF when the loaded
// text had one.
std::string EDIT_LinesText(const EditorState *editor);
// Joins the list into the buffer's text when a line was changed; the lines
// then point into the new text. False when nothing needed joining.
bool EDIT_CommitLineList(EditBuffer *buffer, EditorState *editor);

// One editing key: 0 nothing changed, 1 changed, 2 changed and the selection
// must be shown.
int EDIT_EditKey(EditorState *editor, int code);
// Undo or redo one group; true when something was done.
bool EDIT_Undo(EditorState *editor);
bool EDIT_Redo(EditorState *editor);
// Commits the pending undo record.
void EDIT_CommitPendingUndo(EditorState *editor);
// Line-edit hook 2: the cursor line loses its characters from `from` and
// gets text at its end (null text: the length becomes `from`, when below
// 257). One undo group. True when the line changed.
bool EDIT_ReplaceLineTail(EditorState *editor, uint32_t from, const char *text);

// Cursor keys 513..557 (selecting variants included); true when handled.
bool EDIT_CursorKey(EditorState *editor, int code);
// Pointer actions on a text position: row = line number (rows below the text
// mean the last line), column = display column; inGutter a press in the
// line-number column.
void EDIT_PointerPress(EditorState *editor, uint32_t row, uint32_t displayColumn, bool inGutter);
void EDIT_PointerDrag(EditorState *editor, uint32_t row, uint32_t displayColumn);
void EDIT_SelectWord(EditorState *editor);
void EDIT_SelectAll(EditorState *editor);
void EDIT_DropSelection(EditorState *editor);
bool EDIT_HasSelection(const EditorState *editor);
// The selected text as copy puts it on the clipboard (line ends as LF).
std::string EDIT_SelectedText(const EditorState *editor);

// Display column of a byte index in a line (tabs expanded), and back.
uint32_t EDIT_DisplayColumn(const EditorState *editor, const EditLine &line, uint32_t byteColumn);
uint32_t EDIT_ByteColumn(const EditorState *editor, const EditLine &line, uint32_t displayColumn);
// A word character: all but blank, tab and the delimiters "()*+-/;=[]^.
bool EDIT_IsWordChar(char c);

// --- Picture -------------------------------------------------------------------

// Cell attributes of the built-in form.
constexpr uint32_t EDIT_ATTR_GUTTER = 0xC400;
constexpr uint32_t EDIT_ATTR_TEXT = 0x2001C00;
constexpr uint32_t EDIT_ATTR_CURSOR_LINE = 0x2301C00;
constexpr uint32_t EDIT_ATTR_CURSOR_CELL = 0x400000; // added to the cursor's cell (underlined)
// Added to selected cells: the odd attribute entry beside the cell's own,
// its selected look (colours, not a line).
constexpr uint32_t EDIT_ATTR_SELECTED = 0x100;
constexpr uint32_t EDIT_ATTR_BELOW = 0x1C00;         // rows below the text
// The glyph in the gutter's last column.
constexpr uint8_t EDIT_GLYPH_SEPARATOR = 16;

struct EditCell {
    uint8_t ch;
    uint32_t attr;
    bool operator==(const EditCell &) const = default;
};

// The part of the text a window shows.
struct EditView {
    int64_t topLine = 0;
    int64_t leftColumn = 0; // display column at the data area's left edge
    int rows = 0;
    int columns = 0;        // data columns, the gutter not counted
};

// The gutter (EDIT_GUTTER_COLUMNS cells: number right-aligned in columns
// 8..13, the separator glyph in 14) and the data cells of each visible row.
// 1 when the last line is visible, else 2.
int EDIT_DrawRows(const EditorState *editor, const EditView &view, std::vector<std::vector<EditCell>> &gutter,
                  std::vector<std::vector<EditCell>> &text);
// Scrolls the view so that the cursor shows: its line between the top and
// the last row, its display column inside the data columns, never scrolled
// right of the column before the cursor.
void EDIT_KeepCursorVisible(const EditorState *editor, EditView &view);
// The editor window's status line ("not loaded" for a replaced buffer).
// Without an editor the position is the first column of the first line,
// or the host's: its caret column (from 0), or none at all
// (EDIT_STATUS_NO_POSITION) before the host reported one.
constexpr int EDIT_STATUS_FIRST_POSITION = -2;
constexpr int EDIT_STATUS_NO_POSITION = -1;
std::string EDIT_StatusText(const EditBuffer *buffer, const EditFileKind *kind, const EditorState *editor,
                            bool replaced, int hostColumn = EDIT_STATUS_FIRST_POSITION);
