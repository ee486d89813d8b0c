// DLG_: dialog elements as the window system lays them out, draws them and
// runs their actions; the dialog language, dialog windows and the DIALOG
// commands; the description of element lists to the display host.
//
// Files: dlg_parse.cpp (the language), dlg_layout.cpp (placement walk,
// extents, running index, lookups), dlg_window.cpp (registers, windows,
// CLOSE and UPDATE), dlg_commands.cpp (the DIALOG group, value operations),
// dlg_functions.cpp (DIALOG.BOOLEAN and friends), dlg_transfer*.cpp (the '1'
// records, the state stream and the '2' changes), dlg_draw*.cpp (elements
// in cells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CmdEntry;
struct WinRecord;
struct ElementRecord;

// Placement modes in the top two bits of x and y (the same rules for both).
enum : uint32_t {
    DLG_PLACE_MASK = 0xC0000000u,
    DLG_PLACE_ABSOLUTE = 0x00000000u,   // base + value; the extent is the far edge
    DLG_PLACE_RELATIVE = 0x40000000u,   // previous edge + 1 + signed value; the extent is the size
    DLG_PLACE_SKIP = 0x80000000u,       // not placed, drawn, counted or sent
    DLG_PLACE_NEXT_LINE = 0xC0000000u,  // previous edge + 1; far edge = position + extent
    DLG_EXTENT_TO_CLIP = 0xC0000000u,   // item records' x extent: up to the clip's right edge
    DLG_ENCLOSE = 0xC0000000u,          // a box's extent: one unit past what came before
    DLG_VALUE_MASK = 0x3FFFFFFFu,
};

// Element kinds (the kind word of a record).
enum DlgKind : uint32_t {
    DLG_K_LINE = 0,           // line with caption; text starting with VT: vertical
    DLG_K_CMD_CHECKBOX = 1,   // bound to a command-table entry
    DLG_K_CMD_CHOICE = 2,
    DLG_K_CMD_BUTTON = 3,
    DLG_K_BOX = 4,
    DLG_K_CMD_FIELD = 5,
    DLG_K_MARKER = 6,         // cell view only; never counted or sent
    DLG_K_VAR_CHOICE = 7,
    DLG_K_VAR_CHECKBOX = 8,
    DLG_K_PLAIN_BUTTON = 9,
    DLG_K_PLAIN_FIELD = 10,
    DLG_K_PLAIN_TEXT = 11,
    DLG_K_CHECKBOX = 12,      // CHECKBOX
    DLG_K_CHOOSEBOX = 13,     // CHOOSEBOX
    DLG_K_BUTTON = 14,        // BUTTON
    DLG_K_CMD_CHECKBOX_DLG = 15,
    DLG_K_EDIT = 16,          // EDIT
    DLG_K_TEXT = 17,          // TEXT, DYNTEXT
    DLG_K_PLAIN_BAR = 18,
    DLG_K_PULLDOWN = 19,
    DLG_K_DYNPULLDOWN = 20,
    DLG_K_PLAIN_LEDIT = 21,
    DLG_K_LEDIT = 22,
    DLG_K_PLAIN_LTEXT = 23,
    DLG_K_LTEXT = 24,         // LTEXT, DYNLTEXT
    DLG_K_PLAIN_TEXT2 = 25,
    DLG_K_CMD_CHOICE_DLG = 26,
    DLG_K_DEFBUTTON = 27,
    DLG_K_DEFEDIT = 28,
    DLG_K_MEDIT = 29,
    DLG_K_DEFMEDIT = 30,
    DLG_K_LISTBOX = 31,
    DLG_K_DLISTBOX = 32,
    DLG_K_MLISTBOX = 33,
    DLG_K_COMBOBOX = 34,
    DLG_K_BREAK_BUTTON = 35,
    DLG_K_DEFCOMBOBOX = 36,
    DLG_K_STATIC = 37,
    DLG_K_DYNCOMBOBOX = 38,
    DLG_K_DYNDEFCOMBOBOX = 39,
    DLG_K_HOTEDIT = 40,
    DLG_K_DEFHOTEDIT = 41,
    DLG_K_HOTCOMBOBOX = 42,
    DLG_K_DEFHOTCOMBOBOX = 43,
    DLG_K_DYNHOTCOMBOBOX = 44,
    DLG_K_DYNDEFHOTCOMBOBOX = 45,
    DLG_K_DYNAMIC = 46,
    DLG_K_BAR = 47,
    DLG_K_TEXTBUTTON = 48,
    DLG_K_TREEBUTTON = 49,
    DLG_K_TABBOX = 50,        // text = title, pages = its tab pages
    DLG_K_TABPAGE = 51,       // text = title, pages = its content
    DLG_K_INFOTEXT = 52,
    DLG_K_SUBDIALOG = 53,     // nested = the list placed at its position
    DLG_K_CONTINUE = 54,      // in end records only: nested = the list going on
};

