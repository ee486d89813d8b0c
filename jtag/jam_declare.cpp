// The .jam statements that make and change data and give output: BOOLEAN
// and INTEGER declarations, the assignment (LET in Jam 1, no keyword in
// STAPL), PRINT and EXPORT.
#include "jtag/jam_player.h"

#include "remote/logger.h"

#include <cstring>
#include <string>

namespace {

JamRun &R = JamRunState;

// Handles both declaration statements in three forms: an array with or without initial data, a
// plain scalar, and a scalar with a value. The flag selects the symbol types and the value types
// that are accepted. The statuses of the helpers are passed on unchanged.
int Declare(const char *s, bool boolean)
{
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    size_t at = 0;
    int nameStatus = JAM_StatementName(s, name, at);
    if (nameStatus != JAM_SUCCESS)
        return nameStatus;
    // An array is entered under its plain type first and becomes the constant type only when
    // initial data follows.
    uint32_t plain = boolean ? JAM_SYM_BOOL_ARRAY : JAM_SYM_INT_ARRAY;
    uint32_t constant = boolean ? JAM_SYM_BOOL_CONST : JAM_SYM_INT_CONST;
    uint32_t variable = boolean ? JAM_SYM_BOOLEAN : JAM_SYM_INTEGER;

    if (s[at] == '[') {
        const char *close = std::strchr(s + at, ']');
        if (close == nullptr)
            return JAM_SYNTAX_ERROR;
        std::string_view sizeText = JAM_Trim(std::string_view(s + at + 1, size_t(close - s) - at - 1));
        if (sizeText.empty())
            return JAM_SYNTAX_ERROR;
        int32_t size = 0;
        int type = 0;
        int status = JAM_EvaluateText(sizeText, &size, &type);
        if (status != JAM_SUCCESS)
            return status;
        // Type codes are those of the evaluator in jam_expr.cpp: 1 integer, 2 Boolean, 3 a literal
        // 0 or 1 that fits both. A size may therefore be 1 or 3, but not a Boolean such as the
        // result of a comparison.
        if (type != 1 && type != 3)
            return JAM_TYPE_MISMATCH;
        if (size < 0)
            return JAM_BOUNDS_ERROR;
        status = JAM_AddSymbol(plain, name, 0, R.statementStart);
        if (status != JAM_SUCCESS)
            return status;
        JamSymbol *symbol = JAM_FindSymbol(name);
        // Data is allocated only for a symbol that still has the plain type and no block. An array
        // that already has its data is not allocated a second time.
        if (symbol->type != plain || symbol->array != nullptr)
            return boolean ? JAM_SUCCESS : JAM_SYNTAX_ERROR;
        at = JAM_SkipBlanks(s, size_t(close - s) + 1);
        if (s[at] != ';' && s[at] != '=')
            return JAM_SUCCESS;
        // Initial data makes the array constant, and JAM_StmtAssign later refuses to write to it.
        // Without "=" the array stays writable and the statement ends after the allocation.
        bool initialised = s[at] == '=';
        if (initialised)
            symbol->type = constant;
        JamArrayData *block = nullptr;
        status = JAM_AllocArrayData(symbol, uint64_t(size), &block);
        if (status != JAM_SUCCESS || !initialised)
            return status;
        return boolean ? JAM_InitBooleanArray(block, s + at + 1) : JAM_InitIntegerArray(block, s + at + 1);
    }
    // A scalar declared without a value starts at 0.
    if (s[at] == ';')
        return JAM_AddSymbol(variable, name, 0, R.statementStart);
    if (s[at] != '=')
        return JAM_SYNTAX_ERROR;
    ++at;
    std::string_view expression;
    // A Boolean value ends at the first comma or semicolon, and a comma there is a syntax error.
    // An integer value runs to the last semicolon of the statement. An empty value gives a type
    // mismatch for Boolean and a syntax error for integer.
    if (boolean) {
        size_t end = at;
        while (s[end] != '\0' && s[end] != ',' && s[end] != ';')
            ++end;
        if (s[end] != ';')
            return JAM_SYNTAX_ERROR;
        expression = JAM_Trim(std::string_view(s + at, end - at));
        if (expression.empty())
            return JAM_TYPE_MISMATCH;
    } else {
        long semi = JAM_LastSemicolon(s);
        if (semi < 0 || size_t(semi) < at)
            return JAM_SYNTAX_ERROR;
        expression = JAM_Trim(std::string_view(s + at, size_t(semi) - at));
        if (expression.empty())
            return JAM_SYNTAX_ERROR;
    }
    int32_t value = 0;
    int type = 0;
    int status = JAM_EvaluateText(expression, &value, &type);
    if (status != JAM_SUCCESS)
        return status;
    // The conditional covers both comparisons on each side: Boolean takes types 2 and 3, integer
    // takes 1 and 3. So a Boolean accepts 1 but not 5, which has type 1.
    if (boolean ? type != 2 && type != 3 : type != 1 && type != 3)
        return JAM_TYPE_MISMATCH;
    return JAM_AddSymbol(variable, name, value, R.statementStart);
}

} // namespace

