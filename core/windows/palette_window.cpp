// The palette window of SETUP.COLOR: one row per colour in a fixed order,
// with a " default " and a " change  " button, the colour's values and its
// usage name in the colour itself. A button acts when it is pressed and
// released on the same cell field of the same row.
#include "core/windows/win.h"

#include "core/interp/com.h"
#include "core/windows/dsp.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kPaletteFlags = 0x80009;
constexpr int kWidth = 78;
// The explicit size guards the table only one way: too many entries do not compile, but too few
// would leave zero-filled rows with colour 0 and a null usage, which PaletteDraw would print.
constexpr int kRows = 61;
constexpr int kIndexColumns = 2;
constexpr uint32_t kHeaderAttr = 0xC800;
constexpr uint32_t kButtonAttr = 0x1B00;
// Cell field identifiers of the two buttons (bits 24..31 of a cell).
enum : uint32_t { kFieldDefault = 1, kFieldChange = 2 };
// Capability flag of the host: it has a colour dialog.
constexpr uint8_t kHostColourDialog = 0x10;
// The host's colour dialog (op 22 kind 4).
constexpr int kColourDialogKind = 4;
// View words: the field and row a press started on.
constexpr int kPressField = 0, kPressRow = 1;

// The index serves three ends: it selects the entry of SETUP_Palette, forms the attribute the row
// is drawn with, and is the number put into the SETUP.COLOR command.
struct PaletteRow {
    int index;
    const char *usage;
};
// The position here is the screen row, not the colour number: row 0 is colour 1 and row 3 is
// colour 48. Anything that starts from a row has to take the index from this table.
constexpr PaletteRow kRowsInOrder[kRows] = {
    {1, "Normal Background"},
    {0, "Normal Text"},
    {3, "Shadowed Text"},
    {48, "Superlight Text"},
    {4, "Disassembler"},
    {41, "Shadowed Disassembler"},
    {5, "Error Text"},
    {63, "Warning Text"},
    {8, "Normal Source Text"},
    {13, "Comment Source Text"},
    {36, "Brackets Source Text"},
    {37, "Keywords Source Text"},
    {38, "Keywords2 Source Text"},
    {39, "Keywords3 Source Text"},
    {11, "Normal Ascii Text"},
    {10, "Shadowed Ascii Text"},
    {27, "Bar Background"},
    {50, "Inactive Bar Background"},
    {7, "Marked Background"},
    {14, "Marked Normal Text"},
    {6, "Marked Error Text"},
    {9, "Marked Source Text"},
    {12, "Marked Ascii Text"},
    {30, "Selected Normal Background"},
    {31, "Selected Normal Text"},
    {28, "Selected Shadowed Text"},
    {26, "Selected Error Text"},
    {23, "Selected Normal Source Text"},
    {21, "Selected Shadowed Ascii Text"},
    {20, "Selected Normal Ascii Text"},
    {25, "Selected Marked Error Text"},
    {22, "Selected Marked Source Text"},
    {19, "Selected Marked Ascii Text"},
    {2, "Scale Background"},
    {16, "Shadowed Scale"},
    {18, "Bar Scale Background"},
    {51, "Inactive Bar Scale Background"},
    {29, "Selected Scale Background"},
    {24, "Error Message Background"},
    {15, "Error Message Text"},
    {49, "Warning Message Background"},
    {40, "Info Message Background"},
    {17, "Frozen Window"},
    {32, "Spotlight 1/4"},
    {33, "Spotlight 2/4"},
    {34, "Spotlight 3/4"},
    {35, "Spotlight 4/4"},
    {42, "33333"},
    {45, "#####"},
    {46, ">>>>>"},
    {47, "Block marker"},
    {53, "Chart marker"},
    {54, "Sticker Background"},
    {55, "Core 0"},
    {56, "Core 1"},
    {57, "Core 2"},
    {58, "Core 3"},
    {59, "Core 4"},
    {60, "Core 5"},
    {61, "Core 6"},
    {62, "Core 7"},
};

// Each cell carries its button's number beside colour and character, which is how a click is later
// told apart: 'c' of the change button becomes 0x02001B63. The cast to uint8_t keeps a negative
// char from spreading into the attribute and field bits.
void PutField(const char *text, uint32_t field)
{
    for (const char *c = text; *c != '\0'; ++c)
        WIN_PutCell((field << 24) | kButtonAttr | uint8_t(*c));
}

