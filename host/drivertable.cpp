// The Drivertable: its fixed rows, the registry of named drivers, request
// dispatch with the remote servers' taps, and the start, stop and
// identification of all drivers.
#include "host/hostfw.h"
#include "host/sound.h"
#include "host/screen/screen.h"
#include "link/host/net.h"
#include "print/host/prtdrv.h"
#include "print/host/prtdrv_win.h"
#include "link/host/netlink.h"
#include "remote/host/netassist.h"
#include "remote/host/tcp_server.h"
#include "remote/tcpserver_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

DriverEntry Drivertable[HOST_DRIVER_ROWS];
int RunningDriverCount = 0;
int CurrentDriverIndex = 0;
uint8_t DriverTypes[HOST_DRIVER_ROWS + 1];
DriverHandler StatusDrivers[HOST_DRIVER_ROWS + 1];
bool HOST_DisplayAnswerFlag = false;
HostSectionRows HOST_SectionRows;

namespace {

const HostServerTaps noTaps{};
const HostServerTaps *serverTaps = &noTaps;

// The rows as the program starts them. The screen row falls back to the
// null driver when the program runs headless.
constexpr std::array<DriverEntry, HOST_DRIVER_ROWS> initialTable = [] {
    std::array<DriverEntry, HOST_DRIVER_ROWS> rows{};
    rows[HOST_ROW_OS] = {.handler = HOST_OsDriver, .name = "operating system", .data = 0};
    rows[HOST_ROW_BOOT] = {.handler = HOST_BootDriver, .name = "boot and line-test", .data = 0};
    rows[HOST_ROW_TRANSPORT] = {.handler = HOST_TransportDriver, .name = "transport layer", .data = 0};
    rows[HOST_ROW_FILE] = {.handler = HOST_FileDriver, .name = "file system", .data = 0};
    rows[HOST_ROW_SCREEN] = {.handler = SCREEN_DriverEntry, .name = "screen output", .data = 0};
    rows[5] = {.handler = HOST_NullDriver, .name = nullptr, .data = 0};
    rows[HOST_ROW_KEYBOARD] = {.handler = HOST_NullDriver, .name = "keyboard", .data = 0};
    rows[HOST_ROW_SOUND] = {.handler = HOST_SoundDriver, .name = "sound", .data = 0};
    rows[HOST_ROW_LINK] = {.handler = HOST_NullDriver, .name = "MODRAIL", .data = 0};
    rows[HOST_ROW_NETLINK] = {.handler = NETLINK_DriverEntry, .name = "NetLink", .data = 0};
    for (int row = HOST_FIRST_SECTION_ROW; row <= HOST_LAST_SECTION_ROW; ++row)
        rows[size_t(row)] = {.handler = nullptr, .name = nullptr, .data = 0};
    rows[HOST_IGNORED_ROW] = {.handler = HOST_NullDriver, .name = nullptr, .data = 0};
    return rows;
}();

// Builds {u16 n, code, argument...} for the common codes.
struct SmallRequest {
    // Room for an error text of a start reply (request and reply share it).
    std::array<uint8_t, 512> bytes{};
    SmallRequest(uint8_t code, int extra = -1)
    {
        HOST_PutDriverMessage(bytes.data(), code);
        if (extra >= 0)
            bytes[3] = uint8_t(extra); // behind the counted length
    }
    uint8_t *Data() { return bytes.data(); }
};

// A row is offered to the servers when it is an RCL row or an ASSIST,
// InterCom or GDB instance.
bool IsServerRow(const DriverEntry &row)
{
    return (row.name && std::strcmp(row.name, "RCL") == 0) || row.data == 9 || row.data == 10 ||
           row.data == 11;
}

} // namespace

