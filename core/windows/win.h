// WIN_: the window manager: event queue, input dispatch, refresh pacing.
//
// Event queue layout (16-bit words):
//   word 0        the previous event (last current event other than 0x6101)
//   word 1        the current event
//   words 2..n-1  pending words, oldest first (code, then payload words)
//   word n        0, the end mark (n = count)
// Sources: area_commands.cpp, area_views.cpp, charset.cpp, display.cpp,
// element_list.cpp, event_dispatch.cpp, event_queue.cpp, highlight.cpp,
// host_requests.cpp, mouse.cpp, refresh_pacing.cpp, screen_update.cpp,
// text_areas.cpp, text_list.cpp, text_output.cpp, win_commands.cpp,
// win_find.cpp, win_msgline.cpp, win_prefix.cpp, win_update_screen.cpp,
// window_commands.cpp, window_frame.cpp, window_helpers.cpp, window_host.cpp,
// window_pages.cpp, window_records.cpp, window_system.cpp, zero_window.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Capacity of the event queue in words; the receiver keeps count below
// WIN_EVENT_QUEUE_LIMIT.
constexpr int WIN_EVENT_QUEUE_WORDS = 16384;
constexpr int WIN_EVENT_QUEUE_LIMIT = 16383;

// Special event words.
enum : uint16_t {
    WIN_EV_END = 0,
    WIN_EV_NONE = 0x6101,
    WIN_EV_APPLIED = 0x6102,
    WIN_EV_OVERFLOW = 0x2000,
    WIN_EV_BREAK = 0x5000,
    WIN_EV_FIRST_WINDOW = 0x6200,
    WIN_EV_LAST_WINDOW = 0x6225,
    WIN_EV_RESYNC = 0x6217,
};

struct EventQueue {
    uint16_t words[WIN_EVENT_QUEUE_WORDS + 1];
    int count;
};

extern EventQueue WIN_EventQueue;
// Set by a break request (0x5000, or 0x7202 with a zero low byte after it).
extern bool WIN_BreakFlag;

// Empties the queue: words 0 and 1 = 0x6101, count 2.
void WIN_ClearEventQueue();
// Event words the local screen driver pushes, as a message {u16 byte length,
// words}: appended, then, unless dispatch is deferred, the remote-API step
// runs and a window event at the head is dispatched at once.
void WIN_ReceiveHostEvents(const uint8_t *message);
// Appends the words of a message {u16 byte length, words}; returns their count.
int WIN_AppendMessage(const uint8_t *message);
// Event words from outside the process (TCP server, remote taps): only a
// message that starts with a remote-API or InterCom word is taken in.
void WIN_ReceiveOutsideEvents(const uint16_t *words, int n);
// Reply of a TCP server request: the first four bytes skipped, the rest taken
// in as outside event words.
void WIN_QueueServerReplyEvents(const uint8_t *reply);
// True for a remote-API (top bits 7) or InterCom (top bits 0xF) word.
bool WIN_IsRemoteWord(uint16_t word);
// Raises, on the core's side of the host's message loop, an abort that an
// event dispatched from the receiver ended with.
void WIN_RaiseDeferredAbort();
// Rotates the pending words from the queue index on in front of the others.
void WIN_MovePendingToFront(int index);
// Removes n words from the front of the pending words.
void WIN_DropEventWords(int n);
// Drops n words; when the first pending word then lies in low..high it
// becomes the current event and the result is 1.
int WIN_DropAndTakeIfWindowEvent(int n, uint16_t low, uint16_t high);
// True when input should end a wait: any pending word, or while the script
// engine waits for remote input only, a remote-API event or a break.
bool WIN_InputPending();
extern bool WIN_RemoteOnlyWait;
// End of the interactive burst: remote-API events go first until then.
extern uint32_t WIN_BurstEnd;
// Appends event words (break check, overflow rule, pre-processing).
void WIN_AppendEvents(const uint16_t *words, int n);
// Sees every word the queue is handed, as it arrives (QDIAG's journal; null:
// none). It must not send host requests: it runs inside the receiver.
extern void (*WIN_EventJournal)(const uint16_t *words, int n);
// 1 when the event was applied on arrival and needs no dispatch.
int WIN_PreprocessHostEvent(const uint16_t *words);
// Length in words of the event at words (0 for a word that is not a window event).
int WIN_EventLength(const uint16_t *words);
// Queue index of the first pending remote-API event (top four bits 7), or
// also InterCom event (0xF) when asked; pending events are walked by their
// lengths, a length of 0 counting as 1. -1 when there is none.
int WIN_FindRemoteEvent(bool withInterCom);
// Makes the first pending word the current event.
void WIN_TakeNextEvent();
// The current event word.
inline uint16_t WIN_CurrentEvent() { return WIN_EventQueue.words[1]; }
// True when no event word is pending.
inline bool WIN_QueueEmpty() { return WIN_EventQueue.words[2] == 0; }
// Handles the current event; non-zero when a window took it.
int WIN_DispatchEvent();

// Window system start-up (display start-up, queue cleared).
void WIN_Init();
// Shows a progress text with a percentage.
void WIN_ShowProgress(const char *text, int percent);
// The last progress text shown.
const char *WIN_ProgressText();
// Refreshes the screen when the busy refresh is due (GUI thread only).
void WIN_RefreshIfDue();
// Most idle hooks and pending timed events.
constexpr int WIN_MAX_IDLE_HOOKS = 41;
constexpr int WIN_MAX_TIMED_EVENTS = 41;
// Pacing turn when due, then 1 when ON TIME or TIMEOUT passed or a break
// was requested.
int WIN_CheckBreak();
// The same without the two deadlines.
int WIN_CheckUserBreak();
void WIN_ShowBusy();
// "interrupted" on the message line.
void WIN_ShowInterrupted();
// 1 added, 0 already present (or the list is full).
int WIN_AddIdleHook(void (*hook)());
int WIN_RemoveIdleHook(void (*hook)());
// Runs callback once after delayMs, from the idle hooks.
void WIN_AddTimedEvent(void (*callback)(), uint32_t delayMs);
void WIN_RunTimedEvents();
// Empties both lists and the deadlines (window-system start).
void WIN_ResetPacing();
// TIMEOUT deadline (tick, 0 none) and the flag TIMEOUT() reports.
extern uint32_t WIN_TimeoutDeadline;
extern bool WIN_TimedOut;
// Drops command-line events at the queue's head when another event follows.
void WIN_DropLeadingCommandLines();
// While a script runs: keeps only command lines and remote-API messages.
void WIN_FilterQueueForScript();
// Pushes the next busy refresh 300 ms ahead.
void WIN_DelayRefresh();
// Forgets everything the host shows, so the next update sends all.
void WIN_RedrawAll();
// Runs the idle hooks.
void WIN_RunIdleHooks();
// Opens or raises the view of a text area.
void WIN_AreaShow(int area);
// Input is only queued from now on / dispatched again.
void WIN_DeferEventDispatch();
void WIN_ResumeEventDispatch();
bool WIN_EventDispatchDeferred();
// Asks the TCP server driver for queued remote events.
void WIN_PollServerEvents();
// The main loop's periodic screen pass over all windows.
void WIN_UpdateScreenTick();
// Draws every shown window with a pending redraw or a periodic update, up
// to the first hidden or minimised one; mode 2 draws a window again while
// its callback answers WIN_DRAW_INCOMPLETE (a user break ends the pass).
void WIN_DrawPendingWindows(int32_t mode);
// Draw callback answers besides 0 (nothing drawn) and 1..3 (complete).
constexpr int WIN_DRAW_INCOMPLETE = -1;  // the window stays pending
constexpr int WIN_DRAW_HOST_BUSY = 4;    // the window is marked busy
// Set when a draw callback found the host busy.
extern bool WIN_HostBusy;
// Bookkeeping after a draw callback answered result (not 0): an incomplete
// or busy draw keeps the requests; a complete one draws the header row,
// fills the area outside the content after a full redraw, turns "freeze
// after the next draw" into frozen and clears the requests given (those the
// callback made anew stay).
void WIN_AfterDraw(struct WinRecord *w, int result, uint32_t requests);
// The same clearing every redraw request.
void WIN_AfterDraw(struct WinRecord *w, int result);
// The tick by which a draw callback should finish its first part.
extern uint32_t WIN_DrawDeadline;
void WIN_SetDrawDeadline(uint32_t tick);
// A do-nothing callback.
int STUB_ReturnZero();
// Modes of WIN_UpdateScreen: windows with a pending redraw only; the full
// pass after host input events.
enum : int32_t { WIN_UPDATE_PENDING = 1, WIN_UPDATE_AFTER_INPUT = 2 };
// One screen update outside the main loop: the refresh pushed back, the
// command counter and the pass counted, the device modules' poll hooks,
// the windows (mode 1: pending redraws only; else the periodic pass), the
// display packet, then the modules' tick hooks.
void WIN_UpdateScreen(int32_t mode);
// Passes of WIN_UpdateScreen since start (profiling statistics, tests).
extern uint32_t WIN_UpdateScreenPasses;

