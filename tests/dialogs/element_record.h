// One element record of the dialog language, built in a line for the
// element-list tests: kind, the corners, and optionally text and mask.
#pragma once

#include "core/dialogs/dlg.h"

#include <cstdint>

inline ElementRecord El(uint32_t kind, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                        const char *text = nullptr, uint32_t mask = 0)
{
    ElementRecord e;
    e.classWord = DLG_LANGUAGE_CLASS;
    e.kind = kind;
    e.x = left;
    e.y = top;
    e.xExtent = right;
    e.yExtent = bottom;
    e.text = text;
    e.mask = mask;
    return e;
}
