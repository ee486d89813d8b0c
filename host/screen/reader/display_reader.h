// The display-protocol reader: turns the ops of a display packet back into
// op records and keeps, per window, the grid of cells the packets drew. It
// knows nothing of widgets; the screen driver and the tests' recording
// screen driver both read packets through it, so they agree on every byte.
//
// A packet's ops (what follows the driver row and the '#' code):
//   op, payload, op, payload, ...  up to an op that ends the packet (13, 14,
//   30, 35, ...) or the end of the bytes.
// Cell streams (ops 31 and 37):
//   5..255 character   0 c literal c   1 attribute   2 col row position
//   3 n c repeat (n in all)   4 end
//   attribute: 1 a | 1 247 a e | 1 247 247 u32   (a != 247 in the short form)
//   numbers (N255): a byte below 255, else 255 and a little-endian u16
// Under a colour attribute of 240 or more the stream carries graphic
// elements: a byte below 5 ends the run of elements, 3 n puts a count in
// front of the next element, any other byte starts an element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace screen {

// How a window's graphic elements are coded (set by the screen driver from
// what it knows of the window).
enum class GraphicForm : uint8_t {
    Vector,   // 12-byte vector records
    Planes,   // bitmap planes of 16 rows, planeMask names the stored planes
    Pixels,   // 24-bit pixels, three bytes each; the overlay character after 16 x 16 of them
};

struct GraphicCoding {
    GraphicForm form = GraphicForm::Vector;
    uint8_t planeMask = 0x81;
    int recordBytes = 12;       // bytes of one cell's record
};

// One cell as the packets left it.
struct ReadCell {
    uint8_t ch = 0;
    uint32_t attr = 0;          // raw attribute: colour, extended byte, upper bits
    bool written = false;
    std::vector<uint8_t> record; // graphic cells: the decoded record
};

// The cells a window's streams drew; cols and rows are the room the grid
// has grown to, cells never drawn have written == false.
struct ReadGrid {
    int cols = 0, rows = 0;
    std::vector<ReadCell> cells;
    // The text cursor (op 34 flag 4): shape (0 none), view column and row.
    int cursorShape = 0, cursorCol = 0, cursorRow = 0;
    // The cells written since the last TakeChanged: columns and rows
    // [left, right) x [top, bottom); empty when right <= left.
    struct Changed {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Empty() const { return right <= left || bottom <= top; }
    };
    Changed changed;
    void MarkChanged(int col, int row);
    Changed TakeChanged();
    // The cell at (col, row); the grid grows to hold it.
    ReadCell &At(int col, int row);
    const ReadCell *Find(int col, int row) const;
};

// One entry of a menu, toolbar or popup as the core sent it (ops 20 and
// 0x34): kind byte (flags 1 default, 32 checked, 128 disabled; 16 a
// separator; a kind with 4 set a popup with children), command id, the code
// byte of the host's own popups (1 File, 2 Edit, 3 Window, 4 Help; 0 none),
// the label (tooltip on the toolbar), the toolbar's image text, and the
// label overrides for the host's own Edit and Window items.
struct ReadMenuItem {
    uint8_t kind = 0;
    uint32_t id = 0;
    uint8_t code = 0;
    std::string label;
    std::string image;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::vector<ReadMenuItem> children;
    bool operator==(const ReadMenuItem &) const = default;
};

// A whole menu definition (op 20), toolbar (op 0x34) or bar visibility (op
// 0x35) once every packet of it arrived.
struct ReadMenu {
    uint8_t op = 0;
    uint8_t mode = 0;                 // 1 main bar or new toolbar, 2 to 254 a popup
    uint32_t x = 0, y = 0;            // popups: the position
    std::vector<ReadMenuItem> items;
};

// Decodes the entries of op 20 (kind, u16 id, [code], label, [overrides],
// children..., end mark 8 0 0 0) or of op 0x34 (kind, u16 id, tooltip,
// image ..., 0) from the bytes after the mode (and position). False on
// malformed or cut input.
bool SCREEN_DecodeMenuEntries(const uint8_t *p, size_t n, std::vector<ReadMenuItem> &items);
bool SCREEN_DecodeToolbarEntries(const uint8_t *p, size_t n, std::vector<ReadMenuItem> &items);

