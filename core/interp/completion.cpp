// Name completion: the completion key completes the word at the cursor from
// the parse context of the half-typed line. A frame may carry a completion
// function (file names, value expressions: function names); otherwise its
// table's keywords are the candidates. One candidate is inserted; several
// are listed on the message line and further presses cycle through them,
// back to the typed word after the last.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CompletionState {
    char list[CBF_CANDIDATES_SIZE]; // candidates separated by line feeds
    size_t used = 0;
    int count = 0;                  // candidates added, also those that did not fit
    int shown = -1;                 // candidate shown last; -1 the typed word
    std::string word;               // the typed word
    int column = 0;                 // its column in the line
    bool valueCompletion = false;   // function names were searched
    uint32_t valueFlags = 0;        // flags of the last value argument read
    bool directoriesOnly = false;   // a directory argument is read
    std::string typeExtension;      // filter of a file type ("" none)
};
CompletionState g_comp;

constexpr uint32_t kCellBlank = 0x8000 | ' ';
constexpr uint32_t kCellMarker = 0x810A;
constexpr uint32_t kCellGap = 0x8120;
constexpr uint32_t kAttrCandidate = 0x8000;
constexpr uint32_t kAttrWord = 0x8400;
constexpr uint32_t kRulerBlank = 0x8B20;
constexpr uint32_t kRulerGroupEnd = 0x8B11;
constexpr uint32_t kRulerGroupStart = 0x8B12;
constexpr uint32_t kRulerDigit = 0x8B05;
constexpr int kMaxCells = 4092;
constexpr size_t kWordKept = 256;

CBF_InputRecord *Owner() { return g_cbf.owner != nullptr ? g_cbf.owner : CBF_CommandLineRecord(); }

void Reparse(CBF_InputRecord *o)
{
    if (o->ops == nullptr || o->ops->rerun == nullptr)
        return;
    ScopedRestore<int> exec(g_cbf.execFlag, CBF_EXEC_PARSE);
    g_cbf.source = CBF_SRC_TYPED;
    o->ops->rerun(o, 0);
}

// The n-th candidate of the list.
std::string Candidate(int n)
{
    const char *p = g_comp.list;
    const char *end = g_comp.list + g_comp.used;
    for (int i = 0; i < n && p < end; ++i) {
        p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (p == nullptr)
            return "";
        ++p;
    }
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    return std::string(p, lf != nullptr ? lf : end);
}

int ListedCount()
{
    if (g_comp.used == 0)
        return 0;
    return 1 + int(std::count(g_comp.list, g_comp.list + g_comp.used, '\n'));
}

bool InList(const std::string &text)
{
    for (int i = 0, n = ListedCount(); i < n; ++i)
        if (Candidate(i) == text)
            return true;
    return false;
}

char Up(char c) { return STR_UpperChar(c); }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Where the short-form pass of a function-name match starts: the last '.'
// matched in the pattern and in the name before the first literal mismatch.
struct ShortFormStart {
    const char *p;
    const char *n;
    bool due = false; // a literal mismatch was met
};

// One pass of the match of CBF_MatchFunctionPattern: p against n, in the
// short form skipping the lower-case letters of the name before each pattern
// character. A '*' is matched through a single backtrack point: the pattern
// after the last star and the name position it is tried from, moved on by one
// character at each mismatch. A segment between stars that matches at the
// earliest position also ends earliest (skipping lower-case letters keeps
// that order), so no earlier star needs trying again, and a pass takes time
// in proportion to name times pattern whatever the pattern holds. The first
// literal mismatch (not counting the character after a star, which only
// looks for where the star ends) is noted in *restart with the last '.'
// matched on its path.
bool MatchPass(const char *p, const char *n, bool shortForm, ShortFormStart *restart)
{
    const char *starP = nullptr, *starN = nullptr;
    const char *dotP = restart->p, *dotN = restart->n;
    const char *starDotP = dotP, *starDotN = dotN;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return true;
            starP = p;
            starN = n;
            starDotP = dotP;
            starDotN = dotN;
            continue;
        }
        if (*p == '\0') {
            if (*n == '\0')
                return true;
        } else {
            if (shortForm)
                while (IsLower(*n))
                    ++n;
            if (*n != '\0' && (*p == '?' || Up(*p) == Up(*n))) {
                if (*p == '.') {
                    dotP = p + 1;
                    dotN = n + 1;
                }
                ++p;
                ++n;
                continue;
            }
            if (p != starP && !restart->due)
                *restart = {.p = dotP, .n = dotN, .due = true};
        }
        // A mismatch: the last star takes one more character, if there is
        // one; the dots matched after it are no longer on the path.
        if (starP == nullptr || *starN == '\0')
            return false;
        p = starP;
        n = ++starN;
        dotP = starDotP;
        dotN = starDotN;
    }
}

