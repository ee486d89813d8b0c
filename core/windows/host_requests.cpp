// Requests for services only the host performs: the PDF viewer link and help
// display, tooltips and the main title, host facts, port checks, host-name
// resolution and datagrams through the socket driver, and the error beep.
#include "core/windows/dsp.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/windows/net.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Talks to the host in two ways. Display commands are built as packets between DSP_BeginPacket and
// DSP_SendCurrentPacket and bring back no answer here, while questions go through HOST_Ask, whose
// result is the number of reply bytes and is checked before the reply is read. The viewer
// functions share DSP_PdfLinkState, which has to be nonzero before the open commands send
// anything. The network functions share a socket driver slot that is searched once and then
// remembered until NET_ResetSocketDriver.
int DSP_PdfLinkState = 0;
bool WIN_SoundEnabled = false;

namespace {

int g_socketSlot = -2;      // -2 not searched yet, -1 none
uint16_t g_interComPort = 0;
uint32_t g_beepDeadline = 0;
// Tells whether g_beepDeadline holds a real time; without it the first beep would be measured
// against tick 0.
bool g_beepDeadlineSet = false;

// Viewer sub-codes and their text capacity.
constexpr int kViewerSubCodes = 5;
constexpr int kViewerQuery = 5;
constexpr size_t kViewerText = 4200;
// Driver functions of the operating-system, socket and sound drivers.
constexpr uint8_t kFnHostInfo = 18, kFnProcessId = 19, kFnHostValue20 = 20;
constexpr uint8_t kFnAssociated = 39, kFnPortAvailable = 40;
constexpr uint8_t kFnResolve = 9, kFnDatagram = 10;
constexpr uint8_t kSoundRow = 7, kFnBeep = 16;
constexpr uint32_t kBeepGapMs = 500;
constexpr uint32_t kUnresolved = 0xFFFFFFFFu;

// Callers leave before starting a packet when this is false, and the user has then already seen
// the warning.
bool LinkAvailable()
{
    if (DSP_PdfLinkState != 0)
        return true;
    MSG_ShowWarning("#help_pdfinvconf");
    return false;
}

// A path for the viewer: as given, or resolved against the help directory;
// at most 1044 bytes either way.
std::string ViewerPath(const char *path, bool resolve)
{
    char out[FILE_PATH_MAX];
    // A failed resolution falls back to the path as given, so the viewer still receives a name.
    if (!resolve || FILE_ResolvePathIn(out, path, FILE_Directory(FILE_DIR_HELP)) != 0)
        STR_CopyBounded(out, path, sizeof out);
    return out;
}

// Writes the bytes unchanged and ends them with a zero, so each string takes its length plus one.
// The length bytes of the viewer packets count that zero.
void PutRaw(const std::string &text)
{
    for (char ch : text)
        DSP_PutByte(uint8_t(ch));
    DSP_PutByte(0);
}

// A direct request to the screen driver with the op as function code.
size_t AskScreen(uint8_t op, const uint8_t *payload, size_t length, uint8_t *reply, size_t capacity)
{
    return HOST_Ask(DSP_SCREEN_ROW, op, payload, length, reply, capacity);
}

} // namespace

// --- PDF viewer and help ---------------------------------------------------------------

void DSP_PdfOpenAt(const char *path, const char *destination, int b1, int b2, bool resolve, int b3)
{
    if (!LinkAvailable())
        return;
    std::string p = ViewerPath(path, resolve);
    DSP_BeginPacket();
    DSP_PutByte('G');
    // The 5 covers three parameter bytes and two closing zeros: a path of 20 characters and a
    // destination of 7 give 32.
    DSP_PutByte(uint8_t(p.size() + std::strlen(destination) + 5));
    DSP_PutByte(uint8_t(b1));
    DSP_PutByte(uint8_t(b2));
    DSP_PutByte(uint8_t(b3));
    PutRaw(p);
    PutRaw(destination);
    DSP_SendCurrentPacket();
}

void DSP_PdfOpenAtEx(const char *path, const char *first, int b1, bool resolve, const char *second)
{
    if (!LinkAvailable())
        return;
    std::string p = ViewerPath(path, resolve);
    DSP_BeginPacket();
    DSP_PutByte('K');
    // One parameter byte and three closing zeros make the 4.
    DSP_PutByte(uint8_t(p.size() + std::strlen(first) + std::strlen(second) + 4));
    DSP_PutByte(uint8_t(b1));
    PutRaw(p);
    PutRaw(first);
    PutRaw(second);
    DSP_SendCurrentPacket();
}

