// Arbitrary requests to each host printer driver: the first byte chooses the
// driver (the system printer's draws on a surface that only checks its
// coordinates stay near the page), then requests follow as {u16 length,
// bytes}. Each request sits in
// a buffer of exactly its size, so a read past it is an overflow; the reply
// is never longer than its buffer. Jobs write to /dev/null.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print/host/prtdrv.h"
#include "print/host/prtdrv_win.h"

namespace {

using DriverHandler = void (*)(uint8_t *, uint8_t *, uint64_t *, DriverEntry *);

void Send(DriverHandler entry, uint64_t *data, const uint8_t *bytes, size_t n)
{
    std::vector<uint8_t> message(n + 2);
    message[0] = uint8_t(n);
    message[1] = uint8_t(n >> 8);
    if (n != 0)
        std::memcpy(message.data() + 2, bytes, n);
    std::vector<uint8_t> reply(16672);
    entry(message.data(), reply.data(), data, nullptr);
    const size_t length = size_t(reply[0] | (reply[1] << 8));
    if (length + 2 > reply.size())
        abort();
}

// A page of 2000 by 3000 units; a cell of 10 by 20.
class NullSurface final : public WinPrintSurface {
public:
    bool BeginDocument(const char *) override { return true; }
    bool NewPage() override { return true; }
    bool EndDocument() override { return true; }
    void CreateFonts(const char *, bool, int) override {}
    void SelectFont(int variant) override
    {
        if (variant < 0 || variant > 7)
            abort();
    }
    int TextWidth(const std::string &text) override
    {
        if (text.size() > 512)
            abort();
        return int(text.size()) * 10;
    }
    int TextHeight() override { return 20; }
    int PageWidth() override { return 2000; }
    int PageHeight() override { return 3000; }
    void DrawText(int, int, const std::string &text) override
    {
        if (text.size() > 512)
            abort();
    }
    void FillRect(int x0, int y0, int x1, int y1, WinBrush) override
    {
        if (x1 < x0 - 1 || y1 < y0 - 1)
            abort();
    }
    void Polyline(const std::vector<WinPoint> &points, int) override
    {
        if (points.size() > 16)
            abort();
    }
    void FillEllipse(int, int, int radius) override
    {
        if (radius < 0)
            abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DriverHandler entries[] = {PRTDRV_RawEntry, PRTDRV_NecEntry, PRTDRV_LjEntry, PRTDRV_PsEntry,
                                            PRTDRV_WinEntry};
    static NullSurface surface;
    PRTDRV_StartCommand = nullptr;
    if (size == 0)
        return 0;
    const DriverHandler entry = entries[(data[0] & 3) + ((data[0] & 0x10) != 0 ? 1 : 0)];
    PRTDRV_WinSetSurface((data[0] & 0x20) != 0 ? nullptr : &surface);
    uint64_t word = 0;
    const std::string dev = std::string(1, char(2)) + "DEV=/dev/null";
    Send(entry, &word, reinterpret_cast<const uint8_t *>(dev.c_str()), dev.size() + 1);
    if ((data[0] & 4) != 0) {
        const char nor[] = "\2NOR";
        const char ibm[] = "\2IBM";
        Send(entry, &word, reinterpret_cast<const uint8_t *>((data[0] & 8) != 0 ? nor : ibm), 5);
    }
    const uint8_t open = 0;
    Send(entry, &word, &open, 1);
    size_t at = 1;
    while (at + 2 <= size) {
        size_t n = size_t(data[at] | (data[at + 1] << 8));
        at += 2;
        n = std::min(n, size - at);
        Send(entry, &word, data + at, n);
        at += n;
    }
    const uint8_t close = 1;
    Send(entry, &word, &close, 1);
    return 0;
}
