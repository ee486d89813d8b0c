// The .jam statements that act on the JTAG chain: DRSCAN and IRSCAN with
// their capture and compare forms, the stop states, STATE, the paddings,
// WAIT and TRST, FREQUENCY, and VMAP and VECTOR. No parallel vector port
// exists: VMAP maps every name, and every VECTOR ends the run with 10.
#include "jtag/jam_player.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Parses one statement's text at a time and drives the JTAG layer with it. Each handler walks the
// text by an offset, cuts operands at their delimiters, evaluates them into integers or bit
// ranges, and hands these to the JTAG_ functions. The first status other than JAM_SUCCESS goes
// straight back to the caller. Scans take the longest path: operand checks, the shift itself, then
// an optional comparison that stores its verdict in a boolean symbol. What the chain has already
// done is not undone when a later part of the same statement fails.
JamRun &R = JamRunState;

// Inclusive upper limit of a padding count. The counts are compared as uint32_t, so one test also
// refuses negative ones: -1 becomes 4294967295.
constexpr uint32_t kMaxPadding = 1000;
constexpr int kMaxVectorSignals = 256;

// The text from at up to the next ',' or ';'; its delimiter (0 when none).
std::string_view Until(const char *s, size_t &at, char *delimiter)
{
    // From "8, X;" at 0 this gives "8" with delimiter ',' and leaves at on 2, just behind the
    // comma. At the end of the text at stays on the terminator, so another call yields an empty
    // part and delimiter 0 rather than reading on.
    size_t start = at;
    while (s[at] != '\0' && s[at] != ',' && s[at] != ';')
        ++at;
    *delimiter = s[at];
    std::string_view part(s + start, at - start);
    if (s[at] != '\0')
        ++at;
    return part;
}

// Moves at behind the word only on a match. After a failure at is unchanged, which lets
// JAM_StmtScan try COMPARE first and then CAPTURE at the same place. The word must be in the given
// case and be followed by white space.
bool WordFollows(const char *s, size_t &at, const char *word)
{
    size_t i = JAM_SkipBlanks(s, at);
    size_t n = std::strlen(word);
    if (std::strncmp(s + i, word, n) != 0 || !JAM_IsSpace(static_cast<unsigned char>(s[i + n])))
        return false;
    at = i + n;
    return true;
}

// A literal that starts at element 0 is cut to the length.
void CutLiteral(JamOperand &o, int32_t length)
{
    // A 12-bit literal used for a 10-bit scan gets second = 9 and then passes CheckExact. Ranges
    // of named arrays are left alone, so a wrong range there is still reported.
    if (o.symbol == nullptr && o.first == 0 && o.second >= length)
        o.second = length - 1;
}

// The range must hold exactly length elements. The count is formed in 64 bits because second -
// first + 1 can overflow an int32_t at extreme bounds.
int CheckExact(const JamOperand &o, int32_t length)
{
    if (int64_t(o.second) - o.first + 1 != length)
        return JAM_BOUNDS_ERROR;
    return o.data == nullptr ? JAM_INTERNAL_ERROR : JAM_SUCCESS;
}

// A null capture selects the two calls that discard what the chain shifts out. Data and capture
// each travel as a word pointer plus the index of the first bit, so neither range has to begin on
// a word boundary.
int Scan(bool ir, int32_t length, const JamOperand &data, uint32_t *capture, int32_t captureFirst)
{
    if (capture == nullptr)
        return ir ? JTAG_IrScan(length, data.data, data.first) : JTAG_DrScan(length, data.data, data.first);
    return ir ? JTAG_IrScanCapture(length, data.data, data.first, capture, captureFirst)
              : JTAG_DrScanCapture(length, data.data, data.first, capture, captureFirst);
}

