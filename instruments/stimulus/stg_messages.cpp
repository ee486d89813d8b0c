// What the stimulus generator tells its module and reads back: the one
// message block, the state sent and read, the pin highlight, the analog
// levels and readings, the configuration image in chunks and the start
// message. Nothing goes out while no module is present; some types only to
// some variants (0x10 has no analog channels and no pulse set-up, only it
// takes the highlight message, only 0x1C the start message). Also PLDLOAD,
// which sends a logic image read from a hex file in place of the program's
// own.
#include "instruments/stimulus/stg.h"

#include <algorithm>
#include <cstring>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/win.h"
#include "link/qbx.h"
#include "tools/pack.h"

// The packed logic image (generated at build time): u32 size, then codes.
extern const size_t STG_LogicImageBytes;
extern const uint8_t STG_LogicImage[];

namespace {

StgModuleMessage g_block;

// The highlight masks by a code's nibble: a cleared bit marks a bit or port.
constexpr uint8_t kBitMasks[16] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kPortMasks[16] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
                                    0xFC, 0xF3, 0xCF, 0x3F, 0xF0, 0x0F, 0xFF, 0x00};

struct Highlight {
    uint8_t bitMask = 0xFF, portMask = 0xFF;
    int pending = 0;
};
Highlight g_highlight;
// Set at program start, cleared by PLDLOAD.
bool g_embeddedPending = true;

uint8_t *Bytes()
{
    return reinterpret_cast<uint8_t *>(&g_block);
}

bool Present()
{
    return STG_Present() == 1;
}

bool IsVariant10()
{
    return STG_Variant() == MODRAIL_MODULE_STG_10;
}

// Sends the block as a message of its type; true when the module took it.
bool Send(uint8_t type, uint8_t subCode, uint32_t length)
{
    g_block.type = type;
    g_block.subCode = subCode;
    QBX_ModuleSelector = STG_Selector();
    // No answer may run past the block.
    QBX_ModuleMessage(Bytes(), length | (uint32_t(sizeof g_block) << 16));
    return g_block.status == MODRAIL_STATUS_DONE;
}

void ClearPayload(size_t length)
{
    std::memset(Bytes() + MODRAIL_OFF_ARGS, 0, length - MODRAIL_OFF_ARGS);
}

void SendHighlightMasks()
{
    ClearPayload(MODRAIL_StgLength(MODRAIL_STG_HIGHLIGHT));
    g_block.payload[MODRAIL_STG_BIT_MASK - MODRAIL_OFF_ARGS] = g_highlight.bitMask;
    g_block.payload[MODRAIL_STG_PORT_MASK - MODRAIL_OFF_ARGS] = g_highlight.portMask;
    // The sub-code stays what the last message left.
    Send(MODRAIL_STG_HIGHLIGHT, g_block.subCode, MODRAIL_StgLength(MODRAIL_STG_HIGHLIGHT));
}

// The mode and edge bytes both state messages carry.
void PutModes(const StgState &s)
{
    uint8_t *b = Bytes();
    b[MODRAIL_STG_MODE_LOW] = s.modeLow;
    b[MODRAIL_STG_MODE_HIGH] = s.modeHigh;
    b[MODRAIL_STG_EDGE_CLASS] = s.edgeClass;
    b[MODRAIL_STG_WAIT_BITS] = s.waitBits;
    b[MODRAIL_STG_EDGE_A] = s.edgeA;
    b[MODRAIL_STG_EDGE_B] = s.edgeB;
}

} // namespace

uint8_t *STG_MessageBlock()
{
    return Bytes();
}

uint8_t STG_BitMask(uint16_t code)
{
    return kBitMasks[code & 0xF];
}

uint8_t STG_PortMask(uint16_t code)
{
    return kPortMasks[(code >> 4) & 0xF];
}

