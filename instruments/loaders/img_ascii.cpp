// ASCII transfer images (a start character, "$A" address fields, values
// between separators, an end character and a "$S" sum, in hex or octal),
// the word lists CCSDAT and OriginHex, and the listings ColonHex and
// AsciiDump, which are only checked.
#include "instruments/loaders/img.h"

#include <algorithm>
#include <cstring>

#include "core/interp/err.h"

namespace {

// Loads and saves memory as text, one format at a time, with the state of the running command in
// g_as. AsciiInit picks the format's row of kParams, the options may add an offset, and the first
// load step binds the reader to the open file. The loaders that store data collect bytes in
// g_as.block; FlushBlock passes them to IMG_WriteBlock and leaves in nextAddress the place to go
// on from. The savers turn what IMG_ReadBlock delivers into text in g_as.writer. Init has to run
// before the options, because it clears the offset.
struct AsciiParams {
    char separator;
    char addressEnd; // 0: none
    uint8_t start;   // 0: none
    uint8_t end;     // 0: none
    bool octal;
};

// Each value indexes kParams through AsciiInit, so a new kind needs its row at the same position.
// kWords serves the formats at the end of the list, which parse their text themselves and do not
// look at the parameters.
enum AsciiKind { kOct, kOctP, kOctA, kOctS, kHex, kHexP, kHexA, kHexS, kHexC, kHexB, kWords };

// Rows in AsciiKind order.
constexpr AsciiParams kParams[] = {
    {.separator = ' ', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = true},
    {.separator = '%', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = true},
    {.separator = '\'', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = true},
    {.separator = '\'', .addressEnd = ',', .start = 0x12, .end = 0x14, .octal = true},
    {.separator = ' ', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = false},
    {.separator = '%', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = false},
    {.separator = '\'', .addressEnd = ',', .start = 0x02, .end = 0x03, .octal = false},
    {.separator = '\'', .addressEnd = ',', .start = 0x12, .end = 0x14, .octal = false},
    {.separator = ',', .addressEnd = '.', .start = 0x02, .end = 0x03, .octal = false},
    {.separator = ' ', .addressEnd = 0, .start = 0, .end = 0, .octal = false},
    {.separator = ' ', .addressEnd = ',', .start = 0, .end = 0, .octal = false},
};

// Longest address of a "$A" field the 16-bit writer can name.
constexpr uint64_t kAsciiHighest = 0xFFFF;

// Shared by loads and saves, so one command must finish before the next begins. Init leaves the
// reader alone, which is bound later, and the block's bytes, which mean nothing while blockCount
// is 0.
struct AsciiState {
    AsciiParams params{};
    int started = 0;
    uint32_t nextAddress = 0;
    // Added when a block is written or an address field is formed; blockStart and nextAddress hold
    // the file's own addresses without it.
    uint64_t offset = 0;
    uint16_t sum = 0;
    bool attached = false;
    bool forceAddress = false;
    uint32_t blockStart = 0;
    uint32_t blockCount = 0;
    uint8_t block[IMG_MERGE_LIMIT];
    ImageReader reader;
    ImageWriter writer;
};
AsciiState g_as;

// Serves as loadInit and saveInit alike; the kind is a template argument because those function
// pointers take nothing but the context. IMG_Load calls this before the file is open, so the
// reader has to wait for Attach.
template <int Kind> void AsciiInit(ImageContext &ctx)
{
    g_as.params = kParams[Kind];
    g_as.started = 0;
    g_as.nextAddress = 0;
    g_as.offset = 0;
    g_as.sum = 0;
    g_as.attached = false;
    g_as.forceAddress = false;
    g_as.blockStart = g_as.blockCount = 0;
    g_as.writer.buffer.clear();
    // The address a save expects to write next. No address that fits the "$A" field equals this
    // value.
    ctx.base = ~uint64_t(0);
}

void AsciiLoadOptions(ImageContext &ctx, const ImageOptions &options)
{
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, false);
    if (options.hasOffset)
        g_as.offset = options.offset;
}

void AsciiSaveOptions(ImageContext &ctx, const ImageOptions &options)
{
    // The "$A" fields name the bytes' own addresses, so a load of the file
    // without a window puts them back where they came from.
    ctx.setup(ctx, IMG_SPACE_DATA, options.window, true);
    if (options.hasOffset)
        g_as.offset = options.offset;
}

