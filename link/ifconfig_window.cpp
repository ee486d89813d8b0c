// The IFCONFIG state and window: the interface's network settings as they
// are edited (address, switches, device name), the host it talks to, the
// link's name and its transfer counters; "Save to device" writes the edits
// back. The IFCONFIG functions read the same state, refreshed first.
#include "link/ifconfig.h"

#include "link/firmware_image.h"
#include "link/profile.h"
#include "link/qbx.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps one copy of the link's network settings and serves it to the window, the commands and the
// script functions. IFCONFIG_Refresh fills g_state from the device record, the setters change only
// this copy and mark it changed, and IFCONFIG_Save writes it out and reads it back. The window
// holds no values of its own: its element records call back into the state for each text, and its
// buttons, boxes and fields run IFCONFIG command texts that end in the same setters. Because a
// refresh overwrites the copy, edits have to be saved before anything else refreshes.
IfconfigState g_state;

constexpr uint32_t kWindowFlags = 0x80004;
// Element kinds: the plain button and check box, whose actions run their
// command texts.
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON, kKindBox = DLG_K_VAR_CHECKBOX;
// Lowest parsed version number at which the device name can be edited even with DHCP off.
constexpr int32_t kNamedFirmware = 800;
constexpr uint32_t kRefreshMs = 1000;

// True for n == 0 as well. IFCONFIG_Refresh uses it to tell an empty Ethernet address from a real
// one.
bool AllBytes(const uint8_t *p, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

// A switch shown as a check box: on, off, or greyed when not offered.
const char *BoxText(uint8_t value)
{
    // Any value other than on or off is drawn greyed, not just IFCONFIG_NOT_OFFERED.
    return value == IFCONFIG_ON ? "[x] " : value == IFCONFIG_OFF ? "[ ] " : "[-] ";
}

} // namespace

namespace {

// This host's addresses as the operating-system driver answers them: the
// link's own IPv4 address (first number in the top byte) and the Ethernet
// address of its first interface (two bytes 0, then six).
constexpr uint8_t kOsRow = 0, kOsOwnAddress = 12, kOsOwnEthernet = 13;

void AskThisHost(uint32_t *ip, uint8_t ethernet[6])
{
    // Both outputs are written only when the answer is long enough, so the caller must preset
    // them; IFCONFIG_Refresh passes zeros.
    uint8_t data[16] = {};
    if (HOST_Ask(kOsRow, kOsOwnAddress, nullptr, 0, data, sizeof data) >= 4) {
        // The four bytes are reversed to bring the first number to the top: 0x0100A8C0 becomes
        // 0xC0A80001, which is 192.168.0.1.
        const uint32_t own = HOST_GetU32(data);
        *ip = (own >> 24) | ((own >> 8) & 0xFF00u) | ((own << 8) & 0xFF0000u) | (own << 24);
    }
    // The buffer is cleared between the questions so that no bytes of the first answer remain in
    // the second.
    std::memset(data, 0, sizeof data);
    if (HOST_Ask(kOsRow, kOsOwnEthernet, nullptr, 0, data, sizeof data) >= 8)
        std::memcpy(ethernet, data + 2, 6);
}

} // namespace

// Replaceable source of this host's addresses. IFCONFIG_Refresh accepts null here and then shows
// zero addresses.
void (*IFCONFIG_ThisHost)(uint32_t *ip, uint8_t ethernet[6]) = AskThisHost;

IfconfigState &IFCONFIG_State()
{
    return g_state;
}

