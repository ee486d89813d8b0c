// State of the expression parser shared by its files (scanner, grammars,
// operators, function calls). Not for other folders.
// Sources: par_address.cpp, par_address_range.cpp, par_entry.cpp,
// par_func.cpp, par_grammar.cpp, par_levels.cpp, par_ops.cpp, par_range.cpp,
// par_scan.cpp, par_syntax.cpp.
#pragma once

#include "core/values/par.h"

#include <cstdint>

// Token codes.
enum : uint32_t {
    TK_NONE = 0,
    TK_END = 1,
    TK_BLANK = 2,
    TK_COMMA = 3,
    TK_SEMICOLON = 4,
    TK_LF = 5,
    TK_FUNCTION = 14,
    TK_PROGRAM = 15,
    TK_LINENO = 33,
    TK_NUMBERED_PATH = 34,
    TK_SYMBOL = 38,
    TK_PATH = 39,
    TK_QUESTION = 44,
    TK_BINARY = 45,
    TK_HEX = 46,
    TK_INTEGER = 47,
    TK_FLOAT = 48,
    TK_TIME = 49,
    TK_ASCII = 50,
    TK_STRING = 51,
    TK_LOR = 52,
    TK_LXOR = 53,
    TK_LAND = 54,
    TK_BOR = 55,
    TK_BXOR = 56,
    TK_BAND = 57,
    TK_LT = 58,
    TK_LE = 59,
    TK_EQ = 60,
    TK_NE = 61,
    TK_GE = 62,
    TK_GT = 63,
    TK_PLUS = 64,
    TK_MINUS = 65,
    TK_MUL = 66,
    TK_DIV = 67,
    TK_SHL = 68,
    TK_SHR = 69,
    TK_LNOT = 70,
    TK_BNOT = 71,
    TK_PLUSPLUS = 72,
    TK_RANGE = 73,
    TK_LPAREN = 74,
    TK_RPAREN = 75,
    TK_LBRACE = 76,
    TK_RBRACE = 77,
    TK_LBRACKET = 78,
    TK_RBRACKET = 79,
    TK_BITMASK_Y = 80,
    TK_BITMASK_X = 81,
    TK_PROGRAM_PATH = 82,
    TK_NAME_COLON = 83,
    TK_NUMBER_COLON = 85,
    TK_NUMBER_DOT = 87,
    TK_MOD = 88,
    TK_AT = 89,
    TK_FILE = 90,
    TK_FILE_PATH = 91,
    TK_PROGRAM_PATH2 = 93,
    TK_NUMBER_COLON3 = 94,
    TK_NUMBER_COLON2 = 95,
};

// The binary operator of a token, -1 for every other token.
constexpr int ParOpOf(uint32_t t)
{
    switch (t) {
    case TK_LOR: return PAR_OP_LOR;
    case TK_LXOR: return PAR_OP_LXOR;
    case TK_LAND: return PAR_OP_LAND;
    case TK_BOR: return PAR_OP_BOR;
    case TK_BXOR: return PAR_OP_BXOR;
    case TK_BAND: return PAR_OP_BAND;
    case TK_LT: return PAR_OP_LT;
    case TK_LE: return PAR_OP_LE;
    case TK_EQ: return PAR_OP_EQ;
    case TK_NE: return PAR_OP_NE;
    case TK_GE: return PAR_OP_GE;
    case TK_GT: return PAR_OP_GT;
    case TK_PLUS: return PAR_OP_ADD;
    case TK_MINUS: return PAR_OP_SUB;
    case TK_MUL: return PAR_OP_MUL;
    case TK_DIV: return PAR_OP_DIV;
    case TK_MOD: return PAR_OP_MOD;
    case TK_SHL: return PAR_OP_SHL;
    case TK_SHR: return PAR_OP_SHR;
    default: return -1;
    }
}

// The binary level of an operator token (PAR_Operators), -1 for every
// other token.
constexpr int ParLevelOf(uint32_t t)
{
    const int op = ParOpOf(t);
    return op < 0 ? -1 : PAR_OperatorLevel(ParOp(op));
}

constexpr size_t PAR_TOKEN_TEXT = 4096; // 4095 characters and a terminator

