// String copies and text helpers.
#include "core/interp/str.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Lengths are compared first, so a prefix never counts as equal, and the loop can index b with a's
// positions.
bool STR_EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (STR_UpperChar(a[i]) != STR_UpperChar(b[i]))
            return false;
    return true;
}

// Returns the full length of src, not the number copied, so a result of at least size tells the
// caller the text was cut: "hello" with size 4 stores "hel" and returns 5. Size 0 leaves dst
// untouched.
size_t STR_CopyBounded(char *dst, const char *src, size_t size)
{
    size_t len = std::strlen(src);
    if (size == 0)
        return len;
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return len;
}

// Returns the length the joined text would need, so a result of at least size means it was cut.
// When dst has no terminator within size, nothing is written and dst counts as size characters
// long.
size_t STR_AppendBounded(char *dst, const char *src, size_t size)
{
    size_t srcLen = std::strlen(src);
    const void *end = std::memchr(dst, '\0', size);
    if (end == nullptr)
        return size + srcLen;
    size_t dstLen = static_cast<const char *>(end) - dst;
    // Cannot wrap: a terminator was found inside size, so dstLen is at most size - 1.
    size_t room = size - 1 - dstLen;
    size_t n = srcLen < room ? srcLen : room;
    std::memcpy(dst + dstLen, src, n);
    dst[dstLen + n] = '\0';
    return dstLen + srcLen;
}

int STR_TabSize = 8;

namespace {

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || STR_IsLowerChar(c);
}

void TrimTrailing(std::string &t)
{
    while (!t.empty() && STR_IsBlank(t.back()))
        t.pop_back();
}

// Cuts t to fit cap characters ending in "...". The cut starts where the dots
// just fit and moves back, never below a third of that position, so that the
// visible part does not end inside an open bracket or on punctuation.
void CutWithEllipsis(std::string &t, size_t cap)
{
    // Too narrow for a full ellipsis: the whole field becomes dots, or empty when cap is 0.
    if (cap < 3) {
        t.assign(cap, '.');
        return;
    }
    size_t first = cap - 3;
    // With cap 30 the dots start at 27 and the floor is 9; with cap 4 the start is 1, so the floor
    // of 3 is lowered to it.
    size_t floor = first < 12 ? 3 : first / 3;
    if (floor > first)
        floor = first;
    size_t cut = first;

    // Scanning right to left, each closer pays for one opener further left, whatever the bracket
    // kind. An opener with none left over would stay open in the visible part, so the cut moves
    // onto it: "LoadTable(alpha,beta)" with cap 16 first cuts at 13, then at 9, giving
    // "LoadTable...".
    int closers = 0;
    for (size_t i = cut; i > floor;) {
        --i;
        char c = t[i];
        if (c == ')' || c == ']' || c == '}' || c == '>')
            ++closers;
        else if (c == '(' || c == '[' || c == '{' || c == '<') {
            if (closers > 0)
                --closers;
            else
                cut = i; // unclosed: keep looking for an outer one
        }
    }

    // A quote is a good end unless a blank precedes it, because then it opens a quotation. Needs
    // at >= 1, which the loop below ensures by testing cut > floor first.
    auto endsWell = [&](size_t at) {
        char c = t[at - 1];
        if (IsAlnum(c) || c == ')' || c == ']' || c == '}' || c == '>')
            return true;
        return c == '"' && !(at >= 2 && STR_IsBlank(t[at - 2]));
    };
    while (cut > floor && !endsWell(cut))
        --cut;
    // The search may have stopped at the floor with blanks before it; these go too, even below the
    // floor.
    while (cut > 0 && STR_IsBlank(t[cut - 1]))
        --cut;
    t.resize(cut);
    t += "...";
}

} // namespace

// Writes no terminator; the returned count lets callers go on appending at dst + n.
int STR_Copy(char *dst, const char *src)
{
    size_t n = std::strlen(src);
    std::memcpy(dst, src, n);
    return int(n);
}

int STR_CopyMax(char *dst, const char *src, int n)
{
    int i = 0;
    for (; i < n && src[i] != '\0'; ++i)
        dst[i] = src[i];
    return i;
}

// Stops at n characters, the end of src or the stop character, which is not copied. A stop of '\0'
// switches that test off. No terminator is written.
int STR_CopyUntilChar(char *dst, const char *src, int n, char stop)
{
    int i = 0;
    for (; i < n && src[i] != '\0' && (stop == '\0' || src[i] != stop); ++i)
        dst[i] = src[i];
    return i;
}

// Only a space brings the quotes; other text, including an empty one, is copied bare. Quotes
// inside src are not doubled, and no terminator is written.
int STR_CopyQuoted(char *dst, const char *src)
{
    if (std::strchr(src, ' ') == nullptr)
        return STR_Copy(dst, src);
    int n = 0;
    dst[n++] = '"';
    n += STR_Copy(dst + n, src);
    dst[n++] = '"';
    return n;
}