// --- Used by the command interpreter (pending window options, error beep,
// --- area 0 and the message line's draw routine) ---------------------------

// Pending window options: what the Win prefixes, WinPOS, WinTABS and
// WinDuplicate leave for the next window a command creates. The interpreter's
// reset before every command line clears only the placement state, the option
// bits and the print request; the rest lives until a window takes it
// (WIN_ClearPendingOptions).
constexpr int WIN_PENDING_TABS = 49;      // values WinTABS keeps
constexpr int WIN_HEADER_TEXT_MAX = 257;  // characters of WinPOS's <header>
struct WinPendingOptions {
    int placement = 1;       // 1 after a reset; 0 W prefix; 3 centre
    uint32_t optionBits = 0; // 1 Freeze, 2 Resist, 4 Back, 8 Trans, 16 Ext, 32 Glue
    int printRequest = 0;
    uint64_t printArg = 0;
    int fontSize = 0;        // 0 normal, 1 small, 2 large; kept by the clear
    int32_t pixelX = -1, pixelY = -1, width = -1, height = -1;
    int32_t hscale = -1, vscale = -1;
    // 0 normal, 1 iconic, 2 maximised, 3 top; 240 / 242 from WinOverlay.
    int32_t state = -1;
    char name[64] = {};
    bool hasCommands = false;
    std::string commands;    // WinPOS's <header>: the next window's command list
    bool duplicate = false;
    int32_t tabs[WIN_PENDING_TABS + 1] = {-1};
    // Column of the command behind the prefixes of the running line (-1:
    // behind the prompt); the window's header command starts there.
    int commandStart = -1;
};
extern WinPendingOptions WIN_Pending;
// The interpreter's reset: placement 1, option bits, print request and its
// argument 0.
void WIN_ResetPendingOptions();
// Sounds the error beep.
void WIN_ErrorBeep();
// The sound driver's beep, at most once in 500 ms, while sound is enabled
// (display start-up enables it).
void WIN_SoundBeep();
void WIN_ResetSound(bool enabled);
extern bool WIN_SoundEnabled;
// Number of error beeps so far.
uint32_t WIN_ErrorBeepCount();
// Appends one line of cells to a text area (0 = the message area).
void WIN_AreaWriteLine(int area, const uint32_t *cells, int count);
// Lines appended to area 0 so far.
uint32_t WIN_AreaLineCount();

// --- Text areas --------------------------------------------------------------
//
// At most WIN_MAX_AREAS areas; area 0 ("A000", the message area) always
// exists. Output to an index outside 0..19 or to a free record is ignored.

constexpr int WIN_MAX_AREAS = 20;
constexpr int WIN_AREA_MIN_COLUMNS = 10, WIN_AREA_MAX_COLUMNS = 4095;
constexpr int WIN_AREA_MIN_LINES = 2, WIN_AREA_MAX_LINES = 32767;
// Area views are tagged 'AREA' + the area index, the area list 'ARLI'.
constexpr uint32_t WIN_AREA_TAG = 0x41524541;
constexpr uint32_t WIN_AREA_LIST_TAG = 0x41524C49;
// The view block words of an area view (WinView::kindWords).
enum : int {
    WIN_AREA_VIEW_AREA = 0,     // area index, -1 once the area is gone
    WIN_AREA_VIEW_DISTANCE = 1, // lines scrolled back from the newest
    WIN_AREA_VIEW_INPUT = 2,    // bit 0 takes a typed line, bit 1 for ENTER
    WIN_AREA_VIEW_ROWS = 3,     // the last visible row count
};
// Characters of a line typed into an area view.
constexpr int WIN_AREA_INPUT_MAX = 256;

