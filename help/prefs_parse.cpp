// The line parser of preference files: a state machine over the characters
// of one line, which records where the key, the value, the word after ','
// and the comment are, and the first problem with its position. Building an
// entry from the parsed value and writing a value back in file form.
//
// The text comes from a file the user edits: any byte may appear. Every
// line of a loaded text ends with LF, so the machine always stops at one;
// a NUL is an ordinary bad character.
#include "help/prefs.h"

#include <cstring>

namespace {

// Each state names what the machine has just passed or expects next. Blanks may stand around the
// key, '=', the value and ','. A state that meets the LF must go to End itself, because the shared
// step at the loop's bottom then moves past that LF and a later state would read into the next
// line.
enum class State {
    Start,
    Key,
    AfterKey,
    ValueStart,
    String,
    Number,
    AfterValue,
    AfterComma,
    RestOfLine,
    End,
};

// Names must be lower case, since matching folds the input but not the list. The flags are or-ed
// into the line's flags once the word has matched.
struct Word {
    const char *name;
    uint32_t flags;
};

// Value words in matching order, and the words after ','.
constexpr Word kValueWords[] = {
    {"false", 0x40040},
    {"off", 0x100040},
    {"on", 0x80040},
    {"true", 0x20040},
};
// With one word in the list the narrowing loop in MatchWord is skipped, and the whole word is
// checked by the loop after it.
constexpr Word kCommaWords[] = {
    {"default", 0x10000},
};

// Indexed by error code, so the order must stay in step with the PREF_E_ values. A code without a
// row here gets an empty text.
constexpr const char *kErrorTexts[] = {
    "",
    "Invalid character in key found",
    "Key character number exceeds maximum length",
    "Missing value",
    "Assignment operator expected after key",
    "Invalid value found",
    "Invalid string found",
    "Invalid number found",
    "Unexpected character found",
    "Invalid keyword found",
    "Missing keyword",
    "Value character number exceeds maximum length",
    "Failed to create preference",
    "Number out of range",
    "Invalid character escape sequence in string",
    "Key already exists but value has different type. Previous setting overwritten with this value and type",
    "Key already exists but value has different type. Different value types for same key not allowed",
    "Key already exists in same file",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Plain ASCII ranges, so the result does not depend on the locale, and bytes above 127 are
// refused. Case is kept: "Zoom" and "zoom" are two different keys.
bool IsKeyChar(char c)
{
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexLetter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The characters that may end a value word or the word after ','. LF is among them, so matching
// cannot run past the line.
bool IsTerminator(char c) { return IsBlank(c) || c == '\n' || c == ',' || c == ';'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first problem of the line wins; an error drops every other flag.
void Fail(PrefLineInfo *info, const char *at, uint32_t code)
{
    // A later failure must not move the position that is shown to the user as a column.
    if (info->errorCode != PREF_E_NONE)
        return;
    info->errorCode = code;
    info->errorPos = at;
    info->flags = PREF_L_ERROR;
}

// Matches a word of the list at p without consuming its terminator: the
// position behind the word, with its flags added; or the error (missing
// or invalid) at the word's start and p unchanged.
template <size_t N>
const char *MatchWord(const char *p, const Word (&words)[N], uint32_t missing, uint32_t invalid,
                      PrefLineInfo *info)
{
    const char *start = p;
    // A second call for the same line overwrites this, so after "true, default" it points at
    // "default", while valueStart still points at "true".
    info->keywordStart = start;
    info->keywordIndex = 0;
    if (IsTerminator(*p)) {
        Fail(info, start, missing);
        return p;
    }
    bool candidate[N];
    size_t left = 0;
    for (size_t w = 0; w < N; ++w) {
        candidate[w] = words[w].name[0] == Lower(*p);
        left += candidate[w] ? 1 : 0;
    }
    size_t index = 1;
    ++p;
    // For "on", both "off" and "on" survive the 'o'; the 'n' then leaves one, with index 2 and p
    // behind the word. For "o" followed by a blank, neither word has length 1, so none is left and
    // the word is invalid.
    while (left > 1) {
        char c = *p;
        left = 0;
        for (size_t w = 0; w < N; ++w) {
            if (!candidate[w])
                continue;
            size_t len = std::strlen(words[w].name);
            candidate[w] = IsTerminator(c) ? len == index : (index < len && words[w].name[index] == Lower(c));
            left += candidate[w] ? 1 : 0;
        }
        // Leaves before p moves, so a terminator stays for the caller to read.
        if (IsTerminator(c) || left == 0)
            break;
        ++index;
        ++p;
    }
    if (left == 0) {
        Fail(info, start, invalid);
        return start;
    }
    size_t w = 0;
    while (!candidate[w])
        ++w;
    const char *name = words[w].name;
    size_t len = std::strlen(name);
    // The rest of the one word left must follow exactly.
    while (index < len) {
        if (Lower(*p) != name[index]) {
            Fail(info, start, invalid);
            return start;
        }
        ++index;
        ++p;
    }
    // Equals the length of the matched word. What follows is not checked here: in "onx" the match
    // ends before the 'x', and AfterValue reports that as unexpected.
    info->keywordIndex = index;
    info->flags |= words[w].flags;
    return p;
}

} // namespace

// Takes any number; one beyond the table gives an empty text, never null.
const char *PREF_ErrorText(uint32_t code)
{
    return code < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[code] : "";
}

// Replaces each character the parser would refuse with '_' and cuts at PREF_KEY_MAX, so a key made
// here can be read back from a file. Different inputs can meet in one key: "a b" and "a_b" both
// give "a_b". The key must not be null.
std::string PREF_NormaliseKey(const char *key)
{
    std::string out;
    for (size_t i = 0; key[i] != '\0' && i < PREF_KEY_MAX; ++i)
        out += IsKeyChar(key[i]) ? key[i] : '_';
    return out;
}

// Returns the number of characters consumed, LF included, and 0 only when p is at or past end.
// ParseFile relies on both: it adds the result to its position and stops at 0. The pointers in
// info point into the caller's text, which must outlive them.
size_t PREF_ParseLine(const char *p, const char *end, PrefLineInfo *info)
{
    // ParseFile reuses one info for all lines. A code left from the line before would make Fail
    // ignore new errors, and an old entry would be linked to the wrong line.
    std::memset(info, 0, sizeof *info);
    info->lineStart = p;
    if (p >= end)
        return 0;
    State state = State::Start;
    bool defaultGiven = false;
    while (state != State::End && p < end) {
        char c = *p;
        switch (state) {
        case State::Start:
            if (IsBlank(c)) {
            } else if (c == ';') {
                info->flags |= PREF_L_COMMENT_LINE;
                info->commentStart = p;
                state = State::RestOfLine;
            } else if (c == '\n') {
                info->flags |= PREF_L_EMPTY;
                state = State::End;
            } else if (IsKeyChar(c)) {
                info->flags |= PREF_L_KEY;
                info->keyStart = p;
                info->keyLength = 1;
                state = State::Key;
            } else {
                Fail(info, p, PREF_E_KEY_CHAR);
                state = State::RestOfLine;
            }
            break;
        case State::Key:
            if (IsBlank(c)) {
                state = State::AfterKey;
            } else if (c == '=') {
                state = State::ValueStart;
            } else if (c == '\n') {
                // A line holding just a key ends here, with the error placed at its LF.
                Fail(info, p, PREF_E_NO_ASSIGNMENT);
                state = State::End;
            } else if (IsKeyChar(c)) {
                if (info->keyLength >= PREF_KEY_MAX) {
                    Fail(info, p, PREF_E_KEY_LENGTH);
                    state = State::RestOfLine;
                } else {
                    ++info->keyLength;
                }
            } else {
                Fail(info, p, PREF_E_KEY_CHAR);
                state = State::RestOfLine;
            }
            break;
        case State::AfterKey:
            if (IsBlank(c)) {
            } else if (c == '=') {
                state = State::ValueStart;
            } else {
                // Also catches a blank inside a key: "a b = 1" fails at the 'b'.
                Fail(info, p, PREF_E_NO_ASSIGNMENT);
                state = c == '\n' ? State::End : State::RestOfLine;
            }
            break;
        case State::ValueStart:
            if (IsBlank(c)) {
            } else if (c == '"') {
                info->flags |= PREF_L_STRING;
                info->valueStart = p;
                info->valueLength = 1;
                state = State::String;
            } else if (c == '+' || c == '-' || IsDigit(c)) {
                // Decimal is provisional until an 'x' follows a leading 0. The shared flag means a
                // minus sign here and escapes for a string, so it must be read together with the
                // type flag.
                info->flags |= PREF_L_DECIMAL | (c == '-' ? PREF_L_NEGATIVE_OR_ESCAPES : 0u);
                info->valueStart = p;
                info->valueLength = 1;
                state = State::Number;
            } else if (c == '\n') {
                // LF is handled before MatchWord is tried. That function would report a missing
                // value too, but the step after the switch would then skip the LF and RestOfLine
                // would swallow the next line.
                Fail(info, p, PREF_E_MISSING_VALUE);
                state = State::End;
            } else {
                info->valueStart = p;
                const char *after = MatchWord(p, kValueWords, PREF_E_MISSING_VALUE, PREF_E_INVALID_VALUE, info);
                if (info->errorCode != PREF_E_NONE) {
                    state = State::RestOfLine;
                    break;
                }
                // The word's terminator is not consumed, so continue skips the step at the bottom
                // and AfterValue reads that character itself.
                info->valueLength = size_t(after - p);
                p = after;
                state = State::AfterValue;
                continue;
            }
            break;
        case State::String:
            if (c == '\n') {
                Fail(info, p, PREF_E_INVALID_STRING);
                state = State::End;
                break;
            }
            // Between the quotes at most PREF_STRING_MAX characters as written.
            if (c != '"' && info->valueLength - 1 >= PREF_STRING_MAX) {
                Fail(info, p, PREF_E_VALUE_LENGTH);
                state = State::RestOfLine;
                break;
            }
            ++info->valueLength;
            if (c == '"') {
                state = State::AfterValue;
            } else if (c == '\\') {
                info->flags |= PREF_L_NEGATIVE_OR_ESCAPES;
                // Takes the character after the backslash along, so an escaped quote does not end
                // the string: "a\"b" has length 6 with its quotes. Which escapes exist is decided
                // later by Unescape. Before an LF nothing is skipped, and the next round reports
                // the open string.
                if (p + 1 < end && p[1] != '\n') {
                    if (info->valueLength - 1 >= PREF_STRING_MAX) {
                        Fail(info, p + 1, PREF_E_VALUE_LENGTH);
                        state = State::RestOfLine;
                        break;
                    }
                    ++info->valueLength;
                    ++p;
                }
            }
            break;
        case State::Number: {
            bool hex = (info->flags & PREF_L_HEX) != 0;
            bool counts = IsDigit(c) || c == 'x' || c == 'X' || IsHexLetter(c);
            // The sign and the 0x prefix count towards the limit. This test comes first, so a
            // character too many is a length error even where it would also be invalid.
            if (counts && info->valueLength >= PREF_NUMBER_MAX) {
                Fail(info, p, PREF_E_VALUE_LENGTH);
                state = State::RestOfLine;
            } else if (IsDigit(c)) {
                ++info->valueLength;
            } else if (c == 'x' || c == 'X') {
                // The 'x' must be the second character, after a 0: "0x1F" passes, "-0x1" and "10x"
                // do not. A bare "0x" or "+" passes here and is refused by ReadNumber, which wants
                // at least one digit.
                if (info->valueLength == 1 && info->valueStart[0] == '0') {
                    info->flags = (info->flags & ~PREF_L_DECIMAL) | PREF_L_HEX;
                    info->valueLength = 2;
                } else {
                    Fail(info, p, PREF_E_INVALID_NUMBER);
                    state = State::RestOfLine;
                }
            } else if (IsHexLetter(c)) {
                if (hex) {
                    ++info->valueLength;
                } else {
                    Fail(info, p, PREF_E_INVALID_NUMBER);
                    state = State::RestOfLine;
                }
            } else if (c == '\n') {
                state = State::End;
            } else if (IsBlank(c)) {
                state = State::AfterValue;
            } else if (c == ',') {
                state = State::AfterComma;
            } else if (c == ';') {
                info->flags |= PREF_L_COMMENT;
                info->commentStart = p;
                state = State::RestOfLine;
            } else {
                Fail(info, p, PREF_E_INVALID_NUMBER);
                state = State::RestOfLine;
            }
            break;
        }
        case State::AfterValue:
            if (IsBlank(c)) {
            } else if (c == '\n') {
                state = State::End;
            } else if (c == ';') {
                info->flags |= PREF_L_COMMENT;
                info->commentStart = p;
                state = State::RestOfLine;
            } else if (c == ',' && !defaultGiven) {
                // Accepted once per line: in "1, default, default" the second comma is the
                // unexpected character.
                state = State::AfterComma;
            } else {
                Fail(info, p, PREF_E_UNEXPECTED);
                state = State::RestOfLine;
            }
            break;
        case State::AfterComma:
            if (IsBlank(c)) {
            } else if (c == '\n') {
                // As with a missing value, the LF must be caught here and not in MatchWord, or the
                // next line would be lost.
                Fail(info, p, PREF_E_MISSING_KEYWORD);
                state = State::End;
            } else {
                const char *after =
                    MatchWord(p, kCommaWords, PREF_E_MISSING_KEYWORD, PREF_E_INVALID_KEYWORD, info);
                if (info->errorCode != PREF_E_NONE) {
                    state = State::RestOfLine;
                    break;
                }
                defaultGiven = true;
                p = after;
                state = State::AfterValue;
                continue;
            }
            break;
        // Reached after an error or a ';'. Reading on to the LF lets the next call begin at a
        // fresh line.
        case State::RestOfLine:
            if (c == '\n')
                state = State::End;
            break;
        case State::End:
            break;
        }
        ++p;
    }
    info->length = size_t(p - info->lineStart);
    // The comment runs from its ';' to the line's LF.
    if (info->commentStart != nullptr)
        info->commentLength = size_t(p - info->commentStart) - (p[-1] == '\n' ? 1 : 0);
    return info->length;
}

// Gives only the value, quotes included for a string, so that WriteLoadedLine can put it exactly
// where the old value stood.
std::string PREF_FileForm(const PrefRecord *entry)
{
    switch (entry->flags & PREF_F_TYPE_MASK) {
    case PREF_TYPE_INT32:
        // Numbers are written as signed decimals whatever their form in the file was: 0xFFFFFFFF
        // comes back as -1.
        return std::to_string(int32_t(entry->number));
    case PREF_TYPE_BOOL:
        // The words on and off are not kept; a rewritten value becomes true or false.
        return entry->number != 0 ? "true" : "false";
    case PREF_TYPE_STRING: {
        std::string out = "\"";
        size_t written = 0;
        for (char c : entry->text) {
            const char *escape = nullptr;
            switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            // A raw LF would end the line inside the string, and a raw CR would be dropped by
            // ReadText, so both must be escaped.
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default: break;
            }
            // An escape counts as two, the same way the parser counts it. With one place left, a
            // quote no longer fits, and the text ends one short of the limit.
            size_t n = escape != nullptr ? 2 : 1;
            // The cut never splits an escape: a lone backslash before the
            // closing quote would make the line unreadable.
            if (written + n > PREF_STRING_MAX)
                break;
            if (escape != nullptr)
                out += escape;
            else
                out += c;
            written += n;
        }
        return out + "\"";
    }
    // The writers in the store skip entries of invalid type before they call this.
    default:
        return "";
    }
}