// Called by each load step, but binds the reader once: binding again would lose its place in the
// block it is reading.
void Attach(ImageContext &ctx)
{
    if (!g_as.attached) {
        g_as.attached = true;
        g_as.reader.Attach(ctx.file);
    }
}

int Get(ImageContext &ctx)
{
    return g_as.reader.Get(ctx);
}

// Reads a value with the format's digits, first digit given; returns the
// terminator (0 at the end of the file).
int ReadValue(ImageContext &ctx, int c, uint32_t *value)
{
    // In octal, "101" runs through 1, 8 and 65. Digits are not counted, so a longer value keeps
    // its low 32 bits. If the first character is no digit, the value is 0 and that character is
    // the terminator.
    uint32_t v = 0;
    for (;; c = Get(ctx)) {
        if (c < 0)
            c = 0;
        int d = -1;
        if (g_as.params.octal) {
            if (c >= '0' && c <= '7')
                d = c - '0';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
            d = IMG_HexValue(c);
        }
        if (d < 0)
            break;
        v = v * (g_as.params.octal ? 8 : 16) + uint32_t(d);
    }
    *value = v;
    return c;
}

// Hands over the gathered bytes as one block and moves nextAddress behind them: 4 bytes at 0x100
// leave 0x104. blockStart stays where it was, so whoever goes on gathering must set it first.
void FlushBlock(ImageContext &ctx)
{
    if (g_as.blockCount == 0)
        return;
    uint32_t n = g_as.blockCount;
    g_as.blockCount = 0;
    g_as.nextAddress = g_as.blockStart + n;
    IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_as.offset + g_as.blockStart, g_as.block, n);
}

// After "$": 'A', the address and the address end character.
void AddressField(ImageContext &ctx)
{
    int c = Get(ctx);
    if (c != 'A')
        IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c < 0 ? 0 : c);
    uint32_t address = 0;
    int t = ReadValue(ctx, Get(ctx), &address);
    // Without an address end character the line end or a blank ends it.
    bool ends = g_as.params.addressEnd ? t == g_as.params.addressEnd : t == '\r' || t == '\n' || t == ' ' || t == 0;
    if (!ends)
        IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t);
    // nextAddress is needed too, because AsciiLoad copies it into blockStart before it reads the
    // values.
    g_as.nextAddress = g_as.blockStart = address;
}

// One step: gathers values until the block is full, the time is up, or the transfer or the file
// ends. Returns 1 to be called again and 0 when finished; g_as carries the parse from step to
// step.
int AsciiLoad(ImageContext &ctx)
{
    Attach(ctx);
    uint32_t deadline = IMG_Deadline(ctx);
    const AsciiParams &p = g_as.params;
    if (g_as.started == 0) {
        if (p.start) {
            for (uint32_t n = 1;; ++n) {
                int c = Get(ctx);
                if (c < 0)
                    return 0;
                if (c == p.start)
                    break;
                // started is still 0 here, so the next step goes on looking for the start
                // character where this one stopped.
                if (n % 256 == 0 && IMG_DeadlinePassed(deadline))
                    return 1;
            }
            g_as.started = 1;
            g_as.nextAddress = g_as.blockStart = 0;
            int c = Get(ctx);
            if (c == '$')
                AddressField(ctx);
        } else {
            g_as.started = 1;
        }
    }
    g_as.blockStart = g_as.nextAddress;
    for (uint32_t n = 1;; ++n) {
        int c = Get(ctx);
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        if (c < 0) {
            FlushBlock(ctx);
            return 0;
        }
        if (p.end && c == p.end) {
            FlushBlock(ctx);
            // An optional "$S" and the sum of all values.
            if (Get(ctx) == '$' && Get(ctx) == 'S') {
                uint32_t stated = 0;
                ReadValue(ctx, Get(ctx), &stated);
                if ((stated & 0xFFFF) != g_as.sum)
                    IMG_WarnChecksum(ctx, g_as.sum, stated);
            }
            return 0;
        }
        if (c == '$') {
            // The bytes gathered so far belong to the old address and must go out before the field
            // replaces blockStart.
            FlushBlock(ctx);
            AddressField(ctx);
            continue;
        }
        uint32_t value = 0;
        // The terminator is consumed with the value. An end character or the end of the file
        // directly behind a digit therefore raises an error: the last value needs its separator or
        // a line end too.
        int t = ReadValue(ctx, c, &value);
        // Other tools end the last value of a line with the line end.
        if (t != p.separator && t != '\r' && t != '\n')
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t);
        // The sum takes the value as read, the block its low byte; the two differ for values above
        // 0xFF.
        g_as.sum = uint16_t(g_as.sum + value);
        g_as.block[g_as.blockCount++] = uint8_t(value);
        if (g_as.blockCount == std::min(ctx.blockSize, IMG_BLOCK_SIZE) ||
            (n % 16 == 0 && IMG_DeadlinePassed(deadline))) {
            FlushBlock(ctx);
            return 1;
        }
    }
}

