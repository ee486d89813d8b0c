// The "MODRAIL" driver of Drivertable row 8: start (connection, adapter
// status, compatibility), stop, the QBX= configuration lines and the
// identify reply.
#include "link/host/par_link.h"
#include "link/host/qbx_host.h"
#include "link/host/usb_link.h"
#include "link/profile.h"
#include "host/platform/platform.h"

#include <cstring>

namespace {

// Serves the requests to the driver: byte 2 of a message selects the work, and the reply starts
// with a 16-bit word that is 0 on success for start, stop and configuration lines. Configuration
// lines fill QBX_Settings first; the start then picks the interface they selected, connects, and
// checks adapter and compatibility. A failed connection is reported in the reply, while a failed
// check ends the program. Stop closes the interface and the diagnostic file.
struct AdapterStatus {
    int code;
    const char *text; // null: go on
};

// Status codes of the adapter check and what they mean for the start.
const AdapterStatus kAdapterStatus[] = {
    {1, "Cannot access PC Parallel Adapter.\nCheck port address in configuration file."},
    {2, "Cannot access MODLPT Adapter.\nCheck cabling, power supply and BIOS settings."},
    {4, "ECP mode not working.\nTry standard mode or change BIOS setting."},
    {5, "EPP mode not working.\nTry standard mode or change BIOS setting."},
    {6, "MODLPT Version 2 Adapter cannot work in ECP mode.\nUse standard mode or upgrade to Version 3"},
    {7, "Cannot control data on Parallel Adapter.\nCheck port and cable."},
    {8, "Cannot control strobes on Parallel Adapter.\nCheck port and cable."},
    {9, "Cannot access MODLPT Adapter or Device.\nCheck cabling, power supply and BIOS settings."},
    {14, "Device driver Ioctl failed: "},
    {15, "Mutex access failed."},
    {16, "Parallel Port Busy."},
    {17, "No such parallel port."},
};

// Does not return, which is why the checks in Start need no return behind it.
[[noreturn]] void FatalBox(const std::string &text)
{
    HOST_FatalErrorExit(text);
}

[[noreturn]] void UnknownCode(int code)
{
    char text[64];
    std::snprintf(text, sizeof text, "Unknown return code (%d) from hardware driver", code);
    FatalBox(text);
}

// Opened by the first accepted configuration line after diagnostics were requested, closed by the
// stop request.
PlatFile diagFile;

void WriteDiag(const char *line)
{
    if (diagFile) {
        std::fputs(line, diagFile.get());
        // Flushed after each write, so the text is in the file even when a fatal error ends the
        // program next.
        std::fflush(diagFile.get());
    }
}

void Start(uint8_t *reply)
{
    LinkSettings &s = QBX_Settings;
    // Must come before QBX_CurrentInterface is asked for the transport's interface.
    QBX_InstallHostTransports();
    s.linkPresent = 1;
    if (s.adapterKind == QBX_ADAPTER_NONE)
        FatalBox("MODRAIL INTERFACE type not configured.");
    const LinkInterface *link = QBX_CurrentInterface();
    if (!link) {
        QBX_SetReply(reply, 50, "transport not available in this program");
        return;
    }
    // Success is the starting value, because an interface without an open function writes no reply
    // and the word is tested below.
    QBX_SetReply(reply, 0, "");
    if (!s.tableLink) {
        if (link->open)
            link->open(reply, s.useMask, s.instance);
    } else {
        QBX_Connect(reply);
    }
    if (HOST_GetU16(reply) != 0)
        return;

    int code;
    // When the adapter counts as checked already, the result follows from its kind: 0 for card and
    // table, 3 for the others.
    if (s.adapterChecked != 0)
        code = (s.adapterKind == QBX_ADAPTER_CARD || s.adapterKind == QBX_ADAPTER_TABLE) ? 0 : 3;
    else
        code = QBX_CheckAdapter();
    // Lets 0 to 9 and 14 to 17 through. Of these only 0 and 3 have no row in the table, so only
    // they get past the search below.
    if (code < 0 || code > 17 || (code >= 10 && code <= 13))
        UnknownCode(code);
    if (code == 0 && QBX_IsParallelLink() && s.useMask != 0xFFFFFFFF)
        FatalBox("MODLPT Version 2 Adapter cannot be used for multicore debug.");
    if (code == 3)
        s.adapterV3 = 1;
    for (const AdapterStatus &row : kAdapterStatus)
        if (row.code == code)
            FatalBox(row.text);

    if (QBX_CheckCompatibility()) {
        // The connection is open by now and FatalBox does not return, so it is closed first.
        if (link->close)
            link->close(reply);
        FatalBox("Version of fcc.kv7 file does not match program version.\n"
                 "Make sure that new fcc.kv7 file is in KAVRIX7 system directory.");
    }
    QBX_SetReply(reply, 0, "");
}

// The count covers the code byte too, so the text has one byte less: a count of 4 means three
// characters. Counts of 0 and 1 give an empty line.
void ConfigLine(const uint8_t *message, uint8_t *reply)
{
    size_t n = HOST_GetU16(message);
    const char *text = reinterpret_cast<const char *>(message + 3);
    std::string line(text, n > 1 ? strnlen(text, n - 1) : 0);
    const char *error = QBX_ParseLinkKeyword(line.c_str());
    if (*error) {
        // The error reply counts 32 bytes: two zero bytes, then the text. That leaves 29
        // characters and the closing zero.
        constexpr uint16_t length = 32;
        std::memset(reply + 2, 0, length);
        std::memcpy(reply + 4, error, std::strlen(error) + 1);
        HOST_PutU16(reply, length);
        return;
    }
    if (QBX_Settings.diagRequested && !diagFile) {
        diagFile.reset(std::fopen("diag.kv7", "w"));
        // When the file cannot be opened, the writer stays null and the line is still accepted.
        QBX_DiagWrite = diagFile ? WriteDiag : nullptr;
    }
    HOST_PutU16(reply, 0);
}

// The 64 counted bytes are three fixed bytes, the name, and zeros up to the end.
void Identify(uint8_t *reply)
{
    static const char name[] = "MODRAIL Interface";
    uint8_t *data = reply + 2;
    std::memset(data, 0, 64);
    data[0] = 0x01;
    data[1] = 0x12;
    data[2] = 0x26;
    std::memcpy(data + 3, name, sizeof name);
    HOST_PutU16(reply, 64);
}

} // namespace

