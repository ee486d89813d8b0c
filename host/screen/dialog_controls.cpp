// What the dialog controls need that is no widget: the control a host kind
// makes and its id, the element rectangles, the item lists of list and
// combo boxes, the values they post, the bar and scroll arithmetic.
#include "host/screen/screen.h"

#include <algorithm>

// Turns what a dialog or button row is sent as into pixel rectangles, item lists and control
// kinds, and packs user input into event records for the core. Apart from the functions that post
// an event, the code is plain calculation: the cell size arrives as a parameter, and the global
// defined here is not read by the functions below it. Item texts pass through one splitter, which
// the drop-down variant then filters. Row items are first decoded from flag words and can then be
// merged into button and status lists that the caller keeps between calls.
ScreenDialogUnits SCREEN_DialogUnits;

namespace {

struct KindRow {
    uint8_t kind;
    ScreenControlKind made;
};

using C = ScreenControl;

// Every kind not listed is a push button.
constexpr KindRow kKinds[] = {
    {1, {.control = C::CheckBox}},
    {2, {.control = C::Radio}},
    {3, {.control = C::TwoState}},
    {4, {.control = C::Box, .idBase = SCREEN_CTL_STATIC}},
    {5, {.control = C::InnerBox, .idBase = SCREEN_CTL_STATIC}},
    {6, {.control = C::Edit, .idBase = SCREEN_CTL_EDIT}},
    {7, {.control = C::Text, .idBase = SCREEN_CTL_STATIC}},
    {8, {.control = C::Bar, .idBase = SCREEN_CTL_STATIC}},
    {9, {.control = C::DropDown, .idBase = SCREEN_CTL_DROPDOWN}},
    {10, {.control = C::Edit, .idBase = SCREEN_CTL_EDIT, .bold = true}},
    {11, {.control = C::Text, .idBase = SCREEN_CTL_STATIC, .bold = true}},
    {12, {.control = C::Bar, .idBase = SCREEN_CTL_STATIC}},
    {13, {.control = C::PushButton, .defaultButton = true}},
    {14, {.control = C::Edit, .idBase = SCREEN_CTL_EDIT, .defaultEdit = true}},
    {15, {.control = C::MultiEdit, .idBase = SCREEN_CTL_EDIT}},
    {16, {.control = C::MultiEdit, .idBase = SCREEN_CTL_EDIT, .defaultEdit = true}},
    {17, {.control = C::ListBox, .idBase = SCREEN_CTL_LIST}},
    {18, {.control = C::ListBox, .idBase = SCREEN_CTL_LIST, .dragList = true}},
    {19, {.control = C::ListBox, .idBase = SCREEN_CTL_LIST, .multiSelect = true}},
    {20, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO}},
    {21, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .defaultEdit = true}},
    {22, {.control = C::Picture, .idBase = SCREEN_CTL_STATIC}},
    {23, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .dropDownValue = true}},
    {24, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .defaultEdit = true, .dropDownValue = true}},
    {25, {.control = C::Edit, .idBase = SCREEN_CTL_LIVE_EDIT}},
    {26, {.control = C::Edit, .idBase = SCREEN_CTL_LIVE_EDIT, .defaultEdit = true}},
    {27, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .commitOnEdit = true}},
    {28, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .defaultEdit = true, .commitOnEdit = true}},
    {29, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .dropDownValue = true, .commitOnEdit = true}},
    {30, {.control = C::Combo, .idBase = SCREEN_CTL_COMBO, .defaultEdit = true, .dropDownValue = true,
          .commitOnEdit = true}},
    {31, {.control = C::Bar, .idBase = SCREEN_CTL_STATIC}},
    {32, {.control = C::PushButton}},
    {33, {.control = C::Switch}},
    {34, {.control = C::TabBar, .idBase = 0}},
    {35, {.control = C::Tab}},
    {36, {.control = C::TextView, .idBase = SCREEN_CTL_STATIC}},
};

// The byte that separates the options of a combo box's list in op 50.
constexpr char kOptionSeparator = 1;
// The byte that hides a drop-down item.
constexpr char kHiddenItem = 2;

} // namespace

ScreenControlKind SCREEN_ControlKindOf(uint8_t kind)
{
    // The table is searched by value, so its rows need not be in order or without gaps.
    for (const KindRow &row : kKinds)
        if (row.kind == kind)
            return row.made;
    // Kinds 0 and 37 upwards end here and take the struct's default members.
    return ScreenControlKind{};
}