// The pass state, reset at the start of each pass.
struct ParPass {
    bool syntax;             // the syntax-check pass runs
    const char *start;       // start of the whole text
    const char *pos;         // scan position
    const char *tokStart;    // start of the current token
    uint32_t flags;
    uint32_t token;          // current token code
    bool exprStart;          // no operand or unary operator read yet
    bool rawText;            // the next token is a raw-text argument
    bool dotEndsNumber;      // a number followed by '.' is a bit address's byte
    bool bitAddressRead;     // the primary just read was a bit address
    uint32_t lfInStrings;
    uint32_t filename;       // s_filename_scanned code
    char tokenText[PAR_TOKEN_TEXT];
    int callDepth;           // nesting of function calls
};

extern ParPass g_par;

// Nesting beyond PAR_MAX_NESTING raises PAR error 270.
struct ParNestGuard {
    explicit ParNestGuard(const char *pos);
    ~ParNestGuard();
    ParNestGuard(const ParNestGuard &) = delete;
    ParNestGuard &operator=(const ParNestGuard &) = delete;
};

// Scanner (par_scan.cpp): reads the next token into g_par.token; literals
// write their value (evaluation pass) or their type bit (syntax pass) into
// PAR_Result.
void ParNextToken();
// True for the tokens that are literal values.
bool ParIsLiteralToken(uint32_t token);

// Pass state and errors (par_entry.cpp).
void PAR_ResetPass();
// Evaluation stack: push PAR_Result, pop into the twin or the result.
void PAR_PushResult();
void PAR_PopToTwin();
void PAR_PopToResult();
// Sets PAR_Result to an integer-kind value of the type code.
void ParSetInt(uint32_t code, int64_t v);
void ParSetBool(bool v);

// Typed operators (par_ops.cpp).
bool ParIsIntLike(uint32_t code);
// The stronger of two integer kinds.
uint32_t ParStronger(uint32_t left, uint32_t right);
// Float operand converted to an integer in -2^31..2^31-1 (low/high errors).
int64_t ParFloatToInt(const XFloat &f, uint32_t errLow, uint32_t errHigh, const char *pos);
bool PAR_CompareIntegers(uint32_t op, int64_t a, int64_t b);
bool PAR_CompareFloats(uint32_t op, const XFloat &a, const XFloat &b);
bool PAR_CompareStrings(uint32_t op, const char *a, const char *b);
bool PAR_CompareTimes(uint32_t op, int64_t a, int64_t b);
// Comparisons with a list (Range, or a Time as list): x op list, list op x,
// list op list.
bool PAR_CompareIntegerRange(uint32_t op, uint64_t x, const ParRange &r);
bool PAR_CompareRangeInteger(uint32_t op, const ParRange &r, uint64_t x);
bool PAR_CompareRanges(uint32_t op, const ParRange &a, const ParRange &b);
bool PAR_CompareTimeTimerange(uint32_t op, int64_t x, const ParTimeRange &r);
bool PAR_CompareTimerangeTime(uint32_t op, const ParTimeRange &r, int64_t x);
bool PAR_CompareTimeranges(uint32_t op, const ParTimeRange &a, const ParTimeRange &b);
// false when op is neither "==" nor "!=".
bool PAR_CompareBitmaskInteger(uint32_t op, const ParBitmask &m, uint64_t x, bool *result);
// String operators; they raise PAR error 266 at pos for a result over 4095.
void PAR_StringPlusString(ParResult *left, ParResult *right, const char *pos);
void PAR_StringPlusAscii(ParResult *left, ParResult *right, const char *pos);
void PAR_AsciiPlusString(ParResult *left, ParResult *right, const char *pos);
void PAR_StringShiftLeft(ParResult *r, uint64_t n);
void PAR_StringShiftRight(ParResult *r, uint64_t n);
// Ranges from integers, into r.
void PAR_MakeRange(ParResult *r, uint64_t from, uint64_t to);
void PAR_MakeRangeByLength(ParResult *r, uint64_t from, uint64_t n);
void ParSetRangeLength(ParResult *r);

