// Text output: the two text drivers (cell buffer, character buffer), the
// selection of output targets and regions, and the print primitives.
#include "core/windows/win.h"
#include "core/windows/row_lengths.h"

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/str.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Prints text, numbers and table columns into one current target, whose address, clip, cursor and
// attribute are all held in WIN_Out. A select call sets the target and its clip and installs the
// matching driver; it has to come before any printing. The print calls format into small local
// buffers and hand the result on as characters or cells. The drivers cut this to the clip but move
// the cursor by the full length, so that columns after a clipped part still line up.
extern bool PRT_DecimalDisplayMode;

TextOutState WIN_Out;
WinRowLengths WIN_RowLengths;
int WIN_TabWidth = 8;

namespace {

TextOutState &S = WIN_Out;
// Eight blanks: callers write at most that many from it at a time.
constexpr char kBlanks[] = "        ";

// --- Cell-buffer driver ---

void CellGoto(int col, int row)
{
    S.cursorCol = col;
    S.cursorRow = row;
    // The target's first cell stands for column clipLeft of row clipTop, so the row address counts
    // from clipTop. With a clip starting at row 20, row 22 is the third row of the target.
    if (row >= S.clipTop && row <= S.clipBottom && S.targetCells != nullptr) {
        S.rowPtr = S.targetCells + ptrdiff_t(row - S.clipTop) * S.targetWidth;
        S.rowLeft = S.clipLeft;
        S.rowRight = S.clipRight;
    } else {
        // An empty column range (1 to 0) makes the column tests of the put functions fail for any
        // column, so the null row pointer is never used.
        S.rowPtr = nullptr;
        S.rowLeft = 1;
        S.rowRight = 0;
    }
}

void CellPutCell(uint32_t cell)
{
    if (S.cursorCol >= S.rowLeft && S.cursorCol <= S.rowRight) {
        S.rowPtr[S.cursorCol - S.rowLeft] = cell;
        WIN_NoteWritten(S.rowPtr + (S.cursorCol - S.rowLeft));
    }
    // The cursor moves on for a clipped cell too.
    ++S.cursorCol;
}

void CellPutChar(int ch)
{
    CellPutCell(uint32_t(ch & 0xFF) | S.attr);
}

void CellPutChars(const char *text, int count)
{
    // Cuts the text to the visible columns. With the cursor at 5, ten characters and columns 8 to
    // 12 visible, from is 8 and to is 12, so text[3] to text[7] are stored. A zero or negative
    // count leaves to below from and writes nothing.
    int from = std::max(S.cursorCol, S.rowLeft);
    int to = std::min(S.cursorCol + count - 1, S.rowRight);
    for (int c = from; c <= to; ++c)
        S.rowPtr[c - S.rowLeft] = uint32_t(uint8_t(text[c - S.cursorCol])) | S.attr;
    if (to >= from)
        WIN_NoteWritten(S.rowPtr + (to - S.rowLeft));
    S.cursorCol += std::max(count, 0);
}

int CellPutString(const char *text)
{
    CellPutChars(text, int(std::strlen(text)));
    // The column behind the text, counting the clipped characters too.
    return S.cursorCol;
}

void CellPutCells(const uint32_t *cells, int count)
{
    int from = std::max(S.cursorCol, S.rowLeft);
    int to = std::min(S.cursorCol + count - 1, S.rowRight);
    if (to >= from) {
        std::memcpy(S.rowPtr + (from - S.rowLeft), cells + (from - S.cursorCol),
                    size_t(to - from + 1) * sizeof(uint32_t));
        WIN_NoteWritten(S.rowPtr + (to - S.rowLeft));
    }
    S.cursorCol += std::max(count, 0);
}

// Fills a rectangle with inclusive edges, given in the order right, bottom, left, top. It works
// from the target's start instead of the cursor's row, and the cursor stays where it is.
void CellFillRect(int right, int bottom, int left, int top, uint32_t cell)
{
    left = std::max(left, S.clipLeft);
    right = std::min(right, S.clipRight);
    top = std::max(top, S.clipTop);
    bottom = std::min(bottom, S.clipBottom);
    if (left > right || top > bottom || S.targetCells == nullptr)
        return;
    for (int r = top; r <= bottom; ++r) {
        uint32_t *row = S.targetCells + ptrdiff_t(r - S.clipTop) * S.targetWidth;
        std::fill(row + (left - S.clipLeft), row + (right - S.clipLeft) + 1, cell);
    }
}

// --- Character-buffer driver ---

void CharGoto(int col, int row)
{
    S.cursorCol = col;
    S.cursorRow = row;
}

// The target is a single line indexed by the column itself. Rows play no part in this driver, and
// of a cell only the low byte, the character, is kept.
void CharPut(int ch)
{
    if (S.cursorCol >= S.clipLeft && S.cursorCol <= S.clipRight)
        S.targetChars[S.cursorCol] = char(ch);
    ++S.cursorCol;
}

void CharPutCell(uint32_t cell)
{
    CharPut(int(cell & 0xFF));
}

void CharPutChars(const char *text, int count)
{
    for (int i = 0; i < count; ++i)
        CharPut(uint8_t(text[i]));
}

int CharPutString(const char *text)
{
    CharPutChars(text, int(std::strlen(text)));
    return S.cursorCol;
}

void CharPutCells(const uint32_t *cells, int count)
{
    for (int i = 0; i < count; ++i)
        CharPut(int(cells[i] & 0xFF));
}

void CharFillRect(int right, int, int left, int, uint32_t cell)
{
    for (int c = std::max(left, S.clipLeft); c <= std::min(right, S.clipRight); ++c)
        S.targetChars[c] = char(cell & 0xFF);
}

// The mode number tells the select functions whether this table is already installed, so that it
// is copied only on a change of driver.
constexpr TextDriver kCellDriver = {
    .putChar = CellPutChar,
    .putCell = CellPutCell,
    .putString = CellPutString,
    .putChars = CellPutChars,
    .putCells = CellPutCells,
    .gotoXY = CellGoto,
    .fillRect = CellFillRect,
    .mode = 0,
};

constexpr TextDriver kCharDriver = {
    .putChar = CharPut,
    .putCell = CharPutCell,
    .putString = CharPutString,
    .putChars = CharPutChars,
    .putCells = CharPutCells,
    .gotoXY = CharGoto,
    .fillRect = CharFillRect,
    .mode = 10,
};

void PrintText(const char *text)
{
    WIN_PutChars(text, int(std::strlen(text)));
}

// Right-aligned decimal in width characters; higher digits dropped.
void PrintRight(uint64_t v, int width)
{
    // Keeps the low digits when the number is too wide: 123456 in width 5 gives "23456". The width
    // may not exceed the 24 characters of field.
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(v));
    char field[24];
    std::memset(field, ' ', sizeof field);
    int take = std::min(n, width);
    std::memcpy(field + width - take, digits + n - take, size_t(take));
    WIN_PutChars(field, width);
}

