// PLDLOAD: a logic image read from a hex text file and sent to the module
// as its configuration image.
//
// The file is outside input: every byte is checked. Outside records only
// line ends, comment lines (starting with a blank or '$'), ':' and the
// end-of-file character 26 may appear; a record is upper-case hex digit
// pairs: count N, 16-bit address (high byte first), type, N data bytes and
// a checksum that makes the sum 0 modulo 256. Type 4 sets the upper 16 bits
// of the address, type 2 a segment base (its value times 16, as the object
// copier writes images beyond 64 KiB), type 0 carries data; other types
// are skipped. The image
// is at most half the file's size: data beyond it make the file illegal,
// computed in 64 bits so that no address can wrap back into the buffer.
#include "instruments/stimulus/stg.h"

#include <algorithm>

#include "core/interp/err.h"
#include "core/interp/file.h"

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
