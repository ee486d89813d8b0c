// The display-protocol reader: op table, cell streams, graphic elements.
#include "host/screen/reader/display_reader.h"

#include <algorithm>
#include <cstring>

namespace screen {

namespace {

// Grids never grow beyond what a window can hold.
constexpr int kMaxGridCols = 4096 + 256;
// Row counterpart of the column limit, 512 rows. PutCell drops cells past either limit, and At
// uses both to cap its growth steps.
constexpr int kMaxGridRows = 256 + 256;
// Escape byte in ReadAttr. A lone 247 cannot be an attribute, so a low byte of 247 has to come
// through the five-byte tail of the 32-bit form.
constexpr uint8_t kLong = 247;
// Attributes whose low byte is 240 or more mark graphic cells: what follows them in a cell stream
// is read as elements instead of characters.
constexpr uint8_t kGraphicColour = 240;
// The pixels of a pixel cell's record: 16 x 16, three bytes each.
constexpr size_t kPixelBytes = 16 * 16 * 3;

using OpReader = bool (*)(ByteCursor &c, ReadOp &op, DisplayReader &reader);

// One row of the op table. A reader returns false when the payload is cut short or malformed, and
// ReadPacket then stops with an error at that op.
struct OpRule {
    uint8_t op;
    OpReader read;    // null: no payload
    bool ends;        // the host stops reading the packet after this op
};

bool Window(ByteCursor &c, ReadOp &op)
{
    uint8_t b;
    if (!c.Byte(b))
        return false;
    op.window = b;
    return true;
}

// Appends n bytes to op.numbers in stream order. Callers identify a value by its position there,
// so the order of the reads is part of the result.
bool Bytes(ByteCursor &c, ReadOp &op, int n)
{
    for (int i = 0; i < n; ++i) {
        uint8_t b;
        if (!c.Byte(b))
            return false;
        op.numbers.push_back(b);
    }
    return true;
}

bool Texts(ByteCursor &c, ReadOp &op, int n)
{
    for (int i = 0; i < n; ++i) {
        std::string t;
        if (!c.Text(t))
            return false;
        op.texts.push_back(std::move(t));
    }
    return true;
}

// {kind byte, text} items up to a kind byte 0.
bool Items(ByteCursor &c, ReadOp &op)
{
    // The closing 0 goes into op.numbers as well, so there is one number more than there are
    // texts: the bytes 5 'A' 0 0 give the numbers 5, 0 and the text "A".
    for (;;) {
        uint8_t kind;
        if (!c.Byte(kind))
            return false;
        op.numbers.push_back(kind);
        if (kind == 0)
            return true;
        if (!Texts(c, op, 1))
            return false;
    }
}

// Consumes the payload without decoding it. The bytes still reach the caller, because ReadPacket
// copies whatever the reader consumed into op.raw.
bool ReadRest(ByteCursor &c, ReadOp &, DisplayReader &)
{
    return c.Skip(c.Size() - c.Pos());
}

// --- Cell streams ---

struct StreamState {
    int col = 0, row = 0;
    uint32_t attr = 0;
    // Bits 8 to 31 of the last attribute, which the shorter attribute forms inherit.
    uint32_t upper = 0;
};

// An attribute comes in three forms: one byte; 247 and two bytes; 247 247 and a 32-bit value. The
// shorter forms replace the low bits only. After 247 5 2 the low half is 0x0205, and a following
// single byte 7 makes it 0x0207.
bool ReadAttr(ByteCursor &c, StreamState &s)
{
    uint8_t a;
    if (!c.Byte(a))
        return false;
    if (a != kLong) {
        s.attr = a | s.upper;
        return true;
    }
    uint8_t b;
    if (!c.Byte(b))
        return false;
    if (b == kLong) {
        uint32_t v;
        if (!c.U32(v))
            return false;
        s.attr = v;
    } else {
        uint8_t e;
        if (!c.Byte(e))
            return false;
        // Only bits 8 to 15 are replaced here; bits 16 to 31 stay as the last 32-bit form left
        // them.
        s.attr = b | uint32_t(e) << 8 | (s.upper & 0xFFFF0000u);
    }
    s.upper = s.attr & 0xFFFFFF00u;
    return true;
}

bool ReadElement(ByteCursor &c, const GraphicCoding &coding, std::vector<uint8_t> &record)
{
    if (coding.form == GraphicForm::Vector)
        return SCREEN_ReadVectorElement(c, record);
    return SCREEN_ReadBitmapElement(c, coding, record);
}

// Writes one cell at the stream position and steps right. A position outside the grid limits draws
// nothing but still advances, so the rest of the stream stays in step. There is no wrap to the
// next row.
void PutCell(ReadGrid &g, StreamState &s, uint8_t ch, const std::vector<uint8_t> *record)
{
    if (s.col >= 0 && s.col < kMaxGridCols && s.row >= 0 && s.row < kMaxGridRows) {
        ReadCell &cell = g.At(s.col, s.row);
        g.MarkChanged(s.col, s.row);
        cell.ch = ch;
        cell.attr = s.attr;
        cell.written = true;
        // A character cell clears the record, otherwise it would keep the graphic element drawn
        // there before.
        if (record != nullptr)
            cell.record = *record;
        else
            cell.record.clear();
    }
    ++s.col;
}

// The elements of graphic cells are read in the coding the attribute
// selects when the reader knows one (byAttribute), else in the window's.
bool ReadCellStream(ByteCursor &c, ReadGrid &g, const GraphicCoding &windowCoding,
                    GraphicCoding (*byAttribute)(uint32_t raw))
{
    // The window's coding holds until an attribute selects another one. A later character
    // attribute leaves the selected coding in place, as characters do not use it.
    GraphicCoding coding = windowCoding;
    StreamState s;
    std::vector<uint8_t> record;
    for (;;) {
        uint8_t b;
        if (!c.Byte(b))
            return false;
        // Worked out anew for each stream byte, since an attribute change continues the loop and
        // takes effect from the next byte on.
        bool graphic = (s.attr & 0xFF) >= kGraphicColour;
        uint32_t count = 1;
        // Bytes 0 to 4 are controls, in graphic runs too. An element whose flag byte has one of
        // these values must therefore use the repeat form, with a count of 1 if need be, because
        // the byte after the count is not tested as a control.
        switch (b) {
        case 4:
            return true;
        case 1:
            if (!ReadAttr(c, s))
                return false;
            if (byAttribute != nullptr && (s.attr & 0xFF) >= kGraphicColour)
                coding = byAttribute(s.attr);
            continue;
        // Moves the position without drawing. Numbers up to 65535 can arrive here; PutCell does
        // the range check.
        case 2: {
            uint32_t col, row;
            if (!c.N255(col) || !c.N255(row))
                return false;
            s.col = int(col);
            s.row = int(row);
            continue;
        }
        // Escape for a character whose code is itself a control: 0 3 draws character 3. Graphic
        // cells have no such escape, so there it is an error.
        case 0:
            if (graphic || !c.Byte(b))
                return false;
            PutCell(g, s, b, nullptr);
            continue;
        // Repeat: a count, then the character or element to draw that often. A count of 0 still
        // consumes what follows it and draws nothing.
        case 3:
            if (!c.N255(count) || !c.Byte(b))
                return false;
            break;
        default:
            break;
        }
        if (graphic) {
            // b is the element's first byte: step back onto it.
            ByteCursor elem(c.Data() + c.Pos() - 1, c.Size() - c.Pos() + 1);
            // Both element readers consume the flag byte first, so elem.Pos() is at least 1 after
            // success. With b at offset 9, c stands at 10; an element of 5 bytes covers 9 to 13,
            // and skipping 4 puts c at 14.
            if (!ReadElement(elem, coding, record) || !c.Skip(elem.Pos() - 1))
                return false;
            for (uint32_t i = 0; i < count; ++i)
                PutCell(g, s, 0, &record);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                PutCell(g, s, b, nullptr);
        }
    }
}

// --- The ops ---

bool OpCells(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    // The window byte must be read first, as it chooses both the grid and the coding. Cells go
    // straight into the grid, so those drawn before a malformed byte remain there when the op
    // fails.
    if (!Window(c, op))
        return false;
    return ReadCellStream(c, r.Grid(op.window), r.Coding(op.window), r.attributeCoding);
}

bool OpMessageRow(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    // The row number (0), then the stream. Each message replaces the whole
    // row: a shorter one must not leave the end of the one before it.
    if (!Bytes(c, op, 1))
        return false;
    // The message row lives in the grid of window -1, a number that cannot collide with a window
    // read from the stream, as those are single bytes.
    ReadGrid &g = r.Grid(-1);
    const int oldCols = g.cols;
    for (ReadCell &cell : g.cells)
        cell = ReadCell{};
    // Marking the two ends is enough, because MarkChanged keeps one enclosing rectangle: with 80
    // columns it becomes columns 0 to 80, right end exclusive. The blanked cells are thus reported
    // even if the new message is shorter.
    if (oldCols > 0) {
        g.MarkChanged(0, 0);
        g.MarkChanged(oldCols - 1, 0);
    }
    return ReadCellStream(c, g, GraphicCoding{}, r.attributeCoding);
}

bool OpOneByte(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Bytes(c, op, 1);
}

bool OpFrame(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    uint32_t w, h, left, top;
    if (!c.N255(w) || !c.N255(h) || !c.U16(left) || !c.U16(top))
        return false;
    // Assigns the whole list, so the four numbers stand first and the one or two version-dependent
    // bytes follow as entries 4 and 5.
    op.numbers = {w, h, left, top};
    return Bytes(c, op, r.version >= 83 ? 2 : 1);
}

// Op 41: window, show byte, then column, row, width and text. Hiding the
// field needs none of them, so a packet may end after the show byte.
bool OpInlineEdit(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    if (!Window(c, op) || !Bytes(c, op, 1))
        return false;
    // Looks at the whole rest of the packet, which works because the op table lets no op follow
    // this one.
    if (!c.Has(1))
        return true;
    return Bytes(c, op, 3) && Texts(c, op, 1);
}

bool OpWindowText(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op) && Texts(c, op, 1);
}

bool OpStatus(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Bytes(c, op, 2) && Texts(c, op, 1);
}

bool OpHostDialog(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    // Kind 10 (a screenshot): path and image type, then the wildcard flag
    // and the window byte; every other kind: message and three texts.
    if (!Bytes(c, op, 1))
        return false;
    if (op.numbers.back() == 10)
        return Texts(c, op, 2) && Bytes(c, op, 2);
    return Texts(c, op, 4);
}

bool OpOpen(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    // window, state, icon (255: and its name for protocol 48 on), u16
    // flags, two kind bytes, scroll bars, placement, cell w, cell h,
    // content columns, content lines, fixed columns, fixed rows - 1, x, y,
    // width, height, shown fixed columns and rows, [element rows], title,
    // item count.
    if (!Window(c, op) || !Bytes(c, op, 2))
        return false;
    // The icon byte decides whether a name follows. With a name, the title is the second entry of
    // op.texts; without one it is the first.
    uint8_t icon = uint8_t(op.numbers.back());
    if (icon == 255 && r.version >= 48 && !Texts(c, op, 1))
        return false;
    uint32_t kind, v;
    if (!c.U16(kind))
        return false;
    op.numbers.push_back(kind);
    if (!Bytes(c, op, 6))
        return false;
    for (int i = 0; i < 2; ++i) {
        if (!c.N255(v))
            return false;
        op.numbers.push_back(v);
    }
    if (!Bytes(c, op, 2))
        return false;
    for (int i = 0; i < 2; ++i) {
        if (!c.U16(v))
            return false;
        op.numbers.push_back(v);
    }
    for (int i = 0; i < 2; ++i) {
        if (!c.N255(v))
            return false;
        op.numbers.push_back(v);
    }
    // Flag 4 adds the element rows from protocol 48 on. The item count is the last number either
    // way, but its index moves from 19 to 20, so find it from the end of the list.
    if (!Bytes(c, op, ((kind & 4) && r.version >= 48) ? 3 : 2))
        return false;
    return Texts(c, op, 1) && Bytes(c, op, 1);
}

bool OpSoftkeys(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Items(c, op);
}

bool OpWindowItems(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op) && Items(c, op);
}