// Rebuilds the whole state from the device, so unsaved edits are dropped and the changed mark is
// cleared. The script functions that report the settings call it too, not just the window.
void IFCONFIG_Refresh()
{
    IfconfigState &s = g_state;
    uint8_t bytes[IFCONFIG_RECORD_SIZE];
    QBX_ReadNetConfig(bytes);
    s.record = IFCONFIG_DecodeRecord(bytes);
    s.version = QBX_ParseVersionNumber(s.record.version);
    // An Ethernet address of all 00 or all FF bytes counts as no device; every edit rule below
    // depends on this flag.
    s.present = !AllBytes(s.record.ethernet, 6, 0) && !AllBytes(s.record.ethernet, 6, 0xFF);
    s.changed = false;
    if (s.present) {
        s.ipText = IFCONFIG_IpText(s.record.ip);
        s.assignedText = IFCONFIG_IpText(s.record.assignedIp);
        s.ethernetText = IFCONFIG_EthernetText(s.record.ethernet);
        // The name may fill its field without a terminating zero, so its length is bounded by the
        // field size.
        s.deviceName = std::string(s.record.deviceName, strnlen(s.record.deviceName, IFCONFIG_NAME_SIZE));
        // A value beyond the known codes is taken as off. Left alone it would be drawn greyed by
        // BoxText, yet SetSwitch would still accept changes to it.
        if (s.record.dhcp > IFCONFIG_NOT_OFFERED)
            s.record.dhcp = IFCONFIG_OFF;
        if (s.record.fullDuplex > IFCONFIG_NOT_OFFERED)
            s.record.fullDuplex = IFCONFIG_OFF;
    } else {
        s.ipText.clear();
        s.assignedText.clear();
        s.ethernetText.clear();
        s.deviceName.clear();
        // With no device the four switches are marked not offered, which greys the boxes and makes
        // IFCONFIG_SetSwitch refuse them.
        s.record.rarp = s.record.bootp = s.record.dhcp = s.record.fullDuplex = IFCONFIG_NOT_OFFERED;
    }
    // The host addresses stored in the device's record are shown only on an Ethernet link. For
    // other transports, or with no device, this computer's own addresses are shown instead.
    if (s.present && QBX_Settings.transport == LinkTransport::Ethernet) {
        s.hostIpText = IFCONFIG_IpText(s.record.hostIp);
        s.hostEthernetText = IFCONFIG_EthernetText(s.record.hostEthernet);
    } else {
        uint32_t ip = 0;
        uint8_t ethernet[6] = {};
        if (IFCONFIG_ThisHost != nullptr)
            IFCONFIG_ThisHost(&ip, ethernet);
        s.hostIpText = IFCONFIG_IpText(ip);
        s.hostEthernetText = IFCONFIG_EthernetText(ethernet);
    }
}

// With DHCP on, the address field is closed. Switching DHCP off opens it again at once, before
// anything is saved.
bool IFCONFIG_IpEditable()
{
    return g_state.present && g_state.record.dhcp != IFCONFIG_ON;
}

// The name opens either through DHCP or through the version: 799 with DHCP off gives false, 800
// gives true, and DHCP on gives true for both.
bool IFCONFIG_NameEditable()
{
    return g_state.record.dhcp == IFCONFIG_ON || g_state.version >= kNamedFirmware;
}

void IFCONFIG_SetIpText(const char *text)
{
    if (!IFCONFIG_IpEditable())
        return;
    // The text is stored as typed and not checked here; IFCONFIG_Save parses it, so an unfinished
    // address can stand in the field until then.
    g_state.ipText = text;
    g_state.changed = true;
}

// Returns a pointer into g_state, which the window's boxes keep for good. IFCONFIG_Refresh assigns
// the record in place, so the pointer stays valid. A value other than the first three switches
// selects fullDuplex.
uint8_t *IFCONFIG_SwitchByte(IfconfigSwitch which)
{
    IfconfigRecord &r = g_state.record;
    return which == IFCONFIG_RARP ? &r.rarp
         : which == IFCONFIG_BOOTP ? &r.bootp
         : which == IFCONFIG_DHCP  ? &r.dhcp
                                   : &r.fullDuplex;
}

// Anything that is not on is asked to turn on; a switch that is not offered is then refused by
// IFCONFIG_SetSwitch.
void IFCONFIG_Toggle(IfconfigSwitch which)
{
    IFCONFIG_SetSwitch(which, *IFCONFIG_SwitchByte(which) != IFCONFIG_ON);
}

void IFCONFIG_SetSwitch(IfconfigSwitch which, bool on)
{
    IfconfigRecord &r = g_state.record;
    uint8_t *target = IFCONFIG_SwitchByte(which);
    // A switch that is not offered keeps its value, and the state is not marked changed.
    if (*target == IFCONFIG_NOT_OFFERED)
        return;
    *target = on ? IFCONFIG_ON : IFCONFIG_OFF;
    // Turning DHCP on turns the other two address methods off. With RARP on and BOOTP not offered,
    // RARP becomes off and BOOTP stays not offered.
    if (which == IFCONFIG_DHCP && *target == IFCONFIG_ON)
        for (uint8_t *other : {&r.rarp, &r.bootp})
            if (*other != IFCONFIG_NOT_OFFERED)
                *other = IFCONFIG_OFF;
    g_state.changed = true;
}

