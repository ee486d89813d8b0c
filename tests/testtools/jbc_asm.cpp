// The byte-code assembler and the stream compressor used by the JTAG tests.
// Written from the file layout alone; the CRC is a bitwise reference of its
// own so that it does not lean on the player's.
#include "tests/testtools/jbc_asm.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>

namespace jbcasm {

namespace {

// Builds a byte-code file from a text listing in two passes. The first splits each line into
// tokens and files it under symbols, actions, procedures or instructions, while a running code
// size gives the labels their offsets. The second turns the operands into numbers, lays the
// sections out one after another, fills in the header and seals the file with a CRC. The
// compressor serves packed arrays inside a listing and is also open to other callers, and FixCrc
// can seal a file again after its bytes were changed.
const struct {
    const char *name;
    uint8_t op;
} kMnemonics[] = {
    {"NOP", 0x00},      {"DUP", 0x01},      {"SWAP", 0x02},     {"ADD", 0x03},      {"SUB", 0x04},
    {"MUL", 0x05},      {"DIV", 0x06},      {"MOD", 0x07},      {"SHL", 0x08},      {"SHR", 0x09},
    {"NOT", 0x0A},      {"AND", 0x0B},      {"OR", 0x0C},       {"XOR", 0x0D},      {"LNOT", 0x0E},
    {"GT", 0x0F},       {"LT", 0x10},       {"RET", 0x11},      {"CMPBITS", 0x12},  {"PRINTINT", 0x13},
    {"PRINT", 0x14},    {"DRSCANV", 0x15},  {"DRSCANVC", 0x16}, {"IRSCANV", 0x17},  {"IRSCANVC", 0x18},
    {"PREDR1", 0x1C},   {"PREDRV", 0x1D},   {"POSTDR1", 0x1E},  {"POSTDRV", 0x1F},  {"PREIR1", 0x20},
    {"PREIRV", 0x21},   {"POSTIR1", 0x22},  {"POSTIRV", 0x23},  {"PRINTCHR", 0x24}, {"EXIT", 0x25},
    {"EQ", 0x26},       {"DROP", 0x27},     {"ABS", 0x2C},      {"SHUFFLE", 0x2D},  {"PUSH0", 0x2F},
    {"PUSH", 0x40},     {"LOAD", 0x41},     {"JMP", 0x42},      {"CALL", 0x43},     {"LOOP", 0x44},
    {"PRINTSTR", 0x45}, {"GOTO", 0x47},     {"STATE", 0x48},    {"IRSTOP", 0x49},   {"DRSTOP", 0x4A},
    {"SWAPN", 0x4B},    {"COPYN", 0x4C},    {"STORE", 0x4D},    {"STOREI", 0x4E},   {"STOREB", 0x4F},
    {"JZ", 0x50},       {"DRSCAN", 0x51},   {"IRSCAN", 0x52},   {"PREDRA", 0x53},   {"POSTDRA", 0x54},
    {"PREIRA", 0x55},   {"POSTIRA", 0x56},  {"EXPORT", 0x57},   {"LOADI", 0x58},    {"LOADB", 0x59},
    {"RESIZE", 0x5A},   {"EXPORTB", 0x5C},  {"COPYB", 0x80},    {"DRSCANC", 0x82},  {"IRSCANC", 0x83},
    {"WAIT", 0x84},     {"CMPB", 0xC0},
};

// A state's position is its operand value, so IDLE assembles to 1 and IRUPDATE to 15; the order
// must not change.
const char *const kStates[] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                               "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                               "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};

// Takes each byte least significant bit first through a 16-bit register that starts at all ones
// and is inverted at the end. No bytes at all give 0.
uint16_t Crc(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) {
            bool mix = ((crc ^ (p[i] >> b)) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8408;
        }
    return uint16_t(crc ^ 0xFFFF);
}

// Big-endian store that grows the buffer when the four bytes don't fit, so passing the current
// size as `at` appends.
void Put32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (24 - 8 * i));
}

