// Menu builds, accelerators, item sizes, the Edit menu's enabled items and
// the popup text's placement (menu_build.h).
#include "host/screen/menu_build.h"

#include "host/screen/edit_keys.h"
#include "host/screen/reader/display_reader.h"
#include "host/screen/screen.h"
#include "host/hostfw.h"

#include <algorithm>
#include <cctype>

namespace {

// The kind byte holds the kind in its low five bits and marks above them. kDefaultBit lies inside
// kKindMask, so the default mark is part of the kind: 2 and 3 are both plain items, 3 the default
// one, and 35 (32 + 3) is a checked default item.
constexpr uint8_t kKindMask = 31;
constexpr uint8_t kDefaultBit = 1;
constexpr uint8_t kCheckedBit = 32;
constexpr uint8_t kGreyedBit = 128;
constexpr uint16_t kFirstFunctionKey = 0x70;   // F1
constexpr uint32_t kStopId = 65535;
constexpr uint16_t kFindItem = 94;

// `at` may equal the size, which compares as no match, but must not pass it, or compare throws.
// SCREEN_ParseAccelerator keeps to this by advancing just past heads that matched.
bool StartsWith(const std::string &s, size_t at, const char *head)
{
    return s.compare(at, std::char_traits<char>::length(head), head) == 0;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

ScreenMenuNode Separator()
{
    ScreenMenuNode node;
    node.kind = ScreenMenuNode::Separator;
    node.flags = SCREEN_MI_SEPARATOR;
    return node;
}

// Turns the read menu tree into plan nodes. List walks the entries and calls itself for submenus,
// BuiltIns puts the fixed items ahead of a submenu's own, and Accelerator fills the shared key
// table. They share one record budget through TakeRecord, so a nested level that runs out also
// stops the levels above it.
struct Builder {
    ScreenMenuPlan plan;
    bool mdi = true, visualStyles = false;

    // One more record for an entry; false once the build is full.
    bool TakeRecord()
    {
        if (plan.tooMany)
            return false;
        // The flag is set by the request that exceeds the limit, so a menu that fills the budget
        // exactly is still complete. Once set it stays, and later requests are refused.
        if (plan.records >= SCREEN_MENU_BUILD_RECORDS) {
            plan.tooMany = true;
            return false;
        }
        ++plan.records;
        return true;
    }

    // Splits "Open, Ctrl+O" into the label "Open", a tab and "CTRL+O", and adds the parsed key to
    // the plan. The node's command must be set before the call. Without a comma, or with a full
    // table, the label stays as it is, comma included.
    void Accelerator(ScreenMenuNode &node)
    {
        const size_t comma = node.label.find(',');
        if (comma == std::string::npos || int(plan.accelerators.size()) >= SCREEN_MENU_ACCELERATORS)
            return;
        size_t from = comma + 1;
        while (from < node.label.size() && node.label[from] == ' ')
            ++from;
        std::string text = node.label.substr(from, SCREEN_MENU_ACCEL_LIMIT);
        // SCREEN_ParseAccelerator compares with upper-case heads and letters, so the text has to
        // be raised first.
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        node.label = node.label.substr(0, comma) + '\t' + text;
        plan.accelerators.push_back(SCREEN_ParseAccelerator(text, uint16_t(node.command)));
    }

    // Copies a fixed table, ended by id 0, into `out`; separators take a record too. These
    // commands keep their table ids, without the shift SCREEN_MenuCommand gives to the menu's own
    // entries.
    void BuiltIns(std::vector<ScreenMenuNode> &out, const ScreenStaticMenuItem *table,
                  const std::vector<std::pair<std::string, std::string>> &overrides, bool edit)
    {
        for (const ScreenStaticMenuItem *s = table; s->id != 0; ++s) {
            if (!TakeRecord())
                return;
            ScreenMenuNode node;
            if (s->id == SCREEN_MENU_SEPARATOR) {
                node.kind = ScreenMenuNode::Separator;
                node.flags = SCREEN_MI_SEPARATOR;
                out.push_back(std::move(node));
                continue;
            }
            node.command = s->id;
            node.flags = SCREEN_MI_TEXT;
            node.label = s->label;
            node.icon = s->icon;   // ":name", as a label's icon part names it
            for (const auto &o : overrides)
                if (o.first == s->key) {
                    // An override replaces the words but keeps the shortcut after the tab:
                    // "Copy\tCtrl+C" with "Kopieren" becomes "Kopieren\tCtrl+C". An icon part in
                    // the override is dropped, and the first override with the key wins.
                    const size_t tab = node.label.find('\t');
                    node.label = SCREEN_SplitMenuText(o.second).first +
                                 (tab == std::string::npos ? std::string() : node.label.substr(tab));
                    break;
                }
            if (edit && s->id == kFindItem) {
                node.isDefault = true;
                node.flags |= SCREEN_MI_BOLD;
            }
            out.push_back(std::move(node));
        }
    }

    void List(std::vector<ScreenMenuNode> &out, const std::vector<screen::ReadMenuItem> &items, int level)
    {
        for (const screen::ReadMenuItem &item : items) {
            if (plan.tooMany)
                return;
            const uint8_t kind = item.kind & kKindMask;
            ScreenMenuNode node;
            node.command = SCREEN_MenuCommand(item.id);
            auto [label, icon] = SCREEN_SplitMenuText(item.label);
            node.label = std::move(label);
            node.icon = std::move(icon);
            node.greyed = (item.kind & kGreyedBit) != 0;
            node.checked = (item.kind & kCheckedBit) != 0;
            node.isDefault = (item.kind & kDefaultBit) != 0;
            // The top level of a bar is special: its submenus take no record and carry no item
            // flags, and separators there are dropped.
            const bool barTop = plan.bar && level == 0;
            if (kind == 2 || kind == 3) {
                if (!TakeRecord())
                    return;
                node.kind = ScreenMenuNode::Item;
                node.flags = SCREEN_MI_TEXT | (node.isDefault ? uint32_t(SCREEN_MI_BOLD) : 0u);
                // Key texts are split off in bar menus alone, at any depth; in other menus the
                // comma stays in the label.
                if (plan.bar)
                    Accelerator(node);
                out.push_back(std::move(node));
            } else if (kind >= 4 && kind <= 7) {
                if (!barTop && !TakeRecord())
                    return;
                node.kind = ScreenMenuNode::Submenu;
                node.flags = barTop ? 0u : uint32_t(SCREEN_MI_SUBMENU);
                node.role = item.code;
                // Built-ins go in before the recursion, so the menu's own entries follow them in
                // the same list. Without mdi a Window menu still gets its own entries.
                if (node.role == SCREEN_ROLE_EDIT)
                    BuiltIns(node.children, SCREEN_EditMenuItems, item.overrides, true);
                else if (node.role == SCREEN_ROLE_WINDOW && mdi)
                    BuiltIns(node.children, SCREEN_WindowMenuItems, item.overrides, false);
                List(node.children, item.children, level + 1);
                // Pushed even when the children ran out of records; the submenu then holds what
                // fitted, and the check at the loop's head ends the walk.
                out.push_back(std::move(node));
            } else if (kind == 9) {
                if (!TakeRecord())
                    return;
                node.kind = ScreenMenuNode::Title;
                node.flags = SCREEN_MI_TEXT | SCREEN_MI_TITLE;
                // Kind 9 is odd, so the default bit reads as set for every title and must be
                // cleared here.
                node.greyed = node.checked = node.isDefault = false;
                out.push_back(std::move(node));
                // The line under a title costs a record of its own and is left out with visual
                // styles.
                if (!visualStyles && TakeRecord())
                    out.push_back(Separator());
            } else if (kind == 16 && !barTop) {
                if (!TakeRecord())
                    return;
                out.push_back(Separator());
            }
        }
    }
};

} // namespace

const ScreenAccelerator SCREEN_FixedAccelerators[5] = {
    {.flags = SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_CONTROL, .key = 'C', .command = SCREEN_CMD_COPY},
    {.flags = SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_CONTROL, .key = 'X', .command = SCREEN_CMD_CUT},
    {.flags = SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_CONTROL, .key = 'V', .command = SCREEN_CMD_PASTE},
    {.flags = SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_CONTROL, .key = 'Z', .command = SCREEN_CMD_UNDO},
    {.flags = SCREEN_ACCEL_VIRTKEY | SCREEN_ACCEL_CONTROL, .key = 'F', .command = SCREEN_CMD_FIND},
};

// Expects upper-case text. Modifier heads may come in any order: "CTRL+SHIFT+F5" sets two flags,
// leaves `at` at 11 and gives key 0x74. When no key is recognised, the result still carries the
// command and the flags read so far.
ScreenAccelerator SCREEN_ParseAccelerator(const std::string &text, uint16_t command)
{
    ScreenAccelerator a;
    a.command = command;
    size_t at = 0;
    for (;;) {
        if (StartsWith(text, at, "CTRL+")) {
            a.flags |= SCREEN_ACCEL_CONTROL;
            at += 5;
        } else if (StartsWith(text, at, "SHIFT+")) {
            a.flags |= SCREEN_ACCEL_SHIFT;
            at += 6;
        } else if (StartsWith(text, at, "ALT+")) {
            a.flags |= SCREEN_ACCEL_ALT;
            at += 4;
        } else {
            break;
        }
    }
    if (at >= text.size())
        return a;
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    // A lone "F" falls through to the letter case below. "F0" or "FA" returns without setting a
    // key.
    if (c == 'F' && next != '\0') {
        // "F1" and a digit first: else F12 would read as F1.
        const char third = at + 2 < text.size() ? text[at + 2] : '\0';
        // F10 is kFirstFunctionKey + 9, so "F12" gives 0x70 + 9 + 2 = 0x7B.
        if (next == '1' && Digit(third))
            a.key = uint16_t(kFirstFunctionKey + 9 + (third - '0'));
        else if (next >= '1' && next <= '9')
            a.key = uint16_t(kFirstFunctionKey + (next - '1'));
        return a;
    }
    if (Digit(c) || (c >= 'A' && c <= 'Z'))
        a.key = uint16_t(c);
    return a;
}

uint32_t SCREEN_MenuCommand(uint32_t id)
{
    return id == kStopId ? uint32_t(SCREEN_MENU_STOP) : id + SCREEN_MENU_USER;
}

// Returns label and icon source: "[:open]Open" has the source ":open". Blanks before the "[" are
// allowed, and without a "]" all of the rest is the source. The cut comes first, so a "]" beyond
// the limit does not count.
std::pair<std::string, std::string> SCREEN_SplitMenuText(const std::string &text)
{
    const std::string cut = text.substr(0, SCREEN_MENU_LABEL_LIMIT);
    std::string label = HOST_StripIconPrefix(cut), icon;
    const size_t start = cut.find_first_not_of(' ');
    if (start != std::string::npos && cut[start] == '[') {
        const size_t close = cut.find(']', start);
        icon = cut.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    // Done after the icon is taken out, so a ";" inside the icon source is kept while one in the
    // label becomes a tab.
    std::replace(label.begin(), label.end(), ';', '\t');
    return {label, icon};
}

// A plan with tooMany set holds just the entries that fitted, so callers should check it.
ScreenMenuPlan SCREEN_PlanMenu(const screen::ReadMenu &menu, bool mdi, bool visualStyles)
{
    Builder b;
    b.plan.bar = menu.mode == 1;
    b.mdi = mdi;
    b.visualStyles = visualStyles;
    b.List(b.plan.items, menu.items, 0);
    // A member of a local is not moved implicitly on return; without std::move the whole tree
    // would be copied.
    return std::move(b.plan);
}

int SCREEN_MenuItemWidth(int textWidth, bool bold, bool submenu)
{
    // Bold text counts a fifth wider, rounded down: 101 becomes 121, and 156 in all for a submenu
    // entry.
    int w = bold ? textWidth * 12 / 10 : textWidth;
    return w + 25 + (submenu ? 10 : 0);
}

// Titles take the larger of text and title height, without the minimum of 20. With text 15 and bar
// buttons 24 high, a plain item is 23 and a separator 12.
int SCREEN_MenuItemHeight(uint32_t flags, int textHeight, int barButtonHeight, int titleHeight)
{
    if (flags & SCREEN_MI_SEPARATOR)
        return barButtonHeight / 2;
    const bool title = (flags & SCREEN_MI_TITLE) != 0;
    int h = textHeight;
    if (!title)
        h = std::max(h, 20);
    return std::max(h, title ? titleHeight : barButtonHeight - 1);
}

// The edit window bit is tested first and wins when several are set. CommandLine is never returned
// here.
ScreenEditState::Target SCREEN_EditTargetOf(uint32_t kindFlags)
{
    if (kindFlags & 0x0010)
        return ScreenEditState::EditWindow;
    if (kindFlags & (0x0008 | 0x0020 | 0x0040))
        return ScreenEditState::TextWindow;
    return ScreenEditState::None;
}

bool SCREEN_EditItemEnabled(uint16_t id, const ScreenEditState &s)
{
    using T = ScreenEditState;
    // For targets that are not editable, ids 87, 89, 90 and 91 stay enabled whatever the
    // clipboard, undo or selection state.
    const bool editable = s.target == T::CommandLine || s.target == T::EditWindow;
    switch (id) {
    case 101:
    case 102:
        return s.target != T::CommandLine && s.target != T::None && (s.kindFlags & 0x4000) != 0;
    case 103:
        return s.target == T::TextWindow;
    case 104:
        return s.target == T::EditWindow;
    case 90:
        return !editable || s.clipboardText;
    case 91:
        return !editable || s.canUndo;
    case 87:
    case 89:
        return !editable || s.hasSelection;
    case 94:
        return s.target == T::EditWindow || s.target == T::TextWindow;
    case 95:
        return s.target == T::EditWindow;
    case 84:
        return false;
    case 92:
    case 93:
        // Just the command line is excluded, so a remembered find text enables these even with no
        // target.
        return s.target != T::CommandLine && s.findText;
    case 83:
    case 85:
    case 86:
        return s.target == T::CommandLine || s.target == T::EditWindow;
    default:
        return true;
    }
}

// A single blank counts as no text; two blanks are shown.
bool SCREEN_PopupTextShown(const std::string &text)
{
    return !text.empty() && text != " ";
}

int SCREEN_PopupWrapWidth(int workAreaWidth)
{
    // A work area 1920 wide gives 950; the floor of 1 keeps the width positive for tiny areas.
    return std::max(1, workAreaWidth / 2 - 10);
}

// The text and link rectangles are relative to the window, while `window` is in the coordinates of
// the pointer and area. Text 100 x 30 with a link 60 x 15 puts the link at top 37 and makes the
// window 110 x 56.
ScreenPopupLayout SCREEN_LayoutPopupText(int textWidth, int textHeight, int linkWidth, int linkHeight, int pointerX,
                                         int pointerY, const ScreenRect &area)
{
    ScreenPopupLayout l;
    int linkTop = 4;
    if (textWidth > 0 || textHeight > 0) {
        l.text = {5, 4, 5 + textWidth, 4 + textHeight};
        linkTop = l.text.bottom + 3;
    }
    if (linkWidth > 0 || linkHeight > 0)
        l.link = {5, linkTop, 5 + linkWidth, linkTop + linkHeight};
    const int w = std::max(l.text.right, l.link.right) + 5;
    const int h = std::max(l.text.bottom, l.link.bottom) + 4;
    int x = pointerX + 10;
    if (x + w > area.right)
        x = area.right - w;
    int y = pointerY + 16;
    // Flips above the pointer instead of shifting up, which could cover it: the bottom edge then
    // lies 12 above the pointer.
    if (y + h > area.bottom)
        y = pointerY - (h + 12);
    l.window = {x, y, x + w, y + h};
    return l;
}