bool OpScroll(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint8_t f;
    if (!Window(c, op) || !c.Byte(f))
        return false;
    op.numbers.push_back(f);
    // With 0x20 set a second byte is read into f, and the test for 0xC0 below then looks at that
    // second byte. Three further numbers follow only when both of those bits are clear.
    if (f & 0x20) {
        if (!c.Byte(f))
            return false;
        op.numbers.push_back(f);
    }
    if ((f & 0xC0) != 0)
        return true;
    uint32_t v;
    for (int i = 0; i < 3; ++i) {
        if (!c.U16(v))
            return false;
        op.numbers.push_back(v);
    }
    return true;
}

// Op 34: the content offsets (flag 1 the left one, 2 the top one, a byte
// each), then with flag 4 the text cursor {u16 shape, u16 column, u16 row}
// in view cells, shape 0 none, which the window's grid keeps.
bool OpSplit(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    uint8_t flags;
    if (!Window(c, op) || !c.Byte(flags))
        return false;
    op.numbers.push_back(flags);
    // The offsets are packed: with flag 2 alone the top offset directly follows the flags in
    // op.numbers. Readers of the list have to test the flags to tell the two apart.
    if (!Bytes(c, op, ((flags & 1) ? 1 : 0) + ((flags & 2) ? 1 : 0)))
        return false;
    if ((flags & 4) == 0)
        return true;
    uint32_t shape, col, row;
    if (!c.U16(shape) || !c.U16(col) || !c.U16(row))
        return false;
    op.numbers.insert(op.numbers.end(), {shape, col, row});
    // The cursor is stored only after all three values were read, so a truncated op leaves the
    // grid's previous cursor alone. Without flag 4 it also stays as it was.
    ReadGrid &g = r.Grid(op.window);
    g.cursorShape = int(shape);
    g.cursorCol = int(col);
    g.cursorRow = int(row);
    return true;
}