// Value operation of an element. With parameter null (get): writes the
// element's current text into text (a buffer of WIN_TEXT_BUFFER bytes),
// returns its length or its state and may set *state (2 = disabled). With a
// parameter (set or activate): text holds the new value the host reported,
// or the command text; the element takes it or is activated and answers 1
// when the caller is to run the command line left in text.
using DlgValueOp = int (*)(const ElementRecord *e, char *text, int *state, const char *parameter);

// One record of an element or item list, 80 bytes:
//
//   0 classWord  4 xExtent (right)  8 yExtent (bottom)  12 x (left)  16 y (top)
//  20 kind  24 value | draw  32 selection | subList  40 mask (value word), pad
//  48 text | commandTable | nested  56 commandText | style
//  64 variable | pages  72 helpKey
//
// A class word of 0 ends a list; an end record of kind 54 with a nested list
// continues there. Item records (WIN_DrawItemList) use draw and subList;
// element records the rest. Fill records by assignment or name one member of
// every union in a designated initialiser.
struct ElementRecord {
    uint32_t classWord = 0;
    uint32_t xExtent = 0;      // x mode 00: right column; 01: width
    uint32_t yExtent = 0;      // y mode 00: bottom row; 01 and 11: height
    uint32_t x = 0, y = 0;     // with the placement mode in the top two bits
    uint32_t kind = 0;
    union {
        DlgValueOp value = nullptr;
        void (*draw)(const ElementRecord *e);
    };
    union {
        // Without value operation the element is selected when this byte
        // equals the low byte of mask (tab pages).
        uint8_t *selection = nullptr;
        const ElementRecord *subList;
    };
    // Value word: text capacity, value or bit mask; for check boxes bit 8
    // inverts the test; without operation and selection the low two bits are
    // the state.
    uint32_t mask = 0;
    union {
        const char *text = nullptr;        // label or text
        CmdEntry *commandTable;            // command-bound kinds 1, 2, 3, 5, 15, 26
        const ElementRecord *nested;       // kinds 53 and 54
    };
    union {
        // Command run on activation; for command-bound kinds the words
        // naming the entry in commandTable.
        const char *commandText = nullptr;
        uintptr_t style;                   // INFOTEXT: its style word
    };
    union {
        // Check boxes and radio items without operation: the byte shown;
        // dialog-language elements: the disabled byte of their
        // DlgElementState; tree buttons: non-zero = open.
        uint8_t *variable = nullptr;
        const ElementRecord *pages;        // kinds 50 and 51
    };
    const char *helpKey = nullptr;
};
static_assert(sizeof(ElementRecord) == 80, "element records are 80 bytes");

// An item record of one row for a window's fixed item list (class 1): its
// kind, left column, row, width in cells and draw routine.
constexpr ElementRecord DLG_RowItem(uint32_t kind, uint32_t x, uint32_t y, uint32_t width,
                                    void (*draw)(const ElementRecord *))
{
    ElementRecord r;
    r.classWord = 1;
    r.x = x;
    r.y = y;
    r.xExtent = x + width - 1;
    r.yExtent = y;
    r.kind = kind;
    r.draw = draw;
    return r;
}

