// Menus at the display host: the main menu bar, the toolbar and popups go
// out as display ops 20 and 0x34 with a command id per entry, the bar
// visibility as 0x35 and window buttons as 0x27; the host answers with the
// id of the entry the user picked (events 0x4200 + id, or 0x4FFF and the id
// in the next word), and the item behind it runs here.
//
// Ids: the main bar from 256 on, depth first, the toolbar continuing the
// count; a popup from 0 on. A popup of 256 entries or more would reach ids
// of the main bar, which is searched first: its ids continue above the
// highest id of the bar and toolbar from 256 on instead.
#include "core/dialogs/action_record.h"
#include "core/dialogs/menu.h"

#include "core/interp/cbf.h"
#include "core/interp/history.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct PopupState {
    std::vector<MenuNode> copy;       // the records of the popup shown last
    MenuNode *list = nullptr;         // its list (into copy, or the placeholder)
    WinRecord *window = nullptr;      // the window it belongs to, null none
    int32_t windowSerial = 0;
    uint32_t nextId = MENU_FIRST_BAR_ID;
    uint32_t barHighest = MENU_FIRST_BAR_ID - 1;  // highest id of bar and toolbar
};
PopupState g_popup;

MenuNode g_placeholder = {.kind = MENU_K_ITEM | MENU_F_DISABLED, .text = "?", .action = const_cast<char *>(""),
                          .id = 0, .callback = nullptr, .children = nullptr, .help = nullptr, .next = nullptr};

// SETUP.ICONS: menu labels keep their icon parts only while it is on.
bool IconsOn() { return SETUP_Icons; }

// Longest label sent (the translation buffer's size less its terminator).
constexpr size_t kLabelMax = 4199;
// Hosts below this version get no icon parts.
constexpr int kIconVersion = 48;
constexpr int kCodeByteVersion = 70;
constexpr int kButtonKind4Version = 57;
constexpr int kButtonKinds8Version = 74;

uint32_t AssignId(MenuNode *n)
{
    if (n->id != MENU_STOP_ID)
        n->id = g_popup.nextId++ & 0xFFFF;
    return n->id;
}

// The label as sent: the icon part dropped for old hosts and with icons
// off, then translated.
std::string SentLabel(const char *label, MenuNode *translate)
{
    if (label == nullptr)
        return std::string();
    const char *l = label;
    if (l[0] == '[' && (DSP_HostProtocolVersion < kIconVersion || !IconsOn())) {
        const char *close = std::strchr(l, ']');
        if (close != nullptr)
            l = close + 1;
    }
    char out[4200];
    MENU_TranslateLabel(out, sizeof out, l, translate);
    return out;
}

int PopupCode(const char *label)
{
    static const char *const kCodes[] = {"&File", "&Edit", "&Window", "&Help"};
    for (int i = 0; i < 4; ++i)
        if (label != nullptr && std::strcmp(label, kCodes[i]) == 0)
            return i + 1;
    return 0;
}

const char *const kEditItems[] = {"Undo", "Cut", "Copy", "Paste", "Delete", "Find...", "Replace...", "Goto Line",
                                  "Goto Selection", "Store Position", "Recall Position", nullptr};
const char *const kWindowItems[] = {"Cascade", "Tile Horizontally", "Tile Vertically", "Arrange Icons", nullptr};

void EnsureSpace(int n)
{
    if (DSP_PacketBytes() + n < DSP_PACKET_LIMIT)
        return;
    DSP_PutByte(MENU_MODE_CONTINUED);
    DSP_SendCurrentPacket();
    DSP_BeginPacket();
    DSP_PutByte(MENU_OP_DEFINITION);
    DSP_PutByte(MENU_MODE_CONTINUED);
}

void PutLabel(const std::string &s)
{
    for (char c : s)
        DSP_PutByte(uint8_t(c));
    DSP_PutByte(0);
}