bool OpWindow(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op);
}

bool OpCommandLine(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint8_t flags;
    if (!c.Byte(flags))
        return false;
    op.numbers.push_back(flags);
    // Flags 1 and 2 each add a text, flags 4 and 16 each a 16-bit number, in that order. With
    // flags 0x12 the packet holds one text and one number, so positions in both lists depend on
    // the flags.
    if ((flags & 1) && !Texts(c, op, 1))
        return false;
    if ((flags & 2) && !Texts(c, op, 1))
        return false;
    uint32_t v;
    for (int bit : {4, 16})
        if (flags & bit) {
            if (!c.U16(v))
                return false;
            op.numbers.push_back(v);
        }
    return true;
}

bool OpElements(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    if (!Window(c, op))
        return false;
    for (;;) {
        uint8_t code;
        if (!c.Byte(code))
            return false;
        op.numbers.push_back(code);
        if (code == 0)
            return true;
        // The two bytes before the text do not go into op.numbers; they can be found in op.raw.
        // The final code 0 is stored, as in Items.
        if (!c.Skip(2) || !Texts(c, op, 1))
            return false;
    }
}

bool OpState(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint8_t state;
    if (!Window(c, op) || !c.Byte(state))
        return false;
    op.numbers.push_back(state);
    // Bit 0x80 of the state announces a text; without it the op is complete here.
    return (state & 0x80) == 0 || Texts(c, op, 1);
}

bool OpText(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Texts(c, op, 1);
}

bool OpShow(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint8_t code;
    if (!Window(c, op) || !c.Byte(code))
        return false;
    op.numbers.push_back(code);
    if (code != 3)
        return true;
    uint32_t cols, rows;
    if (!c.N255(cols) || !c.N255(rows))
        return false;
    op.numbers.push_back(cols);
    op.numbers.push_back(rows);
    return true;
}

bool OpByteText(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Bytes(c, op, 1) && Texts(c, op, 1);
}

bool OpHelpTopic(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint32_t command;
    if (!c.U16(command))
        return false;
    op.numbers.push_back(command);
    return Texts(c, op, 2);
}

bool OpU32(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint32_t v;
    if (!c.U32(v))
        return false;
    op.numbers.push_back(v);
    return true;
}

bool OpProgress(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint8_t state;
    if (!c.Byte(state))
        return false;
    op.numbers.push_back(state);
    // State 254 puts two more bytes in front of the text, which itself is present for any state.
    if (state == 254 && !Bytes(c, op, 2))
        return false;
    return Texts(c, op, 1);
}

bool OpSeparators(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    if (!Window(c, op))
        return false;
    for (;;) {
        uint8_t b;
        if (!c.Byte(b))
            return false;
        // The end mark 255 is not stored. 254 announces a 16-bit number, so values of 254 and
        // above need the long form: 10 254 44 1 255 gives 10 and 300. This differs from N255,
        // where 255 is the escape.
        if (b == 255)
            return true;
        uint32_t v = b;
        if (b == 254 && !c.U16(v))
            return false;
        op.numbers.push_back(v);
    }
}

bool OpRecent(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    for (;;) {
        std::string t;
        if (!c.Text(t))
            return false;
        // An empty text ends the list and is not stored, so an entry cannot be empty.
        if (t.empty())
            return true;
        op.texts.push_back(std::move(t));
    }
}

bool OpColours(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op) && Bytes(c, op, 768);
}

bool OpTooltip(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op) && Bytes(c, op, 5) && Texts(c, op, 1);
}

bool OpTwoBytes(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Bytes(c, op, 2);
}

bool OpTwoTexts(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Texts(c, op, 2);
}

bool OpMark(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    return Window(c, op) && Bytes(c, op, 1) && Texts(c, op, 1);
}

bool OpTextFetch(ByteCursor &c, ReadOp &op, DisplayReader &)
{
    uint32_t selector, max;
    if (!c.U32(selector) || !c.U16(max))
        return false;
    op.numbers = {selector, max};
    return true;
}

// Ops 20 and 0x34: mode (1 a bar, 2 to 254 a popup; 255 continues the previous packet's
// definition), a popup's position, the entries. A definition that does not
// fit one packet ends it with 255 where the next entry's kind would stand.
bool OpMenu(ByteCursor &c, ReadOp &op, DisplayReader &reader)
{
    // The definition is gathered in reader.pendingMenu across packets and decoded again from its
    // start after each part. Only a decode that uses up all the bytes completes it, and op.menu is
    // filled then.
    uint8_t mode;
    if (!c.Byte(mode))
        return false;
    op.numbers.push_back(mode);
    DisplayReader::PendingMenu &pending = reader.pendingMenu;
    if (mode == 255) {
        // The two menu ops share one pending slot, so a continuation has to name the op that
        // started the definition.
        if (pending.op != op.op)
            return false;   // a continuation without its start
    } else {
        // A new start discards an unfinished definition. The mode is kept in the head because a
        // continuation carries 255 in its place, and op.menu takes its mode and position from this
        // head.
        pending = DisplayReader::PendingMenu{};
        pending.op = op.op;
        pending.head.op = op.op;
        pending.head.mode = mode;
        // Popups (every mode from 2) carry a position.
        if (op.op == 20 && mode >= 2 && (!c.U16(pending.head.x) || !c.U16(pending.head.y)))
            return false;
    }
    // All remaining bytes belong to the definition, which is why both menu ops end the packet in
    // the op table.
    const uint8_t *rest = c.Data() + c.Pos();
    size_t n = c.Size() - c.Pos();
    c.Skip(n);
    pending.bytes.insert(pending.bytes.end(), rest, rest + n);
    std::vector<ReadMenuItem> items;
    bool ok = op.op == 20 ? SCREEN_DecodeMenuEntries(pending.bytes.data(), pending.bytes.size(), items)
                          : SCREEN_DecodeToolbarEntries(pending.bytes.data(), pending.bytes.size(), items);
    if (ok) {
        op.menu = pending.head;
        op.menu.items = std::move(items);
        op.menuComplete = true;
        pending = DisplayReader::PendingMenu{};
        return true;
    }
    // Not complete: a part that ends in 255 waits for its continuation.
    if (!pending.bytes.empty() && pending.bytes.back() == 255) {
        // The 255 stands where the next entry's kind belongs. Removing it lets the next part's
        // first byte take that place, so the joined bytes read like an uncut definition. The op
        // succeeds without setting menuComplete.
        pending.bytes.pop_back();
        return true;
    }
    // Drop the malformed bytes, so that a later continuation cannot be joined to them.
    pending = DisplayReader::PendingMenu{};
    return false;
}