// Works from the last digit to the first, so higher digits fall away: 1234 in width 3 gives "234".
// The width may be at most 8.
void PrintZeroPadded(uint32_t v, int width)
{
    char field[8];
    for (int i = width - 1; i >= 0; --i) {
        field[i] = char('0' + v % 10);
        v /= 10;
    }
    WIN_PutChars(field, width);
}

// Writes exactly the given number of digits, 16 at most, from the low end of v.
void PrintHexDigits(uint64_t v, int digits)
{
    char text[17];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    }
    WIN_PutChars(text, digits);
}

// Hexadecimal without leading zeros; a '0' in front of a leading letter when
// lead is set; above 32 bits the high half and exactly 8 digits of the low.
void PrintHexTrimmed(uint64_t v, bool lead)
{
    char text[24];
    int n;
    // The low half needs its zeros once there is a high half: 0x100000002 has to give "100000002",
    // not "12".
    if (v >> 32)
        n = std::snprintf(text, sizeof text, "%X%08X", unsigned(v >> 32), unsigned(v));
    else
        n = std::snprintf(text, sizeof text, "%X", unsigned(v));
    // Letters sort behind digits in ASCII, so this finds a leading A to F: 0xFF is printed as 0FF,
    // 0x1F stays 1F.
    if (lead && text[0] >= 'A')
        WIN_PutChar('0');
    WIN_PutChars(text, n);
}

// Clears from the cursor to the clip's right edge, or nothing beyond it.
void ClearRest(uint32_t cell)
{
    if (S.cursorCol > S.clipRight)
        return;
    WIN_FillRect(S.clipRight, S.cursorRow, S.cursorCol, S.cursorRow, cell);
}

} // namespace

