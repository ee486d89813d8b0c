// The scan of Find, Find Next and Replace all on a text, and the position
// event to the core (find_text.h).
#include "host/screen/find_text.h"

#include "host/screen/screen.h"

#include <algorithm>

bool SCREEN_IsWordBoundary(char16_t c)
{
    return c == u'\t' || c == u'\r' || c == u'\n' || c == u' ' || c == u',' || c == u'.' || c == 0x2028 ||
           c == 0x2029;
}

char16_t SCREEN_FoldCaseWide(char16_t c)
{
    // Latin-1: À..Þ without ×.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 0x20);
    // Latin Extended-A: capital and small letters in pairs, the capital
    // even, except 0x139..0x148 and 0x179..0x17E, where it is odd.
    if (c >= 0x100 && c <= 0x17F) {
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool capital = oddCapitals ? (c & 1) != 0 : (c & 1) == 0;
        return capital && c != 0x130 && c != 0x138 && c != 0x149 ? char16_t(c + 1) : c;
    }
    // Greek capitals without the unused 0x3A2.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return char16_t(c + 0x20);
    // Cyrillic: Ѐ..Џ and А..Я.
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 0x20);
    return c;
}

namespace {

inline bool SameCharacter(char16_t a, char16_t b, bool matchCase)
{
    return a == b || (!matchCase && SCREEN_FoldCase(a) == SCREEN_FoldCase(b));
}

bool SameText(std::u16string_view a, std::u16string_view b, bool matchCase)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameCharacter(a[i], b[i], matchCase))
            return false;
    return true;
}

} // namespace

bool SCREEN_MatchesAt(std::u16string_view text, size_t at, std::u16string_view what, bool matchCase,
                      bool wholeWord, char16_t before)
{
    if (what.empty() || at > text.size() || text.size() - at < what.size())
        return false;
    // The first character without regard to case, then the whole text with
    // or without it.
    if (!SameCharacter(text[at], what[0], false))
        return false;
    if (!SameText(text.substr(at, what.size()), what, matchCase))
        return false;
    if (!wholeWord)
        return true;
    const size_t after = at + what.size();
    return (before == 0 || SCREEN_IsWordBoundary(before)) &&
           (after == text.size() || SCREEN_IsWordBoundary(text[after]));
}

long SCREEN_FindInText(std::u16string_view text, std::u16string_view what, size_t selectionStart,
                       size_t selectionEnd, const ScreenFindOptions &options)
{
    if (what.empty())
        return -1;
    const size_t n = text.size();
    selectionStart = std::min(selectionStart, n);
    selectionEnd = std::clamp(selectionEnd, selectionStart, n);
    const bool onMatch = SameText(text.substr(selectionStart, selectionEnd - selectionStart), what, false);
    auto matches = [&](size_t p) {
        return SCREEN_MatchesAt(text, p, what, options.matchCase, options.wholeWord, p > 0 ? text[p - 1] : 0);
    };
    const char16_t first = SCREEN_FoldCase(what[0]);
    if (options.down) {
        for (size_t p = onMatch ? selectionStart + 1 : selectionStart; p < n; ++p)
            if (SCREEN_FoldCase(text[p]) == first && matches(p))
                return long(p);
        return -1;
    }
    if (onMatch && selectionStart == 0)
        return -1;
    for (size_t p = onMatch ? selectionStart - 1 : selectionStart;; --p) {
        if (matches(p))
            return long(p);
        if (p == 0)
            return -1;
    }
}

ScreenReplaceAll SCREEN_ReplaceAllInText(std::u16string_view text, std::u16string_view what,
                                         std::u16string_view with, bool matchCase, bool wholeWord)
{
    ScreenReplaceAll r;
    if (what.empty())
        return r;
    const size_t n = text.size();
    // `caret` reads the old text; left of it stands what was written, whose
    // last character is what a match right at the caret has before it.
    size_t caret = 0;
    char16_t before = 0;
    const char16_t first = SCREEN_FoldCase(what[0]);
    for (size_t p = 0; p + what.size() <= n; ++p) {
        if (SCREEN_FoldCase(text[p]) != first)
            continue;
        const char16_t left = p == caret ? before : text[p - 1];
        if (!SCREEN_MatchesAt(text, p, what, matchCase, wholeWord, left))
            continue;
        if (r.count == 0)
            r.first = p;
        else
            r.replaced.append(text.substr(caret, p - caret));
        r.replaced.append(with);
        ++r.count;
        caret = p + what.size();
        r.end = caret;
        before = with.empty() ? left : with.back();
        p = caret - 1; // the loop steps on to the caret
    }
    return r;
}

std::u16string SCREEN_ApplyReplaceAll(std::u16string_view text, const ScreenReplaceAll &r)
{
    if (r.count == 0)
        return std::u16string(text);
    std::u16string out;
    out.reserve(text.size() - (r.end - r.first) + r.replaced.size());
    out.append(text.substr(0, r.first));
    out.append(r.replaced);
    out.append(text.substr(r.end));
    return out;
}

void SCREEN_PostFindEvent(int window, std::string_view find, std::string_view replacement, uint16_t flags)
{
    find = find.substr(0, SCREEN_FIND_TEXT_MAX);
    replacement = replacement.substr(0, SCREEN_FIND_TEXT_MAX);
    std::string both;
    both.append(find).append(replacement);
    ScreenEventRecord{}
        .Word(SCREEN_EV_FIND)
        .Word(uint16_t(window))
        .Word(flags)
        .Word(uint16_t(replacement.size() << 8 | find.size()))
        .Text(both)
        .Post();
}