// Returns how much the filter dropped from the text, with one warning shown for each. The result
// is also 0 when the name cannot be edited, so 0 alone does not prove that the name was stored.
int IFCONFIG_SetDeviceName(const char *text)
{
    if (!IFCONFIG_NameEditable())
        return 0;
    int dropped = 0;
    g_state.deviceName = IFCONFIG_FilterDeviceName(text, &dropped);
    for (int i = 0; i < dropped; ++i)
        MSG_ShowWarning(IFCONFIG_NAME_WARNING);
    g_state.changed = true;
    return dropped;
}

// Writes the edits only if there are some, but rereads the device either way. False means the
// address text did not parse; nothing was written then, and the edits and their changed mark
// remain for another try.
bool IFCONFIG_Save()
{
    IfconfigState &s = g_state;
    if (s.changed) {
        const std::optional<uint32_t> ip = IFCONFIG_ParseIp(s.ipText.c_str());
        if (!ip) {
            MSG_ShowErrorQuiet("invalid IP address");
            return false;
        }
        // The record's switches are passed on as they stand, including any marked not offered.
        IfconfigItems items;
        items.ip = *ip;
        items.rarp = s.record.rarp;
        items.bootp = s.record.bootp;
        items.dhcp = s.record.dhcp;
        items.fullDuplex = s.record.fullDuplex;
        items.deviceName = s.deviceName;
        QBX_WriteNetConfig(items);
    }
    // Reading back after the write makes the window show what the device now reports, and clears
    // the changed mark.
    IFCONFIG_Refresh();
    return true;
}

// Names the link from the record as last read, without refreshing; callers that need current data
// refresh first, as FnConfiguration does. The USB kind is passed as 0 on other transports, so a
// leftover setting cannot affect the name.
std::string IFCONFIG_CurrentLinkName()
{
    const LinkSettings &q = QBX_Settings;
    return IFCONFIG_LinkName(g_state.record.speed, g_state.record.linkFullDuplex == 1,
                             q.transport == LinkTransport::Usb ? q.usbKind : 0,
                             q.transport == LinkTransport::VirtualChannel || q.virtualChannel != 0,
                             QBX_IsParallelLink());
}

std::string IFCONFIG_CounterText(int counter)
{
    int64_t value = PROFILE_ReadCounter(counter);
    // This counter is kept in bytes and shown in whole kilobytes, rounded down: 5000 gives 4.
    if (counter == PROFILE_KBYTE)
        value /= 1024;
    return std::to_string(value);
}

// ---- The window -----------------------------------------------------------------