// --- Dialogs (ops 49 and 50) ---

// The highest record code of op 49 ('$', the information text).
constexpr uint8_t kLastElementCode = SCREEN_DLG_INFOTEXT;
// From this protocol version on, coordinates are N255 numbers.
constexpr int kWideCoordinateVersion = 82;

// Older protocols send a coordinate as one byte, at most 255. From version 82 on, values from 255
// up take three bytes. Reading with the wrong version would shift everything after the coordinate.
bool Coordinate(ByteCursor &c, int version, uint32_t &v)
{
    if (version >= kWideCoordinateVersion)
        return c.N255(v);
    uint8_t b;
    if (!c.Byte(b))
        return false;
    v = b;
    return true;
}

bool OpDialogElements(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    if (!Window(c, op))
        return false;
    // The dialog is kept by the reader beyond this packet, which lets a list cut at 255 go on in a
    // later op. The op itself receives just the elements read now.
    ReadDialog &dialog = r.Dialog(op.window);
    // A list that does not continue one cut at 255 replaces the old one,
    // and the states with it: the core sends every state again.
    if (!dialog.elementsPending)
        dialog = ReadDialog{};
    for (;;) {
        uint8_t code;
        if (!c.Byte(code))
            return false;
        // Both marks end the op successfully. Only the plain end makes the dialog complete; the
        // other sets elementsPending, which tells the next op for this window to append instead of
        // starting over.
        if (code == SCREEN_DLG_END || code == SCREEN_DLG_MORE) {
            op.more = code == SCREEN_DLG_MORE;
            dialog.elementsPending = op.more;
            dialog.complete = !op.more;
            return true;
        }
        if (code > kLastElementCode)
            return false;
        ReadDialogElement e;
        e.code = code;
        // The far corner comes first on the wire: right, bottom, left, top.
        if (!Coordinate(c, r.version, e.right) || !Coordinate(c, r.version, e.bottom) ||
            !Coordinate(c, r.version, e.left) || !Coordinate(c, r.version, e.top))
            return false;
        // The information text has a 32-bit style and a byte that must be 0 where other elements
        // have their text.
        if (code == SCREEN_DLG_INFOTEXT) {
            uint8_t zero;
            if (!c.U32(e.style) || !c.Byte(zero) || zero != 0)
                return false;
        } else if (!c.Text(e.text)) {
            return false;
        }
        // Copy first, then move: the other order would hand the op an element whose text had
        // already been moved out.
        op.dialogElements.push_back(e);
        dialog.elements.push_back(std::move(e));
    }
}

// What follows the id and state of a change record: nothing, a text, or two bytes for the end and
// start of a bar.
enum class ChangeBody : uint8_t { None, Text, Bar };

// The body of each op 50 record code; codes not listed are malformed.
struct ChangeRule {
    uint8_t code;
    ChangeBody body;
    // For these codes a record with that state brings a new option list, not a new state.
    bool options;     // the state 0xFF marks the option list
};
// The records carry no length, so a wrong body here would make the reader take the following bytes
// for the wrong record. Add a code together with its exact body.
constexpr ChangeRule kChangeRules[] = {
    {.code = 1, .body = ChangeBody::None, .options = false},   // checkbox
    {.code = 2, .body = ChangeBody::None, .options = false},   // radio item
    {.code = 3, .body = ChangeBody::None, .options = false},   // button
    {.code = 6, .body = ChangeBody::Text, .options = false},   // edit field
    {.code = 7, .body = ChangeBody::Text, .options = false},   // text
    {.code = 8, .body = ChangeBody::Bar, .options = false},    // bar
    {.code = 9, .body = ChangeBody::Text, .options = true},    // pull-down
    {.code = 12, .body = ChangeBody::Text, .options = false},  // text
    {.code = 17, .body = ChangeBody::Text, .options = true},   // list box
    {.code = 18, .body = ChangeBody::Text, .options = true},   // list box, double-click
    {.code = 19, .body = ChangeBody::Text, .options = true},   // multi-selection list box
    {.code = 20, .body = ChangeBody::Text, .options = true},   // combo box
    {.code = 22, .body = ChangeBody::Text, .options = false},  // changeable text
    {.code = '!', .body = ChangeBody::None, .options = false}, // tree button
    {.code = '#', .body = ChangeBody::None, .options = false}, // tab page
    {.code = '$', .body = ChangeBody::Text, .options = false}, // information text
};

// Null means a malformed record. The op must fail then, since without a rule the length of the
// body is unknown.
const ChangeRule *FindChangeRule(uint8_t code)
{
    for (const ChangeRule &rule : kChangeRules)
        if (rule.code == code)
            return &rule;
    return nullptr;
}

// Merges one record into the stored state and touches just the parts the record carries; a
// checkbox change, for example, leaves the stored text alone.
void ApplyChange(ReadDialog &dialog, const ChangeRule &rule, const ReadDialogChange &change)
{
    ReadElementState &s = dialog.states[change.id];
    s.code = change.code;
    // An option list record leaves state and text as they are. A list box thus gets its options
    // from a record with state 0xFF and its own state and text from a separate one, in either
    // order.
    if (rule.options && change.state == SCREEN_DLG_OPTIONS_STATE) {
        s.options = change.text;
        return;
    }
    s.state = change.state;
    if (rule.body == ChangeBody::Text)
        s.text = change.text;
    if (rule.body == ChangeBody::Bar) {
        s.end = change.end;
        s.start = change.start;
    }
}