uint32_t Get32(const std::vector<uint8_t> &f, size_t at)
{
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// Splits a line at white space and drops a comment from ';' on. Quoted text stays one token and
// keeps its quotes, which later tell it from a name; a ';' or a space inside the quotes belongs to
// the text.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';')
            break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("unterminated text");
            out.push_back(line.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ';')
            ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. The whole
// token must be used up: "12ab" is no number, and neither is a value beyond 64 bits. Use v only
// when the result is true.
bool IsNumber(const std::string &t, int64_t &v)
{
    if (t.empty())
        return false;
    try {
        size_t used = 0;
        v = std::stoll(t, &used, 0);
        return used == t.size();
    } catch (const std::exception &) {
        return false;
    }
}

// Drops the first and last character as the quotes, then puts character i into bit i%8 of byte
// i/8: "1000000001" gives the bytes 01 02. Characters other than '1' count as zero.
std::vector<uint8_t> PackBits(const std::string &quoted)
{
    std::string bits = quoted.substr(1, quoted.size() - 2);
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] |= uint8_t(1u << (i % 8));
    return out;
}

// A symbol as it will stand in the table. The size is the declared one for bool and int arrays but
// the length of the compressed stream in bytes for packed ones.
struct SymbolEntry {
    std::string name;
    uint8_t attr;
    uint32_t value;  // final value field (data offsets resolved at layout)
    uint32_t size;
    std::vector<uint8_t> data;  // initial data, if any
    bool hasData;
};

// Operands stay text until the whole listing is read, because a jump may name a label further
// down; the line number is kept for errors found that late.
struct Instruction {
    uint8_t op;
    std::vector<std::string> operands;
    int line;
};

// Good for one listing: Run adds to these members and never clears them, which is why Assemble
// makes a new object each time.
class Assembler {
public:
    std::vector<uint8_t> Run(const std::string &listing);

private:
    uint32_t Intern(const std::string &text);
    uint32_t Operand(const std::string &t, int line);
    void Statement(const std::vector<std::string> &tok, int line);

    int version_ = 1;
    std::string strings_;
    std::map<std::string, uint32_t> stringAt_;
    std::vector<SymbolEntry> symbols_;
    // From name to position in symbols_, the number an operand naming the symbol assembles to.
    std::map<std::string, uint32_t> symbolIndex_;
    std::vector<std::pair<std::string, std::string>> actions_;
    struct Proc {
        std::string name, label, next;
        uint8_t attr;
    };
    std::vector<Proc> procs_;
    std::vector<Instruction> code_;
    std::map<std::string, uint32_t> labels_;
    // Bytes of all instructions so far, and so the offset of the next one from the start of the
    // code.
    uint32_t codeSize_ = 0;
};

// Gives the offset of the text in the string table, adding it with a closing zero byte the first
// time. Equal texts share one entry, so a later call with a known text is a plain lookup.
uint32_t Assembler::Intern(const std::string &text)
{
    auto it = stringAt_.find(text);
    if (it != stringAt_.end())
        return it->second;
    uint32_t at = uint32_t(strings_.size());
    strings_ += text;
    strings_.push_back('\0');
    stringAt_[text] = at;
    return at;
}

// The order of the tests decides when a name has several meanings: a symbol called IDLE hides the
// state, and a state hides a label. Negative numbers wrap to 32 bits, -1 becoming 0xFFFFFFFF.
uint32_t Assembler::Operand(const std::string &t, int line)
{
    int64_t v;
    if (IsNumber(t, v))
        return uint32_t(v);
    if (t.size() >= 2 && t.front() == '"')
        return Intern(t.substr(1, t.size() - 2));
    if (auto s = symbolIndex_.find(t); s != symbolIndex_.end())
        return s->second;
    for (uint32_t i = 0; i < 16; ++i)
        if (t == kStates[i])
            return i;
    if (auto l = labels_.find(t); l != labels_.end())
        return l->second;
    throw std::runtime_error("line " + std::to_string(line) + ": unknown operand " + t);
}