void WIN_ResetTextOutput()
{
    S = TextOutState{};
    // A mode that no driver has: the next select call is certain to install its table.
    S.driver.mode = -1;
}

// Makes a single row of width cells the target. The cursor is kept, not reset, so the caller sets
// it beforehand; its row has to be 0, or all output is clipped. WIN_AreaSelectOutput does it in
// this order.
void WIN_SelectCellBufferOutput(uint32_t *cells, int width)
{
    S.targetCells = cells;
    S.targetWidth = width;
    S.clipLeft = 0;
    S.clipRight = width - 1;
    S.clipTop = S.clipBottom = 0;
    if (S.driver.mode != 0)
        S.driver = kCellDriver;
    // The row pointer still belongs to the previous target and is worked out anew for the kept
    // cursor.
    CellGoto(S.cursorCol, S.cursorRow);
}

// Here too the cursor column is left alone: text goes to the start of chars only if the caller
// puts the cursor at column 0.
void WIN_SelectCharBufferOutput(char *chars, int width)
{
    S.targetChars = chars;
    S.clipLeft = 0;
    S.clipRight = width - 1;
    S.clipTop = S.clipBottom = 0;
    if (S.driver.mode != 10)
        S.driver = kCharDriver;
}

// Directs output to a part of the current window's buffer: 0 all of it, 1 the header rows, 2 the
// header columns, others the data area. Regions 4 to 7 are the same parts, but clipped to the
// whole buffer instead of the visible section. Without a current window the old target stays
// selected.
void WIN_SelectRegion(int region)
{
    WinRecord *w = WIN_Current;
    if (w == nullptr)
        return;
    // In this window state the visible regions are widened to their full forms, unless visibleOnly
    // is set.
    if (region < 4 && (w->stateBits & 4) != 0 && w->visibleOnly == 0)
        region += 4;
    const WinView &v = w->view;
    // The last visible content column, limited by what the buffer holds. With scrollX 10, 80
    // visible columns, shownCols 0, a buffer of 100 and 4 fixed columns it is 10 + min(79, 95) =
    // 89, while fullRight is 105.
    int dataRight = v.scrollX + std::min(v.visCols - v.shownCols - 1, w->bufCols - w->fixedCols - 1);
    int dataBottom = v.scrollY + std::min(v.visRows - v.shownRows - 1, w->bufRows - w->fixedRows - 1);
    int fullRight = v.scrollX + w->bufCols - w->fixedCols - 1;
    int fullBottom = v.scrollY + w->bufRows - w->fixedRows - 1;
    S.targetWidth = w->bufCols;
    switch (region) {
    case 0:
    case 4:
        S.targetCells = w->cells.data();
        S.clipLeft = 0;
        S.clipRight = w->bufCols - 1;
        S.clipTop = 0;
        S.clipBottom = w->bufRows - 1;
        break;
    case 1:
    case 5:
        // The header rows lie directly above the body in the same buffer. They scroll sideways
        // with the data but not up and down, so only the column clip starts at the scroll
        // position.
        S.targetCells = w->body - ptrdiff_t(w->hdrRows) * w->bufCols;
        S.clipLeft = v.scrollX;
        S.clipRight = region == 1 ? dataRight : fullRight;
        S.clipTop = 0;
        S.clipBottom = w->hdrRows - 1;
        break;
    case 2:
    case 6:
        // The header columns lie directly left of the body and follow only the vertical scrolling.
        S.targetCells = w->body - w->hdrCols;
        S.clipLeft = 0;
        S.clipRight = w->hdrCols - 1;
        S.clipTop = v.scrollY;
        S.clipBottom = region == 2 ? dataBottom : fullBottom;
        break;
    default:
        S.targetCells = w->body;
        S.clipLeft = v.scrollX;
        S.clipRight = region == 3 ? dataRight : fullRight;
        S.clipTop = v.scrollY;
        S.clipBottom = region == 3 ? dataBottom : fullBottom;
        break;
    }
    if (S.driver.mode != 0)
        S.driver = kCellDriver;
    CellGoto(S.cursorCol, S.cursorRow);
}

void WIN_PrintUDec(uint32_t v)
{
    WIN_PrintUDec64(v);
}

void WIN_PrintDec(int32_t v)
{
    WIN_PrintDec64(v);
}