bool OpDialogChanges(ByteCursor &c, ReadOp &op, DisplayReader &r)
{
    if (!Window(c, op))
        return false;
    ReadDialog &dialog = r.Dialog(op.window);
    for (;;) {
        uint8_t code;
        if (!c.Byte(code))
            return false;
        if (code == SCREEN_DLG_END || code == SCREEN_DLG_MORE) {
            op.more = code == SCREEN_DLG_MORE;
            dialog.changesPending = op.more;
            return true;
        }
        const ChangeRule *rule = FindChangeRule(code);
        if (rule == nullptr)
            return false;
        ReadDialogChange change;
        change.code = code;
        if (!c.U16(change.id) || !c.Byte(change.state))
            return false;
        if (rule->body == ChangeBody::Text && !c.Text(change.text))
            return false;
        // The end of the bar is sent before its start.
        if (rule->body == ChangeBody::Bar && (!c.Byte(change.end) || !c.Byte(change.start)))
            return false;
        // Apply before the move below empties the change's text. Changes take effect one by one,
        // so those ahead of a malformed record stay applied.
        ApplyChange(dialog, *rule, change);
        op.dialogChanges.push_back(std::move(change));
    }
}

// An op missing here makes ReadPacket stop, as its length is unknown. Readers that depend on the
// end of the packet (ReadRest, OpMenu, OpInlineEdit) need ends set, since nothing can follow them.
constexpr OpRule kOps[] = {
    {.op = 8, .read = OpOneByte, .ends = false},
    {.op = 13, .read = nullptr, .ends = true},
    {.op = 14, .read = nullptr, .ends = true},
    {.op = 17, .read = OpFrame, .ends = false},
    {.op = 19, .read = OpWindowText, .ends = false},
    {.op = 20, .read = OpMenu, .ends = true},
    {.op = 21, .read = OpStatus, .ends = false},
    {.op = 22, .read = OpHostDialog, .ends = true},
    {.op = 30, .read = OpOpen, .ends = true},
    {.op = 31, .read = OpCells, .ends = false},
    {.op = 32, .read = OpSoftkeys, .ends = false},
    {.op = 33, .read = OpScroll, .ends = false},
    {.op = 34, .read = OpSplit, .ends = false},
    {.op = 35, .read = OpWindow, .ends = true},
    {.op = 36, .read = OpCommandLine, .ends = true},
    {.op = 37, .read = OpMessageRow, .ends = false},
    {.op = 38, .read = nullptr, .ends = true},
    {.op = 39, .read = OpElements, .ends = false},
    {.op = 40, .read = ReadRest, .ends = true},
    {.op = 41, .read = OpInlineEdit, .ends = true},
    {.op = 42, .read = nullptr, .ends = true},
    {.op = 43, .read = nullptr, .ends = true},
    {.op = 44, .read = OpState, .ends = false},
    {.op = 45, .read = OpWindowItems, .ends = false},
    {.op = 46, .read = OpText, .ends = true},
    {.op = 47, .read = OpShow, .ends = true},
    {.op = 49, .read = OpDialogElements, .ends = false},
    {.op = 50, .read = OpDialogChanges, .ends = false},
    {.op = 51, .read = OpByteText, .ends = true},
    {.op = 52, .read = OpMenu, .ends = true},
    {.op = 53, .read = OpTwoBytes, .ends = true},
    {.op = 54, .read = OpOneByte, .ends = true},
    {.op = 55, .read = OpHelpTopic, .ends = true},
    {.op = 56, .read = OpText, .ends = false},
    {.op = 57, .read = nullptr, .ends = true},
    {.op = 58, .read = OpU32, .ends = true},
    {.op = 59, .read = OpByteText, .ends = true},
    {.op = 60, .read = nullptr, .ends = false},
    {.op = 61, .read = OpProgress, .ends = false},
    {.op = 62, .read = OpSeparators, .ends = false},
    {.op = 64, .read = OpOneByte, .ends = true},
    {.op = 66, .read = OpRecent, .ends = false},
    {.op = 67, .read = OpColours, .ends = false},
    {.op = 68, .read = OpTooltip, .ends = false},
    {.op = 69, .read = OpTwoBytes, .ends = true},
    {.op = 70, .read = ReadRest, .ends = true},
    {.op = 71, .read = ReadRest, .ends = true},
    {.op = 72, .read = OpTwoTexts, .ends = true},
    {.op = 73, .read = ReadRest, .ends = true},
    {.op = 74, .read = ReadRest, .ends = true},
    {.op = 75, .read = ReadRest, .ends = true},
    {.op = 77, .read = OpMark, .ends = false},
    {.op = 78, .read = OpText, .ends = false},
    {.op = 80, .read = OpTextFetch, .ends = true},
};

const OpRule *FindRule(uint8_t op)
{
    for (const auto &rule : kOps)
        if (rule.op == op)
            return &rule;
    return nullptr;
}

// Segments of one plane into rows[16], up to the end byte 240.
bool ReadPlane(ByteCursor &c, uint8_t *rows)
{
    // A segment byte holds the start row in its high half and the count in its low half, with 0
    // for 16. 0x35 fills rows 3 to 7 from the next five bytes, and 0x00 fills all 16 rows.
    int row = 0;
    uint8_t last = 0;
    for (;;) {
        uint8_t s;
        if (!c.Byte(s))
            return false;
        if (s == 240)
            return true;
        // From 242 on the byte repeats the last value on the next s - 240 rows: 243 fills three.
        // As segments these codes would start at row 15 and run past the end, so they are free for
        // this; 241 remains the one-row segment at row 15.
        if (s >= 242) {
            for (int k = 0; k < s - 240; ++k, ++row)
                if (row < 16)
                    rows[row] = last;
            continue;
        }
        row = s >> 4;
        int count = ((s - 1) & 15) + 1;
        // Rows past 15 are read but not stored. Skipping the reads as well would leave the cursor
        // in the middle of the segment.
        for (int k = 0; k < count; ++k, ++row) {
            if (!c.Byte(last))
                return false;
            if (row < 16)
                rows[row] = last;
        }
    }
}

// An absent byte counts as success and leaves the target alone, so callers set the default
// beforehand. False means the byte was announced but the data ended.
bool OptionalByte(ByteCursor &c, bool present, uint8_t *into)
{
    if (!present)
        return true;
    uint8_t b;
    if (!c.Byte(b))
        return false;
    if (into != nullptr)
        *into = b;
    return true;
}

} // namespace

