// Printouts to a host printer driver: the printer rows the host's drivers
// report, the print packets of a page (the rows as a cell stream), the job's
// start and end codes, and the raw data of PostScript the core formats.
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/err.h"
#include "core/windows/win.h"

#include <algorithm>
#include <array>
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

namespace {

// The packet goes out while the room a cell can take is still left.
void FlushWhenNearlyFull()
{
    if (PRT_PacketNearlyFull(g_packet.bytes.size()))
        PRT_FlushHostPacket(false);
}

} // namespace

void PRT_BeginHostPacket()
{
    g_packet = Packet{};
    g_packet.bytes.reserve(PRT_OUTPUT_SIZE);
}

const std::vector<uint8_t> &PRT_HostPacketBytes()
{
    return g_packet.bytes;
}

namespace {

void EncodeRecord(const WinRecord *owner, const uint8_t *record, uint8_t attribute)
{
    if (PRT_IsVectorWindow(owner)) {
        PRT_EncodeVectorCell(PRT_VectorCellOf(owner, record, attribute));
    } else {
        std::vector<uint8_t> storage;
        PRT_EncodeBitmapCell(PRT_BitmapCellOf(owner, record, storage));
    }
}

// A run of equal graphic cells from column i of the row: the owning
// window's record of each cell, equal records as one repeat; the packet
// goes out when it nears its end, and the attribute is written again in
// the next one.
void GraphicRun(const PrintRegion &r, const PrintRowCells &row, int i, int run)
{
    const uint32_t cell = row.cells[i];
    const uint8_t attribute = uint8_t(cell >> 8);
    const WinRecord *owner = PRT_GraphicOwner(cell);
    const size_t size = PRT_RecordSize(owner);
    const uint8_t *previous = nullptr;
    unsigned count = 0;
    auto writeRepeat = [&] {
        if (count > 1)
            PRT_EmitRepeatRun(count);
        count = 0;
    };
    for (int k = 0; k < run; ++k) {
        const uint8_t *record = PRT_GraphicRecord(r, row, i + k, owner);
        if (record == nullptr) {
            writeRepeat();
            previous = nullptr;
            EmptyGraphicCell(attribute);
            continue;
        }
        if (previous != nullptr && std::memcmp(previous, record, size) == 0 && count < 0xFFFE) {
            ++count;
            continue;
        }
        writeRepeat();
        if (previous == nullptr)
            WritePendingRun(); // an empty cell's run ends here
        EncodeRecord(owner, record, attribute);
        previous = record;
        count = 1;
        if (PRT_PacketNearlyFull(g_packet.bytes.size())) {
            writeRepeat();
            PRT_FlushHostPacket(false);
            previous = nullptr;
            g_packet.attribute = -1;
            Attribute(attribute);
        }
    }
    writeRepeat();
}

} // namespace

void PRT_WriteHostPacket(const PrintRegion &r)
{
    const PrintState &s = PRT_State;
    if (s.failed)
        return;
    PRT_BeginHostPacket();
    g_packet.bytes = {kPageStart, kRows};
    for (int i = 0; i < s.offsetLines; ++i)
        Put(kCellNewLine);
    for (int y = r.firstRow; y <= r.lastRow && !PRT_State.failed; ++y) {
        const PrintRowCells row = PRT_RegionRow(r, y);
        Blanks(s.offsetColumns);
        const int n = PRT_CutRowEnd(row.cells, row.n, true);
        for (int i = 0; i < n; ++i) {
            FlushWhenNearlyFull();
            const uint32_t cell = row.cells[i];
            const uint8_t attribute = uint8_t(cell >> 8);
            Attribute(attribute);
            if (attribute >= 0xF0) {
                int run = 1;
                while (i + run < n && row.cells[i + run] == cell)
                    ++run;
                GraphicRun(r, row, i, run);
                i += run - 1;
            } else {
                Character(uint8_t(cell));
            }
        }
        WritePendingRun();
        g_packet.lastChar = -1;
        Put(kCellNewLine);
        FlushWhenNearlyFull();
    }
    WritePendingRun();
    Put(kCellEnd);
    Put(kPageEnd);
    PRT_FlushHostPacket(true);
    g_packet.bytes.clear();
}