void WIN_AreaPrint(int area, const char *text);
void WIN_AreaPrintAttr(int area, const char *text, uint32_t attribute);
void WIN_AreaPrintf(int area, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A line of the range-bar glyph across the area.
void WIN_AreaPrintRule(int area);
// Character output: a new current line / continue the current one.
void WIN_AreaNewLine(int area);
void WIN_AreaContinueLine(int area);
// The text at the write column of the current line, the rest blanked; the
// write column stays.
void WIN_AreaPrintAt(int area, const char *text);
// Characters through the text driver into the current line; a line feed
// starts a new line; table (256 bytes) translates when given.
void WIN_AreaPutText(int area, const char *text, const uint8_t *table);
// The current line becomes the text driver's target, cursor at the write column.
void WIN_AreaSelectOutput(int area);
void WIN_AreaSaveOutputColumn(int area);
void WIN_AreaHome(int area);
void WIN_AreaLogCurrentLine(int area);
// Index of the area of that exact name; -1 for none or an empty name.
int WIN_AreaFind(const char *name);
const char *WIN_AreaGetName(int area);
// Text of line number (1 oldest .. lines newest, 0 newest, negative back
// from the newest) into buffer; its length, -1 when invalid.
int WIN_AreaGetLine(int area, int number, char *buffer, int size);
int WIN_AreaGetCurrentLine(int area, char *buffer, int size);
int WIN_AreaCount();
// The target of AREA.Select.
int WIN_AreaSelected();
// Reads an "<area>" argument: its index, 0 when none is given.
int WIN_AreaParseArg();
// A new area of the size ("#win_tmareas" at WIN_MAX_AREAS); its index.
int WIN_AreaCreate(int columns, int lines);
void WIN_AreaClear(int area);
void WIN_AreaDelete(int area);
// Every area gone, area 0 made anew at the screen size (window-system start).
void WIN_AreaResetAll();
void WIN_AreaOpenLog(int area, const char *fileName, uint32_t flags);
void WIN_AreaCloseLog(int area);
void WIN_AreaSave(int area, const char *fileName);
// Opens a view of the area (the current window afterwards).
void WIN_AreaOpenView(int area);
// Makes a window made elsewhere a view of the area.
struct WinRecord;
void WIN_AreaInitView(int area, WinRecord *w);
// Sends the caret of the current window when it views an area in input mode.
void WIN_AreaSetCaret();
// The AREA command table and the AREA functions.
extern struct CmdEntry WIN_AreaCommandTable[];
extern const struct FuncTableEntry WIN_AreaFunctionGroup[];
// Draw routine of text messages on the message line.
void WIN_DrawMessageLine();

// --- Window records ----------------------------------------------------------
//
// A window is a rectangle of 32-bit cells (ScreenCell):
//   bits  0..7   character          bits 16..23  extended attribute
//   bits  8..15  colour attribute   bits 24..31  field identifier
// Colour attributes 240..255 mark graphic cells: their picture is the cell's
// graphic record in the window's graphic plane, not the character.
//
// The buffer holds the fixed part (command row, header rows, row-header
// columns) in front of the data area; `body` is the data area's first cell.
// View row r shows buffer row r + fixedRows - shownRows, view column c buffer
// column c + fixedCols - shownCols. The shadow holds what the host shows,
// indexed by view position with the buffer's stride.

struct WinRecord;

// Most windows at one time; the 128th raises "#win_toomany".
constexpr int WIN_MAX_WINDOWS = 127;
// Largest data area of a buffer.
constexpr int WIN_MAX_DATA_COLS = 4095;
constexpr int WIN_MAX_DATA_ROWS = 255;
// Default window size in cells.
constexpr int WIN_DEFAULT_COLS = 100;
constexpr int WIN_DEFAULT_ROWS = 25;
// Button bar of a window: slots and the bytes kept per slot for comparing
// (the softkey bar's sizes).
constexpr int WIN_BUTTON_SLOTS = 50;
constexpr int WIN_BUTTON_COPY = 20;
// Stands for "none", "whole width" or "unbounded" in rows and columns.
constexpr int32_t WIN_NONE = 0x10001000;
// Cells a new buffer is filled with.
constexpr uint32_t WIN_CELL_COMMAND_ROW = 0xCC20;
constexpr uint32_t WIN_CELL_BACKGROUND = 0x7E1A;
// First colour attribute of graphic cells.
constexpr uint32_t WIN_GRAPHIC_COLOUR = 240;

// updateFlags bits.
enum : uint32_t {
    WIN_UPD_CONTENT = 0x2,
    WIN_UPD_START = 0x4,
    WIN_UPD_PARTS = 0x8,
    WIN_UPD_POLL = 0x10,
    WIN_UPD_TITLE = 0x200,
    WIN_UPD_CELLS = 0x800,
    WIN_UPD_CELLS2 = 0x1000,
    WIN_UPD_SPLIT = 0x10000,
    WIN_UPD_SEPARATORS = 0x20000,
    WIN_UPD_BUTTONS = 0x40000,   // the window's button records are sent again
    WIN_UPD_OPEN = 0x2000E,
};

// createFlags bits that the window manager and the encoder read.
enum : uint32_t {
    WIN_CF_PAN_STORE = 0x1,
    WIN_CF_ELEMENTS = 0x4,
    WIN_CF_TEXTVIEW = 0x10,
    WIN_CF_GRAPHIC = 0x20,    // bitmap graphic cells
    WIN_CF_VECTOR = 0x40,     // graphic cells of 12-byte vector records
    WIN_CF_MAINFRAME = 0x80,
    WIN_CF_EXTATTR = 0x400,   // cells carry extended attributes
    WIN_CF_EXT = 0x1000,
    WIN_CF_RAW_DRAG = 0x40000, // moves with a button held go to the callback as they come
    WIN_CF_REUSABLE = 0x80000,
    WIN_CF_GFX76 = 0x400000,
    WIN_CF_GFX128 = 0x800000,
    WIN_CF_MINIMISED = 0x1000000,
    WIN_CF_GFX384 = 0x2000000,
    WIN_CF_MULTIBYTE = 0x4000000,
};

// The codes a window's event callback receives. The mouse actions the host
// sends (1 to 26) arrive under their own numbers unless the pointer is over
// the header parts, which have codes of their own; the core falls back from
// an unhandled header code to the data-area one.
enum WinEventCode : int {
    WIN_EV_CONTEXT_MENU = 1,          // context menu about to open over the data area
    WIN_EV_PRESS = 2,                 // left press in the data area (a click)
    WIN_EV_RELEASE = 3,               // left release
    WIN_EV_DOUBLE_CLICK = 4,          // left double click (the default action)
    WIN_EV_RIGHT_PRESS = 5,           // right press in the data area
    WIN_EV_ACTIVATE = 6,              // the window got the focus
    WIN_EV_DEACTIVATE = 7,            // the focus moved to another window
    WIN_EV_DRAG = 8,                  // pointer moved with a button held
    WIN_EV_MINIMISED = 9,
    WIN_EV_MAXIMISED = 10,
    WIN_EV_RESTORED = 11,
    WIN_EV_COPY = 12,                 // edit command: copy
    WIN_EV_MIDDLE_PRESS = 13,
    WIN_EV_MIDDLE_RELEASE = 14,
    WIN_EV_MIDDLE_DOUBLE_CLICK = 15,
    WIN_EV_CUT = 16,                  // edit command: cut
    WIN_EV_PASTE = 17,                // edit command: paste
    WIN_EV_DELETE = 18,               // edit command: clear (the Delete key)
    WIN_EV_UNDO = 19,                 // edit command: undo
    WIN_EV_OPEN = 20,                 // open command (Enter in an open menu)
    WIN_EV_CONTEXT_HELP = 21,         // show the window's context help
    WIN_EV_INSERT = 22,               // the Insert key alone
    WIN_EV_ENTER = 23,                // Enter in a window
    WIN_EV_CTRL_PRESS = 24,           // left press with Ctrl
    WIN_EV_SHIFT_PRESS = 25,          // left press with Shift: extends the selection
    WIN_EV_CTRL_SHIFT_PRESS = 26,     // left press with both
    WIN_EV_SELECT_ALL = 27,
    WIN_EV_ENABLE = 28,
    WIN_EV_DISABLE = 29,
    WIN_EV_TYPED_KEY = 30,            // a key the window's edit does not see
    WIN_EV_FIND = 31,                 // WinFIND asks the window to search itself
    WIN_EV_PRESS_NOTICE = 100,        // after a taken press, with the pointer position
    WIN_EV_HEADER_RELEASE_DONE = 101, // follow-up of a header release
    WIN_EV_RELEASE_DONE = 102,        // follow-up of a release
    WIN_EV_ELEMENT_CLICK = 103,       // an element of the element list was clicked
    WIN_EV_HEADER_PRESS = 104,        // left press over the header parts
    WIN_EV_HEADER_RELEASE = 105,
    WIN_EV_MIDDLE_RELEASE_UNMARKED = 106, // middle release without marks (answered 0)
    WIN_EV_DRAG_TEXT = 107,           // provide the text of a drag that is about to start
    WIN_EV_HEADER_DOUBLE_CLICK = 108,
    WIN_EV_HEADER_MIDDLE_PRESS = 109,
    WIN_EV_HEADER_MIDDLE_RELEASE = 110,
    WIN_EV_HEADER_MIDDLE_DOUBLE_CLICK = 111,
    WIN_EV_HEADER_CONTEXT_MENU = 112, // context menu over the header parts
    WIN_EV_HEADER_RIGHT_PRESS = 113,
    WIN_EV_UNMARKED_CONTEXT_MENU = 114, // context menu in a window without marks
    WIN_EV_INPUT_TEXT = 115,          // a text in the input text buffer (answered 1)
    WIN_EV_PRESS_ON_SELECTION = 116,  // query before a press: is it on the selection?
    WIN_EV_RIGHT_PRESS_QUERY = 117,   // query at a right press in the data area
    WIN_EV_HEADER_RIGHT_PRESS_QUERY = 119, // the same over the header parts
    WIN_EV_HEADER_CTRL_PRESS = 126,   // header presses with modifiers (24..26 + 102)
    WIN_EV_HEADER_SHIFT_PRESS = 127,
    WIN_EV_HEADER_CTRL_SHIFT_PRESS = 128,
    WIN_EV_CHAR_FIRST = 256,          // 256 + character: a key typed into the window
    WIN_EV_CHAR_LAST = 511,
    WIN_EV_SPECIAL_FIRST = 512,       // scroll hooks: scroll code + WIN_EV_SCROLL_HOOK_BASE
    WIN_EV_KEY_RIGHT = 513,
    WIN_EV_KEY_DOWN = 514,            // next row
    WIN_EV_KEY_LEFT = 516,
    WIN_EV_KEY_UP = 520,              // previous row
    WIN_EV_WHEEL = 528,               // the wheel hook
    WIN_EV_SPECIAL_LAST = 559,
};
// A header press with modifiers is its data-area action plus this.
constexpr int WIN_EV_HEADER_OFFSET = WIN_EV_HEADER_PRESS - WIN_EV_PRESS;
// The scroll hook of scroll-bar code c (80..127) is event c plus this.
constexpr int WIN_EV_SCROLL_HOOK_BASE = 432;

// A window's place in its life: WIN_Create makes it, WIN_OpenWindow shows it.
enum WinLifeState : int32_t {
    WIN_LIFE_NONE = 0,
    WIN_LIFE_CREATED = 1,
    WIN_LIFE_OPEN = 2,
};

// The ten callback slots of a window. WIN_Create installs defaults; the window
// kind overwrites what it needs before WIN_OpenWindow.
struct WinCallbacks {
    // Every screen update: checks the content's source and sets updateFlags.
    void (*poll)(WinRecord *w);
    // With the window current when updateFlags ask for it: fills the visible
    // part through the print primitives. 0 nothing drawn, 1 done, 2 more
    // content below, 3 call again now, 4 call again next update, -1 unfinished.
    int (*draw)(WinRecord *w);
    // Adds the window's own text to its header row.
    void (*header)(WinRecord *w);
    // Applies the pending scroll deltas; 1 no vertical change, 2 scrolled.
    int (*scroll)(WinRecord *w);
    // A window event; non-zero when taken.
    int (*event)(WinRecord *w, int code);
    // The window's part of the status line while it owns the mouse selection.
    void (*statusLine)(WinRecord *w);
    // (other, this): copies this window's scroll position into the other.
    void (*copyGeometryHook)(WinRecord *other, WinRecord *w);
    // Writes the command line that re-creates the window.
    void (*store)(WinRecord *w);
    // The host asks to close the window: 0 keeps it open.
    int (*windowHook)(WinRecord *w);
    // WIN_Close, with the window current: releases the kind's resources.
    void (*close)(WinRecord *w);
    // The host's edit control reported the caret's line (0x6211 kind 2, or
    // 3 for a soft button): its text, the caret column and the argument.
    void (*inputLine)(WinRecord *w, const char *text, int column, int kind, int value);
};

// Position, size and scroll state of a window (copied whole into the saved
// views).
struct WinView {
    int32_t posX, posY;          // top-left in screen cells
    int32_t visCols, visRows;    // visible size including the shown fixed part
    int32_t shownCols, shownRows;
    int32_t scrollX, scrollY;    // content position of the top-left data cell
    int32_t kindWords[13];       // the window kind's own view state
    int32_t scrolledAway;
};
static_assert(sizeof(WinView) == 22 * 4);

// One scroll bar as the host shows it: total (-1 no bar), position, visible.
struct WinScrollBar {
    int32_t total = -1, position = 0, visible = 0;
    bool operator==(const WinScrollBar &) const = default;
};

// The scroll-bar state of one axis beside what the host is sent: range (-1
// no bar, -2 all visible, else the scaled total), thumb, size, the number of
// halvings applied, the thumb-drag position (-1 none) and whether the last
// scroll came from the thumb.
struct WinScrollAxis {
    int32_t range = -1, thumb = 0, size = 0, shift = 0, dragPos = -1;
    bool byThumb = false;
};

struct WinRecord {
    uint8_t stateBits = 0;       // bit 0 frozen, bit 2 freeze after next draw
    uint8_t busy = 0;            // the last draw found the host busy
    uint8_t stateByte = 0;
    bool hidden = false, minimised = false, maximised = false;
    bool optBack = false, optResist = false, optExt = false, optTrans = false, optGlue = false;
    bool focused = false;
    bool sizeChanged = true;     // the host has not yet asked for the cells
    bool printWindow = false, printArg = false;
    // How the window's rows export as CSV (the print module's PRT_CSV_ bits:
    // hexadecimal numbers, blanks inside fields, comma separators).
    uint32_t exportOptions = 0;
    uint32_t tag = 0;
    uint32_t updateFlags = 0;
    uint32_t redrawNext = 0;
    int32_t page = 0;
    int32_t slot = 0;
    int32_t listPos = 0;
    int32_t serial = 0;
    WinCallbacks cb{};
    int32_t reqVisCols = 0, reqVisRows = 0;
    int32_t reqShownCols = -1, reqShownRows = -1;
    int32_t pixelX = -1, pixelY = -1;
    WinView view{};
    WinView savedViews[3]{};
    int32_t bufCols = 0, bufRows = 0;
    int32_t contentWidth = 0, contentHeight = 0;
    int32_t fixedCols = 0, fixedRows = 0;
    int32_t capCols = 0, capRows = 0;
    int32_t hdrCols = 0, hdrRows = 0;
    int32_t lifeState = WIN_LIFE_NONE; // a WinLifeState
    uint32_t createFlags = 0;
    int32_t visibleOnly = 0;
    int32_t iconNumber = 0;      // 255: the named icon iconName
    char iconName[32] = {};
    int32_t elementRows = 0;     // rows of the element area above the data
    uint32_t hostKind = 0;       // the two kind bytes announced to the host
    int32_t glueAllowed = 0;
    const uint16_t (*colourTable)[6] = nullptr; // 128 entries of six words
    bool colourTableChanged = false;
    int32_t gfxBytesPerCell = 0;
    uint32_t gfxKind = 0;        // plane mask of bitmap cells
    int32_t fontSize = 0;
    int32_t cellW = 1, cellH = 1;
    int32_t gfxCellW = 1, gfxCellH = 1;
    const void *mode = nullptr;
    WinRecord *parent = nullptr, *child = nullptr;
    const int32_t *tabStops = nullptr; // entries ending with -1
    const char *helpKey = "@(=)_nohelp";
    char name[64] = {};
    char headerCommand[4200] = {};
    // The window's context menu (a CmdEntry table; event 1 comes before it is
    // shown) and further items of it.
    struct CmdEntry *popupTable = nullptr;
    struct CmdEntry *popupExtra = nullptr;
    // The name of a user menu that extends the context menu (null: none).
    const char *popupMenuKey = nullptr;
    // The command list WinPOS handed over (its <header> text).
    std::string pendingCommands;
    bool hasPendingCommands = false;
    int32_t cmdPrefixLen = 0, cmdOptionsEnd = 0;

    // Cells: the buffer, the host's shadow (all -1 = unknown), the row words
    // OR-ed into each buffer row's attributes and the row words last sent per
    // view row (-1 = unknown).
    std::vector<uint32_t> cells, shadow, rowWords, rowWordsSent;
    uint32_t *body = nullptr;
    // Graphic planes: gfxBytesPerCell bytes per data cell (stride capCols),
    // one spare row above and below; the second plane holds what was sent.
    std::vector<uint8_t> gfxStore, gfxSentStore;
    uint8_t *gfx = nullptr, *gfxSent = nullptr;

    // What the screen update keeps per window beside the cells.
    int32_t stateCopy = -1;          // last state byte sent (op ',')
    int32_t markValue = 0, markCopy = 0;
    char markText[64] = {};
    // The text cursor (WIN_SetTextCursor) and what the host was sent of it
    // (view column, view row, shape; -1 nothing yet).
    int32_t textCursorCol = 0, textCursorRow = 0, textCursorShape = 0;
    int32_t textCursorCopy[3] = {-1, -1, -1};
    WinScrollBar hBar, vBar, hBarCopy{-3, 0, 0}, vBarCopy{-3, 0, 0};
    int32_t barStyle = -1, barStyleCopy = -2;
    bool skipBarsOnce = false;
    char caption[256] = {};
    bool captionChanged = false, captionOption = false;
    char statusText[256] = {};
    char statusTextCopy[256] = {};
    bool statusChanged = false, statusCopyValid = false;
    uint8_t indicators[3] = {};
    int32_t indicatorCopy = -1;

    // The window's own button bar: its input record (parse context and
    // slots), the change mark and the copy of what the host shows.
    struct CBF_InputRecord *inputRecord = nullptr;
    bool buttonBarChanged = false;
    uint8_t buttonCopy[WIN_BUTTON_SLOTS][WIN_BUTTON_COPY] = {};
    // The window's own button table (a dialog's button bar), sent before
    // the user's buttons; null: none.
    const struct CmdEntry *buttonTable = nullptr;
    // The host shows user button records (menu BUTTONS) for the window: a
    // menu change that drops them must send the empty list once.
    bool userButtonsShown = false;

    // Highlight and selection (owned by the highlight code).
    int32_t hlColFrom = -1, hlColTo = 0, hlRowFrom = 0, hlRowTo = 0;
    int32_t markState = 0;
    int32_t hlLineStyle = 0, hlLineEnable = 0, hlLineFrom = -1, hlLineTo = 0, hlLineRow = 0;
    bool hlLineImageValid = false;

    std::unique_ptr<uint8_t[]> privateData;
    size_t privateSize = 0;

    // Scroll-bar axes and the wheel acceleration level (0..3).
    WinScrollAxis hAxis, vAxis;
    int32_t wheelLevel = 0;
    // Column widths once the user moved a border (tabStops then points here).
    std::vector<int32_t> ownTabStops;
    // The window's element list (null: none) and the element of the last
    // element event.
    const struct ElementRecord *elements = nullptr;
    int32_t elementIndex = -1;
    // Element lists: the class mask that selects the window's records, the
    // mark that the list changed, whether the '1' records are still to be
    // sent, the host's element-state buffers (current and last sent, equal
    // size) and the running index of the break button (0xFFFF none).
    // Dialog windows: the definition shown (a held reference) and whether it
    // was the loaded program when the window opened.
    uint32_t elementMask = 0xFFFFFFFFu;
    bool elementsChanged = false;
    bool elementsToSend = false;
    std::vector<uint8_t> dlgStateCurrent, dlgStateSent;
    // Which records of the state stream an update collects again and which
    // changed since the last diff (owned by core/dialogs/dlg_transfer.cpp).
    std::shared_ptr<struct DlgStatePlan> dlgPlan;
    uint16_t breakButtonIndex = 0xFFFF;
    struct DialogDefinition *dialog = nullptr;
    bool dialogProgram = false;

    // The cell at buffer position (column, row).
    uint32_t &Cell(int col, int row) { return cells[size_t(row) * size_t(bufCols) + size_t(col)]; }
};

// The window list, front first, and the current window.
extern WinRecord *WIN_Current;

// Makes a window current for the guard's scope and puts the window that was
// current back when the scope ends, by return or by an error's unwind (a
// message raised while another window is current must not leave that one
// current for the next command). Taking the current window as it is
// (WinCurrentScope keep;) only restores it.
class WinCurrentScope {
public:
    WinCurrentScope() : saved_(WIN_Current) {}
    explicit WinCurrentScope(WinRecord *w) : saved_(WIN_Current) { WIN_Current = w; }
    ~WinCurrentScope() { WIN_Current = saved_; }
    WinCurrentScope(const WinCurrentScope &) = delete;
    WinCurrentScope &operator=(const WinCurrentScope &) = delete;
    // The window that was current when the guard was made.
    WinRecord *saved() const { return saved_; }

private:
    WinRecord *saved_;
};
// The list takes the given order of all n windows.
void WIN_SetListOrder(WinRecord *const *order, int n);
// Selects window page n (event 0x4100 + n, system menu).
void WIN_SelectPageEvent(int n);
int WIN_Count();
WinRecord *WIN_ListAt(int pos);
// The window in host slot n, or null.
WinRecord *WIN_BySlot(int slot);

// Creates a window record and makes it current; null when a reusable window
// for the same command existed and was brought to the front instead.
// Raises "#win_toomany" at WIN_MAX_WINDOWS windows.
WinRecord *WIN_Create(uint32_t flags, int fixedCols, int fixedRows, int hdrCols, int hdrRows,
                      size_t privateSize);
// Closes any window with the tag, then WIN_Create and sets the tag.
WinRecord *WIN_CreateWithTag(uint32_t flags, int fixedCols, int fixedRows, int hdrCols,
                             int hdrRows, size_t privateSize, uint32_t tag);
// Finishes opening the current window (size, position) and announces it.
void WIN_OpenWindow();
// Closes and frees a window.
void WIN_Close(WinRecord *w);
// Closes every window (program end and tests).
void WIN_CloseAll();
// Grows the buffer to hold dataCols x dataRows (at least doubling); 1, or 0
// when memory ran out.
int WIN_AllocBuffer(WinRecord *w, int dataCols, int dataRows);
void WIN_BringToFront(WinRecord *w);
void WIN_SortWindowList();
void WIN_PlaceBehindVisible(WinRecord *w);
void WIN_Minimise(WinRecord *w);
void WIN_RaiseAndShow(WinRecord *w);
void WIN_SetFontSize(WinRecord *w, int size);
WinRecord *WIN_FindReusableWindow(const char *text);
void WIN_SetHeaderCommand(WinRecord *w);
// Everything pending back to its reset value except the font size.
void WIN_ClearPendingOptions();
// Walks the window's tab entries and the pending tab list in step: -2 takes
// the next value, an entry >= 0 keeps its top four bits and takes the low 28
// bits of the next value, other negative entries are fixed.
void WIN_ApplyPendingTabs(WinRecord *w);
// The default window size (WinDEFaultSIZE) and the window a replacement
// (re-edited command) replaced last.
extern int WIN_DefaultCols, WIN_DefaultRows;
// The main window area in cells: the host's columns - 1 and its rows.
int WIN_MainAreaCols();
int WIN_MainAreaRows();
// The host shows windows inside the main frame (the frame-mode flag of the
// capability reply).
bool WIN_FrameMode();
// After the display connection was made again: every window, back to front,
// is announced again and sent in full.
void WIN_ResendAllWindows();
// Tick until which command-line typing holds window button bars back.
extern uint32_t WIN_ButtonBarHoldOff;
// Forgets what the host shows of the window, so its cells are sent in full.
void WIN_InvalidateShadow(WinRecord *w);
// The default buffer size (the screen size, set before each command).
void WIN_SetDefaultBufferSize(int cols, int rows);

// --- Text output ---------------------------------------------------------------
//
// Drawing code prints through the current text driver into the selected
// target: a region of the current window's cell buffer, one row of cells, or
// a plain character buffer. Coordinates are those of the region; writes
// outside the clip rectangle are dropped and the cursor still advances.

struct TextDriver {
    void (*putChar)(int ch);                            // character OR attribute
    void (*putCell)(uint32_t cell);                     // the cell as given
    int (*putString)(const char *text);                 // returns the new cursor column
    void (*putChars)(const char *text, int count);
    void (*putCells)(const uint32_t *cells, int count);
    void (*gotoXY)(int col, int row);
    void (*fillRect)(int right, int bottom, int left, int top, uint32_t cell);
    int mode;                                           // 0 cell buffer, 10 characters
};

struct TextOutState {
    int32_t cursorCol = 0, cursorRow = 0;
    int32_t clipTop = 0, clipLeft = 0, clipBottom = 0, clipRight = -1;
    uint32_t *targetCells = nullptr;
    int32_t targetWidth = 0;
    char *targetChars = nullptr;
    uint32_t attr = 0;
    uint32_t *rowPtr = nullptr;
    int32_t rowLeft = 1, rowRight = 0;
    TextDriver driver{};
};
extern TextOutState WIN_Out;
// Output regions of the current window.
enum : int {
    WIN_REGION_BUFFER = 0,
    WIN_REGION_HEADER = 1,
    WIN_REGION_ROWHEAD = 2,
    WIN_REGION_DATA = 3,
};
// Mode word -1: the next selection installs a driver.
void WIN_ResetTextOutput();
void WIN_SelectCellBufferOutput(uint32_t *cells, int width);
void WIN_SelectCharBufferOutput(char *chars, int width);
void WIN_SelectRegion(int region);
inline void WIN_GotoXY(int col, int row) { WIN_Out.driver.gotoXY(col, row); }
inline void WIN_PutChar(int ch) { WIN_Out.driver.putChar(ch); }
inline void WIN_PutCell(uint32_t cell) { WIN_Out.driver.putCell(cell); }
inline int WIN_PutString(const char *text) { return WIN_Out.driver.putString(text); }
inline void WIN_PutChars(const char *text, int n) { WIN_Out.driver.putChars(text, n); }
inline void WIN_PutCells(const uint32_t *cells, int n) { WIN_Out.driver.putCells(cells, n); }
inline void WIN_FillRect(int right, int bottom, int left, int top, uint32_t cell)
{
    WIN_Out.driver.fillRect(right, bottom, left, top, cell);
}
inline void WIN_SetAttr(uint32_t attr) { WIN_Out.attr = attr; }
void WIN_PrintUDec(uint32_t v);
void WIN_PrintDec(int32_t v);
void WIN_PrintUDec64(uint64_t v);
void WIN_PrintDec64(int64_t v);
void WIN_PrintUDec10(uint32_t v);
void WIN_PrintUDec5(uint32_t v);
void WIN_PrintUDec6(uint32_t v);
void WIN_PrintSDec6(int32_t v);
void WIN_PrintDecimalCentered(uint32_t v);
void WIN_PrintTwoDigits(uint32_t v);
void WIN_PrintThreeDigits(uint32_t v);
void WIN_PrintFiveDigits(uint32_t v);
void WIN_PrintHex(uint64_t v);
void WIN_PrintHex0x(uint64_t v);
void WIN_PrintHex16(uint32_t v);
void WIN_PrintHex32(uint32_t v);
void WIN_PrintHex64(uint64_t v);
void WIN_PrintBinaryByte(uint32_t v);
void WIN_PrintBinary(uint64_t v);
void WIN_PrintDecMark(int32_t v);
// The last 8 characters of the 10-wide form, then the mark: 9 characters.
void WIN_PrintUDec8Mark(uint32_t v);
void WIN_PrintDecimalMark();
void WIN_PrintTimeShort(int64_t ticks);
void WIN_PrintTimeLong(int64_t ticks);
void WIN_PrintTimeTrimmed(int64_t ticks);
// n characters (at most 4096) through the display translation; the
// attribute grows by step after each character.
void WIN_PrintTranslated(const uint8_t *text, int n, uint32_t attribute, uint32_t step);
// A cell of a tabular window's column (tab entry gives the width).
void WIN_PrintColumnCell(WinRecord *w, const char *text, int column);
void WIN_PrintColumnText(WinRecord *w, const char *text, int column);
// Refuses the reserved window names (WinTOP, TOP) with "##CBF_INVVAL".
void WIN_RejectReservedName(const char *name);
// At most n characters of the text, then blanks up to n.
void WIN_PrintPadded(const char *text, int n);
// Formatted text; a line feed clears the rest of the row and goes to the next.
void WIN_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void WIN_PadToColumn(int col);
void WIN_PadToTabStop();
void WIN_ClearToEol(uint32_t cell);
void WIN_ClearBelowCursor();
void WIN_FillCells(uint32_t *cells, uint32_t value, int n);
void WIN_PrintSeparator();
void WIN_FillRowsWithTemplate(const char *text);
// The tab width of WIN_PadToTabStop (8).
extern int WIN_TabWidth;

// --- Display host geometry --------------------------------------------------

// Resets the text-output screen area to the screen size.
void WIN_ResetScreenArea();
// A screen-size event: new columns and lines from the pixel size.
void WIN_SetScreenGeometry(int pixelWidth, int pixelHeight);
// The current window page.
int WIN_CurrentPage();
// Clears every global reference to a window that is being closed.
void WIN_ForgetWindow(WinRecord *w);
// Prints and closes the windows opened under WinPrint (the commit of a
// command line; silent: no status text).
void WIN_ServePrintWindows(bool silent);
// The print actions of the window system menu: -2 the visible part, -10
// all of the window, -6 and -11 the same to the clipboard; others nothing.
void WIN_PrintFromSystemMenu(WinRecord *w, int action);
// The host lost a cell rectangle of a window (event 0x6201).
void WIN_ApplyLostRect(int slot, int right, int bottom, int left, int top);
// Multi-byte characters are shown (character-set option).
bool WIN_CharsetMultiByte();

// --- Highlight, selection and tooltips ---------------------------------------

// Bits a highlight toggles in the cells it covers: the line's two styles
// switch the colour to its highlighted form (bit 16 is the ninth colour bit
// of the highlight palette), the rectangle toggles bit 8.
constexpr uint32_t WIN_HIGHLIGHT_BAR = 0x10000;
constexpr uint32_t WIN_HIGHLIGHT_BAR_ALT = 0x10100;
constexpr uint32_t WIN_HIGHLIGHT_RECT = 0x100;

struct WinSelection {
    WinRecord *window = nullptr;     // the window whose span is selected
    WinRecord *owner = nullptr;      // the window whose handler the update calls
    int32_t rowFrom = WIN_NONE, rowTo = WIN_NONE;
    int32_t colFrom = WIN_NONE, colTo = WIN_NONE;
    int mode = 0;                    // bit 0 buffer columns, bit 1 buffer rows
    int pointerMode = 0;             // the pointer-location mode
    int pointerCol = 0, pointerRow = 0;
    void (*handler)(WinRecord *w) = nullptr;
};
extern WinSelection WIN_Selection;

void WIN_ToggleBarAttr(WinRecord *w, int row, int from, int to);
void WIN_ToggleBarAttrAlt(WinRecord *w, int row, int from, int to);
void WIN_InvertCellRange(WinRecord *w, int row, int from, int to);
int WIN_TakeSelection(WinRecord *w);
void WIN_SetSelection(WinRecord *w, int colFrom, int colTo, int row);
void WIN_SetCharSelection(WinRecord *w, int colFrom, int colTo, int row);
void WIN_SetSelectionRange(WinRecord *w, int colFrom, int colTo, int rowFrom, int rowTo);
void WIN_SelectWholeRows(WinRecord *w);
void WIN_ClearHighlight(WinRecord *w);
void WIN_SetHighlight(WinRecord *w, int colFrom, int colTo, int row);
int WIN_HighlightContainsPointer(WinRecord *w);
void WIN_ClearAllMarks();
void WIN_ClearMarksOfKind(uint32_t tag);
void WIN_SetHighlightLine(WinRecord *w, int from, int to, int row, int enable, int level, int style);
void WIN_ClearHighlightLine();
void WIN_ClearPriorityHighlight();
// Paints the highlight line and rectangle; painting twice restores the cells.
void WIN_PaintHighlight(WinRecord *w);
// The text cursor of a window, at a content column and row: a block
// (shape 282, the window is active), an underline (26, it is not) or none
// (0). The screen update sends it when it changed or the view moved; the
// host draws it over the cells while the cell lies in the data area.
constexpr int WIN_TEXT_CURSOR_NONE = 0;
constexpr int WIN_TEXT_CURSOR_UNDERLINE = 26;
constexpr int WIN_TEXT_CURSOR_BLOCK = 282;
void WIN_SetTextCursor(WinRecord *w, int column, int row, int shape);
// Calls the selection owner's status-line callback (screen update).
void WIN_CallSelectionHandler();
void WIN_ForgetSelectionWindow(WinRecord *w);
// Defines the tooltip the next screen update sends (text at most 4096).
void WIN_SetTooltip(WinRecord *w, const char *text, int kind, int left, int top, int right, int bottom);
void WIN_ClearTooltip();

// --- Character set -----------------------------------------------------------

// Display character options (SETUP): bit 0 strip bit 7, 1 printable ASCII
// only, 2 blank, 3 DBCS, 4 EUC-JP, 5 PC set, 6 UTF-8, 7 swap, 8 hexadecimal.
extern uint8_t WIN_DisplayTranslation[256];
extern uint32_t WIN_DisplayCharOptions;
// Rebuilds the translation table; tells the host the character mode.
void WIN_SetDisplayCharset(uint32_t options, bool tellHost = true);
bool WIN_CharsetBlank();
void WIN_EucToShiftJis(uint8_t *text, int n);
int WIN_Utf8Length(const uint8_t *text, int n);
// The PC character set's mapping of line-drawing bytes to frame glyphs.
extern const std::array<uint8_t, 256> WIN_PcCharTable;

// --- Window frame ------------------------------------------------------------

// Update flags every window gets at the next poll.
extern uint32_t WIN_PendingGlobalFlags;
// A window asked for a full redraw at the last poll.
extern bool WIN_SomethingToDraw;
void WIN_PollAllWindows();
// The header row: the command that opened the window, then its header callback.
void WIN_DrawHeaderLine();
// Clears the data area below the content and redraws the left header rows.
void WIN_ClearRestOfWindow();
void WIN_FillHeaderRows();
// Paints the buffer outside the visible window with the background cell.
void WIN_FillUnusedArea();
void WIN_DrawTitledBox(int right, int bottom, int left, int top, const char *title);
// A one-line message as the current window's whole content.
void WIN_ShowWindowMessage(const char *text);
bool WIN_CurrentIsFrozen();

// --- Text list ---------------------------------------------------------------

// Starts collecting lines (at most 255 characters each).
void WIN_TextListBegin();
// Ends a line being collected, then stores the text as one line; returns the
// used size.
size_t WIN_TextListAddLine(const char *text);
// Formats into the line being collected; a line feed ends the line.
int WIN_TextListPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Opens the read-only window of the lines; null when an equal one existed.
WinRecord *WIN_TextListShow();
// The ZERO window (the ZERO command without a time); null when an equal one
// was brought to the front.
WinRecord *WIN_OpenZeroWindow();
// Selects the run of cells whose masked bits equal those under the pointer;
// returns the cell's bits 16 and above, 0 when none of the mask is set.
int WIN_SelectCellsByMask(WinRecord *w, uint32_t mask);
int WIN_SelectFieldAtMouse(WinRecord *w);

// --- Input dispatch ------------------------------------------------------------

// Size of the input, drop and selection text buffers, and of the find texts.
constexpr int WIN_TEXT_BUFFER = 4200;
constexpr int WIN_FIND_TEXT = 256;
// Text of the last window text, input-line, dialog or fatal-text event.
extern char WIN_InputText[WIN_TEXT_BUFFER];
// Text of the last drop (and the drag text of a press on a selection).
extern char WIN_DropText[WIN_TEXT_BUFFER];
extern char WIN_FindText[WIN_FIND_TEXT];
extern char WIN_ReplaceText[WIN_FIND_TEXT];
// The selection text taken for the clipboard or a drag.
extern char WIN_SelectionText[WIN_TEXT_BUFFER];
// Set by every dispatched event other than "no event".
extern bool WIN_UserInputSeen;
// Kind of the last command-line event.
extern int WIN_LastCommandKind;
// Counted up whenever the host reported the window order.
extern uint32_t WIN_OrderGeneration;
// The window of the last text drop.
extern WinRecord *WIN_DropTarget;
// Placement of the main frame and command window (event 0x621A).
struct WinFramePlacement {
    int state = 0;
    int values[4] = {};
};
extern WinFramePlacement WIN_FramePlacement;
// Runs a script text of the core's own table as an anonymous script; set by
// the script engine (null: such events are ignored).
extern int (*WIN_RunScriptTextHook)(const char *text, int start, int length);
// Script texts the host may ask to run (event 0x6225): the event carries a
// handle into this table, never an address.
uint64_t WIN_RegisterScriptText(const char *text);
void WIN_ReleaseScriptText(uint64_t handle);
// The text of a handle; null for a handle that names no registered text.
const std::string *WIN_FindScriptText(uint64_t handle);
// Copies an n-byte text packed two bytes a word (low byte first) and ends it.
void WIN_UnpackEventString(char *target, const uint16_t *words, int n);
// Runs a command line in the current window's command mode; 0 without a
// window or when the line is too long.
int WIN_ExecInWindowMode(const char *text);
// Gives the window a button bar of the table's button rows (any number of
// tables; the window takes no typed input through it).
void WIN_AttachButtonBar(WinRecord *w, struct CmdEntry *table);
// True when item `item` of event 0x620A is the window's own STOP button:
// the break flag is set as the event arrives, before it is dispatched.
bool WIN_IsStopButton(int slot, int item);
// Window changes the host reports, applied on arrival.
void WIN_ApplyClientResize(int slot, int cols, int rows);
void WIN_ApplyUserResize(int slot, int cols, int rows);
void WIN_ApplyWindowMove(int slot, int x, int y);

// --- Mouse and scroll bars ------------------------------------------------------

// Where the pointer is: pixels, the cell relative to the data area (negative
// in the headers) with the pixel offsets inside it, the content position, the
// outside flags (bit 0 left of the data area, bit 1 above it), whether it is
// inside the data area and the cell under it.
struct WinPointer {
    int pixelX = 0, pixelY = 0;
    int col = 0, row = 0, offsetX = 0, offsetY = 0;
    int contentCol = 0, contentRow = 0;
    int outside = 0;
    bool inside = false;
    uint32_t cell = 0;
};
extern WinPointer WIN_Pointer;
// Press, drag and focus state of the mouse handler.
struct WinMouseState {
    int pressX = 0, pressY = 0;
    uint32_t pressDeadline = 0;      // tick, 0 none
    bool dragCandidate = false;
    bool headerDrag = false;
    bool dragSelect = false;
    bool dropData = false;
    WinRecord *focused = nullptr;
};
extern WinMouseState WIN_Mouse;
// Pending scroll for the window's scroll callback: deltas in cells and the
// mode word (-2 arrows and pages, -1 wheel and unscaled thumbs, else the
// thumb position shifted back by the scale shift).
extern int32_t WIN_PanDX, WIN_PanDY, WIN_PanMode;
// Fills WIN_Pointer for the current window from the text-output cursor.
void WIN_LocatePointer();
// The pointer at a pixel position of the window: the cell (header columns
// and rows subtracted) with the pixel remainders, located in the window.
void WIN_PointAtPixel(WinRecord *w, int x, int y);
// A click at a pixel / cell position of the window; 1 when it lay in the
// fixed columns and code 104 was not taken.
int WIN_ClickAtPixel(WinRecord *w, int x, int y);
int WIN_ClickAtCell(WinRecord *w, int column, int row);
// Mouse action or window key (event 0x620B).
void WIN_HandleMouse(int slot, int action, int x, int y);
// Scroll-bar action (event 0x6204).
void WIN_ScrollBarEvent(int slot, int code, int value);
// The default scroll callback: applies the pending deltas, clamped to the
// content; 2 when it scrolled vertically, else 1.
int WIN_ApplyScrollDelta(WinRecord *w);
// Scroll bars of the current window from (total, position, visible).
void WIN_SetHScrollBar(int64_t total, int64_t position, int64_t visible);
void WIN_SetVScrollBar(int64_t total, int64_t position, int64_t visible);
void WIN_UpdateHScrollBar();
void WIN_UpdateVScrollBar();
// which 1: shown header columns, 2: shown header rows.
void WIN_SetHeaderSplit(int slot, int which, int value);
// A table column border moved to position (cells, view relative).
void WIN_SetColumnWidth(int slot, int column, int position);
// Window system-menu action (event 0x6208).
void WIN_SystemMenuAction(int slot, int action);
void WIN_SaveView();
void WIN_RestoreView();
void WIN_RestoreOpenedView(WinRecord *w);
void WIN_RestoreSelectionView(WinRecord *w);

// --- Selection text, lookup by tag, command-line prefill -----------------------

// The selection (or the highlight rectangle) of the window as text; returns
// its length. A text that does not fit ends early with a warning.
int WIN_CopySelectionText(WinRecord *w, int size, char *buffer);
int WIN_SelectionToText(WinRecord *w);
// Sends the selection text to the host clipboard when the window holds it.
void WIN_CopySelectionOf(WinRecord *w);
// The text the next screen update sends as the drop string (op 19).
void WIN_SetDropString(WinRecord *w, const char *text);
const char *WIN_DropStringText();
void WIN_StartDragAndClear(int mode, const char *text);
// A question box of the host with a help topic (null: none) that its Help
// button opens while the question waits.
void WIN_AskViaHostDialog(const char *text, void (*answer)(int), int kind, const char *helpKey = nullptr);
WinRecord *WIN_FindByTag(uint32_t tag);
int WIN_SelectByTag(uint32_t tag);
void WIN_ForEachWithTag(uint32_t tag, int (*function)(WinRecord *w, int index));
bool WIN_ForEachWindowUntil(bool (*function)(WinRecord *w, int index, void *argument), void *argument);
void WIN_FlagWindowsWithTag(uint32_t tag, uint32_t flags);
bool WIN_PrefillActive();
// A window replacement is pending: the command line re-edits a window's
// command and the next window takes that window's place.
bool WIN_OverlayPending();
// The window a pending replacement replaces (null: none).
WinRecord *WIN_OverlayTarget();
void WIN_CancelOverlay();
// Ends a pending replacement; the window it was to replace is redrawn.
void WIN_EndOverlay();
// The completion hook of a re-edited window's command: the window that took
// the edited one's place becomes current, the replacement ends.
void WIN_FinishReplacement();
// The window that took a replaced window's place last (null: none).
WinRecord *WIN_ReplacementWindow();
// Notes w as the window that took a replaced window's place.
void WIN_NoteReplacement(WinRecord *w);
int WIN_PrefillCommandLine(const char *prefix, const char *text, int cursor);
int WIN_RestoreCommandLine();
// Called once when a window takes a re-edited window's place, with the new
// window and the one it replaces (before that one closes).
using WinReplacementHook = void (*)(WinRecord *replacement, WinRecord *replaced);
// Re-edits the current window's command on the command line; the next
// window opened takes its place, and the hook (null: none) is told.
void WIN_PrefillFromWindow(int cursor, WinReplacementHook hook = nullptr);
// The replacement hook, cleared as it is taken (null: none).
WinReplacementHook WIN_TakeReplacementHook();
void WIN_ForgetPrefillOwner(WinRecord *w);
// The window's input line becomes the input owner and is parsed again.
void WIN_CallInputOwner(WinRecord *w);
// Empties prefill, drop string, clipboard copy and dialog answer (start-up).
void WIN_ResetPrefill();

// --- Element lists -----------------------------------------------------------------

struct ElementRecord;
// Class mask of the current layout pass, and the running right edge and
// bottom row of the last element laid out (they carry over between lists).
extern uint32_t WIN_ElementClassMask;
extern int32_t WIN_ElementRight, WIN_ElementBottom;
// Lays out and draws an item list at the output cursor (the dialog walk
// over item records, DlgWalk::items).
void WIN_DrawItemList(const ElementRecord *list);
// Draws an item list into the current window's data region from its
// origin; a full redraw clears the region first and sets both scroll bars.
// The mode is kept in WIN_ItemDrawMode for the item painters.
void WIN_DrawItemListWindow(const ElementRecord *list, int mode);
extern int WIN_ItemDrawMode;
const ElementRecord *WIN_ElementAtIndex(WinRecord *w, int index);
// Shows the list in the window; from protocol 51 on the host gets its
// element records at the next draw.
void WIN_SetHostElements(WinRecord *w, const ElementRecord *list, uint32_t mask);
// Content size from the dialog walk's extent (DLG_ComputeExtent): the
// right-most column and bottom-most row + 1, fine units turned into cells
// first; 13 x 1 for an empty list.
void WIN_MeasureElements(WinRecord *w);
// Runs an element's action under an error trap with the window current.
int WIN_RunElementAction(WinRecord *w, const ElementRecord *e);
// Event 103 of an element-list window: the action of the element last
// reported by the host; 1 when taken.
int WIN_HandleElementClick(WinRecord *w, int event);
// Shows the window of a fixed element list whose values are read when
// drawn: redrawn at every poll, element clicks run their actions. One
// window per list: an open one comes to the front (and is returned).
// Null when no window could be made.
WinRecord *WIN_ShowElementListWindow(uint32_t flags, int fixedRows, const ElementRecord *list);
// The element's help key, or that of the command entry it is bound to.
const char *WIN_ElementHelpKey(const ElementRecord *e);
// Element drawers (style 1 framed, 0 plain), at the output cursor.
void WIN_DrawElemRangeBar(const ElementRecord *e, int style);
void WIN_DrawElemButton(const ElementRecord *e, int style);
void WIN_DrawElemCmdLabel(const ElementRecord *e, int style);
void WIN_DrawElemField(const ElementRecord *e, int style);
void WIN_DrawElemCheckbox(const ElementRecord *e, int style);
void WIN_DrawElemChoosebox(const ElementRecord *e, int style);
void WIN_DrawElemText(const ElementRecord *e, int style);
void WIN_DrawElemIconText(const ElementRecord *e, int style);

// --- Window-manager helpers ------------------------------------------------------

// The horizontal / vertical part of the default scroll callback's limiting
// of the pending deltas, for the current window; nothing is added.
void WIN_ClampHScroll();
void WIN_ClampVScroll();
// Sets (once) or clears the current window's scrolled-away mark.
void WIN_MarkScrolled();
void WIN_ClearScrolled();
// The pointer position in the window's graphic units.
int WIN_PointerGraphX(const WinRecord *w);
int WIN_PointerGraphY(const WinRecord *w);
// The action of the element under the pointer (field identifier set): its
// value callback's answer, else 0; the masked form only inside the data
// area, and it ends a pending drag.
int WIN_RunElemActionAtPointer(const ElementRecord *list);
int WIN_RunElemActionAtPointerMasked(const ElementRecord *list, uint32_t mask);
void WIN_CloseCurrentWindow();
// Fills an include entry with a table of the window names (slot as the
// argument), optionally with "_ok_" in front; the number of windows. With
// none, or when the entry is no include entry, the entry is switched off.
int WIN_BuildWindowKeywordTable(struct CmdEntry *placeholder, bool withDefault, bool remember, bool allPages);
// The table noted by the last build with remember.
struct CmdEntry *WIN_WindowKeywordTable();
// The operating-system driver's date text, such as "Sat Dec 19 12:22:37 2026"
// (at most 25 characters; empty when the reply holds none).
void WIN_GetDateTimeText(char *buffer);
void WIN_GetInstanceId(char *buffer, size_t size);

// --- Window pages ------------------------------------------------------------------
//
// Every window belongs to one page; only the current page's windows are
// shown. A page keeps the command mode, prompt and command-line text that
// were active when the user left it.

constexpr int WIN_MAX_PAGES = 22;
constexpr int WIN_PAGE_NAME_MAX = 63;
struct WinPage {
    const void *mode = nullptr;   // the DeviceModule active on the page
    char prompt[257] = {};
    char commandLine[257] = {};
    char name[WIN_PAGE_NAME_MAX + 1] = {};
    uint32_t pageFlags = 0;       // bit 0: expanded in the page list
};
int WIN_PageCount();
// Page n (0 .. WIN_PageCount() - 1), or null.
WinPage *WIN_PageAt(int n);
// Counted up on every change the page list shows.
uint32_t WIN_PageListChanges();
void WIN_NotePageListChange();
// Appends a page named "P" and three digits; nothing at WIN_MAX_PAGES.
void WIN_CreatePage();
// Exact name comparison; -1 when no page has the name.
int WIN_FindPage(const char *name);
void WIN_RenamePage(int n, const char *name);
// Switches to page n; with save the old page keeps the command context and
// the new one's is restored, and the host shows and hides the windows.
void WIN_SelectPage(int n, bool save);
// The lowest page above the current one that holds windows, else the
// lowest that holds windows, else page 0.
void WIN_SelectNextPage(bool save);
// Deletes page n and closes its windows (WinResist windows move to page 0).
void WIN_DeletePage(int n);
// One page "P000", current; the windows are not touched.
void WIN_ResetPages();
// The store callbacks of the page's windows, back to front.
void WIN_StorePageWindows(int page);
// The "Pages" menu: heading, one entry per page, separator, three commands.
struct CmdEntry *WIN_PagesMenu();
// Handler of a page entry of the "Pages" menu.
void WIN_MenuSelectPage(uint64_t index);
// The Win table: the Win prefixes and window commands, WinPAGE below it.
extern struct CmdEntry WIN_CommandTable[];
// Handler of WinFIND.
void WIN_CmdFind(uint64_t);
// WinPOS asks the host for the frame placement again at its next percentage
// (WinCLEAR, WinPAGE.RESet).
void WIN_ForgetFramePlacement();
// The sub-commands of WinPAGE (select, the default, Create, Delete, REName,
// List, RESet).
extern struct CmdEntry WIN_PageTable[];
// The page list window's ShowAlways option is set.
bool WIN_PageListShowsAll(const WinRecord *w);
// The page list window (WinPAGE.List); showAlways lists every page's windows.
WinRecord *WIN_OpenPageList(bool showAlways);

// --- Window arguments and the find request ----------------------------------------

// The window argument of a window command. Flags: 0x2000 a missing name,
// WinTOP or TOP means the topmost window ("#com_nowindow" without one);
// 0x20 options may follow; 0x4000 only windows of the current page.
WinRecord *WIN_ParseWindowArgument(uint32_t flags);
// Reads a window word (at most 63 characters) and looks it up in the table:
// 64 found (its handler selected the window), 4096 an option (flag 32),
// 32768 empty, 0x20000000 not found when quiet, else
// "##FCT_WINDOWNAMENOTFOUND" with the word as message parameter 0.
int WIN_ParseWindowName(struct CmdEntry *table, uint32_t flags, bool quiet);
// Handler of a named-window keyword: the slot becomes the selected window.
void WIN_SelectWindowEntry(uint64_t slot);
// The slot of the last selected window, -1 none.
int WIN_SelectedWindowSlot();
// One position or size argument of WinPOS-like commands: the value type bit
// (Hex, Integer, Float when allowed, Empty), or -1 for a percentage (its
// number in PAR_Result.value.i); a following ',' is skipped.
int WIN_ParsePositionArg(const char *placeholder, bool percent, bool floatOk);
// Lines of the page list window: pages + 1 plus the windows of the pages
// shown expanded.
int WPAGE_CountListLines(const WinRecord *w);

// The state of the last window search.
struct WinSearchState {
    int matches = 0;
    int32_t mode = 0;
    int direction = 0;            // 0 forward, else backward
    bool caseSensitive = false;
    bool found = false;
    uint8_t collate[256] = {};    // identity, or the upper-case mapping
    char text[WIN_FIND_TEXT + 1] = {};
    int32_t lineLimit = WIN_NONE; // rows searched at most (WIN_NONE: unlimited)
    int32_t startLine = 0;        // first line of a range, 0 none
};
const WinSearchState &WIN_Search();
// The host's find request on the current window (event 0x6213): either
// reports the last result or searches.
void WIN_FindRequest(int direction, bool caseSensitive, bool reportOnly, int result);
// Searches the current search text in what the window draws, scrolling it
// on page by page; the match becomes the selection. Shows the result on the
// message line; a break or a miss restores the view.
bool WIN_FindInWindow(WinRecord *w);
// Ends a search of the window: a match (content column, view row of the
// data area) becomes the selection and is shown, a miss or a break restores
// the view saved when the search began (WIN_SaveView); the result goes to
// the message line. Windows that search themselves (event 31) end with it.
enum : int { WIN_FIND_FOUND = 0, WIN_FIND_NOT_FOUND = 1, WIN_FIND_BREAK = 2 };
void WIN_FindFinish(WinRecord *w, int outcome, int contentCol, int matchRow);
// The last search: text (a buffer of WIN_FIND_TEXT + 1 bytes), its length,
// 1 backward, 1 when case is folded, the line limit; each may be null.
void WIN_GetFindState(char *text, int *length, int *backward, int *caseFolding, int *lineLimit);
// A window kind that searches only its visible columns calls this with 0 in
// its event-31 handler.
void WIN_SetFindWholeWidth(int flag);
// The searched text in double quotes, " not" when it was not found, " found."
void WIN_ShowFindResult(bool found);
