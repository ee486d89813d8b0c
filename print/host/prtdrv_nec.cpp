// NEC: 24-pin dot-matrix printers with the ESC/P command set. Text goes out
// in the type's pitch and quality; graphic cells are bit images of the
// type's dot columns whose rows 24 to 29 and overlay characters print in a
// second pass at the end of the line.
#include "print/host/prtdrv.h"

#include "host/hostfw.h"

#include <algorithm>
#include <new>

namespace {

// Prints text at once and graphic cells in up to three passes over the same line. Char and
// Elements bring the printer to the wanted styles through Styles; Elements then turns an element
// into pin columns, and Cell sends the upper 24 rows while it stores the rest with its column.
// NewLine replays the stored overlays and lower rows from the left margin, then feeds the paper.
// The column counter ties the passes together, so each printed cell has to advance it.
constexpr uint8_t ESC = 0x1B;
// The most overlay characters one line keeps.
constexpr size_t kOverlayMax = 1024;

// Dot columns of a graphic cell by type (1..8).
constexpr int kDotColumns[8] = {15, 30, 21, 21, 15, 30, 14, 21};
// Bit 23 is the top pin, dot row 0, and bit 5 is row 18. 0xFFFFE0 is thus a solid bar over rows 0
// to 18, and 0x800020 only its two ends.
constexpr uint32_t kVectorPins[8] = {0, 0x20, 0x800000, 0xFFFFE0, 0xAAAAA0, 0xF00000, 0x1E0, 0x800020};

// Holds the character as it came from the element; NewLine maps it when it prints.
struct Overlay {
    int column;
    uint8_t c;
};

struct NecPrinter final : PrtDrvState {
    int type = 1;
    bool nor = false;
    uint8_t index = 0;
    uint16_t word = 0;
    uint8_t sent = 0;     // style bits the printer has on
    int column = 0;
    bool swallow = false;
    // Stored cells of the line: u16 column, u8 dot columns, the lower-row
    // bytes; never more than the buffer's 12000 bytes.
    std::vector<uint8_t> lineBuffer;
    std::vector<Overlay> overlays;

    // The mask keeps the index within the table's eight entries.
    int Columns() const { return kDotColumns[(type - 1) & 7]; }

    bool OwnKeyword(const std::string &line) override
    {
        // A prefix test. The keyword makes NewLine do without reverse paper feeds.
        if (line.rfind("NOR", 0) != 0)
            return false;
        nor = true;
        return true;
    }
    // Reserves the full limit that Cell enforces, so storing cells does not reallocate during a
    // job.
    void Open() override { lineBuffer.reserve(PRTDRV_NEC_LINE_BUFFER); }
    void SelectType(uint8_t t) override { type = t >= 1 && t <= 8 ? t : 1; }
    bool JobStart() override
    {
        // Types 5 to 8 repeat the modes of 1 to 4. Type 7 gives base 2: condensed pitch (4) and
        // draft quality (0).
        const int base = (type - 1) % 4;
        // The reset has to precede pitch and quality, which it would undo. It also switches the
        // styles off, which the cleared sent bits rely on.
        const uint8_t init[9] = {'\r', ESC, '@', ESC, '!', uint8_t(base < 2 ? 1 : 4), ESC, 'x', uint8_t(base % 2)};
        sent = 0;
        word = 0;
        column = 0;
        swallow = false;
        lineBuffer.clear();
        overlays.clear();
        return PRTDRV_WriteBytes(this, init, sizeof init);
    }
    bool JobEnd() override
    {
        const uint8_t reset[3] = {ESC, '@', '\r'};
        return PRTDRV_WriteBytes(this, reset, 3);
    }
    uint8_t Style() const override { return uint8_t(word); }
    bool Graphic() const override { return (word & (PRTDRV_VECTOR | PRTDRV_BITMAP)) != 0; }
    bool Attribute(uint8_t i) override
    {
        index = i;
        word = PRTDRV_AttributeWord(PrtFamily::Nec, i);
        return true;
    }