namespace {

// The scaling of bitmap cells to the printer row's dots, rebuilt when the
// window's pixel size differs from the one it was built for.
struct BitmapScale {
    int columns = -1, rows = -1, dots = -1, outRows = -1;
    std::array<uint32_t, 256> spread{};
    std::vector<bool> step; // by output row: the source advances after it
};
BitmapScale g_scale;

void BuildScale(int c, int r, int h, int v)
{
    BitmapScale &t = g_scale;
    if (t.columns == c && t.rows == r && t.dots == h && t.outRows == v)
        return;
    t = BitmapScale{};
    t.columns = c;
    t.rows = r;
    t.dots = h;
    t.outRows = v;
    // Pixel column p (bit 7 - p of a byte) covers dots (p*H + c/2)/c to
    // ((p+1)*H + c/2)/c - 1; dot d is bit H - 1 - d of the pattern.
    for (int b = 0; b < 256; ++b) {
        uint32_t pattern = 0;
        for (int p = 0; p < c && p < 8; ++p) {
            if ((b & (0x80 >> p)) == 0)
                continue;
            for (int d = (p * h + c / 2) / c; d < ((p + 1) * h + c / 2) / c && d < 32; ++d)
                pattern |= 1u << (h - 1 - d);
        }
        t.spread[size_t(b)] = pattern;
    }
    t.step.assign(size_t(v), false);
    for (int k = 0; k < r; ++k) {
        const int row = ((k + 1) * v + r / 2) / r - 1;
        if (row >= 0 && row < v)
            t.step[size_t(row)] = true;
    }
}

void PutWord(uint16_t w)
{
    Put(uint8_t(w));
    Put(uint8_t(w >> 8));
}

void PutPattern(uint32_t p)
{
    for (int k = 0; k < 4; ++k)
        Put(uint8_t(p >> (8 * k)));
}

// One plane's output rows as run words: literal runs with their first row,
// repeats of the last pattern, empty rows skipped, the end word.
void PutRuns(const std::vector<uint32_t> &rows)
{
    const size_t v = rows.size();
    size_t o = 0;
    while (o < v) {
        if (rows[o] == 0) {
            ++o;
            continue;
        }
        const size_t start = o;
        std::vector<uint32_t> literal;
        while (o < v && rows[o] != 0 && literal.size() < 255 && (literal.empty() || rows[o] != literal.back()))
            literal.push_back(rows[o++]);
        PutWord(uint16_t((start << 8) | literal.size()));
        for (uint32_t p : literal)
            PutPattern(p);
        size_t repeats = 0;
        while (o < v && rows[o] == literal.back() && repeats < 255) {
            ++repeats;
            ++o;
        }
        if (repeats != 0)
            PutWord(uint16_t(0xFF00 | repeats));
    }
    PutWord(0xFF00);
}

void BeginElement(uint8_t first, int key)
{
    Packet &p = g_packet;
    WritePendingRun();
    p.lastAt = p.bytes.size();
    p.lastChar = key;
    p.lastEscaped = first < kCellEnd + 1;
    if (p.lastEscaped)
        Put(kCellEscape);
}

} // namespace