void WIN_PrintUDec64(uint64_t v)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
    WIN_PutChars(text, n);
}

void WIN_PrintDec64(int64_t v)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    WIN_PutChars(text, n);
}

void WIN_PrintUDec10(uint32_t v)
{
    PrintRight(v, 10);
}

void WIN_PrintUDec5(uint32_t v)
{
    PrintRight(v, 5);
}

void WIN_PrintUDec6(uint32_t v)
{
    PrintRight(v, 6);
}

// Six characters with the sign directly in front of the digits: -42 gives three blanks and "-42".
// Only the last five digits are kept, so that a place for the sign remains.
void WIN_PrintSDec6(int32_t v)
{
    char field[7] = "      ";
    // Negating as unsigned also works for the smallest int32_t, whose magnitude does not fit the
    // signed type.
    uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%u", m);
    int take = std::min(n, 5);
    std::memcpy(field + 6 - take, digits + n - take, size_t(take));
    if (v < 0)
        field[5 - take] = '-';
    WIN_PutChars(field, 6);
}

void WIN_PrintDecimalCentered(uint32_t v)
{
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%u", v);
    char field[11] = "          ";
    // An odd blank goes in front of the number: 42 gets four blanks on each side, 123 four before
    // and three after. Ten digits start at 0 and fill the field.
    int at = (11 - n) / 2;
    std::memcpy(field + at, digits, size_t(std::min(n, 10 - at)));
    WIN_PutChars(field, 10);
}

void WIN_PrintTwoDigits(uint32_t v)
{
    PrintZeroPadded(v, 2);
}

void WIN_PrintThreeDigits(uint32_t v)
{
    PrintZeroPadded(v, 3);
}

void WIN_PrintFiveDigits(uint32_t v)
{
    PrintZeroPadded(v, 5);
}

void WIN_PrintHex(uint64_t v)
{
    PrintHexTrimmed(v, true);
}

void WIN_PrintHex0x(uint64_t v)
{
    WIN_PutChars("0x", 2);
    PrintHexTrimmed(v, false);
}

void WIN_PrintHex16(uint32_t v)
{
    PrintHexDigits(v, 4);
}

void WIN_PrintHex32(uint32_t v)
{
    PrintHexDigits(v, 8);
}

void WIN_PrintHex64(uint64_t v)
{
    PrintHexDigits(v, 16);
}

void WIN_PrintBinaryByte(uint32_t v)
{
    for (int bit = 7; bit >= 0; --bit)
        WIN_PutChar((v >> bit) & 1 ? '1' : '0');
}

void WIN_PrintBinary(uint64_t v)
{
    char text[72];
    // The digit count is 8, 16, 32 or 64, the smallest that holds the value: 0x1FF prints as 16
    // digits.
    int n = CONV_BinText(text, v);
    WIN_PutChars(text, n);
}

// Prints exactly n characters, cutting or padding the text. At most n characters are read, so text
// of that length needs no terminator. The padding goes out in pieces of eight: 17 blanks as 8, 8
// and 1.
void WIN_PrintPadded(const char *text, int n)
{
    int len = 0;
    while (len < n && text[len] != 0)
        ++len;
    WIN_PutChars(text, len);
    for (int k = len; k < n; k += 8)
        WIN_PutChars(kBlanks, std::min(8, n - k));
}

// Formatted text of at most 1023 characters; the rest is cut off. Each newline clears the
// remainder of the row and goes on at column 0 of the next one, whatever the starting column was.
// The row of the last part is not cleared.
void WIN_Printf(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const char *p = buffer;
    while (const char *nl = std::strchr(p, '\n')) {
        WIN_PutChars(p, int(nl - p));
        WIN_ClearToEol(S.attr + 0x20);
        WIN_GotoXY(0, S.cursorRow + 1);
        p = nl + 1;
    }
    PrintText(p);
}

// Blanks up to, but not including, col. When the cursor is already at or past col it is only set
// back, and what was printed there stays until it is overwritten.
void WIN_PadToColumn(int col)
{
    int d = col - S.cursorCol;
    if (d > 8) {
        // Filling does not move the cursor, so it is placed afterwards.
        WIN_FillRect(col - 1, S.cursorRow, S.cursorCol, S.cursorRow, S.attr + 0x20);
        WIN_GotoXY(col, S.cursorRow);
    } else if (d >= 1) {
        WIN_PutChars(kBlanks, d);
    } else {
        S.cursorCol = col;
    }
}

