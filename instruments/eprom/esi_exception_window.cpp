// The exception state window: an element list with a row per setting of
// the reset and NMI outputs, each value taken anew at every redraw (which
// each poll asks for), buttons that set the polarities and NMIBREAK, and
// one that resets the outputs. The buttons run their commands with the ESI
// prefix, so they work from whichever mode the command line is in.
#include "instruments/eprom/esi.h"

#include "core/dialogs/dlg.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

namespace {

constexpr uint32_t kWindowFlags = 0x8000B;
constexpr uint32_t kKindText = 0;
// A button running its command text (a command-bound kind would read the
// label as a command table).
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
constexpr uint32_t kValueColumn = 12;
constexpr uint32_t kValueWidth = 10;
constexpr uint32_t kButtonColumn = kValueColumn + kValueWidth + 1;
constexpr uint32_t kButtonWidth = 5;
constexpr uint32_t kLabelAttr = 0;
constexpr uint32_t kResetRow = ESI_EXCEPTION_ROWS + 1;

void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(kLabelAttr);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawValue(const ElementRecord *e)
{
    WIN_SetAttr(0);
    WIN_PrintPadded(ESI_ExceptionValue(int(e->mask)).c_str(), int(e->xExtent - e->x + 1));
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

ElementRecord Label(uint32_t row)
{
    ElementRecord r = DLG_RowItem(kKindText, 0, row, kValueColumn, DrawLabel);
    r.text = ESI_ExceptionRowNames[row];
    return r;
}

constexpr ElementRecord Value(uint32_t row)
{
    ElementRecord r = DLG_RowItem(kKindText, kValueColumn, row, kValueWidth, DrawValue);
    r.mask = row;
    return r;
}

// The index-th button of a row.
constexpr ElementRecord Button(uint32_t row, int index, const char *label, const char *command)
{
    ElementRecord r = DLG_RowItem(kKindButton, kButtonColumn + uint32_t(index) * (kButtonWidth + 2), row,
                                  kButtonWidth + 1, DrawButton);
    r.commandText = command;
    r.text = label;
    return r;
}

const ElementRecord kList[] = {
    Label(0), Value(0),
    Button(0, 0, "+", "ESI::eXception.RESetPOL +"),
    Button(0, 1, "-", "ESI::eXception.RESetPOL -"),
    Label(1), Value(1),
    Button(1, 0, "+", "ESI::eXception.NMIPOL +"),
    Button(1, 1, "-", "ESI::eXception.NMIPOL -"),
    Label(2), Value(2),
    Label(3), Value(3),
    Label(4), Value(4),
    Button(4, 0, "ON", "ESI::eXception.NMIBREAK ON"),
    Button(4, 1, "OFF", "ESI::eXception.NMIBREAK OFF"),
    Label(5), Value(5),
    Label(6), Value(6),
    Label(7), Value(7),
    Label(8), Value(8),
    Label(9), Value(9),
    Button(kResetRow, 0, "RESet", "ESI::eXception.RESet"),
    {},
};
static_assert(ESI_EXCEPTION_ROWS == 10, "a label and a value for every row");

} // namespace

const ElementRecord *ESI_ExceptionWindowElements()
{
    return kList;
}

void ESI_ShowExceptionWindow()
{
    // One fixed row: the window's command line, which is also its title.
    WIN_ShowElementListWindow(kWindowFlags, 1, kList);
}