void PutByte(std::string &out, uint32_t value)
{
    if (g_as.params.octal) {
        for (int shift = 6; shift >= 0; shift -= 3)
            out.push_back(char('0' + ((value >> shift) & 7)));
    } else {
        IMG_PutHex(out, value & 0xFF, 2);
    }
}

void PutWord(std::string &out, uint32_t value)
{
    if (g_as.params.octal) {
        // Sixteen bits are one bit and five groups of three, hence the single leading digit:
        // 0x0101 becomes "000401".
        out.push_back(value & 0x8000 ? '1' : '0');
        for (int shift = 12; shift >= 0; shift -= 3)
            out.push_back(char('0' + ((value >> shift) & 7)));
    } else {
        IMG_PutHex(out, value & 0xFFFF, 4);
    }
}

// Writes one block per step. The first step opens the transfer; the step that finds no more data
// closes it, with a sum only where the format has an end character.
int AsciiSave(ImageContext &ctx)
{
    const AsciiParams &p = g_as.params;
    ImageWriter &w = g_as.writer;
    w.lineEnd = "\r\n";
    if (!g_as.started) {
        g_as.started = 1;
        g_as.forceAddress = true;
        if (p.start)
            w.buffer.push_back(char(p.start));
    }
    uint64_t address = 0;
    uint32_t count = std::min(ctx.blockSize, IMG_BLOCK_SIZE);
    uint8_t data[IMG_BLOCK_SIZE];
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, data, &count)) {
        if (p.end) {
            w.buffer.push_back(char(p.end));
            w.buffer += "$S";
            PutWord(w.buffer, g_as.sum);
        }
        w.Flush(ctx);
        return 0;
    }
    if (count == 0)
        return 1;
    uint64_t at = address + g_as.offset;
    // A field is written at the start and at a gap. After a block from 0x100 to 0x10F, ctx.base is
    // 0x110: a block at 0x110 just continues, one at 0x200 gets "$A0200" in hex. The limit is
    // tested only where a field is needed, since data that run on past 0xFFFF name no address.
    if (g_as.forceAddress || at != ctx.base) {
        g_as.forceAddress = false;
        // The field holds 16 bits: a higher address would name another one.
        if (at > kAsciiHighest)
            IMG_RaiseTooHigh(ctx, at);
        w.buffer += "$A";
        PutWord(w.buffer, uint32_t(at));
        if (p.addressEnd)
            w.buffer.push_back(p.addressEnd);
        w.Line(ctx);
    }
    for (uint32_t i = 0; i < count; ++i) {
        PutByte(w.buffer, data[i]);
        w.buffer.push_back(p.separator);
        g_as.sum = uint16_t(g_as.sum + data[i]);
        // Lines break by address, not by count: a block at 0x105 puts eleven values on its first
        // line. A line left open is continued by the next block.
        if (((at + i) & 0xF) == 0xF)
            w.Line(ctx);
    }
    ctx.base = at + count;
    w.Flush(ctx);
    return 1;
}

// ---- CCSDAT -------------------------------------------------------------------