    bool Styles(uint8_t target)
    {
        // Explicit lengths are needed because some commands end in a real zero byte, while in
        // others the zero is only padding.
        struct Switch {
            uint8_t bit;
            uint8_t on[3], off[3];
            int onLength, offLength;
        };
        static constexpr Switch switches[] = {
            {PRTDRV_UNDERLINE, {ESC, '-', 1}, {ESC, '-', 0}, 3, 3},
            {PRTDRV_ITALIC, {ESC, '4', 0}, {ESC, '5', 0}, 2, 2},
            {PRTDRV_BOLD, {ESC, 'G', 0}, {ESC, 'H', 0}, 2, 2},
            {PRTDRV_DOUBLE, {ESC, 'W', 1}, {ESC, 'W', 0}, 3, 3},
            {PRTDRV_SMALL, {ESC, 'S', 1}, {ESC, 'T', 0}, 3, 2},
        };
        for (const Switch &sw : switches) {
            if (((target ^ sent) & sw.bit) == 0)
                continue;
            const bool on = (target & sw.bit) != 0;
            if (!PRTDRV_WriteBytes(this, on ? sw.on : sw.off, size_t(on ? sw.onLength : sw.offLength)))
                return false;
            // Toggled only after a successful write, so a failure part way leaves the bits
            // matching the commands already written.
            sent ^= sw.bit;
        }
        return true;
    }

    bool Char(uint8_t c, bool nextIsCell) override
    {
        if (swallow) {
            swallow = false;
            return true;
        }
        const int table = word >> 8;
        uint8_t target = uint8_t(word & 0x1F);
        // In tables 7 and 8 these code ranges print without underline and small size; the
        // attribute word itself stays unchanged.
        if ((table == 7 || table == 8) && (c < 32 || (c >= 192 && c < 224)))
            target &= uint8_t(~(PRTDRV_UNDERLINE | PRTDRV_SMALL));
        if (!Styles(target))
            return false;
        const uint8_t mapped = uint8_t(PRTDRV_Character(PrtFamily::Nec, false, table, c));
        if ((word & PRTDRV_DOUBLE) == 0) {
            ++column;
            return mapped == 0 || PRTDRV_WriteByte(this, mapped);
        }
        // With double width switched on, one byte covers two text columns.
        column += 2;
        // The character is printed only if another cell follows for its right half, and that cell
        // is then skipped. Otherwise a blank holds the place, or an underscore where underline is
        // on.
        if (mapped != 0 && nextIsCell) {
            swallow = true;
            return PRTDRV_WriteByte(this, mapped);
        }
        return PRTDRV_WriteByte(this, (target & PRTDRV_UNDERLINE) != 0 ? '_' : ' ');
    }

    size_t ElementSize(const uint8_t *p, size_t n) const override
    {
        uint32_t rows[PRTDRV_DOT_ROWS];
        uint16_t codes[24];
        int extra = 0;
        if ((word & PRTDRV_BITMAP) != 0)
            return PRTDRV_ReadBitmapElement(p, n, rows, &extra);
        // Called with the same arguments as in Elements, so the size found here fits what is
        // decoded there.
        return PRTDRV_ReadVectorElement(p, n, (index & 1) != 0, codes, &extra);
    }

    // One graphic cell: the bit image of its pins 23..0 per dot column, the
    // lower rows kept for the second pass.
    bool Cell(const uint32_t *pins, const uint8_t *lower, int overlay)
    {
        const int n = Columns();
        // Mode 39 prints 180 dots per inch and mode 40 prints 360, so 15 columns in type 1 and 30
        // in type 2 both fill 1/12 inch. Three bytes follow per column, top pins first.
        std::vector<uint8_t> out = {ESC, '*', uint8_t(type == 1 || type == 5 ? 39 : 40), uint8_t(n), 0};
        for (int k = 0; k < n; ++k) {
            out.push_back(uint8_t(pins[k] >> 16));
            out.push_back(uint8_t(pins[k] >> 8));
            out.push_back(uint8_t(pins[k]));
        }
        // A record is stored whole or not at all, since NewLine relies on its length byte. With 15
        // columns it takes 18 bytes. A cell that finds no room loses only its lower rows.
        if (lineBuffer.size() + 3 + size_t(n) <= PRTDRV_NEC_LINE_BUFFER) {
            lineBuffer.push_back(uint8_t(column));
            lineBuffer.push_back(uint8_t(column >> 8));
            lineBuffer.push_back(uint8_t(n));
            lineBuffer.insert(lineBuffer.end(), lower, lower + n);
        }
        // Overlays beyond the limit are dropped without an error; the cell's image still prints.
        if (overlay >= 0 && overlays.size() < kOverlayMax)
            overlays.push_back({column, uint8_t(overlay)});
        ++column;
        return PRTDRV_WriteBytes(this, out.data(), out.size());
    }

