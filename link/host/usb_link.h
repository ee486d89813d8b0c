// The USB transport of the link: the unit's bulk IN and OUT endpoints
// carry request messages, short commands and replies; several programs
// (one per core) share one unit through a named mutex and a shared block of
// re-open flags. Every call into the USB library goes through UsbBackend, so
// that tests put a fake unit behind it; sim/ speaks the unit's side.
//
// Request message (little-endian), host to unit on the OUT endpoint:
//
//   +0  type: 0x05 plain, 0x06 one padding byte, 0x11 eight padding bytes
//   +1  u16 total length, header and padding included
//   +3  channel (first Transfer argument)
//   +4  u16 low half of the device selector
//   +6  code
//   +7  ((connection & 0x18) << 2) | (connection & 7) | flags (bit 4 toggle,
//       bit 3 sent again after a resynchronisation)
//   +8  payload, then the padding
//
// Reply, unit to host on the IN endpoint:
//
//   +0  type: 0x03 reply, 0x12 reply with 8 padding bytes at its end,
//       0x01 busy (length field = bytes read)
//   +1  u16 length, the 8-byte header included (padding not, for 0x12:
//       the field counts it, and both it and the bytes read lose 8)
//   +8  payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/qbx.h"

// ---- Identity and sizes ---------------------------------------------------

// The vendor and product pair the link's units enumerate with (sim/ and the
// tests' emulated unit use the same).
constexpr uint16_t QBX_USB_VENDOR = 0x4B56;
constexpr uint16_t QBX_USB_PRODUCT = 0x3701;
constexpr uint8_t QBX_USB_EP_IN = 0x81;  // unit to host
constexpr uint8_t QBX_USB_EP_OUT = 0x01; // host to unit
constexpr uint8_t QBX_USB_INTERFACE = 0;
// The word the unit sends first after {0x13}.
constexpr uint32_t QBX_USB_ANSWER_WORD = 0x4B375553;
constexpr uint8_t QBX_USB_SERIAL_SETUP[8] = {0x80, 0x06, 0x11, 0x03, 0x09, 0x04, 0x42, 0x00};
constexpr size_t QBX_USB_SERIAL_REQUEST = 66;
constexpr size_t QBX_USB_SERIAL_MAX = 32;

constexpr size_t QBX_USB_SEND_BUFFER = 19456;
constexpr size_t QBX_USB_RECEIVE_BUFFER = 16368;
constexpr size_t QBX_USB_READ_SIZE = 16128;
constexpr size_t QBX_USB_SHORT_READ = 1024;
constexpr size_t QBX_USB_STREAM_SLOTS = 8;
constexpr size_t QBX_USB_STREAM_SLOT_SIZE = 16384;
constexpr size_t QBX_USB_STREAM_READ = 15360;
constexpr uint32_t QBX_USB_STREAM_IN_FLIGHT = 5;
constexpr uint32_t QBX_USB_STREAM_IDLE_LIMIT = 5000;
constexpr size_t QBX_USB_FLAG_BLOCK = 256;
constexpr size_t QBX_USB_REOPEN_ALL = 64;
constexpr int QBX_USB_SEARCHES = 10;

enum UsbMessageType : uint8_t {
    QBX_USB_MSG_PLAIN = 0x05,
    QBX_USB_MSG_PAD1 = 0x06,
    QBX_USB_MSG_PAD8 = 0x11,
};
enum UsbReplyType : uint8_t {
    QBX_USB_REPLY_BUSY = 0x01,
    QBX_USB_REPLY = 0x03,
    QBX_USB_REPLY_PAD8 = 0x12,
};
// Commands on the OUT endpoint (first byte).
enum UsbCommand : uint8_t {
    QBX_USB_CMD_ATTEMPT = 0x0A,    // {0x0A}: a connection attempt starts
    QBX_USB_CMD_RESYNC_END = 0x0D, // {0x0D}
    QBX_USB_CMD_RESYNC = 0x10,     // {0x10, 0, 0, 0}
    QBX_USB_CMD_CONNECTION = 0x13, // {0x13}: answer {u32 answer word, u32 number}
    QBX_USB_CMD_SHORT_PACKETS = 0x15,
    QBX_USB_CMD_DISCONNECT = 0xAA, // {0xAA, n}
    QBX_USB_CMD_RESET = 0xBB,      // {0xBB, 0xBB}
};
// The unit's quiet answer to a resynchronisation request.
constexpr uint8_t QBX_USB_QUIET = 0x0C;
constexpr size_t QBX_USB_CONNECTION_ANSWER = 8;
// Bits of the open message's reply byte 0 besides the state.
constexpr uint8_t QBX_USB_STATE_HIGH_SPEED = 0x20;
constexpr uint8_t QBX_USB_STATE_USB3 = 0x40;

