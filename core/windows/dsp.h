// DSP_: the core side of the display protocol: packets to the host's screen
// driver, screen updates and host synchronisation.
//
// A display packet is a driver request to row 0 with function code 0x23 ('#')
// holding ops one after another; op 13 (answer wanted) or 14 (no answer)
// closes it. The reply may carry input event words.
// Sources: charset.cpp, display.cpp, display_dialog.cpp, display_encoder.cpp,
// host_requests.cpp, screen_image.cpp, screen_update.cpp, win_msgline.cpp,
// window_cells.cpp, window_commands.cpp, window_host.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Driver rows and codes of the display protocol.
constexpr uint8_t DSP_OS_ROW = 0;
constexpr uint8_t DSP_SCREEN_ROW = 4;
constexpr uint8_t DSP_PACKET_CODE = 0x23;
constexpr uint8_t DSP_OP_END_ANSWER = 13;
constexpr uint8_t DSP_OP_END = 14;
constexpr uint8_t DSP_OP_RESET = '&';
// Capacity of the capability query's reply.
constexpr int DSP_CAPABILITY_REPLY = 512;

// Host protocol version from the capability query (0 until answered).
extern int DSP_HostProtocolVersion;
// The answer of a host dialog nobody can see: no button, no file written.
constexpr int DSP_DIALOG_CANCELLED = 0;
// The answer of a question box (kinds 3 and 6) whose Help button or F1 was
// pressed: the box's help topic opens and the same question is asked again.
constexpr int DSP_DIALOG_HELP = 4;
// Screen size in cells.
extern int DSP_ScreenColumns;
extern int DSP_ScreenLines;
// Tick of the last screen update.
extern uint32_t DSP_LastUpdateTick;
// Set by code that wants the screen updated at once.
extern bool DSP_ScreenUpdatePending;
// A host window event arrived since the last screen update.
extern bool DSP_WindowChangePending;
// Display start-up ran: packets reach a host.
extern bool DSP_DisplayStarted;

// The capability query and the derived geometry.
void DSP_InitDisplay();
// Sends the display reset op in a packet of its own.
void DSP_ResetDisplay();
// Exchanges one empty packet so the host delivers events it holds back.
void DSP_Sync();
// Waits until the host has caught up (at most 100 rounds).
void DSP_SyncWithHost();
// Takes a packet's reply in: its event words go to the queue.
void DSP_ReceiveReply(const uint8_t *reply);
// Sends what changed on the screen.
void DSP_SendScreenUpdate();
// Redraws the status line (0 = only when changed).
void DSP_UpdateStatusLine(int force);
// Shows the busy cursor.
void DSP_ShowBusyCursor();

// --- Used by the command interpreter ---------------------------------------

// Sends the command line's prompt, text and cursor to the host's command-line control.
void DSP_SetCommandLine(const char *prompt, const char *text, int cursor);
// Number of command-line updates sent.
uint32_t DSP_CommandLineUpdates();

// --- Packets, ops and the cell stream ----------------------------------------
//
// Packet as composed in the request buffer:
//   +0 u16 length   bytes after this field
//   +2 u8  0        driver row ("operating system", forwards to the screen)
//   +3 u8  0x23     '#'
//   +4 ...          op byte, payload, op byte, payload, ...
//
// Numbers: N255 = one byte below 255, else 255 and a u16 (little-endian).
// Cell stream (ops 31 and 37):
//   5..255     a character at the current position (text attributes)
//   0 c        the character c (0..4)
//   1 a        attribute: colour byte a (a != 247)
//   1 247 c e  attribute: colour c, extended byte e (upper bits kept)
//   1 247 247 c e b2 b3   attribute: the whole 32-bit value
//   2 col row  position (N255 each)
//   3 n c      the character (or graphic element) c, n times in all (N255)
//   4          end of the stream
// Under a colour of 240 or more the characters are graphic elements.

struct WinRecord;

