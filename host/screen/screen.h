// SCREEN_: the "screen output" driver: the display-protocol interpreter, the
// SCREEN= settings, the host window records, the capability reply and the
// posting of user input to the core through the event ring.
//
// This half is free of Qt. What the ops do on the screen goes through one
// table of operations, ScreenBackend, that the Qt frame (host/screen/qt/)
// installs; without a backend (headless, fuzzing) the ops only change the
// driver's own records.
//
// A packet reaches the driver as {u16 length, op, payload, op, payload ...};
// the dispatcher's function code stands in the first op's place, so ops 0 to
// 3 are the common driver codes. The reply is {u16 length, data}.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/hostfw.h"
#include "host/screen/reader/display_reader.h"

// ---- Fixed sizes -----------------------------------------------------------

constexpr size_t SCREEN_WORK_AREA = 16640;       // a packet is copied here whole
constexpr int SCREEN_WINDOW_RECORDS = 128;       // host window records
constexpr int SCREEN_PROTOCOL_VERSION = 88;      // byte 1 of the capability record
constexpr size_t SCREEN_CAPABILITY_SIZE = 128;   // the record before the lead table
constexpr size_t SCREEN_LEAD_TABLE_SIZE = 256;
constexpr int SCREEN_EVENT_RING_WORDS = 4096;
constexpr int SCREEN_SOFTKEYS = 50;
constexpr size_t SCREEN_TITLE_LIMIT = 255;       // title and subtitle buffers hold 256 bytes
constexpr size_t SCREEN_WINDOW_TITLE_LIMIT = 4711;
constexpr size_t SCREEN_LINE_LIMIT = 4096;       // a line this long is cut to 4095
constexpr size_t SCREEN_TEXT_LIMIT = 42000;      // a command text this long is dropped
constexpr int SCREEN_MAX_FONTSIZE = 33;
constexpr uint16_t SCREEN_KEY_CUT = 0x8000;      // key code bit of a cut or dropped line

constexpr const char *SCREEN_INCOMPATIBLE_TEXT = "Software Incompatibility,\nPlease reset unit and try again.";

// Event codes the driver posts.
enum ScreenEvent : uint16_t {
    SCREEN_EV_CONTENT_SIZE = 0x6200,
    SCREEN_EV_REPAINT = 0x6201,
    SCREEN_EV_COMMAND_LINE = 0x6202,
    SCREEN_EV_WINDOW_CLOSE = 0x6203,
    SCREEN_EV_SCROLL = 0x6204,
    SCREEN_EV_SPLIT = 0x6205,
    SCREEN_EV_SCREEN_SIZE = 0x6206,
    SCREEN_EV_WINDOW_MOVED = 0x6207,
    SCREEN_EV_WINDOW_COMMAND = 0x6208,
    SCREEN_EV_BUTTON = 0x620A,
    SCREEN_EV_WINDOW_EVENT = 0x620B,
    SCREEN_EV_MODAL_RESULT = 0x620C,
    SCREEN_EV_INLINE_LINE = 0x620E,
    SCREEN_EV_SINGLE_KEY = 0x620F,
    SCREEN_EV_WINDOW_ORDER = 0x6210,
    SCREEN_EV_FIELD_VALUE = 0x6211,
    SCREEN_EV_FIND = 0x6213,
    SCREEN_EV_HELP = 0x6214,
    SCREEN_EV_CLOSE_PROGRAM = 0x6215,
    SCREEN_EV_STATUS_SHOWN = 0x6217,
    SCREEN_EV_FRAME_PLACEMENT = 0x621A,
    SCREEN_EV_MENU_COMMAND = 0x621C,
    SCREEN_EV_PICK = 0x621D,
    SCREEN_EV_COLUMN_MARKER = 0x6221,
    SCREEN_EV_MESSAGE_TEXT = 0x6222,
    SCREEN_EV_STATE_WORD = 0x6223,
    SCREEN_EV_COMMAND_LINES = 0x6225,
    SCREEN_EV_TEXT_DROPPED = 0x6218,
    SCREEN_EV_USER_MENU = 0x4200,
    SCREEN_EV_USER_MENU_LONG = 0x4FFF,
};

// Kinds of the command-line event, as the core's input dispatch reads them:
// only finished lines and editing requests reach the core (a kind 0 line is
// executed), never the edit's intermediate states.
enum ScreenKey : uint16_t {
    SCREEN_KEY_ENTER = 0,     // line entered
    SCREEN_KEY_BUTTON = 1,    // line from a softkey or button, or the end of several lines
    SCREEN_KEY_UP = 2,        // history: older
    SCREEN_KEY_DOWN = 3,      // history: newer
    SCREEN_KEY_ESCAPE = 4,    // line that may end a prefill (Escape empties it first)
    SCREEN_KEY_DROP = 5,      // file dropped
    SCREEN_KEY_APPEND_DROP = 6, // dropped text added to the typed line
    SCREEN_KEY_TAB = 7,       // completion forwards
    SCREEN_KEY_BACKTAB = 8,   // completion backwards
    SCREEN_KEY_SOFTKEY = 256, // + softkey index
};

// ---- SCREEN= settings --------------------------------------------------------

struct ScreenPaletteEntry {
    int32_t systemColour = -1;   // -1: the colour below
    uint32_t colour = 0;         // red low byte, green, blue
    uint16_t red = 0, green = 0, blue = 0;
};

struct ScreenSettings {
    uint32_t screenColumns = 0, screenLines = 0;  // 0: computed from the display
    uint32_t frameColumns = 0, frameLines = 0;    // 0: system default size
    uint32_t frameState = 0;                      // bit 0 minimised, bit 1 maximised
    bool frameHidden = false;                     // until the first MDI child
    std::string title = HOST_DEFAULT_TITLE;
    bool titleFromConfig = false;
    std::string subtitle;
    int32_t fontSizePreset = -1;                  // -2 small, -3 medium, -4 large, 1..33 points
    std::string face;                             // empty: the built-in faces
    std::string textFace;
    int32_t clearType = -1;                       // -1 not yet known
    std::string language;                         // "RU", "JP" or empty
    uint32_t charset = 0;
    std::string locale;
    bool mdi = true;
    bool taskbarWindows = false;                  // top-level windows without owner
    bool topmost = false;
    bool noEscape = false;
    bool bitmaps = true;
    bool noGradient = false;
    bool richEdit = true;
    bool ncPaintFix = false;
    std::array<uint32_t, 512> attributes{};
    std::array<ScreenPaletteEntry, 128> palette{};
};
extern ScreenSettings SCREEN_Settings;

// Back to the defaults (tests, and the start of a configuration read).
void SCREEN_ResetSettings();
// One body line of the SCREEN= section into reply: {u16 0} when understood,
// else {u16 32, u16 column, "syntax error"}. A fatal keyword value ends the
// program.
void SCREEN_ParseConfigLine(const char *line, uint8_t *reply);

// ---- Palette and attribute table ---------------------------------------------