// Reads hex digits of either case; returns the terminator (-1 at the end).
int ReadHex(ImageContext &ctx, uint32_t *value, int maxDigits, uint32_t v = 0, int digits = 0)
{
    // v and digits let a caller that has already read the first digit pass it in; OriginHexLoad
    // does so and leaves seven more. Finding no digit is not an error here, the value is then v.
    for (;;) {
        int c = Get(ctx);
        int d = IMG_HexValue(c);
        if (d < 0) {
            *value = v;
            return c;
        }
        if (++digits > maxDigits)
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c);
        v = v << 4 | uint32_t(d);
    }
}

void Expect(ImageContext &ctx, const char *text)
{
    for (; *text; ++text) {
        int c = Get(ctx);
        if (c != *text)
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c < 0 ? 0 : c);
    }
}

// Reads the header once, then one "0x" word per line. The words carry no addresses: the header's
// start places the first, the others follow it.
int CcsDatLoad(ImageContext &ctx)
{
    Attach(ctx);
    if (!g_as.started) {
        Expect(ctx, "1651 1 ");
        uint32_t start = 0, length = 0;
        int t = ReadHex(ctx, &start, 8);
        if (t != ' ')
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t < 0 ? 0 : t);
        Expect(ctx, "0 ");
        t = ReadHex(ctx, &length, 8);
        if (t != '\r' && t != '\n')
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t < 0 ? 0 : t);
        g_as.started = 1;
        g_as.blockStart = start;
    }
    for (;;) {
        int c = Get(ctx);
        if (c == '\r' || c == '\n')
            continue;
        if (c < 0) {
            FlushBlock(ctx);
            return 0;
        }
        if (c != '0')
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c);
        Expect(ctx, "x");
        uint32_t word = 0;
        int t = ReadHex(ctx, &word, 8);
        if (t != '\r' && t != '\n' && t >= 0)
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t);
        // Low byte first: 0x12345678 is stored as 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            g_as.block[g_as.blockCount++] = uint8_t(word >> (8 * i));
        if (g_as.blockCount >= std::min(ctx.blockSize, IMG_BLOCK_SIZE)) {
            FlushBlock(ctx);
            // FlushBlock leaves blockStart at the old block; without this line the next step would
            // write there again.
            g_as.blockStart = g_as.nextAddress;
            return 1;
        }
        if (t < 0) {
            FlushBlock(ctx);
            return 0;
        }
    }
}

int CcsDatSave(ImageContext &ctx)
{
    ImageWriter &w = g_as.writer;
    w.lineEnd = "\r\n";
    if (!g_as.started) {
        g_as.started = 1;
        w.buffer += "1651 1 0 0 0";
        w.Line(ctx);
    }
    uint64_t address = 0;
    uint32_t count = std::min(ctx.blockSize, IMG_BLOCK_SIZE);
    // A word takes four bytes from data[i] on. With 5 bytes the second word reads data[4] to
    // data[7], three past the count, hence the extra room.
    uint8_t data[IMG_BLOCK_SIZE + 3] = {};
    if (!IMG_ReadBlock(ctx, IMG_SPACE_DATA, &address, data, &count)) {
        w.Flush(ctx);
        return 0;
    }
    // A last word that the data do not fill is padded with zeros.
    std::memset(data + count, 0, 3);
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t word = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                        uint32_t(data[i + 3]) << 24;
        w.buffer += "0x";
        IMG_PutHex(w.buffer, word, 8);
        w.Line(ctx);
    }
    w.Flush(ctx);
    return 1;
}

// ---- OriginHex ---------------------------------------------------------------