// Dialog ops. Op 49 describes a window's elements, one record each:
//   code, right, bottom, left, top (N255 from protocol 82, else one byte),
//   body: code '$' a u32 style word (every byte with bit 7 set) and a 0
//   byte, every other code a zero-terminated text (label, caption, title or
//   option list; empty for fields)
// up to a code 0 (the list is complete) or 255 (the list goes on in the
// next packet's op 49 for the same window). Op 50 changes elements:
//   code, u16 element id, state, then by code: 6 7 12 22 '$' a text;
//   8 end and start bytes; 9 17 18 19 20 a text (the option list when the
//   state is 0xFF, else the value); nothing for the rest
// up to a code 0, or 255 when the changes go on in the next packet.
enum ReadDialogCode : uint8_t {
    SCREEN_DLG_END = 0,
    SCREEN_DLG_MORE = 255,
    SCREEN_DLG_BAR = 8,
    SCREEN_DLG_OPTIONS_STATE = 0xFF,  // op 50: the record carries the option list
    SCREEN_DLG_INFOTEXT = '$',
};

struct ReadDialogElement {
    uint8_t code = 0;
    uint32_t right = 0, bottom = 0, left = 0, top = 0;
    std::string text;
    uint32_t style = 0;               // code '$': the word as sent
    bool operator==(const ReadDialogElement &) const = default;
};

struct ReadDialogChange {
    uint8_t code = 0;
    uint32_t id = 0;
    uint8_t state = 0;
    std::string text;
    uint8_t end = 0, start = 0;       // bars
    bool operator==(const ReadDialogChange &) const = default;
};

// What a window's dialog looks like after the ops read so far: the
// elements of its last op 49 and, per element id, what op 50 set.
struct ReadElementState {
    uint8_t code = 0;
    uint8_t state = 0;
    std::string text;                 // text or value
    std::string options;              // list and combo boxes
    uint8_t end = 0, start = 0;
    bool operator==(const ReadElementState &) const = default;
};

struct ReadDialog {
    std::vector<ReadDialogElement> elements;
    bool complete = false;            // the element list ended with 0
    bool elementsPending = false;     // an op 49 ended with 255
    bool changesPending = false;      // an op 50 ended with 255
    std::map<uint32_t, ReadElementState> states;
};

// One op as read.
struct ReadOp {
    uint8_t op = 0;
    int window = -1;                  // the window byte, -1 when the op has none
    std::vector<uint32_t> numbers;    // the op's numeric fields in order
    std::vector<std::string> texts;   // the op's texts in order
    std::vector<uint8_t> raw;         // the payload bytes as they stood
    // Ops 20 and 0x34: the whole definition once its last packet arrived
    // (complete), else the part is held until the continuation comes.
    bool menuComplete = false;
    ReadMenu menu;
    // Ops 49 and 50: the records of this op; more = it ended with 255.
    std::vector<ReadDialogElement> dialogElements;
    std::vector<ReadDialogChange> dialogChanges;
    bool more = false;
};

struct ReadResult {
    std::vector<ReadOp> ops;
    bool ended = false;               // an op ended the packet
    bool answerWanted = false;        // it ended with 13 (or was empty)
    std::string error;                // empty when every op was understood
    size_t errorOffset = 0;
};

class DisplayReader {
public:
    // Host protocol version the packets are written for (gates op 17's
    // selector byte).
    int version = 88;

    // Reads the ops of one packet and applies the cell streams to the grids.
    ReadResult ReadPacket(const uint8_t *ops, size_t n);
    // The same for a whole request {u16 length, row, '#', ops}.
    ReadResult ReadRequest(const uint8_t *request, size_t n);

