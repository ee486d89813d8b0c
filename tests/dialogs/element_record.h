// One element record of the dialog language, built in a line for the
// element-list tests: kind, the corners, and optionally text and mask.
#pragma once

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_element.h"

#include <cstdint>

inline ElementRecord El(uint32_t kind, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                        const char *text = nullptr, uint32_t mask = 0)
{
    return DLG_PlacedElement(DLG_LANGUAGE_CLASS, kind, left, top, right, bottom, nullptr, 0, mask, text);
}
