// Text areas: rings of cell lines that the system and scripts print into.
// Area 0 is the message area; others are made by AREA.Create. Each line
// that area output wrote carries the mark 2 in bits 24-31 of its cells, so
// that the text of a line ends at the first cell without it. An area can be
// mirrored line by line into a log file.
#include "core/windows/area_internal.h"

#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/interp/hooks.h"
#include "core/windows/cells.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

AreaRecord g_areaRecords[WIN_MAX_AREAS];
AreaRecord *g_areaOrder[WIN_MAX_AREAS];
int g_areaCount = 0;
int g_areaSelected = 0;

namespace {

// Cells written by area output carry this mark; blank fill has none.
constexpr uint32_t kAreaMark = 0x02000000;
constexpr uint32_t kBlankCell = 0x20;
// The area attribute of text printed without one.
constexpr uint32_t kAreaAttr = 0x90;
// Glyph of the range bar, used for rules.
constexpr uint32_t kRuleGlyph = 5;
// Longest text of one printed line and of a formatted one.
constexpr int kPrintMax = 4095;
constexpr int kFormatMax = 4200;
// Pieces a log line is written in.
constexpr int kLogPiece = 1024;
constexpr int kLogLineMax = 4199;
// The automatic names run A000 .. A999.
constexpr int kAutoNameLast = 999;
// Flags of AREA.SAVE's file and of the log file's open.
constexpr uint32_t kSaveFlags = 0x97000000;
constexpr uint32_t kLogOpenFlags = 0x81000000;
constexpr uint32_t kTruncate = 0x10000000;
// Device-module event: an area log is closed (flush pending output).
constexpr int kEventAreaFlush = -5;

int g_autoName = 0;
uint32_t g_area0Lines = 0;

// A new line of area n begins (counted for area 0): the record, marked
// changed, or null.
AreaRecord *StartLine(int n)
{
    if (n == 0)
        ++g_area0Lines;
    AreaRecord *a = AREA_Get(n);
    if (a != nullptr)
        a->changed = true;
    return a;
}

// Moves a message colour into the area colour range and marks the cell.
uint32_t AreaCell(uint32_t cell)
{
    uint32_t a = (cell >> 8) & 0xFF;
    bool extended = (cell & 0x10000) != 0;
    if ((a == 0x8D || a == 0x8F) && !extended)
        a = (a & ~1u) + 0x14;
    else if (a == 0x89)
        a = 0x90;
    else if (a >= 0x80 && a <= 0x8F)
        a = (a & ~1u) + 0x10;
    else
        a &= ~1u;
    return (cell & 0x00FF00FF) | (a << 8) | kAreaMark;
}

void FillBlank(uint32_t *row, int n) { std::fill(row, row + n, kBlankCell); }

// The log's write error closes the log and is reported; output goes on.
void LogFailed(int n)
{
    WIN_AreaCloseLog(n);
    FILE_ReportError(0, nullptr);
}

// A line of cells as text: characters of all cells without trailing blanks.
// The line for the log: trailing blanks dropped, the rest in the plain
// conversion.
std::string CellsText(const uint32_t *cells, int count)
{
    while (count > 0 && (cells[count - 1] & 0xFF) == ' ')
        --count;
    std::string text(size_t(count), ' ');
    CELLS_ToAscii(text.data(), cells, count, false);
    return text;
}

void WriteLogLine(int n, AreaRecord &a, const uint32_t *cells, int count)
{
    std::string text = CellsText(cells, count);
    size_t at = 0;
    while (text.size() - at > size_t(kLogPiece)) {
        if (FILE_Write(a.logFile, text.data() + at, kLogPiece) < 0)
            return LogFailed(n);
        at += kLogPiece;
    }
    if (FILE_WriteLine(a.logFile, text.c_str() + at) < 0)
        LogFailed(n);
}

// The ring moves on by one line; the oldest is dropped.
void AdvanceRing(int n, AreaRecord &a)
{
    a.ringStart = (a.ringStart + 1) % a.lines;
    WinSelection &s = WIN_Selection;
    if (s.window != nullptr && s.window->tag == WIN_AREA_TAG + uint32_t(n)) {
        if (s.rowFrom != WIN_NONE)
            --s.rowFrom;
        if (s.rowTo != WIN_NONE)
            --s.rowTo;
    }
}

bool NameTaken(const char *name, const AreaRecord *except)
{
    for (const AreaRecord &r : g_areaRecords)
        if (&r != except && r.inUse && std::strcmp(r.name, name) == 0)
            return true;
    return false;
}

// The next automatic name: A000 .. A998 in turn, then the first free one.
void AutoName(AreaRecord &a)
{
    // Names a user gave ("A005") are skipped: no area gets a twin.
    while (g_autoName < kAutoNameLast) {
        std::snprintf(a.name, sizeof a.name, "A%03i", g_autoName++);
        if (!NameTaken(a.name, &a))
            return;
    }
    int k = kAutoNameLast;
    for (int tries = 0; tries <= kAutoNameLast; ++tries) {
        std::snprintf(a.name, sizeof a.name, "A%03i", k);
        if (!NameTaken(a.name, &a))
            return;
        k = (k + 1) % kAutoNameLast;
    }
}

int CompareNoCase(const char *x, const char *y)
{
    for (;; ++x, ++y) {
        char a = STR_UpperChar(*x), b = STR_UpperChar(*y);
        if (a != b || a == '\0')
            return int(uint8_t(a)) - int(uint8_t(b));
    }
}

bool LessForOrder(const AreaRecord *x, const AreaRecord *y)
{
    if (x->inUse != y->inUse)
        return x->inUse;
    int c = CompareNoCase(x->name, y->name);
    if (c != 0)
        return c < 0;
    return std::strcmp(x->name, y->name) < 0;
}

} // namespace

