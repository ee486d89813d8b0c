// Bounded copies, string writers, the formatted copy and the text helpers.
#include "core/interp/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The guard must not occur in an expected result, otherwise a byte written by mistake could look
// untouched.
constexpr char kGuard = '#';

// A buffer filled with guard bytes, so that a test sees every byte written.
struct Buffer {
    // The tests read one or two bytes behind a result, so a new case has to stay far enough below
    // 64 bytes for that read to remain inside the array.
    char bytes[64];
    Buffer() { std::memset(bytes, kGuard, sizeof bytes); }
    // The length is given instead of being found by a terminator, so zero bytes take part in the
    // comparison and text without a terminator can be read.
    std::string Prefix(size_t n) const { return std::string(bytes, n); }
};

// ---------------------------------------------------------------------------
// Letters

TEST(StrLetters, OnlyAToZAreLowerCaseAndUpperCased)
{
    struct Case {
        char c;
        bool lower;
        char upper;
    };
    // '`' and '{' are the ASCII neighbours of 'a' and 'z' and catch a range that is one too wide.
    // '\xE4' is negative where char is signed and has to pass through unchanged.
    const Case cases[] = {
        {'a', true, 'A'},   {'m', true, 'M'},   {'z', true, 'Z'},    {'A', false, 'A'},
        {'`', false, '`'},  {'{', false, '{'},  {'0', false, '0'},   {'.', false, '.'},
        {'\0', false, '\0'}, {'\xE4', false, '\xE4'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(STR_IsLowerChar(c.c), c.lower) << int(c.c);
        EXPECT_EQ(STR_UpperChar(c.c), c.upper) << int(c.c);
    }
}

// ---------------------------------------------------------------------------
// Bounded copy and append

TEST(StrLetters, EqualNoCaseFoldsOnlyAsciiLetters)
{
    struct Case {
        const char *a, *b;
        bool equal;
    };
    // "@" and "`", "[" and "{", and "\xe4" and "\xc4" differ only in bit 0x20, just as upper and
    // lower case letters do. A comparison that merely masks that bit would wrongly call them
    // equal.
    const Case cases[] = {
        {"STOP", "stop", true},   {"Stop", "sToP", true}, {"", "", true},
        {"STOP", "STOPS", false}, {"STO", "STOP", false}, {"", "A", false},
        {"@", "`", false},        {"[", "{", false},      {"\xe4", "\xc4", false},
        {"a1_", "A1_", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(STR_EqualNoCase(c.a, c.b), c.equal);
        // The swapped call shows that the result does not depend on which text is shorter or comes
        // first.
        EXPECT_EQ(STR_EqualNoCase(c.b, c.a), c.equal);
    }
    // The whole text counts, not only up to a zero byte.
    EXPECT_FALSE(STR_EqualNoCase(std::string("ab\0c", 4), "AB"));
}

TEST(StrBounded, CopyBounded)
{
    struct Case {
        const char *src;
        size_t size;
        std::string expect; // the bytes written (size bytes at most)
    };
    const Case cases[] = {
        {"abcd", 0, ""},                          // nothing at all
        {"abcd", 1, std::string("\0", 1)},        // only the terminator
        {"abcd", 4, std::string("abc\0", 4)},     // one short: cut
        {"abcd", 5, std::string("abcd\0", 5)},    // exact fit
        {"abcd", 10, std::string("abcd\0", 5)},
        {"", 3, std::string("\0", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.size));
        Buffer b;
        // The return value is the full source length whatever the size, so a caller detects a cut
        // by a result that is not below size: "abcd" into 4 bytes returns 4 and leaves "abc", into
        // 5 bytes it returns 4 and fits.
        EXPECT_EQ(STR_CopyBounded(b.bytes, c.src, c.size), std::strlen(c.src));
        EXPECT_EQ(b.Prefix(c.expect.size()), c.expect);
        // For size 0 this looks at the very first byte, so not even a terminator may be written.
        // For size 10 it shows that the unused rest is not filled with zeros.
        EXPECT_EQ(b.bytes[c.expect.size()], kGuard) << "nothing written beyond";
    }
}

TEST(StrBounded, AppendBounded)
{
    struct Case {
        const char *dst; // initial bytes; "" with noTerminator = guard bytes
        size_t size;
        const char *src;
        size_t expectReturn;
        const char *expectText; // null: destination untouched
    };
    // The return value is the length the joined text would need: "ab" and "cde" give 5 for each
    // size. With size 6 the text fits together with its terminator; with size 5 only "abcd" does,
    // and 5 >= 5 reports the cut.
    const Case cases[] = {
        {"ab", 8, "cde", 5, "abcde"},
        {"ab", 6, "cde", 5, "abcde"},  // exact fit
        {"ab", 5, "cde", 5, "abcd"},   // one past: cut, result >= size
        {"abcd", 5, "xy", 6, "abcd"},  // full already
        {"", 1, "xyz", 3, ""},         // room for the terminator only
        {"", 4, "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dst) + " + " + c.src + " size " + std::to_string(c.size));
        Buffer b;
        std::strcpy(b.bytes, c.dst);
        EXPECT_EQ(STR_AppendBounded(b.bytes, c.src, c.size), c.expectReturn);
        EXPECT_STREQ(b.bytes, c.expectText);
        EXPECT_EQ(b.bytes[c.size], kGuard) << "nothing written at or past size";
    }
}

TEST(StrBounded, AppendWithoutTerminatorWritesNothing)
{
    // The search for the end of the destination must stop at size. When no terminator is found
    // there, size itself counts as the destination's length, so size 4 with "xyz" returns 7, and
    // nothing is written.
    for (size_t size : {0u, 1u, 4u, 8u}) {
        Buffer b;
        std::memset(b.bytes, 'a', 8); // no terminator inside the first 8
        EXPECT_EQ(STR_AppendBounded(b.bytes, "xyz", size), size + 3) << size;
        EXPECT_EQ(b.Prefix(9), "aaaaaaaa#") << size;
    }
    Buffer b;
    // The text is terminated, but its terminator is not among the first 3 bytes, so it counts as
    // unterminated: 3 + 2 = 5 is returned and "abc" stays as it was.
    std::strcpy(b.bytes, "abc"); // terminator at offset 3 = outside size 3
    EXPECT_EQ(STR_AppendBounded(b.bytes, "xy", 3), 5u);
    EXPECT_STREQ(b.bytes, "abc");
}

// ---------------------------------------------------------------------------
// Plain writers: no terminator, the count returned

TEST(StrWriters, CopiesWriteNoTerminator)
{
    struct Case {
        const char *name;
        // Wrapping each call in a lambda lets writers with different parameters share one table
        // and one set of checks.
        std::function<int(char *)> write;
        std::string expect;
    };
    // STR_CopyQuoted adds quotes only when the text needs them for a blank and leaves inner quotes
    // alone. STR_CopyDoubleQuoted always adds them and doubles inner ones: the 7 characters of say
    // "hi become 10, with one for the doubled quote and two for the outer pair. The caller's
    // buffer has to allow for that growth.
    const Case cases[] = {
        {"Copy", [](char *d) { return STR_Copy(d, "abc"); }, "abc"},
        {"Copy empty", [](char *d) { return STR_Copy(d, ""); }, ""},
        {"CopyMax cut", [](char *d) { return STR_CopyMax(d, "abcdef", 4); }, "abcd"},
        {"CopyMax short", [](char *d) { return STR_CopyMax(d, "ab", 4); }, "ab"},
        {"CopyMax 0", [](char *d) { return STR_CopyMax(d, "ab", 0); }, ""},
        {"UntilChar stop", [](char *d) { return STR_CopyUntilChar(d, "key=value", 20, '='); }, "key"},
        {"UntilChar n", [](char *d) { return STR_CopyUntilChar(d, "key=value", 2, '='); }, "ke"},
        {"UntilChar none", [](char *d) { return STR_CopyUntilChar(d, "keyvalue", 20, '='); }, "keyvalue"},
        {"UntilChar 0", [](char *d) { return STR_CopyUntilChar(d, "a=b", 20, '\0'); }, "a=b"},
        {"UntilChar first", [](char *d) { return STR_CopyUntilChar(d, "=b", 20, '='); }, ""},
        {"Quoted plain", [](char *d) { return STR_CopyQuoted(d, "file.txt"); }, "file.txt"},
        {"Quoted blank", [](char *d) { return STR_CopyQuoted(d, "my file.txt"); }, "\"my file.txt\""},
        {"Quoted empty", [](char *d) { return STR_CopyQuoted(d, ""); }, ""},
        {"Quoted no escape", [](char *d) { return STR_CopyQuoted(d, "a \"b\""); }, "\"a \"b\"\""},
        {"DoubleQuoted", [](char *d) { return STR_CopyDoubleQuoted(d, "abc"); }, "\"abc\""},
        {"DoubleQuoted inner", [](char *d) { return STR_CopyDoubleQuoted(d, "say \"hi"); },
         "\"say \"\"hi\""},
        {"DoubleQuoted empty", [](char *d) { return STR_CopyDoubleQuoted(d, ""); }, "\"\""},
    };
    for (const Case &c : cases) {
        Buffer b;
        int n = c.write(b.bytes);
        EXPECT_EQ(n, int(c.expect.size())) << c.name;
        EXPECT_EQ(b.Prefix(size_t(n)), c.expect) << c.name;
        EXPECT_EQ(b.bytes[n], kGuard) << c.name << ": no terminator";
    }
}

// ---------------------------------------------------------------------------
// Formatted copy

TEST(StrCopyFormatted, TableOfOptions)
{
    struct Case {
        const char *src;
        int size;
        uint32_t options;
        std::string expect; // every byte written, terminator included
    };
    using S = std::string;
    // The ellipsis counts towards the size. "Hello, world" in 10 leaves 7 characters, "Hello, ",
    // and the cut moves back before the comma, giving "Hello...". "func(arg1, arg2)" in 14 leaves
    // 11, which ends inside the open bracket, so the cut moves back before it. A terminator also
    // takes its byte from the size, and padding fills what is left before it: "abc" in 6 becomes
    // three letters, two blanks and the zero byte.
    const Case cases[] = {
        {"Hello World", 20, 0, "Hello World"},
        {"Hello World", 20, STR_FMT_UPPER, "HELLO WORLD"},
        {"CoMmanD", 20, STR_FMT_SHORT, "CMD"},
        {"Ab cd", 10, STR_FMT_SHORT | STR_FMT_TRIM_TRAILING, "A"},
        {"  abc  ", 20, STR_FMT_SKIP_LEADING, "abc  "},
        {" \tabc \t", 20, STR_FMT_SKIP_LEADING | STR_FMT_TRIM_TRAILING, "abc"},
        {"abc", 10, STR_FMT_TERMINATE, S("abc\0", 4)},
        {"abc", 6, STR_FMT_TERMINATE | STR_FMT_PAD, S("abc  \0", 6)},
        {"abc", 5, STR_FMT_PAD, "abc  "},
        {"abcdefgh", 5, 0, "abcde"},
        {"abcdefgh", 5, STR_FMT_TERMINATE, S("abcd\0", 5)},
        {"abc   x", 5, STR_FMT_TRIM_TRAILING, "abc"}, // cut, then trimmed
        // Upper case only: 32, 64, 128 and 256 are ignored, 16 still applies.
        {"  ab  ", 4, 0x1F0 | STR_FMT_UPPER_ONLY, "AB  "},
        {"abcdefgh", 4, 0x1F0 | STR_FMT_UPPER_ONLY, "ABCD"},
        // The ellipsis.
        {"abc   ", 10, STR_FMT_ELLIPSIS, "abc"}, // implies 32
        {"Hello, world wide web", 12, STR_FMT_ELLIPSIS, "Hello, wo..."},
        {"Hello, world wide web", 13, STR_FMT_ELLIPSIS | STR_FMT_TERMINATE, S("Hello, wo...\0", 13)},
        {"Hello, world", 10, STR_FMT_ELLIPSIS, "Hello..."}, // not after ", "
        {"func(arg1, arg2)", 14, STR_FMT_ELLIPSIS, "func..."}, // not inside the bracket
        {"f(a) g(b, c) tail", 14, STR_FMT_ELLIPSIS, "f(a) g..."}, // closed ones are kept
        {"ab \"cdefghij\"", 7, STR_FMT_ELLIPSIS, "ab..."}, // not after an opening quote
        {"\"abc\", more text", 9, STR_FMT_ELLIPSIS, "\"abc\"..."}, // closing quote stays
        {"Hello, world wide web", 16, STR_FMT_ELLIPSIS | STR_FMT_PAD, "Hello, world... "},
        {"abcdefgh", 2, STR_FMT_ELLIPSIS, ".."},
        {"abc", 0, STR_FMT_TERMINATE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.size) + " options " +
                     std::to_string(c.options));
        Buffer b;
        int n = STR_CopyFormatted(b.bytes, c.src, c.size, c.options);
        // The count includes a terminator if one was requested, so the prefix covers exactly the
        // bytes written, and the next byte must still be the guard.
        EXPECT_EQ(b.Prefix(size_t(n)), c.expect);
        EXPECT_EQ(b.bytes[n], kGuard);
        EXPECT_LE(n, c.size) << "never more than size bytes";
    }
}

TEST(StrCopyFormatted, EllipsisNeverCutsBelowAThird)
{
    // No good cut point: the cut stops at a third of the first position.
    std::string text = "x" + std::string(40, ',');
    Buffer b;
    // Size 33 less the three dots puts the first cut at 30. The commas offer no good place to cut,
    // so the cut moves back until it reaches a third, 10: "x" and nine commas remain, followed by
    // the dots.
    int n = STR_CopyFormatted(b.bytes, text.c_str(), 33, STR_FMT_ELLIPSIS);
    EXPECT_EQ(b.Prefix(size_t(n)), std::string("x") + std::string(9, ',') + "...");
}

// ---------------------------------------------------------------------------
// Tabs, removal, trimming

class StrTabs : public ::testing::Test {
protected:
    // The tab size is a global that the test changes. The initializer saves it when the fixture is
    // built, and TearDown puts it back even if a check failed.
    int saved = STR_TabSize;
    void TearDown() override { STR_TabSize = saved; }
};

TEST_F(StrTabs, ExpandsToNextMultipleOfTabSize)
{
    struct Case {
        int tabSize;
        const char *src;
        int size;
        const char *expect;
    };
    // A tab is at least one blank wide and ends at the next multiple of the tab size. With size 4,
    // "ab" ends at column 2 and its tab leads to 4; "c" ends at 5, the next tab leads to 8 and the
    // one after it to 12, where "d" stands. A tab already at a multiple, as after "abcdefgh",
    // takes the full width.
    const Case cases[] = {
        {8, "a\tb", 64, "a       b"},
        {8, "\t", 64, "        "},
        {8, "abcdefgh\tx", 64, "abcdefgh        x"},
        {4, "ab\tc\t\td", 64, "ab  c       d"},
        {1, "a\t\tb", 64, "a  b"},
        {8, "a\tb", 5, "a   "}, // size 5: four characters and the terminator
        {8, "abc", 1, ""},
    };
    for (const Case &c : cases) {
        STR_TabSize = c.tabSize;
        Buffer b;
        int n = STR_ExpandTabs(b.bytes, c.src, c.size);
        EXPECT_STREQ(b.bytes, c.expect) << c.src << " tab " << c.tabSize;
        EXPECT_EQ(n, int(std::strlen(c.expect)));
        // Byte n is the terminator, which the returned count leaves out, so the first untouched
        // byte is n + 1.
        EXPECT_EQ(b.bytes[n + 1], kGuard);
    }
    Buffer b;
    // With size 0 there is no room even for the terminator, so the first byte must keep its guard.
    EXPECT_EQ(STR_ExpandTabs(b.bytes, "abc", 0), 0);
    EXPECT_EQ(b.bytes[0], kGuard);
}

TEST(StrInPlace, RemoveCharAndTrim)
{
    // These are arrays and not pointers to literals because both functions change the text in
    // place.
    char a[] = "a.b..c.";
    EXPECT_EQ(STR_RemoveChar(a, '.'), a);
    EXPECT_STREQ(a, "abc");
    char b[] = " \t in side \t ";
    // The returned pointer is the start of the array, so the trimmed text is moved to the front. A
    // function that only advanced the pointer past the leading blanks would fail here.
    EXPECT_EQ(STR_Trim(b), b);
    EXPECT_STREQ(b, "in side");
    char c[] = " \t ";
    EXPECT_STREQ(STR_Trim(c), "");
    char d[] = "x";
    EXPECT_STREQ(STR_Trim(d), "x");
}

// ---------------------------------------------------------------------------
// Search and count

TEST(StrSearch, SpanChars)
{
    // Counting stops at "x", so the blank behind it is not included.
    EXPECT_EQ(STR_SpanChars("  \tx ", " \t"), 3);
    EXPECT_EQ(STR_SpanChars("x", " "), 0);
}

TEST(StrSearch, CountOccurrences)
{
    struct Case {
        const char *text;
        const char *pattern;
        int n; // compared characters of the pattern
        int expect;
        const char *why;
    };
    // With n = 2 only "ab" of "abX" is compared, so "abcabX" matches at 0 and 3; with n = 3 only
    // the match at 3 remains. The search goes on behind a match: "aaaaa" matches at 0 and 2, and
    // the last "a" is too short. An n beyond the end of the pattern is allowed.
    const Case cases[] = {
        {"aaaa", "aa", 2, 2, "non-overlapping"},
        {"aaaaa", "aa", 2, 2, ""},
        {"abcabX", "abX", 2, 2, "compared on 2 characters"},
        {"abcabX", "abX", 3, 1, ""},
        {"abc", "", 5, 0, "an empty pattern"},
        {"ab", "abc", 5, 0, "a pattern longer than the text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(STR_CountOccurrences(c.text, c.pattern, c.n), c.expect)
            << c.text << " / " << c.pattern << " n=" << c.n << " " << c.why;

    struct CaseEx {
        const char *text;
        const char *pattern;
        bool caseSensitive;
        int expect;
    };
    // The empty pattern needs its own rule, since a match of length zero would never move the
    // search forward.
    const CaseEx casesEx[] = {
        {"abcABCaBc", "abc", true, 1},
        {"abcABCaBc", "abc", false, 3},
        {"abc", "", false, 0},
    };
    for (const CaseEx &c : casesEx)
        EXPECT_EQ(STR_CountOccurrencesEx(c.text, c.pattern, c.caseSensitive), c.expect)
            << c.text << " / " << c.pattern << (c.caseSensitive ? " (case)" : " (no case)");
}

TEST(StrSearch, SplitField)
{
    struct Case {
        const char *text;
        const char *sep;
        int index;
        const char *expect;
    };
    // Negative indexes count from the end: of three fields, -1 is the last, -3 the first, and -4
    // lies outside. A trailing separator opens one more, empty field. Separators are matched from
    // the left, so "a:::b" splits into "a" and ":b". An empty separator makes the whole text field
    // 0, and then even -1 finds nothing.
    const Case cases[] = {
        {"a,b,c", ",", 0, "a"},   {"a,b,c", ",", 1, "b"},    {"a,b,c", ",", 2, "c"},
        {"a,b,c", ",", 3, ""},    {"a,b,c", ",", -1, "c"},   {"a,b,c", ",", -3, "a"},
        {"a,b,c", ",", -4, ""},   {"a,,c", ",", 1, ""},      {"a,b,", ",", -1, ""},
        {"a::b::c", "::", 1, "b"}, {"a:::b", "::", 1, ":b"}, {"abc", ",", 0, "abc"},
        {"abc", ",", -1, "abc"},  {"abc", ",", 1, ""},       {"abc", "", 0, "abc"},
        {"abc", "", 1, ""},       {"abc", "", -1, ""},       {"", ",", 0, ""},
    };
    for (const Case &c : cases) {
        Buffer b;
        int n = STR_SplitField(b.bytes, c.text, c.sep, c.index);
        EXPECT_STREQ(b.bytes, c.expect) << c.text << " '" << c.sep << "' " << c.index;
        // An empty field and an index outside the text both give an empty result and 0, so a
        // caller cannot tell them apart by the return value.
        EXPECT_EQ(n, int(std::strlen(c.expect)));
    }
}

TEST(StrSearch, ParseDecimal)
{
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // 4294967295 is the largest 32-bit value; one more must be refused instead of wrapping to 0.
    // Leading zeros are allowed, while signs, blanks and trailing characters make the whole text
    // invalid.
    const Case cases[] = {
        {"007", true, 7},           {"0", true, 0},          {"000", true, 0},
        {"4294967295", true, 4294967295u},                   {"4294967296", false, 0},
        {"99999999999", false, 0},  {"", false, 0},          {"-1", false, 0},
        {"+1", false, 0},           {" 1", false, 0},        {"1 ", false, 0},
        {"12a", false, 0},          {"1.", false, 0},
    };
    for (const Case &c : cases) {
        // The start value matches none of the expected results, so a call that reports success
        // without storing anything fails the check below. After a refusal the variable is
        // deliberately not looked at.
        uint32_t v = 12345;
        EXPECT_EQ(STR_ParseDecimal(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