constexpr int SCREEN_PALETTE_USED = 104;          // entries 0..103 have a source
constexpr int SCREEN_ATTRIBUTE_ENTRIES = 512;

// The desktop colours palette entries may follow (indices of the classic
// system colour numbering).
enum ScreenSystemColour : int {
    SCREEN_SYS_WINDOW = 5,
    SCREEN_SYS_WINDOW_TEXT = 8,
    SCREEN_SYS_HIGHLIGHT = 13,
    SCREEN_SYS_HIGHLIGHT_TEXT = 14,
    SCREEN_SYS_BUTTON_FACE = 15,
    SCREEN_SYS_BUTTON_SHADOW = 16,
    SCREEN_SYS_BUTTON_TEXT = 18,
    SCREEN_SYS_BUTTON_HIGHLIGHT = 20,
};
// Colours 0x00BBGGRR by system colour index.
using ScreenSystemColours = std::array<uint32_t, 32>;

// The defaults into a table (usable before main: constant data only).
void SCREEN_DefaultPalette(std::array<ScreenPaletteEntry, 128> &palette);
void SCREEN_DefaultAttributes(std::array<uint32_t, 512> &attributes);
// The default palette (system entries take the last resolved desktop colours).
void SCREEN_ResetPalette();
// The default attribute table (all 512 entries).
void SCREEN_ResetAttributes();
// Entries follow the desktop colours; derived shades and the icon colour
// table are computed. Fixed entries keep their RGB.
void SCREEN_ResolvePaletteColours(const ScreenSystemColours &system);
// The desktop colours of the last resolve.
const ScreenSystemColours &SCREEN_SystemColours();
// Button-face shades 96..98 and the accent shades over the window background
// (done whenever the drawing objects are made again).
void SCREEN_DeriveDrawingShades();
// Entries 32..34 that are accent shades: 3/16, 5/16, 7/16 of entry 35 over base.
void SCREEN_BlendAccentShades(uint32_t base);
// from + (to - from) * percent / 100 per channel; colour * n / d per channel.
uint32_t SCREEN_BlendColour(uint32_t from, uint32_t to, int percent);
uint32_t SCREEN_ScaleColour(uint32_t colour, int numerator, int denominator);
uint32_t SCREEN_PaletteColour(int index);
// The icon colour table: palette 64..95, 64, 100..103, then white.
extern std::array<uint32_t, 256> SCREEN_IconColours;

// The descriptor a raw cell attribute selects, with the raw attribute's
// modifier bits applied (themed band, underline, window tint).
uint32_t SCREEN_SelectAttribute(uint32_t raw);
// Graphic-cell mode of a descriptor: 0 text, 1..6 pixel and layer cells,
// 22..25 graphic elements.
int SCREEN_GraphicMode(uint32_t descriptor);
// How the graphic cells under a raw attribute are coded, from the mode of
// its descriptor: mode 1 true-colour pixels, 2 to 6 layer planes (four
// channels and the extras, or eight channels when the descriptor has bit 2),
// 22 to 25 vector elements. The reader of the screen driver reads every
// graphic cell this way, and the renderer builds the records it left.
screen::GraphicCoding SCREEN_GraphicCoding(uint32_t raw);
// A pixel cell's record: the most built pixels a cell has (16 x 16), three
// bytes each, then the overlay character (0: none).
constexpr int SCREEN_PIXEL_CELL_BYTES = 16 * 16 * 3 + 1;
// Descriptor fields.
inline int SCREEN_AttrForeground(uint32_t d) { return int((d >> 16) & 0x7F); }
inline int SCREEN_AttrBackground(uint32_t d) { return int((d >> 24) & 0x7F); }
inline int SCREEN_AttrFontSlot(uint32_t d) { return int((d >> 8) & 0x1F); }
// Descriptor bits. Bits 2 and 3 mean one thing in text and another with
// SCREEN_ATTR_SPECIAL; bit 12 is also the top bit of the font slot.
enum ScreenAttrBit : uint32_t {
    SCREEN_ATTR_EDGE = 0x01,      // special: an edge around the cells; with LINE a bottom line
    SCREEN_ATTR_LINE = 0x04,      // text: underline; special: vector glyph cells
    SCREEN_ATTR_BUTTON = 0x08,    // text: underline; special: button faces, button frames behind vector glyphs
    SCREEN_ATTR_SELECTED = 0x10,  // sunken edges, selected colours, the alternative colours of graphic cells
    SCREEN_ATTR_SPECIAL = 0x20,   // edges, button faces or vector glyphs instead of text
    SCREEN_ATTR_LAYERS = 0x40,    // graphic cells: pixel and layer modes
    SCREEN_ATTR_ELEMENTS = 0x80,  // graphic cells: vector element modes (bit 6 is tested first)
    SCREEN_ATTR_INSET = 0x1000,   // text in the inset font in the normal size preset
    SCREEN_ATTR_BAND_TOP = 0x2000,    // themed band style 3 (with BAND_BOTTOM style 4)
    SCREEN_ATTR_BAND_BOTTOM = 0x4000, // themed band style 2
    SCREEN_ATTR_BAND_SHADE = 0x8000,  // themed band style 1, without the other two
};
constexpr uint32_t SCREEN_ATTR_UNDERLINE = SCREEN_ATTR_LINE | SCREEN_ATTR_BUTTON; // either underlines text
constexpr uint32_t SCREEN_ATTR_BAND_RAISED = SCREEN_ATTR_BAND_TOP | SCREEN_ATTR_BAND_BOTTOM; // style 4
constexpr uint32_t SCREEN_ATTR_BANDS = SCREEN_ATTR_BAND_RAISED | SCREEN_ATTR_BAND_SHADE;
// Raw attribute bits that add to the selected descriptor
// (SCREEN_SelectAttribute).
enum ScreenRawAttrBit : uint32_t {
    SCREEN_RAW_BAND_BOTTOM = 0x1000, // adds SCREEN_ATTR_BAND_BOTTOM (not to a selected or shaded look)
    SCREEN_RAW_BAND_TOP = 0x2000,    // adds SCREEN_ATTR_BAND_TOP (likewise)
    SCREEN_RAW_UNDERLINE = 0x4000,   // adds SCREEN_ATTR_EDGE and SCREEN_ATTR_LINE
};

// The expander box of the tree glyphs, from the cell size.
struct ScreenBoxGeometry {
    int size = 0, left = 0, top = 0, right = 0, bottom = 0;
};
ScreenBoxGeometry SCREEN_BoxGeometry(int cellWidth, int cellHeight);

// ---- Host window records ----------------------------------------------------

// Kind flags of the window-create op.
enum ScreenKindFlag : uint32_t {
    SCREEN_KIND_EMPTY_SCROLL = 0x0002,
    SCREEN_KIND_HEADER = 0x0004,
    SCREEN_KIND_EDITOR = 0x0010,
    SCREEN_KIND_CHARACTER = 0x0078,
    SCREEN_KIND_CENTRED = 0x0080,
    SCREEN_KIND_OWN_KEYS = 0x0100,
    SCREEN_KIND_SOFT_ROW = 0x0200,
    SCREEN_KIND_TOP_LEVEL = 0x1000,
    SCREEN_KIND_NO_ESCAPE = 0x2000,   // Escape does not close, Ctrl+A is no window event
    SCREEN_KIND_EDIT_KEYS = 0x4000,   // Ctrl+D and Ctrl+E are window events
};

