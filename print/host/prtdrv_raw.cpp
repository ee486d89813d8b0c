// RAW: plain text for line printers. Characters go through the type's
// character table, lines end with the configured line end; underlined
// blanks print as '_', double-width characters take two columns.
#include "print/host/prtdrv.h"

#include <new>

namespace {

// Turns single print cells into bytes for a plain text printer, one callback per cell, line or
// job. Attribute stores a word whose high byte picks the character table and whose low byte holds
// the style bits, and Char reads it for each cell that follows. Char also leaves a note for its
// own next call when a wide character has already filled that cell's column.
struct RawPrinter final : PrtDrvState {
    bool ibm = false;
    uint16_t word = 0;
    bool swallow = false; // the next cell belongs to a double-width one

    void SelectType(uint8_t type) override { ibm = type == 2; }
    bool JobStart() override
    {
        word = 0;
        swallow = false;
        return PRTDRV_WriteByte(this, '\r');
    }
    bool JobEnd() override { return PRTDRV_WriteByte(this, '\r'); }
    uint8_t Style() const override { return uint8_t(word); }
    bool Attribute(uint8_t index) override
    {
        word = PRTDRV_AttributeWord(PrtFamily::Raw, index);
        return true;
    }
    bool NewLine() override
    {
        // Without this reset, a wide character before the line end would eat the first cell of the
        // next line.
        swallow = false;
        return PRTDRV_WriteLineEnd(this);
    }
    bool Char(uint8_t c, bool nextIsCell) override
    {
        if (swallow) {
            swallow = false;
            return true;
        }
        const bool underline = (word & PRTDRV_UNDERLINE) != 0;
        uint8_t mapped = uint8_t(PRTDRV_Character(PrtFamily::Raw, ibm, word >> 8, c));
        if (mapped == ' ' && underline)
            mapped = '_';
        if ((word & PRTDRV_DOUBLE) == 0)
            return mapped == 0 || PRTDRV_WriteByte(this, mapped);
        const uint8_t filler = underline ? '_' : ' ';
        // The character and its filler go out together, and the following cell is then dropped: a
        // wide 'A' writes "A " or, underlined, "A_". With no cell to follow, only the filler is
        // written, so the line keeps its width.
        if (mapped != 0 && nextIsCell) {
            swallow = true;
            const uint8_t pair[2] = {mapped, filler};
            return PRTDRV_WriteBytes(this, pair, 2);
        }
        return PRTDRV_WriteByte(this, filler);
    }
};

std::vector<uint8_t> Identify()
{
    static const PrtDrvRow rows[] = {
        {1, 1, 80, 66, {1, 1, 0, 0, 1, 1, 0}, "RAW", "RAW LINEPRINTER"},
        {2, 1, 80, 66, {1, 1, 0, 0, 1, 1, 3}, "IBM", "IBM LINEPRINTER"},
    };
    return PRTDRV_IdentifyTable(0x10, 0x14, "RAW Printer", rows, 2);
}

const PrtDrvClass kRaw = {
    .create = []() -> PrtDrvState * { return new (std::nothrow) RawPrinter; },
    .identify = Identify,
};

} // namespace

void PRTDRV_RawEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    PRTDRV_Run(kRaw, message, reply, data);
}