// The match of CBF_MatchFunctionPattern: p against n; after a literal
// mismatch once more from the last '.' matched, skipping the lower-case
// letters of the name (the short form of its components).
bool MatchFunctionName(const char *p, const char *n)
{
    ShortFormStart restart {.p = p, .n = n};
    if (MatchPass(p, n, false, &restart))
        return true;
    if (!restart.due)
        return false;
    return MatchPass(restart.p, restart.n, true, &restart);
}

// The type codes of the function table accepted by value flags.
uint32_t ResultFilter(uint32_t flags)
{
    uint32_t filter = 0;
    for (uint32_t code = PAR_T_BOOLEAN; code <= PAR_T_BITMASK; ++code)
        if (flags & PAR_TypeBit(code))
            filter |= 1u << code;
    return filter;
}

void CollectKeywords(CmdEntry *table, const char *prefix, size_t n, int depth)
{
    if (table == nullptr || depth > CBF_MAX_TABLE_DEPTH)
        return;
    CmdEntry *start = table;
    for (CmdEntry *e = table; (e = CBF_FollowChain(e, &start, &depth)) != nullptr; ++e) {
        const uint32_t kind = CBF_Kind(e);
        if (e->kindFlags & (CMD_F_HIDDEN | CMD_F_LOCKED | CMD_F_NOOFFER))
            continue;
        if (kind == CMD_INCLUDE) {
            CollectKeywords(e->arg.table, prefix, n, depth + 1);
            continue;
        }
        if (kind == CMD_BUTTON || kind == CMD_MODEPREFIX || e->display == nullptr)
            continue;
        const bool hit = (e->shortName != nullptr && std::strncmp(e->shortName, prefix, n) == 0) ||
                         (e->longName != nullptr && std::strncmp(e->longName, prefix, n) == 0);
        if (!hit)
            continue;
        std::string text = e->display;
        text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        text = text.substr(0, text.find('.'));
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty())
            CBF_AddCandidateUnique(text.c_str());
    }
}

bool IsSeparator(char c)
{
    return c == '/' || (FILE_Conventions().separator != 0 && c == FILE_Conventions().separator);
}

// Completion lists through the directory listing: "." and ".." are no
// candidates.
void AddListedCandidate(const char *name, uint32_t flags)
{
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        CBF_AddFileCandidate(name, flags);
}

// Lists the directory for completion: a pattern scan (ten entries by the
// first request, then up to 10000 by each), or with whole the listing of the
// directory and its subdirectories (names with their relative paths).
void ListForCompletion(const char *dir, const char *pattern, bool whole)
{
    std::string path = dir;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += pattern[0] != '\0' ? pattern : "*";
    // A listing that fails lists nothing; the completion goes on.
    struct Quiet {
        static void Run(uint64_t arg)
        {
            const auto *request = reinterpret_cast<const std::pair<std::string, bool> *>(uintptr_t(arg));
            FILE_ListDirectory(request->first.c_str(), false, request->second ? 0 : -1, AddListedCandidate);
        }
    };
    const std::pair<std::string, bool> request(path, whole);
    CBF_CallWithErrorTrap(Quiet::Run, uint64_t(reinterpret_cast<uintptr_t>(&request)));
}

// The file type of the "<file>" argument the published top frame offers,
// -1 when it is none or has no type.
int FileTypeOfFrame()
{
    const ParseFrame *top = CBF_PublishedTop();
    if (top == nullptr || top->table == nullptr)
        return -1;
    for (const CmdEntry *e = top->table; e->kindFlags != 0; ++e)
        if (CBF_Kind(e) == CMD_PLACEHOLDER)
            if (const char *history = CBF_PlaceholderHistory(e))
                return CBF_FileTypeOfLastName(history);
    return -1;
}

// ---- the message line --------------------------------------------------------

