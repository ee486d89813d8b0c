// Selections in script lines for the debugger's windows: the word, macro
// reference or bracketed expression under the pointer, the copy of a
// selected span that tooltips and double clicks read, and the tooltip that
// shows its macro expansion and value. Columns count in the
// line with its TABs expanded, as the listing shows it.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstring>
#include <string>

char SCM_SelectionText[SCM_SELECTION_SIZE];

namespace {

// A line as the listing shows it: TABs expanded, at most 4199 characters.
struct ExpandedLine {
    char text[SCM_SELECTION_SIZE];
    int length;
    explicit ExpandedLine(const char *line)
    {
        STR_ExpandTabs(text, line, int(sizeof text));
        length = int(std::strlen(text));
    }
    char at(int p) const { return p >= 0 && p < length ? text[p] : '\0'; }
};

bool IsIdent(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Characters that join the parts of a member or scope name, judged with
// their neighbours: '.', "::", "->", "^." and a '*' after "->" or '.'.
bool IsMemberJoin(const ExpandedLine &l, int p)
{
    switch (l.at(p)) {
    case '.':
        return true;
    case ':':
        return l.at(p - 1) == ':' || l.at(p + 1) == ':';
    case '-':
        return l.at(p + 1) == '>';
    case '>':
        return l.at(p - 1) == '-';
    case '^':
        return l.at(p + 1) == '.';
    case '*':
        return (l.at(p - 2) == '-' && l.at(p - 1) == '>') || l.at(p - 1) == '.';
    default:
        return false;
    }
}

bool IsWordChar(const ExpandedLine &l, int p) { return IsIdent(l.at(p)) || IsMemberJoin(l, p); }

bool IsPrefix(char c) { return c == '!' || c == '&' || c == '*' || c == '@' || c == '\\'; }

// The ')' that closes the '(' at p, counting parentheses only; L when none.
int MatchRight(const ExpandedLine &l, int p)
{
    int depth = 0;
    for (int q = p; q < l.length; ++q) {
        if (l.text[q] == '(')
            ++depth;
        else if (l.text[q] == ')' && --depth == 0)
            return q;
    }
    return l.length;
}

// The '(' that opens the ')' at p, counting parentheses only; 0 when none.
int MatchLeft(const ExpandedLine &l, int p)
{
    int depth = 0;
    for (int q = p; q >= 0; --q) {
        if (l.text[q] == ')')
            ++depth;
        else if (l.text[q] == '(' && --depth == 0)
            return q;
    }
    return 0;
}

// The end of the span from p on: an identifier run, or a bracketed part
// that follows it.
int ForwardScan(const ExpandedLine &l, int p)
{
    int depth = 0;
    for (; p < l.length; ++p) {
        const char c = l.text[p];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0)
                return p - 1;
            if (--depth == 0)
                return p;
        } else if (depth == 0 && !IsIdent(c)) {
            return p - 1;
        }
    }
    return depth > 0 ? l.length : l.length - 1;
}

// The start of a subscripted or called name that ends with the ']' or ')'
// at p: a[i][j], f(x)[i].
int SubscriptStart(const ExpandedLine &l, int p)
{
    for (;;) {
        int count = 0;
        int q = p;
        for (; q >= 0; --q) {
            const char c = l.text[q];
            if (c == ']' || c == ')')
                ++count;
            else if ((c == '[' || c == '(') && --count == 0)
                break;
        }
        if (q <= 0)
            return 0;
        int r = q - 1;
        if (STR_IsBlank(l.at(r)))
            --r;
        while (r >= 0 && IsWordChar(l, r))
            --r;
        if (r >= 0 && (l.text[r] == ']' || l.text[r] == ')')) {
            p = r;
            continue;
        }
        return r + 1;
    }
}

// The end of the identifier run that follows the column; the column itself
// when none follows.
int IdentRunEnd(const ExpandedLine &l, int column)
{
    int p = column;
    while (IsIdent(l.at(p + 1)))
        ++p;
    return p;
}

} // namespace

