// Boolean-array operands of the .jam statements: binary, hexadecimal and
// compressed literals, BOOL(expression), and ranges of Boolean arrays with
// the bound orders of both languages; and the bit copy between arrays.
// Literal bits live in one of four operand slots until the statement ends.
#include "jtag/jam_player.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

JamRun &R = JamRunState;

// Operands of up to 32 bits live in word, longer ones in block. A JamOperand points straight into
// its slot, so two literals needed at the same time must use different slot numbers.
struct Slot {
    uint32_t word = 0;
    JamBlock block;
};
Slot g_slots[JAM_OPERAND_SLOTS];

// Room for bits in the slot: its word, or a block.
uint32_t *SlotWords(int slot, uint64_t bits)
{
    Slot &s = g_slots[slot];
    s.word = 0;
    // Whole words are allotted: 33 bits become (33 + 31) / 32 = 2 words, 8 bytes.
    if (bits <= 32)
        return &s.word;
    size_t bytes = size_t((bits + 31) / 32 * 4);
    s.block = JAM_AllocBlock(bytes);
    if (s.block == nullptr)
        return nullptr;
    // The callers only OR bits in, so the words must start as zeros.
    std::memset(s.block.get(), 0, bytes);
    return reinterpret_cast<uint32_t *>(s.block.get());
}

void SetBit(uint32_t *words, uint64_t i) { words[i >> 5] |= 1u << (i & 31); }

// Digits of a binary (4 = false) or hexadecimal literal; the last digit
// holds element 0.
int DigitLiteral(std::string_view digits, bool hex, JamOperand *operand, int slot)
{
    // Checked before the slot is touched. The conversion below relies on it, since it takes
    // whatever is no decimal digit for a letter.
    for (char c : digits)
        if (hex ? !JAM_IsHexDigit(static_cast<unsigned char>(c)) : c != '0' && c != '1')
            return JAM_SYNTAX_ERROR;
    uint64_t perDigit = hex ? 4 : 1;
    // An empty literal passes with bits = 0 and second = -1, a range without elements that
    // JAM_CopyBits answers with JAM_BOUNDS_ERROR.
    uint64_t bits = digits.size() * perDigit;
    uint32_t *words = SlotWords(slot, bits);
    if (words == nullptr)
        return JAM_OUT_OF_MEMORY;
    // Walks from the last digit back to the first. Hexadecimal "1A": k = 0 takes A = 10 and sets
    // elements 1 and 3, k = 1 takes 1 and sets element 4; second becomes 7.
    for (size_t k = 0; k < digits.size(); ++k) {
        int c = static_cast<unsigned char>(digits[digits.size() - 1 - k]);
        int v = JAM_IsDigit(c) ? c - '0' : JAM_ToUpper(c) - 'A' + 10;
        for (uint64_t b = 0; b < perDigit; ++b)
            if ((v >> b) & 1)
                SetBit(words, k * perDigit + b);
    }
    *operand = JamOperand{.symbol = nullptr, .data = words, .first = 0, .second = int32_t(bits) - 1};
    return JAM_SUCCESS;
}

// Expands the text into a temporary block, then packs its bytes into the slot. The -1 passed as
// expected length means that the length stated by the stream is accepted.
int AcaLiteral(std::string_view text, JamOperand *operand, int slot)
{
    size_t n = 0;
    while (n < text.size() && (JAM_IsSymbolChar(static_cast<unsigned char>(text[n])) || text[n] == '@' ||
                               JAM_IsSpace(static_cast<unsigned char>(text[n]))))
        ++n;
    if (n != text.size())
        return JAM_SYNTAX_ERROR;
    JamBlock bytes;
    uint64_t length = 0;
    int status = JAM_ExpandAca(text, &bytes, &length, -1);
    if (status != JAM_SUCCESS)
        return status;
    // first and second are int32_t, so a longer literal could not be addressed.
    if (length * 8 > uint64_t(INT32_MAX))
        return JAM_OUT_OF_MEMORY;
    uint32_t *words = SlotWords(slot, length * 8);
    if (words == nullptr)
        return JAM_OUT_OF_MEMORY;
    // Shifting puts the lowest byte first whatever the host's byte order: byte 5 lands in bits 8
    // to 15 of words[1], elements 40 to 47.
    for (uint64_t i = 0; i < length; ++i)
        words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    *operand = JamOperand{.symbol = nullptr, .data = words, .first = 0, .second = int32_t(length * 8) - 1};
    return JAM_SUCCESS;
}

} // namespace

// Runs after every dispatched statement and at both ends of a run. Pointers into a slot are stale
// from then on.
void JAM_FreeOperands()
{
    for (Slot &s : g_slots) {
        s.word = 0;
        s.block.reset();
    }
}

// Returns the low bound in first for both languages: Jam 1 writes low..high, STAPL high..low, so
// "0..7" and "7..0" respectively both give 0 and 7. Neither order nor array size is checked here.
int JAM_EvalRange(const JamSymbol *array, std::string_view text, int32_t *first, int32_t *second)
{
    size_t dots = text.find("..");
    if (dots != std::string_view::npos) {
        int32_t a = 0, b = 0;
        int ta = 0, tb = 0;
        int status = JAM_EvaluateText(text.substr(0, dots), &a, &ta);
        if (status == JAM_SUCCESS && ta != 1 && ta != 3)
            status = JAM_TYPE_MISMATCH;
        if (status == JAM_SUCCESS)
            status = JAM_EvaluateText(text.substr(dots + 2), &b, &tb);
        if (status == JAM_SUCCESS && tb != 1 && tb != 3)
            status = JAM_TYPE_MISMATCH;
        if (status != JAM_SUCCESS)
            return status;
        *first = R.version == 2 ? b : a;
        *second = R.version == 2 ? a : b;
        return JAM_SUCCESS;
    }
    // Empty brackets select the whole array in STAPL: a count of 16 gives 0 and 15.
    if (R.version == 2 && JAM_Trim(text).empty()) {
        if (array->array == nullptr)
            return JAM_INTERNAL_ERROR;
        *first = 0;
        *second = int32_t(array->array->count) - 1;
        return JAM_SUCCESS;
    }
    return JAM_SYNTAX_ERROR;
}