void PRT_EncodeBitmapCell(const PrintBitmapCell &cell)
{
    const uint8_t *graphic = PRT_State.graphic;
    std::vector<uint8_t> data(cell.data, cell.data + cell.bytes);
    data.resize(std::max<size_t>(data.size(), 6 * 16 + 1), 0);
    const uint8_t mask = cell.planeMask;
    const size_t n = cell.bytes;
    if ((mask & 0x40) == 0 && n >= 10)
        for (size_t i = 0; i < 16; ++i)
            for (size_t k = n - 10; k <= n - 6; ++k)
                data[i] |= data[k];
    const int rows = std::clamp(cell.pixelRows, 1, 16);
    const uint8_t text = (mask & 0x80) != 0 ? cell.text : 0;
    if (graphic[3] == 0) {
        // Byte form: the text, or empty against set for the highest plane.
        uint8_t element = 0x80;
        if (text != 0) {
            element = text & 0x7F;
        } else {
            for (int k = 5; k >= 0; --k)
                if ((mask & (1u << k)) != 0) {
                    for (int r = 0; r < rows; ++r)
                        if (data[size_t(k * 16 + r)] != 0)
                            element = 0x81;
                    break;
                }
        }
        BeginElement(element, kElementKey + 0x100 + element);
        Put(element);
        return;
    }
    const int h = graphic[4], v = std::clamp(int(graphic[5]), 1, 255);
    BuildScale(std::clamp(cell.pixelColumns, 1, 8), rows, std::clamp(h, 1, 32), v);
    std::vector<std::vector<uint32_t>> planes;
    uint8_t header = text != 0 ? 0x80 : 0;
    for (int k = 0; k < 6; ++k) {
        if ((mask & (1u << k)) == 0)
            continue;
        std::vector<uint32_t> out(size_t(v), 0);
        int source = 0;
        bool any = false;
        for (int o = 0; o < v; ++o) {
            out[size_t(o)] = g_scale.spread[data[size_t(k * 16 + std::min(source, rows - 1))]];
            any = any || out[size_t(o)] != 0;
            if (g_scale.step[size_t(o)])
                ++source;
        }
        if (!any)
            continue;
        header |= uint8_t(1u << k);
        planes.push_back(std::move(out));
    }
    BeginElement(header, kElementKey + 0x200 + int(g_packet.bytes.size() & 0xFFFF)); // never equal to the last
    Put(header);
    for (const std::vector<uint32_t> &plane : planes)
        PutRuns(plane);
    if (text != 0)
        Put(text);
}