void EncodeItems(MenuNode *list, MenuNode *translate)
{
    for (MenuNode *n = list; n != nullptr && n->kind != 0; n = n->next) {
        if (n->kind == MENU_K_DIRECTIVE)
            continue;
        std::string label = SentLabel(n->text, translate);
        EnsureSpace(int(label.size()) + 8);
        DSP_PutByte(uint8_t(n->kind));
        DSP_PutU16(uint16_t(AssignId(n)));
        int code = MENU_IsPopup(n) ? PopupCode(n->text) : 0;
        if (code != 0 && DSP_HostProtocolVersion >= kCodeByteVersion)
            DSP_PutByte(uint8_t(code));
        PutLabel(label);
        if ((code == 2 || code == 3) && translate != nullptr) {
            for (const char *const *item = code == 2 ? kEditItems : kWindowItems; *item != nullptr; ++item) {
                const char *found = MENU_TranslationOf(translate, *item, true);
                if (found == nullptr)
                    continue;
                // Bounded like every label, so that a record fits a packet.
                const std::string to(found, strnlen(found, kLabelMax));
                EnsureSpace(int(std::strlen(*item) + to.size()) + 6);
                DSP_PutByte(10);
                DSP_PutU16(0);
                for (const char *c = *item; *c != '\0'; ++c)
                    DSP_PutByte(uint8_t(*c));
                DSP_PutByte(1);
                PutLabel(to);
            }
        }
        if (MENU_IsPopup(n))
            EncodeItems(MENU_Children(n), translate);
    }
    EnsureSpace(4);
    DSP_PutU32(8);
}

uint32_t ButtonKind(uint32_t flags)
{
    switch (flags & MENU_F_WIDTHS) {
    case MENU_F_SMALLEST: return 6;
    case MENU_F_SMALLER: return 7;
    case MENU_F_WIDER: return 11;
    case MENU_F_WIDEST: return 12;
    default: return 2;
    }
}

bool WindowAlive(WinRecord *w, int32_t serial)
{
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i) == w)
            return w->serial == serial;
    return false;
}

MenuNode *SearchList(MenuNode *list, uint32_t id)
{
    for (MenuNode *n = list; n != nullptr && n->kind != 0; n = n->next) {
        if (n->kind == MENU_K_DIRECTIVE)
            continue;
        if (MENU_IsPopup(n)) {
            if (MenuNode *hit = SearchList(MENU_Children(n), id))
                return hit;
            continue;
        }
        if (n->id == id)
            return n;
    }
    return nullptr;
}

// The main bar and toolbar: the last top-level records of exactly their kind
// with an empty name.
MenuNode *MainRecord(uint32_t kind)
{
    MenuNode *found = nullptr;
    for (MenuNode *n = MENU_TopList(); n != nullptr && n->kind != 0; n = n->next)
        if (n->kind == kind && n->text != nullptr && n->text[0] == '\0')
            found = n;
    return found;
}

// Copies records one behind the other into out; each popup's children
// follow it. The pointers are fixed once the array stops growing.
void CopyList(std::vector<MenuNode> &out, const MenuNode *list, std::vector<std::pair<size_t, size_t>> &links)
{
    size_t prev = SIZE_MAX;
    for (const MenuNode *n = list; n != nullptr && n->kind != 0; n = n->next) {
        size_t at = out.size();
        out.push_back(*n);
        out[at].next = nullptr;
        out[at].children = MENU_IsPopup(n) ? nullptr : n->children;
        if (prev != SIZE_MAX)
            links.push_back({prev, at});          // next
        prev = at;
        if (MENU_IsPopup(n) && n->children != nullptr) {
            size_t first = out.size();
            CopyList(out, MENU_Children(n), links);
            if (out.size() > first)
                links.push_back({at | (size_t(1) << 62), first}); // children
        }
    }
}

