// Text areas inside the window manager: the records that the output
// functions (text_areas.cpp), the views (area_views.cpp) and the AREA
// commands (area_commands.cpp) share.
// Sources: area_views.cpp, text_areas.cpp.
#pragma once

#include "core/interp/file.h"
#include "core/windows/win.h"

#include <cstdint>
#include <string>
#include <vector>

// One text area: a ring of `lines` rows of `columns` cells. Logical line L
// (0 oldest, lines - 1 newest) is physical row (ringStart + L) mod lines.
struct AreaRecord {
    bool inUse = false;
    bool changed = false;      // content or ring moved; views poll it
    bool lineComplete = false; // the newest line was written whole
    char name[64] = {};
    std::string logName;       // set while a log file is open
    int32_t columns = 0, lines = 0;
    int32_t writeCol = 0, writeLine = 0;
    int32_t ringStart = 0;
    std::vector<uint32_t> cells;
    FileHandle logFile = -1;
    // The last line written to the log file is the current line (a continued
    // PRINT may then write it again in place).
    bool logHoldsCurrent = false;

    uint32_t *Row(int logical) { return &cells[size_t((ringStart + logical) % lines) * size_t(columns)]; }
};

// The records and their display order (area 0 first, the others sorted,
// free records last).
extern AreaRecord g_areaRecords[WIN_MAX_AREAS];
extern AreaRecord *g_areaOrder[WIN_MAX_AREAS];
extern int g_areaCount;
extern int g_areaSelected;

// The record of area n when it is in use, else null.
AreaRecord *AREA_Get(int n);
// Index of a record.
int AREA_IndexOf(const AreaRecord *a);
// Closes the log, frees the cells and zeroes the record.
void AREA_ResetRecord(AreaRecord &a);
// New cells of columns x lines, the sizes set, the area cleared.
void AREA_SetSize(int n, int columns, int lines);
// Sorts positions 1 .. count - 1 of the display order.
void AREA_SortOrder();
// Text of a logical line (characters up to the first unmarked cell).
std::string AREA_LineText(AreaRecord &a, int logical, size_t limit);
// Makes every view of the area start afresh (after a clear or resize).
void AREA_ResetViews(int n);
// Opens the area list window (AREA.List).
void WIN_AreaListShow();