void DSP_PdfOpenIndex(const char *path, const char *destination, bool resolve)
{
    if (!LinkAvailable())
        return;
    std::string p = ViewerPath(path, resolve);
    DSP_BeginPacket();
    DSP_PutByte('F');
    DSP_PutByte(uint8_t(p.size() + std::strlen(destination) + 2));
    PutRaw(p);
    PutRaw(destination);
    DSP_SendCurrentPacket();
}

void DSP_PdfRawCommand(const uint8_t *block, int length, int count, int b2)
{
    if (!LinkAvailable())
        return;
    DSP_BeginPacket();
    DSP_PutByte('J');
    // The two extra bytes are count and b2, which precede the block.
    DSP_PutByte(uint8_t(length + 2));
    DSP_PutByte(uint8_t(count));
    DSP_PutByte(uint8_t(b2));
    for (int i = 0; i < length && DSP_PacketBytes() < DSP_PACKET_LIMIT; ++i)
        DSP_PutByte(block[i]);
    DSP_SendCurrentPacket();
}

void DSP_SendHelpPaths(const char *path, bool resolve)
{
    std::string p = ViewerPath(path, resolve);
    char system[FILE_PATH_MAX] = "";
    // A failed lookup sends an empty second string, so the packet keeps its two-string layout.
    // This command goes out without the link check.
    if (FILE_ResolveSystemFile(system, "") != 0)
        system[0] = '\0';
    DSP_BeginPacket();
    DSP_PutByte('I');
    DSP_PutByte(uint8_t(p.size() + std::strlen(system) + 2));
    PutRaw(p);
    PutRaw(system);
    DSP_SendCurrentPacket();
}

void DSP_ShowHelpTopic(int command, const char *file, const char *argument)
{
    if (file == nullptr || argument == nullptr)
        return;
    DSP_BeginPacket();
    DSP_PutByte('7');
    DSP_PutU16(uint16_t(command));
    DSP_PutText(file);
    DSP_PutText(argument);
    DSP_SendCurrentPacket();
}

int DSP_PdfViewerCommand(int subCode, const char *text)
{
    if (subCode < 0 || subCode > kViewerSubCodes)
        return 0;
    std::vector<uint8_t> payload;
    payload.push_back(uint8_t(subCode));
    size_t n = text != nullptr ? std::min(std::strlen(text), kViewerText) : 0;
    // A null text gives n = 0, hence an empty range, and the payload is then the sub-code followed
    // by a zero.
    payload.insert(payload.end(), text, text + n);
    payload.push_back(0);
    uint8_t reply[2] = {};
    size_t got = AskScreen('?', payload.data(), payload.size(), reply, sizeof reply);
    // Accepts a two-byte number or a single byte as the answer; no reply counts as 0 and leaves
    // the link state alone.
    int answer = got >= 2 ? HOST_GetU16(reply) : (got == 1 ? reply[0] : 0);
    if (subCode == 0 && answer != 0)
        DSP_PdfLinkState = 0;
    else if (subCode == 1 && answer != 0)
        DSP_PdfLinkState = 4;
    return answer;
}

int DSP_PdfViewerQuery()
{
    // Answer 1 sets link state 2 and answer 2 sets state 1, so the numbers are not
    // interchangeable. Other answers leave the state as it was.
    int answer = DSP_PdfViewerCommand(kViewerQuery, "");
    if (answer == 1)
        DSP_PdfLinkState = 2;
    else if (answer == 2)
        DSP_PdfLinkState = 1;
    return answer;
}

int DSP_ShowTooltip(const char *text, const char *second)
{
    // Returning 0 tells the caller that this host protocol has no such request and nothing was
    // sent.
    if (DSP_HostProtocolVersion < 67)
        return 0;
    DSP_BeginPacket();
    DSP_PutByte('H');
    DSP_PutText(text);
    DSP_PutText(second);
    DSP_SendCurrentPacket();
    return 1;
}

