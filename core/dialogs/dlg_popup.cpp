// Popups of CDialogBase windows: the popup builder, the handler its items
// run, the column menu ("Tab settings") and its commands, the button bar and
// the pull-down choice list.
#include "core/dialogs/dlg_base.h"

#include "core/dialogs/dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- Popup builder ----------------------------------------------------------------

DlgPopupMenu::DlgPopupMenu(uint32_t id)
{
    init(id);
}

// Resets the menu to empty so one object can be filled again. Texts from an earlier fill are
// wiped, so entries fetched before this call no longer show their old labels.
void DlgPopupMenu::init(uint32_t id)
{
    popupId = id;
    count = 0;
    for (CmdEntry &e : entries)
        e = CmdEntry{};
    std::memset(texts, 0, sizeof texts);
    // An empty menu is already a valid table, holding just the terminator. The id is stored as a
    // number in the display pointer and must never be dereferenced as text. popupId has to be set
    // before this line.
    entries[0] = CmdEntry{.shortName = DLG_POPUP_TAG, .display = reinterpret_cast<const char *>(uintptr_t(popupId))};
}

// Adds one entry and moves the terminator behind it. Returns null when the menu is full, and the
// add methods turn that into false. Labels are copied into texts and cut to DLG_POPUP_TEXT, so the
// caller's strings may be temporary.
CmdEntry *DlgPopupMenu::append(uint32_t kind, const char *icon, const char *label, uint32_t id)
{
    if (count >= uint32_t(DLG_POPUP_ITEMS))
        return nullptr;
    char *text = texts[count];
    // Clickable items get icon and label joined by a space. A null icon leaves the space, so
    // "Width" becomes " Width".
    if (kind == CMD_BUTTON || kind == CMD_POPUPITEM)
        std::snprintf(text, DLG_POPUP_TEXT, "%s %s", icon != nullptr ? icon : "", label != nullptr ? label : "");
    else
        std::snprintf(text, DLG_POPUP_TEXT, "%s", label != nullptr ? label : "");
    CmdEntry &e = entries[count];
    e = CmdEntry{.kindFlags = kind, .shortName = "", .display = text};
    if (kind == CMD_BUTTON || kind == CMD_POPUPITEM) {
        e.arg.num = id;
        e.handler = DlgPopupCb_Command;
    }
    ++count;
    // The terminator follows the last item and carries the popup id.
    entries[count] = CmdEntry{.shortName = DLG_POPUP_TAG, .display = reinterpret_cast<const char *>(uintptr_t(popupId))};
    return &e;
}

bool DlgPopupMenu::addItem(uint32_t id, bool enabled, const char *label, const char *icon, bool isDefault)
{
    CmdEntry *e = append(isDefault ? CMD_POPUPITEM : CMD_BUTTON, icon, label, id);
    if (e == nullptr)
        return false;
    if (!enabled)
        e->kindFlags |= DLG_ITEM_GREYED;
    return true;
}

bool DlgPopupMenu::addTitle(const char *title)
{
    return append(CMD_HEADING, nullptr, title, 0) != nullptr;
}

bool DlgPopupMenu::addSeparator()
{
    return append(CMD_SEPARATOR, nullptr, "", 0) != nullptr;
}

namespace {

CmdEntry *FindItem(CmdEntry *entries, uint32_t count, uint32_t id)
{
    // Headings and separators are skipped because append gives them no id. The mask strips state
    // bits such as greyed, so an altered item is still found. With duplicate ids the first match
    // wins.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = entries[i].kindFlags & CMD_KIND_MASK;
        if ((kind == CMD_BUTTON || kind == CMD_POPUPITEM) && entries[i].arg.num == id)
            return &entries[i];
    }
    return nullptr;
}

} // namespace

void DlgPopupMenu::setGreyed(uint32_t id, bool enabled)
{
    if (CmdEntry *e = FindItem(entries, count, id))
        e->kindFlags = enabled ? e->kindFlags & ~DLG_ITEM_GREYED : e->kindFlags | DLG_ITEM_GREYED;
}

void DlgPopupMenu::setHidden(uint32_t id, bool hidden)
{
    if (CmdEntry *e = FindItem(entries, count, id))
        e->kindFlags = hidden ? e->kindFlags | DLG_ITEM_HIDDEN : e->kindFlags & ~DLG_ITEM_HIDDEN;
}

