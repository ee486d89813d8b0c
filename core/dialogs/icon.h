// ICON_: icons of 16 x 16 pixels written as text. A pixel is a palette
// letter. NATIVE writes every row's letters, RLE counts runs, SIGNATURE
// ("=" and six-bit characters) packs bit planes of palette indices.
//
// SIGNATURE bit stream, least significant bit first:
//   palette flag (1): 0 blank and "@"; 1 count (5) and count letters (7 each)
//   per plane bit b = 1, 2, 4, 8, 16 below the count:
//     orientation (1: rows and columns exchanged), width-1 (4), [first column
//     (4) unless the width is 16], height-1 (4), [first row (4) unless 16],
//     per row of the box: 0 and width bits, or 1 0 (row above), or 1 1 and
//     the source row (4)
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ICON_SIZE = 16;
constexpr int ICON_PIXELS = ICON_SIZE * ICON_SIZE;
// The longest SIGNATURE text, "=" included.
constexpr size_t ICON_SIGNATURE_MAX = 300;
// Entries the count field can name.
constexpr int ICON_MAX_ENTRIES = 31;
// Orders evaluated before the palette-order search stops.
constexpr long ICON_ORDER_LIMIT = 600000;

// 16 rows of 16 palette letters, row-major.
struct IconPixels {
    char p[ICON_PIXELS];
};

// The character when it is a palette letter, else -1.
int ICON_IsPaletteLetter(int c);
// A letter's colour 0xRRGGBB; the scheme letters give 0x80000000 (blank)
// or '@' << 24 with their position.
uint32_t ICON_LetterColour(int c);
// NATIVE (rle false) or RLE row text, zero-terminated; its length. out
// holds at least 16 * 33 bytes.
size_t ICON_EncodeRows(char *out, const IconPixels &pixels, bool rle);
// Row text (NATIVE or RLE) up to "]" or the end; pixels not given stay blank.
void ICON_DecodeRows(IconPixels &pixels, const char *text);
// The row-text rules one character at a time, for texts read in pieces:
// digits accumulate a count (saturating at 1000), another character is
// placed count times (once without a count or with 0) at the column, which
// advances; Comma() starts the next row. Pixels past the grid are dropped.
// The caller blanks the pixels first.
struct IconRowDecoder {
    int row = 0, col = 0;
    long count = -1;
    void Put(IconPixels &pixels, char c);
    void Comma();
};
// "=" and the SIGNATURE characters (out holds ICON_SIGNATURE_MAX + 1
// bytes); its length, or 0 after reporting when the icon has one colour or
// more than ICON_MAX_ENTRIES of them (callers write RLE instead).
size_t ICON_EncodeSignature(char *out, const IconPixels &pixels);
// Decodes the characters after "=" up to "]" or the end. Bits past the end
// read 0; nothing is written outside the grid.
void ICON_DecodeSignature(IconPixels &pixels, const char *text);
// The bits of the cheapest planes for a palette order (indices of letters).
int ICON_PlanesCost(const IconPixels &pixels, const char *palette, int count);
// The palette-order search over count distinct letters (at most
// ICON_MAX_ENTRIES; more leave the order as it is); 0 when it stopped at
// its limit. The best order is left in order.
int ICON_SearchPaletteOrder(const IconPixels &pixels, char *order, int count);