void FromCmdTable(std::vector<MenuNode> &out, const CmdEntry *table, std::vector<std::pair<size_t, size_t>> &links,
                  int depth)
{
    size_t prev = SIZE_MAX;
    for (const CmdEntry *e = table; e != nullptr && e->kindFlags != 0 && depth < 16; ++e) {
        uint32_t kind = e->kindFlags & (CMD_KIND_MASK | CMD_F_HIDDEN);
        if (kind < 1 || kind > 19)
            continue;
        uint32_t locked = (e->kindFlags & CMD_F_LOCKED) != 0 ? uint32_t(MENU_F_DISABLED) : 0u;
        uint32_t checked = (e->kindFlags & 0x20) != 0 ? uint32_t(MENU_F_CHECKED) : 0u;
        MenuNode n{};
        n.text = e->display;
        n.help = e->helpKey;
        bool include = false;
        switch (kind) {
        case CMD_COMMAND:
        case CMD_SUBCOMMAND:
        case CMD_SUBTABLE:
            n.kind = MENU_K_ITEM | locked | checked;
            n.callback = MENU_InsertEntryText;
            n.children = const_cast<CmdEntry *>(e);
            break;
        case CMD_INCLUDE:
            n.kind = MENU_K_POPUP | locked | checked;
            include = true;
            break;
        case CMD_BUTTON:
        case CMD_POPUPITEM:
            // A command text in the short name runs as a command line; an
            // entry with a handler runs it with its argument (through
            // MENU_ExecuteItem, which finds the entry in children).
            n.kind = (kind == CMD_POPUPITEM ? MENU_K_DEFAULT_ITEM : MENU_K_ITEM) | locked | checked;
            if (e->handler == nullptr && e->shortName != nullptr) {
                n.callback = MENU_RunCommandText;
                n.children = const_cast<char *>(e->shortName);
            } else {
                n.children = const_cast<CmdEntry *>(e);
            }
            break;
        case CMD_SEPARATOR:
            n.kind = MENU_K_SEPARATOR;
            break;
        case CMD_HEADING:
            n.kind = MENU_K_TOOLBAR;
            n.children = const_cast<CmdEntry *>(e);
            break;
        default:
            continue;
        }
        size_t at = out.size();
        out.push_back(n);
        if (prev != SIZE_MAX)
            links.push_back({prev, at});
        prev = at;
        if (include && e->arg.table != nullptr) {
            size_t first = out.size();
            FromCmdTable(out, e->arg.table, links, depth + 1);
            if (out.size() > first)
                links.push_back({at | (size_t(1) << 62), first});
        }
    }
}

void FixLinks(std::vector<MenuNode> &out, const std::vector<std::pair<size_t, size_t>> &links)
{
    constexpr size_t kChildBit = size_t(1) << 62;
    for (const auto &l : links) {
        if (l.first & kChildBit)
            out[l.first & ~kChildBit].children = &out[l.second];
        else
            out[l.first].next = &out[l.second];
    }
}

void ShowPopup(WinRecord *window, int x, int y, MenuNode *translate)
{
    g_popup.window = window;
    g_popup.windowSerial = window != nullptr ? window->serial : 0;
    // Popup ids start at 0; beyond 255 entries they continue above the
    // main bar's ids so that no id of the popup is also one of the bar.
    size_t entries = 0;
    for (const MenuNode &n : g_popup.copy)
        entries += n.kind != MENU_K_DIRECTIVE ? 1 : 0;
    g_popup.nextId = entries >= MENU_FIRST_BAR_ID ? g_popup.barHighest + 1 : 0;
    MENU_SendMenuDefinition(MENU_MODE_POPUP, g_popup.list, translate, x, y);
}

} // namespace

const char *MENU_TranslationOf(const MenuNode *translate, std::string_view label, bool anyCase)
{
    for (const MenuNode *t = translate; t != nullptr; t = static_cast<const MenuNode *>(t->action)) {
        if (t->text == nullptr)
            continue;
        if (anyCase ? STR_EqualNoCase(t->text, label) : label == t->text)
            return t->text + std::strlen(t->text) + 1;
    }
    return nullptr;
}

size_t MENU_TranslateLabel(char *out, size_t size, const char *label, MenuNode *translate)
{
    // An entry equal to the whole label wins; else the last whose label
    // matches without its decorations.
    const char *found = MENU_TranslationOf(translate, label, true);
    if (found == nullptr)
        for (MenuNode *t = translate; t != nullptr; t = static_cast<MenuNode *>(t->action))
            if (t->text != nullptr && MENU_LabelsMatch(t->text, label))
                found = t->text + std::strlen(t->text) + 1;
    std::string s;
    if (found == nullptr) {
        s = label;
    } else {
        if (label[0] == '[' && found[0] != '[') {
            const char *close = std::strchr(label, ']');
            if (close != nullptr)
                s.assign(label, size_t(close + 1 - label));
        }
        s += found;
    }
    return STR_CopyBounded(out, s.c_str(), size);
}