namespace {

constexpr uint8_t kMenuListEnd = 8;
constexpr uint8_t kOverrideMark = 10;
// Bounds the recursion of MenuList, whose nesting is set by the data. The outermost list has depth
// 0, so depth 64 is still read and 65 fails.
constexpr int kMaxMenuDepth = 64;

bool MenuText(ByteCursor &c, std::string &out)
{
    return c.Text(out);
}

// One list up to its end mark 8 0 0 0.
bool MenuList(ByteCursor &c, std::vector<ReadMenuItem> &items, int depth)
{
    if (depth > kMaxMenuDepth)
        return false;
    for (;;) {
        uint8_t kind;
        if (!c.Byte(kind))
            return false;
        // Returns true only if three zeros follow the mark. A submenu uses the same mark, and its
        // parent list goes on right after it.
        if (kind == kMenuListEnd) {
            uint8_t a, b, d;
            return c.Byte(a) && c.Byte(b) && c.Byte(d) && a == 0 && b == 0 && d == 0;
        }
        // 255 in the place of a kind is where a packet was cut. Failing here makes OpMenu wait for
        // the continuation.
        if (kind == 255)
            return false;
        ReadMenuItem item;
        item.kind = kind;
        if (!c.U16(item.id))
            return false;
        // Bit 4 of the kind marks an entry with a submenu. Such an entry may also have a role byte
        // and overrides, and its own list follows directly after them.
        const bool popup = (kind & 4) != 0;
        uint8_t next;
        // A popup's role byte: 1 File, 2 Edit, 3 Window, 4 Help, up to 31.
        if (popup && c.Peek(next) && next >= 1 && next <= 31) {
            item.code = next;
            c.Skip(1);
        }
        if (!MenuText(c, item.label))
            return false;
        while (popup && c.Peek(next) && next == kOverrideMark) {
            // Passes over the mark and the two bytes behind it. The key then runs up to a byte 1,
            // and the replacement is an ordinary text ending in 0. Several overrides may follow
            // one another.
            c.Skip(3);
            std::string key, to;
            for (;;) {
                uint8_t b;
                if (!c.Byte(b))
                    return false;
                if (b == 1)
                    break;
                key += char(b);
            }
            if (!MenuText(c, to))
                return false;
            item.overrides.emplace_back(std::move(key), std::move(to));
        }
        if (popup && !MenuList(c, item.children, depth + 1))
            return false;
        items.push_back(std::move(item));
    }
}

} // namespace

// Succeeds only if the data is used up exactly: the outer list with its end mark, then one 0 and
// nothing more. OpMenu relies on this to tell a complete definition from a part. After a failure
// items may hold the entries read so far.
bool SCREEN_DecodeMenuEntries(const uint8_t *p, size_t n, std::vector<ReadMenuItem> &items)
{
    ByteCursor c(p, n);
    items.clear();
    uint8_t first;
    // An empty definition: only the final 0.
    if (c.Peek(first) && first == 0 && n == 1)
        return true;
    if (!MenuList(c, items, 0))
        return false;
    uint8_t end;
    return c.Byte(end) && end == 0 && !c.Has(1);
}

// The toolbar form is flat: kind, id, label and image per entry, without submenus, up to a kind of
// 0 that must be the last byte. A 255 fails, as in MenuList, to mark a cut definition.
bool SCREEN_DecodeToolbarEntries(const uint8_t *p, size_t n, std::vector<ReadMenuItem> &items)
{
    ByteCursor c(p, n);
    items.clear();
    for (;;) {
        uint8_t kind;
        if (!c.Byte(kind) || kind == 255)
            return false;
        if (kind == 0)
            return !c.Has(1);
        ReadMenuItem item;
        item.kind = kind;
        if (!c.U16(item.id) || !c.Text(item.label) || !c.Text(item.image))
            return false;
        items.push_back(std::move(item));
    }
}

// Returns the cell and enlarges the grid when the position lies outside it. The position must not
// be negative, and the limits are the caller's to check. Growth replaces the storage, so
// references and pointers to cells do not survive it.
ReadCell &ReadGrid::At(int col, int row)
{
    if (col >= cols || row >= rows) {
        // Grow in steps, so that a stream drawn cell by cell costs no more
        // than a few copies.
        int newCols = col >= cols ? std::max(col + 1, std::min(2 * cols + 16, kMaxGridCols)) : cols;
        // Rows grow 0, 4, 12, 28 and so on; the outer max covers a jump beyond the next step, so
        // row 40 in an empty grid gives 41 rows at once.
        int newRows = row >= rows ? std::max(row + 1, std::min(2 * rows + 4, kMaxGridRows)) : rows;
        std::vector<ReadCell> grown(size_t(newCols) * size_t(newRows));
        // The width is the stride of the storage, so each old cell must move to its index under
        // the new width. cols and rows keep their old values until this is done.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                grown[size_t(r) * size_t(newCols) + size_t(c)] = std::move(cells[size_t(r) * size_t(cols) + size_t(c)]);
        cells = std::move(grown);
        cols = newCols;
        rows = newRows;
    }
    return cells[size_t(row) * size_t(cols) + size_t(col)];
}

void ReadGrid::MarkChanged(int col, int row)
{
    // The first mark replaces the empty rectangle; merging with it would draw its own corner into
    // the result. Right and bottom are exclusive: marks at (3, 0) and (7, 2) give columns 3 to 8
    // and rows 0 to 3.
    if (changed.Empty()) {
        changed = Changed{col, row, col + 1, row + 1};
        return;
    }
    changed.left = std::min(changed.left, col);
    changed.top = std::min(changed.top, row);
    changed.right = std::max(changed.right, col + 1);
    changed.bottom = std::max(changed.bottom, row + 1);
}

// Hands over the rectangle and starts a new one, so a change is reported once. A second call
// without drawing in between returns an empty rectangle.
ReadGrid::Changed ReadGrid::TakeChanged()
{
    Changed taken = changed;
    changed = Changed{};
    return taken;
}

// Lookup without growth, null outside the grid. The pointer is good until At next enlarges the
// grid.
const ReadCell *ReadGrid::Find(int col, int row) const
{
    if (col < 0 || row < 0 || col >= cols || row >= rows)
        return nullptr;
    return &cells[size_t(row) * size_t(cols) + size_t(col)];
}

bool ByteCursor::Byte(uint8_t &b)
{
    if (!Has(1))
        return false;
    b = p_[pos_++];
    return true;
}

bool ByteCursor::Peek(uint8_t &b) const
{
    if (!Has(1))
        return false;
    b = p_[pos_];
    return true;
}

// Low byte first: 0x34 0x12 reads as 0x1234. If fewer than two bytes remain, neither the cursor
// nor v changes.
bool ByteCursor::U16(uint32_t &v)
{
    if (!Has(2))
        return false;
    v = uint32_t(p_[pos_]) | uint32_t(p_[pos_ + 1]) << 8;
    pos_ += 2;
    return true;
}

bool ByteCursor::U32(uint32_t &v)
{
    uint32_t lo, hi;
    // Checking for all four bytes up front keeps a short read from consuming the first half.
    if (!Has(4) || !U16(lo) || !U16(hi))
        return false;
    v = lo | hi << 16;
    return true;
}