// Packet size limit and the reserves kept before each unit of output.
constexpr int DSP_PACKET_LIMIT = 16384;
constexpr int DSP_CELL_RESERVE = 1200;
constexpr int DSP_DIALOG_RESERVE = 100;

// The display ops the core writes.
enum DisplayOp : uint8_t {
    DSP_OP_CURSOR = 8,
    DSP_OP_FRAME = 17,
    DSP_OP_DROP = 19,
    DSP_OP_STATUS = 21,
    DSP_OP_HOST_DIALOG = 22,
    DSP_OP_OPEN = 30,
    DSP_OP_CELLS = 31,
    DSP_OP_SOFTKEYS = ' ',
    DSP_OP_SCROLL = '!',
    DSP_OP_SPLIT = '"',
    DSP_OP_CLOSE = '#',
    DSP_OP_COMMAND_LINE = '$',
    DSP_OP_MESSAGE_ROW = '%',
    DSP_OP_ELEMENTS = '\'',
    DSP_OP_STATE = ',',
    DSP_OP_BUTTON_BAR = '-',
    DSP_OP_SHOW = '/',
    DSP_OP_ATTENTION = '<',
    DSP_OP_PROGRESS = '=',
    DSP_OP_SEPARATORS = '>',
    DSP_OP_RECENT = 'B',
    DSP_OP_COLOURS = 'C',
    DSP_OP_TOOLTIP = 'D',
    DSP_OP_MARK = 'M',
};

// Cell stream codes.
enum : uint8_t {
    DSP_CS_ESCAPE = 0,
    DSP_CS_ATTR = 1,
    DSP_CS_POS = 2,
    DSP_CS_REPEAT = 3,
    DSP_CS_END = 4,
    DSP_CS_LONG = 247,
};

// Encoder state shared by every packet builder.
struct DspEncoder {
    uint8_t *buf = nullptr;      // the request buffer
    int pos = 0;                 // next free byte
    int start = 2;               // first byte after the length field
    int64_t lastAttr = -1;       // -1 none
    int lastChar = -1;           // -1 none
    int repeats = 0;             // further occurrences not yet written
    int runStart = 0;            // where the last literal character began
    int col = 0, row = -10;      // where the next cell lands; row -10 unknown
    bool extMode = false;
    int windowNo = 0;
    int windowOpStart = 0;       // 0 after a continuation
    int elemStart = -1;          // last graphic element, -1 none
    int posCodeStart = -1, posCodeEnd = -1;
    bool flushed = false;        // a continuation packet was started
};
extern DspEncoder DSP_Enc;

// Cell sizes (normal, small, large) reported by the host.
extern int DSP_CellWidth[3];
extern int DSP_CellHeight[3];
// Host character table: non-zero entries are drawn specially by the host.
extern uint8_t DSP_HostCharTable[256];
extern bool DSP_HostMarksChars;
// Packets sent since start (for benchmarks and tests).
extern uint64_t DSP_PacketsSent;
extern uint64_t DSP_BytesSent;

void DSP_ResetEncoderState();
// Starts a packet: 0, '#'.
void DSP_BeginPacket();
// Bytes written since the packet start.
inline int DSP_PacketBytes() { return DSP_Enc.pos - DSP_Enc.start; }
void DSP_PutByte(uint8_t b);
void DSP_PutU16(uint16_t v);
void DSP_PutU32(uint32_t v);
void DSP_PutN255(uint32_t v);
// A zero-terminated text, cut so that at most max characters and room for
// the terminator and the reserve stay inside the packet.
void DSP_PutText(const char *text, int max = 4096);
// Writes the length field and sends the packet (no end op added).
void DSP_SendCurrentPacket();
// Adds end op 13 (answer wanted) and sends.
void DSP_EndAndSend(uint8_t endOp = DSP_OP_END_ANSWER);
void DSP_PutChar(int ch);
void DSP_FlushRun();
void DSP_SetAttr(uint32_t value);
void DSP_PutAttrByte(uint32_t value);
void DSP_PutPosition(int col, int row);
void DSP_RepeatGraphicElem();
void DSP_EncodeGraphicElem(const uint8_t *record);
void DSP_EncodeBitmapCell(const WinRecord *w, const uint8_t *cell, uint32_t planeMask);
// Mid-stream continuation of a window's op 31 in a new packet.
void DSP_FlushPacket();
// Flushes when the cell reserve would not fit any more.
void DSP_FlushIfFull();
uint64_t DSP_ReplyHandler(uint8_t *reply);