void MENU_SendMenuDefinition(int mode, MenuNode *list, MenuNode *translate, int x, int y)
{
    DSP_BeginPacket();
    DSP_PutByte(MENU_OP_DEFINITION);
    DSP_PutByte(uint8_t(mode));
    if (mode > MENU_MODE_BAR) {
        DSP_PutU16(uint16_t(x));
        DSP_PutU16(uint16_t(y));
    }
    if (list != nullptr)
        EncodeItems(list, translate);
    DSP_PutByte(0);
    DSP_SendCurrentPacket();
}

namespace {

// The current mode's tools, which follow the user's on the toolbar: its
// status field's toolbar-state callback sets the locks of its table for
// event 1 and hands the table out. The records made from the table carry
// the ids sent; the locks as sent tell when the bar must go again.
struct ModeTools {
    const CmdEntry *table = nullptr;
    std::string locks;
    std::vector<MenuNode> nodes;
};
ModeTools g_modeTools;
// The first id of the toolbar: the bar's ids come before it.
uint32_t g_toolbarFirstId = MENU_FIRST_BAR_ID;

constexpr int kAskToolbarLocks = 1;

const CmdEntry *ModeToolbarTable()
{
    DevmodFieldCallback hook = DEVMOD_FieldCallbacks[0];
    return hook != nullptr ? hook(kAskToolbarLocks) : nullptr;
}

std::string LockState(const CmdEntry *table)
{
    std::string s;
    for (const CmdEntry *e = table; e != nullptr && e->kindFlags != 0; ++e)
        s += (e->kindFlags & CMD_F_LOCKED) != 0 ? '1' : '0';
    return s;
}

// One toolbar record; a packet that cannot take it goes out first and the
// bar continues in the next.
void PutTool(uint8_t kind, uint32_t id, std::string tip, std::string image)
{
    // Each record reserves its real size (kind, id, two texts and their
    // zero bytes), at least the margin. Only a record that would not
    // fit even an empty packet is cut: its texts to half the packet each.
    const size_t most = (DSP_PACKET_LIMIT - 16) / 2;
    if (tip.size() > most)
        tip.resize(most);
    if (image.size() > most)
        image.resize(most);
    const int need = std::max<int>(MENU_TOOLBAR_MARGIN, int(5 + tip.size() + image.size()));
    if (DSP_PacketBytes() + need >= DSP_PACKET_LIMIT) {
        DSP_PutByte(MENU_MODE_CONTINUED);
        DSP_SendCurrentPacket();
        DSP_BeginPacket();
        DSP_PutByte(MENU_OP_TOOLBAR);
        DSP_PutByte(MENU_MODE_CONTINUED);
    }
    DSP_PutByte(kind);
    DSP_PutU16(uint16_t(id));
    PutLabel(tip);
    PutLabel(image);
}

// The mode's tools after the user's: a separator, then its buttons, each
// with its label's icon part as its picture. Headings are not tools.
void PutModeTools(bool afterUserTools)
{
    g_modeTools.nodes.clear();
    if (g_modeTools.table == nullptr)
        return;
    std::vector<std::pair<size_t, size_t>> links;
    FromCmdTable(g_modeTools.nodes, g_modeTools.table, links, 0);
    FixLinks(g_modeTools.nodes, links);
    bool first = true;
    for (MenuNode &n : g_modeTools.nodes) {
        if (!MENU_IsItem(&n) || MENU_IsPopup(&n))
            continue;
        if (first && afterUserTools) {
            MenuNode separator{};
            PutTool(MENU_K_SEPARATOR, AssignId(&separator), "", "");
        }
        first = false;
        std::string tip = n.text != nullptr ? n.text : "";
        std::string image;
        if (tip.size() > 1 && tip[0] == '[') {
            size_t close = tip.find(']');
            if (close != std::string::npos)
                image = tip.substr(1, close - 1);
        }
        if (!image.empty() && image[0] == ':' && DSP_HostProtocolVersion < kIconVersion)
            image.erase(0, 1);
        PutTool(uint8_t(n.kind), AssignId(&n), tip, image);
    }
}

} // namespace

