// DLG_: dialog elements as the window system lays them out, draws them and
// runs their actions.
#pragma once

#include <cstdint>

struct CmdEntry;
struct WinRecord;

// Placement modes in the top two bits of x and y.
enum : uint32_t {
    DLG_PLACE_MASK = 0xC0000000u,
    DLG_PLACE_ABSOLUTE = 0x00000000u,
    DLG_PLACE_RELATIVE = 0x40000000u,   // x and y: after the previous record
    DLG_PLACE_SKIP = 0x80000000u,       // x: 10 and 11 skip; y: 10 skips
    DLG_PLACE_NEXT_LINE = 0xC0000000u,  // y: on the line below the previous bottom
    DLG_EXTENT_TO_CLIP = 0xC0000000u,   // x extent: up to the clip's right edge
};

// One record of an element or item list; a class word of 0 ends a list.
// Item records have a draw callback or a sub-list drawn at their place;
// element records carry kind, value callback, text, command table, value
// mask, variable and help key.
struct ElementRecord {
    uint32_t classWord = 0;
    uint32_t xExtent = 0;      // x mode 00: right column; 01: width
    uint32_t yExtent = 0;      // y mode 00: bottom row; 01 and 11: height
    uint32_t x = 0, y = 0;     // with the placement mode in the top two bits
    uint32_t kind = 0;
    void (*draw)(const ElementRecord *e) = nullptr;
    const ElementRecord *subList = nullptr;
    // With parameter null: writes the element's text into text, returns its
    // length and may set the state. With a parameter: an action that may
    // change text and answers non-zero when the text is to be run.
    int (*value)(const ElementRecord *e, char *text, int *state, const char *parameter) = nullptr;
    const char *text = nullptr;
    CmdEntry *commandTable = nullptr;
    uint32_t mask = 0;         // low byte: the bits or the value; bit 8 inverts a box
    uint8_t *variable = nullptr;
    const char *helpKey = nullptr;
};

// The item under the pointer's content cell in a list laid out from its
// origin (0, 0) with the class mask, or null.
const ElementRecord *DLG_ElementAtPointer(const ElementRecord *list, uint32_t classMask);
// The element with a running index (nested lists counted), or null.
const ElementRecord *DLG_FindElementByIndex(const ElementRecord *list, int index);
// Value callbacks: the element's text; the time in its variable (a 64-bit
// tick count) in the short form without blanks.
int DLG_ValueStaticText(const ElementRecord *e, char *text, int *state, const char *parameter);
