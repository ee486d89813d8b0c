// The QBX= section: the header value that selects the driver and the
// keyword lines that fill the link settings.
#include "link/host/net.h"
#include "link/host/qbx_host.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Text lines become changes in QBX_Settings here. QBX_ParseLinkKeyword walks a table, and the
// first entry that matches decides: its action writes the settings and returns a text, which is
// empty on success. Actions build on what earlier lines have set, so the order of the
// configuration lines matters: a transport must be chosen before the keywords that depend on it,
// and a later line overwrites an earlier one. QBX_NodeName reads the node list back in the layout
// that the node keywords wrote.
const char *const OK = "";
const char *const SYNTAX = "syntax error";
const char *const TOO_LARGE = "value too large";

using KeywordAction = const char *(*)(const char *value);

// The action gets the text behind the keyword. Unless onlyAfter is Count, the line is refused
// while that transport is not the chosen one.
struct LinkKeyword {
    const char *keyword;
    KeywordAction action;
    LinkTransport onlyAfter; // Count: always known
};

// The transport value alone proves nothing, since it holds some value from the start; tableLink
// shows that a keyword has chosen it.
bool Chose(LinkTransport transport)
{
    const LinkSettings &s = QBX_Settings;
    return s.tableLink && s.transport == transport;
}

void CopyText(char *field, size_t size, const char *value)
{
    // Reading stops at size - 1, so the cleared field keeps at least one zero byte and a longer
    // value is cut. The field is cleared before the copy, so value must not point into it.
    size_t n = strnlen(value, size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, value, n);
}

// The last choice wins: a second transport keyword replaces the transport and also the adapter
// kind.
void ChooseTableLink(LinkTransport transport, int32_t adapter = QBX_ADAPTER_TABLE)
{
    QBX_Settings.transport = transport;
    QBX_Settings.tableLink = 1;
    QBX_Settings.adapterKind = adapter;
}

// Compression is switched off here, so COMPRESS only lasts when it comes after the line that
// selects Ethernet. NODE= and POOL= can be that line too.
const char *ChooseEthernet()
{
    ChooseTableLink(LinkTransport::Ethernet);
    QBX_Settings.ethernetKind = 1;
    QBX_Settings.compression = 0;
    return OK;
}

// Clears the whole array and not just the first byte, because Pool relies on the zero bytes
// between and behind the names.
void ClearNodes()
{
    std::memset(QBX_Settings.nodeList, 0, sizeof QBX_Settings.nodeList);
}

// Keeps a kind that is already set, which makes the order of port and mode lines irrelevant: EPP
// then LPT1 leaves 2, and LPT1 then EPP sets 3 and then 2.
const char *SetAdapterIfNone(int32_t kind)
{
    if (QBX_Settings.adapterKind == QBX_ADAPTER_NONE)
        QBX_Settings.adapterKind = kind;
    return OK;
}

// Takes three forms: nothing clears the mask, a D with one digit names a device, and a row of 0
// and 1 gives the mask with bit 0 leftmost. "0110" sets bits 1 and 2, so the mask is 6.
const char *UseMask(const char *v)
{
    if (!*v) {
        QBX_Settings.useMask = 0;
        return OK;
    }
    // "D3" and "D3+" pass. "D10" does not, and then fails below because D is neither 0 nor 1.
    if ((v[0] == 'D' || v[0] == 'd') && v[1] >= '1' && v[1] <= '9' && (!v[2] || (v[2] == '+' && !v[3]))) {
        CopyText(QBX_Settings.deviceName, sizeof QBX_Settings.deviceName, v);
        return OK;
    }
    uint32_t mask = 0;
    for (size_t bit = 0; v[bit]; ++bit) {
        if (v[bit] != '0' && v[bit] != '1')
            return SYNTAX;
        // Digits from the 33rd on are checked but set nothing; shifting a 32-bit value by 32 or
        // more would be undefined.
        if (v[bit] == '1' && bit < 32)
            mask |= 1u << bit;
    }
    QBX_Settings.useMask = mask;
    return OK;
}

// Accepts 1 to 16, or AUTO once USB or Ethernet has been chosen.
const char *Instance(const char *v)
{
    LinkSettings &s = QBX_Settings;
    if (std::strcmp(v, "AUTO") == 0 && (Chose(LinkTransport::Usb) || s.ethernetKind == 1)) {
        s.instance = QBX_INSTANCE_AUTO;
        return OK;
    }
    uint32_t n = HOST_ParseNumber(v);
    if (n == 0)
        return SYNTAX;
    if (n > 16)
        return TOO_LARGE;
    s.instance = int32_t(n);
    // An unset core follows the instance, as Core does the other way round. INSTANCE=3 alone gives
    // core 3, and CORE=100 may then still replace the core.
    if (s.core == 0)
        s.core = int32_t(n);
    return OK;
}

