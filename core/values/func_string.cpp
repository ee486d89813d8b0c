// The STRing functions and CONVert.TOUPPER / CONVert.TOLOWER: text values
// in, text or numbers out. Every text result is cut to a String value's
// 4095 characters.
#include "core/values/func.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Args = const ParValue *const *;

// Stops at PAR_STRING_MAX even if no terminator is found by then, so the loops built on this
// length stay within a String value.
size_t Len(const ParValue *v) { return strnlen(v->s, PAR_STRING_MAX); }

// Writes n bytes of text as the String result, cut to 4095 characters.
void PutText(ParValue *result, const char *text, size_t n)
{
    if (n > PAR_STRING_MAX)
        n = PAR_STRING_MAX;
    // memmove, because source and result may overlap: FnTrim, FnCut and FnMid pass pointers into
    // the argument, and the result area can be the same memory.
    std::memmove(result->s, text, n);
    // The terminator is written after the move, since an overlapping source could lose a byte
    // otherwise. With n at its limit it lands at index PAR_STRING_MAX.
    result->s[n] = '\0';
}

void PutText(ParValue *result, const std::string &text) { PutText(result, text.data(), text.size()); }

// Position of the first occurrence of p (length pn) in s at or after from,
// or npos.
size_t Find(const std::string &s, const char *p, size_t pn, size_t from)
{
    // std::string::find reports an empty pattern as found right at from. Occurrences would then
    // advance by 0 and loop forever, so an empty pattern counts as not found.
    if (pn == 0)
        return std::string::npos;
    return s.find(p, from, pn);
}

// Positions of the non-overlapping occurrences of p in s, from the left.
std::vector<size_t> Occurrences(const std::string &s, const char *p)
{
    std::vector<size_t> at;
    const size_t pn = std::strlen(p);
    // Advancing by the pattern's length keeps hits apart: aa in aaaa is found at 0 and 2, not at
    // 1. COUNT, SPLIT and Replace all rely on this list being ascending and free of overlap.
    for (size_t i = Find(s, p, pn, 0); i != std::string::npos; i = Find(s, p, pn, i + pn))
        at.push_back(i);
    return at;
}

void FnLength(ParValue *r, Args a) { r->i = int64_t(Len(a[0])); }

void FnChar(ParValue *r, Args a)
{
    const int64_t i = a[1]->i;
    // Positions are 0-based, and one outside the text gives -1. The cast to uint8_t keeps bytes
    // above 127 positive, so no character can be confused with -1.
    r->i = (i < 0 || i >= int64_t(Len(a[0]))) ? -1 : uint8_t(a[0]->s[i]);
}

void FnUpper(ParValue *r, Args a)
{
    const size_t n = Len(a[0]);
    // The text is copied first and then changed in place within the result, which also works when
    // argument and result share memory. The length was taken before the copy.
    PutText(r, a[0]->s, n);
    for (size_t i = 0; i < n; ++i)
        r->s[i] = STR_UpperChar(r->s[i]);
}

void FnLower(ParValue *r, Args a)
{
    const size_t n = Len(a[0]);
    PutText(r, a[0]->s, n);
    for (size_t i = 0; i < n; ++i)
        if (r->s[i] >= 'A' && r->s[i] <= 'Z')
            r->s[i] = char(r->s[i] - 'A' + 'a');
}

void FnTrim(ParValue *r, Args a)
{
    const char *s = a[0]->s;
    size_t b = 0, e = Len(a[0]);
    // Only spaces are removed, not tabs. For text made of spaces, b runs up to e, the second loop
    // doesn't start, and the result is empty.
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    PutText(r, s + b, e - b);
}

void FnCut(ParValue *r, Args a)
{
    const int64_t len = int64_t(Len(a[0]));
    const int64_t n = a[1]->i;
    // A positive n drops characters from the front, zero or a negative n from the end: abcdef
    // gives cdef for 2 and abcd for -2. An n beyond the length leaves nothing.
    if (n >= 1)
        PutText(r, a[0]->s + (n > len ? len : n), size_t(n > len ? 0 : len - n));
    else
        PutText(r, a[0]->s, size_t(-n >= len || n == INT64_MIN ? 0 : len + n));
}

void FnMid(ParValue *r, Args a)
{
    const int64_t len = int64_t(Len(a[0]));
    const int64_t start = a[1]->i;
    // As an unsigned number a negative count becomes huge, so the upper limit below rejects it
    // too.
    const uint64_t count = uint64_t(a[2]->i);
    // A count above PAR_STRING_MAX gives empty text, not the rest of the string. A start at or
    // past the end also gives empty text.
    if (start < 0 || start >= len || start >= int64_t(PAR_VALUE_SIZE) || count == 0 || count > PAR_STRING_MAX) {
        r->s[0] = '\0';
        return;
    }
    const int64_t rest = len - start;
    // The count is limited to what is left: abcdef with start 2 and count 10 has 4 characters left
    // and gives cdef.
    PutText(r, a[0]->s + start, size_t(int64_t(count) < rest ? int64_t(count) : rest));
}

