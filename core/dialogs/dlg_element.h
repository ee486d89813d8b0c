// An element record built in one call, for dialogs that lay out their
// elements in code.
#pragma once

#include <cstdint>

#include "core/dialogs/dlg.h"

// An element from left, top to right, bottom (half columns and quarter
// lines). With a value operation the id stands in the selection field, where
// the dialog's element callbacks find it; mask is the value word.
inline ElementRecord DLG_Element(uint32_t kind, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                                 DlgValueOp op, uint32_t id, uint32_t mask, const char *text)
{
    ElementRecord r;
    r.classWord = 1;
    r.kind = kind;
    r.x = left & DLG_VALUE_MASK;
    r.y = top & DLG_VALUE_MASK;
    r.xExtent = right;
    r.yExtent = bottom;
    r.value = op;
    r.selection = op != nullptr ? reinterpret_cast<uint8_t *>(uintptr_t(id)) : nullptr;
    r.mask = mask;
    r.text = text;
    return r;
}