int OriginHexLoad(ImageContext &ctx)
{
    Attach(ctx);
    uint32_t deadline = IMG_Deadline(ctx);
    for (uint32_t n = 1;; ++n) {
        int c = Get(ctx);
        if (c == ' ' || c == '\r' || c == '\n')
            continue;
        if (c < 0)
            IMG_RaiseEof(ctx, g_as.reader.next);
        if (c == '/') {
            FlushBlock(ctx);
            int k = Get(ctx);
            if (k == 'e') {
                Expect(ctx, "of");
                return 0;
            }
            if (k != 'o')
                IMG_RaiseWrongChar(ctx, g_as.reader.Last(), k < 0 ? 0 : k);
            Expect(ctx, "rigin ");
            uint32_t origin = 0;
            int t = ReadHex(ctx, &origin, 8);
            if (t != ' ' && t != '\r' && t != '\n')
                IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t < 0 ? 0 : t);
            // The origin counts words of four bytes: "/origin 100" starts at byte 0x400. The
            // product is tested in 64 bits, because in 32 bits 0x40000000 times 4 would wrap to 0.
            if (uint64_t(origin) * 4 > IMG_OFFSET_LIMIT)
                IMG_RaiseTooHigh(ctx, uint64_t(origin) * 4);
            g_as.blockStart = g_as.nextAddress = origin * 4;
            continue;
        }
        int d = IMG_HexValue(c);
        if (d < 0)
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c);
        uint32_t word = 0;
        int t = ReadHex(ctx, &word, 8, uint32_t(d), 1);
        if (t != ' ' && t != '\r' && t != '\n')
            IMG_RaiseWrongChar(ctx, g_as.reader.Last(), t < 0 ? 0 : t);
        for (int i = 0; i < 4; ++i)
            g_as.block[g_as.blockCount++] = uint8_t(word >> (8 * i));
        if (g_as.blockCount >= IMG_BLOCK_SIZE || (n % 16 == 0 && IMG_DeadlinePassed(deadline))) {
            FlushBlock(ctx);
            g_as.blockStart = g_as.nextAddress;
            return 1;
        }
    }
}

// ---- the checked listings -------------------------------------------------------

uint32_t g_lastAddress = 0;

// Checks the whole file in one step and stores no data. At the end it passes a block of no bytes
// at the last line's address.
int ColonHexLoad(ImageContext &ctx)
{
    Attach(ctx);
    for (;;) {
        int c = Get(ctx);
        if (c < 0) {
            IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_as.offset + g_lastAddress, nullptr, 0);
            return 0;
        }
        if (c == '\n')
            continue;
        // The character that began the line is already consumed, without a test; the address
        // digits start with the second one.
        uint32_t address = 0;
        int digits = 0;
        for (c = Get(ctx); c != ':'; c = Get(ctx)) {
            if (c < 0 || !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) || ++digits > 8)
                IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c < 0 ? 0 : c);
            address = address << 4 | uint32_t(IMG_HexValue(c));
        }
        g_lastAddress = address;
        for (c = Get(ctx); c >= 0 && c != '\n'; c = Get(ctx)) {
            if (c == '\r') {
                while (c >= 0 && c != '\n')
                    c = Get(ctx);
                break;
            }
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                IMG_RaiseWrongChar(ctx, g_as.reader.Last(), c);
        }
        if (c < 0) {
            IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_as.offset + g_lastAddress, nullptr, 0);
            return 0;
        }
    }
}

// Checks a dump line by line. If the first mark in a line is "_", the line is a ruler and the "01"
// in it sets the column where later checks stop. If it is a single ":", the line holds an address
// and data. Other lines are passed over.
int AsciiDumpLoad(ImageContext &ctx)
{
    Attach(ctx);
    int dataColumn = -1;
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = Get(ctx)) >= 0 && c != '\n')
            line.push_back(char(c));
        if (line.empty() && c < 0)
            break;
        // File offset of the line, for error messages: with next at 30 after 9 characters and a
        // line feed, 30 - 9 - 1 = 20. A last line cut off by the end of the file has no line feed
        // to subtract.
        int64_t lineStart = g_as.reader.next - int64_t(line.size()) - (c < 0 ? 0 : 1);
        size_t mark = line.find_first_of(":_");
        if (mark != std::string::npos && line[mark] == '_') {
            size_t ruler = line.find("01");
            if (ruler != std::string::npos)
                dataColumn = int(ruler);
        } else if (mark != std::string::npos && line.compare(mark, 2, "::") != 0) {
            uint32_t address = 0;
            size_t i = mark + 1;
            for (; i < line.size() && line[i] != '|' && line[i] != '*'; ++i) {
                char k = line[i];
                // A further ":" starts the address over: of "D:0001:0100|" the part behind the
                // last colon counts, 0x100.
                if (k == ':') {
                    address = 0;
                    continue;
                }
                if (!((k >= '0' && k <= '9') || (k >= 'A' && k <= 'F')))
                    IMG_RaiseWrongChar(ctx, lineStart + int64_t(i), k);
                address = address << 4 | uint32_t(IMG_HexValue(k));
            }
            if (i >= line.size())
                IMG_RaiseWrongChar(ctx, lineStart + int64_t(i), c < 0 ? 0 : '\n');
            g_lastAddress = address;
            // Starts behind the closing mark and the character after it. Without a ruler so far,
            // dataColumn is -1 and nothing is checked; from that column on, other text may stand.
            for (size_t k = i + 2; dataColumn >= 0 && k < line.size() && k < size_t(dataColumn); ++k) {
                char ch = line[k];
                if (!(IMG_HexValue(ch) >= 0 || ch == '>' || ch == ' ' || ch == '\r'))
                    IMG_RaiseWrongChar(ctx, lineStart + int64_t(k), ch);
            }
        }
        if (c < 0)
            break;
    }
    IMG_WriteBlock(ctx, IMG_SPACE_RECORD, g_as.offset + g_lastAddress, nullptr, 0);
    return 0;
}