enum class ScreenWindowClass : uint8_t { Dialog, Character, Editor };

// A scroll bar as op 33 left it: the range is 0 to maximum.
struct ScreenScrollState {
    uint32_t maximum = 999, position = 0, page = 1000;
};
constexpr int SCREEN_COLUMN_MARKERS = 50;         // op 62 keeps at most this many
constexpr size_t SCREEN_MARKER_TEXT_LIMIT = 63;   // op 77's header text
constexpr int SCREEN_SPLIT_HANDLE_SIZE = 6;       // pixels; also the least scale-strip length

struct ScreenWinRecord {
    bool live = false;             // between the create and the close op
    uint32_t kindFlags = 0;
    uint32_t dropTarget = 0;
    uint32_t option = 0;
    uint32_t scrollOptions = 0;
    uint32_t titleState = 0;       // op 44 flags
    uint32_t showState = 0;        // 0 normal, 1 minimised, 2 maximised
    bool hidden = false;
    bool mdiChild = false;
    ScreenWindowClass windowClass = ScreenWindowClass::Dialog;
    uint32_t columns = 0, lines = 0;
    uint32_t cellWidth = 0, cellHeight = 0;
    int fontPreset = -1;           // 0 medium, 1 small, 2 large, -1 none
    uint32_t leftOffset = 0, topOffset = 0;   // pixels
    uint32_t widthCells = 0, heightCells = 0;
    int32_t x = 0, y = 0;
    uint32_t placement = 0;        // bit 0 x given, bit 1 y given
    uint32_t headerLines = 0;
    uint32_t buttonRow = 0;
    std::string title;             // as shown (tabs made blanks, subtitle appended)
    std::string iconText;
    bool scaleH = false, scaleV = false;  // scale strips with split handles beside the bars
    uint32_t dragMode = 0;         // op 33: 0 diamond, 1 two triangles, 2 and up with a bar
    ScreenScrollState bars[2];     // op 33: horizontal, vertical
    int32_t marker = -1;           // op 77: -1 plain, -2 header highlighted, 0..200 filled part
    std::string markerText;        // op 77: the scale strip's header (at most 63)
    std::vector<uint32_t> columnMarkers;  // op 62: marker positions (columns from 1)
    std::vector<uint32_t> colourTable;    // op 67: 256 colours 0x00BBGGRR of indexed graphic cells
};
// The host window records, made on their first use: a start without a
// screen never builds them (128 records with their strings are nine pages
// that every headless run would otherwise write).
class ScreenWindowTable {
public:
    ScreenWinRecord &operator[](size_t index) { return Records()[index]; }
    // Every record back to its defaults (nothing to do while none was made).
    void Reset();

private:
    static std::array<ScreenWinRecord, SCREEN_WINDOW_RECORDS> &Records();
};
extern ScreenWindowTable SCREEN_Windows;

// The class a window of these kind flags gets.
ScreenWindowClass SCREEN_ClassForKind(uint32_t kindFlags);
// True when such a window is an MDI child under the current settings.
bool SCREEN_IsMdiChild(uint32_t kindFlags);
// A title as the windows show it: tabs become blanks, the subtitle is
// appended, at most limit characters.
std::string SCREEN_WindowTitle(const std::string &text, size_t limit = SCREEN_WINDOW_TITLE_LIMIT);

// A window's length after its border was dragged to `length`: the extras E
// (frame, caption, bars) plus whole cells, rounded to the nearest cell:
// E + cell * floor((length - E + cell / 2) / cell).
int SCREEN_SnapLength(int length, int extras, int cell);

// ---- Cell metrics of the three font presets -------------------------------

struct ScreenCellSize {
    uint32_t width, height;
};
struct ScreenFontMetrics {
    ScreenCellSize medium{8, 16}, small{7, 13}, large{10, 20};
    uint32_t screenWidth = 1024, screenHeight = 768;  // usable size in pixels
};
extern ScreenFontMetrics SCREEN_Metrics;

// ---- What the ops do on the screen ----------------------------------------

