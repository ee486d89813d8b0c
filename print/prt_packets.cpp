// Printouts to a host printer driver: the printer rows the host's drivers
// report, the print packets of a page (the rows as a cell stream), the job's
// start and end codes, and the raw data of PostScript the core formats.
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/err.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Print codes and cell stream bytes (the drivers' side: print/host/prtdrv.h).
enum : uint8_t {
    kRows = 5,
    kPageStart = 6,
    kPageEnd = 7,
    kJobStart = 8,
    kJobEnd = 9,
    kSelectType = 10,
    kEndReply = 13,
    kEndNoReply = 14,
    kMoreRows = 15,
    kRawData = 16,
    kCellEscape = 0,
    kCellAttribute = 1,
    kCellNewLine = 2,
    kCellRepeat = 3,
    kCellEnd = 4,
};

// The identify reply of one driver row, at most this long.
constexpr size_t kIdentifyMax = 4096;

// The packet being built (its codes, after the driver slot).
struct Packet {
    std::vector<uint8_t> bytes;
    int attribute = -1;   // none yet
    size_t lastAt = 0;    // where the last character's bytes start
    int lastChar = -1;    // none; graphic elements: kElementKey + their byte
    unsigned pending = 0; // repetitions of it not yet written
    bool lastEscaped = false;
};

// Keys of graphic elements in Packet::lastChar.
constexpr int kElementKey = 0x1000;
Packet g_packet;

uint8_t Slot()
{
    return uint8_t(PRT_State.output & PRT_OUT_SLOT_MASK);
}

bool HostPrinter()
{
    return (PRT_State.output & PRT_OUT_CORE_FORMATS) == 0;
}

// Sends codes to the printer's slot and checks the reply: the first error
// of a job is shown and fails it.
void SendCodes(const uint8_t *codes, size_t n, bool checkReply = true)
{
    if (n == 0)
        return;
    HOST_Send(Slot(), codes[0], codes + 1, n - 1);
    if (!checkReply)
        return;
    if (HOST_GetU16(HOST_GetReplyBuffer()) != 0 && !PRT_State.failed) {
        MSG_ShowWarning("#prt_error");
        PRT_State.failed = true;
    }
}

void Put(uint8_t b)
{
    g_packet.bytes.push_back(b);
}

// The pending repetitions: the last character becomes one run.
void WritePendingRun()
{
    Packet &p = g_packet;
    if (p.pending == 0)
        return;
    const unsigned count = p.pending + 1;
    // A repeated graphic element follows its count without an escape.
    const size_t from = p.lastAt + (p.lastEscaped && p.lastChar >= kElementKey ? 1 : 0);
    std::vector<uint8_t> last(p.bytes.begin() + long(from), p.bytes.end());
    p.bytes.resize(p.lastAt);
    Put(kCellRepeat);
    if (count < 255) {
        Put(uint8_t(count));
    } else {
        Put(255);
        Put(uint8_t(count));
        Put(uint8_t(count >> 8));
    }
    p.bytes.insert(p.bytes.end(), last.begin(), last.end());
    p.pending = 0;
}

void Character(uint8_t c)
{
    Packet &p = g_packet;
    if (p.lastChar == c && p.pending < 0xFFFE) {
        ++p.pending;
        return;
    }
    WritePendingRun();
    p.lastAt = p.bytes.size();
    p.lastChar = c;
    p.lastEscaped = c < kCellEnd + 1;
    if (p.lastEscaped)
        Put(kCellEscape);
    Put(c);
}

// A graphic cell whose window gives no capture: an empty element in the
// form the printer row asks for (one byte 0x80 in the byte forms; an
// element without planes otherwise).
void EmptyGraphicCell(uint8_t attribute)
{
    Packet &p = g_packet;
    const uint8_t *graphic = PRT_State.graphic;
    const bool bitmap = attribute >= 0xF8;
    uint8_t element = 0x80;
    if (bitmap && graphic[3] != 0)
        element = 0x00; // run-coded: a header without planes
    else if (!bitmap && graphic[2] != 0)
        element = 0x08; // planar, simple form, no planes
    const int key = kElementKey + element;
    if (p.lastChar == key && p.pending < 0xFFFE) {
        ++p.pending;
        return;
    }
    WritePendingRun();
    p.lastAt = p.bytes.size();
    p.lastChar = key;
    p.lastEscaped = element < kCellEnd + 1;
    if (p.lastEscaped)
        Put(kCellEscape);
    Put(element);
}

void Attribute(uint8_t a)
{
    Packet &p = g_packet;
    if (p.attribute == a)
        return;
    WritePendingRun();
    p.lastChar = -1;
    Put(kCellAttribute);
    Put(a);
    p.attribute = a;
}

// A run of n blanks in attribute 0.
void Blanks(int n)
{
    if (n <= 0)
        return;
    Attribute(0);
    WritePendingRun();
    g_packet.lastChar = -1;
    Put(kCellRepeat);
    if (n < 255) {
        Put(uint8_t(n));
    } else {
        Put(255);
        Put(uint8_t(n));
        Put(uint8_t(n >> 8));
    }
    Put(' ');
}

} // namespace