// The registry. Rows whose handler is null name drivers that this program
// is built without; selecting one is refused like an unknown name.
const NamedDriver HOST_NamedDrivers[] = {
    {.rowClass = 10, .name = "RAW", .handler = PRTDRV_RawEntry},       // RAW printer
    {.rowClass = 10, .name = "NEC", .handler = PRTDRV_NecEntry},       // NEC printer
    {.rowClass = 10, .name = "LJ", .handler = PRTDRV_LjEntry},        // LJ printer
    {.rowClass = 10, .name = "PS", .handler = PRTDRV_PsEntry},        // PostScript printer
    {.rowClass = 2, .name = "NET", .handler = NET_DriverEntry},
    {.rowClass = 10, .name = "NETASSIST", .handler = NETASSIST_DriverEntry}, // remote servers' sockets
    {.rowClass = 10, .name = "TCPSERVER", .handler = TCPSERVER_DriverEntry}, // TCP server
    {.rowClass = 10, .name = "NETLINK", .handler = NETLINK_DriverEntry},
    {.rowClass = 2, .name = "PAR", .handler = HOST_DoNothingDriver},
    {.rowClass = 2, .name = "USB", .handler = HOST_DoNothingDriver},
    {.rowClass = 10, .name = "WINDOWS", .handler = PRTDRV_WinEntry}, // system printer
    {.rowClass = 0, .name = nullptr, .handler = nullptr},      // end of the list
};

void HOST_PutDriverMessage(uint8_t *message, uint8_t code, const void *payload, size_t length)
{
    HOST_PutU16(message, uint16_t(length + 1));
    message[2] = code;
    if (length)
        std::memcpy(message + 3, payload, length);
}

void HOST_InstallServerTaps(const HostServerTaps *taps)
{
    serverTaps = taps ? taps : &noTaps;
}

void HOST_ResetDriverTable()
{
    std::copy(initialTable.begin(), initialTable.end(), Drivertable);
    RunningDriverCount = 0;
    CurrentDriverIndex = 0;
    std::memset(DriverTypes, 0, sizeof DriverTypes);
    std::fill(std::begin(StatusDrivers), std::end(StatusDrivers), nullptr);
    HOST_SectionRows = HostSectionRows{};
    TCPSERVER_SetDriverIndex(-1);
    HOST_DisplayAnswerFlag = false;
}

// The table is filled before main runs so that a request can never meet an
// uninitialised row.
static const bool tableReady = (HOST_ResetDriverTable(), true);

void HOST_CallDriver(int row, uint8_t *message, uint8_t *reply)
{
    if (row < 0 || row >= HOST_DRIVER_ROWS || !Drivertable[row].handler) {
        HOST_PutU16(reply, 0);
        return;
    }
    CurrentDriverIndex = row;
    Drivertable[row].handler(message, reply, &Drivertable[row].data, Drivertable);
}

void host::HOST_DispatchRequest(uint8_t *request, uint8_t *reply)
{
    (void)tableReady;
    HOST_DisplayAnswerFlag = false;
    HOST_TapRequestForServers(request);
    uint16_t length = HOST_GetU16(request);
    int row = request[2];
    if (length == 0) { // not even a row byte: nothing to dispatch
        HOST_PutU16(reply, 0);
        return;
    }
    CurrentDriverIndex = row;
    // The driver form starts one byte further on, in place: {u16 n - 1, code}.
    HOST_PutU16(request + 1, uint16_t(length - 1));
    if (row < HOST_DRIVER_ROWS && Drivertable[row].handler)
        Drivertable[row].handler(request + 1, reply, &Drivertable[row].data, Drivertable);
    else
        HOST_PutU16(reply, 0); // the core only addresses rows it was told about
    HOST_TapReplyForServers(reply, 0);
}

void HOST_TapRequestForServers(uint8_t *request)
{
    if (!serverTaps->forwardRequest)
        return;
    for (int row = HOST_FIRST_SECTION_ROW; row <= HOST_LAST_SECTION_ROW && Drivertable[row].handler; ++row)
        if (IsServerRow(Drivertable[row]))
            serverTaps->forwardRequest(Drivertable[row].data, request);
}

void HOST_TapReplyForServers(uint8_t *reply, uint64_t argument)
{
    if (!serverTaps->receiveMerge)
        return;
    for (int row = HOST_FIRST_SECTION_ROW; row <= HOST_LAST_SECTION_ROW && Drivertable[row].handler; ++row)
        if (IsServerRow(Drivertable[row]))
            serverTaps->receiveMerge(Drivertable[row].data, reply, argument);
}

void HOST_NotifyRemoteClient(int instance, int type, uint32_t length, const uint8_t *data)
{
    if (serverTaps->transmitNotify)
        serverTaps->transmitNotify(instance, type, length, data);
}

bool HOST_RclDataPending()
{
    return serverTaps->rclDataPending && serverTaps->rclDataPending();
}