// Installed by the Qt frame; every slot may be null (nothing is shown).
struct ScreenBackend {
    // A record was filled by the create op; make and show its window.
    void (*createWindow)(int index);
    // Destroy the window of a record that is still filled in.
    void (*closeWindow)(int index);
    // Title or title state of a window changed (op 44).
    void (*setWindowTitle)(int index);
    // Op 47: 0 hide, 1 show, 2 show on top, 3 show and resize, 4 with focus.
    void (*showWindow)(int index, int state);
    // The cells of a window (op 31) or of the message line (window -1, op 37) changed.
    void (*cellsChanged)(int window);
    // Op 36: the command line; null texts stay as they are; cursor -1: unchanged.
    void (*setCommandLine)(const char *prompt, const char *text, int cursor, bool focus, int number);
    // Op 32: softkeys {kind, label}; bit 7 of the kind disables.
    void (*setSoftkeys)(const std::vector<std::pair<uint8_t, std::string>> &keys);
    // Ops 21, 61, 254, 255 changed SCREEN_StatusBar: a field's text and
    // attribute, the layout (field 255) or the progress (text null).
    void (*setStatusField)(int field, int attribute, const char *text);
    // Op 56 and TITLE=: the frame's caption.
    void (*setFrameTitle)(const char *title);
    // Op 17: place the frame (columns and lines of the medium font).
    void (*placeFrame)(uint32_t columns, uint32_t lines, int32_t x, int32_t y, uint8_t mode);
    // Op 8: busy state.
    void (*setBusy)(bool busy);
    // Ops 33, 34, 62 and 77 changed the parts around a window's content
    // area (SCREEN_PART_ bits).
    void (*windowParts)(int index, uint32_t parts);
    // Op 53: toolbar and status bar shown; true when either changed.
    bool (*showBars)(bool toolbar, bool statusBar);
    // Op 42: the next character typed on the command line goes to the core.
    void (*forwardNextCharacter)();
    // A message box: kind 3 Yes/No/Cancel, 6 Yes/No, 7 warning, 9
    // information; SCREEN_BOX_HELP added to 3 or 6 gives the question a Help
    // button (also F1). Returns 3 Yes, 2 No, 4 Help, 1 otherwise.
    int (*messageBox)(int kind, const char *text, const char *title);
    // Op 46 / 59: text to the clipboard; op 54 / 80: the clipboard's text.
    void (*setClipboard)(const std::string &text);
    std::string (*clipboardText)();
    // Modal choosers of op 22: kinds 1, 2, 11, 18 files, 8 a folder, 4 a
    // colour. Fills result; false when nothing is to be posted (a colour
    // chooser closed with Cancel).
    bool (*runChooser)(int kind, const struct ScreenDialogPath &place, const std::string &title,
                       const std::string &extension, uint8_t colour, std::string *result);
    // Op 22 kind 10: a screenshot of record `window` (255: the frame) to
    // the file of the request, or to a file a save dialog asks for; returns
    // a SCREEN_SHOT_ result code.
    int (*requestScreenshot)(int window, const std::string &path, const std::string &extension, bool ask);
    // Op 22 kind 5: the print dialog for a type code of the system printer;
    // fills the answer to post (a 0 when cancelled).
    bool (*runPrintDialog)(uint8_t typeCode, std::string *answer);
    // Op 43: post the window order and the frame placement.
    void (*reportPlacement)();
    // Ops 38, 53: post the usable screen size.
    void (*reportScreenSize)();
    // Op 41: the window's in-window edit field at a cell, width cells wide
    // (0: to the content's right edge), with the text and the focus; hidden
    // and emptied when show is false. Enter in it posts the line (0x620E).
    void (*placeInlineEdit)(int index, bool show, int column, int row, int width, const std::string &text);
    // Ops 20 and 0x34 once a definition arrived whole: the main menu bar
    // (op 20 mode 1), a popup at its position (mode 3) or the toolbar (op
    // 0x34). A picked entry posts its id (SCREEN_PostUserMenuCommand).
    void (*menuDefinition)(const screen::ReadMenu &menu);
    // Op 49: the elements of this op, numbered from `first` (a list that
    // continues one cut at the end of an earlier packet goes on counting;
    // first 0 starts the window's controls anew).
    void (*dialogElements)(int index, const std::vector<screen::ReadDialogElement> &elements, uint32_t first);
    // Op 50: states, values and option lists of elements, in order.
    void (*dialogChanges)(int index, const std::vector<screen::ReadDialogChange> &changes);
    // Op 39: the window's button row below its header, made anew.
    void (*buttonRow)(int index, const std::vector<struct ScreenRowItem> &items);
    // Op 45: the labels of the window's soft-button row {state, label}.
    void (*softButtons)(int index, const std::vector<std::pair<uint8_t, std::string>> &labels);
    // Op 68: the window's tooltip over the cells from column c1, row r1 to
    // column c2, row r2 (either pair in any order); an empty text removes it.
    void (*cellTooltip)(int index, int flags, int c1, int r1, int c2, int r2, const std::string &text);
    // Op 51, run from the pending work: drags the text out of the program
    // (kind SCREEN_DRAG_FILE: a file name) until the user drops or cancels.
    void (*startTextDrag)(int kind, const std::string &text);
    // Op 60: the frame asks for attention once while it is minimised and
    // not yet marked; activating it clears the mark.
    void (*attention)();
    // Op 66: the recent commands, newest first, for the File popup.
    void (*recentCommands)(const std::vector<std::string> &lines);
    // Op 72: the popup text near the pointer, with its link text (either
    // may be empty).
    void (*popupText)(const std::string &text, const std::string &link);
    // Op 40 on an editor window's edit control: caret moves (4, 5), a line
    // replaced (6), the soft-button row's status text (8 to 10), Enter (11),
    // and a transfer that ended (SCREEN_EDIT_TEXT_DONE: the whole text).
    void (*editControl)(int index, const struct ScreenEditOp &op);
    // Op 40 sub-code 16, run from the pending work: the control's text to
    // the core (SCREEN_SendEditTextToCore).
    void (*sendEditText)(int index);
    // Op 64 changed SCREEN_EditTabWidth.
    void (*editTabWidth)();
};
enum ScreenPartChange : uint32_t {
    SCREEN_PART_LAYOUT = 1,      // scroll options changed: bars come or go
    SCREEN_PART_BARS = 2,        // a scroll bar's range, position or page
    SCREEN_PART_DRAG_MODE = 4,   // the drag handles' look
    SCREEN_PART_OFFSETS = 8,     // content offsets: strips, handles and markers move
    SCREEN_PART_MARKERS = 16,    // the column markers
    SCREEN_PART_SCALE = 32,      // the scale strip's marker value and header
    SCREEN_PART_CURSOR = 64,     // the text cursor moved, changed or went (op 34 flag 4)
};
void SCREEN_InstallBackend(const ScreenBackend *backend);
const ScreenBackend &SCREEN_Backend();

// ---- Character display options (op 69) ----------------------------------------

// Bit 0 double-byte text, bit 1 UTF-8 text in code faces; bit 2 control
// codes of code faces as two hex digits instead of their names.
extern uint8_t SCREEN_DisplayCharOptions;
// True when c starts a two-byte character in the code page of the character
// set (932 for set 128).
bool SCREEN_IsLeadByte(uint32_t charset, int c);

// ---- Built-in menu items ------------------------------------------------------

constexpr uint32_t SCREEN_MENU_SEPARATOR = 1;
// One item of the built-in Edit and Window menus; a table ends with id 0.
struct ScreenStaticMenuItem {
    uint32_t id;         // the menu command, SCREEN_MENU_SEPARATOR for a separator
    const char *key;     // what an override names: the label without '&' and accelerator
    const char *label;   // with '&' and, after a tab, the accelerator text
    const char *icon;    // ":name" of a text-defined icon, or empty
};
extern const ScreenStaticMenuItem SCREEN_EditMenuItems[];
extern const ScreenStaticMenuItem SCREEN_WindowMenuItems[];
struct ScreenMenuItem {
    uint32_t id;
    std::string label;
    std::string icon;
};
// Appends the items of a table to a menu. An override record at pos of the
// menu stream {10, two bytes, key, 1, label, 0} whose key is the next item's
// replaces that item's label (its accelerator kept) and is consumed;
// overrides come in table order. Returns the stream position after them.
size_t SCREEN_AppendStaticMenuItems(std::vector<ScreenMenuItem> &menu, const ScreenStaticMenuItem *table,
                                    const uint8_t *stream, size_t size, size_t pos);
// The icon size a window class is registered with for a system metric: the
// metric rounded up to 16, 20, 24, 32, 40, 48 or 64, else 256.
int SCREEN_IconSizeForMetric(int metric);

// ---- Driver entry and interpreter -----------------------------------------

// The protocol reader the interpreter reads every packet with; its grids hold
// the cells of each window (window -1: the message line).
screen::DisplayReader &SCREEN_Reader();
// Forgets the grids (tests, driver reset); graphic cells stay coded by
// their attributes.
void SCREEN_ResetReader();

// The driver of Drivertable row 4.
void SCREEN_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// The box (or, headless, the line on standard error) that answers a help
// engine topic (op 55).
std::string SCREEN_NoHelpEngineText(const std::string &file);
// Row 4 without a screen: the PDF viewer link's set-up (63) and requests
// (70, 71, 73 to 75) are served, everything else answers empty as the null
// driver does (so the core sees no display protocol).
void SCREEN_HeadlessDriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Interprets one packet {u16 length, ops}; reply may be null.
void SCREEN_InterpretDisplay(const uint8_t *request, uint8_t *reply);
// Writes the capability reply {u16 length, record, lead table, language, NUL}.
void SCREEN_IdentifyReply(uint8_t *reply);