// --- Records ---------------------------------------------------------------------

AreaRecord *AREA_Get(int n)
{
    if (n < 0 || n >= WIN_MAX_AREAS || !g_areaRecords[n].inUse)
        return nullptr;
    return &g_areaRecords[n];
}

int AREA_IndexOf(const AreaRecord *a) { return int(a - g_areaRecords); }

void AREA_ResetRecord(AreaRecord &a)
{
    if (a.logFile != -1)
        FILE_Close(a.logFile);
    a = AreaRecord{};
}

void AREA_SetSize(int n, int columns, int lines)
{
    AreaRecord &a = g_areaRecords[n];
    a.cells.assign(size_t(columns) * size_t(lines), kBlankCell);
    a.columns = columns;
    a.lines = lines;
    a.changed = false;
    a.ringStart = 0;
    WIN_AreaClear(n);
}

void AREA_SortOrder()
{
    if (g_areaCount > 2)
        std::stable_sort(g_areaOrder + 1, g_areaOrder + g_areaCount, LessForOrder);
}

std::string AREA_LineText(AreaRecord &a, int logical, size_t limit)
{
    const uint32_t *row = a.Row(logical);
    std::string text;
    for (int c = 0; c < a.columns && text.size() < limit && row[c] >= 0x10000; ++c)
        text += char(row[c] & 0xFF);
    return text;
}

// --- Output --------------------------------------------------------------------------

void WIN_AreaWriteLine(int n, const uint32_t *cells, int count)
{
    AreaRecord *a = StartLine(n);
    if (a == nullptr)
        return;
    AdvanceRing(n, *a);
    uint32_t *row = a->Row(a->lines - 1);
    int take = std::clamp(count, 0, a->columns);
    for (int i = 0; i < take; ++i)
        row[i] = AreaCell(cells[i]);
    FillBlank(row + take, a->columns - take);
    a->lineComplete = true;
    a->logHoldsCurrent = false;
    if (a->logFile != -1)
        WriteLogLine(n, *a, cells, std::max(count, 0));
    // The logger's other sinks take the line too.
    CORE_Call(&CoreHooks::copyAreaLine, cells, count);
}

uint32_t WIN_AreaLineCount() { return g_area0Lines; }

void WIN_AreaPrintAttr(int n, const char *text, uint32_t attribute)
{
    if (AREA_Get(n) == nullptr || text == nullptr)
        return;
    bool accepted = attribute == 0x92 || attribute == 0x96 || attribute == 0xA0 ||
                    (attribute >= 0x130 && attribute <= 0x14E);
    uint32_t attr = (accepted ? attribute : kAreaAttr) << 8;
    int n0 = int(strnlen(text, kPrintMax));
    std::vector<uint32_t> cells(static_cast<size_t>(n0));
    for (int i = 0; i < n0; ++i)
        cells[size_t(i)] = uint8_t(text[i]) | attr;
    WIN_AreaWriteLine(n, cells.data(), n0);
}

void WIN_AreaPrint(int n, const char *text) { WIN_AreaPrintAttr(n, text, 0); }