int DSP_GetMainTitle(char *buffer, size_t size)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    // An older host yields success with an empty title, whereas a reply too short to hold the
    // leading status word yields 0.
    if (DSP_HostProtocolVersion < 78)
        return 1;
    uint8_t reply[262] = {};
    size_t got = AskScreen('O', nullptr, 0, reply, sizeof reply);
    if (got < 2)
        return 0;
    // Leaves room for the closing zero and stays within the bytes received: size 10 and a reply of
    // 262 bytes allow 9 characters. The scan below stops earlier at a zero byte.
    size_t n = std::min({size - 1, size_t(258), got - 2});
    size_t len = 0;
    while (len < n && reply[2 + len] != 0)
        ++len;
    std::memcpy(buffer, reply + 2, len);
    buffer[len] = '\0';
    return HOST_GetU16(reply) != 0 ? 1 : 0;
}

// --- Host services ---------------------------------------------------------------------

void OS_GetHostInfo(uint32_t *words, int count)
{
    // Cleared first, so a reply under 5 bytes leaves all words zero.
    std::fill(words, words + count, 0u);
    uint8_t reply[256];
    size_t got = HOST_Ask(0, kFnHostInfo, nullptr, 0, reply, sizeof reply);
    if (got < 5)
        return;
    // Each of the first reply bytes, at most 8, gets a word of its own. With 12 bytes received and
    // count 9, words 0 to 7 hold single bytes and word 8 the 32-bit number at offset 8.
    int bytes = std::min({count, int(got), 8});
    for (int i = 0; i < bytes; ++i)
        words[i] = reply[i];
    if (got >= 12 && count >= 9)
        words[bytes] = HOST_GetU32(reply + 8);
}

namespace {

uint32_t AskU32(uint8_t function)
{
    uint8_t reply[256];
    size_t got = HOST_Ask(0, function, nullptr, 0, reply, sizeof reply);
    // A short or absent reply gives 0, which callers cannot tell from a real zero.
    return got >= 4 ? HOST_GetU32(reply) : 0;
}

} // namespace

uint32_t OS_GetProcessId()
{
    return AskU32(kFnProcessId);
}

uint32_t OS_GetHostValue20()
{
    return AskU32(kFnHostValue20);
}

int OS_FindAssociatedProgram(const char *name, char *buffer, size_t size)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    std::vector<uint8_t> payload = {0};
    payload.insert(payload.end(), name, name + std::strlen(name) + 1);
    static uint8_t reply[4200];
    size_t got = HOST_Ask(0, kFnAssociated, payload.data(), payload.size(), reply, sizeof reply);
    if (got == 0)
        return 0;
    if (got >= 2) {
        size_t n = HOST_GetU16(reply);
        // The name is copied only if it fits the buffer and arrived completely; the function
        // returns 1 either way once a reply came. With size 8 and a length of 8, the last
        // character gives way to the closing zero.
        if (n >= 1 && n <= size && n + 2 <= got) {
            std::memcpy(buffer, reply + 2, n);
            if (n < size)
                buffer[n] = '\0';
            buffer[size - 1] = '\0';
        }
    }
    return 1;
}

bool OS_PortAvailable(uint16_t port, bool tcp)
{
    uint8_t payload[4] = {uint8_t(tcp ? 11 : 10), 0};
    HOST_PutU16(payload + 2, port);
    uint8_t reply[256];
    size_t got = HOST_Ask(0, kFnPortAvailable, payload, sizeof payload, reply, sizeof reply);
    // No reply counts as not available.
    return got > 0 && reply[0] != 0;
}

// --- Socket driver -----------------------------------------------------------------------

int NET_FindSocketDriver()
{
    if (g_socketSlot != -2)
        return g_socketSlot;
    // Stored before the search, so a failed search is remembered too and not repeated on each
    // call.
    g_socketSlot = -1;
    const char *types = MAIN_DriverTypes();
    int n = int(std::strlen(types));
    // The position in the type string is the slot number used for HOST_Ask; positions below 4 are
    // not searched.
    for (int slot = 4; slot < n; ++slot) {
        if (types[slot] != '3')
            continue;
        g_socketSlot = slot;
        uint8_t arg = 0;
        uint8_t reply[254];
        size_t got = HOST_Ask(uint8_t(slot), 3, &arg, 1, reply, sizeof reply);
        // The port occupies bytes 68 and 69, hence the test for at least 70.
        g_interComPort = got >= 70 ? HOST_GetU16(reply + 68) : 0;
        break;
    }
    return g_socketSlot;
}

