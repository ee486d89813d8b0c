// Clean-up of labels before they are shown: the icon prefix of a tab or menu
// text ("[icon]" after the leading blanks) and the blanks around it. Only the
// blank counts as a blank, never a tab. Also the built-in Edit and Window
// menu items with the label overrides a menu stream may carry for them, and
// the folder of the PDF manuals.
#include "host/hostfw.h"
#include "host/screen/icons.h"
#include "host/screen/screen.h"

#include <algorithm>

// Takes icon prefixes and blanks off labels, and builds the fixed menu entries whose labels a menu
// stream may replace. The label helpers keep no state and return new strings.
// SCREEN_AppendStaticMenuItems walks one of the two tables up to its entry with id 0 and reads the
// stream alongside, handing back the position behind the last override it used so that the caller
// can read on from there.
std::string HOST_StripIconPrefix(const std::string &source)
{
    size_t start = source.find_first_not_of(' ');
    if (start == std::string::npos || source[start] != '[')
        return source;
    size_t close = source.find(']', start);
    // The leading blanks are kept: "  [x]Open" becomes "  Open". If the bracket is never closed,
    // the blanks are all that remains.
    std::string out = source.substr(0, start);
    if (close != std::string::npos)
        out += source.substr(close + 1);
    return out;
}

ScreenLabelParts HOST_SplitIconPrefix(std::string_view label)
{
    // The limit covers icon and text together. Unlike HOST_StripIconPrefix, this looks for the
    // bracket in the very first position, so a label with leading blanks comes back whole as text.
    label = label.substr(0, SCREEN_LABEL_SPLIT_LIMIT);
    ScreenLabelParts out;
    if (label.empty() || label[0] != '[') {
        out.text = std::string(label);
        return out;
    }
    if (label.size() >= 2 && label[1] == '[') {
        // "[[" keeps the text after the first "[".
        out.text = std::string(label.substr(1));
        return out;
    }
    const size_t close = label.find(']');
    // "[:cut]Cut" gives icon ":cut" and text "Cut". Without a closing bracket the whole rest is
    // the icon and the text stays empty.
    out.icon = std::string(label.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos)
        out.text = std::string(label.substr(close + 1));
    return out;
}

std::string HOST_TrimBlanks(const std::string &source)
{
    size_t first = source.find_first_not_of(' ');
    // An all-blank string is handled here because the length computed below needs two real
    // positions.
    if (first == std::string::npos)
        return std::string();
    size_t last = source.find_last_not_of(' ');
    return source.substr(first, last - first + 1);
}

std::string HOST_TrimLeadingBlanks(const std::string &source)
{
    size_t first = source.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : source.substr(first);
}

std::string HOST_GetPdfDirectory()
{
    // The two limits yield the same maximum: 1040 bytes plus the four of "pdf/" make 1044. The
    // system directory must already end in a separator, as none is inserted.
    constexpr size_t kConfiguredLimit = 1044, kSystemLimit = 1040;
    if (!HOST_Dirs.help.empty())
        return HOST_Dirs.help.substr(0, kConfiguredLimit);
    if (!HOST_Dirs.system.empty())
        return HOST_Dirs.system.substr(0, kSystemLimit) + "pdf/";
    return std::string();
}

// ---- The built-in Edit and Window menu items ----

namespace {

constexpr ScreenStaticMenuItem kSeparator = {.id = SCREEN_MENU_SEPARATOR, .key = "", .label = "", .icon = ""};
constexpr uint8_t kOverrideMark = 10;   // starts an override record in a menu stream
constexpr uint8_t kOverrideKeyEnd = 1;  // ends its key

} // namespace