void WIN_AreaPrintf(int n, const char *format, ...)
{
    char text[kFormatMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WIN_AreaPrint(n, text);
}

void WIN_AreaPrintRule(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    std::vector<uint32_t> cells(size_t(a->columns), kRuleGlyph | (kAreaAttr << 8));
    WIN_AreaWriteLine(n, cells.data(), a->columns);
}

void WIN_AreaNewLine(int n)
{
    AreaRecord *a = StartLine(n);
    if (a == nullptr)
        return;
    a->lineComplete = false;
    a->logHoldsCurrent = false;
    a->writeCol = 0;
    if (++a->writeLine >= a->lines) {
        AdvanceRing(n, *a);
        a->writeLine = a->lines - 1;
        FillBlank(a->Row(a->lines - 1), a->columns);
    }
}

void WIN_AreaContinueLine(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    if (a->lineComplete) {
        WIN_AreaNewLine(n);
        return;
    }
    // The line is written to the log again, whole, once it is complete; only
    // when the log's last line is this one (not after the log was opened or
    // appended to, or the area cleared).
    if (a->logFile != -1 && a->logHoldsCurrent) {
        FILE_MoveLines(a->logFile, -1, nullptr);
        a->logHoldsCurrent = false;
    }
}

void WIN_AreaSelectOutput(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    WIN_Out.cursorCol = a->writeCol;
    WIN_Out.cursorRow = 0;
    WIN_SelectCellBufferOutput(a->Row(a->writeLine), a->columns);
}

void WIN_AreaSaveOutputColumn(int n)
{
    if (AreaRecord *a = AREA_Get(n))
        a->writeCol = std::clamp(WIN_Out.cursorCol, 0, a->columns);
}

void WIN_AreaHome(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    a->writeCol = 0;
    a->writeLine = 0;
    WIN_AreaSelectOutput(n);
}

void WIN_AreaPrintAt(int n, const char *text)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr || text == nullptr)
        return;
    // The text is area text like any printed line: marked, area attribute.
    uint32_t saved = WIN_Out.attr;
    WIN_AreaSelectOutput(n);
    WIN_SetAttr(kAreaMark | (kAreaAttr << 8));
    WIN_PutString(text);
    WIN_ClearToEol(kBlankCell);
    WIN_SetAttr(saved);
    a->changed = true;
}

void WIN_AreaPutText(int n, const char *text, const uint8_t *table)
{
    if (AREA_Get(n) == nullptr || text == nullptr)
        return;
    char run[256];
    int used = 0;
    auto flush = [&] {
        if (used > 0)
            WIN_PutChars(run, used);
        used = 0;
    };
    for (const char *p = text; *p != '\0'; ++p) {
        uint8_t c = uint8_t(*p);
        if (c < 32) {
            flush();
            if (c == '\n') {
                WIN_AreaNewLine(n);
                WIN_AreaSelectOutput(n);
            }
            continue;
        }
        run[used++] = char(table != nullptr ? table[c] : c);
        if (used == int(sizeof run))
            flush();
    }
    flush();
}

void WIN_AreaLogCurrentLine(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr || a->logFile == -1)
        return;
    std::string text = AREA_LineText(*a, a->writeLine, kLogLineMax);
    if (FILE_WriteLine(a->logFile, text.c_str()) < 0) {
        LogFailed(n);
        return;
    }
    // A rewritten line can be shorter than the one it replaces (input shown
    // at the write position clears the rest of the row): the file ends with
    // it, no bytes of the old line stay behind.
    if (FILE_Tell64(a->logFile) < FILE_Size64(a->logFile) && FILE_EndHere(a->logFile) < 0) {
        LogFailed(n);
        return;
    }
    a->logHoldsCurrent = true;
}

// --- Queries -----------------------------------------------------------------------------

int WIN_AreaFind(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    for (int i = 0; i < WIN_MAX_AREAS; ++i)
        if (g_areaRecords[i].inUse && std::strcmp(g_areaRecords[i].name, name) == 0)
            return i;
    return -1;
}

const char *WIN_AreaGetName(int n)
{
    AreaRecord *a = AREA_Get(n);
    return a != nullptr ? a->name : "";
}

int WIN_AreaGetLine(int n, int number, char *buffer, int size)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr || buffer == nullptr || size <= 0 || number <= -a->lines || number > a->lines)
        return -1;
    int logical = number > 0 ? number - 1 : a->lines - 1 + number;
    // The whole width fits when the buffer leaves room for the terminator.
    size_t limit = size_t(std::min(size - 1, a->columns));
    std::string text = AREA_LineText(*a, logical, limit);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return int(text.size());
}

