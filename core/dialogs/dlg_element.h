// An element record built in one call, for dialogs that lay out their
// elements in code.
#pragma once

#include <cstdint>

#include "core/dialogs/dlg.h"

// An element of the class word's classes with its placement words as they
// stand (relative placements and enclosing extents kept). With a value
// operation the id stands in the selection field, where the dialog's element
// callbacks find it; mask is the value word.
inline ElementRecord DLG_PlacedElement(uint32_t classWord, uint32_t kind, uint32_t x, uint32_t y, uint32_t xExtent,
                                       uint32_t yExtent, DlgValueOp op, uint32_t id, uint32_t mask, const char *text)
{
    ElementRecord r;
    r.classWord = classWord;
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.xExtent = xExtent;
    r.yExtent = yExtent;
    r.value = op;
    r.selection = op != nullptr ? reinterpret_cast<uint8_t *>(uintptr_t(id)) : nullptr;
    r.mask = mask;
    r.text = text;
    return r;
}

// An element of class 1 from left, top to right, bottom (half columns and
// quarter lines, placed absolutely).
inline ElementRecord DLG_Element(uint32_t kind, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                                 DlgValueOp op, uint32_t id, uint32_t mask, const char *text)
{
    return DLG_PlacedElement(1, kind, left & DLG_VALUE_MASK, top & DLG_VALUE_MASK, right, bottom, op, id, mask, text);
}