    bool Elements(const uint8_t *p, size_t size, unsigned count) override
    {
        if (!Styles(0))
            return false;
        const int n = Columns();
        std::vector<uint32_t> pins(size_t(n), 0);
        std::vector<uint8_t> lower(size_t(n), 0);
        int extra = -1;
        if ((word & PRTDRV_BITMAP) != 0) {
            uint32_t rows[PRTDRV_DOT_ROWS];
            PRTDRV_ReadBitmapElement(p, size, rows, &extra);
            for (int k = 0; k < n; ++k) {
                // The leftmost dot column is the highest of the n bits: with 15 columns, k = 0
                // reads bit 14.
                const int bit = n - 1 - k;
                uint32_t v = 0;
                for (int r = 0; r < 24; ++r)
                    v |= ((rows[r] >> bit) & 1u) << (23 - r);
                pins[size_t(k)] = v;
                uint8_t l = 0;
                // Rows 24 to 29 go to bits 5 to 0, the positions of the six lowest pins in the
                // second pass.
                for (int r = 24; r < PRTDRV_DOT_ROWS; ++r)
                    l |= uint8_t(((rows[r] >> bit) & 1u) << (29 - r));
                lower[size_t(k)] = l;
            }
        } else {
            uint16_t codes[24];
            PRTDRV_ReadVectorElement(p, size, (index & 1) != 0, codes, &extra);
            for (int k = 0; k < n; ++k) {
                // The reader fills at most 24 codes, but types 2 and 6 have 30 columns, so the
                // rest count as code 0.
                const uint16_t code = k < 24 ? codes[k] : 0;
                // A cell with an overlay gets rows 0 and 18 in each column, a line above and below
                // the character.
                uint32_t v = kVectorPins[code & 7] | (extra >= 0 ? 0x800020u : 0u);
                // Only the first matching modifier applies. The fills are 32 bits wide so that
                // they run on into the lower rows.
                if ((code & 0x40) != 0)
                    v = 0xFFFFFFFFu;
                else if ((code & 0x320) != 0)
                    v |= 0xAAAAAAAAu;
                else if ((code & 0x10) != 0)
                    v |= 0x22222222u;
                else if ((code & 0x400) != 0)
                    v |= 0x20u;
                pins[size_t(k)] = v;
                // Bits 31 to 26 continue the pattern below pin row 23: 0xAAAAAAAA gives 0x2A, rows
                // 24, 26 and 28, in step with the even rows above.
                lower[size_t(k)] = uint8_t(v >> 26);
            }
        }
        // Each repetition needs its own stored record, because each has its own column.
        for (unsigned i = 0; i < count; ++i)
            if (!Cell(pins.data(), lower.data(), extra))
                return false;
        return true;
    }

    // Moves right by printing blanks and keeps the position in step; does nothing if the target is
    // already reached.
    bool Blanks(int *at, int to)
    {
        for (; *at < to; ++*at)
            if (!PRTDRV_WriteByte(this, ' '))
                return false;
        return true;
    }