// Always quotes and doubles each inner quote, so dst needs up to twice the source length plus 2:
// a"b becomes "a""b", 6 characters. The caller adds any terminator.
int STR_CopyDoubleQuoted(char *dst, const char *src)
{
    int n = 0;
    dst[n++] = '"';
    for (; *src != '\0'; ++src) {
        if (*src == '"')
            dst[n++] = '"';
        dst[n++] = *src;
    }
    dst[n++] = '"';
    return n;
}

int STR_CopyFormatted(char *dst, const char *src, int size, uint32_t options)
{
    if (size <= 0)
        return 0;
    uint32_t mode = options & STR_FMT_CASE_MASK;
    if (mode == STR_FMT_UPPER_ONLY)
        options &= ~uint32_t(STR_FMT_TRIM_TRAILING | STR_FMT_TERMINATE | STR_FMT_ELLIPSIS | STR_FMT_PAD);
    // Trailing blanks must go before the length test, or text that fits without them would get an
    // ellipsis.
    if (options & STR_FMT_ELLIPSIS)
        options |= STR_FMT_TRIM_TRAILING;

    if (options & STR_FMT_SKIP_LEADING)
        while (STR_IsBlank(*src))
            ++src;
    std::string t;
    for (; *src != '\0'; ++src) {
        char c = *src;
        if (mode == STR_FMT_SHORT && STR_IsLowerChar(c))
            continue;
        t += (mode & STR_FMT_UPPER) ? STR_UpperChar(c) : c;
    }
    bool trim = (options & STR_FMT_TRIM_TRAILING) != 0;
    if (trim)
        TrimTrailing(t);

    // Size is at least 1 here, so reserving the terminator cannot wrap.
    size_t cap = size_t(size) - ((options & STR_FMT_TERMINATE) ? 1 : 0);
    if (t.size() > cap) {
        if (options & STR_FMT_ELLIPSIS) {
            CutWithEllipsis(t, cap);
        } else {
            // The cut can expose blanks that were inside the text, hence the second trim.
            t.resize(cap);
            if (trim)
                TrimTrailing(t);
        }
    }
    // Runs after trimming and cutting, when t is at most cap long, so it only ever adds blanks.
    if (options & STR_FMT_PAD)
        t.resize(cap, ' ');
    std::memcpy(dst, t.data(), t.size());
    int n = int(t.size());
    // The returned count includes this terminator.
    if (options & STR_FMT_TERMINATE)
        dst[n++] = '\0';
    return n;
}

int STR_ExpandTabs(char *dst, const char *src, int size)
{
    if (size <= 0)
        return 0;
    int tab = STR_TabSize >= 1 ? STR_TabSize : 1;
    int n = 0;
    for (; *src != '\0' && n < size - 1; ++src) {
        if (*src != '\t') {
            dst[n++] = *src;
            continue;
        }
        // A tab gives at least one blank and then fills to the next multiple of tab, counted from
        // the start of dst: with size 8, "a\tb" puts b in column 8. The bound keeps room for the
        // terminator.
        do
            dst[n++] = ' ';
        while (n % tab != 0 && n < size - 1);
    }
    dst[n] = '\0';
    return n;
}

// Works in place, as out never overtakes in.
char *STR_RemoveChar(char *str, char c)
{
    char *out = str;
    for (const char *in = str; *in != '\0'; ++in)
        if (*in != c)
            *out++ = *in;
    *out = '\0';
    return str;
}

char *STR_Trim(char *str)
{
    const char *start = str;
    while (STR_IsBlank(*start))
        ++start;
    size_t n = std::strlen(start);
    while (n > 0 && STR_IsBlank(start[n - 1]))
        --n;
    // The ranges overlap when leading blanks were skipped, so memcpy would not do. The text moves
    // to the front, keeping the caller's pointer valid.
    std::memmove(str, start, n);
    str[n] = '\0';
    return str;
}

int STR_SpanChars(const char *text, const char *set)
{
    return int(std::strspn(text, set));
}

namespace {

int CountOccurrences(const char *text, const char *pattern, size_t len, bool caseSensitive)
{
    // An empty pattern would match everywhere without advancing i, and the loop would never end.
    if (len == 0)
        return 0;
    auto same = [&](const char *at) {
        for (size_t i = 0; i < len; ++i) {
            char a = at[i], b = pattern[i];
            if (!caseSensitive) {
                a = STR_UpperChar(a);
                b = STR_UpperChar(b);
            }
            if (a != b)
                return false;
        }
        return true;
    };
    size_t textLen = std::strlen(text);
    int count = 0;
    for (size_t i = 0; i + len <= textLen;) {
        if (same(text + i)) {
            ++count;
            // Matches do not overlap: "aa" occurs twice in "aaaa".
            i += len;
        } else {
            ++i;
        }
    }
    return count;
}

} // namespace