// Horizontal numbers count half cells and vertical ones quarter cells; the far corner comes first
// in the parameters. That corner is inclusive, hence the + 1. With width 8 and margin 0, x1 = 4
// and x2 = 9 give left 16 and right 40. Multiplying before dividing keeps odd cell sizes exact:
// width 7 and x1 = 3 give 10, not 9.
ScreenRect SCREEN_ElementRect(uint32_t x2, uint32_t y2, uint32_t x1, uint32_t y1, const ScreenDialogUnits &u)
{
    // The numbers are at most 65535: the products stay far inside an int64.
    auto at = [](int64_t margin, int64_t unit, int64_t n, int64_t d) { return int(margin + unit * n / d); };
    return ScreenRect{.left = at(u.margin, u.width, x1, 2),
                      .top = at(u.margin, u.height, y1, 4),
                      .right = at(u.margin, u.width, int64_t(x2) + 1, 2),
                      .bottom = at(u.margin, u.height, int64_t(y2) + 1, 4)};
}

ScreenRect SCREEN_ControlRect(uint8_t kind, const screen::ReadDialogElement &e, const ScreenDialogUnits &u)
{
    ScreenRect r = SCREEN_ElementRect(e.right, e.bottom, e.left, e.top, u);
    // Check boxes and radio buttons get half a cell less one pixel more on the right.
    if (kind == 1 || kind == 2)
        r.right += u.width / 2 - 1;
    // The bold edit field grows both ways: two pixels up and a quarter of a cell height down.
    if (kind == 10) {
        r.top -= 2;
        r.bottom += u.height / 4;
    }
    return r;
}

// Swaps the separator byte for a comma, which gives the form SCREEN_SplitItems reads.
std::string SCREEN_OptionListText(const std::string &text)
{
    std::string list = text;
    std::replace(list.begin(), list.end(), kOptionSeparator, ',');
    return list;
}

// Empty items are kept, so positions stay true: "a,,b" gives three items and "a," gives two. Only
// a wholly empty text gives none.
std::vector<std::string> SCREEN_SplitItems(const std::string &text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

std::vector<std::string> SCREEN_DropDownItems(const std::string &text)
{
    std::vector<std::string> shown;
    for (std::string &item : SCREEN_SplitItems(text)) {
        // This test must come before the next one: the hiding byte is itself below 32 and would
        // otherwise just be stripped. Since hidden items are dropped, an index into the result may
        // differ from the index in the sent list.
        if (!item.empty() && item[0] == kHiddenItem)
            continue;
        // One leading control byte is removed. The cast keeps bytes from 128 up, such as UTF-8
        // text, from counting as negative and so as below 32.
        if (!item.empty() && uint8_t(item[0]) < 32)
            item.erase(0, 1);
        shown.push_back(std::move(item));
    }
    return shown;
}

// Joins whole items only and stops at the first that does not fit, even if a later one would:
// "ab", "cd", "e" with limit 4 gives "ab".
std::string SCREEN_JoinItems(const std::vector<std::string> &items, size_t limit)
{
    std::string joined;
    // A flag rather than a test for an empty result, because an empty first item still needs its
    // comma: "" and "a" give ",a".
    bool first = true;
    for (const std::string &item : items) {
        size_t need = joined.size() + (first ? 0 : 1) + item.size();
        if (need > limit)
            break;
        if (!first)
            joined += ',';
        joined += item;
        first = false;
    }
    return joined;
}

// Both indexes refer to the list before the move, and the dragged item lands in front of the
// target: a, b, c with dragged 0 and target 2 gives b, a, c. An index out of range returns the
// list unchanged.
std::vector<std::string> SCREEN_DragListOrder(const std::vector<std::string> &items, size_t dragged, size_t target)
{
    if (dragged >= items.size() || target > items.size())
        return items;
    if (dragged == target)
        return {items[dragged]};
    std::vector<std::string> order;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == target)
            order.push_back(items[dragged]);
        if (i != dragged)
            order.push_back(items[i]);
    }
    // A target one past the last item means the end of the list, which the loop never reaches.
    if (target == items.size())
        order.push_back(items[dragged]);
    return order;
}

int SCREEN_ClampLevel(int level)
{
    return std::clamp(level, 0, SCREEN_DIALOG_LEVEL_MAX);
}

