// The STAPL byte-code player: a stack machine over 64-bit values that runs
// .jbc files through its own instance of the JTAG layer.
//
// The file is outside input: every offset, count and index read from it is
// checked against the file or its table before use, sizes are 64-bit, and
// the procedure chain walk is bounded by the number of procedures.
//
// Symbol entry, 11 bytes (version 0) or 13 (version 1):
//   v0: attr | name offset u16 | value u32 | size u32
//   v1: attr | (4 bytes not read) | value u32 | size u32
// Action entry (v1), 12 bytes: name offset | (not read) | first procedure
// Procedure entry (v1), 13 bytes: name offset | next | attr | code offset
#include "jtag/jbc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Execute tests this after an instruction has succeeded. With a budget of 5 the sixth instruction
// still takes effect, then the run stops with JAM_USER_ABORT and reports the position of that
// sixth instruction.
uint64_t JBC_TestInstructionBudget = 0;

namespace {

// Attribute bits of a symbol.
enum : uint8_t {
    // OP_LOAD_INT_ELEMENT reads an integer array from memory only when this bit is set and
    // ATTR_INITIALISED is clear. Writable and Resize therefore set it when they give such an array
    // a memory block.
    ATTR_INT_IN_MEMORY = 0x01,
    ATTR_COMPRESSED = 0x02,
    ATTR_INITIALISED = 0x04,
    ATTR_ARRAY = 0x08,
    ATTR_INTEGER = 0x10,
    // Set by the player wherever it fills Symbol::owned. SetUpSymbols masks this bit out of the
    // attribute byte read from the file, so a file cannot set it.
    ATTR_OWNED = 0x80,
};

// Procedure entries (version 1): size and field offsets.
constexpr uint64_t kProcEntrySize = 13;
constexpr uint64_t kProcNextAt = 4;  // u32: index of the next procedure of the chain, 0 = end
constexpr uint64_t kProcAttrAt = 8;  // attribute byte, the flag in its two low bits
constexpr uint64_t kProcCodeAt = 9;  // u32: code offset of the procedure

// Opcodes. The top two bits of an opcode give its number of 32-bit operands
// (k, k1, k2, k3); the stack effect of each is written in Player::Step.
enum Opcode : uint8_t {
    // No operands.
    OP_NOP = 0x00,
    OP_DUP = 0x01,
    OP_SWAP = 0x02,
    OP_ADD = 0x03,
    OP_SUB = 0x04,
    OP_MUL = 0x05,
    OP_DIV = 0x06,
    OP_MOD = 0x07,
    OP_SHL = 0x08,
    OP_SHR = 0x09,
    OP_NOT = 0x0A,
    OP_AND = 0x0B,
    OP_OR = 0x0C,
    OP_XOR = 0x0D,
    OP_LOGICAL_NOT = 0x0E,
    OP_GREATER = 0x0F,
    OP_LESS = 0x10,
    OP_RETURN = 0x11,
    OP_MASKED_EQUAL = 0x12,
    OP_PRINT_INT = 0x13,
    OP_PRINT_FLUSH = 0x14,
    OP_DR_SCAN_VALUE = 0x15,
    OP_DR_SCAN_VALUE_CAPTURE = 0x16,
    OP_IR_SCAN_VALUE = 0x17,
    OP_IR_SCAN_VALUE_CAPTURE = 0x18,
    // 0x1C to 0x23 in pairs: DR pre, DR post, IR pre, IR post padding, of
    // one bits and of the bits of a value.
    OP_DR_PRE_ONES = 0x1C,
    OP_DR_PRE_VALUE = 0x1D,
    OP_DR_POST_ONES = 0x1E,
    OP_DR_POST_VALUE = 0x1F,
    OP_IR_PRE_ONES = 0x20,
    OP_IR_PRE_VALUE = 0x21,
    OP_IR_POST_ONES = 0x22,
    OP_IR_POST_VALUE = 0x23,
    OP_PRINT_CHAR = 0x24,
    OP_EXIT = 0x25,
    OP_EQUAL = 0x26,
    OP_DROP = 0x27,
    OP_ABS = 0x2C,
    OP_SHUFFLE = 0x2D,
    OP_PUSH_ZERO = 0x2F,
    // One operand.
    OP_PUSH_CONSTANT = 0x40,
    OP_PUSH_SYMBOL = 0x41,
    OP_JUMP = 0x42,
    OP_CALL = 0x43,
    OP_LOOP_END = 0x44,
    OP_PRINT_STRING = 0x45,
    OP_GOTO_STATE = 0x47,
    OP_GOTO_STATE_TOO = 0x48, // the same as OP_GOTO_STATE
    OP_IR_STOP = 0x49,
    OP_DR_STOP = 0x4A,
    OP_SWAP_BELOW = 0x4B,
    OP_COPY_BELOW = 0x4C,
    OP_STORE_SYMBOL = 0x4D,
    OP_STORE_INT_ELEMENT = 0x4E,
    OP_STORE_BOOL_RANGE = 0x4F,
    OP_JUMP_IF_ZERO = 0x50,
    OP_DR_SCAN_ARRAY = 0x51,
    OP_IR_SCAN_ARRAY = 0x52,
    // 0x53 to 0x56: DR pre, DR post, IR pre, IR post padding from an array.
    OP_DR_PRE_ARRAY = 0x53,
    OP_DR_POST_ARRAY = 0x54,
    OP_IR_PRE_ARRAY = 0x55,
    OP_IR_POST_ARRAY = 0x56,
    OP_EXPORT_INT = 0x57,
    OP_LOAD_INT_ELEMENT = 0x58,
    OP_LOAD_BOOL_RANGE = 0x59,
    OP_RESIZE_ARRAY = 0x5A,
    OP_EXPORT_BOOL_RANGE = 0x5C,
    // Two operands.
    OP_COPY_BOOL_RANGE = 0x80,
    OP_DR_SCAN_ARRAY_CAPTURE = 0x82,
    OP_IR_SCAN_ARRAY_CAPTURE = 0x83,
    OP_WAIT = 0x84,
    // Three operands.
    OP_COMPARE_MASKED = 0xC0,
};

// The padding setters in the order of the padding opcodes: DR pre, DR
// post, IR pre, IR post.
using PaddingSetter = int (*)(uint32_t, uint64_t, const uint8_t *);
// Indexed by opcode arithmetic in Step and Padding, so the order here must stay in step with both
// runs of padding opcodes.
constexpr PaddingSetter kPaddingSetters[] = {JBC_SetDrPre, JBC_SetDrPost, JBC_SetIrPre, JBC_SetIrPost};

// Procedure flag bits beside the attribute's two low bits.
enum : uint8_t {
    // SelectStart sets these from the defines and NextRunnable reads them. When a procedure is
    // named twice, once with a non-zero value and once with zero, both bits are set and the
    // enabled one wins.
    PROC_ENABLED = 0x80,
    PROC_DISABLED = 0x40,
};

// One entry of the symbol table as the running program sees it. At most one of memory and file is
// non-null, and memory points into owned, so the two must be replaced together. Both are null for
// scalars and for uninitialised arrays of no elements, which is harmless only because the range
// checks let no element of an empty array through.
struct Symbol {
    int64_t value = 0;             // scalars
    uint64_t size = 0;             // array elements
    uint8_t attr = 0;
    JamBlock owned;                // data the player allocated
    uint8_t *memory = nullptr;     // array data in memory (owned)
    const uint8_t *file = nullptr; // initialised array data still in the file
};

// Offsets count from the file start. For version 0 the action and procedure fields stay 0, so code
// that uses them must test the version first.
struct Header {
    int version = 0;
    uint32_t actionTable = 0, procTable = 0, stringTable = 0, symbolTable = 0;
    uint32_t dataSection = 0, codeStart = 0, codeEnd = 0;
    uint32_t actions = 0, procedures = 0, symbols = 0;
};

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 00 00 01 02 give 258.
uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Bits are numbered from the low end of each byte: bit 10 is bit 2 of byte 1. SetBitOf uses the
// same order. Neither checks a range, so callers use BitRange first.
int BitOf(const uint8_t *bytes, uint64_t i) { return (bytes[i >> 3] >> (i & 7)) & 1; }

void SetBitOf(uint8_t *bytes, uint64_t i, int bit)
{
    uint8_t mask = uint8_t(1u << (i & 7));
    bytes[i >> 3] = uint8_t(bit ? bytes[i >> 3] | mask : bytes[i >> 3] & ~mask);
}

// Folds only the ASCII letters a to z, independent of the locale. The lengths are passed in
// because the texts come both from std::string and from the file's string table.
bool EqualNoCase(const char *a, size_t an, const char *b, size_t bn)
{
    if (an != bn)
        return false;
    for (size_t i = 0; i < an; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A Define entry NAME=value split up; digits = the run of decimal digits
// after the '=' (empty when there are none).
struct Define {
    std::string name;
    std::string digits;
};

// Entries without '=' are dropped, and a null list gives an empty result. Digits stop at the first
// other character: "N=12ab" keeps "12", "N=0x10" keeps "0" and "N=-5" keeps none, which counts as
// no number.
std::vector<Define> SplitDefines(const char *const *list)
{
    std::vector<Define> out;
    for (; list != nullptr && *list != nullptr; ++list) {
        const char *text = *list;
        const char *eq = std::strchr(text, '=');
        if (eq == nullptr)
            continue;
        Define d{std::string(text, size_t(eq - text)), {}};
        for (const char *p = eq + 1; *p >= '0' && *p <= '9'; ++p)
            d.digits.push_back(*p);
        out.push_back(std::move(d));
    }
    return out;
}

// An empty text gives 0, so callers that must tell "no number" from zero test digits.empty()
// first. A value too large for 64 bits wraps.
uint64_t DecimalValue(const std::string &digits)
{
    uint64_t v = 0;
    for (char c : digits)
        v = v * 10 + uint64_t(c - '0');
    return v;
}

// Holds the state of one run. Run checks the header, builds the symbols, picks the first
// instruction through SelectStart and hands over to Execute, which decodes instructions and passes
// them to Step one at a time. The methods report a JAM_ status, and the first failure ends the
// run, so a failing step need not restore the stack. The file bytes are borrowed and must outlive
// the player.
class Player {
public:
    Player(const uint8_t *file, size_t size) : f_(file), size_(size) {}

    int Run(uint8_t *workspace, uint32_t workspaceSize, const char *action, const char *const *initList,
            int32_t *errorPosition, int32_t *exitCode, int *format);

private:
    int ReadHeader();
    int SetUpSymbols();
    void ApplyDefinesV0(const std::vector<Define> &defines);
    int SelectStart(const char *action, const std::vector<Define> &defines);
    // Next procedure of the chain from index (inclusive) that is not skipped;
    // -1 when none is left; status 11 on a chain that does not end.
    int NextRunnable(uint64_t index, int64_t &found);
    int Execute();
    int Step(uint8_t op, const uint32_t *k, uint64_t next);

    // The length is compared with what remains after the offset rather than added to it, so large
    // values cannot wrap round. An empty range at the very end of the file is accepted.
    bool InFile(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Procedure entry i (below h_.procedures, checked by ReadHeader) and
    // its chain link and code offset.
    const uint8_t *ProcEntry(uint64_t i) const { return f_ + h_.procTable + i * kProcEntrySize; }
    uint32_t ProcNext(uint64_t i) const { return Be32(ProcEntry(i) + kProcNextAt); }
    uint32_t ProcCode(uint64_t i) const { return Be32(ProcEntry(i) + kProcCodeAt); }
    // The text at string k, null when it does not end inside the file.
    const char *String(uint64_t k) const;
    int Jump(uint64_t codeOffset);

    // Stack.
    bool Need(int n) const { return sp_ >= n; }
    int Push(int64_t v)
    {
        if (sp_ >= JBC_STACK_SIZE)
            return JAM_STACK_OVERFLOW;
        stack_[sp_++] = v;
        return JAM_SUCCESS;
    }
    // Does not test for an empty stack: the caller must have established the number of entries
    // with Need or its counterpart in Step.
    int64_t Pop() { return stack_[--sp_]; }
    // A bit range from the stack: version 0 a start and a count, version 1
    // "lo hi" (count hi - lo + 1, below 1 when lo > hi). OP_STORE_BOOL_RANGE
    // and OP_LOAD_BOOL_RANGE have the count or hi on top, the paddings from
    // an array the start or lo.
    enum class RangeTop { Count, Start };
    void PopBitRange(int64_t &n, int64_t &start, RangeTop order = RangeTop::Count)
    {
        // Both entries are cut to 32 bits and then held in signed 64-bit values, so start is not
        // negative and a backward range shows as n below 1 instead of wrapping. In version 1, lo 4
        // and hi 7 give n = 4, while lo 5 and hi 3 give n = -1. Callers must reject such an n
        // before converting it to unsigned.
        int64_t top = uint32_t(Pop()), below = uint32_t(Pop());
        int64_t countOrHi = order == RangeTop::Count ? top : below;
        start = order == RangeTop::Count ? below : top;
        n = h_.version == 0 ? countOrHi : countOrHi - start + 1;
    }
    // Gives a reference into the stack, 0 being the topmost entry. The caller must have checked
    // that at least below + 1 entries exist.
    int64_t &Top(int below = 0) { return stack_[sp_ - 1 - below]; }

    // Arrays.
    Symbol *BoolArray(uint32_t k);
    Symbol *IntArray(uint32_t k);
    const uint8_t *BoolBits(const Symbol &s) const { return s.memory != nullptr ? s.memory : s.file; }
    // Written as a subtraction to avoid overflow, like InFile. A range with n = 0 passes when
    // start is at most the size, so operations that need at least one bit test n themselves.
    bool BitRange(const Symbol &s, uint64_t start, uint64_t n) const { return start <= s.size && n <= s.size - start; }
    // Makes an array writable (copy on write in version 1).
    int Writable(Symbol &s);
    // Grows an array only; the data it had is not carried over.
    int Resize(Symbol &s, uint64_t n);
    int Scan(uint32_t k, bool ir);
    int CaptureScan(const uint32_t *k, bool ir);
    int Padding(uint8_t op, uint32_t k);
    int CopyBits(const uint32_t *k);
    int Compare(const uint32_t *k);
    int Export(uint32_t stringIndex, int32_t value);
    void Print(const char *text, size_t n);

    const uint8_t *f_;
    size_t size_;
    Header h_;
    std::vector<Symbol> sym_;
    std::vector<uint8_t> procFlags_;
    int64_t stack_[JBC_STACK_SIZE] = {};
    int sp_ = 0;
    uint64_t pc_ = 0;        // file offset of the next instruction
    int64_t proc_ = -1;      // current procedure (version 1)
    int32_t exitCode_ = 0;
    bool ended_ = false;
    uint64_t errorAt_ = UINT64_MAX;  // file offset of the failing instruction
    std::string print_;
};

// Checks the header once so that later code can index the tables without further tests. The magic
// and version are read first, because the version decides how long the header is.
int Player::ReadHeader()
{
    if (size_ < 4 || std::memcmp(f_, "JAM", 3) != 0 || f_[3] > 1)
        return JAM_IO_ERROR;
    h_.version = f_[3];
    // The last field read is at offset 48 in version 0 and at 64 in version 1, and each is four
    // bytes long, hence 52 and 68.
    if (!InFile(0, h_.version == 0 ? 52 : 68))
        return JAM_IO_ERROR;
    auto at = [this](size_t o) { return Be32(f_ + o); };
    if (h_.version == 0) {
        h_.stringTable = at(4);
        h_.symbolTable = at(16);
        h_.dataSection = at(20);
        h_.codeStart = at(24);
        h_.codeEnd = at(28);
        h_.symbols = at(48);
    } else {
        h_.actionTable = at(4);
        h_.procTable = at(8);
        h_.stringTable = at(12);
        h_.symbolTable = at(24);
        h_.dataSection = at(28);
        h_.codeStart = at(32);
        h_.codeEnd = at(36);
        h_.actions = at(48);
        h_.procedures = at(52);
        h_.symbols = at(64);
    }
    uint64_t entry = h_.version == 0 ? 11 : 13;
    // Counts are widened before the multiplication, so a huge count fails the range test instead
    // of wrapping to a small table. That codeStart does not exceed codeEnd matters later:
    // OP_RETURN subtracts them as unsigned values. For the data section only the start is checked
    // here; SetUpSymbols checks each array's own range.
    bool sound = h_.codeStart <= h_.codeEnd && h_.codeEnd <= size_ && h_.stringTable <= size_ &&
                 h_.dataSection <= size_ && InFile(h_.symbolTable, uint64_t(h_.symbols) * entry);
    if (h_.version == 1)
        sound = sound && InFile(h_.actionTable, uint64_t(h_.actions) * 12) &&
                InFile(h_.procTable, uint64_t(h_.procedures) * kProcEntrySize);
    return sound ? JAM_SUCCESS : JAM_IO_ERROR;
}

// Looking for the terminator within the file is what allows callers to use strlen on the result
// and to pass it on as a C string.
const char *Player::String(uint64_t k) const
{
    uint64_t at = uint64_t(h_.stringTable) + k;
    if (at >= size_ || std::memchr(f_ + at, 0, size_ - at) == nullptr)
        return nullptr;
    return reinterpret_cast<const char *>(f_ + at);
}

// Turns each table entry into a Symbol, choosing by the attribute bits whether it is a scalar,
// data left in the file, data to expand or fresh zeroed memory. Initialised arrays that are not
// expanded stay in the file and are copied only when first written, see Writable.
int Player::SetUpSymbols()
{
    sym_.resize(h_.symbols);
    uint64_t entry = h_.version == 0 ? 11 : 13;
    for (uint32_t i = 0; i < h_.symbols; ++i) {
        const uint8_t *e = f_ + h_.symbolTable + i * entry;
        Symbol &s = sym_[i];
        s.attr = e[0] & 0x7F;
        uint32_t value = Be32(e + (h_.version == 0 ? 3 : 5));
        uint32_t size = Be32(e + (h_.version == 0 ? 7 : 9));
        uint8_t kind = s.attr & (ATTR_COMPRESSED | ATTR_INITIALISED | ATTR_ARRAY | ATTR_INTEGER);
        uint64_t data = uint64_t(h_.dataSection) + value;
        s.size = size;
        // For an initialised scalar the value field is the value itself. For initialised arrays
        // the same field is an offset into the data section, and for uninitialised arrays it is
        // not used.
        if ((kind & (ATTR_INITIALISED | ATTR_ARRAY)) == ATTR_INITIALISED) {
            s.value = value;
            s.size = 0;
        } else if (kind == (ATTR_COMPRESSED | ATTR_INITIALISED | ATTR_ARRAY)) {
            if (!InFile(data, size) || size < 4)
                return JAM_IO_ERROR;
            // The first four bytes of the compressed data give the expanded length in bytes, low
            // byte first, unlike the big-endian fields of the file. The size field of the entry is
            // the compressed length here, and the element count follows from the expansion: 100
            // bytes give 800 bits.
            const uint8_t *in = f_ + data;
            uint64_t expanded = uint64_t(in[0]) | uint64_t(in[1]) << 8 | uint64_t(in[2]) << 16 | uint64_t(in[3]) << 24;
            // Refused before anything is allocated: no stream of this size
            // can give so many bytes.
            if (expanded > JAM_MaxExpandedLength(size))
                return JAM_IO_ERROR;
            // At least one byte is requested so that a null block can only mean that memory ran
            // out. A stated length of 0 then passes the test below, as JBC_Uncompress returns 0
            // for it.
            s.owned = JAM_AllocBlock(size_t(std::max<uint64_t>(expanded, 1)));
            if (!s.owned)
                return JAM_OUT_OF_MEMORY;
            if (JBC_Uncompress(in, size, s.owned.get(), size_t(expanded), h_.version) != int64_t(expanded))
                return JAM_IO_ERROR;
            // ATTR_INITIALISED stays set and file stays null. Writable therefore refuses this
            // array, and it remains read-only unless Resize replaces its data.
            s.memory = s.owned.get();
            s.size = expanded * 8;
            s.attr |= ATTR_OWNED;
        } else if (kind == (ATTR_INITIALISED | ATTR_ARRAY)) {
            if (!InFile(data, (uint64_t(size) + 7) / 8))
                return JAM_IO_ERROR;
            s.file = f_ + data;
        } else if ((kind & (ATTR_INITIALISED | ATTR_ARRAY | ATTR_INTEGER)) ==
                   (ATTR_INITIALISED | ATTR_ARRAY | ATTR_INTEGER)) {
            if (!InFile(data, uint64_t(size) * 4))
                return JAM_IO_ERROR;
            s.file = f_ + data;
        } else if ((kind & (ATTR_INITIALISED | ATTR_ARRAY)) == ATTR_ARRAY) {
            if (size != 0) {
                // One bit per Boolean element, rounded up to whole bytes, so 9 elements take 2
                // bytes. The sum is done in 64 bits because a size near the 32-bit limit would
                // wrap when 7 is added.
                uint64_t bytes = (s.attr & ATTR_INTEGER) ? uint64_t(size) * 4 : (uint64_t(size) + 7) / 8;
                s.owned = JAM_AllocBlock(size_t(bytes));
                if (!s.owned)
                    return JAM_OUT_OF_MEMORY;
                std::memset(s.owned.get(), 0, size_t(bytes));
                s.memory = s.owned.get();
                s.attr |= ATTR_OWNED;
            }
        } else {
            // An uninitialised scalar starts at 0. Its size is cleared so that
            // OP_LOAD_INT_ELEMENT, which looks symbols up without regard to kind, fails its index
            // test on a scalar.
            s.size = 0;
        }
    }
    return JAM_SUCCESS;
}

// Must follow SetUpSymbols, since it overwrites the values set there. Names match without regard
// to case, and when several defines name the same symbol the last one counts. Arrays, and defines
// without digits, are passed over.
void Player::ApplyDefinesV0(const std::vector<Define> &defines)
{
    for (uint32_t i = 0; i < h_.symbols; ++i) {
        Symbol &s = sym_[i];
        if (s.attr & ATTR_ARRAY)
            continue;
        const uint8_t *e = f_ + h_.symbolTable + i * 11;
        const char *name = String(uint32_t(e[1]) << 8 | e[2]);
        if (name == nullptr)
            continue;
        for (const Define &d : defines)
            if (!d.digits.empty() && EqualNoCase(d.name.data(), d.name.size(), name, std::strlen(name)))
                s.value = int64_t(DecimalValue(d.digits));
    }
}

// Index 0 is a real procedure when the search starts there, but as a link it marks the end of the
// chain. The loop condition makes this distinction through steps == 0. A chain 0, 2, 0 with both
// procedures skipped thus ends normally, with found at -1 and JAM_SUCCESS.
int Player::NextRunnable(uint64_t index, int64_t &found)
{
    found = -1;
    // A chain that does not end within as many steps as there are
    // procedures runs in a circle: the file is broken.
    for (uint64_t steps = 0; index != 0 || steps == 0; ++steps) {
        if (steps >= h_.procedures || index >= h_.procedures)
            return JAM_BOUNDS_ERROR;
        uint8_t flag = procFlags_[index];
        // A flag of exactly 1 is skipped, so such a procedure needs PROC_ENABLED to run. Flags 2
        // and 3 run unless they carry PROC_DISABLED alone, and flag 0 runs in every case. For
        // example 0x81 runs, 0x42 is skipped and 0xC2 runs.
        bool skipped = flag == 1 || (flag & (PROC_ENABLED | PROC_DISABLED)) == PROC_DISABLED;
        if (!skipped) {
            found = int64_t(index);
            return JAM_SUCCESS;
        }
        index = ProcNext(index);
    }
    return JAM_SUCCESS;
}

// Sets the first instruction. Version 0 has a single entry at the start of the code and ignores
// the action name. Version 1 looks up the action, case ignored, takes the first match and enters
// the first runnable procedure of its chain.
int Player::SelectStart(const char *action, const std::vector<Define> &defines)
{
    if (h_.version == 0) {
        pc_ = h_.codeStart;
        return JAM_SUCCESS;
    }
    // The flags of all procedures are worked out before the action is chosen, because NextRunnable
    // needs them now and again whenever OP_RETURN moves on to the next procedure. Defines affect
    // only procedures whose low attribute bits are not 0. A matching define without digits counts
    // as zero and disables.
    for (uint32_t p = 0; p < h_.procedures; ++p) {
        const uint8_t *e = ProcEntry(p);
        uint8_t flag = e[kProcAttrAt] & 3;
        if (flag != 0) {
            const char *name = String(Be32(e));
            for (const Define &d : defines)
                if (name != nullptr && EqualNoCase(d.name.data(), d.name.size(), name, std::strlen(name)))
                    flag |= (!d.digits.empty() && DecimalValue(d.digits) != 0) ? PROC_ENABLED : PROC_DISABLED;
        }
        procFlags_[p] = flag;
    }
    if (action == nullptr || action[0] == '\0')
        return JAM_ACTION_NOT_FOUND;
    for (uint32_t a = 0; a < h_.actions; ++a) {
        const uint8_t *e = f_ + h_.actionTable + uint64_t(a) * 12;
        const char *name = String(Be32(e));
        if (name == nullptr || !EqualNoCase(name, std::strlen(name), action, std::strlen(action)))
            continue;
        uint32_t first = Be32(e + 8);
        if (first >= h_.procedures)
            return JAM_BOUNDS_ERROR;
        int64_t found;
        int status = NextRunnable(first, found);
        if (status != JAM_SUCCESS)
            return status;
        // An action whose procedures are all skipped is a success with nothing to do: setting
        // ended_ keeps Execute from running any instruction, and the exit code stays 0.
        if (found < 0) {
            ended_ = true;
            return JAM_SUCCESS;
        }
        proc_ = found;
        return Jump(ProcCode(uint64_t(found)));
    }
    return JAM_ACTION_NOT_FOUND;
}

// All changes of control after the start go through here, so the target test and the break poll
// need no repeating elsewhere. Offsets count from the code section start, and one equal to the
// section's length is refused.
int Player::Jump(uint64_t codeOffset)
{
    // Jumps are where a looping program can be stopped.
    if (JAM_PollBreak())
        return JAM_USER_ABORT;
    uint64_t target = uint64_t(h_.codeStart) + codeOffset;
    if (target >= h_.codeEnd)
        return JAM_BOUNDS_ERROR;
    pc_ = target;
    return JAM_SUCCESS;
}

Symbol *Player::BoolArray(uint32_t k)
{
    if (k >= sym_.size())
        return nullptr;
    Symbol &s = sym_[k];
    return (s.attr & (ATTR_ARRAY | ATTR_INTEGER)) == ATTR_ARRAY ? &s : nullptr;
}

Symbol *Player::IntArray(uint32_t k)
{
    if (k >= sym_.size())
        return nullptr;
    Symbol &s = sym_[k];
    return (s.attr & (ATTR_ARRAY | ATTR_INTEGER)) == (ATTR_ARRAY | ATTR_INTEGER) ? &s : nullptr;
}

// Must be called before writing through s.memory. Version 0 refuses to write initialised arrays.
// Version 1 gives them a private copy, so the file's bytes remain unchanged and later reads
// through BoolBits see the copy.
int Player::Writable(Symbol &s)
{
    if (s.attr & ATTR_INITIALISED) {
        if (h_.version == 0 || s.file == nullptr)
            return JAM_BOUNDS_ERROR;
        bool integer = s.attr & ATTR_INTEGER;
        uint64_t bytes = integer ? s.size * 4 : (s.size + 7) / 8;
        JamBlock copy = JAM_AllocBlock(size_t(std::max<uint64_t>(bytes, 1)));
        if (!copy)
            return JAM_OUT_OF_MEMORY;
        // Integers are big-endian in the file but in the machine's own order in memory, so they
        // are converted one by one. Boolean data has the same bit order in both places and is
        // copied as it is.
        if (integer) {
            for (uint64_t i = 0; i < s.size; ++i) {
                int32_t v = int32_t(Be32(s.file + i * 4));
                std::memcpy(copy.get() + i * 4, &v, 4);
            }
        } else if (bytes != 0) {
            std::memcpy(copy.get(), s.file, size_t(bytes));
        }
        s.owned = std::move(copy);
        s.memory = s.owned.get();
        s.file = nullptr;
        s.attr = uint8_t((s.attr & ~ATTR_INITIALISED) | ATTR_INT_IN_MEMORY | ATTR_OWNED);
    }
    uint8_t need = (s.attr & ATTR_INTEGER) ? (ATTR_ARRAY | ATTR_INTEGER) : ATTR_ARRAY;
    if ((s.attr & (ATTR_INITIALISED | ATTR_ARRAY | ATTR_INTEGER)) != need)
        return JAM_BOUNDS_ERROR;
    return JAM_SUCCESS;
}

// Asking for no more than the present size leaves the array and its data alone. Growing replaces
// the block with a zeroed one. An initialised array thereby loses ATTR_INITIALISED, which makes it
// writable in version 0 as well.
int Player::Resize(Symbol &s, uint64_t n)
{
    if (n <= s.size)
        return JAM_SUCCESS;
    bool integer = s.attr & ATTR_INTEGER;
    uint64_t bytes = integer ? n * 4 : (n + 7) / 8;
    JamBlock block = JAM_AllocBlock(size_t(bytes));
    if (!block)
        return JAM_OUT_OF_MEMORY;
    // For a Boolean array the zeroes also cover the unused high bits of the last byte.
    std::memset(block.get(), 0, size_t(bytes));
    s.owned = std::move(block);
    s.memory = s.owned.get();
    s.file = nullptr;
    s.size = n;
    // The new data lives in memory: it reads and writes as a player-owned
    // array from now on.
    s.attr = uint8_t((s.attr & ~ATTR_INITIALISED) | ATTR_OWNED | (integer ? ATTR_INT_IN_MEMORY : 0));
    return JAM_SUCCESS;
}

// Collects text until OP_PRINT_FLUSH empties the buffer. Whatever goes beyond
// JBC_PRINT_BUFFER_CHARS is dropped without an error. Because the append is cut to the room left,
// the size cannot pass the limit and the subtraction cannot wrap.
void Player::Print(const char *text, size_t n)
{
    size_t room = JBC_PRINT_BUFFER_CHARS - print_.size();
    print_.append(text, std::min(n, room));
}

int Player::Export(uint32_t stringIndex, int32_t value)
{
    const char *key = String(stringIndex);
    if (key == nullptr)
        return JAM_BOUNDS_ERROR;
    JAM_AddExport(key, value);
    return JAM_SUCCESS;
}

// OP_DR_SCAN_ARRAY, OP_IR_SCAN_ARRAY: a scan of n bits of Boolean array k, no capture.
int Player::Scan(uint32_t k, bool ir)
{
    Symbol *s = BoolArray(k);
    int need = h_.version == 0 ? 2 : 3;
    if (!Need(need))
        return JAM_STACK_OVERFLOW;
    if (s == nullptr)
        return JAM_BOUNDS_ERROR;
    uint64_t n, low;
    bool descending = false;
    if (h_.version == 0) {
        low = uint32_t(Pop());
        n = uint32_t(Pop());
    } else {
        uint64_t i1 = uint32_t(Pop()), i2 = uint32_t(Pop());
        n = uint32_t(Pop());
        descending = i1 > i2;
        low = std::min(i1, i2);
    }
    // Checking before the bits are fetched also covers an empty array, whose data pointer may be
    // null: only n = 0 gets through for it.
    if (!BitRange(*s, low, n))
        return JAM_BOUNDS_ERROR;
    const uint8_t *bits = BoolBits(*s);
    if (!descending)
        return ir ? JBC_IrScan(uint32_t(n), bits, low) : JBC_DrScan(uint32_t(n), bits, low);
    // The scan calls take bits in ascending order, so a descending range is first turned round
    // into a scratch block. With low 4 and n 3, the scratch bits 0, 1, 2 come from elements 6, 5,
    // 4.
    JamBlock copy = JAM_AllocBlock(size_t(std::max<uint64_t>((n + 7) / 8, 1)));
    if (!copy)
        return JAM_OUT_OF_MEMORY;
    for (uint64_t j = 0; j < n; ++j)
        SetBitOf(copy.get(), j, BitOf(bits, low + n - 1 - j));
    return ir ? JBC_IrScan(uint32_t(n), copy.get(), 0) : JBC_DrScan(uint32_t(n), copy.get(), 0);
}

// OP_DR_SCAN_ARRAY_CAPTURE, OP_IR_SCAN_ARRAY_CAPTURE: data from Boolean array k1, captured bits into k2.
int Player::CaptureScan(const uint32_t *k, bool ir)
{
    int need = h_.version == 0 ? 3 : 5;
    if (!Need(need))
        return JAM_STACK_OVERFLOW;
    uint64_t n, dataStart, captureStart;
    if (h_.version == 0) {
        captureStart = uint32_t(Pop());
        dataStart = uint32_t(Pop());
        n = uint32_t(Pop());
    } else {
        int64_t cl = uint32_t(Pop()), ch = uint32_t(Pop()), dl = uint32_t(Pop()), dh = uint32_t(Pop());
        n = uint32_t(Pop());
        // The scan length is a separate entry and must fit both ranges. The comparison is signed,
        // so a backward range has a length of 0 or less and refuses any scan of one bit or more.
        if (int64_t(n) > dh - dl + 1 || int64_t(n) > ch - cl + 1)
            return JAM_BOUNDS_ERROR;
        dataStart = uint64_t(dl);
        captureStart = uint64_t(cl);
    }
    Symbol *data = BoolArray(k[0]);
    Symbol *capture = BoolArray(k[1]);
    if (data == nullptr || capture == nullptr || !BitRange(*data, dataStart, n) || !BitRange(*capture, captureStart, n))
        return JAM_BOUNDS_ERROR;
    // Comes before BoolBits, because making the array writable can move its data from the file to
    // memory, and data and capture may be the same array.
    int status = Writable(*capture);
    if (status != JAM_SUCCESS)
        return status;
    const uint8_t *bits = BoolBits(*data);
    // The data may be the capture array itself: scan from a copy.
    std::vector<uint8_t> copy;
    if (data == capture) {
        copy.assign(bits, bits + (data->size + 7) / 8);
        bits = copy.data();
    }
    return ir ? JBC_IrScanCapture(uint32_t(n), bits, dataStart, capture->memory, captureStart)
              : JBC_DrScanCapture(uint32_t(n), bits, dataStart, capture->memory, captureStart);
}

// OP_DR_PRE_ARRAY to OP_IR_POST_ARRAY: a padding from Boolean array k.
int Player::Padding(uint8_t op, uint32_t k)
{
    if (!Need(2))
        return JAM_STACK_OVERFLOW;
    Symbol *s = BoolArray(k);
    if (s == nullptr)
        return JAM_BOUNDS_ERROR;
    int64_t n, start;
    PopBitRange(n, start, RangeTop::Start);
    // A count of 0 is accepted, in version 1 for example lo 5 with hi 4. Only negative counts are
    // refused, which would become huge when made unsigned.
    if (n < 0 || !BitRange(*s, uint64_t(start), uint64_t(n)))
        return JAM_BOUNDS_ERROR;
    // The four array paddings have consecutive opcodes, so the difference is the table index:
    // OP_IR_POST_ARRAY gives 3.
    return kPaddingSetters[op - OP_DR_PRE_ARRAY](uint32_t(n), uint64_t(start), BoolBits(*s));
}

// OP_COPY_BOOL_RANGE: copies bits of Boolean array k1 into Boolean array k2.
int Player::CopyBits(const uint32_t *k)
{
    int need = h_.version == 0 ? 3 : 4;
    if (!Need(need))
        return JAM_STACK_OVERFLOW;
    uint64_t n, srcLow, dstLow;
    bool reversed = false;
    if (h_.version == 0) {
        n = uint32_t(Pop());
        srcLow = uint32_t(Pop());
        dstLow = uint32_t(Pop());
    } else {
        // The order of the two ends gives each range a direction. Ranges with the same direction
        // may differ in length; the shorter length is copied from the low ends. With opposite
        // directions the copy is mirrored and the lengths must match. Source ends 0 and 3 with
        // target ends 7 and 4 put element 0 into element 7 and element 3 into element 4.
        int64_t s1 = uint32_t(Pop()), s2 = uint32_t(Pop()), d1 = uint32_t(Pop()), d2 = uint32_t(Pop());
        uint64_t srcLen = uint64_t(s1 > s2 ? s1 - s2 : s2 - s1) + 1;
        uint64_t dstLen = uint64_t(d1 > d2 ? d1 - d2 : d2 - d1) + 1;
        reversed = (s1 > s2) != (d1 > d2);
        if (reversed && srcLen != dstLen)
            return JAM_BOUNDS_ERROR;
        n = std::min(srcLen, dstLen);
        srcLow = uint64_t(std::min(s1, s2));
        dstLow = uint64_t(std::min(d1, d2));
    }
    Symbol *src = BoolArray(k[0]);
    Symbol *dst = BoolArray(k[1]);
    if (n == 0 || src == nullptr || dst == nullptr || !BitRange(*src, srcLow, n) || !BitRange(*dst, dstLow, n))
        return JAM_BOUNDS_ERROR;
    int status = Writable(*dst);
    if (status != JAM_SUCCESS)
        return status;
    const uint8_t *from = BoolBits(*src);
    std::vector<uint8_t> copy;
    // With source and target in one array the ranges can overlap. Reading from a copy makes each
    // target bit come from the state before the operation.
    if (src == dst) {
        copy.assign(from, from + (src->size + 7) / 8);
        from = copy.data();
    }
    for (uint64_t j = 0; j < n; ++j)
        SetBitOf(dst->memory, reversed ? dstLow + n - 1 - j : dstLow + j, BitOf(from, srcLow + j));
    return JAM_SUCCESS;
}

// OP_COMPARE_MASKED: compares Boolean arrays k1 and k2 under the mask array k3.
int Player::Compare(const uint32_t *k)
{
    // Version 0 has one start for each of the three arrays and a common count. Version 1 has a low
    // and a high end for each array, so six entries.
    int need = h_.version == 0 ? 4 : 6;
    if (!Need(need))
        return JAM_STACK_OVERFLOW;
    int64_t n, as, bs, ms;
    if (h_.version == 0) {
        as = uint32_t(Pop());
        bs = uint32_t(Pop());
        ms = uint32_t(Pop());
        n = uint32_t(Pop());
    } else {
        int64_t al = uint32_t(Pop()), ah = uint32_t(Pop()), bl = uint32_t(Pop()), bh = uint32_t(Pop());
        int64_t ml = uint32_t(Pop()), mh = uint32_t(Pop());
        // The shortest of the three ranges decides how many bits are compared. A backward range
        // gives a value below 1, which the test further down refuses.
        n = std::min({ah - al + 1, bh - bl + 1, mh - ml + 1});
        as = al;
        bs = bl;
        ms = ml;
    }
    Symbol *a = BoolArray(k[0]), *b = BoolArray(k[1]), *m = BoolArray(k[2]);
    if (n < 1 || a == nullptr || b == nullptr || m == nullptr || !BitRange(*a, uint64_t(as), uint64_t(n)) ||
        !BitRange(*b, uint64_t(bs), uint64_t(n)) || !BitRange(*m, uint64_t(ms), uint64_t(n)))
        return JAM_BOUNDS_ERROR;
    const uint8_t *ab = BoolBits(*a), *bb = BoolBits(*b), *mb = BoolBits(*m);
    // Bits where the mask is 0 are ignored, and the loop stops at the first difference under the
    // mask. The stack receives 1 for equal and 0 for different, ready for OP_JUMP_IF_ZERO.
    int64_t result = 1;
    for (int64_t i = 0; i < n && result; ++i)
        if (BitOf(mb, uint64_t(ms + i)) && BitOf(ab, uint64_t(as + i)) != BitOf(bb, uint64_t(bs + i)))
            result = 0;
    return Push(result);
}

// Carries out one instruction. Execute has already moved pc_ to next, so an instruction that does
// not jump leaves it alone, while OP_CALL uses next as its return address. Operands the opcode
// does not have are 0 in k. Symbol and string indexes in k come straight from the file and are
// checked in each case.
int Player::Step(uint8_t op, const uint32_t *k, uint64_t next)
{
    constexpr int NEED = JAM_STACK_OVERFLOW;  // too few entries
    auto need = [this](uint64_t n) { return uint64_t(sp_) >= n; };
    auto symbol = [this](uint32_t index) { return index < sym_.size() ? &sym_[index] : nullptr; };
    auto low32 = [](int64_t v) { return uint32_t(uint64_t(v)); };
    auto bytesOf = [](uint32_t v, uint8_t *out) {
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(v >> (8 * i));
    };

    switch (op) {
    case OP_NOP:
        return JAM_SUCCESS;
    case OP_DUP:
        return need(1) ? Push(Top()) : NEED;
    case OP_SWAP:
        if (!need(2))
            return NEED;
        std::swap(Top(0), Top(1));
        return JAM_SUCCESS;
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_SHL: case OP_SHR:
    case OP_AND: case OP_OR: case OP_XOR: case OP_GREATER: case OP_LESS: case OP_EQUAL: {
        if (!need(2))
            return NEED;
        // The right-hand operand is on top: pushing 7, then 2, then OP_SUB gives 5.
        int64_t b = Pop(), a = Pop();
        // Addition, subtraction and multiplication are done unsigned, where overflow wraps by
        // definition; in signed arithmetic it would be undefined.
        uint64_t ua = uint64_t(a), ub = uint64_t(b);
        int64_t r = 0;
        switch (op) {
        case OP_ADD: r = int64_t(ua + ub); break;
        case OP_SUB: r = int64_t(ua - ub); break;
        case OP_MUL: r = int64_t(ua * ub); break;
        case OP_DIV:
        case OP_MOD:
            if (b == 0)
                return JAM_DIVIDE_BY_ZERO;
            // The most negative value by -1 wraps like the other arithmetic.
            if (a == INT64_MIN && b == -1)
                r = op == OP_DIV ? a : 0;
            else
                r = op == OP_DIV ? a / b : a % b;
            break;
        // Shift counts are taken modulo 64, since a shift by the full width or more is undefined.
        // A count of 65 shifts by 1.
        case OP_SHL: r = int64_t(ua << (ub & 63)); break;
        case OP_SHR: r = a >> (ub & 63); break;
        case OP_AND: r = a & b; break;
        case OP_OR: r = a | b; break;
        case OP_XOR: r = a ^ b; break;
        case OP_GREATER: r = a > b; break;
        case OP_LESS: r = a < b; break;
        case OP_EQUAL: r = a == b; break;
        }
        return Push(r);
    }
    case OP_NOT:
        if (!need(1))
            return NEED;
        Top() = ~Top();
        return JAM_SUCCESS;
    case OP_LOGICAL_NOT:
        if (!need(1))
            return NEED;
        Top() = Top() == 0;
        return JAM_SUCCESS;
    case OP_RETURN: {
        // The same opcode ends a called routine and a procedure; in version 1 the stack decides
        // which. Any entry left there is taken for a return address, so a procedure must have
        // emptied the stack before it ends. Version 0 has no procedures and needs an address.
        if (sp_ > 0 || h_.version == 0) {
            if (!need(1))
                return NEED;
            int64_t address = Pop();
            // An address of 0 is refused. OP_CALL cannot produce one, because the offset after a
            // call instruction is at least 5.
            if (address <= 0 || uint64_t(address) >= h_.codeEnd - h_.codeStart)
                return JAM_BOUNDS_ERROR;
            return Jump(uint64_t(address));
        }
        // Version 1 with an empty stack: the procedure has ended.
        uint32_t following = ProcNext(uint64_t(proc_));
        int64_t found = -1;
        if (following != 0) {
            int status = NextRunnable(following, found);
            if (status != JAM_SUCCESS)
                return status;
        }
        if (found < 0) {
            exitCode_ = 0;
            ended_ = true;
            return JAM_SUCCESS;
        }
        proc_ = found;
        return Jump(ProcCode(uint64_t(found)));
    }
    case OP_MASKED_EQUAL: {
        if (!need(4))
            return NEED;
        int64_t a = Pop(), b = Pop(), m = Pop();
        uint32_t n = low32(Pop());
        if (n < 1 || n > 32)
            return JAM_BOUNDS_ERROR;
        // The shift is done in 64 bits so that n = 32 gives a mask of 32 ones. With n = 4, mask
        // 0xFF and values 0x1F and 0x0F, only bit 4 differs, which lies outside the mask, so the
        // result is 1.
        uint64_t mask = uint64_t(m) & ((uint64_t(1) << n) - 1);
        return Push(((uint64_t(a) ^ uint64_t(b)) & mask) == 0);
    }
    case OP_PRINT_INT: {
        if (!need(1))
            return NEED;
        char text[12];
        int n = JBC_FormatDecimal(text, int32_t(low32(Pop())));
        Print(text, size_t(n));
        return JAM_SUCCESS;
    }
    case OP_PRINT_FLUSH:
        JAM_PrintText(print_.c_str());
        print_.clear();
        return JAM_SUCCESS;
    case OP_DR_SCAN_VALUE: case OP_DR_SCAN_VALUE_CAPTURE: case OP_IR_SCAN_VALUE: case OP_IR_SCAN_VALUE_CAPTURE: {
        if (!need(2))
            return NEED;
        uint32_t v = low32(Pop()), n = low32(Pop());
        if (n > 32)
            return JAM_BOUNDS_ERROR;
        // The value is laid out low byte first, so its bit 0 is the first bit of the array given
        // to the scan. The capture bytes start at zero because all four are put together below
        // even when n is less than 32.
        uint8_t data[4], capture[4] = {};
        bytesOf(v, data);
        bool ir = op >= OP_IR_SCAN_VALUE;
        if (op == OP_DR_SCAN_VALUE || op == OP_IR_SCAN_VALUE)
            return ir ? JBC_IrScan(n, data, 0) : JBC_DrScan(n, data, 0);
        int status = ir ? JBC_IrScanCapture(n, data, 0, capture, 0) : JBC_DrScanCapture(n, data, 0, capture, 0);
        if (status != JAM_SUCCESS)
            return status;
        // The captured bits are pushed without sign extension: 32 ones give 4294967295, not -1.
        return Push(int64_t(uint32_t(capture[0]) | uint32_t(capture[1]) << 8 | uint32_t(capture[2]) << 16 |
                            uint32_t(capture[3]) << 24));
    }
    case OP_DR_PRE_ONES: case OP_DR_PRE_VALUE: case OP_DR_POST_ONES: case OP_DR_POST_VALUE:
    case OP_IR_PRE_ONES: case OP_IR_PRE_VALUE: case OP_IR_POST_ONES: case OP_IR_POST_VALUE: {
        // The opcodes come in pairs, so half the distance selects the setter and the odd one of a
        // pair takes a value. OP_IR_POST_VALUE is at distance 7: setter 3, from a value.
        PaddingSetter set = kPaddingSetters[(op - OP_DR_PRE_ONES) / 2];
        bool fromValue = (op - OP_DR_PRE_ONES) % 2 == 1;
        if (!need(fromValue ? 2 : 1))
            return NEED;
        uint32_t n = low32(Pop());
        if (!fromValue)
            return set(n, 0, nullptr);
        uint32_t v = low32(Pop());
        // The limit of 32 applies only to padding from a value, which has no more bits to give.
        // Padding with ones passes a null data pointer and any count on to the setter.
        if (n > 32)
            return JAM_BOUNDS_ERROR;
        uint8_t data[4];
        bytesOf(v, data);
        return set(n, 0, data);
    }
    case OP_PRINT_CHAR: {
        if (!need(1))
            return NEED;
        uint8_t c = uint8_t(Pop());
        // Replacing zero also matters for the flush, which passes the buffer on as a C string: a
        // zero byte would cut off the text after it.
        char ch = char(c < 1 || c > 127 ? 127 : c);
        Print(&ch, 1);
        return JAM_SUCCESS;
    }
    case OP_EXIT:
        if (!need(1))
            return NEED;
        exitCode_ = int32_t(low32(Pop()));
        ended_ = true;
        return JAM_SUCCESS;
    case OP_DROP:
        if (!need(1))
            return NEED;
        Pop();
        return JAM_SUCCESS;
    case OP_ABS:
        if (!need(1))
            return NEED;
        // Negated as unsigned, so the most negative value stays as it is instead of overflowing.
        if (Top() < 0)
            Top() = int64_t(0 - uint64_t(Top()));
        return JAM_SUCCESS;
    case OP_SHUFFLE: {
        // swap 1, swap 7, swap 1, swap 6, copy 8, swap 2, swap 1, copy 6, copy 6
        constexpr struct {
            bool copy;
            int k;
        } steps[] = {{false, 1}, {false, 7}, {false, 1}, {false, 6}, {true, 8},
                     {false, 2}, {false, 1}, {true, 6},  {true, 6}};
        // A fixed sequence of swaps and copies with the same meaning as OP_SWAP_BELOW and
        // OP_COPY_BELOW. The copy from depth 8 means at least 9 entries must be present, and the
        // three copies leave the stack 3 entries higher.
        for (const auto &s : steps) {
            if (!need(uint64_t(s.k) + 1))
                return NEED;
            if (s.copy) {
                int status = Push(Top(s.k));
                if (status != JAM_SUCCESS)
                    return status;
            } else {
                std::swap(Top(0), Top(s.k));
            }
        }
        return JAM_SUCCESS;
    }
    case OP_PUSH_ZERO:
        return Push(0);
    case OP_PUSH_CONSTANT:
        // The operand is sign-extended: 0xFFFFFFFF pushes -1.
        return Push(int64_t(int32_t(k[0])));
    case OP_PUSH_SYMBOL: {
        Symbol *s = symbol(k[0]);
        return s == nullptr ? JAM_BOUNDS_ERROR : Push(s->value);
    }
    case OP_JUMP:
        return Jump(k[0]);
    case OP_CALL: {
        // The return address is kept as an offset from the code section start, the form that Jump
        // and OP_RETURN expect.
        int status = Push(int64_t(next - h_.codeStart));
        return status != JAM_SUCCESS ? status : Jump(k[0]);
    }
    case OP_LOOP_END: {
        if (!need(3))
            return NEED;
        Symbol *s = symbol(k[0]);
        if (s == nullptr)
            return JAM_BOUNDS_ERROR;
        // The three entries stay on the stack for as long as the loop repeats and are dropped when
        // it ends. The test comes before the step, so the end value is still used by the body.
        // With the symbol at 1, end 3 and step 1, the body runs for 1, 2 and 3.
        int64_t step = Top(0), end = Top(1), address = Top(2);
        int32_t v = int32_t(low32(s->value));
        if ((step < 0 && v <= end) || (step >= 0 && v >= end)) {
            sp_ -= 3;
            return JAM_SUCCESS;
        }
        // Added as unsigned 32-bit values, so the loop counter wraps at 32 bits although symbols
        // hold 64.
        s->value = int32_t(uint32_t(v) + low32(step));
        return Jump(low32(address));
    }
    case OP_PRINT_STRING: {
        const char *text = String(k[0]);
        if (text == nullptr)
            return JAM_BOUNDS_ERROR;
        Print(text, std::strlen(text));
        return JAM_SUCCESS;
    }
    case OP_GOTO_STATE:
    case OP_GOTO_STATE_TOO:
        // A state number outside the table becomes JTAG_UNSET before it is converted to int. The
        // same mapping is used for the stop states and for OP_WAIT.
        return JBC_GotoState(k[0] < JTAG_STATE_COUNT ? int(k[0]) : JTAG_UNSET);
    case OP_IR_STOP:
    case OP_DR_STOP: {
        int state = k[0] < JTAG_STATE_COUNT ? int(k[0]) : JTAG_UNSET;
        return op == OP_IR_STOP ? JBC_SetIrStop(state) : JBC_SetDrStop(state);
    }
    case OP_SWAP_BELOW:
    case OP_COPY_BELOW:
        // Widened before adding 1, so an operand of 0xFFFFFFFF asks for 4294967296 entries instead
        // of wrapping to none. Once this has passed, the operand is below the stack size and fits
        // an int.
        if (!need(uint64_t(k[0]) + 1))
            return NEED;
        if (op == OP_COPY_BELOW)
            return Push(Top(int(k[0])));
        std::swap(Top(0), Top(int(k[0])));
        return JAM_SUCCESS;
    case OP_STORE_SYMBOL: {
        if (!need(1))
            return NEED;
        Symbol *s = symbol(k[0]);
        if (s == nullptr)
            return JAM_BOUNDS_ERROR;
        s->value = Pop();
        return JAM_SUCCESS;
    }
    case OP_STORE_INT_ELEMENT: {
        if (!need(2))
            return NEED;
        uint64_t i = low32(Pop());
        int32_t v = int32_t(low32(Pop()));
        Symbol *s = IntArray(k[0]);
        if (s == nullptr || i >= s->size)
            return JAM_BOUNDS_ERROR;
        // Elements in memory are in the machine's own byte order. Writable must therefore come
        // first, as it converts data still in the file.
        int status = Writable(*s);
        if (status != JAM_SUCCESS)
            return status;
        std::memcpy(s->memory + i * 4, &v, 4);
        return JAM_SUCCESS;
    }
    case OP_STORE_BOOL_RANGE: {
        if (!need(3))
            return NEED;
        int64_t n, start;
        PopBitRange(n, start);  // lo > hi gives n < 1
        uint32_t v = low32(Pop());
        Symbol *s = BoolArray(k[0]);
        if (n < 1 || s == nullptr || !BitRange(*s, uint64_t(start), uint64_t(n)))
            return JAM_BOUNDS_ERROR;
        int status = Writable(*s);
        if (status != JAM_SUCCESS)
            return status;
        // The value has 32 bits, and longer ranges repeat it: with n = 40, elements 32 to 39 of
        // the range receive bits 0 to 7 again. The remainder also keeps the shift within the width
        // of the value.
        for (int64_t j = 0; j < n; ++j)
            SetBitOf(s->memory, uint64_t(start + j), (v >> (j % 32)) & 1);
        return JAM_SUCCESS;
    }
    case OP_JUMP_IF_ZERO:
        if (!need(1))
            return NEED;
        // The tested value is taken off the stack whether or not the jump is made.
        return Pop() == 0 ? Jump(k[0]) : JAM_SUCCESS;
    case OP_DR_SCAN_ARRAY:
    case OP_IR_SCAN_ARRAY:
        return Scan(k[0], op == OP_IR_SCAN_ARRAY);
    case OP_DR_PRE_ARRAY: case OP_DR_POST_ARRAY: case OP_IR_PRE_ARRAY: case OP_IR_POST_ARRAY:
        return Padding(op, k[0]);
    case OP_EXPORT_INT:
        if (!need(1))
            return NEED;
        return Export(k[0], int32_t(low32(Pop())));
    case OP_LOAD_INT_ELEMENT: {
        if (!need(1))
            return NEED;
        uint64_t i = low32(Pop());
        Symbol *s = symbol(k[0]);
        if (s == nullptr || i >= s->size)
            return JAM_BOUNDS_ERROR;
        uint8_t form = s->attr & 0x1F;
        if (form == (ATTR_INT_IN_MEMORY | ATTR_ARRAY | ATTR_INTEGER) && s->memory != nullptr) {
            int32_t v;
            std::memcpy(&v, s->memory + i * 4, 4);
            return Push(v);
        }
        if (form == (ATTR_INITIALISED | ATTR_ARRAY | ATTR_INTEGER) && s->file != nullptr)
            return Push(int64_t(Be32(s->file + i * 4)));
        return JAM_BOUNDS_ERROR;
    }
    case OP_LOAD_BOOL_RANGE: {
        if (!need(2))
            return NEED;
        int64_t n, start;
        PopBitRange(n, start);
        Symbol *s = BoolArray(k[0]);
        // At most 32 elements are packed, the first one into bit 0. Elements 1, 0, 1 give 5, and
        // the result is not sign-extended.
        if (n < 1 || n > 32 || s == nullptr || !BitRange(*s, uint64_t(start), uint64_t(n)))
            return JAM_BOUNDS_ERROR;
        const uint8_t *bits = BoolBits(*s);
        uint64_t x = 0;
        for (int64_t j = 0; j < n; ++j)
            x |= uint64_t(BitOf(bits, uint64_t(start + j))) << j;
        return Push(int64_t(x));
    }
    case OP_RESIZE_ARRAY: {
        if (!need(1))
            return NEED;
        uint64_t n = low32(Pop());
        Symbol *s = symbol(k[0]);
        if (s == nullptr || !(s->attr & ATTR_ARRAY))
            return JAM_BOUNDS_ERROR;
        return Resize(*s, n);
    }
    case OP_EXPORT_BOOL_RANGE: {
        if (h_.version == 0)
            return JAM_ILLEGAL_OPCODE;
        if (!need(3))
            return NEED;
        // The array's index comes from the stack here, while the operand is the string that names
        // the export.
        uint32_t a = low32(Pop());
        int64_t lo = low32(Pop()), hi = low32(Pop());
        Symbol *s = BoolArray(a);
        if (lo > hi || s == nullptr || !BitRange(*s, uint64_t(lo), uint64_t(hi - lo + 1)))
            return JAM_BOUNDS_ERROR;
        // The export list holds 32-bit values: the first 32 bits, element lo
        // in bit 0.
        const uint8_t *bits = BoolBits(*s);
        uint32_t v = 0;
        for (int64_t j = 0; j < std::min<int64_t>(hi - lo + 1, 32); ++j)
            v |= uint32_t(BitOf(bits, uint64_t(lo + j))) << j;
        return Export(k[0], int32_t(v));
    }
    case OP_COPY_BOOL_RANGE:
        return CopyBits(k);
    case OP_DR_SCAN_ARRAY_CAPTURE:
    case OP_IR_SCAN_ARRAY_CAPTURE:
        return CaptureScan(k, op == OP_IR_SCAN_ARRAY_CAPTURE);
    case OP_WAIT: {
        // Version 1 has two further entries below the cycles and the time. They are removed
        // unread, and the count of 4 ensures that they exist.
        if (!need(h_.version == 0 ? 2 : 4))
            return NEED;
        uint32_t cycles = low32(Pop());
        int32_t time = int32_t(low32(Pop()));
        if (h_.version == 1)
            sp_ -= 2;
        int waitState = k[0] < JTAG_STATE_COUNT ? int(k[0]) : JTAG_UNSET;
        int endState = k[1] < JTAG_STATE_COUNT ? int(k[1]) : JTAG_UNSET;
        int status = JAM_SUCCESS;
        // The order is clock cycles, then time, then the move to the end state, and the first
        // failure stops the sequence. A zero count or time omits that wait, and equal operands
        // omit the move, so an instruction with all of these does nothing.
        if (cycles != 0)
            status = JBC_WaitCycles(cycles, waitState);
        if (status == JAM_SUCCESS && time != 0)
            status = JBC_WaitMicroseconds(time, waitState);
        if (status == JAM_SUCCESS && k[1] != k[0])
            status = JBC_GotoState(endState);
        return status;
    }
    case OP_COMPARE_MASKED:
        return Compare(k);
    default:
        return JAM_ILLEGAL_OPCODE;
    }
}

int Player::Execute()
{
    uint64_t executed = 0;
    // Each pass takes one instruction from pc_ until an instruction sets ended_. Falling off the
    // end of the code section is an error, so a program has to end through OP_EXIT or, in version
    // 1, through the return of its last procedure.
    while (!ended_) {
        uint64_t at = pc_;
        if (at < h_.codeStart || at >= h_.codeEnd) {
            errorAt_ = at;
            return JAM_BOUNDS_ERROR;
        }
        uint8_t op = f_[at];
        // 0x05 has no operands, 0x40 has one, 0x80 two and 0xC0 three, which makes instructions 1,
        // 5, 9 or 13 bytes long. Checking next against codeEnd before reading keeps the operands
        // inside the section.
        uint64_t operands = op >> 6;
        uint64_t next = at + 1 + 4 * operands;
        if (next > h_.codeEnd) {
            errorAt_ = at;
            return JAM_BOUNDS_ERROR;
        }
        uint32_t k[3] = {};
        for (uint64_t i = 0; i < operands; ++i)
            k[i] = Be32(f_ + at + 1 + 4 * i);
        // Set before Step, because a jump inside Step overwrites it. The failing position is
        // therefore taken from at, not from pc_.
        pc_ = next;
        int status = Step(op, k, next);
        // Push can fill the last slot, but a full stack after an instruction is an error. Between
        // instructions a program can thus hold at most 127 entries.
        if (status == JAM_SUCCESS && sp_ >= JBC_STACK_SIZE)
            status = JAM_STACK_OVERFLOW;
        if (status == JAM_SUCCESS && JBC_TestInstructionBudget != 0 && ++executed > JBC_TestInstructionBudget)
            status = JAM_USER_ABORT;
        if (status != JAM_SUCCESS) {
            errorAt_ = at;
            return status;
        }
    }
    return JAM_SUCCESS;
}

// The order of the steps matters: symbols need the checked header, version 0 defines overwrite
// symbol values, and version 1 defines set flags in procFlags_, which must have its full size
// before SelectStart. The format is known once the header has passed, so it is written even if a
// later step fails.
int Player::Run(uint8_t *workspace, uint32_t workspaceSize, const char *action, const char *const *initList,
                int32_t *errorPosition, int32_t *exitCode, int *format)
{
    *format = 0;
    if (workspace != nullptr && workspaceSize < JTAG_WORKSPACE_BYTES)
        return JAM_OUT_OF_MEMORY;
    JBC_JtagInit(workspace);
    int status = ReadHeader();
    if (status != JAM_SUCCESS)
        return status;
    *format = h_.version + 1;
    if (h_.version == 1) {
        procFlags_.assign(h_.procedures, 0);
    }
    status = SetUpSymbols();
    if (status != JAM_SUCCESS)
        return status;
    std::vector<Define> defines = SplitDefines(initList);
    if (h_.version == 0)
        ApplyDefinesV0(defines);
    status = SelectStart(action, defines);
    if (status == JAM_SUCCESS)
        status = Execute();
    // The exit code is written only on success. An error position is written only when an
    // instruction failed; failures during set-up leave the caller's variable untouched.
    if (status == JAM_SUCCESS)
        *exitCode = ended_ ? exitCode_ : 0;
    else if (errorAt_ != UINT64_MAX)
        *errorPosition = int32_t(errorAt_ - h_.codeStart);
    return status;
}

} // namespace

int JBC_FormatDecimal(char *text, int32_t value)
{
    // The longest text is "-2147483648", 11 characters and the terminator, which fills the 12
    // bytes exactly.
    return std::snprintf(text, 12, "%d", int(value));
}

int JBC_Execute(const uint8_t *file, size_t size, uint8_t *workspace, uint32_t workspaceSize, const char *action,
                const char *const *initList, bool reset, int32_t *errorPosition, int32_t *exitCode, int *format)
{
    // The inner block ends the player's life, and frees its arrays, before the JTAG layer is
    // closed. The close follows whatever status Run returned, and that status is passed on
    // unchanged.
    int status;
    {
        Player player(file, size);
        status = player.Run(workspace, workspaceSize, action, initList, errorPosition, exitCode, format);
    }
    JBC_JtagClose(reset);
    return status;
}
