// Find and replace in a text, without a toolkit: the scan an editor window's
// Find, Find Next and Replace run on the text of their edit control, and the
// position event (0x6213) that tells the core what was asked for and found.
// The Qt dialog (qt/qt_find.cpp) only reads its fields and carries out the
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The find and replacement texts of the dialog hold at most 100 characters
// each (the event's length word has a byte for each).
constexpr size_t SCREEN_FIND_TEXT_MAX = 100;

// The flags word of event 0x6213: the operation in bits 0 to 7, then the
// options and, for an editor window, what the host found itself.
enum ScreenFindFlag : uint16_t {
    SCREEN_FIND_OP_FIND = 0,
    SCREEN_FIND_OP_REPLACE = 1,
    SCREEN_FIND_OP_REPLACE_ALL = 2,
    SCREEN_FIND_OP_STORE_POSITION = 4,
    SCREEN_FIND_OP_RECALL_POSITION = 5,
    SCREEN_FIND_OP_PASTE = 7,           // op 54's paste (event_post.cpp)
    SCREEN_FIND_OP_RESET_POSITION = 8,
    SCREEN_FIND_OP_GOTO_SELECTION = 9,
    SCREEN_FIND_UP = 0x100,             // search upwards
    SCREEN_FIND_MATCH_CASE = 0x200,
    SCREEN_FIND_WHOLE_WORD = 0x400,
    SCREEN_FIND_SEARCHED = 0x800,       // the host searched its edit control
    SCREEN_FIND_FOUND = 0x1000,         // ... and found the text there
};

// The frame's find commands and what command-selection mode posts for them.
enum : uint16_t {
    SCREEN_CMD_GOTO_SELECTION = 83,
    SCREEN_CMD_STORE_POSITION = 85,
    SCREEN_CMD_RECALL_POSITION = 86,
    SCREEN_CMD_FIND_NEXT = 92,
    SCREEN_CMD_FIND_PREVIOUS = 93,
    SCREEN_CMD_REPLACE = 95,            // (Find is SCREEN_CMD_FIND, edit_keys.h)
    SCREEN_CMD_PICKED_FIND_NEXT = 112,  // (Find and Replace: SCREEN_CMD_PICKED_FIND)
    SCREEN_CMD_PICKED_POSITION = 113,
    SCREEN_CMD_PICKED_GOTO = 114,
};
// The one-word event of a closed find dialog.
constexpr uint16_t SCREEN_EV_FIND_CLOSED = 0x5000;

struct ScreenFindOptions {
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};

// The characters around a whole word: tab, CR, LF (the edit control's line
// end), blank, ',' and '.', and the line and paragraph separators (U+2028,
// U+2029) a rich text control keeps; the start and end of the text count as
// well.
bool SCREEN_IsWordBoundary(char16_t c);
// One character without its case (the letters of Latin-1, Latin Extended-A,
// Greek and Cyrillic; other characters stand for themselves).
char16_t SCREEN_FoldCaseWide(char16_t c);
inline char16_t SCREEN_FoldCase(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    return SCREEN_FoldCaseWide(c);
}
// Whether `what` stands at `at` in `text` under the options. `before` is the
// character left of `at` (0 for the start of the text), which a replace-all
// pass takes from what it wrote, not from the text it reads.
bool SCREEN_MatchesAt(std::u16string_view text, size_t at, std::u16string_view what, bool matchCase,
                      bool wholeWord, char16_t before);
// Where the scan finds `what`, searching from the selection: a selection that
// is the text itself (without regard to case) is stepped over, one character
// after its start downwards or one before it upwards; otherwise the scan
// starts at the selection start. -1 when there is no match, and always for an
// empty `what`: an empty text finds nothing.
long SCREEN_FindInText(std::u16string_view text, std::u16string_view what, size_t selectionStart,
                       size_t selectionEnd, const ScreenFindOptions &options);

// Replace all as one left-to-right pass: each match is replaced and the scan
// goes on after the inserted text, so a replacement that contains the text
// is never found again. Only the stretch from the first match's start to
// the last match's end changes; `replaced` is its new text.
struct ScreenReplaceAll {
    size_t count = 0;          // matches replaced
    size_t first = 0, end = 0; // the stretch of the old text that changes
    std::u16string replaced;
};
ScreenReplaceAll SCREEN_ReplaceAllInText(std::u16string_view text, std::u16string_view what,
                                         std::u16string_view with, bool matchCase, bool wholeWord);
// The whole text after SCREEN_ReplaceAllInText.
std::u16string SCREEN_ApplyReplaceAll(std::u16string_view text, const ScreenReplaceAll &r);

// {0x6213, window, flags, replacement length << 8 | find length, find text,
// replacement, NUL}: the texts are Latin-1 bytes, each cut to
// SCREEN_FIND_TEXT_MAX.
void SCREEN_PostFindEvent(int window, std::string_view find, std::string_view replacement, uint16_t flags);