bool STG_ReadState()
{
    StgState &s = STG_State();
    if (!Present())
        return false;
    uint32_t length = MODRAIL_StgLength(MODRAIL_STG_READ_STATE);
    ClearPayload(length);
    PutModes(s);
    std::copy(s.inputData.begin(), s.inputData.end(), Bytes() + MODRAIL_STG_PORTS);
    if (!Send(MODRAIL_STG_READ_STATE, STG_SubCodeV(), length))
        return false;
    const uint8_t *b = Bytes();
    s.waitBits = b[MODRAIL_STG_WAIT_BITS];
    s.hwStatus = b[MODRAIL_STG_HW_STATUS];
    s.outputState = b[MODRAIL_STG_OUTPUT_STATE];
    std::copy_n(b + MODRAIL_STG_PORTS, 8, s.inputData.begin());
    uint8_t con = b[MODRAIL_STG_CON];
    if (con && !s.con && STG_ConWatch())
        WIN_ErrorBeep();
    s.con = con;
    s.stateValid = 1;
    return true;
}

void STG_SendState()
{
    const StgState &s = STG_State();
    if (Present()) {
        uint32_t length = MODRAIL_StgLength(MODRAIL_STG_SEND_STATE);
        ClearPayload(length);
        uint8_t *b = Bytes();
        b[MODRAIL_STG_BIT_MASK] = g_highlight.bitMask;
        b[MODRAIL_STG_PORT_MASK] = g_highlight.portMask;
        PutModes(s);
        b[MODRAIL_STG_COUNTER_PIN] = s.counterPin;
        b[MODRAIL_STG_COUNTER_PIN2] = s.counterPin;
        std::copy(s.outputData.begin(), s.outputData.end(), b + MODRAIL_STG_PORTS);
        Send(MODRAIL_STG_SEND_STATE, STG_SubCodeV(), length);
    }
    // The polarity follows the pulse pin's output bit.
    StgPulse &p = STG_PulseSettings();
    if (p.pulsePin >= 0)
        p.polarity = ((s.outputData[size_t(p.pulsePin / 8)] >> (p.pulsePin % 8)) & 1) ? 0 : 1;
}

void STG_ShowPin(uint16_t code)
{
    g_highlight.bitMask = STG_BitMask(code);
    g_highlight.portMask = STG_PortMask(code);
    if (Present() && IsVariant10())
        SendHighlightMasks();
    g_highlight.pending = 1;
}

int STG_HighlightPending()
{
    return g_highlight.pending;
}

void STG_HighlightTick()
{
    if (g_highlight.pending == 1) {
        g_highlight.pending = 2;
        return;
    }
    if (g_highlight.pending == 2)
        STG_ClearHighlight();
}

void STG_ClearHighlight()
{
    g_highlight.bitMask = 0xFF;
    g_highlight.portMask = 0xFF;
    if (Present() && IsVariant10())
        SendHighlightMasks();
    g_highlight.pending = 0;
}

void STG_SetOutputLevel(int channel, int64_t level)
{
    level = std::clamp<int64_t>(level, 0, 255);
    if (Present() && !IsVariant10()) {
        uint32_t length = MODRAIL_StgLength(MODRAIL_STG_ANALOG_OUT);
        ClearPayload(length);
        Bytes()[MODRAIL_STG_CHANNEL] = uint8_t(channel);
        Bytes()[MODRAIL_STG_LEVEL] = uint8_t(level);
        Send(MODRAIL_STG_ANALOG_OUT, STG_SubCodeW(), length);
    }
    STG_State().outLevel[size_t(channel & 3)] = uint32_t(level);
}

uint8_t STG_ReadInput(int channel, int mode)
{
    if (!Present() || IsVariant10())
        return 0;
    uint32_t length = MODRAIL_StgLength(MODRAIL_STG_ANALOG_IN);
    ClearPayload(length);
    Bytes()[MODRAIL_STG_CHANNEL] = uint8_t(channel);
    Bytes()[MODRAIL_STG_LEVEL] = uint8_t(mode);
    if (!Send(MODRAIL_STG_ANALOG_IN, STG_SubCodeW(), length))
        return 0;
    return Bytes()[MODRAIL_STG_READING];
}