// Values below 255 take one byte, others 255 and a 16-bit number: 255 44 1 is 300, and 255 itself
// is sent as 255 255 0. If the number is cut off, the 255 has already been consumed.
bool ByteCursor::N255(uint32_t &v)
{
    uint8_t b;
    if (!Byte(b))
        return false;
    v = b;
    return b != 255 || U16(v);
}

bool ByteCursor::Text(std::string &text)
{
    // A text needs its closing 0 within the data; without one the read fails and the cursor stays.
    // The 0 is consumed but not stored.
    const void *end = pos_ < n_ ? std::memchr(p_ + pos_, 0, n_ - pos_) : nullptr;
    if (end == nullptr)
        return false;
    size_t len = size_t(static_cast<const uint8_t *>(end) - (p_ + pos_));
    text.assign(reinterpret_cast<const char *>(p_ + pos_), len);
    pos_ += len + 1;
    return true;
}

bool ByteCursor::Skip(size_t k)
{
    if (!Has(k))
        return false;
    pos_ += k;
    return true;
}

bool SCREEN_ReadVectorElement(ByteCursor &c, std::vector<uint8_t> &r)
{
    // Zeros stand for the fields the element does not send, and also clear what the previous
    // element left in the reused record.
    r.assign(12, 0);
    uint8_t f;
    if (!c.Byte(f))
        return false;
    // Reads the byte announced by one flag bit into one place of the record. The calls are chained
    // with &&, so their order is the order of the bytes in the stream.
    auto field = [&](int bit, int index, uint8_t flags) {
        return OptionalByte(c, (flags >> bit) & 1, &r[size_t(index)]);
    };
    // In the short form the bit number is also the index: 0x29 fills entries 0 and 5. In the long
    // form bits 5, 6 and 7 go to entries 8, 9 and 11, so 0x21 fills 0 and 8.
    if (f & 8) {
        return field(0, 0, f) && field(1, 1, f) && field(2, 2, f) && field(4, 4, f) && field(5, 5, f) &&
               field(6, 6, f) && field(7, 7, f);
    }
    if (!(field(0, 0, f) && field(1, 1, f) && field(2, 2, f) && field(5, 8, f) && field(6, 9, f) &&
          field(7, 11, f)))
        return false;
    // Flag 0x10 announces a second flag byte for entries 4 to 7 and 10. Entry 3 is not set by
    // either form and stays 0.
    if ((f & 0x10) == 0)
        return true;
    uint8_t g;
    if (!c.Byte(g))
        return false;
    return field(2, 10, g) && field(4, 4, g) && field(5, 5, g) && field(6, 6, g) && field(7, 7, g);
}

bool SCREEN_ReadBitmapElement(ByteCursor &c, const GraphicCoding &coding, std::vector<uint8_t> &record)
{
    // The record has the size the coding asks for, zeroed. Parts that do not fit are still read
    // from the stream and then dropped, so the cursor ends behind the element whatever the size.
    record.assign(size_t(std::max(coding.recordBytes, 0)), 0);
    uint8_t f;
    if (!c.Byte(f))
        return false;
    if (coding.form == GraphicForm::Pixels) {
        // Colour runs up to a count of 0, then the overlay character when
        // flag 0x80 announces one; it is kept after 16 x 16 pixels when the
        // record has room for it.
        size_t at = 0;
        for (;;) {
            uint8_t count;
            if (!c.Byte(count))
                return false;
            if (count == 0)
                break;
            uint8_t px[3];
            if (!c.Byte(px[0]) || !c.Byte(px[1]) || !c.Byte(px[2]))
                return false;
            // at also advances for pixels that do not fit, so surplus runs are consumed and cannot
            // wrap back onto earlier pixels.
            for (int i = 0; i < count; ++i, at += 3)
                if (at + 3 <= std::min(record.size(), kPixelBytes))
                    std::memcpy(&record[at], px, 3);
        }
        uint8_t overlay = 0;
        if (!OptionalByte(c, f & 0x80, &overlay))
            return false;
        // The overlay goes to index 768, so a record needs at least 769 bytes to keep it.
        if (record.size() > kPixelBytes)
            record[kPixelBytes] = overlay;
        return true;
    }
    // With 0x40 in the mask all eight flag bits announce planes and there is no trailer. Otherwise
    // only the low four do, and the high four control the trailer below.
    bool allPlanes = (coding.planeMask & 0x40) != 0;
    uint32_t stored = coding.planeMask & (allPlanes ? 0xFFu : 0x0Fu);
    uint8_t channels = allPlanes ? f : uint8_t(f & 0x0F);
    // Position among the stored planes, 16 bytes each. With mask 0x05, planes 0 and 2 are stored,
    // and plane 2 has rank 1 and lies at bytes 16 to 31.
    int rank = 0;
    for (int p = 0; p < 8; ++p) {
        bool isStored = (stored >> p) & 1;
        uint8_t rows[16] = {};
        // A stored plane that is not sent keeps its place as 16 zero rows. One that is sent but
        // not stored must still be read to reach the next.
        if ((channels >> p) & 1) {
            if (!ReadPlane(c, rows))
                return false;
            if (isStored && size_t(16 * rank + 16) <= record.size())
                std::memcpy(&record[size_t(16 * rank)], rows, 16);
        }
        rank += isStored ? 1 : 0;
    }
    if (allPlanes)
        return true;
    uint8_t trailer[12] = {};
    if (!OptionalByte(c, f & 0x80, &trailer[0]) || !OptionalByte(c, f & 0x10, &trailer[1]) ||
        !OptionalByte(c, f & 0x20, &trailer[2]))
        return false;
    // This flag works the other way round: the second flag byte follows when 0x40 is clear.
    if ((f & 0x40) == 0) {
        uint8_t g;
        if (!c.Byte(g))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!OptionalByte(c, (g >> i) & 1, &trailer[3 + i]))
                return false;
        // Bits 3 and 4 each announce three bytes at once, for entries 6 to 8 and 9 to 11.
        for (int group = 0; group < 2; ++group)
            for (int i = 0; i < 3; ++i)
                if (!OptionalByte(c, (g >> (3 + group)) & 1, &trailer[6 + 3 * group + i]))
                    return false;
    }
    if (size_t(16 * rank + 12) <= record.size())
        std::memcpy(&record[size_t(16 * rank)], trailer, 12);
    return true;
}