void HOST_CallRemoteDriver(uint8_t *request, uint8_t *reply)
{
    HOST_CallDriver(HOST_SectionRows.remote, request, reply);
}

void HOST_InitDrivers()
{
    RunningDriverCount = 0;
    StatusDrivers[0] = nullptr;
    int row = 0;
    for (; row < HOST_IGNORED_ROW && Drivertable[row].handler; ++row) {
        if (row == 0)
            HOST_ShowStatusText("Starting up host...");
        else if (row == 2)
            HOST_ShowStatusText("Starting up link...");
        SmallRequest start(HOST_CODE_START);
        HOST_CallDriver(row, start.Data(), start.Data());
        uint16_t length = HOST_GetU16(start.Data());
        if (length != 0) {
            const char *name = Drivertable[row].name ? Drivertable[row].name : "device";
            std::string text = std::string("FATAL ERROR from ") + name + "-driver: ";
            // The first word is the text's length for most drivers and an
            // error number for the link's: the text is read up to its end.
            const size_t dataLength = start.bytes.size() - 3;
            text.append(reinterpret_cast<const char *>(start.Data() + 2),
                        strnlen(reinterpret_cast<const char *>(start.Data() + 2), dataLength));
            HOST_FatalErrorExit(text);
        }
        RunningDriverCount = row + 1;
    }
    DriverTypes[row] = 0;

    for (int n = 0; n < HOST_SectionRows.rclCount; ++n)
        if (serverTaps->initRcl)
            serverTaps->initRcl(n);
    if (HOST_SectionRows.assist && serverTaps->initAssist)
        serverTaps->initAssist(9);
    if (HOST_SectionRows.interCom && serverTaps->initIntercom)
        serverTaps->initIntercom(10);
    if (HOST_SectionRows.gdb && serverTaps->initGdb)
        serverTaps->initGdb(11);
    HOST_QueryDriverInfo();
}

void HOST_ExitDrivers(uint8_t argument)
{
    // The count drops before each call, so a driver that ends the program
    // from its stop request never sees itself stopped twice.
    while (RunningDriverCount > 0) {
        int row = --RunningDriverCount;
        if (!Drivertable[row].handler)
            continue;
        SmallRequest stop(HOST_CODE_STOP, argument);
        HOST_CallDriver(row, stop.Data(), stop.Data());
    }
}

void HOST_QueryDriverInfo()
{
    if (!Drivertable[0].handler)
        return;
    int statusCount = 0;
    std::vector<uint8_t> buffer(4096 + 16);
    for (int row = 0; row <= HOST_LAST_SECTION_ROW && Drivertable[row].handler; ++row) {
        std::fill(buffer.begin(), buffer.end(), 0);
        HOST_PutDriverMessage(buffer.data(), HOST_CODE_IDENTIFY);
        std::vector<uint8_t> reply(buffer.size());
        HOST_CallDriver(row, buffer.data(), reply.data());
        if (HOST_GetU16(reply.data()) != 0) {
            uint8_t type = reply[2];
            DriverTypes[row] = type;
            if (type == '!' || type == '1')
                StatusDrivers[statusCount++] = Drivertable[row].handler;
        } else {
            DriverTypes[row] = 255;
        }
    }
    StatusDrivers[statusCount] = nullptr;
}

int HOST_FindFreeDriverSlot()
{
    for (int row = HOST_FIRST_SECTION_ROW; row <= HOST_LAST_SECTION_ROW; ++row)
        if (!Drivertable[row].handler)
            return row;
    return -1;
}

void HOST_SelectNamedDriver(const char *value, int row)
{
    if (row == HOST_ROW_KEYBOARD)
        return;
    uint64_t rowClass = row >= HOST_FIRST_SECTION_ROW ? 10 : uint64_t(row);
    for (const NamedDriver *entry = HOST_NamedDrivers; entry->rowClass != 0; ++entry)
        if (entry->rowClass == rowClass && entry->handler && std::strcmp(entry->name, value) == 0) {
            Drivertable[row].handler = entry->handler;
            return;
        }
    HOST_FatalErrorExit(std::string("FATAL ERROR selecting device-driver ") + value);
}

// ---- Fixed simple handlers --------------------------------------------------

void HOST_NullDriver(uint8_t *, uint8_t *reply, uint64_t *, DriverEntry *)
{
    HOST_PutU16(reply, 0);
}

