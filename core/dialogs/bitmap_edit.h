// BMPEDIT_: the icon editor. BITMAPEDIT opens a window that finds the 16 x 16
// text icons of a file (inline: a double-quoted label starting with "[";
// block: pixel rows on lines of their own between a "[" line and a "]"
// line), loads one, lets the user paint it on an enlarged grid and writes it
// back into the same bytes of the file in the chosen encoding.
//
// Files: bitmap_find.cpp (the icon finder over a file's lines, no window),
// bitmap_edit.cpp (state operations, loading and saving, the command, the
// element list, events), bitmap_draw.cpp (layout, drawing, the preview).
#pragma once

#include "core/dialogs/icon.h"

#include <cstddef>
#include <cstdint>

struct WinRecord;
struct ElementRecord;
struct CmdEntry;

// Window tag of editor windows: 'BMPE'.
constexpr uint32_t BMPEDIT_TAG = 0x424D5045;
// Creation flags of the editor window and of the preview window.
constexpr uint32_t BMPEDIT_WINDOW_FLAGS = 0x20D052F;
constexpr uint32_t BMPEDIT_PREVIEW_FLAGS = 0x10084;
// The load request "none" and the number that loads by offset.
constexpr uint32_t BMPEDIT_NO_LOAD = 0xFFFFFFFFu;
constexpr uint32_t BMPEDIT_BY_OFFSET = 0x7FFFFFFFu;
// Characters of a line read at once (longer lines are read in pieces), of a
// context line, and the size of a context line's buffer.
constexpr int BMPEDIT_LINE_PIECE = 1000;
constexpr int BMPEDIT_CONTEXT_CHARS = 510;
constexpr int BMPEDIT_CONTEXT_BYTES = 512;
// Copy pieces of a save.
constexpr int BMPEDIT_COPY_PIECE = 1000;
// Blink period of the cursor in milliseconds.
constexpr uint32_t BMPEDIT_BLINK_MS = 350;
// Zoom range.
constexpr uint32_t BMPEDIT_ZOOM_MAX = 16;

enum BmpFormat : uint32_t { BMP_NATIVE = 0, BMP_RLE = 1, BMP_SIGNATURE = 2 };
enum BmpForm : uint32_t { BMP_INLINE = 0, BMP_BLOCK = 1 };
// Option bits.
enum : uint32_t { BMP_OPT_CURSOR = 1, BMP_OPT_BLINK = 2 };

// The editor's state, the window's private data (fields in this order).
struct BitmapEditState {
    uint32_t track;                 // 1 follow the file views
    char fileName[1044];
    uint32_t loadRequest;           // offset to load at the next drawing, BMPEDIT_NO_LOAD none
    uint32_t fileSize;
    uint32_t blinkDeadline;         // tick
    uint32_t options;               // BMP_OPT_*
    int32_t cursorCol, cursorRow;
    uint32_t changed;
    uint32_t format;                // BmpFormat
    uint32_t form;                  // BmpForm
    uint32_t buttonLetter[3];       // left, centre, right; 0 none
    int32_t activeButton;           // -1 none
    uint32_t dark;
    uint32_t gridColour, checkerColour1, checkerColour2; // 0xRRGGBB
    uint32_t number;                // 1-based, 0 none
    uint32_t loaded;
    uint32_t start, end;            // file offsets of the icon's text
    char context[3][BMPEDIT_CONTEXT_BYTES];
    uint32_t graphicAttr;
    int32_t gridX, gridY, pixelSize, gridLine, pitch, gridWidth, gridHeight, legendCol, legendRow;
    uint32_t zoom;
    uint32_t width, height;
    IconPixels pixels;
};

// What a save checks the file against: the bytes of the icon text as they
// were when it was loaded.
struct BitmapEditCheck {
    bool fileExisted = false;
    uint64_t textHash = 0;          // FNV-1a of the bytes start .. end
    // The sync offset of the file views this window published or followed
    // last: it does not follow it (again).
    int64_t syncSeen = -1;
};

// The window's private block.
struct BitmapEditWindow {
    BitmapEditState s;
    BitmapEditCheck check;
};

// ---- The icon finder (bitmap_find.cpp) --------------------------------------------

// The lines of a file in pieces, their line ends removed: ReadPiece puts at
// most n bytes of the current line into buffer and their number into
// *count, and returns 1 when the line ends with them (its line end read, or
// the end of the file behind them), 2 when the line goes on, 0 at the end of
// the file (no bytes), -1 on a read error. Tell is the offset of the next
// byte.
class BmpLineSource {
public:
    virtual ~BmpLineSource() = default;
    virtual int ReadPiece(char *buffer, int n, int *count) = 0;
    virtual int64_t Tell() = 0;
};

// One icon the finder found.
struct BmpFoundIcon {
    uint32_t number = 0;            // 1-based
    uint32_t start = 0, end = 0;    // offsets as in BitmapEditState
    uint32_t form = BMP_INLINE;
    uint32_t format = BMP_NATIVE;
    int64_t line = 0;               // 0-based line of start
    int64_t column = 0;             // start - offset of that line
    IconPixels pixels;
};