void PRT_EncodeVectorCell(const PrintVectorCell &cell)
{
    const uint8_t *e = cell.element;
    const int c = std::clamp(cell.pixelColumns, 1, 8);
    const uint8_t *graphic = PRT_State.graphic;
    if (graphic[2] == 0) {
        // Byte form: a text alone, else the level of the cell's telling column.
        uint8_t element = 0x80;
        if (e[7] != 0 && e[4] == 0 && e[5] == 0 && e[6] == 0) {
            element = e[7] & 0x7F;
        } else {
            int codes[8] = {};
            for (int p = 0; p < c; ++p) {
                const uint8_t bit = uint8_t(0x80 >> p);
                const uint8_t sources[7] = {e[0], e[1], e[2], e[3], e[4], uint8_t(e[5] | e[8] | e[9]), e[6]};
                for (int k = 0; k < 7; ++k)
                    if ((sources[k] & bit) != 0)
                        codes[p] |= 1 << k;
            }
            auto first = [&](int a, int b) {
                for (int p = 0; p < c; ++p)
                    if (codes[p] == a || codes[p] == b)
                        return p;
                return -1;
            };
            int p = -1;
            if (c == 1) {
                element = uint8_t(0x80 + codes[0]);
            } else if ((p = first(4, 12)) >= 0) {
                element = uint8_t(0x80 + codes[p]);
            } else if ((p = first(3, 11)) >= 0) {
                int more = 0;
                for (int q = 0; q < c; ++q)
                    more += codes[q] == 3 || codes[q] == 11;
                element = uint8_t(0x80 + codes[p] + (more >= 2 ? 1 : 0));
            } else if ((p = first(5, 6)) >= 0 || (p = first(1, 2)) >= 0 || (p = first(7, 7)) >= 0) {
                element = uint8_t(0x80 + codes[p]);
            }
        }
        BeginElement(element, kElementKey + 0x100 + element);
        Put(element);
        return;
    }
    // Planar, simple form: a plane per element byte, each the OR of the dot
    // masks of the pixel columns set in it (dot d in bit 23 - d).
    const int dots = std::clamp(int(graphic[2] & 31), 1, 24);
    uint32_t masks[8] = {};
    for (int p = 0; p < c; ++p)
        for (int d = (p * dots + c / 2) / c; d < ((p + 1) * dots + c / 2) / c; ++d)
            masks[p] |= 1u << (23 - d);
    const uint32_t middle = 1u << (23 - dots / 2);
    auto plane = [&](uint8_t byte) {
        uint32_t v = 0;
        if (c == 1)
            return (byte & 1) != 0 ? middle : 0u;
        for (int p = 0; p < c; ++p)
            if ((byte & (0x80 >> p)) != 0)
                v |= masks[p];
        return v;
    };
    // The first three planes; a window of one pixel column per cell takes
    // them from fixed patterns (the bottom dot, the top dot, all dots).
    auto lowPlane = [&](int k) {
        if (c == 1 && (e[k] & 1) != 0)
            return k == 0 ? 1u << (23 - (dots - 1)) : k == 1 ? 1u << 23 : (0xFFFFFFu << (24 - dots)) & 0xFFFFFFu;
        return plane(e[k]);
    };
    const bool asPlane = (cell.flags & 1) != 0;
    const uint32_t last = asPlane ? plane(e[7]) : 0;
    if (e[8] != 0 || e[9] != 0 || e[10] != 0 || e[11] != 0) {
        // The extended form: planes of bytes 8, 9 and 11 in the header,
        // bytes 4 to 7 and 10 behind an extension byte. The drivers read
        // the extension's bit 0x04 as a plane only for odd flags, so byte
        // 10 is left out for even ones.
        uint8_t header = 0;
        std::vector<uint32_t> planes;
        for (int k = 0; k < 3; ++k)
            if (const uint32_t v = lowPlane(k); v != 0) {
                header |= uint8_t(1u << k);
                planes.push_back(v);
            }
        const int high[3] = {8, 9, 11};
        for (int k = 0; k < 3; ++k)
            if (const uint32_t v = plane(e[high[k]]); v != 0) {
                header |= uint8_t(0x20 << k);
                planes.push_back(v);
            }
        uint8_t extension = 0;
        std::vector<uint32_t> more;
        if (asPlane)
            if (const uint32_t v = plane(e[10]); v != 0) {
                extension |= 0x04;
                more.push_back(v);
            }
        for (int k = 0; k < 3; ++k)
            if (const uint32_t v = plane(e[4 + k]); v != 0) {
                extension |= uint8_t(0x10 << k);
                more.push_back(v);
            }
        if ((asPlane && last != 0) || (!asPlane && e[7] != 0))
            extension |= 0x80;
        if (extension != 0)
            header |= 0x10;
        BeginElement(header, kElementKey + 0x200 + int(g_packet.bytes.size() & 0xFFFF));
        Put(header);
        for (uint32_t v : planes)
            PutPattern(v);
        if (extension != 0) {
            Put(extension);
            for (uint32_t v : more)
                PutPattern(v);
            if ((extension & 0x80) != 0) {
                if (asPlane)
                    PutPattern(last);
                else
                    Put(e[7]);
            }
        }
        return;
    }
    uint8_t header = 0x08;
    std::vector<uint32_t> planes;
    const uint8_t bits[6] = {0x01, 0x02, 0x04, 0x10, 0x20, 0x40};
    for (int k = 0; k < 6; ++k) {
        const uint32_t v = k < 3 ? lowPlane(k) : plane(e[k + 1]);
        if (v == 0)
            continue;
        header |= bits[k];
        planes.push_back(v);
    }
    if ((asPlane && last != 0) || (!asPlane && e[7] != 0))
        header |= 0x80;
    BeginElement(header, kElementKey + 0x200 + int(g_packet.bytes.size() & 0xFFFF));
    Put(header);
    for (uint32_t v : planes)
        PutPattern(v);
    if ((header & 0x80) != 0) {
        if (asPlane)
            PutPattern(last);
        else
            Put(e[7]);
    }
}

void PRT_EmitRepeatRun(unsigned count)
{
    Packet &p = g_packet;
    if (count < 2 || p.lastChar < 0)
        return;
    p.pending = count - 1;
    WritePendingRun();
    p.lastChar = -1;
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