// The message type and total length (padding included) of a payload.
struct UsbFrame {
    uint8_t type;
    size_t total;
};
UsbFrame QBX_UsbFrame(size_t payload, bool connected);
// Byte 7 of a message.
constexpr uint8_t QBX_UsbAddressByte(uint32_t connection, uint8_t flags)
{
    return uint8_t(((connection & 0x18) << 2) | (connection & 7) | flags);
}
// The connection number a byte 7 carries.
constexpr uint32_t QBX_UsbConnectionOf(uint8_t b7)
{
    return ((b7 >> 2) & 0x18) | (b7 & 7);
}

// What a read from the IN endpoint holds.
enum class UsbReplyKind { Reply, Busy, Bad };
struct UsbReplyCheck {
    UsbReplyKind kind = UsbReplyKind::Bad;
    size_t payload = 0; // Reply: payload bytes at offset 8
};
// Checks got bytes of data (a reply read into a receive buffer): the
// length field against the bytes read and the receive buffer.
UsbReplyCheck QBX_UsbCheckReply(const uint8_t *data, size_t got);
// The serial text of a string descriptor answer of got bytes; "" when the
// answer is no serial (wrong type, a length byte odd, below 2 or past the
// bytes returned, or a text starting with two 0xFF characters).
std::string QBX_UsbParseSerial(const uint8_t *data, size_t got);

// ---- The seam to the USB library ------------------------------------------

enum class UsbTransferState : uint8_t { Idle, Pending, Completed, Failed, Cancelled };

// One bulk transfer. The backend owns backendData while it is pending.
struct UsbTransfer {
    uint8_t endpoint = 0;
    uint8_t *buffer = nullptr;
    int32_t length = 0;
    int32_t actual = 0;
    UsbTransferState state = UsbTransferState::Idle;
    void *backendData = nullptr;
};

// Every call the transport makes into the USB library. Transfers complete
// only inside HandleEvents (as with the library), on the calling thread.
class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // Starts the library; false when it cannot.
    virtual bool Init() = 0;
    // The library's name and version ("libusb 1.0.26").
    virtual std::string Version() = 0;
    // Counts the attached units (vendor and product above); -1 on failure.
    virtual int Enumerate() = 0;
    // Opens unit `index` of the last enumeration; null on failure.
    virtual void *Open(int index) = 0;
    // Claims (or releases) the interface with the two endpoints. Programs
    // sharing a unit claim it only while they hold the unit's mutex.
    virtual bool Claim(void *device, bool claim) = 0;
    // A control transfer with the 8-byte setup packet; device-to-host data
    // lands in data (size bytes). Bytes transferred, or -1.
    virtual int Control(void *device, const uint8_t setup[8], uint8_t *data, uint16_t size,
                        uint32_t timeoutMs) = 0;
    // Submits a bulk transfer (state becomes Pending); false on failure.
    virtual bool Submit(void *device, UsbTransfer *transfer) = 0;
    // Asks a pending transfer to stop; it ends (Cancelled) in HandleEvents.
    virtual void Cancel(UsbTransfer *transfer) = 0;
    // Completes what is due, waiting at most timeoutUs; false on failure.
    virtual bool HandleEvents(uint64_t timeoutUs) = 0;
    virtual void Close(void *device) = 0;
    // The clock and the sleeps of the transport's waits.
    virtual uint64_t NowUs() = 0;
    virtual void SleepUs(uint64_t us) = 0;
};
// The libusb-1.0 backend (one per process).
UsbBackend *QBX_LibusbBackend();
// The backend the next Open uses (null: the libusb one).
void QBX_UsbSetBackend(UsbBackend *backend);

// ---- The transport ----------------------------------------------------------

// One program's USB link. The process has one (QBX_UsbInterface works on
// it); tests make more to play further programs sharing the unit.
class QbxUsbLink {
public:
    QbxUsbLink();
    ~QbxUsbLink();
    QbxUsbLink(const QbxUsbLink &) = delete;
    QbxUsbLink &operator=(const QbxUsbLink &) = delete;

    void Open(uint8_t *reply, uint32_t useMask, int32_t instance);
    void OnConnected();
    int32_t Transfer(int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length,
                     int32_t maxReply);
    void Close(uint8_t *reply);
    int32_t StreamCapacity(int32_t n);
    void StreamControl(LinkStream *descriptor);
    int32_t StreamPoll();
    int32_t Lock(int32_t timeoutMs);
    int32_t Unlock();

    // Whether Transfer may finish common exchanges its short way (on; tests
    // switch it off to hold the full way against it).
    void UseShortWay(bool on);

    // State seen by tests.
    uint32_t Connection() const;
    bool Connected() const;
    bool Shared() const;
    std::string Serial() const;
    // The shared flag block (or the private one).
    const uint8_t *Flags() const;
    uint32_t InFlight() const;
    uint64_t Retries() const;
    // The component texts: library and version, "USB Driver".
    std::pair<std::string, std::string> Components() const;

private:
    friend struct UsbLinkAccess;
    struct State;
    std::unique_ptr<State> st_;
};

extern const LinkInterface QBX_UsbInterface;
// The process's link.
QbxUsbLink &QBX_UsbLink();
// Back to the state before any Open (tests).
void QBX_UsbReset();