// The key is what an override record is matched against, the part of a label after the tab is its
// shortcut, and the entry with id 0 ends the table. The trailing separator sets off whatever the
// caller appends next.
const ScreenStaticMenuItem SCREEN_EditMenuItems[] = {
    {.id = 91, .key = "Undo", .label = "&Undo\tCtrl+Z", .icon = ":undo"},
    kSeparator,
    {.id = 89, .key = "Cut", .label = "Cu&t\tCtrl+X", .icon = ":cut"},
    {.id = 88, .key = "Copy", .label = "&Copy\tCtrl+C", .icon = ":copy"},
    {.id = 90, .key = "Paste", .label = "&Paste\tCtrl+V", .icon = ":paste"},
    {.id = 87, .key = "Delete", .label = "&Delete\tDel", .icon = ""},
    {.id = 104, .key = "Save", .label = "&Save\tCtrl+S", .icon = ":save"},
    kSeparator,
    {.id = 101, .key = "Enable", .label = "&Enable\tCtrl+E", .icon = ""},
    {.id = 102, .key = "Disable", .label = "Disa&ble\tCtrl+D", .icon = ""},
    {.id = 103, .key = "Properties", .label = "Propert&ies\tAlt+Enter", .icon = ""},
    kSeparator,
    {.id = 94, .key = "Find...", .label = "&Find...\tCtrl+F", .icon = ":find"},
    {.id = 95, .key = "Replace...", .label = "&Replace...", .icon = ""},
    {.id = 84, .key = "Goto Line", .label = "Goto &Line", .icon = ":jumpto"},
    {.id = 83, .key = "Goto Selection", .label = "Goto Selection", .icon = ":here"},
    kSeparator,
    {.id = 85, .key = "Store Position", .label = "&Store Position", .icon = ""},
    {.id = 86, .key = "Recall Position", .label = "R&ecall Position", .icon = ""},
    kSeparator,
    {.id = 0, .key = "", .label = "", .icon = ""},
};

const ScreenStaticMenuItem SCREEN_WindowMenuItems[] = {
    {.id = 97, .key = "Cascade", .label = "Cascade", .icon = ":wincascade"},
    {.id = 98, .key = "Tile Horizontally", .label = "Tile Horizontally", .icon = ":wintilehor"},
    {.id = 99, .key = "Tile Vertically", .label = "Tile Vertically", .icon = ":wintilevert"},
    {.id = 100, .key = "Arrange Icons", .label = "Arrange Icons", .icon = ":winarrange"},
    {.id = 0, .key = "", .label = "", .icon = ""},
};

size_t SCREEN_AppendStaticMenuItems(std::vector<ScreenMenuItem> &menu, const ScreenStaticMenuItem *table,
                                    const uint8_t *stream, size_t size, size_t pos)
{
    for (const ScreenStaticMenuItem *item = table; item->id != 0; ++item) {
        if (item->id == SCREEN_MENU_SEPARATOR) {
            menu.push_back(ScreenMenuItem{.id = SCREEN_MENU_SEPARATOR, .label = "", .icon = ""});
            continue;
        }
        std::string label = item->label;
        // An override record for this item: {10, two bytes, key, 1, label, 0}.
        if (stream && pos + 3 < size && stream[pos] == kOverrideMark) {
            // Both searches stop at the end of the stream; a record cut short there is not used.
            const uint8_t *begin = stream + pos + 3, *end = stream + size;
            const uint8_t *keyEnd = std::find(begin, end, kOverrideKeyEnd);
            const uint8_t *labelEnd = keyEnd == end ? end : std::find(keyEnd + 1, end, uint8_t(0));
            // Keys must match exactly. A record that does not match stays in place and is tried on
            // the next item, so records have to follow the table's order: one for an item already
            // passed holds up those behind it.
            if (labelEnd != end && std::string(begin, keyEnd) == item->key) {
                size_t tab = label.find('\t');
                // The record replaces the words but not the shortcut: label "Move" for key "Cut"
                // gives "Move\tCtrl+X".
                label = std::string(keyEnd + 1, labelEnd) + (tab == std::string::npos ? "" : label.substr(tab));
                pos = size_t(labelEnd + 1 - stream);
            }
        }
        menu.push_back(ScreenMenuItem{.id = item->id, .label = label, .icon = item->icon});
    }
    return pos;
}

int SCREEN_IconSizeForMetric(int metric)
{
    // Picks the smallest listed size that is not below the metric: 17 gives 20, and 65 falls
    // through to 256.
    for (int size : {16, 20, 24, 32, 40, 48, 64})
        if (metric <= size)
            return size;
    return 256;
}
