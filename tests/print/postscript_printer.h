// The file list's PostScript printers as the print tests select them.
#pragma once

#include "print/prt.h"
#include "print/prt_types.h"

#include <cstdint>
#include <vector>

namespace printtest {

// Selects the file list's PostScript printer with the given number, printing
// into print.ps (not appended); false where the list has no such printer.
inline bool SelectPostScriptFile(int number)
{
    const std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    for (size_t i = 0; i < list.size(); ++i) {
        if (uint8_t(list[i].codeWord) == PRT_CODE_POSTSCRIPT + number) {
            PRT_State.fileName = "print.ps";
            PRT_State.append = false;
            PRT_State.target = PRT_TARGET_FILE;
            PRT_State.fileRowIndex = int(i);
            PRT_SelectType(list[i], PRT_KIND_FILE);
            return true;
        }
    }
    return false;
}

} // namespace printtest