void WIN_PadToTabStop()
{
    int tab = std::max(1, WIN_TabWidth);
    // Always moves on by at least one column: from 8 with a tab width of 8 the next stop is 16.
    // The second remainder makes columns left of 0 work: -3 gives 5, so 3 blanks lead to column 0.
    int n = tab - ((S.cursorCol % tab) + tab) % tab;
    WIN_PadToColumn(S.cursorCol + n);
}

void WIN_ClearToEol(uint32_t cell)
{
    ClearRest(cell);
}

// The cursor's own row is cleared as well, and from the left edge of the clip rather than from the
// cursor.
void WIN_ClearBelowCursor()
{
    if (S.cursorRow <= S.clipBottom)
        WIN_FillRect(S.clipRight, S.clipBottom, S.clipLeft, S.cursorRow, S.attr + 0x20);
}

void WIN_FillCells(uint32_t *cells, uint32_t value, int n)
{
    std::fill(cells, cells + std::max(n, 0), value);
}

// Prints a column separator whose colour suits the current one. The ranges do not overlap, so at
// most one rule applies: colour 200 gives 0xCC10, while 5 matches none and keeps 0x7E10.
void WIN_PrintSeparator()
{
    struct SeparatorRule {
        uint8_t from, to;
        uint32_t cell;
    };
    static constexpr SeparatorRule kRules[] = {
        {2, 3, 0x0610},     {122, 123, 0x7A10}, {194, 194, 0xC310}, {196, 197, 0xCE10},
        {198, 201, 0xCC10}, {204, 205, 0xCC10},
    };
    uint32_t colour = (S.attr >> 8) & 0xFF;
    uint32_t cell = 0x7E10;
    for (const auto &rule : kRules)
        if (colour >= rule.from && colour <= rule.to)
            cell = rule.cell;
    WIN_PutCell(cell);
}

// Repeats text from the cursor's row down to the bottom of the clip, each time at the starting
// column, and clears each row behind it.
void WIN_FillRowsWithTemplate(const char *text)
{
    int startCol = S.cursorCol;
    if (S.cursorRow < S.clipTop)
        WIN_GotoXY(S.cursorCol, S.clipTop);
    int n = int(std::strlen(text));
    for (int row = S.cursorRow; row <= S.clipBottom; ++row) {
        WIN_GotoXY(startCol, row);
        WIN_PutChars(text, n);
        ClearRest(S.attr + 0x20);
    }
}

void WIN_DrawMessageLine()
{
    int n = MSG_Line.cellCount;
    if (n <= 0)
        return;
    // No more cells than the clip is wide, counted from its left edge.
    WIN_PutCells(MSG_Line.cells, std::min(n, S.clipRight - S.clipLeft + 1));
    // Text printed next goes on in the colour of the message's first cell. The early return for an
    // empty line keeps that cell from being read when there is none.
    S.attr = MSG_Line.cells[0] & 0xFF00;
}

void WIN_PrintDecMark(int32_t v)
{
    char text[16];
    WIN_PutChars(text, CONV_DecTextMark(text, v));
}

void WIN_PrintUDec8Mark(uint32_t v)
{
    char text[12];
    CONV_UDecTextRight10(text, v);
    text[10] = PRT_DecimalDisplayMode ? ' ' : '.';
    // Nine characters from index 2 are eight places of the number and the mark; the first two of
    // the ten places are not shown.
    WIN_PutChars(text + 2, 9);
}

void WIN_PrintDecimalMark()
{
    WIN_PutChar(PRT_DecimalDisplayMode ? ' ' : '.');
}

void WIN_PrintTimeShort(int64_t ticks)
{
    char text[32];
    WIN_PutChars(text, CONV_TimeTextShort(text, ticks));
}

void WIN_PrintTimeLong(int64_t ticks)
{
    char text[32];
    WIN_PutChars(text, CONV_FormatTimeLong(text, ticks));
}

void WIN_PrintTimeTrimmed(int64_t ticks)
{
    char text[32];
    int n = CONV_TimeTextLong(text, ticks);
    // The blank that stands for the unit when units are shown as exponents.
    if (n > 0 && text[n - 1] == ' ')
        --n;
    WIN_PutChars(text, n);
}