// Scans the source from its current position: the icon with the number
// (1-based), or with number BMPEDIT_BY_OFFSET the first icon whose end
// lies at or after offset. Returns 1 when found, 0 when not (count holds
// the icons seen), -1 on a read error. Offsets past 0xFFFFFFFE end the
// scan.
int BMPEDIT_FindIcon(BmpLineSource &source, uint32_t number, uint32_t offset, BmpFoundIcon &found,
                     uint32_t *count);
// The source over bytes in memory (tests and fuzzing): lines end at "\n".
class BmpMemorySource : public BmpLineSource {
public:
    BmpMemorySource(const char *data, size_t size) : data_(data), size_(size) {}
    int ReadPiece(char *buffer, int n, int *count) override;
    int64_t Tell() override { return int64_t(pos_); }

private:
    const char *data_;
    size_t size_;
    size_t pos_ = 0;
};
// FNV-1a over bytes, continued from hash (start with BMPEDIT_HASH_SEED).
constexpr uint64_t BMPEDIT_HASH_SEED = 0xCBF29CE484222325ull;
uint64_t BMPEDIT_Hash(uint64_t hash, const void *bytes, size_t n);

// ---- The editor (bitmap_edit.cpp) -------------------------------------------------

// BITMAPEDIT <file>.
void BMPEDIT_CmdBitmapEdit(uint64_t);
// The editor state of a window, or null when it is no editor window.
BitmapEditState *BMPEDIT_State(WinRecord *w);
BitmapEditCheck *BMPEDIT_Check(WinRecord *w);
// Loads the icon with the number, or (number BMPEDIT_BY_OFFSET) the first
// icon that ends at or after the offset.
void BMPEDIT_LoadIcon(WinRecord *w, uint32_t number, uint32_t offset);
// Writes the icon back into the file: 1 when written, 0 when refused or
// failed (reported).
int BMPEDIT_SaveIcon(WinRecord *w);
// A press of button 0 (left), 1 (centre) or 2 (right) at the pointer on the
// grid or the legend: 1 when it hit either.
int BMPEDIT_Click(WinRecord *w, int button);
// The pointer's grid pixel (0..15 each) or legend letter under pixel
// position (x, y) of the data area: 1 grid, 2 legend (letter set), 0 none.
int BMPEDIT_HitTest(const BitmapEditState &s, int cellW, int cellH, int x, int y, int *col, int *row,
                     int *letter);
// Places grid and legend for the window's cell size and sizes the window.
void BMPEDIT_Layout(WinRecord *w, BitmapEditState &s);
// Pointer event 8: paints from the cursor toward the pixel under the
// pointer with the active button's letter; 1 when on the grid.
int BMPEDIT_Drag(WinRecord *w);
// Window callbacks.
int BMPEDIT_Draw(WinRecord *w);
int BMPEDIT_HandleEvent(WinRecord *w, int code);
void BMPEDIT_Poll(WinRecord *w);
// The preview window of an icon.
WinRecord *BMPEDIT_OpenPreview(const IconPixels &pixels, int width, int height);

// Pure state operations (the element actions and events use them).
// Moves the cursor one step: 0 right, 1 down, 2 left, 3 up, wrapping into
// the next or previous row (right, left) or column (down, up) and from the
// last around to the first.
void BMPEDIT_MoveCursor(BitmapEditState &s, int direction);
// Shifts: 0 left, 1 right, 2 up, 3 down (rotating).
void BMPEDIT_Shift(BitmapEditState &s, int direction);
// Transforms: 0 clear, 1 mirror left-right, 2 mirror top-bottom, 3 rotate
// 90 degrees clockwise.
void BMPEDIT_Transform(BitmapEditState &s, int kind);
// The icon text in the state's format (SIGNATURE falling back to RLE, block
// form writes rows); its length. out holds ICON_PIXELS * 3 bytes.
size_t BMPEDIT_IconText(const BitmapEditState &s, char *out);
// The number an icon-number text asks for: 0 ignore, else at least 1 and
// below BMPEDIT_BY_OFFSET; an empty text asks for 1.
uint32_t BMPEDIT_ParseNumber(const char *text);
// The shared copy buffers: count (0..2) and buffer i (0, 1) or null.
int BMPEDIT_BufferCount();
const IconPixels *BMPEDIT_Buffer(int i);
// Frees the copy buffers (tests, shutdown).
void BMPEDIT_ResetBuffers();

// The element list of editor windows and its operations.
extern const ElementRecord BMPEDIT_Elements[];
// The SIGNATURE texts of the inline-icon buttons, in the order of the list.
struct BmpInlineIcon {
    const char *role;
    const char *text;               // "[=...]"
};
extern const BmpInlineIcon BMPEDIT_InlineIcons[];
extern const int BMPEDIT_InlineIconCount;