// Set by op 13 and the empty packet, cleared by op 14.
extern bool SCREEN_AnswerWanted;
// Packets refused because a length or count did not fit (tests).
extern uint32_t SCREEN_RefusedPackets;

// Added to a question box's kind for the backend: the box offers Help.
constexpr int SCREEN_BOX_HELP = 0x100;

// Work that a packet leaves for the next pass of the message loop.
struct ScreenPendingWork {
    int modalKind = 0;            // op 22 kinds 1..18, 0 none
    std::string modalText, modalTitle, modalPath, modalExtension;
    bool modalHelp = false;       // kinds 3 and 6: the question has a help topic (its fourth text)
    std::string modalFilterExtension; // file kinds: the extension of the current name
    uint8_t modalByte = 0;
    uint8_t modalAsk = 0;         // kind 10: ask for the file name when non-zero
    uint8_t modalWindow = 0;      // kind 10: the window, 255 the frame
    bool screenSize = false;      // ops 38, 53
    bool statusShown = false;     // ops 254, 255: post 0x6217
    bool focusCommandLine = false;
    std::string deferredMessage;
    bool hasDeferredMessage = false;
    int editSendWindow = 0;       // op 40 sub-code 16: window index + 1, 0 none
    bool dragPending = false;     // op 51: a drag waits to start
    int dragKind = 0;
    std::string dragText;
};
extern ScreenPendingWork SCREEN_Pending;
// Op 51: the kind byte of a file drag, and the longest text a drag takes
// (a longer one starts none).
constexpr int SCREEN_DRAG_FILE = 255;
constexpr size_t SCREEN_DRAG_TEXT_MAX = 4199;
// Drops: a file name the core takes (below the limit), and the limit of a
// text dropped on a window or, while a file drag of this program runs, on
// the command line (elsewhere SCREEN_TEXT_LIMIT); a text keeps limit - 1
// characters. The window word of a file drop has SCREEN_DROP_FILE_FLAG.
constexpr size_t SCREEN_DROP_NAME_LIMIT = 4096;
constexpr size_t SCREEN_DROP_WINDOW_LIMIT = 4096;
constexpr uint16_t SCREEN_DROP_FILE_FLAG = 0x8000;
// Op 58: the window that owns the host's message boxes, a window value of
// the display server; 0 the frame.
extern uint32_t SCREEN_BoxOwner;
// True when something is pending (ends a blocking pass).
bool SCREEN_WorkPending();
// Carries out what the packets left pending and posts the results.
void SCREEN_RunPendingWork();

// Screenshot modes (bits) and result codes.
enum ScreenShotMode : int {
    SCREEN_SHOT_BOX = 1,         // a failure shows a box
    SCREEN_SHOT_CORE = 2,        // the core asked (with SCREEN_SHOT_FILE)
    SCREEN_SHOT_FILE = 4,
    SCREEN_SHOT_CLIPBOARD = 8,
};
enum ScreenShotResult : int {
    SCREEN_SHOT_DONE = 0,
    SCREEN_SHOT_NO_CAPTURE = 1,   // the window could not be captured
    SCREEN_SHOT_NO_FORMAT = 2,    // no image type has the requested extension
    SCREEN_SHOT_WRITE_FAILED = 3, // the file could not be written (or the encoder failed)
    SCREEN_SHOT_NO_IMAGE = 4,
    SCREEN_SHOT_NO_MEMORY = 5,
    SCREEN_SHOT_NO_CLIPBOARD = 6,
};
constexpr uint8_t SCREEN_SHOT_FRAME = 255;       // the window byte of the frame

// Where a file dialog of op 22 starts: the path is split after its last
// separator ('/', '\\' or ':'); a relative directory is taken from the current
// directory, a path without separator is the file name alone.
struct ScreenDialogPath {
    std::string directory, file;
};
ScreenDialogPath SCREEN_SplitDialogPath(const std::string &path, const std::string &currentDirectory);

// Ends the program after a retired op: box, drivers stopped, exit code 2.
[[noreturn]] void SCREEN_Incompatible();
// Resets records, ring, pending work and flags (tests).
void SCREEN_ResetDriver();

// ---- Event ring and posting ---------------------------------------------------

// The dispatch state is the core's waiting mark, HOST_CoreWaiting: 0 the core
// runs (posts are dropped), 1 it waits for input, 2 input was handed over
// during the wait or a packet is being interpreted.
enum class ScreenQueueMode : uint8_t { Direct = 0, Queue = 1, Flush = 2 };

struct ScreenEventRing {
    std::array<uint32_t, SCREEN_EVENT_RING_WORDS> words{};
    int write = 0, read = 0;
    ScreenQueueMode mode = ScreenQueueMode::Direct;
};
extern ScreenEventRing SCREEN_Ring;

// Hands an event record (little-endian words) to the core, or queues it.
void SCREEN_PostEvent(const uint8_t *record, size_t length);
void SCREEN_SetEventQueueMode(ScreenQueueMode mode);
// Appends one record to the ring; false when it did not fit (dropped).
bool SCREEN_QueueEvent(const uint8_t *record, size_t length);
// Delivers the queued records in order (dropped while the core runs).
void SCREEN_FlushEventQueue();
// Number of queued records (tests).
int SCREEN_QueuedEvents();

// Called with every record handed to the core (tests watch the records the
// core applies on arrival and never queues). Null by default.
extern void (*SCREEN_PostTap)(const uint8_t *record, size_t length);

// The packers.
void SCREEN_PostEventCode(uint16_t code);
void SCREEN_PostCommandLine(const std::string &text, uint16_t cursor, uint16_t key);
void SCREEN_PostCommandLines(const std::vector<std::string> &lines);
void SCREEN_PostWindowClose(int window);
void SCREEN_PostWindowMoved(int window, int x, int y, int flag);
// {0x6208, window, code}: a system-menu entry of a window (code 0 the
// command line, negative codes the other entries).
void SCREEN_PostWindowCommand(int window, int code);
// Page scroll actions.
enum ScreenScrollAction : uint16_t {
    SCREEN_SCROLL_PAGE_RIGHT = 17,
    SCREEN_SCROLL_PAGE_DOWN = 18,
    SCREEN_SCROLL_PAGE_LEFT = 20,
    SCREEN_SCROLL_PAGE_UP = 24,
};
// {0x6204, window, action, argument}.
void SCREEN_PostScroll(int window, uint16_t action, uint16_t argument);
// {0x6205, window, which (1 column split, 2 line split), position}.
void SCREEN_PostSplit(int window, uint16_t which, uint16_t position);
// {0x6221, window, marker index, column}.
void SCREEN_PostColumnMarker(int window, uint16_t marker, uint16_t column);
// {0x620B, window, sub-code, argument 1 (signed), argument 2}.
void SCREEN_PostWindowEvent(int window, uint16_t sub, int argument1, int argument2);
// {0x6201, window, end column, end line, first column, first line}: the
// core is asked to send these cells again (end values exclusive).
void SCREEN_PostRepaintRequest(int window, uint16_t firstColumn, uint16_t endColumn, uint16_t firstLine,
                               uint16_t endLine);