// expected , mask , result ;  after COMPARE: compares the captured bits.
int Compare(const char *s, size_t at, int32_t length, const uint32_t *captured, int32_t capturedFirst)
{
    // The scan has already run when this parses its operands, so a syntax or type error here is
    // returned after the chain has moved.
    char d = 0;
    JamOperand expected, mask;
    std::string_view part = Until(s, at, &d);
    if (d != ',')
        return JAM_SYNTAX_ERROR;
    int status = JAM_EvalBoolOperand(part, &expected, 1);
    if (status != JAM_SUCCESS)
        return status;
    part = Until(s, at, &d);
    if (d != ',')
        return JAM_SYNTAX_ERROR;
    status = JAM_EvalBoolOperand(part, &mask, 2);
    if (status != JAM_SUCCESS)
        return status;
    CutLiteral(expected, length);
    CutLiteral(mask, length);
    // Both ranges must match the length exactly, since the loop below indexes expected and mask
    // with the same k as the captured bits.
    if ((status = CheckExact(expected, length)) != JAM_SUCCESS || (status = CheckExact(mask, length)) != JAM_SUCCESS)
        return status;
    part = JAM_Trim(Until(s, at, &d));
    if (d != ';' || part.empty() || part.size() > JAM_SYMBOL_MAX_CHARS)
        return JAM_SYNTAX_ERROR;
    // The symbol lookup needs a terminated string and part is only a view into the statement. The
    // size test above keeps the copy and its terminator within the buffer.
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    std::memcpy(name, part.data(), part.size());
    name[part.size()] = '\0';
    JamSymbol *result = nullptr;
    status = JAM_GetSymbol(name, &result);
    if (status != JAM_SUCCESS)
        return status;
    if (result->type != JAM_SYM_BOOLEAN)
        return JAM_TYPE_MISMATCH;
    auto bit = [](const uint32_t *w, int64_t i) { return (w[i >> 5] >> (i & 31)) & 1; };
    // Bits whose mask is 0 are ignored: captured 1 against expected 0 still counts as equal there.
    // The loop ends at the first difference, and a length of 0 leaves equal at 1.
    int equal = 1;
    for (int64_t k = 0; k < length && equal; ++k) {
        uint32_t m = bit(mask.data, mask.first + k);
        equal = (bit(captured, capturedFirst + k) & m) == (bit(expected.data, expected.first + k) & m);
    }
    // A mismatch is no error. The statement succeeds and the .jam program finds 0 in the result
    // variable.
    result->value = equal;
    return JAM_SUCCESS;
}

} // namespace

// Handles the plain form, COMPARE alone, CAPTURE alone, and CAPTURE followed by COMPARE. The
// delimiter behind the data operand decides: ';' ends the statement, ',' means that one of the two
// words must follow.
int JAM_StmtScan(const char *s, bool ir)
{
    size_t at = JAM_SkipKeyword(s);
    char d = 0;
    std::string_view part = Until(s, at, &d);
    if (d != ',')
        return JAM_SYNTAX_ERROR;
    int32_t length = 0;
    int status = JAM_EvaluateInteger(part, &length);
    if (status != JAM_SUCCESS)
        return status;
    JamOperand data;
    part = Until(s, at, &d);
    if (d != ',' && d != ';')
        return JAM_SYNTAX_ERROR;
    status = JAM_EvalBoolOperand(part, &data, 0);
    if (status != JAM_SUCCESS)
        return status;
    CutLiteral(data, length);
    // Unlike expected, mask and capture, the data range may be longer than the scan; 16 elements
    // serve a length of 10, while 9 are refused. The shift starts at data.first.
    if (int64_t(data.second) - data.first + 1 < length)
        return JAM_BOUNDS_ERROR;
    if (data.data == nullptr)
        return JAM_INTERNAL_ERROR;
    if (d == ';')
        return Scan(ir, length, data, nullptr, 0);

    if (WordFollows(s, at, "COMPARE")) {
        // The 4 extra bytes cover a partly used last word: 33 bits give 4 + 4 = 8 bytes, two whole
        // words. The max keeps a negative length from turning into a huge size_t.
        size_t bytes = size_t(std::max(length, 0)) / 8 + 4;
        uint32_t *scratch = JAM_TempBuffer(bytes);
        if (scratch == nullptr)
            return JAM_OUT_OF_MEMORY;
        status = Scan(ir, length, data, scratch, 0);
        // Compare runs only on bits that a successful scan delivered. Both outcomes fall through
        // to the release of the scratch buffer, so no return may be put between here and there.
        if (status == JAM_SUCCESS)
            status = Compare(s, at, length, scratch, 0);
        JAM_FreeTempBuffer(scratch);
        return status;
    }
    if (!WordFollows(s, at, "CAPTURE"))
        return JAM_SYNTAX_ERROR;
    JamOperand capture;
    part = Until(s, at, &d);
    if (d != ',' && d != ';')
        return JAM_SYNTAX_ERROR;
    status = JAM_EvalBoolOperand(part, &capture, 1);
    if (status != JAM_SUCCESS)
        return status;
    // Captured bits need a variable to land in, so a literal is refused.
    if (capture.symbol == nullptr)
        return JAM_SYNTAX_ERROR;
    if ((status = CheckExact(capture, length)) != JAM_SUCCESS)
        return status;
    if (d == ';')
        return Scan(ir, length, data, capture.data, capture.first);
    // The word is checked before the scan, so a statement without it is refused while the chain is
    // still untouched. The operands behind it are read only afterwards, in Compare.
    if (!WordFollows(s, at, "COMPARE"))
        return JAM_SYNTAX_ERROR;
    status = Scan(ir, length, data, capture.data, capture.first);
    if (status != JAM_SUCCESS)
        return status;
    return Compare(s, at, length, capture.data, capture.first);
}