int JAM_StmtBoolean(const char *s) { return Declare(s, true); }
int JAM_StmtInteger(const char *s) { return Declare(s, false); }

// Works in two halves: the left side is resolved to a target and a form, then the right side is
// evaluated to suit that form. Nothing is stored until both halves have succeeded.
int JAM_StmtAssign(const char *s, bool hasKeyword)
{
    size_t at = hasKeyword ? JAM_SkipKeyword(s) : 0;
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    int status = JAM_ReadSymbolName(s, at, name);
    if (status != JAM_SUCCESS)
        return status;
    at = JAM_SkipBlanks(s, at);
    JamSymbol *target = nullptr;
    status = JAM_GetSymbol(name, &target);
    if (status != JAM_SUCCESS)
        return status;

    // VARIABLE writes the symbol's own value, ELEMENT one array entry at first, RANGE the bits
    // between first and second of a Boolean array.
    enum { VARIABLE, ELEMENT, RANGE } form = VARIABLE;
    bool boolean = false;
    int32_t first = 0, second = 0;
    // Without brackets only scalars can be assigned; the bare name of an array is a type mismatch.
    if (s[at] != '[') {
        if (target->type != JAM_SYM_INTEGER && target->type != JAM_SYM_BOOLEAN)
            return JAM_TYPE_MISMATCH;
        boolean = target->type == JAM_SYM_BOOLEAN;
    } else {
        // The matching bracket is searched for, not the next one, so that an index may itself
        // contain an array element, as in a[b[2]].
        size_t close = JAM_MatchingBracket(s, at);
        if (close == std::string_view::npos)
            return JAM_SYNTAX_ERROR;
        // Tested ahead of the general type check so that a constant array gets its own status.
        if (target->type == JAM_SYM_INT_CONST || target->type == JAM_SYM_BOOL_CONST)
            return JAM_ASSIGN_TO_CONST;
        if (target->type != JAM_SYM_INT_ARRAY && target->type != JAM_SYM_BOOL_ARRAY)
            return JAM_TYPE_MISMATCH;
        if (target->array == nullptr)
            return JAM_INTERNAL_ERROR;
        boolean = target->type == JAM_SYM_BOOL_ARRAY;
        std::string_view inside(s + at + 1, close - at - 1);
        int64_t count = target->array->count;
        // The range is looked for first, since its text is not one expression that
        // JAM_EvaluateText would accept. Integer arrays take only a single index.
        if (inside.find("..") != std::string_view::npos) {
            if (!boolean)
                return JAM_SYNTAX_ERROR;
            status = JAM_EvalRange(target, inside, &first, &second);
            if (status != JAM_SUCCESS)
                return status;
            if (first < 0 || first >= count || second < 0 || second >= count)
                return JAM_BOUNDS_ERROR;
            form = RANGE;
        } else if (JAM_Trim(inside).empty()) {
            if (!boolean)
                return JAM_SYNTAX_ERROR;
            // Empty brackets stand for the whole array: with 8 elements, first is 0 and second is
            // 7.
            first = 0;
            second = int32_t(count - 1);
            form = RANGE;
        } else {
            int type = 0;
            status = JAM_EvaluateText(inside, &first, &type);
            if (status != JAM_SUCCESS)
                return status;
            if (type != 1 && type != 3)
                return JAM_TYPE_MISMATCH;
            form = ELEMENT;
        }
        at = JAM_SkipBlanks(s, close + 1);
    }
    if (s[at] != '=')
        return JAM_SYNTAX_ERROR;
    at = JAM_SkipBlanks(s, at + 1);
    long semi = JAM_LastSemicolon(s);
    // A last semicolon at or before the start of the value means that there is no value.
    if (semi < 0 || size_t(semi) <= at)
        return JAM_SYNTAX_ERROR;
    std::string_view valueText(s + at, size_t(semi) - at);

    // A range takes its value as bits and not as a number, so it is not limited to the 32 bits of
    // an evaluated expression.
    if (form == RANGE) {
        JamOperand source;
        status = JAM_EvalBoolOperand(valueText, &source, 0);
        if (status != JAM_SUCCESS)
            return status;
        if (source.data == nullptr)
            return JAM_INTERNAL_ERROR;
        // Only a source that belongs to a symbol has an element count to check its indices
        // against. The target range was checked above, so both ends are known before the copy.
        if (source.symbol != nullptr) {
            int64_t count = source.symbol->array->count;
            if (source.first < 0 || source.first >= count || source.second < 0 || source.second >= count)
                return JAM_BOUNDS_ERROR;
        }
        return JAM_CopyBits(source.data, source.first, source.second, target->array->words, first, second);
    }
    int32_t value = 0;
    int type = 0;
    status = JAM_EvaluateText(valueText, &value, &type);
    if (status != JAM_SUCCESS)
        return status;
    // The literal type 3 fits either kind of target; otherwise the type must match exactly, with
    // no conversion between integer and Boolean.
    int expected = boolean ? 2 : 1;
    if (type == 0 || (type != expected && type != 3))
        return JAM_TYPE_MISMATCH;
    if (form == VARIABLE) {
        target->value = value;
        return JAM_SUCCESS;
    }
    // The index is checked only now, after the value has been evaluated, so a faulty value is
    // reported ahead of an index out of bounds.
    if (first < 0 || uint32_t(first) >= target->array->count)
        return JAM_BOUNDS_ERROR;
    uint32_t *words = target->array->words;
    // Boolean arrays are packed 32 to a word, lowest bit first: index 37 is bit 5 of word 1. The
    // old bit is cleared before the new one is put in, which leaves the other 31 untouched.
    // Integer arrays use one word for each element.
    if (boolean)
        words[first >> 5] = (words[first >> 5] & ~(1u << (first & 31))) | (uint32_t(value != 0) << (first & 31));
    else
        words[first] = uint32_t(value);
    return JAM_SUCCESS;
}