int SCREEN_BarFill(int w, int level)
{
    level = SCREEN_ClampLevel(level);
    if (w <= 0 || level == 0)
        return 0;
    if (level == SCREEN_DIALOG_LEVEL_MAX)
        return w;
    // Rounds up, so a small level still shows a pixel, and scales w - 1, so a bar wider than one
    // pixel looks full only at the maximum. The lower bound of 1 matters for w = 1, where the
    // product is 0.
    return std::max(1, ((w - 1) * level + SCREEN_DIALOG_LEVEL_MAX - 1) / SCREEN_DIALOG_LEVEL_MAX);
}

// A page step leaves two cells of overlap but moves at least one cell: page 100 and cell 10 step
// 80, page 25 steps 10. A cell of zero or less must not reach the division.
int SCREEN_DialogPageStep(int page, int cell)
{
    if (cell <= 0)
        return std::max(page, 1);
    return std::max(cell, (page / cell - 2) * cell);
}

int SCREEN_ClampDialogScroll(int position, int content, int page)
{
    // The inner max keeps the upper bound from falling below 0 when the content is shorter than
    // the page; std::clamp is undefined for crossed bounds.
    return std::clamp(position, 0, std::max(0, content - page + 1));
}

ScreenTabStripLayout SCREEN_LayoutTabStrip(const ScreenDialogUnits &u, bool titled, int titleWidth)
{
    ScreenTabStripLayout l;
    l.rowY = u.height - 3 + u.height / 2 - 9 * u.height / 8;
    l.firstTabX = u.width / 2;
    // Without a title the label members keep their defaults and the tabs start half a cell in. The
    // width test also guards the division below.
    if (!titled || u.width <= 0)
        return l;
    // The text and one and a half cells, rounded up to whole cells.
    const int twice = 2 * std::max(titleWidth, 0) + 3 * u.width;
    l.labelX = u.width / 2;
    l.labelY = l.rowY + 5;
    // Working in doubled pixels keeps the half cell whole. Width 8 and a title of 50 need 62
    // pixels: (124 + 15) / 16 = 8 cells, so 64, and the first tab starts at 68.
    l.labelWidth = (twice + 2 * u.width - 1) / (2 * u.width) * u.width;
    l.labelHeight = 9 * u.height / 8 - 2;
    l.firstTabX += l.labelWidth;
    return l;
}

int SCREEN_TabWidth(const ScreenDialogUnits &u, size_t labelLength, bool icon)
{
    const int cells = int(std::min(labelLength, SCREEN_TAB_TITLE_LIMIT)) + 1;
    // Room for 16 pixels plus one cell, cut to whole cells: width 8 gives 3 cells, width 10 gives
    // 2.
    const int iconCells = icon && u.width > 0 ? (u.width + 16) / u.width : 0;
    return (cells + iconCells) * u.width;
}

int SCREEN_TabHeight(const ScreenDialogUnits &u)
{
    return 9 * u.height / 8 + 5;
}

int SCREEN_TabBandHeight(const ScreenDialogUnits &u)
{
    return 3 * u.height / 2;
}

int SCREEN_TabPageBottom(const ScreenDialogUnits &u, int height)
{
    return height - (u.height / 2 - 1);
}

void SCREEN_PostFieldText(int window, uint16_t element, const std::string &text)
{
    // Cut before the record is built, so that the length word matches the text that follows it.
    std::string value = text.substr(0, SCREEN_DIALOG_TEXT_LIMIT);
    ScreenEventRecord{}
        .Word(SCREEN_EV_FIELD_VALUE)
        .Word(uint16_t(window))
        .Word(uint16_t(value.size()))
        .Word(0)
        .Word(1)
        .Word(element)
        .Text(value)
        .Post();
}

void SCREEN_PostButtonEvent(int window, uint16_t element)
{
    ScreenEventRecord{}.Word(SCREEN_EV_BUTTON).Word(uint16_t(window)).Word(element).Post();
}

// Kinds 6, 7, 11 and 12 fall to the default as well; they are buttons that differ in width, see
// SCREEN_RowButtonWidth.
ScreenRowRole SCREEN_RowRole(uint8_t kind)
{
    switch (kind) {
    case 3: return ScreenRowRole::LabelAndEdit;
    case 4:
    case 5: return ScreenRowRole::Status;
    case 8: return ScreenRowRole::Label;
    case 9: return ScreenRowRole::Level;
    case 10: return ScreenRowRole::SecondStatus;
    default: return ScreenRowRole::Button;
    }
}

// For b = 60 the special kinds give 20, 40, 75 and 90.
int SCREEN_RowButtonWidth(uint8_t kind, int b)
{
    switch (kind) {
    case 6: return b / 3;
    case 7: return 2 * b / 3;
    case 11: return 5 * b / 4;
    case 12: return 6 * b / 4;
    default: return b;
    }
}