int JAM_StmtStop(const char *s, bool ir)
{
    // The name is whatever stands between the keyword and the last semicolon, trimmed, and a
    // negative state number means that it is unknown.
    size_t at = JAM_SkipKeyword(s);
    long semi = JAM_LastSemicolon(s);
    if (semi < 0)
        return JAM_SYNTAX_ERROR;
    std::string name(JAM_Trim(std::string_view(s + at, size_t(semi) - at)));
    int state = JTAG_StateFromName(name.c_str());
    if (state < 0)
        return JAM_SYNTAX_ERROR;
    return ir ? JTAG_SetIrStop(state) : JTAG_SetDrStop(state);
}

int JAM_StmtState(const char *s)
{
    // Walks the listed states in order, moving as soon as each name is read. If the third name is
    // unknown, the first two moves have already happened. Blanks and commas separate names alike,
    // an empty list succeeds, and a text that ends without ';' is a syntax error.
    size_t at = JAM_SkipKeyword(s);
    for (;;) {
        while (JAM_IsSpace(static_cast<unsigned char>(s[at])) || s[at] == ',')
            ++at;
        if (s[at] == ';')
            return JAM_SUCCESS;
        size_t start = at;
        while (s[at] != '\0' && s[at] != ';' && s[at] != ',' && !JAM_IsSpace(static_cast<unsigned char>(s[at])))
            ++at;
        if (s[at] == '\0')
            return JAM_SYNTAX_ERROR;
        std::string name(s + start, at - start);
        int state = JTAG_StateFromName(name.c_str());
        if (state < 0)
            return JAM_SYNTAX_ERROR;
        int status = JTAG_GotoState(state);
        if (status != JAM_SUCCESS)
            return status;
    }
}

int JAM_StmtPrePost(int keyword, const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    char d = 0;
    std::string_view part = Until(s, at, &d);
    if (d != ',' && d != ';')
        return JAM_SYNTAX_ERROR;
    int32_t count = 0;
    int status = JAM_EvaluateInteger(part, &count);
    if (status != JAM_SUCCESS)
        return status;
    if (uint32_t(count) > kMaxPadding)
        return JAM_SYNTAX_ERROR;
    // The caller must pass one of the four padding keywords, because whatever is not POSTDR,
    // POSTIR or PREDR falls through to the IR pre setter.
    int (*set)(int32_t, int32_t, const uint32_t *) = keyword == JAM_KW_POSTDR   ? JTAG_SetDrPost
                                                     : keyword == JAM_KW_POSTIR ? JTAG_SetIrPost
                                                     : keyword == JAM_KW_PREDR  ? JTAG_SetDrPre
                                                                                : JTAG_SetIrPre;
    // Without a pattern the setter receives a null data pointer along with the count.
    if (d == ';')
        return set(count, 0, nullptr);
    long semi = JAM_LastSemicolon(s);
    if (semi < 0 || size_t(semi) < at)
        return JAM_SYNTAX_ERROR;
    // The pattern runs up to the last semicolon, not to the next comma, so a comma inside the
    // operand stays part of it. A comma with nothing behind it is a syntax error.
    std::string_view rest(s + at, size_t(semi) - at);
    if (JAM_Trim(rest).empty())
        return JAM_SYNTAX_ERROR;
    JamOperand data;
    status = JAM_EvalBoolOperand(rest, &data, 0);
    if (status != JAM_SUCCESS)
        return status;
    // The pattern may be longer than the count but not shorter: count 8 from element 4 needs
    // second to be at least 11.
    if (int64_t(data.second) < int64_t(data.first) + count - 1)
        return JAM_BOUNDS_ERROR;
    if (data.data == nullptr)
        return JAM_INTERNAL_ERROR;
    return set(count, data.first, data.data);
}

int JAM_StmtPadding(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    // The order of this table is the order of the four counts in the statement: DR pre, DR post,
    // IR pre, IR post.
    int (*const order[])(int32_t, int32_t, const uint32_t *) = {JTAG_SetDrPre, JTAG_SetDrPost, JTAG_SetIrPre,
                                                                JTAG_SetIrPost};
    int32_t counts[4];
    // All four counts are read and checked before the first setter runs, so a malformed statement
    // changes none of the paddings. The first three must end with ',' and the last with ';'.
    for (int i = 0; i < 4; ++i) {
        char d = 0;
        std::string_view part = Until(s, at, &d);
        if (d != (i == 3 ? ';' : ','))
            return JAM_SYNTAX_ERROR;
        int status = JAM_EvaluateInteger(part, &counts[i]);
        if (status != JAM_SUCCESS)
            return status;
        if (uint32_t(counts[i]) > kMaxPadding)
            return JAM_SYNTAX_ERROR;
    }
    for (int i = 0; i < 4; ++i) {
        int status = order[i](counts[i], 0, nullptr);
        if (status != JAM_SUCCESS)
            return status;
    }
    return JAM_SUCCESS;
}