void MENU_SendToolbar(MenuNode *list, MenuNode *translate)
{
    DSP_BeginPacket();
    DSP_PutByte(MENU_OP_TOOLBAR);
    DSP_PutByte(1);
    bool any = false;
    for (MenuNode *n = list; n != nullptr && n->kind != 0; n = n->next) {
        if (n->kind == MENU_K_DIRECTIVE)
            continue;
        char out[4200];
        MENU_TranslateLabel(out, sizeof out, n->text != nullptr ? n->text : "", translate);
        std::string image = MENU_IsItem(n) && n->children != nullptr ? static_cast<const char *>(n->children) : "";
        if (!image.empty() && image[0] == ':' && DSP_HostProtocolVersion < kIconVersion)
            image.erase(0, 1);
        PutTool(uint8_t(n->kind), AssignId(n), out, image);
        any = true;
    }
    PutModeTools(any);
    DSP_PutByte(0);
    DSP_SendCurrentPacket();
}

// A menu change made while a script runs is sent with the next screen
// update, once however many changes the script made meanwhile: a script that
// adds thousands of items would otherwise send the whole bar each time.
static bool g_menuUpdatePending = false;

void MENU_SendMenuUpdate()
{
    // Windows whose user buttons the change may have added, changed or
    // dropped send their button records again with the next screen update.
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (w != nullptr && w->lifeState == WIN_LIFE_OPEN &&
            (w->userButtonsShown || MENU_FindWindowButtons(w, nullptr) != nullptr))
            w->updateFlags |= WIN_UPD_BUTTONS;
    }
    g_menuUpdatePending = true;
    if (SCM_Running == 0)
        MENU_FlushMenuUpdate();
}

void MENU_FlushMenuUpdate()
{
    // The mode's tools go again when the mode changed or a lock did: the
    // state callback is asked on every screen update.
    const CmdEntry *table = ModeToolbarTable();
    std::string locks = LockState(table);
    const bool toolsChanged = table != g_modeTools.table || locks != g_modeTools.locks;
    g_modeTools.table = table;
    g_modeTools.locks = std::move(locks);
    if (!g_menuUpdatePending && !toolsChanged)
        return;
    if (MENU_TopList() == nullptr) {
        g_menuUpdatePending = false;
        return;
    }
    MenuNode *tools = MainRecord(MENU_K_TOOLBAR);
    if (!g_menuUpdatePending) {
        // Only the locks changed: the toolbar alone, with the ids it had.
        g_popup.nextId = g_toolbarFirstId;
    } else {
        g_menuUpdatePending = false;
        g_popup.nextId = MENU_FIRST_BAR_ID;
        MenuNode *bar = MainRecord(MENU_K_MENU);
        if (bar != nullptr)
            MENU_SendMenuDefinition(MENU_MODE_BAR, MENU_Children(bar), MENU_TranslateList(bar), 0, 0);
        else
            MENU_SendMenuDefinition(MENU_MODE_BAR, nullptr, nullptr, 0, 0);
        g_toolbarFirstId = g_popup.nextId;
    }
    MENU_SendToolbar(tools != nullptr ? MENU_Children(tools) : nullptr,
                     tools != nullptr ? MENU_TranslateList(tools) : nullptr);
    g_popup.barHighest = g_popup.nextId - 1;
}

void MENU_SendBarVisibility()
{
    DSP_BeginPacket();
    DSP_PutByte(MENU_OP_BARS);
    DSP_PutByte(COM_ToolbarOn() ? 1 : 0);
    DSP_PutByte(COM_StatusbarOn() ? 1 : 0);
    DSP_SendCurrentPacket();
}