namespace {

bool IsStatusItem(const ScreenRowItem &item)
{
    const ScreenRowRole role = SCREEN_RowRole(item.kind);
    return role == ScreenRowRole::Status || role == ScreenRowRole::SecondStatus || role == ScreenRowRole::Level;
}

} // namespace

std::vector<ScreenRowItem> SCREEN_MergeRowItems(std::vector<ScreenRowItem> *buttons, std::vector<ScreenRowItem> *status,
                                                const std::vector<ScreenRowItem> &sent)
{
    // std::all_of is true for an empty list, so the first test is needed: an empty list must clear
    // the row, not count as a status update.
    const bool onlyStatus = !sent.empty() && std::all_of(sent.begin(), sent.end(), IsStatusItem);
    if (!onlyStatus) {
        buttons->clear();
        status->clear();
        for (const ScreenRowItem &item : sent)
            (IsStatusItem(item) ? *status : *buttons).push_back(item);
    } else {
        for (const ScreenRowItem &item : sent) {
            // Matched by kind, not by role: a new kind 4 replaces the old kind 4 but leaves a kind
            // 5 or 10 beside it. Buttons stay untouched on this path.
            auto same = std::find_if(status->begin(), status->end(),
                                     [&](const ScreenRowItem &old) { return old.kind == item.kind; });
            if (same != status->end())
                *same = item;
            else
                status->push_back(item);
        }
    }
    // Buttons come before status items, whatever order they were sent in.
    std::vector<ScreenRowItem> merged = *buttons;
    merged.insert(merged.end(), status->begin(), status->end());
    return merged;
}

std::vector<ScreenRowItem> SCREEN_RowItems(const std::vector<uint32_t> &flags, const std::vector<std::string> &texts)
{
    std::vector<ScreenRowItem> items;
    int buttons = 0;
    // A zero word ends the list. Otherwise the low seven bits are the kind and bit 7 disables:
    // 0x83 is a disabled kind 3.
    for (size_t i = 0; i < flags.size() && flags[i] != 0; ++i) {
        ScreenRowItem item{.kind = uint8_t(flags[i] & 0x7F), .disabled = (flags[i] & 0x80) != 0,
                           .text = i < texts.size() ? texts[i].substr(0, SCREEN_ROW_TEXT_LIMIT) : std::string()};
        // Only items in the button role are counted. Surplus buttons are skipped rather than
        // ending the loop, so status items after them still arrive, and texts stay paired by i.
        if (SCREEN_RowRole(item.kind) == ScreenRowRole::Button && buttons++ >= SCREEN_ROW_BUTTONS)
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

uint16_t SCREEN_RowItemWord(uint16_t id)
{
    // Keeps the offset from the first row id in twelve bits and marks it with the item bit; the
    // third row id gives offset 2.
    return uint16_t(((id - SCREEN_ROW_FIRST_ID) & 0xFFF) | SCREEN_ROW_ITEM_BIT);
}

void SCREEN_PostSoftButton(int window, int button, bool editor)
{
    // Shares its event code with SCREEN_PostFieldText; the fifth word tells them apart, 3 or 4
    // here against 1 there. The length word is 0 because no text follows.
    constexpr uint16_t kSoftButton = 4, kCursorReport = 3;
    ScreenEventRecord{}
        .Word(SCREEN_EV_FIELD_VALUE)
        .Word(uint16_t(window))
        .Word(0)
        .Word(0)
        .Word(editor ? kCursorReport : kSoftButton)
        .Word(uint16_t(button))
        .Post();
}

ScreenControlColours SCREEN_CtlColorEdit(uint16_t controlId, bool changed)
{
    // Dropping the number bits leaves the id base that the kind table assigns, so one test covers
    // every control of a class.
    const uint16_t cls = controlId & uint16_t(~SCREEN_CTL_NUMBER_MASK);
    const bool field = cls == SCREEN_CTL_EDIT || cls == SCREEN_CTL_COMBO;
    return ScreenControlColours{.text = changed && field ? SCREEN_PAL_CHANGED_FIELD : SCREEN_PAL_DIALOG_TEXT,
                                .background = SCREEN_PAL_DIALOG_BACKGROUND};
}

ScreenControlColours SCREEN_CtlColorListBox()
{
    return ScreenControlColours{};
}

ScreenControlColours SCREEN_CtlColorStatic()
{
    return ScreenControlColours{.text = SCREEN_PAL_DIALOG_TEXT, .background = SCREEN_PAL_BUTTON_FACE};
}