// --- Window content encoding -------------------------------------------------

void DSP_EncodeWindowCells(WinRecord *w);
void DSP_EncodeCellRow(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count);
void DSP_EncodeCellRowWhole(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count);
void DSP_EncodeCellRowHigh(WinRecord *w, int viewRow, int rowOffset, int colOffset, int count);
int64_t GRAPH_ZoomMul(int32_t factor, int64_t value);
int64_t GRAPH_ZoomDiv(int32_t factor, int64_t value);

// --- Dialog parts -------------------------------------------------------------
//
// A window's element list goes to the host as op 49 (the element records,
// once) and op 50 (the changes of the element-state stream); both end in a
// 0 byte, or in 255 and end op 14 when the part goes on in the next packet.

// Sends the window's whole dialog: a packet with op 49 and end op 13.
void DSP_SendDialog(WinRecord *w);
// Writes the change records between the current and the last-sent state
// stream and leaves the last-sent stream equal to the current one; the
// number of records written.
int DSP_EncodeDialogChanges(WinRecord *w, const uint8_t *current, size_t currentSize, uint8_t *sent,
                            size_t sentSize);
// Op 50 for the window when a record changed (nothing otherwise).
void DSP_AppendDialogChanges(WinRecord *w);

// --- Window commands the window manager needs --------------------------------

// Sends the packet composed so far (closed by 13 when endOp) with the
// queue-only flag set, so events the host sends meanwhile are only queued.
void DSP_SendQueueOnly(bool endOp = false);
// Announces the window to the host (op 30) with the mask of given geometry.
void DSP_AnnounceWindow(WinRecord *w, int givenMask);
// True when the host shows the window's elements as its dialog over the
// whole content area: the dialog's own area scrolls them, so the window
// gets no scroll bars of its own (they would scroll the cells beneath).
bool DSP_HostScrollsElements(const WinRecord *w);
void DSP_CloseWindow(WinRecord *w);
// Op '/': 2 show, 4 bring to front.
void DSP_ShowWindowState(WinRecord *w, int code);

// --- Screen update -----------------------------------------------------------

// One status field as the mode's status callback gives it.
constexpr int DSP_MAX_STATUS_FIELDS = 31;
struct DspStatusFields {
    uint32_t words[DSP_MAX_STATUS_FIELDS + 1];  // low 16 text width, high 16 display width
    uint8_t attrs[32];
    char text[4096];
    int count;
};
// The mode's status callback: fills the fields, returns their count
// (mode 0 screen update, 1 status update, 2 forced). May be null.
extern int (*DSP_StatusCallback)(DspStatusFields *fields, int mode);
// Writes the mode's state line at the output cursor. May be null.
extern void (*DSP_StateLineHook)();
extern bool DSP_ScriptRunning;
extern uint16_t DSP_CursorState;
void DSP_EncodeWindowUpdate(WinRecord *w);
// Bytes kept per softkey item: its kind byte and 19 characters of its text.
constexpr int DSP_SOFTKEY_COPY = 20;
struct CmdEntry;
// Op ' ' (no window) or '-' for a window's bar unless every item equals the
// copy; 1 when written.
int DSP_EncodeSoftkeyBar(WinRecord *w, CmdEntry *const *items, uint8_t (*copy)[DSP_SOFTKEY_COPY], int count);
void DSP_EncodeRow(const uint32_t *cells, int count);
void DSP_SendCursorState();
void DSP_SetProgress(int state, const char *text);
void DSP_EndProgress();
void DSP_SendProgressState();
void DSP_RequestAttention();
void DSP_EncodeTooltip(WinRecord *w);
// Invalidates only the message-row and softkey copies.
void WIN_ForgetRowCaches();
// The state text and the message row last sent (for tests).
const char *DSP_StateTextCopy();