// Turns a plane record made by SCREEN_ReadBitmapElement into one word of layer bits per pixel and
// returns the overlay character, or 0 for none. planeMask must be the mask the record was read
// with, since it gives the position of the planes and the trailer.
uint8_t SCREEN_BuildLayerCell(const std::vector<uint8_t> &rec, uint8_t planeMask, int bw, int bh,
                              uint32_t grid[SCREEN_LAYER_GRID_CELLS])
{
    constexpr int kCols = SCREEN_LAYER_GRID_COLUMNS;
    std::fill(grid, grid + SCREEN_LAYER_GRID_CELLS, 0u);
    if (bw < 4 || bw > kCols)
        return 0;
    bh = std::min(bh, SCREEN_LAYER_GRID_ROWS);
    // Sets bit in the columns chosen by mask, where bit bw - 1 is the leftmost column. In a cell 6
    // wide, 0x20 is column 0 and 0x01 is column 5.
    auto columns = [bw](uint8_t mask, uint32_t bit, uint32_t *row) {
        for (int col = 0; col < bw; ++col)
            if (mask & (1u << (bw - 1 - col)))
                row[col] |= bit;
    };
    bool allPlanes = (planeMask & 0x40) != 0;
    uint32_t stored = planeMask & (allPlanes ? 0xFFu : 0x0Fu);
    size_t rank = 0;
    for (int plane = 0; plane < 8; ++plane) {
        // Planes that are not stored have no bytes in the record, so rank must not advance for
        // them, just as in the reader.
        if (!((stored >> plane) & 1))
            continue;
        for (int row = 0; row < bh; ++row) {
            size_t at = 16 * rank + size_t(row);
            if (at < rec.size())
                columns(rec[at], 1u << plane, grid + kCols * row);
        }
        ++rank;
    }
    // The trailer follows the stored planes: with mask 0x0F it starts at 64, and the record needs
    // 76 bytes. Without a trailer only the plane bits are set.
    size_t t = 16 * rank;
    if (allPlanes || t + 12 > rec.size())
        return 0;
    const uint8_t *trailer = rec.data() + t;
    // The high half is the row, the low three bits the column: 0x53 marks row 5, column 3. A byte
    // of 0 means no marker, and a marker outside the cell is ignored.
    if (trailer[1] != 0 && (trailer[1] >> 4) < bh && (trailer[1] & 7) < bw)
        grid[kCols * (trailer[1] >> 4) + (trailer[1] & 7)] |= SCREEN_LAYER_MARKER;
    static constexpr uint32_t kBands[] = {SCREEN_LAYER_BAND, SCREEN_LAYER_BAND1, SCREEN_LAYER_BAND2,
                                          SCREEN_LAYER_BAND3};
    // Trailer entry of each band, in the order of kBands. Each entry is a column mask that applies
    // to all rows.
    static constexpr int kBandAt[] = {2, 3, 4, 5};
    for (int b = 0; b < 4; ++b)
        for (int row = 0; row < bh; ++row)
            columns(trailer[kBandAt[b]], kBands[b], grid + kCols * row);
    // The line layer: masked columns on every row, whole rows by the row mask.
    uint32_t lineRows = trailer[7] | uint32_t(trailer[8]) << 8;
    // Both row masks are 16 bits, low byte first, with bit 0 for the top row. The second one
    // limits the columns of entry 9 to its rows, whereas the columns of entry 6 are drawn on all
    // rows.
    uint32_t altRows = trailer[10] | uint32_t(trailer[11]) << 8;
    for (int row = 0; row < bh; ++row) {
        columns(trailer[6], SCREEN_LAYER_LINE, grid + kCols * row);
        if ((lineRows >> row) & 1)
            columns(0xFF, SCREEN_LAYER_LINE, grid + kCols * row);
        if ((altRows >> row) & 1)
            columns(trailer[9], SCREEN_LAYER_ALT, grid + kCols * row);
    }
    // Codes up to the space draw nothing, so they are reported as no character.
    return trailer[0] > ' ' ? trailer[0] : 0;
}

GraphicCoding DisplayReader::Coding(int window) const
{
    // A window without an entry gets the default coding, and the lookup does not add one.
    auto it = codings_.find(window);
    return it == codings_.end() ? GraphicCoding{} : it->second;
}

const ReadDialog *DisplayReader::FindDialog(int window) const
{
    auto it = dialogs_.find(window);
    return it == dialogs_.end() ? nullptr : &it->second;
}

const ReadGrid *DisplayReader::FindGrid(int window) const
{
    auto it = grids_.find(window);
    return it == grids_.end() ? nullptr : &it->second;
}

// Reads ops in order until one ends the packet, the bytes run out or an op fails. On an error
// result.ops keeps the ops before the failing one, and what the readers already changed in grids,
// dialogs and pending menus stays changed.
ReadResult DisplayReader::ReadPacket(const uint8_t *ops, size_t n)
{
    ReadResult result;
    ByteCursor c(ops, n);
    if (n == 0) {
        result.answerWanted = true;
        return result;
    }
    while (c.Has(1)) {
        // Errors point at the op byte itself, not at the place in the payload where reading
        // failed.
        size_t start = c.Pos();
        ReadOp op;
        c.Byte(op.op);
        const OpRule *rule = FindRule(op.op);
        if (rule == nullptr) {
            result.error = "unknown op " + std::to_string(op.op);
            result.errorOffset = start;
            return result;
        }
        if (rule->read != nullptr && !rule->read(c, op, *this)) {
            result.error = "op " + std::to_string(op.op) + " cut short or malformed";
            result.errorOffset = start;
            return result;
        }
        // The payload without its op byte: for 56 'a' 0 it is 'a' 0. It must be copied after the
        // reader ran, since only then is the end of the op known.
        op.raw.assign(ops + start + 1, ops + c.Pos());
        result.ops.push_back(std::move(op));
        if (rule->ends) {
            result.ended = true;
            // Among the ops that end a packet only 13 asks for an answer. A packet that simply
            // runs out, or is empty, asks for one too.
            result.answerWanted = rule->op == 13;
            return result;
        }
    }
    result.answerWanted = true;
    return result;
}

ReadResult DisplayReader::ReadRequest(const uint8_t *request, size_t n)
{
    if (n < 4) {
        ReadResult r;
        r.error = "request too short";
        return r;
    }
    // The length does not count its own two bytes, hence the 2 added below. A length of 10 ends
    // the request at offset 12, which leaves 8 bytes of ops after the 4-byte header.
    size_t length = size_t(request[0]) | size_t(request[1]) << 8;
    size_t end = std::min(n, length + 2);
    // Bytes past the stated length are ignored, and a request shorter than it is read as far as it
    // goes. A length of 2 or less gives an empty packet, which ReadPacket treats as wanting an
    // answer.
    return ReadPacket(request + 4, end > 4 ? end - 4 : 0);
}

} // namespace screen