bool STG_SendConfigImage(const uint8_t *data, int64_t length)
{
    for (int64_t offset = 0; offset < length; offset += int64_t(MODRAIL_STG_CHUNK)) {
        uint32_t n = uint32_t(std::min<int64_t>(length - offset, int64_t(MODRAIL_STG_CHUNK)));
        uint8_t part = offset == 0                                        ? MODRAIL_STG_IMAGE_FIRST
                       : offset + int64_t(MODRAIL_STG_CHUNK) >= length ? MODRAIL_STG_IMAGE_LAST
                                                                         : MODRAIL_STG_IMAGE_MIDDLE;
        ClearPayload(MODRAIL_STG_HEADER);
        MODRAIL_Put32(Bytes() + MODRAIL_STG_IMAGE_OFFSET, uint32_t(offset));
        MODRAIL_Put32(Bytes() + MODRAIL_STG_IMAGE_LENGTH, n);
        std::memcpy(g_block.data, data + offset, n);
        if (!Send(MODRAIL_STG_IMAGE, part, uint32_t(MODRAIL_STG_HEADER) + n))
            return false;
    }
    return true;
}

void STG_SetEmbeddedImagePending(bool pending)
{
    g_embeddedPending = pending;
}

bool STG_EmbeddedImagePending()
{
    return g_embeddedPending;
}

std::vector<uint8_t> STG_UnpackLogicImage()
{
    if (STG_LogicImageBytes < 4)
        return {};
    const uint32_t size = MODRAIL_Get32(STG_LogicImage);
    std::vector<uint8_t> image(size_t(size) + 16 + PACK_LONGEST_STRING);
    PackDecoder *decoder = PACK_CreateDecoder();
    if (decoder == nullptr)
        return {};
    size_t written = 0;
    bool ok = true;
    do {
        size_t room = image.size() - PACK_LONGEST_STRING - written;
        long n = PACK_DecodeChunk(decoder, STG_LogicImage + 4, STG_LogicImageBytes - 4, image.data() + written,
                                  std::min(room, PACK_CHUNK_SIZE));
        if (n < 0) {
            ok = false;
            break;
        }
        written += size_t(n);
    } while (PACK_DecoderHasInput(decoder) && written <= size);
    PACK_FreeDecoder(decoder);
    // Only the whole image goes out.
    if (!ok || written != size)
        return {};
    image.resize(size);
    return image;
}

void STG_StartHardware()
{
    if (!Present() || STG_Variant() != MODRAIL_MODULE_STG_1C)
        return;
    if (g_embeddedPending) {
        std::vector<uint8_t> image = STG_UnpackLogicImage();
        if (image.empty() || !STG_SendConfigImage(image.data(), int64_t(image.size()))) {
            MSG_ShowError("STG PLD load error");
            return;
        }
    }
    // Bytes 16..31 go as the block holds them.
    Send(MODRAIL_STG_START, STG_SubCodeV(), MODRAIL_StgLength(MODRAIL_STG_START));
}

// ---- PLDLOAD ----------------------------------------------------------------
//
// A logic image read from a hex text file and sent to the module as its
// configuration image. The file is outside input: every byte is checked. Outside records only
// line ends, comment lines (starting with a blank or '$'), ':' and the
// end-of-file character 26 may appear; a record is upper-case hex digit
// pairs: count N, 16-bit address (high byte first), type, N data bytes and
// a checksum that makes the sum 0 modulo 256. Type 4 sets the upper 16 bits
// of the address, type 2 a segment base (its value times 16, as the object
// copier writes images beyond 64 KiB), type 0 carries data; other types
// are skipped. The image is at most half the file's size: data beyond it make the file illegal,
// computed in 64 bits so that no address can wrap back into the buffer.