// --- Start-up and synchronisation ---------------------------------------------

// What the capability query reported beside the version and geometry.
struct DspHostInfo {
    int hostColumns = 80, hostLines = 24;
    uint8_t layoutByte = 0, flagsByte = 0;
    int hostPixelW = 0, hostPixelH = 0;   // the host's own screen size in pixels
    int pixelW = 0, pixelH = 0;           // computed screen pixel size
    uint32_t colours[6] = {};             // red in the low byte
    char language[16] = {};
    uint8_t glyphOpen = 8, glyphField = 26, glyphUncheckedFocus = 14, glyphUnchecked = 27;
    uint8_t glyphCheckedFocus = 15, glyphChecked = 28;
    uint16_t helpListCells[3] = {};
    uint16_t timingCells[2] = {};
    uint16_t breakpointCells[3] = {};
};
extern DspHostInfo DSP_Host;
// Counts one request whose reply is outstanding.
void DSP_CountRequest();
int DSP_Outstanding();
void DSP_WaitHostRound();
void DSP_WaitOutstanding();
// All copies of what the host shows become invalid (start-up).
void DSP_ResetUpdateCopies();
// A progress indication is set or shown.
bool DSP_ProgressActive();
void DSP_ForgetTooltipWindow(WinRecord *w);
// Op 'E': the character mode (host protocol 65 and later).
void DSP_SendCharsetOptions(uint8_t flags);

// --- Window commands to the host ------------------------------------------------

// Asks the host for the window order ('+'); its answer (event 0x6210) is
// handled before this returns.
void DSP_QueryWindowOrder();
// '.': the text to the host clipboard; with an alternative both are kept.
void DSP_CopyToClipboard(const char *text, const char *alternative);
// The clipboard copy kept by DSP_CopyToClipboard.
const char *DSP_ClipboardText();
void DSP_ClearAlternativeClipboard();
// ';': clipboard text in pieces (mode 0 start, 1 append, 2 append and put).
void DSP_SendClipboardText(int mode, const uint8_t *data, int length);
// Op 19 with the pending drop string (screen update).
void DSP_EncodeDropString();
void DSP_StartDrag(int mode, const char *text);
void DSP_ReleaseMouse(int code);
void DSP_SetCaret(WinRecord *w, int column, int row, int shape);
void DSP_HideCaret(WinRecord *w);
void DSP_FocusCommandLine();
// '$' with only the flag bits (8: Enter pressed in a window).
void DSP_SetCommandLineFlags(int flags);
void DSP_RefreshCommandLine();
void DSP_SetWindowTitle(WinRecord *w, const char *text);
void DSP_ResizeWindowToContent(WinRecord *w, int columns, int rows);
int DSP_EnterPickMode();
void DSP_SetTabWidth(int n);
void DSP_MarkRemoteRequest(uint32_t word);
void DSP_PrintText(const char *text);
// Op 22: a dialog box the host shows; its answer arrives as event 0x620C and
// goes to the answer callback. A question box's (kinds 3 and 6) third text
// is its help topic: the host then offers Help (DSP_DIALOG_HELP). Without a
// screen (no capability reply) no answer could ever come: the callback gets
// DSP_DIALOG_CANCELLED at once.
void DSP_HostDialog(const char *first, const char *second, const char *third, const char *message, int kind,
                    void (*answer)(int));
// Op 22 kind 10 (the screenshot request): the two texts, then b1 and b2;
// the answer arrives as event 0x620C.
void DSP_HostDialogEx(const char *first, const char *second, uint8_t b1, uint8_t b2, void (*answer)(int));
// The answer callback of the last host dialog.
void (*DSP_TakeDialogCallback())(int);
// True while a host dialog waits for the user's answer.
bool DSP_HostDialogWaiting();
// The help topic of the question box that waits for its answer (set by
// WIN_AskViaHostDialog), null when none waits or it has none.
const char *DSP_HostBoxHelpKey();
// Shows the waiting question box again (after its help); false when none waits.
bool DSP_AskHostBoxAgain();
// The waiting question box was answered.
void DSP_HostBoxAnswered();