namespace {

// Rows of the window.
enum : uint32_t {
    kRowIp = 0,
    kRowEthernet,
    kRowHostIp,
    kRowHostEthernet,
    kRowName,
    kRowSwitches,
    // Numbered by hand because row 6 is taken by the caption under the switches, placed at
    // kRowSwitches + 1. Row 11 stays empty above the buttons.
    kRowCountersGroup = 7,
    kRowCounters = 8,
    kRowValues = 9,
    kRowTest = 10,
    kRowButtons = 12,
};
// The value column equals the label width, so a value begins right where its label's cells end.
constexpr uint32_t kLabelWidth = 24, kValueColumn = 24, kValueWidth = 20;
// Text capacity of the value records the host is sent.
constexpr uint32_t kValueCapacity = 64;

// The records carry value operations, which both the cells and a graphic
// host read: a value's text, a field's text (greyed while it takes none;
// its input runs the field's command with the text), a counter.
int PutValue(char *text, int *state, const std::string &value, int shown)
{
    if (state != nullptr)
        *state = shown;
    // The copy is bounded by WIN_TEXT_BUFFER, so the text buffer handed to a value operation must
    // be at least that large.
    return int(STR_CopyBounded(text, value.c_str(), WIN_TEXT_BUFFER));
}

// Which is a template argument because a value operation is a plain function pointer and gets no
// number of its own. A parameter means input, which a read-only value refuses with 0.
template <int Which> int ValueText(const ElementRecord *, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    return PutValue(text, state, IFCONFIG_ElementValue(Which), 0);
}

template <int Which, bool (*Editable)()>
int FieldText(const ElementRecord *, char *text, int *state, const char *parameter)
{
    // An input runs the field's command with the text typed.
    if (parameter != nullptr)
        return Editable() ? 1 : 0;
    // State 2 greys the field. The same Editable check decides here and for input, so a greyed
    // field also refuses text.
    return PutValue(text, state, IFCONFIG_ElementValue(Which), Editable() ? 0 : 2);
}

template <int Counter> int CounterValue(const ElementRecord *, char *text, int *state, const char *parameter)
{
    // Counters take no input, like the other read-only values.
    if (parameter != nullptr)
        return 0;
    return PutValue(text, state, IFCONFIG_CounterText(Counter), 0);
}

ElementRecord Item(uint32_t kind, uint32_t x, uint32_t y, uint32_t width, const char *text)
{
    ElementRecord r = DLG_RowItem(kind, x, y, width, nullptr);
    r.text = text;
    return r;
}

ElementRecord Value(uint32_t kind, uint32_t x, uint32_t y, uint32_t width, DlgValueOp op)
{
    ElementRecord r = DLG_RowItem(kind, x, y, width, nullptr);
    r.value = op;
    r.text = "";
    // In a value record the mask carries the text capacity; in the check boxes further down the
    // same member holds the value that means checked.
    r.mask = kValueCapacity;
    return r;
}

// Each entry yields two records in List: a button that runs the command, and the counter's value
// in the row below it.
struct CounterButton {
    const char *label, *command;
    DlgValueOp value;
};
constexpr CounterButton kCounterButtons[] = {
    {"recv packets", "IFCONFIG.PROFILE RECV", CounterValue<PROFILE_RECV>},
    {"send packets", "IFCONFIG.PROFILE SEND", CounterValue<PROFILE_SEND>},
    {"kbytes", "IFCONFIG.PROFILE KBYTE", CounterValue<PROFILE_KBYTE>},
    {"collisions", "IFCONFIG.PROFILE COL", CounterValue<PROFILE_COL>},
    {"retries", "IFCONFIG.PROFILE RETRY", CounterValue<PROFILE_RETRY>},
    {"resyncs", "IFCONFIG.PROFILE RESYNC", CounterValue<PROFILE_RESYNC>},
    {"errors", "IFCONFIG.PROFILE ERROR", CounterValue<PROFILE_ERROR>},
};
// Column pitch of the counters. Buttons are one cell narrower to leave a gap, so the seven start
// at 0, 16 and so on up to 96, and the last ends at cell 110.
constexpr uint32_t kCounterWidth = 16;

// The command and the switch must name the same setting: the command changes it, while the box
// reads its byte to show the state.
struct SwitchBox {
    const char *label, *command;
    IfconfigSwitch which;
};
constexpr SwitchBox kSwitchBoxes[] = {
    {"RARP", "IFCONFIG.SET.RARP", IFCONFIG_RARP},
    {"BOOTP", "IFCONFIG.SET.BOOTP", IFCONFIG_BOOTP},
    {"DHCP (via device name)", "IFCONFIG.SET.DHCP", IFCONFIG_DHCP},
    {"full duplex", "IFCONFIG.SET.FULLDUPLEX", IFCONFIG_FULLDUPLEX},
};

// Builds the element records once, in window order. 35 are added at present and the empty one ends
// the list, so 36 of the 64 places are used. add does not check the limit, so enlarge the array
// before adding more than it holds.
struct List {
    ElementRecord records[64];
    List()
    {
        size_t n = 0;
        auto add = [&](const ElementRecord &r) { records[n++] = r; };
        auto value = [&](uint32_t y, const char *label, DlgValueOp op, uint32_t kind, const char *command) {
            add(Item(DLG_K_PLAIN_TEXT, 0, y, kLabelWidth, label));
            ElementRecord v = Value(kind, kValueColumn, y, kValueWidth, op);
            v.commandText = command;
            add(v);
        };
        // A field's command ends in a blank because the typed text follows it directly. Read-only
        // rows pass no command.
        value(kRowIp, "ip address", FieldText<IFCONFIG_VALUE_IP, IFCONFIG_IpEditable>, DLG_K_PLAIN_FIELD,
              "IFCONFIG.SET.IPADDRESS ");
        value(kRowEthernet, "ethernet address", ValueText<IFCONFIG_VALUE_ETHERNET>, DLG_K_PLAIN_TEXT, nullptr);
        value(kRowHostIp, "host ip address", ValueText<IFCONFIG_VALUE_HOST_IP>, DLG_K_PLAIN_TEXT, nullptr);
        value(kRowHostEthernet, "host ethernet address", ValueText<IFCONFIG_VALUE_HOST_ETHERNET>, DLG_K_PLAIN_TEXT,
              nullptr);
        value(kRowName, "device name", FieldText<IFCONFIG_VALUE_NAME, IFCONFIG_NameEditable>, DLG_K_PLAIN_FIELD,
              "IFCONFIG.SET.DEVICENAME ");
        uint32_t x = 0;
        for (const SwitchBox &b : kSwitchBoxes) {
            // Boxes are placed by label length: RARP takes 4 + 5 = 9 cells at 0, so BOOTP starts
            // at 10, DHCP at 21 and full duplex at 49.
            const uint32_t width = uint32_t(std::strlen(b.label)) + 5;
            // The box's action adds ON or OFF by the switch's byte.
            ElementRecord box = Item(kKindBox, x, kRowSwitches, width, b.label);
            box.commandText = b.command;
            // The box watches the byte in g_state itself, so a refresh or a command shows up
            // without rebuilding the list.
            box.variable = IFCONFIG_SwitchByte(b.which);
            box.mask = IFCONFIG_ON;
            add(box);
            x += width + 1;
        }
        add(Item(DLG_K_PLAIN_TEXT, 0, kRowSwitches + 1, 20, "ethernet settings"));
        add(Item(DLG_K_PLAIN_TEXT, 0, kRowCountersGroup, 20, "statistics"));
        for (size_t k = 0; k < std::size(kCounterButtons); ++k) {
            const uint32_t cx = uint32_t(k) * kCounterWidth;
            ElementRecord b = Item(kKindButton, cx, kRowCounters, kCounterWidth - 1, kCounterButtons[k].label);
            b.commandText = kCounterButtons[k].command;
            add(b);
            add(Value(DLG_K_PLAIN_TEXT, cx, kRowValues, kCounterWidth - 1, kCounterButtons[k].value));
        }
        add(Item(DLG_K_PLAIN_TEXT, 0, kRowTest, 15, "configuration:"));
        // The link name is computed at each draw from the current record and settings, so it needs
        // no update of its own.
        add(Value(DLG_K_PLAIN_TEXT, 15, kRowTest, 12, ValueText<IFCONFIG_VALUE_LINK>));
        ElementRecord test = Item(kKindButton, 28, kRowTest, 8, "TEST");
        test.commandText = "IFCONFIG.TEST";
        add(test);
        ElementRecord save = Item(kKindButton, 0, kRowButtons, 16, "Save to device");
        save.commandText = "IFCONFIG.SAVE";
        add(save);
        ElementRecord close = Item(kKindButton, 18, kRowButtons, 8, "Close");
        close.commandText = "IFCONFIG.CLOSE";
        add(close);
        // The empty record marks the end of the list and must stay the last one written.
        records[n] = {};
    }
};

// Built at the first call and shared by every later window, so the records must not hold anything
// that belongs to one window.
List &TheList()
{
    static List list;
    return list;
}

// The one open window, or null. ViewCommand uses it to avoid opening a second.
WinRecord *g_window = nullptr;

void WindowClosed(WinRecord *w)
{
    if (w == g_window)
        g_window = nullptr;
}

// The counters are asked for and the window redrawn once a second.
uint32_t g_nextRefresh = 0;

void WindowPoll(WinRecord *w)
{
    const uint32_t now = OS_GetTicks();
    // The signed difference keeps working when the tick counter wraps: with the deadline at
    // 0xFFFFFFF0 and now at 0x10 it is 32, so the refresh is due.
    if (int32_t(now - g_nextRefresh) < 0)
        return;
    g_nextRefresh = now + kRefreshMs;
    // Without this hook the window is still redrawn, with the counters as last known.
    if (PROFILE_RefreshLinkCounters != nullptr)
        PROFILE_RefreshLinkCounters();
    w->updateFlags |= WIN_UPD_POLL | WIN_UPD_CONTENT;
}

// The element states go to a graphic host, the cells to a character one.
int WindowDraw(WinRecord *w)
{
    DLG_UpdateWindow(w);
    DLG_DrawWindowElements();
    return 1;
}

} // namespace