uint16_t NET_InterComPort()
{
    // The search fills g_interComPort as a side effect, so it has to run before the value is read.
    NET_FindSocketDriver();
    return g_interComPort;
}

void NET_ResetSocketDriver()
{
    g_socketSlot = -2;
    g_interComPort = 0;
}

int NET_ResolveHostPort(const char *text, NetAddress *record)
{
    // Set up front so that the parsing failures below leave a record that NET_SendDatagram
    // ignores.
    record->address = kUnresolved;
    record->port = 0;
    record->bits = 0;
    STR_CopyBounded(record->text, text, sizeof record->text);
    const char *colon = std::strchr(text, ':');
    std::string host = "localhost";
    const char *p = text;
    // Accepts host:port or a bare port, which then means localhost. "db1:6510.101" gives host db1,
    // port 6510 and bits 5; "db1" alone is refused.
    if (colon != nullptr && colon[1] >= '0' && colon[1] <= '9') {
        host.assign(text, size_t(colon - text));
        p = colon + 1;
    } else if (!(text[0] >= '0' && text[0] <= '9')) {
        return -1;
    }
    auto ends = [](char ch) { return ch == '\0' || ch == ' ' || ch == '\t'; };
    uint32_t port = 0;
    for (; !ends(*p) && *p != '.'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        port = port * 10 + uint32_t(*p - '0');
        // Checked after each digit, so the number cannot overflow however long the digit string
        // is.
        if (port > 65535)
            return -1;
    }
    uint32_t bits = 0;
    if (*p == '.') {
        for (++p; !ends(*p); ++p) {
            if (*p != '0' && *p != '1')
                return -1;
            // The suffix is read as binary digits, first digit highest: 101 becomes 5.
            bits = (bits << 1) | uint32_t(*p - '0');
        }
    }
    int slot = NET_FindSocketDriver();
    if (slot < 0)
        return -1;
    std::vector<uint8_t> payload(host.begin(), host.end());
    payload.push_back(0);
    uint8_t reply[256];
    size_t got = HOST_Ask(uint8_t(slot), kFnResolve, payload.data(), payload.size(), reply, sizeof reply);
    if (got >= 4)
        record->address = HOST_GetU32(reply);
    record->port = uint16_t(port);
    record->bits = uint16_t(bits);
    return got <= 4 ? 0 : -1;
}

void NET_SendDatagram(const uint8_t *data, size_t length, const NetAddress *record, int channel)
{
    int slot = NET_FindSocketDriver();
    if (record->address == kUnresolved || slot < 0)
        return;
    // The header is 8 bytes: address in 0 to 3, port in 4 and 5, low byte of the bits in 6 and
    // channel in 7. A channel outside 1 to 15 is sent as 0.
    std::vector<uint8_t> payload(8);
    HOST_PutU32(payload.data(), record->address);
    HOST_PutU16(payload.data() + 4, record->port);
    payload[6] = uint8_t(record->bits);
    payload[7] = uint8_t(channel >= 1 && channel <= 15 ? channel : 0);
    payload.insert(payload.end(), data, data + length);
    HOST_Send(uint8_t(slot), kFnDatagram, payload.data(), payload.size());
}

// --- Error beep ---------------------------------------------------------------------------

void WIN_SoundBeep()
{
    if (!WIN_SoundEnabled)
        return;
    bool due = !g_beepDeadlineSet || OS_TimeReached(g_beepDeadline);
    // Moved forward even when the beep is suppressed, so a steady stream of calls sounds once.
    // Calls at 0, 300 and 700 ms beep at 0 only, because the call at 300 moves the deadline to
    // 800.
    g_beepDeadline = OS_GetTicks() + kBeepGapMs;
    g_beepDeadlineSet = true;
    if (!due)
        return;
    const uint8_t payload[2] = {5, 13};
    HOST_Send(kSoundRow, kFnBeep, payload, sizeof payload);
}

void WIN_ResetSound(bool enabled)
{
    WIN_SoundEnabled = enabled;
    // Forgetting the deadline lets the next beep sound at once.
    g_beepDeadlineSet = false;
    g_beepDeadline = 0;
}