int STR_CountOccurrences(const char *text, const char *pattern, int n)
{
    size_t len = std::strlen(pattern);
    if (n < 0)
        n = 0;
    if (size_t(n) < len)
        len = size_t(n);
    return CountOccurrences(text, pattern, len, true);
}

int STR_CountOccurrencesEx(const char *text, const char *pattern, bool caseSensitive)
{
    return CountOccurrences(text, pattern, std::strlen(pattern), caseSensitive);
}

// Negative indexes count from the end, -1 being the last field. An index out of range leaves dst
// empty and returns 0, just as an empty field does. dst must not overlap text, since it is cleared
// first, and needs room for the longest field and its terminator.
int STR_SplitField(char *dst, const char *text, const char *separator, int index)
{
    dst[0] = '\0';
    size_t sepLen = std::strlen(separator);
    if (sepLen == 0) {
        if (index != 0)
            return 0;
        return int(STR_CopyBounded(dst, text, std::strlen(text) + 1));
    }
    // Field starts, left to right; field i runs to the separator before i + 1.
    std::string_view t(text);
    std::vector<size_t> starts{0};
    for (size_t at = t.find(separator); at != std::string_view::npos;
         at = t.find(separator, at + sepLen))
        starts.push_back(at + sepLen);
    long fields = long(starts.size());
    long i = index < 0 ? fields + index : index;
    if (i < 0 || i >= fields)
        return 0;
    size_t begin = starts[size_t(i)];
    size_t end = i + 1 < fields ? starts[size_t(i) + 1] - sepLen : t.size();
    size_t n = end - begin;
    std::memcpy(dst, text + begin, n);
    dst[n] = '\0';
    return int(n);
}

// Accepts digits only, without sign or blanks, and leaves *value alone on failure.
bool STR_ParseDecimal(const char *text, uint32_t *value)
{
    if (*text == '\0')
        return false;
    uint64_t v = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        v = v * 10 + uint64_t(*text - '0');
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot overflow: 4294967295 passes, 4294967296 fails.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *value = uint32_t(v);
    return true;
}

size_t STR_LengthBounded(const char *text, size_t max)
{
    const void *end = std::memchr(text, '\0', max);
    return end == nullptr ? max : size_t(static_cast<const char *>(end) - text);
}

namespace {

bool EndsTypedName(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One typed component against one of the name: whole, or the name's
// characters that are not lower-case letters.
bool MatchNameComponent(const char *typed, size_t tn, const char *name, size_t nn)
{
    if (tn == nn) {
        size_t i = 0;
        while (i < tn && STR_UpperChar(typed[i]) == STR_UpperChar(name[i]))
            ++i;
        if (i == tn)
            return true;
    }
    // Short form: "WinPOS" is matched by "wpos", but not by "wp" or "winp". A component entirely
    // in lower case has no short form, so k stays 0 and fails.
    size_t k = 0;
    for (size_t i = 0; i < nn; ++i) {
        if (STR_IsLowerChar(name[i]))
            continue;
        if (k >= tn || STR_UpperChar(typed[k]) != STR_UpperChar(name[i]))
            return false;
        ++k;
    }
    return k == tn && k > 0;
}

// Returns the number of typed characters matched, or 0. The name is split at dots, the typed text
// at separator: "wpage.res x" against "WinPAGE.RESet" gives 9, so the caller can read on behind
// the name.
int MatchNameFrom(const char *typed, const char *name, char separator)
{
    size_t at = 0;
    for (;;) {
        const char *dot = std::strchr(name, '.');
        size_t nn = dot != nullptr ? size_t(dot - name) : std::strlen(name);
        size_t tn = 0;
        while (!EndsTypedName(typed[at + tn]) && typed[at + tn] != separator)
            ++tn;
        if (!MatchNameComponent(typed + at, tn, name, nn))
            return 0;
        at += tn;
        // After the last component a further separator means extra typed components, which is no
        // match.
        if (dot == nullptr)
            return EndsTypedName(typed[at]) ? int(at) : 0;
        if (typed[at] != separator)
            return 0;
        ++at;
        name = dot + 1;
    }
}

} // namespace

int STR_MatchAbbreviated(const char *typed, const char *name, char separator)
{
    if (typed == nullptr || name == nullptr || name[0] == '\0')
        return 0;
    int n = MatchNameFrom(typed, name, separator);
    if (n != 0 || !STR_IsLowerChar(name[0]))
        return n;
    // Leading lower-case letters and dots of the name are optional: "data.LOAD" is matched by
    // "data.load" and also by "load". A name with nothing else has no such second form.
    const char *rest = name;
    while (STR_IsLowerChar(*rest) || *rest == '.')
        ++rest;
    return *rest != '\0' ? MatchNameFrom(typed, rest, separator) : 0;
}
