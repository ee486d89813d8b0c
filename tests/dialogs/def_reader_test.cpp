/*
 * Lays a reader over short texts and compares what each call returns with the position and line
 * number the reader is left at. The reader borrows the characters from a string that the test
 * keeps alive, and its position, line number and line start move together as it goes. The cases
 * begin with plain line ends and blank or comment lines, go on to look-ahead calls that take an
 * offset, and end with the two larger readers, for bracketed bodies and quoted strings.
 */
#include "core/dialogs/def_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reader keeps a pointer into the string, so the string must outlive it; a temporary would
// leave it dangling. Starting at an offset does not count the lines before it, so a caller that
// checks lines from there sets the line itself.
DefReader Over(const std::string &text, size_t at = 0)
{
    DefReader r;
    r.text = text.data();
    r.end = text.size();
    r.pos = at;
    return r;
}

// Every line as the parsers walk them: its text up to the line end and its
// number.
TEST(DefReader, LinesEndWithLfOrCrLfAndABareCrIsText)
{
    // Offsets: "one" is at 0, "two" at 5 behind CR LF, the empty line at 19 and "four" at 20. The
    // CR at 8 has no LF behind it and so starts no line.
    const std::string text = "one\r\ntwo\rstill two\n\nfour\r";
    DefReader r = Over(text);
    std::vector<std::string> lines;
    std::vector<int> numbers;
    std::vector<size_t> starts;
    while (!r.AtTextEnd()) {
        starts.push_back(r.lineStart);
        numbers.push_back(r.line);
        const size_t from = r.pos;
        r.SkipToLineEnd();
        lines.emplace_back(text, from, r.pos - from);
        // On the last line this has no line end to step over, so the number stays at 4 while the
        // position reaches the end and stops the loop.
        r.NextLine();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\rstill two", "", "four\r"}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(starts, (std::vector<size_t>{0, 5, 19, 20}));
    EXPECT_EQ(r.line, 4);    // a text without a final line end
    r.NextLine();            // does nothing at the end
    EXPECT_EQ(r.pos, text.size());
    EXPECT_EQ(r.line, 4);
}

TEST(DefReader, PassEmptyRestTakesBlankAndCommentLinesOnly)
{
    struct Case {
        const char *text;
        bool passed;
        size_t pos;   // where the reader stands afterwards
        int line;
    };
    // A passed line end moves the reader to the next line, while a text that just ends leaves the
    // number alone. On a refusal the leading blanks are already skipped, so "  X" leaves the
    // position at 2, on the word.
    const Case cases[] = {
        {"", true, 0, 1},
        {"   ", true, 3, 1},
        {" \t \nX", true, 4, 2},
        {"\r\nX", true, 2, 2},
        {"  ; a comment\nX", true, 14, 2},
        {"// a comment\r\nX", true, 14, 2},
        {";", true, 1, 1},
        {"  / not a comment\n", false, 2, 1},
        {"  X ; after a word\n", false, 2, 1},
        {"\rX\n", false, 0, 1},   // a bare CR is text
    };
    for (const Case &c : cases) {
        const std::string text = c.text;
        DefReader r = Over(text);
        EXPECT_EQ(r.PassEmptyRest(), c.passed) << c.text;
        EXPECT_EQ(r.pos, c.pos) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
    }
}

TEST(DefReader, BracketWords)
{
    struct Case {
        const char *text;
        size_t at;
        int length;
    };
    // The length covers the parenthesis with its suffix: 1 for "(", 2 for "(&", 3 for "(&+" or
    // "(&-". Zero means no opening word, also for "[" and for offsets at or past the end, such as
    // 7 in a text of one character.
    const Case cases[] = {
        {"(", 0, 1},     {"(\n", 0, 1},   {"(&", 0, 2},   {"(&x", 0, 2},  {"(&+", 0, 3},
        {"(&-\n", 0, 3}, {"(&*", 0, 2},   {"x(", 0, 0},   {"x(", 1, 1},   {")", 0, 0},
        {"[", 0, 0},     {"&+", 0, 0},    {"", 0, 0},     {"(", 1, 0},    {"(", 7, 0},
    };
    for (const Case &c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(Over(text).BracketLength(c.at), c.length) << '"' << c.text << "\" at " << c.at;
    }
}

TEST(DefReader, WordAtMatchesWholeWordsInAnyCase)
{
    struct Case {
        const char *text;
        size_t at;
        const char *word;
        size_t behind;   // npos: no match
    };
    constexpr size_t kNo = std::string::npos;
    // A letter, digit, underscore or dot behind the word prevents a match; a parenthesis or quote
    // does not. The character before the offset is not looked at, so "xIF" matches at 1 and gives
    // 3.
    const Case cases[] = {
        {"ELSE", 0, "ELSE", 4},       {"else x", 0, "ELSE", 4},    {"ElSe\n", 0, "ELSE", 4},
        {"  if x", 2, "IF", 4},       {"ELSEIF x", 0, "ELSE", kNo}, {"ELSE1", 0, "ELSE", kNo},
        {"ELSE_", 0, "ELSE", kNo},    {"ELSE.x", 0, "ELSE", kNo},   {"ELSE(", 0, "ELSE", 4},
        {"ELSE\"", 0, "ELSE", 4},     {"ELS", 0, "ELSE", kNo},      {"", 0, "IF", kNo},
        {"IF", 1, "IF", kNo},         {"IF", 5, "IF", kNo},         {"xIF", 1, "IF", 3},
    };
    for (const Case &c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(Over(text).WordAt(c.at, c.word), c.behind) << '"' << c.text << "\" at " << c.at;
    }
}

TEST(DefReader, SkipBlanksAtLooksAheadWithoutMoving)
{
    const std::string text = "a \t b  ";
    DefReader r = Over(text);
    EXPECT_EQ(r.SkipBlanksAt(1), 4u);
    EXPECT_EQ(r.SkipBlanksAt(4), 4u);
    EXPECT_EQ(r.SkipBlanksAt(5), text.size());
    // An offset past the end comes back unchanged and is not pulled back to the text's size.
    EXPECT_EQ(r.SkipBlanksAt(text.size() + 3), text.size() + 3);
    EXPECT_EQ(r.pos, 0u);
}

TEST(DefReader, ReadBodyFindsTheMatchingCloserLine)
{
    struct Case {
        const char *name;
        std::string text;   // from the body's first line on
        char opener, closer;
        bool closed;
        std::string body;
        std::string rest;   // what follows the position afterwards
        int line;           // the reader's line afterwards
    };
    const Case cases[] = {
        {"one line", "PRINT 1\n)\nnext", '(', ')', true, "PRINT 1\n)", "\nnext", 2},
        {"empty", ")\nnext", '(', ')', true, ")", "\nnext", 1},
        {"indented closer", "a\n  \t) ; done\nb", '(', ')', true, "a\n  \t) ; done", "\nb", 2},
        {"closer at the text end", "a\n)", '(', ')', true, "a\n)", "", 2},
        {"nested", "a\n(\nb\n)\nc\n)\nz", '(', ')', true, "a\n(\nb\n)\nc\n)", "\nz", 6},
        {"bracket words open", "(&+\nb\n)\n)\nz", '(', ')', true, "(&+\nb\n)\n)", "\nz", 4},
        {"only the first word counts", "a )\nb (\n)\nz", '(', ')', true, "a )\nb (\n)", "\nz", 3},
        {"CR LF lines", "a\r\n)\r\nz", '(', ')', true, "a\r\n)", "\r\nz", 2},
        {"image body ignores parentheses", "(\n)\n]\nz", '[', ']', true, "(\n)\n]", "\nz", 3},
        {"image body nests", "[\n]\n]\n", '[', ']', true, "[\n]\n]", "\n", 3},
        {"unterminated", "a\nb\n", '(', ')', false, "", "", 3},
        {"unterminated nesting", "(\n)\n", '(', ')', false, "", "", 3},
        {"empty text", "", '(', ')', false, "", "", 1},
    };
    for (const Case &c : cases) {
        // The two characters in front make offsets count from the whole text: a body start given
        // relative to the body would be 0, not 2.
        const std::string text = "X\n" + c.text;   // the body starts on line 2
        DefReader r = Over(text, 2);
        r.line = 2;
        DefReader::Body b;
        EXPECT_EQ(r.ReadBody(c.opener, c.closer, b), c.closed) << c.name;
        EXPECT_EQ(b.start, 2u) << c.name;
        EXPECT_EQ(b.firstLine, 2) << c.name;
        // A body that is never closed has length 0, although its start and first line are still
        // filled in.
        EXPECT_EQ(text.substr(b.start, b.length), c.body) << c.name;
        EXPECT_EQ(text.substr(r.pos), c.rest) << c.name;
        // The table counts lines from the body's first line as 1, and the line in front adds one.
        EXPECT_EQ(r.line, c.line + 1) << c.name;
    }
}

TEST(DefReader, ReadQuoted)
{
    using Q = DefReader::Quoted;
    struct Case {
        const char *name;
        std::string text;
        Q result;
        std::string value;
        size_t pos;
        int line;
    };
    // Two quotes in a row stand for one, so the six characters "a""b" give a"b. In "a"" the last
    // two are such a pair, which leaves the string open at 4. A missing quote moves nothing.
    const Case cases[] = {
        {"plain", "\"abc\" x", Q::Read, "abc", 5, 1},
        {"empty", "\"\"", Q::Read, "", 2, 1},
        {"doubled quote", "\"a\"\"b\"", Q::Read, "a\"b", 6, 1},
        {"only a doubled quote", "\"\"\"\"", Q::Read, "\"", 4, 1},
        {"line ends inside count", "\"a\nb\r\nc\"\n", Q::Read, "a\nb\r\nc", 8, 3},
        {"no quote", "abc", Q::NoQuote, "", 0, 1},
        {"blank before the quote", " \"a\"", Q::NoQuote, "", 0, 1},
        {"unterminated", "\"abc\n", Q::Unterminated, "", 5, 2},
        {"doubled quote at the end", "\"a\"\"", Q::Unterminated, "", 4, 1},
        {"only the opener", "\"", Q::Unterminated, "", 1, 1},
    };
    for (const Case &c : cases) {
        DefReader r = Over(c.text);
        std::string out = "stale";
        EXPECT_EQ(r.ReadQuoted(out), c.result) << c.name;
        // After a failure the contents of the output string are left open, so they are compared
        // just for a successful read.
        if (c.result == Q::Read) {
            EXPECT_EQ(out, c.value) << c.name;
        }
        EXPECT_EQ(r.pos, c.pos) << c.name;
        EXPECT_EQ(r.line, c.line) << c.name;
    }
}

} // namespace