    bool NewLine() override
    {
        swallow = false;
        // Styles go off first so that the blanks of the later passes are plain and one column
        // wide. The carriage return puts those passes at column 0.
        bool ok = Styles(0) && PRTDRV_WriteByte(this, '\r');
        if (ok && !overlays.empty()) {
            const uint8_t up[6] = {ESC, 'j', 0, ESC, 'S', 0};
            if (!nor)
                ok = PRTDRV_WriteBytes(this, up, 6);
            std::stable_sort(overlays.begin(), overlays.end(),
                             [](const Overlay &a, const Overlay &b) { return a.column < b.column; });
            int at = 0;
            for (const Overlay &o : overlays) {
                // Here at is the next free column. Overlays at 4 and 7 give four blanks, a
                // character, two blanks, a character; an entry left of at is skipped.
                if (!ok || o.column < at)
                    continue;
                const uint8_t c = uint8_t(PRTDRV_Character(PrtFamily::Nec, false, 0, o.c));
                ok = Blanks(&at, o.column) && PRTDRV_WriteByte(this, c);
                ++at;
            }
            // Ends the raised small script and returns to the left margin for the lower rows.
            const uint8_t down[3] = {ESC, 'T', '\r'};
            ok = ok && PRTDRV_WriteBytes(this, down, 3);
        }
        if (ok && !lineBuffer.empty()) {
            const uint8_t back[4] = {ESC, 'j', 0, '\r'};
            // Feeds six dot rows of 1/180 inch. The pin that printed row 18 now stands at row 24,
            // which is why row 24 was stored in bit 5.
            const uint8_t feed[3] = {ESC, 'J', 6};
            if (!nor)
                ok = PRTDRV_WriteBytes(this, back, 4);
            ok = ok && PRTDRV_WriteBytes(this, feed, 3);
            int at = 0;
            for (size_t i = 0; ok && i + 3 <= lineBuffer.size();) {
                const int cellColumn = lineBuffer[i] | (lineBuffer[i + 1] << 8);
                const int n = lineBuffer[i + 2];
                i += 3;
                std::vector<uint8_t> out = {ESC, '*', uint8_t(type == 1 || type == 5 ? 39 : 40), uint8_t(n), 0};
                for (int k = 0; k < n && i < lineBuffer.size(); ++k, ++i) {
                    // The upper sixteen pins stay idle; the stored byte drives the lowest ones.
                    out.push_back(0);
                    out.push_back(0);
                    out.push_back(lineBuffer[i]);
                }
                ok = Blanks(&at, cellColumn) && PRTDRV_WriteBytes(this, out.data(), out.size());
                // The image filled one text cell, so a directly following cell needs no blanks.
                at = std::max(at, cellColumn + 1);
            }
            // Both endings advance 1/6 inch in total. Without reverse feed, 24 units join the 6
            // already fed, making 30/180; otherwise the 6 are taken back and a normal line feed
            // follows.
            if (nor) {
                const uint8_t end[5] = {'\r', ESC, 'J', 24, '\r'};
                ok = ok && PRTDRV_WriteBytes(this, end, 5);
            } else {
                const uint8_t end[5] = {ESC, 'j', 6, '\r', '\n'};
                ok = ok && PRTDRV_WriteBytes(this, end, 5);
            }
        } else if (ok) {
            ok = PRTDRV_WriteByte(this, '\n');
        }
        // Cleared even after a failed write, so no cells carry over into the next line.
        lineBuffer.clear();
        overlays.clear();
        column = 0;
        return ok;
    }
};

std::vector<uint8_t> Identify()
{
    // Numbered like the types SelectType accepts. Each group of four follows the pitch and quality
    // order that JobStart derives from the type.
    static const PrtDrvRow rows[] = {
        {1, 1, 96, 66, {15, 30, 15, 1, 15, 30, 255}, "P5D", "NEC-P5 12-CPI DRAFT"},
        {2, 0, 96, 66, {30, 30, 30, 1, 30, 30, 255}, "P5LQ", "NEC-P5 12-CPI LQ"},
        {3, 0, 132, 66, {21, 30, 21, 1, 14, 30, 255}, "P5DC", "NEC-P5 17-CPI DRAFT"},
        {4, 0, 132, 66, {21, 30, 21, 1, 21, 30, 255}, "P5LQC", "NEC-P5 17-CPI LQ"},
        {5, 0, 150, 66, {15, 30, 15, 1, 15, 30, 255}, "P9D", "NEC-P9 12-CPI DRAFT"},
        {6, 0, 150, 66, {30, 30, 30, 1, 30, 30, 255}, "P9LQ", "NEC-P9 12-CPI LQ"},
        {7, 0, 200, 66, {21, 30, 14, 1, 21, 30, 255}, "P9DC", "NEC-P9 17-CPI DRAFT"},
        {8, 0, 200, 66, {21, 30, 21, 1, 21, 30, 255}, "P9LQC", "NEC-P9 17-CPI LQ"},
    };
    return PRTDRV_IdentifyTable(0x11, 0x16, "NEC Printer", rows, 8);
}

const PrtDrvClass kNec = {
    .create = []() -> PrtDrvState * { return new (std::nothrow) NecPrinter; },
    .identify = Identify,
};

} // namespace

void PRTDRV_NecEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    PRTDRV_Run(kNec, message, reply, data);
}