// Prints up to 4096 raw bytes through the display's character tables. The cells are built in a
// static array that every call reuses.
void WIN_PrintTranslated(const uint8_t *text, int n, uint32_t attribute, uint32_t step)
{
    static uint32_t scratch[4096];
    n = std::clamp(n, 0, 4096);
    bool blank = WIN_CharsetBlank();
    if (!blank && step == 0) {
        for (int k = 0; k < n; ++k)
            scratch[k] = WIN_DisplayTranslation[text[k]] | attribute;
    } else {
        uint8_t converted[1024];
        if ((WIN_DisplayCharOptions & 0x10) != 0 && n <= 1024) {
            // The conversion works in place, so it is done on a copy and the caller's text stays
            // unchanged. Only texts of up to 1024 bytes fit and are converted.
            std::memcpy(converted, text, size_t(n));
            WIN_EucToShiftJis(converted, n);
            text = converted;
        }
        bool pc = (WIN_DisplayCharOptions & 0x20) != 0;
        for (int k = 0; k < n; ++k) {
            uint8_t ch = text[k];
            if (blank && ch == ' ')
                scratch[k] = (attribute & 0xFFFF03FFu) | 0x20;
            else if (pc)
                scratch[k] = WIN_PcCharTable[ch] | (attribute & 0xFFFF03FFu);
            else
                scratch[k] = WIN_DisplayTranslation[ch] | attribute;
            // Blanks count as well, so character k has the attribute plus k times step.
            attribute += step;
        }
    }
    WIN_PutCells(scratch, n);
}

// Prints one table cell that fills its column including the separator. The low 28 bits of the tab
// stop are the width; bit 28 or 29 adds a " v" or " ^" behind the text. A width of 12 gives 9
// characters, the 2 of the mark and the separator, or 11 and the separator without a mark.
void WIN_PrintColumnCell(WinRecord *w, const char *text, int column)
{
    int32_t entry = w->tabStops != nullptr ? w->tabStops[column] : -1;
    int width = entry & 0x0FFFFFFF;
    if (entry != -1 && (entry & 0x30000000) != 0) {
        WIN_PrintPadded(text, std::max(0, width - 3));
        WIN_PutChars((entry & 0x10000000) ? " v" : " ^", 2);
    } else {
        WIN_PrintPadded(text, std::max(0, width - 1));
    }
    WIN_PrintSeparator();
}

void WIN_PrintColumnText(WinRecord *w, const char *text, int column)
{
    int32_t entry = w->tabStops != nullptr ? w->tabStops[column] : -1;
    int length = int(std::strlen(text));
    if (entry != -1) {
        int width = entry & 0x0FFFFFFF;
        // One column is needed for the separator. In a width of 10, nine characters fit; a longer
        // text is cut to eight, followed by glyph 29 to show the cut.
        if (length > width - 1) {
            WIN_PrintPadded(text, std::max(0, width - 2));
            WIN_PutChar(29);
        } else {
            WIN_PrintPadded(text, std::max(0, width - 1));
        }
        WIN_PrintSeparator();
        return;
    }
    // The last column takes the rest of the visible row.
    TextOutState &s = WIN_Out;
    int visibleEnd = s.clipRight + 1;
    int room = visibleEnd - s.cursorCol;
    // Text that is too long gives up its last visible place to the same cut glyph. With no room
    // left the other branch runs: the driver clips the text, and the cursor ends up behind the
    // visible row.
    if (length > room && room > 0) {
        WIN_PutChars(text, room - 1);
        WIN_PutChar(29);
    } else {
        WIN_PutChars(text, length);
        WIN_PadToColumn(visibleEnd);
    }
}

// Raises an argument error when name equals one of the reserved words, ignoring case. Only name is
// converted to upper case, so the table entries have to be written in capitals.
void WIN_RejectReservedName(const char *name)
{
    static const char *const kReserved[] = {"WINTOP", "WTOP", "TOP"};
    for (const char *reserved : kReserved) {
        size_t i = 0;
        while (name[i] != 0 && reserved[i] != 0 && STR_UpperChar(name[i]) == reserved[i])
            ++i;
        // Both strings have to end together: "top" is refused, while "TO" and "TOPS" pass.
        if (name[i] == 0 && reserved[i] == 0)
            CBF_RaiseErrorAtArg("##CBF_INVVAL");
    }
}