// Shared handler of the clickable items. It recovers the popup id from the terminator of the
// current window's popup table and passes it on with the item id.
void DlgPopupCb_Command(uint64_t id)
{
    WinRecord *w = WIN_Current;
    CDialogBase *d = DLG_DialogOf(w);
    if (d == nullptr)
        return;
    uint32_t popupId = 0xFFFFFFFFu;
    if (const CmdEntry *e = w->popupTable) {
        while (e->kindFlags != 0)
            ++e;
        // The tag shows that display holds an id and not a text pointer. Without it popupId stays
        // 0xFFFFFFFF.
        if (e->shortName != nullptr && std::strcmp(e->shortName, DLG_POPUP_TAG) == 0)
            popupId = uint32_t(reinterpret_cast<uintptr_t>(e->display));
    }
    d->onMenuCommand(popupId, uint32_t(id));
}

// ---- Column menu ------------------------------------------------------------------

CmdEntry *DLG_BuildColumnMenu(CDialogBase *d)
{
    // The menu object belongs to the dialog and is refilled on each call, so the returned entries
    // last only until the next build.
    if (d->columnMenu == nullptr)
        d->columnMenu = std::make_unique<DlgPopupMenu>(DLG_COLUMN_MENU_ID);
    else
        d->columnMenu->init(DLG_COLUMN_MENU_ID);
    DlgPopupMenu &m = *d->columnMenu;
    const DlgColorTable &c = d->palette();
    m.addTitle("Tab settings");
    m.addItem(DLG_CMD_SHOW_ALL, true, "Show all invisible", nullptr, false);
    m.addItem(DLG_CMD_RESIZE_ALL, true, "Resize all visible", nullptr, false);
    const CWinTab *t = d->columns.get();
    if (t == nullptr)
        return m.items();
    bool first = true;
    bool sortable = false;
    for (uint32_t i = 0; i < t->count; ++i) {
        if ((t->columns[i].flags & CWT_IN_MENU) == 0)
            continue;
        if (first)
            m.addSeparator();
        first = false;
        const bool visible = t->widthOf(int32_t(i)) != 0;
        // The bare column index is the command id, which onMenuCommand hands to toggleVisible once
        // no command bit matches.
        m.addItem(i, true, t->columns[i].title.c_str(), c.icons[visible ? DLG_ICON_VISIBLE : DLG_ICON_HIDDEN], false);
        sortable |= visible && (t->width[i] & CWT_SORTABLE) != 0;
    }
    // The sort section and its separator appear only if some listed column is both visible and
    // sortable.
    if (sortable) {
        m.addSeparator();
        for (uint32_t i = 0; i < t->count; ++i) {
            const uint32_t word = t->width[i];
            if ((t->columns[i].flags & CWT_IN_MENU) == 0 || (word & CWT_WIDTH_MASK) == 0 || (word & CWT_SORTABLE) == 0)
                continue;
            char label[DLG_POPUP_TEXT];
            const char *title = t->columns[i].title.c_str();
            const char *icon = nullptr;
            // The label names the step that follows the current state: unsorted offers ascending,
            // ascending offers descending, descending offers no sorting.
            if (word & CWT_SORT_ASC) {
                std::snprintf(label, sizeof label, "Sort %s descending", title);
                icon = c.icons[DLG_ICON_SORT_DESC];
            } else if (word & CWT_SORT_DESC) {
                std::snprintf(label, sizeof label, "Do not sort %s", title);
            } else {
                std::snprintf(label, sizeof label, "Sort %s ascending", title);
                icon = c.icons[DLG_ICON_SORT_ASC];
            }
            // The column index is packed beside DLG_CMD_SORT, and onMenuCommand takes it out again
            // with DLG_CMD_COLUMN_MASK.
            m.addItem(DLG_CMD_SORT | i, true, label, icon, false);
        }
    }
    return m.items();
}

