// Any bytes as what a USB unit answers: the input is cut into IN transfers
// (each a u16 length and its bytes) that a scripted backend hands out,
// after a well-formed answer to the open message, to a Transfer, a stream
// and Close. Garbled answers are fine (resynchronisation, the try limits,
// the program's end); a write past a buffer, a crash, a hang or a
// sanitizer report is not. The reply check's own result is held to the
// bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "host/hostfw.h"
#include "link/host/qbx_host.h"
#include "link/host/usb_link.h"

namespace {

struct ExitCalled {};

class ScriptedBackend final : public UsbBackend {
public:
    std::deque<std::vector<uint8_t>> reads;
    std::deque<UsbTransfer *> pending;
    uint64_t clock = 0;
    int token = 0;

    bool Init() override { return true; }
    std::string Version() override { return "libusb scripted"; }
    int Enumerate() override { return 1; }
    void *Open(int) override { return &token; }
    bool Claim(void *, bool) override { return true; }
    int Control(void *, const uint8_t *, uint8_t *data, uint16_t size, uint32_t) override
    {
        static const uint8_t serial[] = {8, 3, 'F', 0, 'Z', 0, '1', 0};
        size_t n = std::min<size_t>(size, sizeof serial);
        std::memcpy(data, serial, n);
        return int(n);
    }
    bool Submit(void *, UsbTransfer *t) override
    {
        t->state = UsbTransferState::Pending;
        pending.push_back(t);
        return true;
    }
    void Cancel(UsbTransfer *t) override
    {
        if (t->state == UsbTransferState::Pending) {
            t->state = UsbTransferState::Cancelled;
            std::erase(pending, t);
        }
    }
    bool HandleEvents(uint64_t timeoutUs) override
    {
        bool any = false;
        for (auto it = pending.begin(); it != pending.end();) {
            UsbTransfer *t = *it;
            if (t->endpoint == QBX_USB_EP_OUT) {
                t->actual = t->length;
            } else if (!reads.empty()) {
                std::vector<uint8_t> next = std::move(reads.front());
                reads.pop_front();
                // The library never hands over more than was asked for.
                t->actual = int32_t(std::min<size_t>(next.size(), size_t(t->length)));
                if (t->actual)
                    std::memcpy(t->buffer, next.data(), size_t(t->actual));
            } else {
                ++it;
                continue;
            }
            t->state = UsbTransferState::Completed;
            it = pending.erase(it);
            any = true;
        }
        if (!any)
            clock += timeoutUs;
        return true;
    }
    void Close(void *) override
    {
        for (UsbTransfer *t : pending)
            t->state = UsbTransferState::Cancelled;
        pending.clear();
    }
    uint64_t NowUs() override { return clock; }
    void SleepUs(uint64_t us) override { clock += us; }
};

ScriptedBackend backend;

int32_t Sink(const uint8_t *, int32_t)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        HOST_ExitHook = [](int) { throw ExitCalled{}; };
        HOST_State.noScreen = true;
        QBX_UsbSetBackend(&backend);
        return true;
    }();
    (void)started;

    UsbReplyCheck check = QBX_UsbCheckReply(data, size);
    if (check.kind == UsbReplyKind::Reply && check.payload + MODRAIL_MESSAGE_HEADER > size)
        std::abort();

    QBX_Settings.lockTimeout = 0;
    QBX_Settings.usbKind = 2;
    backend.reads.clear();
    backend.pending.clear();
    // The open message's answer: a unit in its boot state.
    backend.reads.push_back({QBX_USB_REPLY, 9, 0, 0, 0, 0, 0, 0, MODRAIL_STATE_BOOT});
    for (size_t at = 0; at + 2 <= size;) {
        size_t n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        backend.reads.emplace_back(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    std::vector<uint8_t> reply(MODRAIL_BLOCK_SIZE);
    std::vector<uint8_t> buffer(MODRAIL_BLOCK_SIZE);
    try {
        QBX_UsbInterface.open(reply.data(), 0xFFFFFFFF, 0);
        if (HOST_GetU16(reply.data()) == 0) {
            int32_t n = QBX_UsbInterface.transfer(2, 0xFFFFFFFF, 3, buffer.data(), 16, 100);
            if (n < 0 || size_t(n) > MODRAIL_BLOCK_SIZE)
                std::abort();
            LinkStream stream{.callback = Sink, .packetCount = 3};
            QBX_UsbInterface.streamControl(&stream);
            for (int i = 0; i < 4 && QBX_UsbInterface.streamPoll() >= 0; ++i) {
            }
            QBX_UsbInterface.close(reply.data());
        }
    } catch (const ExitCalled &) {
    }
    QBX_UsbReset();
    return 0;
}