// A word of 0 carries no text and leaves the following bytes untouched. Otherwise the text is cut
// to 480 characters, so the buffer needs up to 483 bytes.
void QBX_SetReply(uint8_t *reply, uint16_t word, const std::string &text)
{
    HOST_PutU16(reply, word);
    if (word == 0)
        return;
    size_t n = std::min<size_t>(text.size(), 480);
    std::memcpy(reply + 2, text.data(), n);
    reply[2 + n] = 0;
}

void QBX_InstallHostTransports()
{
    QBX_InstallTransport(LinkTransport::Ethernet, &QBX_UdpInterface);
    QBX_InstallTransport(LinkTransport::VirtualChannel, &QBX_VcInterface);
    QBX_InstallTransport(LinkTransport::Parallel, &QBX_ParInterface);
    QBX_InstallTransport(LinkTransport::Usb, &QBX_UsbInterface);
    // The profile's RETRY counter adds the retries of the transport in use.
    PROFILE_TransportRetries = [] {
        // The transport is read at each call, so the counter follows a later change of the
        // settings.
        switch (QBX_Settings.transport) {
        case LinkTransport::Ethernet: return int64_t(QBX_UdpRetryCount());
        case LinkTransport::Usb: return int64_t(QBX_UsbLink().Retries());
        default: return int64_t(0);
        }
    };
}

void QBX_LinkDriverEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    switch (message[2]) {
    case HOST_CODE_START:
        Start(reply);
        return;
    case HOST_CODE_STOP: {
        const LinkInterface *link = QBX_CurrentInterface();
        // Written before close gets the same buffer, so a word that close puts there stands.
        HOST_PutU16(reply, 0);
        if (link && link->close)
            link->close(reply);
        diagFile.reset();
        QBX_DiagWrite = nullptr;
        return;
    }
    case HOST_CODE_CONFIG_LINE:
        ConfigLine(message, reply);
        return;
    case HOST_CODE_IDENTIFY:
        Identify(reply);
        return;
    default:
        // Unknown codes are answered with success.
        HOST_PutU16(reply, 0);
        return;
    }
}