// Files one line that has at least one token. Directive names are tried first, then a lone word
// ending in ':' as a label, and what remains must be an instruction.
void Assembler::Statement(const std::vector<std::string> &tok, int line)
{
    const std::string &w = tok[0];
    auto number = [&](size_t i) {
        int64_t v;
        if (i >= tok.size() || !IsNumber(tok[i], v))
            throw std::runtime_error("line " + std::to_string(line) + ": number expected");
        return v;
    };
    // The index is taken before the push, so it is the new entry's own position. A repeated name
    // adds a second entry, and operands then refer to the later one.
    auto addSymbol = [&](SymbolEntry e) {
        symbolIndex_[e.name] = uint32_t(symbols_.size());
        symbols_.push_back(std::move(e));
    };
    if (w == "version") {
        version_ = int(number(1));
    } else if (w == "scalar") {
        bool init = tok.size() > 2;
        addSymbol({tok.at(1), uint8_t(init ? 0x04 : 0x00), init ? uint32_t(number(2)) : 0, 0, {}, false});
    } else if (w == "bool") {
        // number(2) throws on a line with fewer than three tokens, so tok[1] below exists.
        uint32_t size = uint32_t(number(2));
        if (tok.size() > 3)
            addSymbol({tok[1], 0x0C, 0, size, PackBits(tok[3]), true});
        else
            addSymbol({tok[1], 0x08, 0, size, {}, false});
    } else if (w == "int") {
        uint32_t size = uint32_t(number(2));
        if (tok.size() > 3) {
            std::vector<uint8_t> data;
            // Each value becomes four bytes, highest first: 1 is stored as 00 00 00 01.
            for (size_t i = 3; i < tok.size(); ++i) {
                uint32_t v = uint32_t(number(i));
                for (int b = 3; b >= 0; --b)
                    data.push_back(uint8_t(v >> (8 * b)));
            }
            addSymbol({tok[1], 0x1C, 0, size, data, true});
        } else {
            addSymbol({tok[1], 0x19, 0, size, {}, false});
        }
    } else if (w == "packed") {
        // The window depends on the version known at this point, so a version line has to stand
        // above the packed arrays it should affect.
        std::vector<uint8_t> stream = Compress(PackBits(tok.at(2)), version_ == 1 ? 8191 : 8192);
        addSymbol({tok[1], 0x0E, 0, uint32_t(stream.size()), stream, true});
    } else if (w == "raw") {
        // Takes attribute, value and size straight from the listing, for table entries the other
        // statements don't produce.
        addSymbol({tok.at(1), uint8_t(number(2)), uint32_t(number(3)), uint32_t(number(4)), {}, false});
    } else if (w == "action") {
        actions_.push_back({tok.at(1), tok.at(2)});
    } else if (w == "proc") {
        // The tokens are name, attribute, label and, if present, the next procedure. Label and
        // next procedure stay names until layout, so they may be defined further down.
        procs_.push_back({tok.at(1), tok.at(3), tok.size() > 4 ? tok[4] : "", uint8_t(number(2))});
    } else if (w.back() == ':' && tok.size() == 1) {
        labels_[w.substr(0, w.size() - 1)] = codeSize_;
    } else {
        int op;
        size_t first = 1;
        // Gives the opcode as a number, so a listing can hold codes without a mnemonic; the
        // operands then start one token later.
        if (w == "op") {
            op = int(number(1));
            first = 2;
        } else {
            op = Opcode(w);
        }
        if (op < 0 || op > 255)
            throw std::runtime_error("line " + std::to_string(line) + ": unknown instruction " + w);
        Instruction ins{uint8_t(op), {tok.begin() + long(first), tok.end()}, line};
        // The top two bits of an opcode are its operand count: NOP (0x00) takes none, PUSH (0x40)
        // one, COPYB (0x80) two and CMPB (0xC0) three.
        if (ins.operands.size() != size_t(op >> 6))
            throw std::runtime_error("line " + std::to_string(line) + ": wrong operand count for " + w);
        // One opcode byte and four bytes an operand, so CMPB takes 13. This must match what Run
        // writes, or every label after it points to the wrong place.
        codeSize_ += 1 + 4 * uint32_t(op >> 6);
        code_.push_back(std::move(ins));
    }
}