// Class word of the records the dialog language makes.
constexpr uint32_t DLG_LANGUAGE_CLASS = 2;
// Window flag: element coordinates in half columns and quarter lines.
constexpr uint32_t DLG_WF_FINE_UNITS = 0x10000;
// Window flags of dialog windows and of dialogs bound to an area view.
constexpr uint32_t DLG_WF_WINDOW = 0x10004;
constexpr uint32_t DLG_WF_AREA = 0x9000C;
// Window tag of dialog windows: the bytes "LAIE".
constexpr uint32_t DLG_WINDOW_TAG = 0x4549414C;
// Running index of "no break button".
constexpr uint16_t DLG_NO_BREAK_BUTTON = 0xFFFF;

// ---- Dialog definitions -----------------------------------------------------------

// An action (CLOSE, UPDATE, an element's command) is packed and read by
// ActionRecord (core/dialogs/action_record.h).

// State block of a dialog-language element, 8-byte aligned in the string
// space, the label pointer in front. The record's variable points at
// disabled; for element statements the action follows value, for a BAR one
// byte with its end.
struct DlgElementState {
    const char *label;         // upper case, or null
    uint8_t disabled;
    uint8_t value;             // checked / selected, or a bar's start
    uint8_t rest[1];           // action (elements) or end (BAR)
};
inline DlgElementState *DLG_StateOf(const ElementRecord *e)
{
    return e->variable == nullptr
        ? nullptr
        : reinterpret_cast<DlgElementState *>(e->variable - offsetof(DlgElementState, disabled));
}

// One parsed definition: header fields, the element array (ended by a
// record of zeros) and the string space, in one heap block. Definitions are
// held by counted references (the current, loaded, addressed and pending
// registers and the windows that show them) and freed when the last is let
// go.
struct DialogDefinition {
    const char *title = nullptr;          // HEADER, null: windows show "Dialog"
    const char *name = nullptr;           // NAME (window name)
    const char *icon = nullptr;           // ICON without its brackets
    const uint8_t *closeAction = nullptr; // DlgAction of CLOSE, null none
    const uint8_t *updateAction = nullptr;
    uint32_t updateRunning = 0;
    uint32_t updateInterval = 1000;       // milliseconds
    uint32_t updateDue = 0;               // tick
    uint32_t openWindows = 0;
    WinRecord *window = nullptr;          // the window that shows it last
    ElementRecord *elements = nullptr;
    uint32_t elementCount = 0;            // records before the zero record
    uint32_t references = 0;
    size_t stringBytes = 0;
    char *strings = nullptr;
};

// Takes and lets go of a reference; the last release frees the block.
DialogDefinition *DLG_Hold(DialogDefinition *d);
void DLG_Release(DialogDefinition *d);
// Live definition blocks (tests: nothing leaks, nothing is freed twice).
int DLG_LiveDefinitions();

// ---- The language (dlg_parse.cpp) ----------------------------------------------

// Text limits of the language.
constexpr size_t DLG_TEXT_MAX = 4095;       // element texts and commands
constexpr size_t DLG_NAME_MAX = 63;         // NAME
constexpr size_t DLG_OPTION_MAX = 255;      // one option of a list
constexpr size_t DLG_LIST_MAX = 2048;       // list statements, DYN combos
constexpr size_t DLG_DYNTEXT_MAX = 256;
constexpr size_t DLG_STATIC_MAX = 383;
constexpr size_t DLG_INFOTEXT_MAX = 2048;

// Parses the text (ending with a line end) into a definition that becomes
// the current one; errors are shown as a command's and unwind (ErrUnwind)
// with the line in DLG_ErrorLine(). The current register is emptied first.
void DLG_ParseText(const char *text, size_t length);
// The loader's parser callback: DLG_ParseText under an error trap that
// reports; false when the text had an error.
bool DLG_ParseDefinition(const char *text, size_t length, const char *name);
int DLG_ErrorLine();
// The editor's line checks: 1 when the line passes.
int DLG_CheckLine(const char *line);
int DLG_CheckEnteredLine(const char *line);
void DLG_CompileEdited(const char *text, size_t length, const char *name);
extern CmdEntry DLG_StatementTable[];
struct EditFileKind;
extern const EditFileKind DLG_FileKind;

// ---- Layout (dlg_layout.cpp) -----------------------------------------------------