// Gives the text for one value number, for the window and for outside callers alike. It reads the
// state as it stands, without a refresh, and an unknown number gives an empty text.
std::string IFCONFIG_ElementValue(int which)
{
    const IfconfigState &s = g_state;
    switch (which) {
    case IFCONFIG_VALUE_IP: return s.ipText;
    case IFCONFIG_VALUE_ETHERNET: return s.ethernetText;
    case IFCONFIG_VALUE_HOST_IP: return s.hostIpText;
    case IFCONFIG_VALUE_HOST_ETHERNET: return s.hostEthernetText;
    case IFCONFIG_VALUE_NAME: return s.deviceName;
    case IFCONFIG_VALUE_RARP: return BoxText(s.record.rarp);
    case IFCONFIG_VALUE_BOOTP: return BoxText(s.record.bootp);
    case IFCONFIG_VALUE_DHCP: return BoxText(s.record.dhcp);
    case IFCONFIG_VALUE_FULLDUPLEX: return BoxText(s.record.fullDuplex);
    case IFCONFIG_VALUE_LINK: return IFCONFIG_CurrentLinkName();
    default: return {};
    }
}

const ElementRecord *IFCONFIG_WindowElements()
{
    return TheList().records;
}

// ---- Commands and functions --------------------------------------------------------