    // Where the graphic cells' coding comes from. With attributeCoding set
    // (the screen driver), the attribute in front of the cells selects it,
    // as the host's attribute table says; without it (the recording driver
    // of the tests, which knows the core's windows) the window's coding set
    // here is used.
    GraphicCoding (*attributeCoding)(uint32_t raw) = nullptr;
    void SetGraphicCoding(int window, const GraphicCoding &coding) { codings_[window] = coding; }
    GraphicCoding Coding(int window) const;
    // The grid of a window; the message row is window -1.
    ReadGrid &Grid(int window) { return grids_[window]; }
    const ReadGrid *FindGrid(int window) const;
    void ForgetWindow(int window)
    {
        grids_.erase(window);
        dialogs_.erase(window);
    }
    void Clear()
    {
        grids_.clear();
        dialogs_.clear();
    }
    // The dialog of a window as ops 49 and 50 left it, or null.
    const ReadDialog *FindDialog(int window) const;
    ReadDialog &Dialog(int window) { return dialogs_[window]; }

    // A menu definition or toolbar that continues in the next packet:
    // the op, its mode and position, and the entry bytes so far.
    struct PendingMenu {
        uint8_t op = 0;
        ReadMenu head;
        std::vector<uint8_t> bytes;
    };
    PendingMenu pendingMenu;

private:
    std::map<int, ReadGrid> grids_;
    std::map<int, GraphicCoding> codings_;
    std::map<int, ReadDialog> dialogs_;
};

// Bounds-checked reading of packet bytes.
class ByteCursor {
public:
    ByteCursor(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool Has(size_t k) const { return pos_ + k <= n_; }
    bool Byte(uint8_t &b);
    bool U16(uint32_t &v);
    bool U32(uint32_t &v);
    bool N255(uint32_t &v);
    bool Text(std::string &text);
    bool Skip(size_t k);
    bool Peek(uint8_t &b) const;
    size_t Pos() const { return pos_; }
    size_t Size() const { return n_; }
    const uint8_t *Data() const { return p_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

// Decoders of single graphic elements (exposed for the renderer and tests);
// each fills record (resized to coding.recordBytes) and returns false on
// malformed input.
bool SCREEN_ReadVectorElement(ByteCursor &c, std::vector<uint8_t> &record);
bool SCREEN_ReadBitmapElement(ByteCursor &c, const GraphicCoding &coding, std::vector<uint8_t> &record);

// ---- Layer cells -------------------------------------------------------------
//
// A layer cell's record (GraphicForm::Planes) holds, for each plane its
// planeMask stores in plane order, 16 rows of column masks (bit 7 the
// leftmost of 8 columns, or bit bw-1 of a cell bw pixels wide); then,
// unless planeMask has bit 6 (all eight bits are planes), a 12-byte trailer:
//   +0 overlay character  +1 marker (row in the high nibble, column in the
//   low 3 bits; 0 none)  +2 band mask  +3 +4 +5 masks of bands 1 to 3
//   +6 line layer column mask  +7 u16 line layer row mask (whole rows)
//   +9 alternative layer column mask  +10 u16 alternative layer row mask
// Building a cell gives each of its pixels a value: the plane bits in bits
// 0 to 7 and the layer bits below.
enum LayerBit : uint32_t {
    SCREEN_LAYER_MARKER = 0x100,
    SCREEN_LAYER_BAND = 0x200,
    SCREEN_LAYER_BAND1 = 0x400,
    SCREEN_LAYER_BAND2 = 0x800,
    SCREEN_LAYER_BAND3 = 0x1000,
    SCREEN_LAYER_LINE = 0x2000,
    SCREEN_LAYER_ALT = 0x4000,
};
// The grid a cell is built into: row r, column c at r * COLUMNS + c.
constexpr int SCREEN_LAYER_GRID_COLUMNS = 8;
constexpr int SCREEN_LAYER_GRID_ROWS = 16;
constexpr int SCREEN_LAYER_GRID_CELLS = SCREEN_LAYER_GRID_COLUMNS * SCREEN_LAYER_GRID_ROWS;
// Builds the values of one layer cell's pixels at bw x bh (bw 4 to 8, bh
// at most 16; another width leaves the grid 0) into grid, which it clears
// first; returns the overlay character (0 none or a blank).
uint8_t SCREEN_BuildLayerCell(const std::vector<uint8_t> &record, uint8_t planeMask, int bw, int bh,
                              uint32_t grid[SCREEN_LAYER_GRID_CELLS]);

} // namespace screen