void FnCount(ParValue *r, Args a) { r->i = int64_t(Occurrences(a[0]->s, a[1]->s).size()); }

void FnFind(ParValue *r, Args a)
{
    const char *s = a[0]->s;
    const char *set = a[1]->s;
    // Tests for any single character of the second text, not for the text as a whole: abc with xc
    // gives TRUE because of the c. An empty text on either side gives FALSE.
    r->i = (*s != '\0' && *set != '\0' && std::strpbrk(s, set) != nullptr) ? 1 : 0;
}

void FnScan(ParValue *r, Args a)
{
    const std::string s = a[0]->s;
    const int64_t start = a[2]->i;
    r->i = -1;
    if (start < 0 || start >= int64_t(s.size()))
        return;
    // The position found is counted from the beginning of the text, not from start: a.b.c searched
    // for a dot from 2 gives 3. An empty pattern leaves -1.
    const size_t at = Find(s, a[1]->s, std::strlen(a[1]->s), size_t(start));
    if (at != std::string::npos)
        r->i = int64_t(at);
}

// The matcher reports a match as 0, hence the comparison.
void FnCompare(ParValue *r, Args a) { r->i = STR_WildcardMatch(a[0]->s, a[1]->s, true) == 0 ? 1 : 0; }

void FnScanAndExtract(ParValue *r, Args a)
{
    // All three arguments are copied before the result is first written, because the result area
    // may be one of them.
    const std::string s = a[0]->s;
    const std::string key = a[1]->s;
    const std::string fallback = a[2]->s;
    // The fallback is stored up front, so the early returns below leave it as the answer.
    PutText(r, fallback);
    // Text that is no longer than the key can't hold a value after it. Text equal to the key
    // therefore gives the fallback, not empty text.
    if (s.empty() || key.empty() || s.size() <= key.size())
        return;
    size_t at = std::string::npos;
    // The key counts only at the start or after a blank. In ab=1 b=2 the key b= is skipped at 1
    // and accepted at 5, giving 2.
    for (size_t i = s.find(key); i != std::string::npos; i = s.find(key, i + 1))
        if (i == 0 || STR_IsBlank(s[i - 1])) {
            at = i;
            break;
        }
    if (at == std::string::npos)
        return;
    const size_t v = at + key.size();
    // The key is there but has no value, which gives empty text so that it differs from a missing
    // key.
    if (v >= s.size() || STR_IsBlank(s[v])) {
        r->s[0] = '\0';
        return;
    }
    if (s[v] == '"') {
        const size_t close = s.find('"', v + 1);
        // A quoted value keeps its quotes and may contain blanks. If the closing quote is missing,
        // the rest of the text is taken and a quote is added.
        PutText(r, close == std::string::npos ? s.substr(v) + '"' : s.substr(v, close + 1 - v));
        return;
    }
    size_t e = v;
    while (e < s.size() && !STR_IsBlank(s[e]))
        ++e;
    PutText(r, s.substr(v, e - v));
}

void FnSplit(ParValue *r, Args a)
{
    const std::string s = a[0]->s;
    const char *sep = a[1]->s;
    int64_t index = a[2]->i;
    r->s[0] = '\0';
    if (*sep == '\0') {
        // Without a separator the text is one piece, so only index 0 has an answer.
        if (index == 0)
            PutText(r, s);
        return;
    }
    const std::vector<size_t> at = Occurrences(s, sep);
    // Negative indexes count from the end. In a,b,c there are two separators, so -1 becomes 2 (c),
    // -3 becomes 0 (a), and -4 stays negative and gives empty text.
    if (index < 0)
        index = index + 1 + int64_t(at.size());
    if (index < 0 || index > int64_t(at.size()))
        return;
    const size_t sn = std::strlen(sep);
    // A piece runs from behind the separator before it up to the next one or the end of the text.
    // In a,b,c index 1 starts at 1 + 1 = 2 and ends at 3, giving b.
    const size_t from = index == 0 ? 0 : at[size_t(index - 1)] + sn;
    const size_t to = size_t(index) < at.size() ? at[size_t(index)] : s.size();
    PutText(r, s.substr(from, to - from));
}

