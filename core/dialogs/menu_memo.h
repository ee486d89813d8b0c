// A parse kept for a menu text that only grows at its end (the AddMenu
// text), so that the text with more lines appended is parsed on from where
// that parse ended instead of from its start. It gives the same block, the
// same messages and the same error lines as parsing the whole text: it is
// kept only where the parse ended at a line start between top-level
// statements with nothing pending, and where nothing in the text depended
// on when it was parsed (no conditions, no names that take the command
// mode's prefix). Shared by menu_parse.cpp and menu_set.cpp.
#pragma once

#include "core/dialogs/menu.h"

#include <cstdint>
#include <string>
#include <vector>

struct MenuParseMemo {
    std::string name;                 // the name the text was parsed under
    std::string text;                 // the text parsed
    // The records of the block it made (file record first, terminator left
    // out) as they were made, each pointer written as a place in the block:
    // 0 for null, the byte offset from the block's start for a record,
    // MENU_MEMO_STRING plus the offset into the strings for a string.
    std::vector<MenuNode> records;
    std::string strings;              // the block's strings, the name first
    int line = 1;                     // the line the text appended starts on
    long last = -1;                   // the record the next top-level record follows
    bool add = false;                 // the text held ADD
};
constexpr uintptr_t MENU_MEMO_STRING = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

// MENU_ParseText that goes on from the memo when the text starts with the
// memo's text under the same name, and keeps this parse in the memo where
// it may. The memo is left as it was when the text raises an error.
MenuNode *MENU_ParseTextFrom(const char *text, size_t length, const char *name, MenuParseMemo &memo);

// Where a text that a parse ended at a resting point is continued: the
// line its appended text starts on and whether the text before held ADD.
struct MenuAppendPoint {
    int line = 1;
    bool add = false;
};

// Parses a text appended to such a text as a block of its own (the file
// record first): the records the appended lines make in a parse of the
// whole. Null when they make none, raise an error or do not end at a
// resting point again; nothing is reported then, and the caller parses the
// whole text instead. On success the point moves to the text's new end.
MenuNode *MENU_ParseAppended(const char *text, size_t length, const char *name, MenuAppendPoint &at);