// Range lists (par_range.cpp). The left list is a; the result goes to out
// (which may be a or b). Codes: 0 done, 1 empty result (intersection, xor)
// or the whole range (complement), 2 more bounds than a value holds.
void PAR_SortRanges(ParRange *r);
void PAR_MergeRanges(ParRange *r);
int PAR_UnionRanges(ParRange *out, const ParRange &a, const ParRange &b);
int PAR_IntersectRanges(ParRange *out, const ParRange &a, const ParRange &b);
int PAR_XorRanges(ParRange *out, const ParRange &a, const ParRange &b);
int PAR_ComplementRange(ParRange *out, const ParRange &a);
int PAR_ShiftRangeUp(ParRange *out, const ParRange &a, uint64_t n);
int PAR_ShiftRangeDown(ParRange *out, const ParRange &a, uint64_t n);

// Where a level's errors are raised: the left operand, the operator, the
// right operand.
struct ParPos {
    const char *left;
    const char *op;
    const char *right;
};

// The rules of one pass, applied by the level driver that both passes share
// (par_levels.cpp).
struct ParGrammar {
    // Combines the twin (left operand) and the result (right operand) at
    // binary level 0 (logical or) to 9 (shift), or PAR_RANGE_LEVEL.
    void (*combine)(int level, uint32_t op, const ParPos &p);
    // Applies a unary operator to the result.
    void (*unary)(uint32_t op, const char *opPos, const char *operand);
    // A primary that is no literal and no parenthesised or braced expression.
    void (*primary)();
};
constexpr int PAR_RANGE_LEVEL = 10;

// A full expression, and a primary alone.
void ParExpression(const ParGrammar &g);
void ParPrimary(const ParGrammar &g);

// The two passes' grammars.
extern const ParGrammar PAR_EvalGrammar;   // par_grammar.cpp
extern const ParGrammar PAR_SyntaxGrammar; // par_syntax.cpp

// Address forms (par_grammar.cpp, both passes): a name followed by ':' (an
// access class alone, applied to a value, before address parts or a bit
// address; or a segment name), the segment and bank parts of a literal and
// the offset after them (code: the class written before, else the generic
// class), and a bit address without a class (a byte number followed by '.'
// at the end of a range of bit addresses).
void ParNameColon();
void ParAddressParts(uint64_t code);
void ParBitAddressWithoutClass();
// True when the primary just read is a bit address (written as one, also
// inside parentheses): the '--' after it reads its end with the
// dot-ends-number flag on.
bool ParEndsWithBitAddress();
// The syntax pass's address parts after a segment or bank (par_syntax.cpp).
void ParSyntaxAddressParts();
// Walks a symbol path from its first token in the order both passes check
// (PAR errors 220, 221, 222, 436, 437); step takes each token and returns
// the next one. True for the quoted file-name forms.
bool ParWalkSymbolPath(uint32_t (*step)());

// Function calls (par_func.cpp): reads the arguments of the function whose
// name token was just scanned, calls it and leaves its result.
void ParCallFunction(const char *namePos);
void ParSyntaxCallFunction();

// ---- address operators (par_address.cpp) ----------------------------------
//
// Each returns 0 or the code its comment names; a non-zero code leaves the
// operands unchanged and the grammar raises the PAR error that belongs to it.

// True when the address holds a segment:offset value (type 5 without the
// "A" marker, types 7 and 135 in modes 1 and 3).
bool PAR_IsSegmentForm(const ParAddress &a);
// The offset by which an address is ordered: the 16-bit offset in
// segment:offset form (the segments being equal), 32 bits for the types
// below 128, 64 bits otherwise.
uint64_t PAR_OffsetKey(const ParAddress &a);
// Top of the offset space of the address's form (the record's highest
// offsets, 0xFFFF inside a segment, 0xFFFFFFFF for type 135 in modes 2, 7).
uint64_t PAR_OffsetTop(const ParAddress &a, const TargetAddressRecord &record);
// The address with its ordering offset replaced (the segment kept).
ParAddress PAR_WithKey(const ParAddress &a, uint64_t key);