// {0x620C, kind << 8 | length, 0, text}: the length is one byte.
constexpr size_t SCREEN_DIALOG_TEXT_MAX = 255;
void SCREEN_PostModalResult(int kind, const std::string &text);
void SCREEN_PostSingleKey(uint16_t character);
void SCREEN_PostMenuCommand(uint16_t id);
void SCREEN_PostUserMenuCommand(uint16_t id);
void SCREEN_PostPick(int window, uint16_t id);
void SCREEN_PostPasteText(const std::string &text);
void SCREEN_PostScreenSize(uint32_t width, uint32_t height, uint32_t fontSize);
void SCREEN_PostMessageText(const std::string &text);
// {0x620E, window, length, text}: the line of a window's in-window edit
// field, at most SCREEN_INLINE_LINE_LIMIT characters of its first line.
void SCREEN_PostInlineLine(int window, const std::string &line);
constexpr size_t SCREEN_INLINE_LINE_LIMIT = 255;
// Posts a record built word by word; texts are added with AddText.
struct ScreenEventRecord {
    std::vector<uint8_t> bytes;
    ScreenEventRecord &Word(uint16_t w);
    // The text with its length rounded up to an even count (an odd length
    // carries its NUL).
    ScreenEventRecord &Text(const std::string &text);
    void Post() const;
};

// The host's copy of the lines of the last multi-line event; the event
// carries its handle, never an address.
const std::vector<std::string> *SCREEN_CommandLinesFor(uint64_t handle);

// ---- Command line -------------------------------------------------------------

// Command-selection mode (op 57): clicks report targets instead of acting.
extern bool SCREEN_SelectionMode;

// What the command-line edit must do after a submission.
struct ScreenLineResult {
    bool clearEdit = false;        // Enter, or a text too long to send
    bool replaceEdit = false;      // the edit gets `editText`
    std::string editText;
    bool blankSoftkeys = false;    // Enter: labels cleared, buttons disabled
};
// Sends the edit's text with its key code (Enter, history, Tab, change ...).
ScreenLineResult SCREEN_SubmitCommandLine(uint16_t key, const std::string &text, uint16_t cursor);

// ---- The GUI -----------------------------------------------------------------

// How a blocking wait is cut into ticks of the poll timer: period =
// min(timeout, 100 ms), target = max(1, timeout / period).
struct ScreenPollSlices {
    uint32_t period, target;
};
ScreenPollSlices SCREEN_SlicePollWait(uint32_t timeoutMs);

// What the host's message loop and boxes need of the GUI. The program
// installs the Qt implementation before it starts (SCREEN_InstallQt); a build
// or test without it runs headless.
struct ScreenGuiServices {
    // Creates the application and the frame; false (after one line on the
    // standard error stream) when no display can be reached.
    bool (*start)(int argc, char **argv);
    // One blocking pass of at most ms milliseconds (0: one event).
    void (*messageLoopWait)(uint32_t ms);
    // Handles what is queued and returns.
    void (*messageLoopPoll)();
    void (*startInputTimer)();
    bool (*guiInputQueued)();
    void (*warningBox)(const char *text);
    // A modal Yes/No question; true for Yes. Events wait in the ring meanwhile.
    bool (*askYesNo)(const char *text);
    // The fatal start-up box (stop icon, "Help..." and the default "Close");
    // true when the user picked "Help...".
    bool (*fatalBox)(const char *text);
};
extern const ScreenGuiServices *SCREEN_Gui;
// Installs the Qt frame, message loop and boxes (host/screen/qt/).
void SCREEN_InstallQt();
// The same, by a name that the program looks up when it loads the frame as
// the module kv7qt.so.
extern "C" void SCREEN_InstallQtModule();
// Creates and shows the frame and installs its backend (the application
// exists); StopFrame destroys it again and leaves the driver without one.
void SCREEN_StartFrame();
void SCREEN_StopFrame();
// Tests answer message boxes through this hook instead of showing them; it
// returns the box's result (3 Yes, 2 No, 1 otherwise).
extern int (*SCREEN_BoxHook)(int kind, const char *text, const char *title);
// The same for the choosers of op 22 (files, folders, colours).
extern bool (*SCREEN_ChooserHook)(int kind, const ScreenDialogPath &place, const std::string &title,
                                  const std::string &extension, uint8_t colour, std::string *result);

// ---- Dialog controls ------------------------------------------------------------

// The dialog's elements become controls of the window's element area. Each
// control's id is its element number (counted from 0 in stream order) plus
// a base that names its class; the core learns of the user's changes by
// element number: value events {0x6211, window, length, column 0, kind 1,
// element, text} and button events {0x620A, window, element}.
constexpr size_t SCREEN_DIALOG_TEXT_LIMIT = 4199;   // an element's text, a posted value
constexpr size_t SCREEN_DIALOG_LINE_LIMIT = 4095;   // one line of an edit field
constexpr int SCREEN_DIALOG_PENDING_BOXES = 30;     // inner boxes held until their outer box
constexpr int SCREEN_DIALOG_LEVEL_MAX = 200;        // bar levels, values and markers: half percent

enum ScreenControlClass : uint16_t {
    SCREEN_CTL_STATIC = 0x1000,   // texts, boxes, bars, pictures
    SCREEN_CTL_EDIT = 0x2000,
    SCREEN_CTL_LIST = 0x3000,
    SCREEN_CTL_DROPDOWN = 0x4000,
    SCREEN_CTL_COMBO = 0x5000,
    SCREEN_CTL_BUTTON = 0x6000,
    SCREEN_CTL_LIVE_EDIT = 0x7000, // reports every change
    SCREEN_CTL_NUMBER_MASK = 0x0FFF,
};

enum class ScreenControl : uint8_t {
    CheckBox, Radio, TwoState, Box, InnerBox, Edit, Text, Bar, DropDown, MultiEdit, ListBox, Combo, Picture,
    PushButton, Switch, TabBar, Tab, TextView,
};

// What a host kind of op 49 makes.
struct ScreenControlKind {
    ScreenControl control = ScreenControl::PushButton;
    uint16_t idBase = SCREEN_CTL_BUTTON;   // 0: no id (the tab bar)
    bool bold = false;            // kinds 10, 11
    bool defaultEdit = false;     // 14, 16, 21, 24, 26, 28, 30
    bool defaultButton = false;   // 13
    bool dragList = false;        // 18
    bool multiSelect = false;     // 19
    bool dropDownValue = false;   // combo: opening the list posts the byte 1 (23, 24, 29, 30)
    bool commitOnEdit = false;    // combo: every edit change commits (27 to 30)
};
ScreenControlKind SCREEN_ControlKindOf(uint8_t kind);