const char *Core(const char *v)
{
    LinkSettings &s = QBX_Settings;
    uint32_t n = HOST_ParseNumber(v);
    if (n == 0)
        return SYNTAX;
    if (n > 254)
        return TOO_LARGE;
    // With no instance set, the core number becomes the instance as well and has to keep the
    // instance limit of 16. CORE=100 is therefore refused alone but accepted after INSTANCE=3.
    if (s.instance == 0 && n > 16)
        return TOO_LARGE;
    s.core = int32_t(n);
    if (s.instance == 0)
        s.instance = int32_t(n);
    return OK;
}

const char *Mode(const char *v)
{
    // The position of a name is the mode value that gets stored, so the order must not change.
    static const char *const names[] = {"NORMAL", "AUTOABORT", "QUERYCONNECT", "AUTOCONNECT", "AUTORETRY"};
    for (int32_t i = 0; i < 5; ++i)
        if (std::strcmp(v, names[i]) == 0) {
            QBX_Settings.connectionMode = i;
            return OK;
        }
    // An unknown name is reported, and it also puts the mode back to normal.
    QBX_Settings.connectionMode = QBX_MODE_NORMAL;
    return SYNTAX;
}

// Stores the names one after the other, each ended by a zero byte, with an empty name as the end:
// "a,,bc" becomes a, 0, b, c, 0, 0. Empty names are dropped, since one would end the list early
// for QBX_NodeName.
const char *Pool(const char *v)
{
    ClearNodes();
    size_t out = 0;
    std::string_view names(v);
    while (!names.empty()) {
        size_t comma = names.find(',');
        std::string_view name = names.substr(0, comma);
        // Each name keeps its zero byte, and one empty name ends the list.
        size_t room = sizeof QBX_Settings.nodeList - out; // at least 1: the list's end mark
        // The 2 stands for the name's own zero byte and the end mark. With 5 bytes of room a name
        // of 3 fits and leaves 1, while a name of 4 is left out and the loop goes on.
        if (!name.empty() && name.size() + 2 <= room) {
            for (char c : name)
                QBX_Settings.nodeList[out++] = c;
            // Steps over a byte that ClearNodes has already set to zero.
            ++out;
        }
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    QBX_Settings.poolMode = 1;
    return ChooseEthernet();
}

// Gives -1 for anything that is no hex digit, including the zero byte, so a digit loop stops at
// the end of the text.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

const char *EtherAddress(const char *v)
{
    // The groups are collected in a local array so that a line refused halfway leaves the stored
    // address as it was.
    uint8_t address[6];
    for (int group = 0; group < 6; ++group) {
        unsigned value = 0;
        int digits = 0;
        for (; HexDigit(*v) >= 0; ++v, ++digits)
            value = value * 16 + unsigned(HexDigit(*v));
        if (digits == 0 || value > 0xFF)
            return SYNTAX;
        address[group] = uint8_t(value);
        if (group < 5) {
            if (*v != '-' && *v != ':')
                return SYNTAX;
            ++v;
        }
    }
    // The sixth group has no separator behind it, so here the text must be at its end.
    if (*v)
        return SYNTAX;
    std::memcpy(QBX_Settings.etherAddress, address, 6);
    QBX_Settings.etherAddressValid = 1;
    return OK;
}

// The field is a template argument because the table holds plain function pointers, which cannot
// carry a field along.
template <int32_t LinkSettings::*Field>
const char *StoreNumber(const char *v)
{
    QBX_Settings.*Field = int32_t(HOST_ParseNumber(v));
    return OK;
}

// The text behind the keyword is ignored; such a line can switch a flag on but not off.
template <uint8_t LinkSettings::*Field>
const char *SetFlag(const char *)
{
    QBX_Settings.*Field = 1;
    return OK;
}

// 65535 is stored, 65536 is refused.
const char *Port(uint16_t *field, const char *v)
{
    uint32_t n = HOST_ParseNumber(v);
    if (n > 0xFFFF)
        return TOO_LARGE;
    if (n != 0) // 0 counts as missing: the default stays
        *field = uint16_t(n);
    return OK;
}

// The unit's port: a number from 1 to 65535. Anything else (a word, an
// empty substitution, 0) would leave the default in place and send the
// start to a port nobody named.
const char *DevicePort(const char *v)
{
    // Only zero is sorted out here; Port parses the text again and checks the upper limit.
    uint32_t n = HOST_ParseNumber(v);
    if (n == 0)
        return SYNTAX;
    return Port(&QBX_Settings.devicePort, v);
}

// A node name that does not fit is refused as given rather than cut: a cut
// name would be looked up and fail with a text that hides why.
const char *NodeList(const char *v)
{
    // The reply holds at most 29 characters of error text.
    static const std::string tooLong = "node name over " + std::to_string(QBX_NODE_LIST_SIZE - 1) + " characters";
    // The text is static because the caller receives a pointer into it.
    if (std::strlen(v) > QBX_NODE_LIST_SIZE - 1)
        return tooLong.c_str();
    CopyText(QBX_Settings.nodeList, sizeof QBX_Settings.nodeList, v);
    // USB and the virtual channel use the node name themselves, so it must not switch the
    // transport. In the other cases a node name selects Ethernet.
    if (Chose(LinkTransport::Usb) || Chose(LinkTransport::VirtualChannel))
        return OK;
    return ChooseEthernet();
}

// Count is no real transport, so it can stand for "no condition" in the table.
constexpr LinkTransport ALWAYS = LinkTransport::Count;

// Tried in this order.
const LinkKeyword kKeywords[] = {
    {"NUMBER=", [](const char *v) {
         uint32_t n = HOST_ParseNumber(v);
         if (n == 0)
             return SYNTAX;
         // Users count from 1, the setting counts from 0.
         QBX_Settings.number = int32_t(n) - 1;
         return OK;
     }, ALWAYS},
    {"DEV=", [](const char *v) {
         CopyText(QBX_Settings.deviceName, sizeof QBX_Settings.deviceName, v);
         return OK;
     }, ALWAYS},
    {"MODCRD=", [](const char *v) {
         QBX_Settings.portAddress = HOST_ParseNumber(v);
         QBX_Settings.adapterKind = QBX_ADAPTER_CARD;
         return OK;
     }, ALWAYS},
    {"ADDRESS=", [](const char *v) {
         QBX_Settings.portAddress = HOST_ParseNumber(v);
         return OK;
     }, ALWAYS},
    {"PARPORT=", [](const char *v) {
         QBX_Settings.parallelPort = int32_t(HOST_ParseNumber(v));
         return SetAdapterIfNone(3);
     }, ALWAYS},
    {"USE=", UseMask, ALWAYS},
    {"INSTANCE=", Instance, ALWAYS},
    {"CORE=", Core, ALWAYS},
    {"DEBUG", [](const char *) {
         // One word sets several things; a connection mode line that follows replaces the mode set
         // here.
         LinkSettings &s = QBX_Settings;
         s.debug = s.debugAsk = 1;
         s.lockTimeout = 1000000;
         s.connectionMode = QBX_MODE_AUTORETRY;
         return OK;
     }, ALWAYS},
    {"USB", [](const char *) {
         // Choosing USB drops a port address and node names given before it, so NODE= has to
         // follow this line. CITRIX does the same.
         ChooseTableLink(LinkTransport::Usb);
         QBX_Settings.usbKind = 1;
         QBX_Settings.portAddress = 0;
         ClearNodes();
         return OK;
     }, ALWAYS},
    {"USB30FORCE16K", SetFlag<&LinkSettings::usbForce16k>, LinkTransport::Usb},
    {"USBSHORTPACKETBUG", SetFlag<&LinkSettings::usbShortPacketBug>, LinkTransport::Usb},
    {"CITRIX", [](const char *) {
         ChooseTableLink(LinkTransport::VirtualChannel);
         QBX_Settings.virtualChannel = 1;
         QBX_Settings.portAddress = 0;
         ClearNodes();
         return OK;
     }, ALWAYS},
    {"NET", [](const char *) { return ChooseEthernet(); }, ALWAYS},
    {"SMALLBLOCKS", [](const char *) {
         QBX_Settings.blockSize = QBX_SMALL_BLOCK;
         QBX_Settings.compression = 1;
         return OK;
     }, ALWAYS},
    {"AUTOABORT", [](const char *) { QBX_Settings.connectionMode = QBX_MODE_AUTOABORT; return OK; }, ALWAYS},
    {"AUTORETRY", [](const char *) { QBX_Settings.connectionMode = QBX_MODE_AUTORETRY; return OK; }, ALWAYS},
    {"AUTOCONNECT", [](const char *) { QBX_Settings.connectionMode = QBX_MODE_AUTOCONNECT; return OK; }, ALWAYS},
    {"CONNECTIONMODE=", Mode, ALWAYS},
    {"PACKLEN=", [](const char *v) {
         QBX_Settings.packetLength = int32_t(HOST_ParseNumber(v));
         return QBX_Settings.packetLength < int32_t(MODRAIL_MIN_PACKLEN) ? "PACKLEN must be greater 512" : OK;
     }, ALWAYS},
    {"DELAY=", StoreNumber<&LinkSettings::sendDelay>, ALWAYS},
    {"CONNDELAY=", StoreNumber<&LinkSettings::connDelay>, LinkTransport::Ethernet},
    {"CONNTRIES=", [](const char *v) {
         // A smaller number is raised to the minimum without an error.
         QBX_Settings.connTries = std::max(int32_t(HOST_ParseNumber(v)), QBX_MIN_CONNTRIES);
         return OK;
     }, LinkTransport::Ethernet},
    {"PORT=", DevicePort, ALWAYS},
    {"HOSTPORT=", [](const char *v) { return Port(&QBX_Settings.hostPort, v); }, ALWAYS},
    {"LPT1", [](const char *) { QBX_Settings.portAddress = 888; return SetAdapterIfNone(3); }, ALWAYS},
    {"LPT2", [](const char *) { QBX_Settings.portAddress = 632; return SetAdapterIfNone(3); }, ALWAYS},
    {"LPT3", [](const char *) { QBX_Settings.portAddress = 956; return SetAdapterIfNone(3); }, ALWAYS},
    {"SLOW", [](const char *) { QBX_Settings.adapterKind = 1; return OK; }, ALWAYS},
    {"EPP", [](const char *) { QBX_Settings.adapterKind = 2; return OK; }, ALWAYS},
    {"FAST", [](const char *) { QBX_Settings.adapterKind = 3; return OK; }, ALWAYS},
    {"ECP", [](const char *) { QBX_Settings.adapterKind = 5; return OK; }, ALWAYS},
    {"NOWARP", SetFlag<&LinkSettings::noWarp>, ALWAYS},
    {"NOPIPE", [](const char *) { return OK; }, ALWAYS},
    {"NOCOMPRESS", [](const char *) { QBX_Settings.compression = 0; return OK; }, ALWAYS},
    {"COMPRESS", [](const char *) { QBX_Settings.compression = 1; return OK; }, ALWAYS},
    {"NODE=", NodeList, ALWAYS},
    {"POOL=", Pool, ALWAYS},
    // Where name and address discovery go; the default is the limited
    // broadcast address.
    {"BROADCASTADDRESS=", [](const char *v) {
         return NET_ParseDottedAddress(v, &QBX_Settings.broadcastAddress) ? OK : SYNTAX;
     }, ALWAYS},
    {"BROADCAST", SetFlag<&LinkSettings::broadcast>, ALWAYS},
    {"ETHERADDRESS=", EtherAddress, ALWAYS},
    {"DIAG", SetFlag<&LinkSettings::diagRequested>, ALWAYS},
};

} // namespace