namespace {

void ViewCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Done before the check for an open window, so repeating the command also updates a window
    // that is already there.
    IFCONFIG_Refresh();
    if (g_window != nullptr) {
        WIN_BringToFront(g_window);
        return;
    }
    WinRecord *w = WIN_Create(kWindowFlags, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return;
    // The elements must be attached before WIN_MeasureElements, which takes only the window and
    // has nothing else to measure.
    w->elements = IFCONFIG_WindowElements();
    WIN_MeasureElements(w);
    w->cb.poll = WindowPoll;
    w->cb.draw = WindowDraw;
    w->cb.event = WIN_HandleElementClick;
    w->cb.close = WindowClosed;
    g_window = w;
    // Drops the deadline left over from an earlier window.
    g_nextRefresh = 0;
    WIN_OpenWindow();
}

void CloseCommand(uint64_t)
{
    CBF_EndOfCommand();
    // g_window is not cleared here; the close callback WindowClosed does that, however the window
    // comes to be closed.
    if (CBF_IsExecuting() && g_window != nullptr)
        WIN_Close(g_window);
}

void SaveCommand(uint64_t)
{
    CBF_EndOfCommand();
    // The result is not needed: IFCONFIG_Save reports a bad address itself.
    if (CBF_IsExecuting())
        IFCONFIG_Save();
}

char g_text[WIN_TEXT_BUFFER];

// IFCONFIG.SET.IPADDRESS <text>, IFCONFIG.SET.DEVICENAME <text>: the words
// up to the end of the line (the field's text may hold blanks), joined by
// one blank; quotes group a text.
void SetText(uint64_t which)
{
    std::string text;
    char word[WIN_TEXT_BUFFER];
    for (;;) {
        word[0] = '\0';
        if (CBF_ParseString(" <text> ", word, sizeof word, CBF_STR_QUOTES | CBF_STR_COMMAINSIDE) == 0)
            break;
        // Several blanks between words shrink to one, and the blank is added only from the second
        // word on: lab, probe becomes "lab probe". Quoted text arrives as one word and keeps its
        // inner blanks.
        text += (text.empty() ? "" : " ") + std::string(word);
    }
    STR_CopyBounded(g_text, text.c_str(), sizeof g_text);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // 0 is the address and anything else the name, matching the numbers in g_setTable.
    if (which == 0)
        IFCONFIG_SetIpText(g_text);
    else
        IFCONFIG_SetDeviceName(g_text);
}

// IFCONFIG.SET <switch> [ON|OFF]: without a word the switch toggles.
void SetSwitch(uint64_t which)
{
    const IfconfigSwitch s = IfconfigSwitch(which);
    // The present state is preset because leaving out the word toggles it. A switch that is not
    // offered counts as off here and is refused later by IFCONFIG_SetSwitch.
    uint8_t on = *IFCONFIG_SwitchByte(s) == IFCONFIG_ON ? 1 : 0;
    CBF_ParseOnOff(&on);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        IFCONFIG_SetSwitch(s, on != 0);
}

constexpr const char *kStateHelp = "@(=):ifconfig.state";

// The number in each entry is what its handler receives: 0 or 1 for SetText, a switch value for
// SetSwitch. The two ranges are separate, so equal numbers do not clash.
CmdEntry g_setTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "IPADDRESS", .arg = {.num = 0}, .handler = SetText,
     .helpKey = kStateHelp},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DEVICENAME", .arg = {.num = 1}, .handler = SetText,
     .helpKey = kStateHelp},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RARP", .arg = {.num = IFCONFIG_RARP}, .handler = SetSwitch,
     .helpKey = kStateHelp},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "BOOTP", .arg = {.num = IFCONFIG_BOOTP}, .handler = SetSwitch,
     .helpKey = kStateHelp},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DHCP", .arg = {.num = IFCONFIG_DHCP}, .handler = SetSwitch,
     .helpKey = kStateHelp},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "FULLDUPLEX", .arg = {.num = IFCONFIG_FULLDUPLEX},
     .handler = SetSwitch, .helpKey = kStateHelp},
    {},
};