void HOST_BootDriver(uint8_t *, uint8_t *reply, uint64_t *, DriverEntry *)
{
    HOST_PutU16(reply, 0);
    reply[2] = 2;
}

void HOST_TransportDriver(uint8_t *, uint8_t *reply, uint64_t *, DriverEntry *)
{
    HOST_PutU16(reply, 0);
    reply[2] = 2;
}

void HOST_RclPlaceholderDriver(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    HOST_PutU16(reply, 0);
    if (code != HOST_CODE_IDENTIFY)
        return;
    static const char text[] = "RCL (empty)";
    uint8_t *data = reply + 2;
    std::memset(data, 0, 66);
    data[0] = '1';
    data[1] = 0x10;
    data[2] = 0x10;
    std::memcpy(data + 3, text, sizeof text);
    HOST_PutU16(reply, 66);
}

void HOST_DoNothingDriver(uint8_t *, uint8_t *, uint64_t *, DriverEntry *)
{
}

namespace {

// The sound driver's identification block:
//
//   0      type character ' '      88       3
//   1, 2   0x10, 0x11              89..96   zero
//   3..87  the name, zero-padded   97..103  1 in each byte
//                                  104..112 zero
constexpr size_t kSoundIdentifyLength = 113;
constexpr size_t kSoundNameOffset = 3, kSoundNameField = 85;
constexpr size_t kSoundKindOffset = 88, kSoundFlagsOffset = 97, kSoundFlagsCount = 7;
constexpr uint8_t kSoundCodeBeep = 16;

constexpr std::array<uint8_t, kSoundIdentifyLength> SoundIdentifyBlock()
{
    std::array<uint8_t, kSoundIdentifyLength> b{};
    b[0] = 0x20;
    b[1] = 0x10;
    b[2] = 0x11;
    constexpr char name[] = "Console Bell";
    static_assert(sizeof name <= kSoundNameField);
    for (size_t i = 0; name[i] != '\0'; ++i)
        b[kSoundNameOffset + i] = uint8_t(name[i]);
    b[kSoundKindOffset] = 3;
    for (size_t i = 0; i < kSoundFlagsCount; ++i)
        b[kSoundFlagsOffset + i] = 1;
    return b;
}
constexpr std::array<uint8_t, kSoundIdentifyLength> kSoundIdentify = SoundIdentifyBlock();

} // namespace

// Identify answers the block; code 16 rings the bell (with or without a
// screen); every other code succeeds with nothing done. Never an error.
void HOST_SoundDriver(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    if (code == HOST_CODE_IDENTIFY) {
        std::memcpy(reply + 2, kSoundIdentify.data(), kSoundIdentify.size());
        HOST_PutU16(reply, uint16_t(kSoundIdentify.size()));
        return;
    }
    if (code == kSoundCodeBeep)
        HOST_RingBell();
    HOST_PutU16(reply, 0);
}

// Forwarding to a remote host: there is no transport to one in this
// program, so a forwarded request is answered empty rather than left with
// whatever the buffer held.
void HOST_RemoteForwarder(uint8_t *, uint8_t *reply, uint64_t *, DriverEntry *)
{
    HOST_PutU16(reply, 0);
}

bool HOST_RemoteBroken = false;

void HOST_RemoteOsFrontEnd(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table)
{
    uint8_t code = message[2];
    if (code == 4 || code == 9)
        HOST_RemoteBroken = true;
    bool local = code <= 2 || code == 32 || code == 33 || code == 255;
    if (code == 5 && HOST_GetU16(message) >= 2) {
        uint8_t mode = message[3];
        bool bang = HOST_GetU16(message) >= 3 && message[4] == '!';
        if ((mode == 0 && !HOST_CaptureFileName().empty()) || bang) {
            if (bang) {
                // The '!' only asks for local execution; it is not part of the command.
                uint16_t n = HOST_GetU16(message);
                std::memmove(message + 4, message + 5, size_t(n) - 2);
                HOST_PutU16(message, uint16_t(n - 1));
            }
            local = true;
        }
    }
    if (local)
        HOST_OsDriver(message, reply, data, table);
    else
        HOST_RemoteForwarder(message, reply, data, table);
}

void HOST_RemoteFileFrontEnd(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table)
{
    if (message[2] <= 2)
        HOST_NullDriver(message, reply, data, table);
    else
        HOST_RemoteForwarder(message, reply, data, table);
}
