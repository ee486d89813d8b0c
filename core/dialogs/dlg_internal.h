// Shared inside core/dialogs: the definition block's allocation, the clock
// of UPDATE, the value slots of dialog-language elements and their actions.
#pragma once

#include "core/dialogs/dlg.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A zeroed definition block of total bytes (the DialogDefinition at its
// start), or null when memory ran out.
DialogDefinition *DLG_AllocateDefinition(size_t total);
// The millisecond tick of UPDATE.
uint32_t DLG_NowMs();
// Capacity of the value slot behind an element's text slot (0: none): the
// size the parser gives the slot and the bound of every writer.
size_t DLG_ValueSlotCapacity(uint32_t kind);
// The value slot (behind the text slot of capacity value word + 1).
char *DLG_ValueSlot(const ElementRecord *e);
// The element's encoded action (DlgAction), or null.
const uint8_t *DLG_ActionOf(const ElementRecord *e);
// The element's label, or null.
const char *DLG_LabelOf(const ElementRecord *e);
// Runs an action: a block as an anonymous script with the result text (null:
// none), a command into the buffer (every '*' replaced by expansion, null:
// copied as it stands). 1 when the caller is to run the buffer.
int DLG_RunAction(const uint8_t *action, char *buffer, const char *result, const char *expansion,
                  bool blockAnswer);
// The definition that holds the element, or null.
DialogDefinition *DLG_DefinitionOf(const ElementRecord *e);
// Raises "value too large" when an option of the comma-separated list is
// longer than max bytes.
void DLG_CheckOptionLengths(const std::string &list, size_t max);
// An element record on a grid of character cells, in the half columns and
// quarter lines that element records count in: width columns wide from col,
// one line high on row.
constexpr ElementRecord DLG_GridElement(uint32_t kind, uint32_t col, uint32_t row, uint32_t width, DlgValueOp op,
                                        const char *text, uint32_t mask = 0)
{
    ElementRecord e{};
    e.classWord = 1;
    e.x = 2 * col;
    e.xExtent = 2 * (col + width) - 1;
    e.y = 4 * row;
    e.yExtent = 4 * row + 3;
    e.kind = kind;
    e.value = op;
    e.mask = mask;
    e.text = text;
    return e;
}