// Returns true when the command belonged to the column menu, even if there were no columns to act
// on, and false for other popups.
bool CDialogBase::onMenuCommand(uint32_t popupId, uint32_t command)
{
    if (popupId != DLG_COLUMN_MENU_ID)
        return false;
    CWinTab *t = columns.get();
    if (t == nullptr)
        return true;
    auto resetWidths = [t](bool hidden) {
        for (uint32_t i = 0; i < t->count; ++i) {
            const bool isHidden = (t->width[i] & CWT_WIDTH_MASK) == 0;
            // Width and flag bits share one word, so only the width part is replaced and the sort
            // state survives. Passing true restores hidden columns, false resets visible ones.
            if ((t->columns[i].flags & CWT_SHOW_ALL) && isHidden == hidden)
                t->width[i] = (t->width[i] & CWT_HIGH_BITS) | (t->columns[i].defaultWidth & CWT_WIDTH_MASK);
        }
    };
    // The two whole-value commands are compared before the bit tests, and a plain column index
    // comes last.
    if (command == DLG_CMD_SHOW_ALL) {
        resetWidths(true);
    } else if (command == DLG_CMD_RESIZE_ALL) {
        resetWidths(false);
    } else if (command & DLG_CMD_GROUP) {
        return true;
    } else if (command & DLG_CMD_SORT) {
        if (t->cycleSort(int32_t(command & DLG_CMD_COLUMN_MASK)))
            pendingUpdates |= DLG_PENDING_COLUMNS | DLG_PENDING_RESORT;
    } else {
        t->toggleVisible(int32_t(command));
    }
    invalidate(nullptr, DLG_UPD_COLUMNS_SORT);
    return true;
}

// ---- Button bar -------------------------------------------------------------------

DlgButtonBar::~DlgButtonBar()
{
    // The window's pointer is cleared only if it still refers to this bar's table, so a table set
    // by someone else stays.
    if (owner != nullptr && owner->window != nullptr && owner->window->buttonTable == table)
        owner->window->buttonTable = nullptr;
}

void DlgButtonBar::setTable(const CmdEntry *newTable, bool force)
{
    // Compared before table is overwritten. force covers a table whose contents changed behind the
    // same pointer.
    if (newTable != nullptr && (newTable != table || force))
        owner->invalidate(nullptr, WIN_UPD_BUTTONS);
    table = newTable;
    if (owner->window != nullptr)
        owner->window->buttonTable = newTable;
}

// ---- Pull-down choice -------------------------------------------------------------

void DlgChoiceList::build(const char *text)
{
    if (text == nullptr)
        text = "";
    const size_t len = std::strlen(text);
    // Counts options as commas with text after them, plus one. "a,b," gives 2, while "a,,b" gives
    // 3 with an empty middle option.
    uint32_t n = 1;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == ',' && text[i + 1] != '\0')
            ++n;
    // One block: the pointers, then the copied texts with each counted
    // comma turned into a terminator.
    const size_t pointers = n * sizeof(char *);
    // With 8-byte pointers "a,b," takes 16 + 4 + 1 = 21 bytes, and the options start at offsets 16
    // and 18.
    options = std::make_unique<char[]>(pointers + len + 1);
    char *copy = options.get() + pointers;
    std::copy_n(text, len + 1, copy);
    auto **table = reinterpret_cast<char **>(options.get());
    uint32_t k = 0;
    table[k++] = copy;
    // The test must match the counting loop exactly, or table would run into the texts.
    for (size_t i = 0; i < len; ++i)
        if (copy[i] == ',' && copy[i + 1] != '\0') {
            copy[i] = '\0';
            table[k++] = copy + i + 1;
        }
    // A trailing comma ends the last option without starting another.
    if (len > 0 && copy[len - 1] == ',')
        copy[len - 1] = '\0';
    optionCount = n;
    // A selection still in range survives a rebuild; otherwise the first option is taken.
    if (selected >= optionCount)
        selected = 0;
}

int DlgChoiceList::hook(int op, const ElementRecord *e, char *text, int *state)
{
    // The list is built on first use, so a later change of the element's text is noticed only
    // after free().
    if (options == nullptr && e != nullptr)
        build(e->text);
    auto **table = reinterpret_cast<char **>(options.get());
    // Op 0 selects the option equal to text and returns 1; with no match it returns 0 and keeps
    // the selection.
    if (op == 0) {
        for (uint32_t i = 0; table != nullptr && text != nullptr && i < optionCount; ++i)
            if (std::strcmp(table[i], text) == 0) {
                selected = i;
                return 1;
            }
        return 0;
    }
    if (op != 1)
        return 0;
    if (table == nullptr || optionCount == 0) {
        if (state != nullptr)
            *state = 2;
        return 0;
    }
    if (state != nullptr)
        *state = greyed != 0 ? 2 : 0;
    const char *option = table[selected < optionCount ? selected : 0];
    const size_t n = std::strlen(option);
    // The copy includes the terminator and has no size limit, so the caller's buffer must hold the
    // longest option plus one byte. The returned length leaves the terminator out.
    if (text != nullptr)
        std::memcpy(text, option, n + 1);
    return int(n);
}

void DlgChoiceList::free()
{
    // selected is kept, so the next build can restore the same choice.
    options.reset();
    optionCount = 0;
}