int WIN_AreaGetCurrentLine(int n, char *buffer, int size)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return -1;
    return WIN_AreaGetLine(n, a->writeLine + 1, buffer, size);
}

int WIN_AreaCount() { return g_areaCount; }

int WIN_AreaSelected() { return g_areaSelected; }

// --- Creating, clearing, deleting --------------------------------------------------------

void WIN_AreaClear(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    FillBlank(a->cells.data(), int(a->cells.size()));
    a->changed = true;
    a->lineComplete = false;
    a->logHoldsCurrent = false;
    a->ringStart = 0;
    a->writeCol = 0;
    a->writeLine = a->lines - 1;
    AREA_ResetViews(n);
}

int WIN_AreaCreate(int columns, int lines)
{
    if (g_areaCount >= WIN_MAX_AREAS)
        ERR_Abort("#win_tmareas");
    AreaRecord &a = *g_areaOrder[g_areaCount];
    AREA_ResetRecord(a);
    int n = AREA_IndexOf(&a);
    a.inUse = true;
    AutoName(a);
    ++g_areaCount;
    AREA_SetSize(n, columns, lines);
    return n;
}

void WIN_AreaDelete(int n)
{
    if (n < 0 || n >= WIN_MAX_AREAS)
        return;
    while (WIN_SelectByTag(WIN_AREA_TAG + uint32_t(n)))
        WIN_Close(WIN_Current);
    if (n == 0) {
        WIN_AreaCloseLog(0);
        WIN_AreaClear(0);
        return;
    }
    if (!g_areaRecords[n].inUse)
        return;
    if (g_areaSelected == n)
        g_areaSelected = 0;
    WIN_FlagWindowsWithTag(WIN_AREA_LIST_TAG, WIN_UPD_CONTENT);
    AREA_ResetRecord(g_areaRecords[n]);
    AREA_SortOrder();
    --g_areaCount;
}

void WIN_AreaResetAll()
{
    for (int n = 1; n < WIN_MAX_AREAS; ++n)
        while (WIN_SelectByTag(WIN_AREA_TAG + uint32_t(n)))
            WIN_Close(WIN_Current);
    for (int n = 0; n < WIN_MAX_AREAS; ++n) {
        AREA_ResetRecord(g_areaRecords[n]);
        g_areaOrder[n] = &g_areaRecords[n];
    }
    g_areaCount = 0;
    g_areaSelected = 0;
    g_autoName = 0;
    WIN_AreaCreate(std::clamp(DSP_ScreenColumns - 2, WIN_AREA_MIN_COLUMNS, WIN_AREA_MAX_COLUMNS),
                   std::clamp(DSP_ScreenLines - 3, WIN_AREA_MIN_LINES, WIN_AREA_MAX_LINES));
}

// --- Log files and saving ------------------------------------------------------------------

void WIN_AreaOpenLog(int n, const char *fileName, uint32_t flags)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    WIN_AreaCloseLog(n);
    FileHandle f = FILE_Open(fileName, flags | kLogOpenFlags);
    if (f == -1) {
        const char *key = FILE_LastErrorKey();
        ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRPHYSICAL");
    }
    a->logFile = f;
    a->logHoldsCurrent = false;
    a->logName = fileName;
    if ((flags & kTruncate) == 0)
        FILE_Seek64(f, FILE_Size64(f));
}

void WIN_AreaCloseLog(int n)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr || a->logFile == -1)
        return;
    DEVMOD_Notify(kEventAreaFlush);
    FileHandle f = a->logFile;
    a->logFile = -1;
    a->logName.clear();
    if (FILE_Close(f) != 0)
        FILE_ReportError(0, nullptr);
}

void WIN_AreaSave(int n, const char *fileName)
{
    AreaRecord *a = AREA_Get(n);
    if (a == nullptr)
        return;
    FileHandle f = FILE_Open(fileName, kSaveFlags);
    auto fail = [] {
        const char *key = FILE_LastErrorKey();
        ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRPHYSICAL");
    };
    if (f == -1)
        fail();
    int first = 0;
    while (first < a->lines && AREA_LineText(*a, first, 1).empty())
        ++first;
    bool failed = false;
    for (int l = first; l < a->lines && !failed; ++l)
        failed = FILE_WriteLine(f, AREA_LineText(*a, l, kPrintMax).c_str()) < 0;
    if (FILE_Close(f) != 0 || failed)
        fail();
}
