// The built-in icons of the screen driver: 349 named 16 x 16 pictures kept
// as pixel strings, their decoders, text icons drawn with an 8 x 15 bitmap
// font, and the decoder of inline icon texts ("[=..." labels).
//
// Pixel strings: "[" then up to 16 rows of run-length text, rows ended by
// "," or a newline, the icon by "]" or the end. Digits build a repeat count;
// any other character is a pixel: a letter of the letter coding gives its
// entry of the icon colour table (SCREEN_IconColours), anything else the
// background (SCREEN_ICON_FACE, or 0 in mask mode). A count of 0 places the
// pixel once; counts saturate and writing stops at the row's end.
//
// Bitmaps (the layouts the drawing code and the screenshot code share):
//   pixels: one byte a pixel, rows of SCREEN_IconPixelStride(width) bytes,
//           bottom-up (the first text row is the last memory row);
//   mask:   one bit a pixel, rows of SCREEN_IconMaskStride(width) bytes,
//           top-down, bit 0x80 >> (x & 7) of byte x / 8, 1 = transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int SCREEN_ICON_COUNT = 349;            // named entries of the table
constexpr int SCREEN_ICON_SIZE = 16;
constexpr uint8_t SCREEN_ICON_FACE = 34;          // the button face: background
constexpr size_t SCREEN_ICON_STRING_LIMIT = 248;  // longest pixel string, "[" included
constexpr size_t SCREEN_ICON_NAME_LIMIT = 511;    // a looked-up name is cut here
constexpr size_t SCREEN_ICON_TEXT_LIMIT = 512;    // characters of an inline icon text read
constexpr size_t SCREEN_ICON_TEXT_OUTPUT = 273;   // 16 rows of 16 and ",", and a zero
constexpr long SCREEN_ICON_COUNT_LIMIT = 9999;    // a repeat count saturates here

struct ScreenIconEntry {
    const char *name;     // upper case; null ends the table
    const char *pixels;   // the pixel string, "[" first
};
// The table in its fixed order, ended by an entry without a name. Op 30's
// icon byte n names entry n - 1.
extern const ScreenIconEntry SCREEN_IconTable[SCREEN_ICON_COUNT + 1];
// The glyphs of characters 32 to 127, 15 rows used, top bit leftmost.
extern const uint8_t SCREEN_IconFont[96][16];

// Bytes of a pixel row and of a mask row.
constexpr int SCREEN_IconPixelStride(int width) { return (width * 8 + 31) / 32 * 4; }
constexpr int SCREEN_IconMaskStride(int width) { return (width + 15) / 16 * 2; }

// The colour-table entry of a letter of the coding, -1 for any other
// character.
int SCREEN_IconLetterEntry(int c);

// Decodes a pixel string (the part after "[") into the pixel bitmap of
// width x height from (start x, start y); nothing below 1 x 1.
void SCREEN_DecodeIconPixels(uint8_t *target, const char *string, int width, int height, int startX,
                             int startY, bool maskMode);
// The transparency mask of the same string: every character but a blank and
// a digit makes its pixels opaque.
void SCREEN_DecodeIconMask(uint8_t *target, const char *string, int width, int height, int startX,
                           int startY);

// The table index of a name (upper-cased, cut at SCREEN_ICON_NAME_LIMIT),
// -1 when it is not there.
int SCREEN_IconIndex(std::string_view name);
// True when the name is in the table.
bool SCREEN_FindNamedIcon(std::string_view name);
// Decodes a named icon at 16 x 16; an unknown name gives a blank icon of
// background values and false. `last`, when given, gets the found string
// after its "[" (or "" when none) for the caller's mask.
bool SCREEN_DecodeNamedIcon(uint8_t *target, std::string_view name, bool maskMode, const char **last = nullptr);

// A text icon: "text,colour letter[,[:]icon name]" into a 16 x 16 pixel
// bitmap: the named icon below, then up to two characters of the text before
// the first "," in the letter's colour (one character centred).
void SCREEN_BuildTextIcon(uint8_t *target, std::string_view description);

// An inline icon text (the characters after "[=", read up to "]" or
// SCREEN_ICON_TEXT_LIMIT characters) as a pixel string of 16 rows of 16
// characters, each row ended by ","; palette entries that are no palette
// letter read as blanks. out holds SCREEN_ICON_TEXT_OUTPUT bytes.
void SCREEN_DecodeIconText(char *out, const char *text);

// ---- Icon sources of labels ("=text", ":name" or a pixel string) ----

// A 16 x 16 picture, top-down: colour-table entries and opaque pixels.
struct ScreenIconImage {
    uint8_t index[SCREEN_ICON_SIZE * SCREEN_ICON_SIZE] = {};
    bool opaque[SCREEN_ICON_SIZE * SCREEN_ICON_SIZE] = {};
};
// The picture of an icon source: "=" an inline icon text, ":" a name of the
// table, anything else a pixel string (one leading "[" of its own is
// allowed). False for an empty source and an unknown name.
bool SCREEN_ResolveIconSource(std::string_view source, ScreenIconImage &out);
// The picture of table entry `index` (false out of range).
bool SCREEN_IconEntryImage(int index, ScreenIconImage &out);

// A label split at its icon prefix: "[source]text" (no "]": all of the rest is
// the source), "[[text" (no icon, the text keeps one "["), or a plain text.
// Labels are cut to SCREEN_LABEL_SPLIT_LIMIT characters first.
constexpr size_t SCREEN_LABEL_SPLIT_LIMIT = 511;
struct ScreenLabelParts {
    std::string icon;   // empty when there is none
    std::string text;
};
ScreenLabelParts HOST_SplitIconPrefix(std::string_view label);