std::vector<uint8_t> Assembler::Run(const std::string &listing)
{
    std::istringstream in(listing);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::vector<std::string> tok = Tokens(text);
        if (!tok.empty())
            Statement(tok, line);
    }
    // Symbol names go in first and so get the lowest offsets, which matters for version 0, whose
    // symbol entries hold only 16 bits of the name offset.
    for (const SymbolEntry &s : symbols_)
        Intern(s.name);
    for (const auto &a : actions_)
        Intern(a.first);
    for (const Proc &p : procs_)
        Intern(p.name);

    // Encoding waits until all labels are known, yet comes before the layout: quoted operands
    // still add to the string table, which is copied into the file below and can't grow after
    // that.
    std::vector<uint8_t> code;
    for (const Instruction &ins : code_) {
        code.push_back(ins.op);
        for (const std::string &o : ins.operands)
            Put32(code, code.size(), Operand(o, ins.line));
    }

    // Layout: header | strings | symbols | actions | procedures | data | code | CRC
    size_t header = version_ == 0 ? 52 : 68;
    // An attribute byte, the name offset (two bytes in version 0, otherwise four), then value and
    // size with four bytes each.
    size_t entry = version_ == 0 ? 11 : 13;
    std::vector<uint8_t> f(header, 0);
    f[0] = 'J';
    f[1] = 'A';
    f[2] = 'M';
    f[3] = uint8_t(version_);
    uint32_t stringTable = uint32_t(f.size());
    f.insert(f.end(), strings_.begin(), strings_.end());
    uint32_t symbolTable = uint32_t(f.size());
    // Only reserves the room; the entries are written along with the data section, when the
    // offsets of their data are known.
    f.resize(f.size() + symbols_.size() * entry);
    uint32_t actionTable = uint32_t(f.size());
    auto procIndex = [&](const std::string &name) -> uint32_t {
        for (size_t i = 0; i < procs_.size(); ++i)
            if (procs_[i].name == name)
                return uint32_t(i);
        throw std::runtime_error("unknown procedure " + name);
    };
    for (const auto &a : actions_) {
        size_t at = f.size();
        // The name is at 0 and the procedure's index at 8; the four bytes between stay zero.
        f.resize(at + 12);
        Put32(f, at, Intern(a.first));
        Put32(f, at + 8, procIndex(a.second));
    }
    uint32_t procTable = uint32_t(f.size());
    for (const Proc &p : procs_) {
        size_t at = f.size();
        f.resize(at + 13);
        Put32(f, at, Intern(p.name));
        Put32(f, at + 4, p.next.empty() ? 0 : procIndex(p.next));
        f[at + 8] = p.attr;
        auto l = labels_.find(p.label);
        if (l == labels_.end())
            throw std::runtime_error("unknown label " + p.label);
        Put32(f, at + 9, l->second);
    }
    uint32_t dataSection = uint32_t(f.size());
    for (size_t i = 0; i < symbols_.size(); ++i) {
        SymbolEntry &s = symbols_[i];
        if (s.hasData) {
            // Offsets count from the start of the data section: after a first array of 3 bytes,
            // the next one gets the value 3.
            s.value = uint32_t(f.size()) - dataSection;
            f.insert(f.end(), s.data.begin(), s.data.end());
        }
        size_t at = symbolTable + i * entry;
        f[at] = s.attr;
        uint32_t name = Intern(s.name);
        if (version_ == 0) {
            f[at + 1] = uint8_t(name >> 8);
            f[at + 2] = uint8_t(name);
            Put32(f, at + 3, s.value);
            Put32(f, at + 7, s.size);
        } else {
            Put32(f, at + 1, name);
            Put32(f, at + 5, s.value);
            Put32(f, at + 9, s.size);
        }
    }
    uint32_t codeStart = uint32_t(f.size());
    f.insert(f.end(), code.begin(), code.end());
    uint32_t codeEnd = uint32_t(f.size());
    // The CRC follows the code directly and covers everything before it, header included.
    uint32_t crcAt = codeEnd;
    // The two versions keep these fields at different places. CodeStart and CrcOffset read them
    // back, so a change here needs the same change there.
    if (version_ == 0) {
        Put32(f, 4, stringTable);
        Put32(f, 16, symbolTable);
        Put32(f, 20, dataSection);
        Put32(f, 24, codeStart);
        Put32(f, 28, codeEnd);
        Put32(f, 32, crcAt);
        Put32(f, 48, uint32_t(symbols_.size()));
    } else {
        Put32(f, 4, actionTable);
        Put32(f, 8, procTable);
        Put32(f, 12, stringTable);
        Put32(f, 24, symbolTable);
        Put32(f, 28, dataSection);
        Put32(f, 32, codeStart);
        Put32(f, 36, codeEnd);
        Put32(f, 40, crcAt);
        Put32(f, 48, uint32_t(actions_.size()));
        Put32(f, 52, uint32_t(procs_.size()));
        Put32(f, 64, uint32_t(symbols_.size()));
    }
    // Makes room for the CRC. FixCrc finds its place through the version byte and the header, so
    // both must be filled in by now.
    f.resize(crcAt + 2);
    FixCrc(f);
    return f;
}