// Colours of dialog controls, as palette entries: the dialog text on the
// dialog background (lists, edits and combo boxes), a field the user
// changed since its value was last set in the changed-field colour (edit
// fields, class 0x2000, and combo boxes, class 0x5000, whose edit part
// counts as the box), texts on the button face.
constexpr int SCREEN_PAL_DIALOG_TEXT = 0;
constexpr int SCREEN_PAL_DIALOG_BACKGROUND = 1;
constexpr int SCREEN_PAL_BUTTON_FACE = 2;
constexpr int SCREEN_PAL_CHANGED_FIELD = 5;
struct ScreenControlColours {
    int text = SCREEN_PAL_DIALOG_TEXT;
    int background = SCREEN_PAL_DIALOG_BACKGROUND;
    bool operator==(const ScreenControlColours &) const = default;
};
ScreenControlColours SCREEN_CtlColorEdit(uint16_t controlId, bool changed);
ScreenControlColours SCREEN_CtlColorListBox();
ScreenControlColours SCREEN_CtlColorStatic();

// Dialog geometry: W, H in pixels and the area's margin M.
struct ScreenDialogUnits {
    int width = 8, height = 20, margin = 2;
};
extern ScreenDialogUnits SCREEN_DialogUnits;
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect &) const = default;
};
// An element's rectangle from its last half column x2, last quarter line
// y2, first half column x1 and first quarter line y1.
ScreenRect SCREEN_ElementRect(uint32_t x2, uint32_t y2, uint32_t x1, uint32_t y1, const ScreenDialogUnits &u);
// The rectangle a kind's control takes: check boxes and radio buttons reach
// W/2 - 1 further right, the bold edit 2 pixels higher and H/4 lower.
ScreenRect SCREEN_ControlRect(uint8_t kind, const screen::ReadDialogElement &e, const ScreenDialogUnits &u);

// An option list of op 50 as items separated by ',': the core separates
// the options of combo boxes by the byte 1.
std::string SCREEN_OptionListText(const std::string &text);
// The items of an option list (separated by ','; an empty text has none).
std::vector<std::string> SCREEN_SplitItems(const std::string &text);
// The items a drop-down list shows: an item led by the byte 2 is left out,
// one led by another byte below 32 loses that byte.
std::vector<std::string> SCREEN_DropDownItems(const std::string &text);
// Items joined by ',' as a value: the last whole item that keeps the text
// within limit bytes ends it.
std::string SCREEN_JoinItems(const std::vector<std::string> &items, size_t limit = SCREEN_DIALOG_TEXT_LIMIT);
// A drag list's order after item `dragged` was dropped on item `target`
// (target == the count: the drop place behind the last item, which makes
// it last). Dropped on itself: that item alone.
std::vector<std::string> SCREEN_DragListOrder(const std::vector<std::string> &items, size_t dragged, size_t target);
// Levels, values, markers and progress above 200 count as 200.
int SCREEN_ClampLevel(int level);
// Pixels of a level bar's inner width w filled at a level (0 to 200).
int SCREEN_BarFill(int w, int level);
// A page of the dialog area's scroll: max(one cell, (page / cell - 2) cells).
int SCREEN_DialogPageStep(int page, int cell);
// A scroll position clamped to [0, content - page + 1].
int SCREEN_ClampDialogScroll(int position, int content, int page);

// A dialog's tab strip, in pixels from its top left: the tab row's y
// (H - 3 + H/2 - 9H/8), the title label's place and size (from x = W/2,
// 5 pixels below the row, its text's width and one and a half cells
// rounded up to whole cells, 9H/8 - 2 high) and the x of the first tab:
// W/2 behind the label, or W/2 on a strip without title.
struct ScreenTabStripLayout {
    int rowY = 0;
    int labelX = 0, labelY = 0, labelWidth = 0, labelHeight = 0;
    int firstTabX = 0;
    bool operator==(const ScreenTabStripLayout &) const = default;
};
constexpr size_t SCREEN_TAB_TITLE_LIMIT = 63;   // characters of a strip's title and a tab's label
constexpr size_t SCREEN_TAB_TEXT_LIMIT = 512;   // a tab's text with its icon part
// titleWidth: the title's width in pixels in the dialog font; titled: the
// strip has a title (an empty one has no label).
ScreenTabStripLayout SCREEN_LayoutTabStrip(const ScreenDialogUnits &u, bool titled, int titleWidth);
// A tab: (label length + 1) cells wide, with an icon (W + 16) / W cells
// more; 9H/8 + 5 high.
int SCREEN_TabWidth(const ScreenDialogUnits &u, size_t labelLength, bool icon);
int SCREEN_TabHeight(const ScreenDialogUnits &u);
// The page below the tab row: the row's band is the top 3H/2 pixels, the
// etched page runs from there to H/2 - 1 pixels above the bottom.
int SCREEN_TabBandHeight(const ScreenDialogUnits &u);
int SCREEN_TabPageBottom(const ScreenDialogUnits &u, int height);

// The value and button events of dialog controls.
void SCREEN_PostFieldText(int window, uint16_t element, const std::string &text);
void SCREEN_PostButtonEvent(int window, uint16_t element);

// ---- Window button rows ---------------------------------------------------------

// Op 39's items. Buttons (kinds 0 to 2, 6, 7, 11, 12, 13 and up) get the
// ids 768 + their number and post {0x620A, window, 0x8000 | number}; kinds
// 4, 5 (the status button, id 1023, posting 0x80FF) and 10 are drawn
// items, 3 and 8 labels (3 with an edit field), 9 a level bar.
constexpr int SCREEN_ROW_BUTTONS = 50;          // buttons of a row, and soft buttons
constexpr uint16_t SCREEN_ROW_FIRST_ID = 768;
constexpr uint16_t SCREEN_ROW_STATUS_ID = 1023;
constexpr uint16_t SCREEN_ROW_ITEM_BIT = 0x8000;
constexpr size_t SCREEN_ROW_TEXT_LIMIT = 511;
enum class ScreenRowRole : uint8_t { Button, LabelAndEdit, Status, Label, Level, SecondStatus };
struct ScreenRowItem {
    uint8_t kind = 0;          // flags & 0x7F
    bool disabled = false;     // flags bit 7
    std::string text;
    bool operator==(const ScreenRowItem &) const = default;
};
ScreenRowRole SCREEN_RowRole(uint8_t kind);
// A button's width in quarters of the row's button width B: kind 6 a
// third, 7 two thirds, 11 five quarters, 12 six quarters, others B.
int SCREEN_RowButtonWidth(uint8_t kind, int buttonWidth);
// The items of op 39 (flags and texts as read), buttons past the 50th left out.
std::vector<ScreenRowItem> SCREEN_RowItems(const std::vector<uint32_t> &flags, const std::vector<std::string> &texts);
// The items a window's button row shows after an op 39, given what it
// showed (its buttons, labels and edit field; its status items and level
// bar): an op of status items alone changes those, each kind in its place,
// and keeps the rest; any other op is the whole row.
std::vector<ScreenRowItem> SCREEN_MergeRowItems(std::vector<ScreenRowItem> *buttons, std::vector<ScreenRowItem> *status,
                                                const std::vector<ScreenRowItem> &sent);