// Values are read from SETUP_Palette on every draw, so a changed colour shows at the next one
// without any copy to update.
int PaletteDraw(WinRecord *)
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(kHeaderAttr);
    WIN_PutString("                             r     g     b   usage");
    WIN_ClearToEol(kHeaderAttr | ' ');
    WIN_SelectRegion(WIN_REGION_ROWHEAD);
    for (int row = 0; row < kRows; ++row) {
        WIN_GotoXY(0, row);
        WIN_SetAttr(kHeaderAttr);
        WIN_PrintTwoDigits(uint32_t(kRowsInOrder[row].index));
    }
    WIN_SelectRegion(WIN_REGION_DATA);
    for (int row = 0; row < kRows; ++row) {
        const PaletteRow &r = kRowsInOrder[row];
        const SetupColour &c = SETUP_Palette[size_t(r.index)];
        WIN_GotoXY(0, row);
        PutField(" default ", kFieldDefault);
        WIN_SetAttr(0);
        WIN_PutChar(' ');
        PutField(" change  ", kFieldChange);
        // The colour number goes into the second byte of the attribute, so colour 48 gives 0x3000
        // and the text appears in the colour it describes.
        WIN_SetAttr(uint32_t(r.index) << 8);
        char text[64];
        // Red alone holds the mark for an unset colour; green and blue are not looked at then.
        if (c.red == SETUP_COLOUR_DEFAULT)
            std::snprintf(text, sizeof text, "  --- default --- ");
        else
            std::snprintf(text, sizeof text, " %5u %5u %5u ", unsigned(c.red), unsigned(c.green), unsigned(c.blue));
        WIN_PutString(text);
        WIN_PutChar(' ');
        WIN_PutString(r.usage);
        // The two value texts differ in length, so without this a character of a longer earlier
        // row could remain at the end.
        WIN_ClearToEol(' ');
    }
    return 1;
}

// The field under the pointer and its row (-1 none).
uint32_t FieldAtPointer(WinRecord *w, int *row)
{
    *row = WIN_Selection.pointerRow - w->fixedRows;
    // The fixed header rows have been subtracted, so a pointer on the header gives a negative row.
    // The row is stored even when it is out of range; callers must see a nonzero field before they
    // index the table with it.
    if (*row < 0 || *row >= kRows)
        return 0;
    return uint32_t(WIN_SelectFieldAtMouse(w)) >> 8;
}

// Takes the colour number, not the row. For colour 48 the default button runs "SETUP.COLOR 48. "
// with no values after it.
void ButtonAction(uint32_t field, int index)
{
    const std::string command = "SETUP.COLOR " + std::to_string(index) + ". ";
    if (field == kFieldDefault) {
        WIN_ExecInWindowMode(command.c_str());
    } else if ((DSP_Host.flagsByte & kHostColourDialog) != 0) {
        // The number travels as one character code, not as digits: colour 63 is the single byte
        // 63.
        const char message[2] = {char(index), '\0'};
        DSP_HostDialog("", "", "", message, kColourDialogKind, nullptr);
    } else {
        // Without a colour dialog the command is only prepared, not run, so that the user can add
        // the values.
        WIN_PrefillCommandLine("", command.c_str(), int(command.size()));
    }
}

int PaletteEvent(WinRecord *w, int code)
{
    // The press is remembered in the window's own view words, through references, so it survives
    // until the release event and is not shared between windows.
    int &pressField = w->view.kindWords[kPressField];
    int &pressRow = w->view.kindWords[kPressRow];
    int row = -1;
    switch (code) {
    case 2:
        pressField = int(FieldAtPointer(w, &row));
        pressRow = row;
        WIN_TakeSelection(w);
        return 1;
    case 3: {
        const uint32_t field = FieldAtPointer(w, &row);
        // The test for 0 is needed because a press and a release that both miss the buttons would
        // otherwise match. It also proves the row lies in 0..60 for the table access below.
        const bool same = field != 0 && int(field) == pressField && row == pressRow;
        // Cleared whether or not the release matched, and before the action runs, so one press can
        // trigger at most one action.
        pressField = 0;
        if (!same)
            return 0;
        ButtonAction(field, kRowsInOrder[row].index);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

void SETUP_OpenPaletteWindow()
{
    WinRecord *w = WIN_Create(kPaletteFlags, kIndexColumns, 2, kIndexColumns, 1, 0);
    if (w == nullptr)
        return;
    // WIN_OpenWindow takes no arguments, so sizes and callbacks have to be in the record before it
    // is called.
    w->contentWidth = kWidth;
    w->contentHeight = kRows;
    w->cb.draw = PaletteDraw;
    w->cb.event = PaletteEvent;
    WIN_OpenWindow();
}