// Occurrences are replaced from the left without overlap: all for count 0,
// the first count for a positive count, the last -count for a negative one.
void FnReplace(ParValue *r, Args a)
{
    const std::string s = a[0]->s;
    const char *search = a[1]->s;
    const char *replacement = a[2]->s;
    const int64_t count = a[3]->i;
    // An empty search text has no occurrences, so the text comes back unchanged.
    std::vector<size_t> at = Occurrences(s, search);
    size_t first = 0, last = at.size();
    if (count > 0 && uint64_t(count) < at.size())
        last = size_t(count);
    // Keeps the last -count hits: three dots in a.b.c.d with count -2 give first = 1, so the
    // result with dashes is a.b-c-d. INT64_MIN is tested first because it can't be negated, and it
    // selects all hits.
    if (count < 0 && (count == INT64_MIN || uint64_t(-count) < at.size()))
        first = count == INT64_MIN ? 0 : at.size() - size_t(-count);
    std::string out;
    const size_t sn = std::strlen(search);
    size_t pos = 0;
    for (size_t k = first; k < last; ++k) {
        // Copies everything since the last replaced hit. For a negative count, the first pass
        // thereby also carries over the earlier hits that stay as they are.
        out.append(s, pos, at[k] - pos);
        out += replacement;
        pos = at[k] + sn;
        // Stops as soon as the limit is passed, so many hits with a long replacement can't build a
        // huge string.
        if (out.size() > PAR_STRING_MAX)
            break;
    }
    if (out.size() <= PAR_STRING_MAX)
        out.append(s, pos, std::string::npos);
    if (out.size() > PAR_STRING_MAX) {
        // The cut text is stored before the error is raised, because the raise isn't expected to
        // come back.
        PutText(r, out);
        CBF_RaiseError("##FCT_RESULTSTRINGTOOLONG");
    }
    PutText(r, out);
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint32_t S = PAR_T_STRING, H = PAR_T_HEX;

} // namespace

// The CONVert entries share their routines with STRing.UPpeR and STRing.LoWeR. Each argCount must
// cover the indexes its routine reads from the argument array, and the empty last entry ends the
// table.
const FuncTableEntry FUNC_StringGroup[] = {
    {.flags = kListed, .name = "STRing.LENgth", .impl = FnLength, .resultType = PAR_T_INTEGER, .argCount = 1,
     .argTypes = {S}},
    {.flags = kListed, .name = "STRing.CHAR", .impl = FnChar, .resultType = H, .argCount = 2, .argTypes = {S, H}},
    {.flags = kListed, .name = "STRing.UPpeR", .impl = FnUpper, .resultType = S, .argCount = 1, .argTypes = {S}},
    {.flags = kListed, .name = "STRing.LoWeR", .impl = FnLower, .resultType = S, .argCount = 1, .argTypes = {S}},
    {.flags = kListed, .name = "STRing.TRIM", .impl = FnTrim, .resultType = S, .argCount = 1, .argTypes = {S}},
    {.flags = kListed, .name = "STRing.CUT", .impl = FnCut, .resultType = S, .argCount = 2, .argTypes = {S, H}},
    {.flags = kListed, .name = "STRing.MID", .impl = FnMid, .resultType = S, .argCount = 3,
     .argTypes = {S, H, H}},
    {.flags = kListed, .name = "STRing.COUNT", .impl = FnCount, .resultType = PAR_T_INTEGER, .argCount = 2,
     .argTypes = {S, S}},
    {.flags = kListed, .name = "STRing.FIND", .impl = FnFind, .resultType = PAR_T_BOOLEAN, .argCount = 2,
     .argTypes = {S, S}},
    {.flags = kListed, .name = "STRing.SCAN", .impl = FnScan, .resultType = H, .argCount = 3,
     .argTypes = {S, S, H}},
    {.flags = kListed, .name = "STRing.ComPare", .impl = FnCompare, .resultType = PAR_T_BOOLEAN, .argCount = 2,
     .argTypes = {S, S}},
    {.flags = kListed, .name = "STRing.SCANAndExtract", .impl = FnScanAndExtract, .resultType = S,
     .argCount = 3, .argTypes = {S, S, S}},
    {.flags = kListed, .name = "STRing.SPLIT", .impl = FnSplit, .resultType = S, .argCount = 3,
     .argTypes = {S, S, H}},
    {.flags = kListed, .name = "STRing.Replace", .impl = FnReplace, .resultType = S, .argCount = 4,
     .argTypes = {S, S, S, H}},
    {.flags = kListed, .name = "CONVert.TOUPPER", .impl = FnUpper, .resultType = S, .argCount = 1,
     .argTypes = {S}},
    {.flags = kListed, .name = "CONVert.TOLOWER", .impl = FnLower, .resultType = S, .argCount = 1,
     .argTypes = {S}},
    {},
};