// Tries the literal forms by their leading characters, then falls back to name[range]. An
// undecided version is handled like Jam 1. For an array, data points at the array's own words, so
// writing through the operand changes the array.
int JAM_EvalBoolOperand(std::string_view text, JamOperand *operand, int slot)
{
    if (slot < 0 || slot >= JAM_OPERAND_SLOTS)
        return JAM_INTERNAL_ERROR;
    text = JAM_Trim(text);
    int c = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (R.version == 2 && (c == '#' || c == '$'))
        return DigitLiteral(JAM_Trim(text.substr(1)), c == '$', operand, slot);
    if (R.version == 2 && c == '@')
        return AcaLiteral(JAM_Trim(text.substr(1)), operand, slot);
    if (R.version == 2 && text.substr(0, 5) == "BOOL(") {
        // Starts at the '(' so that the evaluator sees the parentheses in pairs.
        std::string_view expression = text.substr(4);
        if (JAM_Trim(expression.substr(1)).empty() || JAM_Trim(expression.substr(1)) == ")")
            return JAM_TYPE_MISMATCH;
        int32_t value = 0;
        int type = 0;
        int status = JAM_EvaluateText(expression, &value, &type);
        if (status != JAM_SUCCESS)
            return status;
        if (type != 1 && type != 3)
            return JAM_TYPE_MISMATCH;
        // The integer's low bit becomes element 0; a value of -1 sets all 32 elements.
        g_slots[slot].word = uint32_t(value);
        *operand = JamOperand{.symbol = nullptr, .data = &g_slots[slot].word, .first = 0, .second = 31};
        return JAM_SUCCESS;
    }
    // Without a prefix, the leading decimal digit is what tells a literal from an array name.
    // "0FF" gives 3 * 4 = 12 elements.
    if (R.version != 2 && JAM_IsDigit(c))
        return DigitLiteral(text, true, operand, slot);

    size_t open = text.find('[');
    if (open == std::string_view::npos)
        return JAM_SYNTAX_ERROR;
    std::string_view nameText = JAM_Trim(text.substr(0, open));
    if (nameText.size() > JAM_SYMBOL_MAX_CHARS)
        return JAM_ILLEGAL_SYMBOL;
    // JAM_GetSymbol takes a terminated string, which a view is not; the length test above leaves
    // room for the terminator.
    char name[JAM_SYMBOL_MAX_CHARS + 1];
    std::memcpy(name, nameText.data(), nameText.size());
    name[nameText.size()] = '\0';
    JamSymbol *symbol = nullptr;
    int status = JAM_GetSymbol(name, &symbol);
    if (status != JAM_SUCCESS)
        return status;
    if (symbol->type != JAM_SYM_BOOL_ARRAY && symbol->type != JAM_SYM_BOOL_CONST)
        return JAM_TYPE_MISMATCH;
    size_t close = JAM_MatchingBracket(text, open);
    if (close == std::string_view::npos)
        return JAM_SYNTAX_ERROR;
    int32_t first = 0, second = 0;
    status = JAM_EvalRange(symbol, text.substr(open + 1, close - open - 1), &first, &second);
    if (status != JAM_SUCCESS)
        return status;
    if (symbol->array == nullptr)
        return JAM_INTERNAL_ERROR;
    int64_t count = symbol->array->count;
    // A reversed range, first above second, passes here and is refused by JAM_CopyBits.
    if (first < 0 || first >= count || second < 0 || second >= count)
        return JAM_BOUNDS_ERROR;
    if (!JAM_Trim(text.substr(close + 1)).empty())
        return JAM_SYNTAX_ERROR;
    *operand = JamOperand{.symbol = symbol, .data = symbol->array->words, .first = first, .second = second};
    return JAM_SUCCESS;
}

// The shorter range sets the length: source 0..7 into target 4..6 copies min(8, 3) = 3 bits, 0 to
// 2 onto 4 to 6. Array sizes are unknown here, so both ranges must have been checked against them
// before.
int JAM_CopyBits(const uint32_t *source, int32_t sourceFirst, int32_t sourceSecond, uint32_t *target,
                 int32_t targetFirst, int32_t targetSecond)
{
    int64_t n = std::min(int64_t(sourceSecond) - sourceFirst + 1, int64_t(targetSecond) - targetFirst + 1);
    if (n < 1)
        return JAM_BOUNDS_ERROR;
    for (int64_t k = 0; k < n; ++k) {
        uint64_t s = uint64_t(sourceFirst + k), t = uint64_t(targetFirst + k);
        uint32_t bit = (source[s >> 5] >> (s & 31)) & 1;
        // Clears the target bit first, so that zeros are copied too and the neighbouring bits stay
        // as they are.
        target[t >> 5] = (target[t >> 5] & ~(1u << (t & 31))) | (bit << (t & 31));
    }
    return JAM_SUCCESS;
}