// --- Screen text image ------------------------------------------------------------

// Set while an image is composed (0x1800; 0x800 after a window's pass).
extern uint32_t DSP_ScreenImageFlags;
// Composes the image of every shown window, back to front, after asking the
// host for the window order; frees the one before.
void DSP_ComposeScreenImage();
// Draws one window in its frame into the image, with its hidden fixed rows.
void DSP_ComposeWindowImage(WinRecord *w);
void DSP_FreeScreenImage();
// The image (screen columns x lines cells, row stride the columns), or null.
const uint32_t *DSP_ScreenImage(int *cols, int *rows);
// The graphic record (size bytes) behind the image's graphic cell at (col,
// row): the record of owner's cell composed there, or null when no graphic
// cell of owner was composed at that place (another window covers it, owner
// was closed and its slot names another window, or the cell lies outside
// its data area).
const uint8_t *DSP_ScreenImageRecord(int col, int row, const WinRecord *owner, size_t size);
// Compose and free as one scope: the image is freed on every way out.
class DspScreenImageScope {
public:
    DspScreenImageScope();
    ~DspScreenImageScope();
    DspScreenImageScope(const DspScreenImageScope &) = delete;
    DspScreenImageScope &operator=(const DspScreenImageScope &) = delete;
};

// --- Host requests: PDF viewer, help, tooltips, title ----------------------------

// PDF viewer link: 0 not configured, 1, 2 or 4 available.
extern int DSP_PdfLinkState;
// Viewer paths given with resolve are resolved against the help directory.
void DSP_PdfOpenAt(const char *path, const char *destination, int b1, int b2, bool resolve, int b3);
void DSP_PdfOpenAtEx(const char *path, const char *first, int b1, bool resolve, const char *second);
void DSP_PdfOpenIndex(const char *path, const char *destination, bool resolve);
void DSP_PdfRawCommand(const uint8_t *block, int length, int count, int b2);
void DSP_SendHelpPaths(const char *path, bool resolve);
void DSP_ShowHelpTopic(int command, const char *file, const char *argument);
// Sub-codes 0..4 to the viewer link; the host's answer word.
int DSP_PdfViewerCommand(int subCode, const char *text);
int DSP_PdfViewerQuery();
// 1 when the host shows the tooltip (protocol 67 on).
int DSP_ShowTooltip(const char *text, const char *second);
// The main window's title; 1 when the host's flag is set (1 for old hosts).
int DSP_GetMainTitle(char *buffer, size_t size);

// --- Native edit control of editor windows ---------------------------------------

// The text in pieces of at most 16384 bytes ('(' window, flag byte: 1 first
// piece of a replacement with total length and cursor, 4 an insertion, 2
// the last piece), then a wait for the host.
void DSP_SendEditorText(WinRecord *w, const char *text, size_t length, uint32_t cursor, bool insert);
void DSP_FetchEditorText(WinRecord *w);
// Line in LINE form: u16 below 65520, else 0xFFFF and a u32.
void DSP_SetEditorCursor(WinRecord *w, uint32_t line, uint16_t column, bool select);
// The caret's whole line becomes the text (one undo step at the host).
void DSP_ReplaceEditorLine(WinRecord *w, const char *text);
void DSP_SetEditorStatus(WinRecord *w, const char *text, int kind);
void DSP_EditorSoftkeyAction(WinRecord *w);
// 'P': a text the host keeps (at most 4096 bytes); its length.
size_t DSP_FetchHostText(int32_t selector, char *buffer, size_t size);
// Op 17 (host protocol 66 on): width with flag bit 6, height with bit 7.
void DSP_PlaceFrame(int left, int top, int width, int height, int flags, int selector);