MenuNode *MENU_FindItemById(uint32_t id)
{
    for (MenuNode *n = MENU_TopList(); n != nullptr && n->kind != 0; n = n->next) {
        if ((n->kind != MENU_K_MENU && n->kind != MENU_K_TOOLBAR) || n->text == nullptr || n->text[0] != '\0')
            continue;
        if (MenuNode *hit = SearchList(MENU_Children(n), id))
            return hit;
    }
    for (MenuNode &n : g_modeTools.nodes)
        if (MENU_IsItem(&n) && !MENU_IsPopup(&n) && n.id == id)
            return &n;
    if (g_popup.list != nullptr) {
        MenuNode *hit = SearchList(g_popup.list, id);
        if (hit != nullptr) {
            if (g_popup.window != nullptr) {
                // An item of a popup whose window has closed runs nothing.
                if (!WindowAlive(g_popup.window, g_popup.windowSerial))
                    return nullptr;
                WIN_Current = g_popup.window;
            }
            return hit;
        }
    }
    return nullptr;
}

int MENU_HandleMenuEvent()
{
    uint16_t word = WIN_CurrentEvent();
    if (word < 0x4200 || word > 0x4FFF)
        return 0;
    uint32_t id = word - 0x4200u;
    if (word == 0x4FFF) {
        if (WIN_EventQueue.count <= 2)
            return 0;   // the id word is missing: nothing to run
        id = WIN_EventQueue.words[2];
        WIN_DropEventWords(1);
    }
    MenuNode *item = MENU_FindItemById(id);
    if (item == nullptr)
        return 0;
    MENU_ExecuteItem(item);
    return 1;
}

int MENU_RunRecentCommandEvent()
{
    uint16_t word = WIN_CurrentEvent();
    if (word < 0x4180 || word > 0x41FF)
        return 0;
    // Events 0x4180.. run the recent commands, newest first.
    HIST_RunRecent(int(word - 0x4180));
    return 1;
}

void MENU_RunCommandText(void *text)
{
    WIN_ClearAllMarks();
    const DeviceModule *mode = MENU_CommandMode();
    std::string line = std::string(mode != nullptr ? mode->prompt : "") + static_cast<const char *>(text);
    if (line.size() + std::strlen(CBF_Prompt()) >= CBF_CMDBUF_SIZE) {
        CBF_ReportLineTooLong();
        return;
    }
    CBF_ExecuteString(line.c_str());
}

void MENU_InsertEntryText(void *entry)
{
    CBF_InsertSoftkeyText(static_cast<CmdEntry *>(entry));
}

void MENU_ExecuteItem(MenuNode *item)
{
    if (item == nullptr || MENU_IsPopup(item) || (item->kind & 2) == 0)
        return;
    const char *action = static_cast<const char *>(item->action);
    if (action != nullptr) {
        ActionRecord record = ActionRecord::Get(action);
        if (record.kind == ActionRecord::kBlock) {
            DeviceModule *mode = MENU_CommandMode();
            if (mode != nullptr && mode != DEVMOD_Current()) {
                DEVMOD_SetCurrent(mode);
                CBF_ActivateModulePrompt();
            }
            SCM_RunScriptText(record.text, record.lines, record.length, nullptr, nullptr);
            return;
        }
        MENU_RunCommandText(const_cast<char *>(action));
        return;
    }
    if (item->callback != nullptr) {
        item->callback(item->children);
        return;
    }
    // An item made from a command-table entry with a handler.
    if (item->children != nullptr) {
        auto *e = static_cast<const CmdEntry *>(item->children);
        if (e->handler != nullptr)
            e->handler(CBF_ArgValue(e));
    }
}

void MENU_ShowPlaceholderPopup(WinRecord *window, int x, int y)
{
    g_popup.copy.clear();
    g_popup.list = &g_placeholder;
    g_popup.window = window;
    g_popup.windowSerial = window != nullptr ? window->serial : 0;
    g_popup.nextId = 0;
    MENU_SendMenuDefinition(MENU_MODE_POPUP, g_popup.list, nullptr, x, y);
}

void MENU_ShowItemPopup(CmdEntry *table, const char *menuName)
{
    std::vector<std::pair<size_t, size_t>> links;
    g_popup.copy.clear();
    FromCmdTable(g_popup.copy, table, links, 0);
    FixLinks(g_popup.copy, links);
    g_popup.list = g_popup.copy.empty() ? &g_placeholder : g_popup.copy.data();
    MenuNode *translate = nullptr;
    for (MenuNode *n = MENU_TopList(); n != nullptr && n->kind != 0; n = n->next)
        if (n->kind == MENU_K_MENU && n->text != nullptr && menuName != nullptr && std::strcmp(n->text, menuName) == 0) {
            translate = MENU_TranslateList(n);
            break;
        }
    ShowPopup(nullptr, 0, 0, translate);
}