// The save step of formats that can only be loaded. Their rows in IMG_Formats name no save format,
// but IMG_SaveAuto reuses the format of the last command, which may have been such a load.
int NotForSaving(ImageContext &ctx)
{
    IMG_RaiseError(ctx, "#notimp");
}

} // namespace

// Builds a format from its load and save steps. The end hooks do nothing because the text formats
// own no resource beyond the file, and the savers flush their buffer themselves before they report
// the end.
#define KV7_ASCII_FORMAT(kind, step, save, label)                                                     \
    {                                                                                                 \
        .loadInit = AsciiInit<kind>, .loadOptions = AsciiLoadOptions, .loadBegin = IMG_BeginAlways,  \
        .loadStep = step, .loadEnd = IMG_EndNothing, .saveInit = AsciiInit<kind>,                     \
        .saveOptions = AsciiSaveOptions, .saveBegin = IMG_BeginAlways, .saveStep = save,              \
        .saveEnd = IMG_EndNothing, .name = label,                                                     \
    }

const ImageFormat IMG_AsciiOct = KV7_ASCII_FORMAT(kOct, AsciiLoad, AsciiSave, "AsciiOct");
const ImageFormat IMG_AsciiOctP = KV7_ASCII_FORMAT(kOctP, AsciiLoad, AsciiSave, "AsciiOctP");
const ImageFormat IMG_AsciiOctA = KV7_ASCII_FORMAT(kOctA, AsciiLoad, AsciiSave, "AsciiOctA");
const ImageFormat IMG_AsciiOctS = KV7_ASCII_FORMAT(kOctS, AsciiLoad, AsciiSave, "AsciiOctS");
const ImageFormat IMG_AsciiHex = KV7_ASCII_FORMAT(kHex, AsciiLoad, AsciiSave, "AsciiHex");
const ImageFormat IMG_AsciiHexP = KV7_ASCII_FORMAT(kHexP, AsciiLoad, AsciiSave, "AsciiHexP");
const ImageFormat IMG_AsciiHexA = KV7_ASCII_FORMAT(kHexA, AsciiLoad, AsciiSave, "AsciiHexA");
const ImageFormat IMG_AsciiHexS = KV7_ASCII_FORMAT(kHexS, AsciiLoad, AsciiSave, "AsciiHexS");
const ImageFormat IMG_AsciiHexC = KV7_ASCII_FORMAT(kHexC, AsciiLoad, AsciiSave, "AsciiHexC");
const ImageFormat IMG_AsciiHexB = KV7_ASCII_FORMAT(kHexB, AsciiLoad, AsciiSave, "AsciiHexB");
const ImageFormat IMG_CcsDat = KV7_ASCII_FORMAT(kWords, CcsDatLoad, CcsDatSave, "CCSDAT");
const ImageFormat IMG_OriginHex = KV7_ASCII_FORMAT(kWords, OriginHexLoad, NotForSaving, "OriginHex");
const ImageFormat IMG_ColonHex = KV7_ASCII_FORMAT(kWords, ColonHexLoad, NotForSaving, "ColonHex");
const ImageFormat IMG_AsciiDump = KV7_ASCII_FORMAT(kWords, AsciiDumpLoad, NotForSaving, "AsciiDump");