// Gives 0 for SIM, 1 for DEB and for a null or empty text, and -1 for the rest. Only the first
// three letters count, in either case: "simulator" gives 0.
int QBX_ParseModeValue(const char *text)
{
    if (!text || !*text)
        return 1;
    char mode[4] = {};
    for (int i = 0; i < 3 && text[i]; ++i)
        mode[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    if (std::strcmp(mode, "SIM") == 0)
        return 0;
    if (std::strcmp(mode, "DEB") == 0)
        return 1;
    return -1;
}

// Returns an empty text on success and an error text otherwise, never null.
const char *QBX_ParseLinkKeyword(const char *line)
{
    for (const LinkKeyword &keyword : kKeywords) {
        // Each entry starts with a fresh cursor, because matching moves it.
        const char *cursor = line;
        if (!HOST_MatchKeyword(&cursor, keyword.keyword))
            continue;
        // A matched entry ends the search even when it is refused here.
        if (keyword.onlyAfter != ALWAYS && !Chose(keyword.onlyAfter))
            return SYNTAX;
        // Blanks are skipped only behind a keyword that ends in an equals sign: "NODE= abc" hands
        // over "abc".
        while (*cursor == ' ' && keyword.keyword[std::strlen(keyword.keyword) - 1] == '=')
            ++cursor;
        return keyword.action(cursor);
    }
    return SYNTAX;
}

// Without a pool only index 0 has a name, with "kv7" as the default. With a pool there is no
// default, and an index behind the last name gives an empty string, so a caller can count up until
// it gets one.
std::string QBX_NodeName(int index)
{
    const char *list = QBX_Settings.nodeList;
    const char *end = list + sizeof QBX_Settings.nodeList;
    if (!QBX_Settings.poolMode)
        return index == 0 ? (list[0] ? std::string(list, strnlen(list, end - list)) : std::string("kv7"))
                          : std::string();
    const char *p = list;
    // Each step jumps over a name and its zero byte. In a, 0, b, c, 0, 0 index 1 starts at b,
    // index 2 lands on the end mark, and higher indexes stay there.
    for (int i = 0; i < index && p < end && *p; ++i)
        p += strnlen(p, size_t(end - p)) + 1;
    return p < end ? std::string(p, strnlen(p, size_t(end - p))) : std::string();
}