using Args = const ParValue *const *;

void Text(ParValue *r, const std::string &text)
{
    // The bound counts the terminating zero, so up to PAR_STRING_MAX characters are kept.
    STR_CopyBounded(r->s, text.c_str(), PAR_STRING_MAX + 1);
}

void FnConfiguration(ParValue *r, Args)
{
    IFCONFIG_Refresh();
    Text(r, IFCONFIG_CurrentLinkName());
}

void FnDeviceName(ParValue *r, Args)
{
    IFCONFIG_Refresh();
    Text(r, g_state.deviceName);
}

void FnEthernet(ParValue *r, Args)
{
    IFCONFIG_Refresh();
    // Packs the six bytes with the first one highest: 00 11 22 33 44 55 gives 0x1122334455. The
    // present flag is not consulted, so an empty address comes back as 0 or as all ones.
    uint64_t v = 0;
    for (uint8_t b : g_state.record.ethernet)
        v = (v << 8) | b;
    r->i = int64_t(v);
}

void FnIp(ParValue *r, Args)
{
    IFCONFIG_Refresh();
    // An assigned address takes precedence over the configured one. With neither valid assignment
    // nor device the text is empty.
    Text(r, g_state.record.assignedValid ? IFCONFIG_IpText(g_state.record.assignedIp) : g_state.ipText);
}

// Both ports come from the link settings, not from the device record, so no refresh is needed.
void FnHostPort(ParValue *r, Args) { r->i = QBX_Settings.hostPort; }
void FnTransmitPort(ParValue *r, Args) { r->i = QBX_Settings.devicePort; }

} // namespace

// The window's buttons and boxes reach these entries by command text, such as IFCONFIG.SAVE or
// IFCONFIG.SET.DHCP. Renaming an entry here therefore means changing the texts in List and its
// tables as well.
CmdEntry IFCONFIG_CommandTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "VIEW", .longName = "STATE", .display = "  state  ",
     .handler = ViewCommand, .helpKey = "@(=):ifconfig.state"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TEST", .display = "  TEST   ", .handler = IFTEST_Command,
     .helpKey = "@(=):iftest"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PRO", .longName = "PROFILE", .display = " PROfile ",
     .handler = PROFILE_Command, .helpKey = "@(=):profile"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "PROGRAM", .handler = DIAG_FlashProgConfigure},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "SAVE", .handler = SaveCommand},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "CLOSE", .handler = CloseCommand},
    {.kindFlags = CMD_SUBTABLE | CMD_F_NOOFFER, .shortName = "SET", .arg = {.table = g_setTable},
     .handler = CBF_SubTableHandler},
    {},
};

// The IFTEST functions return the results of the last completed test and do not start one; the
// IFCONFIG text and address functions read the device at each call.
const FuncTableEntry IFCONFIG_FunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "IFCONFIG.CONFIGURATION", .impl = FnConfiguration, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "IFCONFIG.DEVICENAME", .impl = FnDeviceName, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "IFCONFIG.ETHernetADDRESS", .impl = FnEthernet, .resultType = PAR_T_HEX},
    {.flags = PAR_FN_LISTED, .name = "IFCONFIG.IPADDRESS", .impl = FnIp, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_HIDDEN, .name = "IFCONFIG.HOSTPORT", .impl = FnHostPort, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_HIDDEN, .name = "IFCONFIG.TRANSMITPORT", .impl = FnTransmitPort, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "IFTEST.DOWNLOAD", .impl = IFTEST_FnDownload, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "IFTEST.UPLOAD", .impl = IFTEST_FnUpload, .resultType = PAR_T_INTEGER},
    {.flags = PAR_FN_LISTED, .name = "IFTEST.LATENCY", .impl = IFTEST_FnLatency, .resultType = PAR_T_TIME},
    {},
};