class Cells {
public:
    void Add(uint32_t cell)
    {
        if (n_ < kMaxCells)
            MSG_Line.cells[n_++] = cell;
    }
    void Text(const std::string &s, uint32_t attribute)
    {
        for (char c : s)
            Add(uint8_t(c) | attribute);
    }
    int Count() const { return n_; }

private:
    int n_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The prefix length before the number, or -1 when the word is no number.
int NumberPrefix(const std::string &w)
{
    if (!w.empty() && IsDigit(w[0]))
        return 0;
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == ':' && IsDigit(w[i + 1]))
            return int(i + 1);
    return -1;
}

void RulerGroups(Cells &cells, size_t digits, int group)
{
    for (size_t i = 0; i < digits; ++i) {
        const size_t pos = digits - 1 - i;
        cells.Add(pos % size_t(group) == 0               ? kRulerGroupEnd
                  : pos % size_t(group) == size_t(group - 1) ? kRulerGroupStart
                                                         : kRulerDigit);
    }
}

// The digit ruler under a number typed in a value argument.
void Ruler(Cells &cells, const std::string &word, int prefix)
{
    for (int i = 0; i < prefix; ++i)
        cells.Add(kRulerBlank);
    const std::string number = word.substr(size_t(prefix));
    const bool binary = number.size() >= 2 && number[0] == '0' && (number[1] == 'y' || number[1] == 'Y');
    const bool hex = number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
    if (binary || hex) {
        cells.Add(kRulerBlank);
        cells.Add(kRulerBlank);
        RulerGroups(cells, number.size() - 2, binary ? 8 : 4);
        return;
    }
    const size_t dot = number.find('.');
    if (dot != std::string::npos) {
        // Decimal: groups of three before the point counted back from it,
        // after the point counted forward from it.
        RulerGroups(cells, dot, 3);
        cells.Add(kRulerBlank);
        const size_t after = number.size() - dot - 1;
        for (size_t i = 0; i < after; ++i)
            cells.Add(i % 3 == 2 ? kRulerGroupEnd : i % 3 == 0 ? kRulerGroupStart : kRulerDigit);
        return;
    }
    RulerGroups(cells, number.size(), PAR_RadixMode == PAR_RADIX_DECIMAL ? 3 : 4);
}

void Replace(const std::string &text)
{
    CBF_InsertCompletion(text.c_str(), g_comp.column);
}

} // namespace

void CBF_NoteValueFlags(uint32_t flags)
{
    g_comp.valueFlags = flags;
}

void CBF_SetFileCompletionFilter(bool directoriesOnly, const char *extension)
{
    g_comp.directoriesOnly = directoriesOnly;
    g_comp.typeExtension = extension != nullptr ? extension : "";
}

void CBF_ClearCandidates()
{
    g_comp.used = 0;
    g_comp.count = 0;
    g_comp.shown = -1;
    g_comp.list[0] = '\0';
}

void CBF_AddCandidate(const char *text)
{
    const size_t n = std::strlen(text);
    const size_t need = n + (g_comp.used > 0 ? 1 : 0);
    ++g_comp.count;
    if (g_comp.used + need >= CBF_CANDIDATES_SIZE)
        return;
    if (g_comp.used > 0)
        g_comp.list[g_comp.used++] = '\n';
    std::memcpy(g_comp.list + g_comp.used, text, n);
    g_comp.used += n;
    g_comp.list[g_comp.used] = '\0';
}

void CBF_AddCandidateUnique(const char *text)
{
    if (!InList(text))
        CBF_AddCandidate(text);
}

int CBF_CandidateCount() { return g_comp.count; }
std::string CBF_CandidateText(int index) { return Candidate(index); }
int CBF_ListedCandidates() { return ListedCount(); }

void CBF_CompleteKeyword(CmdEntry *table, const char *prefix, size_t length)
{
    CollectKeywords(table, prefix, length, 0);
}

int CBF_MatchFunctionPattern(const char *pattern, const char *name)
{
    return MatchFunctionName(pattern, name) ? 0 : 1;
}

void CBF_AddFunctionCandidate(const FuncTableEntry *e)
{
    std::string text = std::string(e->name) + (e->argCount == 0 ? "()" : "(");
    CBF_AddCandidateUnique(text.c_str());
}

void CBF_CompleteFromFunctionTable(const char *pattern, const FuncTableEntry *table, uint32_t filter)
{
    int depth = 0;
    for (const FuncTableEntry *t = table; t != nullptr && depth < 32; ++depth) {
        const FuncTableEntry *e = t;
        for (; e->name != nullptr && e->name[0] != '\0'; ++e) {
            if (e->name[0] == '_' || !(e->flags & PAR_FN_LISTED) || e->resultType > 31 ||
                !(filter & (1u << e->resultType)))
                continue;
            if (CBF_MatchFunctionPattern(pattern, e->name) == 0)
                CBF_AddFunctionCandidate(e);
        }
        t = e->next;
    }
}