// Comparison of two addresses or address lists (the elements of a single
// address: count 1): 1 different types, 2 type not implemented, 3 different
// access, 4 different space or segment.
int PAR_CompareAddressLists(uint32_t op, const ParAddress *a, int na, const ParAddress *b, int nb, bool *result);
// Address arithmetic: "+", "-", "*", "/", "%" (op is the token). Address
// with address: 1 division by zero, 2 different types, 3 type not
// implemented; for "-" *hex gets the distance and *isHex is set.
int PAR_Adr_Compute_Adr(uint32_t op, ParAddress *out, const ParAddress &a, const ParAddress &b, uint64_t *hex, bool *isHex);
// Address op integer and integer op address: 1 division by zero, 2 type not
// implemented.
int PAR_AddressOpInteger(uint32_t op, ParAddress *out, const ParAddress &a, uint64_t n);
int PAR_IntegerOpAddress(uint32_t op, ParAddress *out, uint64_t n, const ParAddress &a);
// a "--" b: 1 type not implemented, 2 different types, 4 end before start,
// 5 different space or segment.
int PAR_MakeAddressRangeToAddress(ParAddressRange *out, const ParAddress &a, const ParAddress &b);
// a "--" end offset: 1 not implemented, 2 end before start, 3 end above
// 0xFFFF in segment:offset form, 4 end above 0xFFFFFFFF (type 135, modes 2, 7).
int PAR_MakeAddressRangeToOffset(ParAddressRange *out, const ParAddress &a, uint64_t end);
// a "++" length: 1 not implemented, 2 end beyond the offset space.
int PAR_MakeAddressRangeByLength(ParAddressRange *out, const ParAddress &a, uint64_t length);
// "!" of one address: 2 type not implemented, 3 no target record.
int PAR_ComplementAddress(ParAddressRange *out, const ParAddress &a);

// Construction from the parts of a literal (the target record's type).
// Segment, offset: 1 segment above 0xFFFF, 2 offset above 0xFFFF in
// segment:offset form, 3 no segment form (internal), 4 segment of 16 or
// more ("A", type 143), 5 segment above 255 ("A", types 18, 66), 6 segment
// of 1024 or more ("A", type 15), 7 offset above 0xFFFFFFFF.
int PAR_Combine_Accessmode_Segment_Offset_To_Address(ParAddress *out, uint64_t code, uint64_t segment,
                                                     uint64_t offset);
// With a bank: 1 segment above 0xFFFF, 2 offset above 0xFFFF in
// segment:offset form, 3 a type other than 5, 7, 135, 4 bank above 0xFFFF,
// 5 offset above 0xFFFFFFFF.
int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(ParAddress *out, uint64_t code, uint64_t bank,
                                                            uint64_t segment, uint64_t offset);
// A number made an address: -1 type not implemented.
int PAR_MakeAddress(ParAddress *out, uint64_t code, uint64_t value);
// A Range made an address range: 1 type not implemented, 2 more than 40 bounds.
int PAR_MakeAddressRange(ParAddressRange *out, uint64_t code, const ParRange &range);
// New class for an address (count 1, range false) or every element of a
// list: 1 type not implemented.
int PAR_ReclassAddress(ParAddress *elements, int count, bool range, uint64_t code);

// ---- address ranges (par_address_range.cpp) ---------------------------------

// Copies the count and the elements in use (the count already checked).
inline void PAR_CopyAddressRange(ParAddressRange *to, const ParAddressRange &from)
{
    const int n = from.elnumber < 0 ? 0 : from.elnumber > PAR_ADDRESSES ? PAR_ADDRESSES : from.elnumber;
    to->elnumber = n;
    for (int i = 0; i < n; ++i)
        to->elemente[i] = from.elemente[i];
}

