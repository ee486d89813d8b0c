// STR_: string helpers. Writers put text at a buffer position and return the
// number of characters written, as a rule without a terminator.
// Sources: file_types.cpp, str.cpp.
#pragma once

#include <cstddef>

// Copies at most size - 1 characters and terminates when size is not 0; with
// size 0 nothing is written. Returns the source length (>= size: cut).
size_t STR_CopyBounded(char *dst, const char *src, size_t size);
// Formatted output into a buffer of the given size; the length written, or
// -1 when the text did not fit.
int STR_Snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Appends src to the terminated text in dst (size of the whole of dst).
// Without a terminator inside size nothing is written and size + strlen(src)
// is returned; otherwise the length the full result would have.
size_t STR_AppendBounded(char *dst, const char *src, size_t size);

#include <array>
#include <cstdint>
#include <string_view>

// The ASCII letter tests and upper-casing that names, keys and the short and
// long forms of STR_CopyFormatted and the trie share (no locale: bytes
// outside a to z stay as they are).
inline bool STR_IsLowerChar(char c)
{
    return c >= 'a' && c <= 'z';
}

inline char STR_UpperChar(char c)
{
    return STR_IsLowerChar(c) ? char(c - 'a' + 'A') : c;
}

// Whether two texts are equal when ASCII letters are compared without case.
bool STR_EqualNoCase(std::string_view a, std::string_view b);

// The blanks between the words of a command or script line: space and tab.
constexpr bool STR_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The blanks between the tokens of an expression: the parser also skips a
// vertical tab.
constexpr bool STR_IsExpressionBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

// Tab size of STR_ExpandTabs (1 to 20). Stands in for the SETUP.TabSize
// setting until the SETUP commands own it.
extern int STR_TabSize;

// Options of STR_CopyFormatted. The low two bits choose the case handling.
enum : uint32_t {
    STR_FMT_UPPER = 1,       // a to z become upper case
    STR_FMT_SHORT = 2,       // lower-case letters are dropped (short form)
    STR_FMT_UPPER_ONLY = 3,  // upper case; 32, 64, 128 and 256 are ignored
    STR_FMT_CASE_MASK = 3,
    STR_FMT_SKIP_LEADING = 16,
    STR_FMT_TRIM_TRAILING = 32,
    STR_FMT_TERMINATE = 64,  // writes a terminator within size
    STR_FMT_ELLIPSIS = 128,  // a cut text ends in "..." (implies 32)
    STR_FMT_PAD = 256,       // blanks up to the size
};

// Writers below put text at dst and return the number of characters written;
// none writes a terminator unless noted.

int STR_Copy(char *dst, const char *src);
int STR_CopyMax(char *dst, const char *src, int n);
// At most n characters up to (not including) stop or the end of src; stop 0
// copies up to the end.
int STR_CopyUntilChar(char *dst, const char *src, int n, char stop);
// src, in double quotes when it contains a blank; an empty src writes nothing.
int STR_CopyQuoted(char *dst, const char *src);
// src in double quotes with each double quote inside doubled.
int STR_CopyDoubleQuoted(char *dst, const char *src);
// Copy shaped by the STR_FMT_ options into at most size bytes; the count
// includes the terminator when STR_FMT_TERMINATE writes one.
int STR_CopyFormatted(char *dst, const char *src, int size, uint32_t options);
// Copy with each TAB expanded to blanks up to the next multiple of
// STR_TabSize; at most size - 1 characters and a terminator (size 0 writes
// nothing). Returns the characters written without the terminator.
int STR_ExpandTabs(char *dst, const char *src, int size);
// Removes every occurrence of c in place; returns str.
char *STR_RemoveChar(char *str, char c);
// Removes leading and trailing blanks and TABs in place; returns str.
char *STR_Trim(char *str);

// Length of the leading part of text made of characters of set.
int STR_SpanChars(const char *text, const char *set);
// Non-overlapping occurrences of the first n characters of pattern (an empty
// pattern occurs 0 times).
int STR_CountOccurrences(const char *text, const char *pattern, int n);
int STR_CountOccurrencesEx(const char *text, const char *pattern, bool caseSensitive);
// The index-th field of text between occurrences of separator (field 0
// before the first; -1 the last) into dst, terminated; dst must hold the
// text. A missing field gives "". Returns the field's length.
int STR_SplitField(char *dst, const char *text, const char *separator, int index);
// True for a non-empty text of decimal digits whose value fits in 32 bits.
bool STR_ParseDecimal(const char *text, uint32_t *value);
// Length of text, looking at no more than max characters.
size_t STR_LengthBounded(const char *text, size_t max);
// Copies n bytes; returns n.
int STR_CopyCount(char *dst, const char *src, int n);
// 0 when the text matches the pattern ('*' any run, '?' one character;
// letters compared in upper case unless caseSensitive), else the non-zero
// difference of the first mismatching characters.
int STR_WildcardMatch(const char *text, const char *pattern, bool caseSensitive);
// The characters of typed that match a dotted mixed-case name, or 0: each
// component typed whole or as its characters that are not lower-case
// letters, any case, components separated by separator in typed; typed ends
// there at a blank, TAB, LF, VT, FF, CR or its end. A name that begins with
// lower-case letters may also be typed without that run and the dots in it.
int STR_MatchAbbreviated(const char *typed, const char *name, char separator);

// Reads an unsigned number at *cursor (blanks and TABs skipped; "0x" selects
// base 16; a '.' behind the digits makes it decimal, and that '.' is skipped
// when a blank, TAB or the end follows); base 0 means 16. The cursor is left
// behind what was read; an empty number is 0.
uint64_t STR_ScanNumber(const char **cursor, int base);
// The base the last STR_ScanNumber used.
int STR_LastScanRadix();

// A row of a table of words by index: the word and the indexes that take
// it, as hexadecimal numbers and ranges ("1,5,79-7C").
struct STR_RangeRow {
    uint16_t word;
    const char *indexes;
};

// The table the rows describe (compile time); indexes no row names are 0.
template <size_t N, size_t K>
constexpr std::array<uint16_t, N> STR_BuildRangeTable(const STR_RangeRow (&rows)[K])
{
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::array<uint16_t, N> table{};
    for (const STR_RangeRow &row : rows) {
        const char *p = row.indexes;
        while (*p != '\0') {
            size_t from = 0;
            while (digit(*p) >= 0)
                from = from * 16 + size_t(digit(*p++));
            size_t to = from;
            if (*p == '-') {
                ++p;
                to = 0;
                while (digit(*p) >= 0)
                    to = to * 16 + size_t(digit(*p++));
            }
            for (size_t a = from; a <= to; ++a) // an index past N fails to compile
                table[a] = row.word;
            if (*p == ',')
                ++p;
        }
    }
    return table;
}