int JAM_StmtWait(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    int waitState = JTAG_IDLE, endState = JTAG_IDLE;
    bool waitGiven = false, endGiven = false, timeSeen = false;
    for (;;) {
        char d = 0;
        std::string_view item = JAM_Trim(Until(s, at, &d));
        if (d != ',' && d != ';')
            return JAM_SYNTAX_ERROR;
        std::string word(item);
        int state = JTAG_StateFromName(word.c_str());
        if (state >= 0) {
            // A state name in front of the time is where the wait takes place; one behind it is
            // where the chain goes afterwards. Two names on the same side are refused.
            bool &given = timeSeen ? endGiven : waitGiven;
            if (given)
                return JAM_SYNTAX_ERROR;
            given = true;
            (timeSeen ? endState : waitState) = state;
        } else {
            // The last blank parts the amount from its unit, so the amount may be an expression
            // with blanks of its own: "2 * N USEC" splits into "2 * N" and "USEC".
            size_t blank = item.find_last_of(" \t");
            if (blank != std::string_view::npos) {
                std::string_view unit = item.substr(blank + 1);
                int32_t value = 0;
                int status = JAM_EvaluateInteger(item.substr(0, blank), &value);
                if (status != JAM_SUCCESS)
                    return status;
                // The wait is carried out as soon as its item is read, in the state known by then.
                // An error in a later item is therefore returned after the time has passed.
                if (unit == "CYCLES")
                    status = JTAG_WaitCycles(value, waitState);
                else if (unit == "USEC")
                    status = JTAG_WaitMicroseconds(value, waitState);
                else
                    return JAM_SYNTAX_ERROR;
                if (status != JAM_SUCCESS)
                    return status;
                timeSeen = true;
            }
        }
        if (d == ';')
            break;
    }
    if (!timeSeen)
        return JAM_SYNTAX_ERROR;
    return endState == JTAG_IDLE ? JAM_SUCCESS : JTAG_GotoState(endState);
}

int JAM_StmtFrequency(const char *s)
{
    long semi = JAM_LastSemicolon(s);
    if (semi < 0)
        return JAM_SYNTAX_ERROR;
    size_t at = JAM_SkipKeyword(s);
    std::string_view expression = JAM_Trim(std::string_view(s + at, size_t(semi) - at));
    int32_t value = -1;
    // The expression is evaluated only for its errors, which still end the statement; an empty one
    // is accepted.
    if (!expression.empty()) {
        int status = JAM_EvaluateText(expression, &value, nullptr);
        if (status != JAM_SUCCESS)
            return status;
    }
    // The frequency hook of this system takes every value and changes nothing.
    return JAM_SUCCESS;
}

int JAM_StmtVmap(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    int names = 0;
    // A semicolon straight after the keyword is an empty map and sets the signal count to 0.
    if (s[at] != ';') {
        for (;;) {
            at = JAM_SkipBlanks(s, at);
            if (s[at] != '"')
                return JAM_SYNTAX_ERROR;
            // The search goes for the closing quote alone, so commas and semicolons inside a name
            // do not end it. An empty name is refused.
            const char *close = std::strchr(s + at + 1, '"');
            if (close == nullptr || close == s + at + 1)
                return JAM_SYNTAX_ERROR;
            if (++names > kMaxVectorSignals)
                return JAM_SYNTAX_ERROR;
            at = JAM_SkipBlanks(s, size_t(close - s) + 1);
            if (s[at] == ';')
                break;
            if (s[at] != ',')
                return JAM_SYNTAX_ERROR;
            ++at;
        }
    }
    // Only the number of names is kept, and only once the whole list has parsed; a faulty list
    // leaves the former count in place.
    R.vectorSignals = names;
    return JAM_SUCCESS;
}

int JAM_StmtVector(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    char d = 0;
    JamOperand first, second;
    std::string_view part = Until(s, at, &d);
    if (d != ',')
        return JAM_SYNTAX_ERROR;
    // Both operands are evaluated although nothing is transferred, so that an error in them is
    // returned ahead of the final status.
    int status = JAM_EvalBoolOperand(part, &first, 0);
    if (status != JAM_SUCCESS)
        return status;
    part = Until(s, at, &d);
    if (d != ',' && d != ';')
        return JAM_SYNTAX_ERROR;
    status = JAM_EvalBoolOperand(part, &second, 1);
    if (status != JAM_SUCCESS)
        return status;
    // No vector port transfers the signals.
    return JAM_INTERNAL_ERROR;
}
