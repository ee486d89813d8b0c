/*
 * Scans a text in memory for a parser. BracketLength and WordAt only look ahead from an offset,
 * while ReadBody and ReadQuoted consume text and advance pos and line together. ReadBody yields
 * offsets into text, ReadQuoted a copy.
 */
#include "core/dialogs/def_reader.h"

#include <cctype>
#include <cstring>

int DefReader::BracketLength(size_t at) const
{
    if (at >= end || text[at] != '(')
        return 0;
    if (at + 1 < end && text[at + 1] == '&')
        return at + 2 < end && (text[at + 2] == '+' || text[at + 2] == '-') ? 3 : 2;
    return 1;
}

size_t DefReader::WordAt(size_t at, const char *word) const
{
    const size_t n = std::strlen(word);
    // Testing at > end first keeps end - at from wrapping below zero.
    if (at > end || n > end - at)
        return std::string::npos;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i])
            return std::string::npos;
    // A word that ends with the text gets '\0' here, which passes as a word boundary.
    const char c = at + n < end ? text[at + n] : '\0';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')
        return std::string::npos;
    return at + n;
}

bool DefReader::ReadBody(char opener, char closer, Body &out)
{
    out.start = pos;
    out.firstLine = line;
    out.length = 0;
    // Starts at 1 for the opening line already passed: first characters "(", ")", ")" give 2, 1,
    // 0.
    int depth = 1;
    while (!AtTextEnd()) {
        SkipBlanks();
        if (Peek() == opener)
            ++depth;
        else if (Peek() == closer)
            --depth;
        SkipToLineEnd();
        if (depth == 0) {
            out.length = pos - out.start;
            return true;
        }
        NextLine();
    }
    return false;
}

DefReader::Quoted DefReader::ReadQuoted(std::string &out)
{
    out.clear();
    if (Peek() != '"')
        return Quoted::NoQuote;
    ++pos;
    for (;;) {
        // Whole runs up to the next quote at once; line ends inside count.
        const void *q = std::memchr(text + pos, '"', end - pos);
        // Without a closing quote the rest of the text is scanned, so its line ends still count.
        const size_t at = q != nullptr ? size_t(static_cast<const char *>(q) - text) : end;
        for (size_t p = pos; p < at; ++p)
            line += text[p] == '\n' ? 1 : 0;
        if (q == nullptr) {
            pos = end;
            return Quoted::Unterminated;
        }
        out.append(text + pos, at - pos);
        pos = at + 1;
        // A quote right behind is a doubled one: "a""b" yields a"b.
        if (Peek() != '"')
            return Quoted::Read;
        out += '"';
        ++pos;
    }
}