void CBF_CompleteFunctionNames(const char *pattern)
{
    const uint32_t filter = ResultFilter(g_comp.valueFlags);
    const DeviceModule *module = DEVMOD_Current();
    if (module != nullptr && module->functionTable != nullptr)
        CBF_CompleteFromFunctionTable(pattern, static_cast<const FuncTableEntry *>(module->functionTable), filter);
    size_t count = 0;
    const FuncTableEntry *const *groups = PAR_CommonFunctionGroups(&count);
    for (size_t i = 0; i < count; ++i)
        CBF_CompleteFromFunctionTable(pattern, groups[i], filter);
    g_comp.valueCompletion = true;
}

int CBF_CompleteValueArg(char *word, int *column)
{
    // The tail that may be a function name: letters, digits, '.', '_' and
    // the wildcards.
    size_t n = std::strlen(word);
    size_t start = n;
    while (start > 0) {
        const char c = word[start - 1];
        const bool nameChar = (c >= 'A' && c <= 'Z') || IsLower(c) || IsDigit(c) || c == '.' || c == '_' ||
                              c == '?' || c == '*';
        if (!nameChar)
            break;
        --start;
    }
    *column += int(start);
    std::string pattern = std::string(word + start) + "*";
    CBF_CompleteFunctionNames(pattern.c_str());
    return 1;
}

void CBF_AddFileCandidate(const char *name, uint32_t flags)
{
    std::string text = name;
    const bool directory = flags & 0x40;
    const bool plainFile = !(flags & (0x40 | 0x20));
    if (plainFile && g_comp.directoriesOnly)
        return;
    if (plainFile && !g_comp.typeExtension.empty()) {
        const char *dot = FILE_FindExtension(name);
        const bool caseless = FILE_Conventions().caseInsensitive;
        if (dot == nullptr || (caseless ? STR_WildcardMatch(dot, g_comp.typeExtension.c_str(), false)
                                        : std::strcmp(dot, g_comp.typeExtension.c_str())) != 0)
            return;
    }
    if (directory)
        text += FILE_Conventions().separator != 0 ? FILE_Conventions().separator : '/';
    if (text.find(' ') != std::string::npos)
        text = "\"" + text + "\"";
    CBF_AddCandidate(text.c_str());
}

int CBF_CompleteFileName(char *word, int *column)
{
    // A file argument of a file type keeps the name typed last for it.
    const int type = FileTypeOfFrame();
    if (type >= 0 && word[0] == '\0') {
        const char *last = CBF_FileTypeLastName(type);
        if (last[0] == '\0')
            return 0;
        CBF_AddCandidate(last);
        return 1;
    }
    // "*/" and more: the whole directory tree instead of a pattern scan; the
    // candidates (paths relative to the directory) replace the whole word.
    bool whole = false;
    if (word[0] == '*' && IsSeparator(word[1]) && word[2] != '\0') {
        std::memmove(word, word + 2, std::strlen(word + 2) + 1);
        whole = true;
    }
    if (type >= 0 && FILE_FindExtension(word) == nullptr && FILE_TypeExtension(type)[0] != '\0')
        g_comp.typeExtension = FILE_TypeExtension(type);
    std::string w = word;
    if (w.empty() || w.back() != '*')
        w += '*';
    std::string unquoted;
    for (char c : w)
        if (c != '"')
            unquoted += c;
    // The column moves to the file-name part of the word.
    size_t nameStart = 0;
    for (size_t i = 0; word[i] != '\0'; ++i)
        if (IsSeparator(word[i]))
            nameStart = i + 1;
    char resolved[FILE_PATH_MAX];
    if (FILE_ResolvePath(resolved, unquoted.c_str()) != 0)
        return 0;
    char dir[FILE_PATH_MAX];
    char pattern[FILE_PATH_MAX];
    FILE_SplitPath(resolved, dir, sizeof dir, pattern, sizeof pattern);
    *column += int(nameStart);
    ListForCompletion(dir, pattern, whole);
    return 1;
}

int CBF_CompleteFileArg(char *word, int *column)
{
    CBF_SetFileCompletionFilter(false, nullptr);
    return CBF_CompleteFileName(word, column);
}