void MENU_KeyToTopic(char *buffer, const char *key)
{
    if (!(key[0] == '@' && key[1] == '(' && key[2] != '\0' && key[3] == ')')) {
        STR_CopyBounded(buffer, key, MENU_TOPIC_BUFFER);
        return;
    }
    size_t n = std::strcspn(key + 4, ";");
    if (n >= MENU_TOPIC_BUFFER - 4)
        n = MENU_TOPIC_BUFFER - 5;
    if (key[2] == '+') {
        std::memcpy(buffer, "emu:", 4);
        for (size_t i = 0; i < n; ++i)
            buffer[4 + i] = key[4 + i] == '_' ? '.' : key[4 + i];
        buffer[4 + n] = '\0';
        return;
    }
    std::memcpy(buffer, key + 4, n);
    buffer[n] = '\0';
}

namespace {

// The window's help topic, upper-cased; "" without one.
std::string HelpTopic(const char *helpKey)
{
    if (helpKey == nullptr || helpKey[0] == '\0')
        return std::string();
    char topic[MENU_TOPIC_BUFFER] = {};
    MENU_KeyToTopic(topic, helpKey);
    std::string s = topic;
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void MENU_ShowWindowPopup(WinRecord *window, int x, int y, const MenuWindowPopups &lists)
{
    MenuNode *translate = nullptr;
    MenuNode *topicMenu = nullptr;
    std::string topic = HelpTopic(window != nullptr ? window->helpKey : nullptr);
    if (!topic.empty())
        topicMenu = MENU_FindNamedMenu(topic.c_str(), MENU_K_MENU, &translate);
    if (topicMenu == nullptr && lists.menuKey != nullptr)
        topicMenu = MENU_FindNamedMenu(lists.menuKey, MENU_K_MENU, &translate);

    // The work array grows as the lists need (no fixed cap).
    std::vector<MenuNode> work;
    std::vector<std::pair<size_t, size_t>> links;
    auto add = [&](const void *list, bool nodes) {
        if (list == nullptr)
            return;
        const size_t first = work.size();
        std::vector<std::pair<size_t, size_t>> own;
        std::vector<MenuNode> part;
        if (nodes)
            CopyList(part, static_cast<const MenuNode *>(list), own);
        else
            FromCmdTable(part, static_cast<const CmdEntry *>(list), own, 0);
        constexpr size_t kChildBit = size_t(1) << 62;
        for (const auto &l : own)
            links.push_back({((l.first & ~kChildBit) + first) | (l.first & kChildBit), l.second + first});
        work.insert(work.end(), part.begin(), part.end());
    };
    // Top-level records of the parts are chained after one another.
    std::vector<size_t> heads;
    auto addPart = [&](const void *list, bool nodes) {
        size_t before = work.size();
        add(list, nodes);
        if (work.size() > before)
            heads.push_back(before);
    };
    addPart(lists.own, (lists.flags & 1) != 0);
    if (lists.extra != nullptr) {
        if (work.size() >= 2) {
            MenuNode sep{};
            sep.kind = MENU_K_SEPARATOR;
            heads.push_back(work.size());
            work.push_back(sep);
        }
        addPart(lists.extra, (lists.flags & 2) != 0);
    }
    addPart(topicMenu, true);
    g_popup.copy = std::move(work);
    FixLinks(g_popup.copy, links);
    // Chain the parts: the last top-level record of one part to the next.
    for (size_t i = 0; i + 1 < heads.size(); ++i) {
        MenuNode *t = &g_popup.copy[heads[i]];
        while (t->next != nullptr)
            t = t->next;
        t->next = &g_popup.copy[heads[i + 1]];
    }
    g_popup.list = g_popup.copy.empty() ? &g_placeholder : &g_popup.copy[0];
    ShowPopup(window, x, y, translate);
}

void MENU_ShowWindowPopup(WinRecord *window, int x, int y)
{
    MENU_ShowWindowPopup(window, x, y, MenuWindowPopups{});
}

MenuNode *MENU_FindWindowButtonsFor(const char *helpKey, const char *menuKey, MenuNode **translate)
{
    if (translate != nullptr)
        *translate = nullptr;
    std::string topic = HelpTopic(helpKey);
    if (topic.empty())
        return nullptr;
    MenuNode *t = nullptr;
    MenuNode *found = nullptr;
    bool named = false;
    for (MenuNode *n = MENU_TopList(); n != nullptr && n->kind != 0; n = n->next)
        if (n->kind == MENU_K_BUTTONS && n->text != nullptr && topic == n->text) {
            named = true;
            t = MENU_TranslateList(n);
            found = MENU_Children(n);
            break;
        }
    if (found == nullptr && menuKey != nullptr)
        found = MENU_FindNamedMenu(menuKey, MENU_K_BUTTONS, named ? nullptr : &t);
    if (translate != nullptr)
        *translate = t;
    return found;
}

MenuNode *MENU_FindWindowButtons(WinRecord *window, MenuNode **translate)
{
    return MENU_FindWindowButtonsFor(window != nullptr ? window->helpKey : nullptr, nullptr, translate);
}

uint32_t MENU_EncodeWindowButtons(WinRecord *window, const CmdEntry *buttons, const char *menuKey)
{
    MenuNode *translate = nullptr;
    MenuNode *user = MENU_FindWindowButtonsFor(window->helpKey, menuKey, &translate);
    uint32_t stopField = 0;
    DSP_PutByte(MENU_OP_BUTTONS);
    DSP_PutByte(uint8_t(window->slot));
    auto putButton = [&](uint32_t kind, const char *label) {
        DSP_PutByte(uint8_t(kind));
        DSP_PutU16(0);
        PutLabel(SentLabel(label, translate));
    };
    const CmdEntry *e = buttons;
    int sent = 0;
    for (; e != nullptr && e->kindFlags != 0 && e->kindFlags != 16; ++e) {
        if (e->kindFlags & CMD_F_HIDDEN)
            continue;
        uint32_t kind = ButtonKind(e->kindFlags) + ((e->kindFlags & CMD_F_LOCKED) ? 128 : 0);
        const char *label = e->helpKey != nullptr ? e->helpKey : e->display;
        if (e->shortName != nullptr && std::strcmp(e->shortName, "STOP") == 0)
            stopField = 0x8000u + uint32_t(sent);
        putButton(kind, label != nullptr ? label : "");
        ++sent;
    }
    for (MenuNode *n = user; n != nullptr && n->kind != 0; n = n->next) {
        if (n->kind == MENU_K_DIRECTIVE)
            continue;
        putButton(ButtonKind(n->kind) + ((n->kind & MENU_F_DISABLED) ? 128 : 0), n->text);
    }
    for (; e != nullptr && e->kindFlags == 16; ++e) {
        const int v = DSP_HostProtocolVersion;
        switch (e->arg.num) {
        case 0:
            putButton(3, e->display);
            break;
        case 1:
            if (v >= kButtonKind4Version) {
                DSP_PutByte(4);
                DSP_PutU16(0);
                DSP_PutByte(0);
            }
            break;
        case 2:
            if (v >= kButtonKinds8Version)
                putButton(8, e->display);
            break;
        case 3:
            if (v >= kButtonKinds8Version) {
                DSP_PutByte(9);
                DSP_PutU16(0);
                DSP_PutByte(1);
                DSP_PutByte(1);
                DSP_PutByte(1);
                DSP_PutByte(0);
            }
            break;
        case 4:
            if (v >= kButtonKinds8Version) {
                DSP_PutByte(10);
                DSP_PutU16(0);
                DSP_PutByte(0);
            }
            break;
        default:
            break;
        }
    }
    DSP_PutByte(0);
    return stopField;
}

void MENU_ForgetPopup()
{
    g_popup.window = nullptr;
    g_popup.copy.clear();
    g_popup.list = nullptr;
}

void MENU_ForgetWindow(WinRecord *window)
{
    if (g_popup.window == window) {
        g_popup.window = nullptr;
        g_popup.copy.clear();
        g_popup.list = nullptr;
    }
}

uint32_t MENU_NextId()
{
    return g_popup.nextId;
}