// The item word a row control posts: ((id - 768) & 0xFFF) | 0x8000.
uint16_t SCREEN_RowItemWord(uint16_t id);
// A soft button's press: a value event of kind 4 with the button's index
// and no text (kind 3, the cursor report, for an editor window).
void SCREEN_PostSoftButton(int window, int button, bool editor);

// ---- Status bar -------------------------------------------------------------

// Op 21 fills the status bar's fields: field 255 lays them out (the text's
// bytes are the fields' widths in characters, field 0's first), any other
// field gets a text and an attribute (the low 4 bits pick its colours).
// Field 0 is the core's status line and also shows ops 254 and 255 (with
// attributes 0 and 1) and the progress of op 61.
constexpr int SCREEN_STATUS_FIELDS = 100;
constexpr size_t SCREEN_STATUS_FIRST_TEXT = 4095;   // field 0 keeps 4096 bytes
constexpr size_t SCREEN_STATUS_TEXT = 255;          // the others 256
constexpr size_t SCREEN_STATUS_PROGRESS_TEXT = 255;
constexpr int SCREEN_STATUS_LAYOUT = 255;
constexpr int SCREEN_STATUS_RIGHT_GAP = 20;        // the last field ends this far from the right
// The text whose first n characters measure a field n characters wide.
constexpr const char *SCREEN_STATUS_SAMPLE = "WWXXEEeeeeeejjjjjjjjjjjjjiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii";

struct ScreenStatusField {
    int left = 0, right = 0;      // pixels in the bar
    uint8_t width = 0;            // characters, from the layout
    uint8_t attribute = 0;
    std::string text;
};
struct ScreenStatusBar {
    std::vector<ScreenStatusField> fields;  // made with the first op: at least field 0
    int progress = -1, progressStart = -1;  // -1 none, else 0 to 200
    std::string progressText;
};
extern ScreenStatusBar SCREEN_StatusBar;

// Op 21 (and ops 254, 255 for field 0); false when the field does not exist.
bool SCREEN_SetStatusField(int field, int attribute, const std::string &text);
// Op 61: state 255 ends the progress, 254 comes with value and start,
// any other state is the value.
void SCREEN_SetProgress(int state, int value, int start, const std::string &text);
// The fields' edges for a bar of this width; sampleWidth measures the
// first n characters of the sample text.
void SCREEN_LayoutStatusFields(int width, int (*sampleWidth)(size_t n));
// The field under x, -1 when none (right of the last field, or between two).
int SCREEN_StatusFieldAt(int x);
// A field's colours by attribute: palette entries, -1 the bar's face, -2
// the button shadow colour.
struct ScreenStatusColours {
    int fill, text;
};
ScreenStatusColours SCREEN_StatusColours(uint8_t attribute);
// {0x6223, code}: a field's context menu (its index), click (64 + index),
// double click (128 + index); 256 the background's menu.
void SCREEN_PostStatusEvent(uint16_t code);

// ---- Editor windows (op 40, op 64) --------------------------------------------

// Sub-codes of op 40 besides the transfer (any other code carries text:
// bit 0 starts it with two u32 sizes, bit 1 ends it).
enum ScreenEditCode : uint8_t {
    SCREEN_EDIT_CARET = 4,          // u16 line (0xFFFF: a u32 follows), u16 column
    SCREEN_EDIT_CARET_SELECT = 5,   // the same, the rest of the line selected
    SCREEN_EDIT_REPLACE_LINE = 6,   // text: the caret's line (undoable)
    SCREEN_EDIT_STATUS_FIRST = 8,   // 8, 9, 10 text: the soft-button row shows it, state 2, 3, 4
    SCREEN_EDIT_STATUS_LAST = 10,
    SCREEN_EDIT_ENTER = 11,         // a key press of Enter
    SCREEN_EDIT_SEND = 16,          // the text goes to the core after the packet
    SCREEN_EDIT_TEXT_DONE = 255,    // (host side) a transfer ended: op.text is the whole text
};
constexpr uint32_t SCREEN_EDIT_LONG_LINE = 0xFFFF;
// A cursor report's line text, at most this many characters (cut at CR).
constexpr size_t SCREEN_EDIT_REPORT_LIMIT = 4095;
// The core takes the control's text in pieces of at most this many bytes.
constexpr size_t SCREEN_EDIT_PIECE = 4096;
constexpr uint16_t SCREEN_EV_EDIT_TEXT = 0x620D;
// Kinds of the cursor report (0x6211).
constexpr uint16_t SCREEN_EDIT_REPORT_CURSOR = 2;
constexpr uint16_t SCREEN_EDIT_REPORT_BUTTON = 3;   // a soft button of the window (argument: its index)
// Op 64's tab width of the edit controls (a tab stop every this many
// characters), 8 until op 64 sets another.
constexpr uint8_t SCREEN_EDIT_TAB_DEFAULT = 8;
extern uint8_t SCREEN_EditTabWidth;

struct ScreenEditOp {
    int window = -1;
    uint8_t code = 0;
    uint32_t line = 0, column = 0;   // 4, 5 (column 0 counts as 1)
    std::string text;                // 6, 8 to 10, a transfer's piece, or the whole text
    bool start = false, end = false; // a transfer's bits 0 and 1
    uint32_t sizes[2] = {0, 0};      // with start: the two sizes, a hint
};
// Op 40's payload as the reader keeps it (the window byte first); false
// when it is cut short.
bool SCREEN_DecodeEditOp(const uint8_t *raw, size_t n, ScreenEditOp *op);

// One window's text being transferred. The sizes are a hint for the
// reserve (never more than SCREEN_EDIT_RESERVE_MAX), not an allocation;
// text past their sum (each LF counted as the control's CR LF) is cut.
constexpr uint64_t SCREEN_EDIT_RESERVE_MAX = uint64_t(1) << 20;
struct ScreenEditTransfer {
    bool active = false;
    std::string text;
    uint64_t limit = 0, counted = 0;
};
// Takes a transfer op; true when it ended, the whole text then in *done.
// A piece without a started transfer is ignored.
bool SCREEN_TakeEditPiece(ScreenEditTransfer &transfer, const ScreenEditOp &op, std::string *done);
ScreenEditTransfer &SCREEN_EditTransferOf(int window);

// The cursor report of an editor window: {0x6211, window, length, column,
// kind, argument, the line's text} with the text cut at its first CR and
// at SCREEN_EDIT_REPORT_LIMIT.
ScreenEventRecord SCREEN_EditReportRecord(int window, const std::string &line, uint32_t column, uint16_t kind,
                                          uint16_t argument);
// The records that carry a control's text to the core: pieces {0x620D,
// window, offset low, offset high, length, bytes} of at most
// SCREEN_EDIT_PIECE bytes and the end offset (length 0) when changed,
// else the offset -1; then -2 - the first visible line.
std::vector<ScreenEventRecord> SCREEN_EditTextRecords(int window, const std::string *changed, uint32_t firstLine);