// Sort and merge of an address range; disagreeing elements raise the
// internal error.
void PAR_sort_AdrR(ParAddressRange *r);
void PAR_komp_AdrR(ParAddressRange *r);
// PAR error numbers the evaluation grammar raises (the message key is
// "##PAR_" and the number; tests pin the numbers as literals).
enum ParError : uint32_t {
    PAR_E_OR_RIGHT_BOOLEAN = 201,           // "||" after a Boolean: the right operand is not Boolean
    PAR_E_OR_RIGHT_RANGE = 202,             // "||" after a number or range: the right operand is neither
    PAR_E_OR_OPERANDS = 203,                // "||" of operands it does not take
    PAR_E_XOR_RIGHT_BOOLEAN = 204,          // "^^": as PAR_E_OR_RIGHT_BOOLEAN
    PAR_E_XOR_RIGHT_RANGE = 205,            // "^^": as PAR_E_OR_RIGHT_RANGE
    PAR_E_XOR_OPERANDS = 206,               // "^^": as PAR_E_OR_OPERANDS
    PAR_E_AND_RIGHT_BOOLEAN = 207,          // "&&": as PAR_E_OR_RIGHT_BOOLEAN
    PAR_E_AND_RIGHT_RANGE = 208,            // "&&": as PAR_E_OR_RIGHT_RANGE
    PAR_E_AND_OPERANDS = 209,               // "&&": as PAR_E_OR_OPERANDS
    PAR_E_BITOR_RIGHT = 210,                // "|": the right operand is no number or bit mask
    PAR_E_BITOR_LEFT = 211,                 // "|": the left operand is no number or bit mask
    PAR_E_BITXOR_RIGHT = 212,               // "^": the right operand is no number
    PAR_E_BITXOR_LEFT = 213,                // "^": the left operand is no number
    PAR_E_BITAND_RIGHT = 214,               // "&": the right operand is no number or bit mask
    PAR_E_BITAND_LEFT = 215,                // "&": the left operand is no number or bit mask
    PAR_E_COMPARE_TIME_RIGHT = 216,         // a time compared with no time
    PAR_E_COMPARE_NUMBER_RIGHT = 217,       // a float or range compared with what it cannot be
    PAR_E_COMPARE_STRING_RIGHT = 218,       // a string compared with no string
    PAR_E_SYMBOL_NOT_FOUND = 219,           // a symbol path the module does not know
    PAR_E_QUESTION_MARK = 220,              // "?" where an operand belongs
    PAR_E_TYPE_NOT_IMPLEMENTED = 224,       // an address of a type that is not implemented
    PAR_E_COMPARE_LEFT = 225,               // a left operand that nothing compares with
    PAR_E_ADD_NUMBER_RIGHT = 226,           // a number plus or minus what it cannot take
    PAR_E_ASCII_MINUS_STRING = 227,         // a character minus a string
    PAR_E_ADD_ASCII_RIGHT = 228,            // a character plus or minus what it cannot take
    PAR_E_ADD_FLOAT_RIGHT = 229,            // a float plus or minus what it cannot take
    PAR_E_STRING_MINUS = 230,               // a string minus a string or character
    PAR_E_ADD_STRING_RIGHT = 231,           // a string plus what it cannot take
    PAR_E_ADD_LEFT = 232,                   // a left operand that "+" and "-" do not take
    PAR_E_DIVISION_BY_ZERO = 233,           // division or remainder by zero
    PAR_E_MUL_ADDRESS_RIGHT = 234,          // an address times what it cannot take
    PAR_E_MOD_LEFT = 235,                   // a left operand that "%" does not take
    PAR_E_SHIFT_COUNT = 236,                // a shift count that is no number
    PAR_E_SHIFT_LEFT = 237,                 // a left operand that shifts do not take
    PAR_E_UNARY_BOOLEAN = 238,              // a Boolean under another operator than "!"
    PAR_E_UNARY_FLOAT = 240,                // a float under "!" or "~"
    PAR_E_UNARY_RANGE = 241,                // a range under another operator than "!"
    PAR_E_UNARY_OPERAND = 242,              // an operand that no unary operator takes
    PAR_E_RANGE_NUMBER_RIGHT = 243,         // a number range to what is no number
    PAR_E_RANGE_LEFT = 244,                 // a left operand that the range operators do not take
    PAR_E_RANGE_TO_RIGHT = 249,             // an address ".." what it cannot take
    PAR_E_RANGE_PAST_OFFSETS = 251,         // an address range by length past the end of the offsets
    PAR_E_OPERAND_EXPECTED = 253,           // something that cannot start an operand
    PAR_E_RANGE_LENGTH_RIGHT = 254,         // an address "++" what it cannot take
    PAR_E_RANGE_END_BEFORE_START = 255,     // an address range that ends before it starts
    PAR_E_CLASS_ALONE = 269,                // an access class alone after the start of the expression
    PAR_E_ADDRESS_TYPES = 278,              // addresses of different types
    PAR_E_TARGET_TYPE = 279,                // an address in a target type that is not implemented
    PAR_E_NO_CLASSES = 280,                 // a target without access classes
    PAR_E_RANGE_OPERATION = 283,            // a range operation failed
    PAR_E_TIMERANGE_RIGHT = 292,            // a time range to what is no time
    PAR_E_NO_SPACES = 293,                  // segment or space parts on a target without them
    PAR_E_CLASS_ON_TYPE = 294,              // an access class on a value of a type it does not take
    PAR_E_ACCESS_DIFFERS = 295,             // addresses of different access classes
    PAR_E_CLASS_ON_OPERAND = 296,           // an access class on an operand it does not take
    PAR_E_CLASS_RANGE_BOUNDS = 297,         // a class on a range with more bounds than an address range holds
    PAR_E_ADDRESS_RANGE_TYPES = 301,        // address ranges of different types
    PAR_E_RANGE_END_ABOVE_16 = 302,         // an end offset above 0xFFFF in segment:offset form
    PAR_E_ADD_ADDRESS_RIGHT = 303,          // an address plus or minus what it cannot take
    PAR_E_FLOAT_TOO_LARGE = 304,            // a float too large for an integer
    PAR_E_FLOAT_TOO_SMALL = 305,            // a float too small for an integer
    PAR_E_FLOAT_NOT_INTEGER = 306,          // a float that cannot stand for an integer here
    PAR_E_COMPARE_ADDRESS_RIGHT = 307,      // an address compared with no address
    PAR_E_TIMERANGE_NEGATIVE = 311,         // a time range with a negative bound
    PAR_E_TIMERANGE_OVERFLOW = 312,         // a time range by length past the largest time
    PAR_E_RANGE_TOO_MANY = 313,             // a range of more than PAR_RANGE_MAX_BOUNDS bounds
    PAR_E_ADDRESS_COMPLEMENT = 315,         // the complement of an address failed
    PAR_E_COMPLEMENT_NO_TARGET = 316,       // the complement of an address without a target
    PAR_E_UNARY_ADDRESS = 317,              // an address under another operator than "!"
    PAR_E_ADDRESS_RANGE_EMPTY = 318,        // an address-range operation with an empty result
    PAR_E_ADDRESS_RANGE_FAILED = 319,       // an address-range operation on a type not implemented
    PAR_E_RANGE_COMPLEMENT_NO_TARGET = 320, // the complement of an address range without a target
    PAR_E_ADDRESS_RANGE_TOO_MANY = 321,     // an address range of more than PAR_ADDRESSES elements
    PAR_E_UNARY_ADDRESS_RANGE = 322,        // an address range under another operator than "!"
    PAR_E_OR_RIGHT_ADDRESS = 326,           // "||" of an address and no address
    PAR_E_OR_ADDRESS_TARGET = 327,          // "||" of addresses of a type not implemented
    PAR_E_WORD_TOO_LONG = 329,              // a symbol path longer than its buffer
    PAR_E_XOR_RIGHT_ADDRESS = 333,          // "^^" of an address and no address
    PAR_E_AND_RIGHT_ADDRESS = 337,          // "&&" of an address and no address
    PAR_E_UNARY_TIME = 338,                 // a time under "!" or "~"
    PAR_E_CLASS_NO_E = 339,                 // a class that cannot take the E marker
    PAR_E_SPACE_DIFFERS = 342,              // addresses in different spaces or segments
    PAR_E_MARK_A_PARTS = 349,               // bank or segment parts after an A-marked class
    PAR_E_NO_TARGET = 358,                  // an address without a target
    PAR_E_SEGMENT_ABOVE_16 = 359,           // a segment above 0xFFFF
    PAR_E_OFFSET_ABOVE_16 = 360,            // an offset above 0xFFFF in segment:offset form
    PAR_E_INVALID_ADDRESS = 362,            // an address written in a form that is none
    PAR_E_SEGMENT_UNKNOWN = 363,            // a segment name the module does not know
    PAR_E_MARK_A_HERE = 366,                // the A marker where it cannot be applied
    PAR_E_CLASS_NO_A = 367,                 // a class that cannot take the A marker
    PAR_E_MARK_E_HERE = 368,                // the E marker where it cannot be applied
    PAR_E_ADD_TIME_RIGHT = 370,             // a time plus or minus no time
    PAR_E_TIME_OVERFLOW = 372,              // a time sum or difference past the largest time
    PAR_E_BIT_CLASS_FORM = 373,             // a bit class not followed by a byte number and "."
    PAR_E_BIT_BYTE_TOO_LARGE = 374,         // a bit address byte number above PAR_BIT_BYTE_MAX
    PAR_E_BIT_NUMBER_EXPECTED = 375,        // no bit number after the "." of a bit address
    PAR_E_BIT_NUMBER_TOO_LARGE = 376,       // a bit number above PAR_BIT_NUMBER_MAX
    PAR_E_ADDRESS_INTERNAL = 377,           // the address combination failed inside
    PAR_E_BANK_ABOVE_16 = 379,              // a bank number above 0xFFFF
    PAR_E_NO_BANKS = 380,                   // a bank part on a target without banks
    PAR_E_BITMASK_COMPARE = 388,            // a bit mask under another comparison than "==" or "!="
    PAR_E_COMPARE_RIGHT = 389,              // a right operand that nothing compares with
    PAR_E_COMPARE_BITMASK_RIGHT = 390,      // a bit mask compared with no number
    PAR_E_MARK_A_SEGMENT_16 = 399,          // with the A marker, a segment of 16 or more
    PAR_E_TIME_MOD = 400,                   // a time under "%"
    PAR_E_TIME_TIMES_TIME = 401,            // a time times a time
    PAR_E_MUL_TIME_RIGHT = 402,             // a time times what it cannot take
    PAR_E_DIV_TIME_RIGHT = 403,             // a time divided by what it cannot take
    PAR_E_DIVIDED_BY_TIME = 404,            // a number divided by a time
    PAR_E_MUL_RIGHT = 405,                  // a number times what it cannot take
    PAR_E_DIV_RIGHT = 406,                  // a number divided by what it cannot take
    PAR_E_MUL_LEFT = 407,                   // a left operand that "*" and "/" do not take
    PAR_E_BOOLEAN_COMPARE = 408,            // Booleans under another comparison than "==" or "!="
    PAR_E_COMPARE_BOOLEAN_RIGHT = 409,      // a Boolean compared with no Boolean
    PAR_E_MARK_A_SEGMENT_256 = 439,         // with the A marker, a segment above 255
    PAR_E_MARK_A_SEGMENT_1024 = 440,        // with the A marker, a segment of 1024 or more
    PAR_E_OFFSET_ABOVE_32 = 442,            // an offset above 0xFFFFFFFF
    PAR_E_RANGE_END_ABOVE_32 = 443,         // an end offset above 0xFFFFFFFF in this mode
    PAR_E_NO_MACHINES = 446,                // a machine number on a target without them
    PAR_E_SPACE_NUMBER = 447,               // an explicit space number
};

// The result of a set operation on address ranges.
enum class ParSetResult : uint8_t {
    Done,
    Empty,          // the result would have no element
    TooMany,        // the result would have more than PAR_ADDRESSES elements
    NotImplemented, // the operands' address type is not implemented
    Types,          // the operands have different address types
    Access,         // the operands have different access classes
    Space,          // the operands lie in different spaces or segments
    NoTarget,       // no target record to complement in
};
// "||": Done, TooMany, NotImplemented, Types, Access or Space.
ParSetResult PAR_UnionAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b);
// "&&": Done, Empty, NotImplemented, Types, Access or Space.
ParSetResult PAR_IntersectAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b);
// "^^", the union without the intersection: any result of the three steps.
ParSetResult PAR_XorAddressRanges(ParAddressRange *out, const ParAddressRange &a, const ParAddressRange &b);
// "!": Done, Empty, NotImplemented, NoTarget or TooMany.
ParSetResult PAR_ComplementAddressRange(ParAddressRange *out, const ParAddressRange &a);