// Writes bits least significant first.
class BitWriter {
public:
    // Starts a new byte whenever the last one is full, so unused high bits of the final byte stay
    // zero. Bits of the value above the n lowest are dropped.
    void Put(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ % 8 == 0)
                out.push_back(0);
            if ((value >> i) & 1)
                out.back() |= uint8_t(1u << (bit_ % 8));
        }
    }
    std::vector<uint8_t> out;

private:
    size_t bit_ = 0;
};

} // namespace

std::vector<uint8_t> Assemble(const std::string &listing) { return Assembler().Run(listing); }

// Writes the data length in four bytes, lowest first, then items led by one flag bit: 1 for a copy
// of earlier bytes (offset, then an 8-bit length), 0 for three literal bytes. Ten zero bytes
// become one literal item and a copy with offset 1 and length 7. Empty data gives just the length.
std::vector<uint8_t> Compress(const std::vector<uint8_t> &data, uint32_t window)
{
    BitWriter w;
    uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        w.Put((n >> (8 * i)) & 0xFF, 8);
    size_t p = 0;
    while (p < data.size()) {
        size_t reach = std::min<size_t>(p, window);
        size_t bestLength = 0, bestOffset = 0;
        for (size_t offset = 1; offset <= reach; ++offset) {
            size_t len = 0;
            // A match may run past p into the bytes it is itself producing, which lets offset 1
            // repeat a single byte; 255 is the most the length field can hold.
            while (len < 255 && p + len < data.size() && data[p + len - offset] == data[p + len])
                ++len;
            // Only a longer match replaces the best one, so among equal lengths the nearest wins.
            if (len > bestLength) {
                bestLength = len;
                bestOffset = offset;
            }
        }
        // The offset field is just wide enough for the largest offset possible here: 2 bits at a
        // reach of 3, 13 at 8191, 14 at 8192. A reader has to derive the same width from its own
        // position and window.
        int width = 1;
        while (reach >> width)
            ++width;
        // A literal item carries three bytes, so shorter matches are left to it.
        if (bestLength >= 3) {
            w.Put(1, 1);
            w.Put(uint32_t(bestOffset), width);
            w.Put(uint32_t(bestLength), 8);
            p += bestLength;
        } else {
            w.Put(0, 1);
            // Past the end of the data the item is filled with zeros; the length at the front
            // tells how many bytes count.
            for (int i = 0; i < 3; ++i)
                w.Put(p + size_t(i) < data.size() ? data[p + size_t(i)] : 0, 8);
            p += 3;
        }
    }
    return w.out;
}

// Byte 3 is the version, which decides where the header keeps the offset. The file must hold at
// least a full header.
uint32_t CodeStart(const std::vector<uint8_t> &file) { return Get32(file, file[3] == 0 ? 24 : 32); }
uint32_t CrcOffset(const std::vector<uint8_t> &file) { return Get32(file, file[3] == 0 ? 32 : 40); }

// Call it again after changing bytes of an assembled file. The CRC covers the bytes before its own
// place and is stored high byte first.
void FixCrc(std::vector<uint8_t> &file)
{
    uint32_t at = CrcOffset(file);
    uint16_t crc = Crc(file.data(), at);
    file[at] = uint8_t(crc >> 8);
    file[at + 1] = uint8_t(crc);
}

// Case counts, and an unknown name gives -1, which Statement turns into an error.
int Opcode(const std::string &mnemonic)
{
    for (const auto &m : kMnemonics)
        if (mnemonic == m.name)
            return m.op;
    return -1;
}

} // namespace jbcasm