// Collects all parts in one text and prints it once at the end, so a statement that fails halfway
// prints nothing.
int JAM_StmtPrint(const char *s)
{
    JamText text;
    if (!text.Reserve(256))
        return JAM_OUT_OF_MEMORY;
    size_t at = JAM_SkipKeyword(s);
    auto append = [&text](std::string_view part) {
        for (char c : part)
            if (!text.Append(c))
                return false;
        return true;
    };
    for (;;) {
        at = JAM_SkipBlanks(s, at);
        bool ok;
        // Quoted text is copied as it stands up to the next quote, so commas and semicolons inside
        // it do not separate parts.
        if (s[at] == '"') {
            const char *close = std::strchr(s + at + 1, '"');
            if (close == nullptr)
                return JAM_SYNTAX_ERROR;
            ok = append(std::string_view(s + at + 1, size_t(close - s) - at - 1));
            at = size_t(close - s) + 1;
        } else {
            bool chr = std::strncmp(s + at, "CHR$(", 5) == 0;
            // The start is moved past "CHR$" but keeps the opening parenthesis, so CHR$(65) is
            // evaluated as "(65)".
            size_t start = chr ? at + 4 : at;
            size_t end = start;
            while (s[end] != '\0' && s[end] != ',' && s[end] != ';')
                ++end;
            std::string_view expression = JAM_Trim(std::string_view(s + start, end - start));
            if (expression.empty())
                return JAM_SYNTAX_ERROR;
            int32_t value = 0;
            // No type is asked for, so a Boolean is printed as its number just like an integer.
            int status = JAM_EvaluateText(expression, &value, nullptr);
            if (status != JAM_SUCCESS)
                return status;
            if (chr) {
                // The comparison is unsigned, so negative values also count as too large: both 200
                // and -1 become 127.
                char c = char(uint32_t(value) > 127 ? 127 : value);
                ok = append(std::string_view(&c, 1));
            } else {
                ok = append(std::to_string(value));
            }
            at = end;
        }
        if (!ok)
            return JAM_OUT_OF_MEMORY;
        at = JAM_SkipBlanks(s, at);
        // Each part must be followed by a semicolon, which ends the statement, or by a comma.
        // After a comma another part is required, since an empty expression is a syntax error.
        if (s[at] == ';')
            break;
        if (s[at] != ',')
            return JAM_SYNTAX_ERROR;
        ++at;
    }
    JAM_PrintText(text.data());
    return JAM_SUCCESS;
}

// Expects a quoted key, a comma and a value expression. Errors in this outline are returned, but a
// value that cannot be evaluated does not stop the program.
int JAM_StmtExport(const char *s)
{
    size_t at = JAM_SkipKeyword(s);
    if (s[at] != '"')
        return JAM_SYNTAX_ERROR;
    const char *close = std::strchr(s + at + 1, '"');
    if (close == nullptr)
        return JAM_SYNTAX_ERROR;
    std::string key(s + at + 1, size_t(close - s) - at - 1);
    at = JAM_SkipBlanks(s, size_t(close - s) + 1);
    if (s[at] != ',')
        return JAM_SYNTAX_ERROR;
    at = JAM_SkipBlanks(s, at + 1);
    // Searched from behind the key, so a semicolon inside the quotes does not end the value.
    const char *semi = std::strchr(s + at, ';');
    if (semi == nullptr)
        return JAM_SYNTAX_ERROR;
    int32_t value = 0;
    int type = 0;
    int status = JAM_EvaluateText(std::string_view(s + at, size_t(semi - s) - at), &value, &type);
    // A failed evaluation is only logged and the statement counts as done, so nothing is exported
    // under this key.
    if (status != JAM_SUCCESS) {
        // The printed text stops short of the semicolon, which the format adds again.
        LOGGER_Printf("INFO: Ignored statement \"%.*s;\"", int(semi - s), s);
        return JAM_SUCCESS;
    }
    if (type < 1 || type > 3)
        return JAM_TYPE_MISMATCH;
    JAM_AddExport(key.c_str(), value);
    return JAM_SUCCESS;
}
