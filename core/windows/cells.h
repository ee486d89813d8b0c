// CELLS_: window cells as text. The plain conversion serves area logs, LOG,
// the logger and the remote API; the enhanced one the selections copied to
// the clipboard.
// Sources: cells_text.cpp
#pragma once

#include <cstdint>

// n cells to n bytes of plain text; ninebit takes bit 16 into the attribute.
void CELLS_ToAscii(char *out, const uint32_t *cells, int n, bool ninebit);
// n cells to n bytes of the enhanced form (underlines, graphic cells from
// their records when graphics is given); returns n.
int CELLS_ConvertEnhanced(char *out, const uint32_t *cells, int n, bool ninebit, const uint8_t *graphics,
                          int bytesPerCell, int pixelColumns);
void CELLS_ToAsciiEnhanced(char *out, const uint32_t *cells, int n, bool ninebit);
// The property word of an attribute value (9 bits) and the field-glyph entry
// of a character, for the print module's writers.
uint16_t CELLS_Property(unsigned attribute);
uint16_t CELLS_FieldGlyph(uint8_t character);
// The marking table the screen driver reports at display start-up: a flagged
// character before a change of attribute becomes '*'.
extern uint8_t CELLS_MarkingTable[256];