void PRT_FlushHostPacket(bool final)
{
    Packet &p = g_packet;
    WritePendingRun();
    p.lastChar = -1;
    if (final) {
        Put(kEndReply);
    } else {
        Put(kCellEnd);
        Put(kEndNoReply);
    }
    if (HostPrinter() && !PRT_State.failed)
        SendCodes(p.bytes.data(), p.bytes.size());
    p.bytes.clear();
    p.bytes.push_back(kMoreRows);
}

const std::vector<uint8_t> &PRT_HostPacketBytes()
{
    return g_packet.bytes;
}

void PRT_WriteHostPacket(const PrintRegion &r)
{
    const PrintState &s = PRT_State;
    if (s.failed)
        return;
    g_packet = Packet{};
    g_packet.bytes.reserve(PRT_OUTPUT_SIZE);
    g_packet.bytes = {kPageStart, kRows};
    for (int i = 0; i < s.offsetLines; ++i)
        Put(kCellNewLine);
    for (int y = r.firstRow; y <= r.lastRow && !PRT_State.failed; ++y) {
        const PrintRowCells row = PRT_RegionRow(r, y);
        Blanks(s.offsetColumns);
        const int n = PRT_CutRowEnd(row.cells, row.n);
        for (int i = 0; i < n; ++i) {
            if (g_packet.bytes.size() + PRT_PACKET_ROOM >= PRT_OUTPUT_SIZE)
                PRT_FlushHostPacket(false);
            const uint32_t cell = row.cells[i];
            const uint8_t attribute = uint8_t(cell >> 8);
            Attribute(attribute);
            if (attribute >= 0xF0)
                EmptyGraphicCell(attribute);
            else
                Character(uint8_t(cell));
        }
        WritePendingRun();
        g_packet.lastChar = -1;
        Put(kCellNewLine);
        if (g_packet.bytes.size() + PRT_PACKET_ROOM >= PRT_OUTPUT_SIZE)
            PRT_FlushHostPacket(false);
    }
    WritePendingRun();
    Put(kCellEnd);
    Put(kPageEnd);
    PRT_FlushHostPacket(true);
    g_packet.bytes.clear();
}

void PRT_SendRawToPrinter(const uint8_t *bytes, size_t n)
{
    while (n != 0 && !PRT_State.failed) {
        const size_t piece = std::min(n, PRT_RAW_PIECE);
        std::vector<uint8_t> codes(piece + 1);
        codes[0] = kRawData;
        std::memcpy(codes.data() + 1, bytes, piece);
        SendCodes(codes.data(), codes.size());
        bytes += piece;
        n -= piece;
    }
}

void PRT_SendPrinterCode(uint8_t code)
{
    const uint8_t codes[2] = {code, kEndReply};
    SendCodes(codes, 2);
}

void PRT_StartPrinterJob()
{
    if (HostPrinter()) {
        const uint8_t codes[4] = {kSelectType, uint8_t(PRT_State.codeWord), kJobStart, kEndReply};
        SendCodes(codes, 4);
    } else {
        PRT_SendPrinterCode(kJobStart);
    }
}

void PRT_EndPrinterJob()
{
    // The end goes out even after an error: the driver closes its device.
    const bool failed = PRT_State.failed;
    const uint8_t codes[2] = {kJobEnd, kEndReply};
    SendCodes(codes, 2, !failed);
}

std::vector<PrinterDriver> PRT_QueryHostPrinters()
{
    std::vector<PrinterDriver> drivers;
    const char *types = MAIN_DriverTypes();
    std::vector<uint8_t> reply(kIdentifyMax);
    for (size_t row = 0; types != nullptr && types[row] != '\0'; ++row) {
        if (types[row] != '0')
            continue;
        const size_t n = HOST_Ask(uint8_t(row), 3, nullptr, 0, reply.data(), reply.size());
        PrinterDriver driver;
        driver.slot = uint8_t(row);
        for (size_t at = sizeof(PrintFileType); at + sizeof(PrintFileType) <= n && reply[at] != 0;
             at += sizeof(PrintFileType)) {
            PrintFileType t;
            std::memcpy(&t, reply.data() + at, sizeof t);
            driver.entries.push_back(t);
        }
        drivers.push_back(driver);
    }
    return drivers;
}