// Layout state of one walk: previous edges, running maxima and the tab box.
//
// Element lists and item lists are placed by this one walk. With items set
// the records are item records (WIN_DrawItemList): a record without draw
// routine but with a sub-list has that list placed at its position, an x
// extent of DLG_EXTENT_TO_CLIP reaches clipRight (and the next record is
// placed from column 0), a first record on the next line starts on the
// base row, and the element kinds of sub-dialogs and tab boxes mean nothing.
struct DlgWalk {
    int32_t prevRight = 0, prevBottom = 0;
    int32_t maxRight = 0, maxBottom = 0;
    bool fine = false;                 // window flag DLG_WF_FINE_UNITS
    bool firstLine = true;             // a first element in mode 3 starts below the base
    bool items = false;                // item records (above)
    int32_t clipRight = 0;             // items: the right edge an extent to the clip reaches
    bool stop = false;                 // set by a visitor: the walk ends after that element
    bool tabOpen = false;
    int32_t tabStripEnd = 0, tabStripBottom = 0;
    int32_t tabRight = 0, tabBottom = 0;
};
// An element's rectangle as a walk placed it.
struct DlgRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Visitor of a walk: called for each placed element (kinds 53, 54 and item
// sub-list records not) with its rectangle; depth > 0 inside sub-dialogs,
// tab pages and item sub-lists.
using DlgVisit = void (*)(void *ctx, const ElementRecord *e, const DlgRect &r, int depth);
// The placement walk over a list from a base: visits every element the mask
// selects (continuations followed, mode 2 skipped), sub-dialogs and open tab
// pages recursed. Leaves the list's maximum in walk.maxRight/maxBottom (0
// and 0 when nothing was placed). Sizing, drawing, the host records and the
// hit test are all visitors of it.
void DLG_WalkElements(DlgWalk &walk, WinRecord *w, int32_t baseX, int32_t baseY, const ElementRecord *list,
                      uint32_t mask, DlgVisit visit, void *ctx, int depth = 0);
// Measuring walk; raises the global maxima WIN_MeasureElements reads.
// windowFlags: the window's creation flags (DLG_WF_FINE_UNITS).
void DLG_ComputeExtent(WinRecord *w, int32_t baseX, int32_t baseY, const ElementRecord *list, uint32_t mask,
                       uint32_t windowFlags, bool firstLine);
extern int32_t DLG_ExtentRight, DLG_ExtentBottom;
// The element with the running index (kind 6 not counted; sub-dialogs not
// counted but searched; tab boxes counted, then their pages; open pages
// their content first); never a line, a tab box or a marker.
const ElementRecord *DLG_FindElementByIndex(WinRecord *w, const ElementRecord *list, uint32_t mask, int index);
// 0..3: bit 0 checked / selected / open, bit 1 disabled.
int DLG_GetElementState(WinRecord *w, const ElementRecord *e);
// Width in columns of a tab title.
int DLG_TabTitleWidth(const char *title);
// Value operation of built-in command buttons (caches in the value word).
int DLG_CommandButtonState(const ElementRecord *e, char *text, int *state, const char *parameter);
// Runs of the same element, for checks: whether the kind is counted by the
// running index and the state stream.
bool DLG_IsCounted(uint32_t kind);

// Value operations of dialog-language elements (dlg_values.cpp). A bar's
// get returns its start and writes its end into *state, with the state 3 in
// bits 8 and 9 when the bar is disabled.
int DLG_ButtonValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_CheckboxValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_ChooseboxValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_EditValue(const ElementRecord *e, char *text, int *state, const char *parameter);
// A value operation's text answer: without a buffer the text's length,
// else the text copied into it (at most WIN_TEXT_BUFFER bytes) and the
// length copied.
int DLG_PutValueText(char *text, const std::string &value);
int DLG_ListValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_DlistValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_PulldownValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_ComboValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_BarValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_InfoTextValue(const ElementRecord *e, char *text, int *state, const char *parameter);
int DLG_TextValue(const ElementRecord *e, char *text, int *state, const char *parameter);

// ---- Registers and windows (dlg_window.cpp) -----------------------------------------

// The registers; each holds a reference.
DialogDefinition *DLG_Current();
DialogDefinition *DLG_LoadedProgram();
DialogDefinition *DLG_Addressed();
DialogDefinition *DLG_PendingUpdate();
void DLG_SetCurrent(DialogDefinition *d);
void DLG_SetAddressed(DialogDefinition *d);
// Loads a dialog file (or a script block) as the loaded program.
void DLG_LoadProgram(bool reuse);
void DLG_InstallProgram();
bool DLG_FindCurrent();
WinRecord *DLG_OpenWindow();
WinRecord *DLG_OpenAreaWindow(int area);
// The main command mode's poll hook: runs a due UPDATE.
void DLG_RunPendingAction();
int DLG_CloseRequest(WinRecord *w);
void DLG_WindowClosed(WinRecord *w);
int DLG_DrawDialogWindow(WinRecord *w);
void DLG_UpdateDone(void *definition);
// The definition a dialog window shows, or null.
DialogDefinition *DLG_WindowDefinition(const WinRecord *w);
// Drops every register (tests, shutdown).
void DLG_DropAll();

// ---- Commands and functions (dlg_commands.cpp, dlg_functions.cpp) ---------------------

extern CmdEntry DLG_CommandTable[];
struct FuncTableEntry;
extern const FuncTableEntry DLG_FunctionGroup[];
// The element with the label ("window:label" names a dialog window), or null.
const ElementRecord *DLG_FindElementByLabel(const char *text);
// Every '*' of the command replaced by the value; "#cbf_linetoolong" when
// the result would reach WIN_TEXT_BUFFER bytes.
void DLG_ExpandStar(char *out, const char *command, const char *value);
void DLG_SelectChoice(const ElementRecord *e);

// ---- Transfer to the host (dlg_transfer*.cpp) ----------------------------------------

// The draw callback of element-list windows: 1, or -1 when sending the
// dialog had to wait for a later update.
int DLG_UpdateWindow(WinRecord *w);
// Writes the '1' part for the window into the packet under construction
// and sizes its state buffers.
void DLG_EncodeDialog(WinRecord *w);
// Writes the element-state stream of a list; the end of what was written.
uint8_t *DLG_CollectElementState(WinRecord *w, const ElementRecord *list, uint32_t mask, uint8_t *buffer,
                                 uint8_t *limit);
// Marks the element's entries in the window's state stream as unknown.
void DLG_InvalidateElementState(WinRecord *w, int elementId);
// Updates of an element-list window collect again only the records that can
// change and compare only those that changed, along the plan the last whole
// collection made. Set, every update collects and compares the whole stream
// (tests check the two send the same bytes).
extern bool DLG_FullStateUpdates;
// How updates went: collected along the plan or whole, compared along the
// plan or whole (tests and benches see which path ran).
struct DlgUpdateCounts {
    uint64_t plannedCollects = 0, wholeCollects = 0;
    uint64_t plannedDiffs = 0, wholeDiffs = 0;
};
extern DlgUpdateCounts DLG_UpdateCounts;
// The command-table entry a command-bound element (kinds 1, 2, 3, 5, 15,
// 26) names (CBF_LookupCommandEntry on its command text), or null.
const CmdEntry *DLG_BoundEntry(const ElementRecord *e);
// The '1' records of a list (the placement walk from (0, 0)); adds the
// state records' full size to *stateTotal when given.
struct MenuNode;
void DLG_EncodeElements(WinRecord *w, const ElementRecord *list, uint32_t mask, MenuNode *translate,
                        size_t *stateTotal);

// ---- Cells (dlg_draw*.cpp) -----------------------------------------------------

// Draws the current window's element list into its cell buffer.
void DLG_DrawWindowElements();
void DLG_DrawElements(WinRecord *w, const ElementRecord *list, uint32_t mask);

// ---- Item lists and element drawers (core/windows/element_list.cpp) ---------------------

// The item under the pointer's content cell in a list laid out from its
// origin (0, 0) with the class mask, or null.
const ElementRecord *DLG_ElementAtPointer(const ElementRecord *list, uint32_t classMask);
// Value callbacks: the element's text; the time in its variable (a 64-bit
// tick count) in the short form without blanks.
int DLG_ValueStaticText(const ElementRecord *e, char *text, int *state, const char *parameter);