int SCM_FindWordAt(const char *line, int column, int *first, int *last)
{
    const ExpandedLine l(line);
    if (column < 0 || column >= l.length)
        return 0;
    const char c = l.text[column];
    if (IsWordChar(l, column)) {
        for (int p = column;; --p) {
            if (p < 0) {
                *first = 0;
                *last = ForwardScan(l, column + 1);
                return 1;
            }
            const char d = l.text[p];
            if (d == ']') {
                *last = IdentRunEnd(l, column);
                *first = SubscriptStart(l, p);
                return 1;
            }
            if (d == ')') {
                if (IsMemberJoin(l, p + 1)) {
                    *last = IdentRunEnd(l, column);
                    *first = MatchLeft(l, p);
                } else {
                    *first = p + 1;
                    *last = ForwardScan(l, column + 1);
                }
                return 1;
            }
            if (d == '&' || d == '\\') {
                *first = p;
                *last = ForwardScan(l, column + 1);
                return 1;
            }
            if (!IsWordChar(l, p)) {
                *first = p + 1;
                *last = ForwardScan(l, column + 1);
                return 1;
            }
        }
    }
    switch (c) {
    case '(':
        *first = column;
        *last = MatchRight(l, column);
        return 1;
    case ')':
        *last = column;
        *first = MatchLeft(l, column);
        return 1;
    case '[': {
        int r = column > 0 ? column - 1 : 0;
        if (column > 0 && STR_IsBlank(l.at(r)))
            --r;
        while (r >= 0 && IsWordChar(l, r))
            --r;
        *first = column == 0 ? 0 : r + 1;
        int depth = 0;
        *last = l.length;
        for (int p = column; p < l.length; ++p) {
            const char d = l.text[p];
            if (d == '[' || d == '(') {
                ++depth;
            } else if ((d == ']' || d == ')') && --depth == 0) {
                *last = p;
                break;
            }
        }
        return 1;
    }
    case ']':
        *last = column;
        *first = SubscriptStart(l, column);
        return 1;
    default:
        break;
    }
    if (!IsPrefix(c))
        return 0;
    const char next = l.at(column + 1);
    *first = column;
    if (next == '\0' || STR_IsBlank(next))
        *last = column;
    else if (next == '(')
        *last = MatchRight(l, column + 1);
    else
        *last = ForwardScan(l, column + 2);
    return 1;
}

void SCM_CopySelectedText(const char *line, int first, int last)
{
    const ExpandedLine l(line);
    SCM_SelectionText[0] = '\0';
    if (first < 0 || first >= l.length || first > last || last - first >= 257)
        return;
    const int end = last < l.length ? last : l.length - 1;
    const size_t n = size_t(end - first + 1);
    std::memcpy(SCM_SelectionText, l.text + first, n);
    SCM_SelectionText[n] = '\0';
}

int SCM_EvaluateQuiet(const char *text, uint32_t typeMask)
{
    // An error of the evaluation belongs to nobody: no message stays, and a
    // running script's ON ERROR does not see it.
    struct Saved {
        MessageLine message = MSG_Line;
        uint8_t running = SCM_Running;
        ~Saved()
        {
            MSG_Line = message;
            SCM_Running = running;
        }
    } saved;
    SCM_Running = 0;
    return CBF_EvaluateText(text, typeMask, PAR_F_CONSUME | PAR_F_NOSYNTAX);
}

int SCM_DescribeSelection(char *output, size_t size)
{
    // Types whose values a tooltip shows: Boolean to Bitmask, and Empty.
    constexpr uint32_t kShownTypes = 0xC77F;
    constexpr size_t kLimit = 256;
    const size_t limit = size < kLimit ? size : kLimit;
    if (limit == 0 || std::strlen(SCM_SelectionText) >= limit)
        return 0;
    std::string out = SCM_SelectionText;
    bool cut = false;
    // Appends " = " and the text; false when not even " = " fits.
    auto append = [&](const std::string &text) {
        if (out.size() + 3 >= limit)
            return false;
        out += " = ";
        const size_t room = limit - 1 - out.size();
        cut = cut || text.size() > room;
        out += text.substr(0, room);
        return true;
    };
    char expanded[SCM_SELECTION_SIZE];
    STR_CopyBounded(expanded, SCM_SelectionText, sizeof expanded);
    int result = 0;
    if (SCM_ExpandMacros(expanded, sizeof expanded, false) != 0) {
        if (!append(expanded))
            return 0;
        result = 1;
    }
    if (SCM_EvaluateQuiet(expanded, kShownTypes) && PAR_Result.type != PAR_EMPTY) {
        const std::string value = SCM_ResultToText();
        if (value != expanded) {
            if (!append(value))
                return 0;
            result = 1;
        }
    }
    if (cut && limit >= 5)
        out = out.substr(0, limit - 4) + "...";
    STR_CopyBounded(output, out.c_str(), size);
    return result;
}