namespace {

constexpr uint8_t kEndOfFile = 26;
constexpr uint8_t kRecordData = 0, kRecordSegment = 2, kRecordBase = 4;

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Reader {
    const uint8_t *text;
    size_t size;
    size_t at = 0;

    // The next digit pair; -1 on anything else or at the end.
    int Byte()
    {
        if (at + 2 > size)
            return -1;
        int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0)
            return -1;
        at += 2;
        return high * 16 + low;
    }
};

} // namespace

StgHexResult STG_ReadPldHex(const uint8_t *text, size_t size, std::vector<uint8_t> *image)
{
    StgHexResult result;
    std::vector<uint8_t> buffer(size / 2);
    uint64_t base = 0, length = 0;
    Reader r{text, size};
    while (r.at < size) {
        uint8_t c = text[r.at++];
        if (c == kEndOfFile)
            break;
        if (c == '\n' || c == '\r')
            continue;
        if (c == ' ' || c == '$') {
            while (r.at < size && text[r.at] != '\n' && text[r.at] != '\r' && text[r.at] != kEndOfFile)
                ++r.at;
            continue;
        }
        if (c != ':')
            return result; // any other character: illegal
        int n = r.Byte(), high = r.Byte(), low = r.Byte(), type = r.Byte();
        if (n < 0 || high < 0 || low < 0 || type < 0)
            return result;
        uint8_t sum = uint8_t(n + high + low + type);
        uint8_t data[255];
        for (int i = 0; i < n; ++i) {
            int b = r.Byte();
            if (b < 0)
                return result;
            data[i] = uint8_t(b);
            sum = uint8_t(sum + b);
        }
        int check = r.Byte();
        if (check < 0)
            return result;
        if (uint8_t(sum + check) != 0)
            ++result.checksumErrors;
        if (type == kRecordBase && n >= 2) {
            base = uint64_t((data[0] << 8) | data[1]) << 16;
        } else if (type == kRecordSegment && n >= 2) {
            base = uint64_t((data[0] << 8) | data[1]) << 4;
        } else if (type == kRecordData && n >= 1) {
            uint64_t at = base + uint64_t((high << 8) | low);
            uint64_t end = at + uint64_t(n);
            if (end > buffer.size())
                return result;
            std::copy(data, data + n, buffer.begin() + int64_t(at));
            length = std::max(length, end);
        }
    }
    buffer.resize(size_t(length));
    *image = std::move(buffer);
    result.legal = true;
    return result;
}

bool STG_PldLoadFile(const char *path, bool *sent)
{
    *sent = false;
    FileHandle file = FILE_Open(path, FILE_READ | FILE_ABORT_MASK);
    int64_t size = FILE_Size64(file);
    std::vector<uint8_t> text(size_t(std::max<int64_t>(size, 0)));
    int64_t got = text.empty() ? 0 : FILE_Read(file, text.data(), int64_t(text.size()));
    FILE_Close(file);
    if (got != int64_t(text.size()))
        ERR_Abort("!!illegal file");
    std::vector<uint8_t> image;
    StgHexResult r = STG_ReadPldHex(text.data(), text.size(), &image);
    if (!r.legal)
        ERR_Abort("!!illegal file");
    if (r.checksumErrors)
        MSG_ShowWarning("!!wrong checksum");
    STG_SetEmbeddedImagePending(false);
    *sent = true;
    return STG_SendConfigImage(image.data(), int64_t(image.size()));
}

void STG_PldLoad(uint64_t)
{
    char path[FILE_PATH_MAX];
    CBF_ParseFileName(path, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    bool sent = false;
    // A refused chunk ends the command: the device is only half loaded.
    if (!STG_PldLoadFile(path, &sent))
        ERR_Abort("!!STG PLD load error");
}
