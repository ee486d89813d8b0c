// The reader of the definition languages (menus, dialogs): a text in
// memory read line by line. It knows what the languages share: lines
// ending with "\n" or "\r\n" (a bare "\r" is text), blanks, comments from
// ";" or "//", the bracket words that open a block ("(", "(&", "(&+",
// "(&-"), blocks whose opening and closing brackets stand first on their
// lines, double-quoted strings with a doubled quote for one, and words
// compared without regard to case. Each language keeps its statements and
// its errors: the reader reports what it found, and the parser decides
// what that means.
#pragma once

#include "core/interp/str.h"

#include <cstddef>
#include <string>

struct DefReader {
    const char *text = nullptr;
    size_t pos = 0, end = 0;   // reading position, end of the text
    int line = 1;              // 1-based line of the position
    size_t lineStart = 0;      // where the line of the position starts

    char Peek(size_t k = 0) const { return pos + k < end ? text[pos + k] : '\0'; }
    bool AtTextEnd() const { return pos >= end; }
    bool AtLineEnd() const
    {
        const char c = Peek();
        return AtTextEnd() || c == '\n' || (c == '\r' && Peek(1) == '\n');
    }
    bool AtComment() const { return Peek() == ';' || (Peek() == '/' && Peek(1) == '/'); }
    void SkipBlanks()
    {
        while (pos < end && STR_IsBlank(text[pos]))
            ++pos;
    }
    void SkipToLineEnd()
    {
        while (!AtLineEnd())
            ++pos;
    }
    // Moves over the line end (counted); nothing at the end of the text.
    void NextLine()
    {
        if (Peek() == '\r')
            ++pos;
        if (Peek() == '\n') {
            ++pos;
            ++line;
        }
        lineStart = pos;
    }
    // When nothing but blanks and perhaps a comment is left of the line:
    // moves to the next line and returns true.
    bool PassEmptyRest()
    {
        SkipBlanks();
        if (!AtLineEnd() && !AtComment())
            return false;
        SkipToLineEnd();
        NextLine();
        return true;
    }

    // Looking ahead without moving: the first place at or behind at that
    // is no blank; the characters of the bracket word at at (0: none).
    size_t SkipBlanksAt(size_t at) const
    {
        while (at < end && STR_IsBlank(text[at]))
            ++at;
        return at;
    }
    int BracketLength(size_t at) const;
    // The word (given in upper case) stands at at in any case and as a
    // whole word (no letter, digit, '_' or '.' behind it): the place behind
    // it; npos otherwise.
    size_t WordAt(size_t at, const char *word) const;

    // A block's body: from the start of the line after the opening line to
    // the end of the line holding the matching closer (that line is part of
    // it, its line end is not).
    struct Body {
        size_t start = 0, length = 0;
        int firstLine = 0;
    };
    // Reads a body from the position (the start of its first line): lines
    // whose first word begins with opener go one level deeper, with closer
    // one level up; the line that closes the first level ends it. True with
    // the position at that line's end; false, with the position at the end
    // of the text, when the text ends first (start and first line are set
    // either way).
    bool ReadBody(char opener, char closer, Body &out);

    enum class Quoted { Read, NoQuote, Unterminated };
    // A double-quoted string at the position; line ends inside belong to it
    // (and are counted). Unterminated leaves the position at the end.
    Quoted ReadQuoted(std::string &out);
};