int CBF_CompleteDirArg(char *word, int *column)
{
    CBF_SetFileCompletionFilter(true, nullptr);
    return CBF_CompleteFileName(word, column);
}

void CBF_InsertCompletion(const char *text, int column)
{
    CBF_InputRecord *o = Owner();
    if (o == nullptr || o->ops == nullptr || o->ops->replaceText == nullptr)
        return;
    o->ops->replaceText(o, uint32_t(column), 0xFFFFFFFFu, text);
    if (o->ops->setCursor != nullptr)
        o->ops->setCursor(o, uint32_t(column) + uint32_t(std::strlen(text)));
    Reparse(o);
    g_cbf.fullRefresh = true;
    CBF_UpdateCommandLine();
}

void CBF_ShowCompletionList()
{
    if (g_comp.used == 0 && g_comp.word.empty()) {
        MSG_ClearIf(MSG_TYPE_INFO);
        return;
    }
    if (!MSG_Claim(WIN_DrawMessageLine, MSG_TYPE_INFO, nullptr))
        return;
    Cells cells;
    for (int i = 0; i < g_comp.column - 2; ++i)
        cells.Add(kCellBlank);
    cells.Add(kCellMarker);
    cells.Add(kCellGap);
    for (int i = 0, n = ListedCount(); i < n; ++i) {
        cells.Text(Candidate(i), kAttrCandidate);
        cells.Add(kCellGap);
        cells.Add(kCellMarker);
        cells.Add(kCellGap);
    }
    const int prefix = NumberPrefix(g_comp.word);
    if (g_comp.count == 0 && g_comp.valueCompletion && prefix >= 0)
        Ruler(cells, g_comp.word, prefix);
    else
        cells.Text(g_comp.word, kAttrWord);
    MSG_Line.cellCount = cells.Count();
    MSG_Line.text[0] = '\0';
    MSG_Line.refresh = true;
}

void CBF_CompleteWord(int direction, int continued)
{
    CbfParser &p = g_cbf;
    CBF_InputRecord *o = Owner();
    if (continued && g_comp.used > 0) {
        const int n = ListedCount();
        if (direction == 0)
            g_comp.shown = g_comp.shown + 1 >= n ? -1 : g_comp.shown + 1;
        else
            g_comp.shown = g_comp.shown < 0 ? n - 1 : g_comp.shown - 1;
        Replace(g_comp.shown < 0 ? g_comp.word : Candidate(g_comp.shown));
        CBF_ShowCompletionList();
        return;
    }
    CBF_ClearCandidates();
    g_comp.word.clear();
    g_comp.valueCompletion = false;
    ParseFrame *top = o != nullptr && o->publishedTop != nullptr ? o->publishedTop : nullptr;
    if (top == nullptr)
        return;
    // The word runs from the frame's start to the end of the typed text.
    const int start = top->start < p.promptLen ? p.promptLen : top->start;
    const size_t typedLength = std::strlen(p.typed);
    const size_t offset = size_t(start - p.promptLen) <= typedLength ? size_t(start - p.promptLen) : typedLength;
    char word[CBF_CMDBUF_SIZE + 1];
    STR_CopyBounded(word, p.typed + offset, sizeof word);
    g_comp.column = start;
    if (top->value != 0) {
        auto fn = reinterpret_cast<CBF_CompletionFn>(static_cast<uintptr_t>(top->value));
        int column = start;
        if (fn(word, &column) == 0) {
            CBF_ClearCandidates();
            return;
        }
        const size_t skipped = size_t(column - start) <= std::strlen(word) ? size_t(column - start) : 0;
        g_comp.word = std::string(word + skipped).substr(0, kWordKept);
        g_comp.column = column;
    } else {
        g_comp.word = std::string(word).substr(0, kWordKept);
        if (word[0] == '\0') {
            if (direction != 0)
                CBF_GoBack();
            return;
        }
        std::string upper = word;
        for (char &c : upper)
            c = Up(c);
        CBF_CompleteKeyword(top->table, upper.c_str(), upper.size());
        if (offset == 0 && top->table != CBF_TopLevelTable())
            CBF_CompleteKeyword(CBF_TopLevelTable(), upper.c_str(), upper.size());
    }
    g_comp.shown = -1;
    if (ListedCount() == 1 && g_comp.count == 1) {
        Replace(Candidate(0));
        CBF_ClearCandidates();
        return;
    }
    CBF_ShowCompletionList();
}
