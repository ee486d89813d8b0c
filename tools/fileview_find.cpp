// FIND: a file searched for a byte pattern, forwards or backwards, with or
// without regard to case. The pattern, direction and file stay for the next
// "FIND ,"; a match becomes the synchronised position of the file views.
#include "tools/fileview.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/byte_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

FileViewSearch g_search;

constexpr int kProgressScale = 200;
// A forward search reads 15 of its 4096-byte blocks at a time, one direct
// read of the file layer, and searches them as one: the same matches, a
// fifteenth of the progress and break checks, and the piece is still in the
// processor's cache while it is searched and its line ends are counted.
constexpr int64_t kForwardPiece = 15 * FILEVIEW_SEARCH_BLOCK;
constexpr const char *kProgressText = "Searching...";

// The case table of the search: the identity, or letters folded the way
// the window search folds them (bytes above 127 as they are).
struct CaseTable {
    uint8_t map[256];
    explicit CaseTable(bool noCase)
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uint8_t(noCase && c < 128 ? uint8_t(STR_UpperChar(char(c))) : uint8_t(c));
    }
};

// Reads exactly the block at the position; unwinds on a read error.
int64_t ReadAt(FileHandle stream, int64_t position, uint8_t *buffer, int64_t n)
{
    if (FILE_Seek64(stream, position) != position)
        COM_RaiseFileError(FILE_StreamName(stream));
    const int64_t got = FILE_Read(stream, buffer, n);
    if (got < 0)
        COM_RaiseFileError(FILE_StreamName(stream));
    return got;
}

bool MatchesAt(const uint8_t *at, const FileViewSearch &s, const CaseTable &table)
{
    for (int i = 1; i < s.length; ++i)
        if (table.map[at[i]] != table.map[s.pattern[i]])
            return false;
    return true;
}

// Adds the line ends counted in [tally.to, until) of a block read at
// tally.to: their number, and where the line behind the last of them starts.
void Tally(FileViewLineTally *tally, const uint8_t *block, int64_t until, int64_t lineEnds, uint8_t lineEnd)
{
    if (lineEnds > 0) {
        const void *last = memrchr(block, lineEnd, size_t(until - tally->to));
        tally->lineEnds += lineEnds;
        tally->lineStart = tally->to + (static_cast<const uint8_t *>(last) - block) + 1;
    }
    tally->to = until;
}

// Progress over the range and the user's break: true when broken off.
bool ProgressAndBreak(int64_t done, int64_t range)
{
    const int64_t step = range / kProgressScale;
    DSP_SetProgress(int(step > 0 ? std::min<int64_t>(done / step, kProgressScale) : kProgressScale), kProgressText);
    return WIN_CheckBreak() != 0;
}

} // namespace

FileViewSearch &FILEVIEW_SearchState()
{
    return g_search;
}

int64_t FILEVIEW_FindInStream(FileHandle stream, const FileViewSearch &s, FileViewLineTally *tally)
{
    if (s.length <= 0)
        return -1;
    const int64_t size = FILE_Size64(stream);
    const int64_t end = s.high < 0 ? size : std::min(s.high, size);
    const int64_t low = std::max<int64_t>(s.low, 0);
    const int64_t len = s.length;
    const int64_t lastStart = end - len; // the last position a match fits at
    const CaseTable table(s.noCase);
    const uint8_t first = table.map[s.pattern[0]];
    std::vector<uint8_t> block(static_cast<size_t>(kForwardPiece + FILEVIEW_PATTERN_MAX));
    const int64_t range = std::max<int64_t>(end - low, 1);
    if (!s.back) {
        int64_t position = s.lastMatch >= 0 ? s.lastMatch + 1 : low;
        position = std::max(position, low);
        const uint8_t lineEnd = uint8_t(FILE_LineEndChar(stream));
        if (tally != nullptr)
            *tally = FileViewLineTally{position, position, 0, -1};
        if (position > lastStart)
            return -1;
        const ToolsPattern pattern = TOOLS_PreparePattern(s.pattern, size_t(len), s.noCase ? table.map : nullptr);
        uint8_t *data = block.data();
        // The block holds the bytes from `position` on: the len - 1 bytes a
        // match could still begin in are kept from the piece before, and
        // the read goes on behind them, so the stream is read once, in order.
        int64_t kept = 0;
        if (FILE_Seek64(stream, position) != position)
            COM_RaiseFileError(FILE_StreamName(stream));
        while (position <= lastStart) {
            const int64_t want = std::min(kForwardPiece, end - position - kept);
            const int64_t got = FILE_Read(stream, data + kept, want);
            if (got < 0)
                COM_RaiseFileError(FILE_StreamName(stream));
            const int64_t n = kept + got;
            if (n < len)
                return -1;
            // The line ends are counted in the same pass, up to the match or
            // up to where the next piece starts.
            int64_t lineEnds = 0;
            const int64_t hit = tally != nullptr
                                    ? TOOLS_FindPatternCounting(pattern, data, size_t(n), lineEnd, &lineEnds)
                                    : TOOLS_FindPattern(pattern, data, size_t(n));
            if (hit >= 0) {
                if (tally != nullptr)
                    Tally(tally, data, position + hit, lineEnds, lineEnd);
                return position + hit;
            }
            // The next piece starts where a match could still begin.
            const int64_t step = n - (len - 1);
            if (tally != nullptr)
                Tally(tally, data, position + step, lineEnds, lineEnd);
            std::memmove(data, data + step, size_t(len - 1));
            kept = len - 1;
            position += step;
            if (ProgressAndBreak(position - low, range))
                return -2;
        }
        return -1;
    }
    // Backwards: the highest start that may match, then blocks that end at
    // the current position, each searched from its end.
    int64_t top = s.lastMatch >= 0 && s.lastMatch <= size ? s.lastMatch - 1 : lastStart;
    top = std::min(top, lastStart);
    while (top >= low) {
        const int64_t blockEnd = top + len; // exclusive
        const int64_t blockStart = std::max(low, blockEnd - FILEVIEW_SEARCH_BLOCK);
        const int64_t n = ReadAt(stream, blockStart, block.data(), blockEnd - blockStart);
        if (n < blockEnd - blockStart)
            COM_RaiseFileError(FILE_StreamName(stream));
        for (int64_t i = n - len; i >= 0; --i)
            if (table.map[block[size_t(i)]] == first && MatchesAt(&block[size_t(i)], s, table))
                return blockStart + i;
        if (blockStart == low)
            return -1;
        // Every start from the block's start up was tried; the next block
        // ends len - 1 bytes into this one.
        top = blockStart - 1;
        if (ProgressAndBreak(end - top, range))
            return -2;
    }
    return -1;
}

void FILEVIEW_LineAndColumn(FileHandle stream, int64_t offset, int tabSize, int64_t *line, int64_t *column)
{
    const uint8_t lineEnd = uint8_t(FILE_LineEndChar(stream));
    // Counting reads in pieces larger than the search's.
    constexpr int64_t kCountBlock = int64_t(1) << 20;
    std::vector<uint8_t> block(static_cast<size_t>(kCountBlock));
    int64_t position = 0, lines = 0, col = 0;
    tabSize = std::max(tabSize, 1);
    while (position < offset) {
        const int64_t n = ReadAt(stream, position, block.data(), std::min(kCountBlock, offset - position));
        if (n == 0)
            break;
        // The line ends are counted; the column only from the last of them.
        const uint8_t *data = block.data();
        int64_t from = 0;
        for (const uint8_t *p = data, *stop = data + n;;) {
            const void *found = std::memchr(p, lineEnd, size_t(stop - p));
            if (found == nullptr)
                break;
            ++lines;
            p = static_cast<const uint8_t *>(found) + 1;
            from = p - data;
            col = 0;
        }
        for (int64_t i = from; i < n; ++i)
            col = data[i] == '\t' ? (col / tabSize + 1) * tabSize : col + 1;
        position += n;
    }
    *line = lines + 1;
    *column = col + 1;
}

namespace {

// The column (1-based) of an offset in the line that starts at lineStart.
int64_t ColumnFrom(FileHandle stream, int64_t lineStart, int64_t offset, int tabSize)
{
    tabSize = std::max(tabSize, 1);
    constexpr int64_t kPiece = 65536;
    std::vector<uint8_t> piece(size_t(std::min(kPiece, std::max<int64_t>(offset - lineStart, 1))));
    int64_t col = 0;
    for (int64_t at = lineStart; at < offset;) {
        const int64_t n = ReadAt(stream, at, piece.data(), std::min(int64_t(piece.size()), offset - at));
        if (n == 0)
            break;
        for (int64_t i = 0; i < n; ++i)
            col = piece[size_t(i)] == '\t' ? (col / tabSize + 1) * tabSize : col + 1;
        at += n;
    }
    return col + 1;
}

// Closes the stream however the search ends.
struct StreamGuard {
    FileHandle stream;
    ~StreamGuard()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
};

} // namespace

void FILEVIEW_Search()
{
    FileViewSearch &s = g_search;
    if (s.length <= 0)
        return;
    FUNC_SetFoundCount(0);
    StreamGuard guard{FILE_Open(s.file, FILE_READ | FILE_DIRECT)};
    if (guard.stream == -1)
        COM_RaiseFileError(s.file);
    DSP_SetProgress(0, kProgressText);
    FileViewLineTally tally;
    const int64_t at = FILEVIEW_FindInStream(guard.stream, s, s.back ? nullptr : &tally);
    if (at == -2) {
        WIN_ShowInterrupted();
        return;
    }
    if (at < 0) {
        s.lastMatch = -1;
        FILEVIEW_ClearSyncOffset();
        MSG_StatusHighlight("not found.");
        if (FILEVIEW_Sync().publisher == nullptr)
            WIN_ClearAllMarks();
        return;
    }
    s.lastMatch = at;
    int64_t line = 0, column = 0;
    if (s.back || (tally.from > 0 && tally.lineStart < 0)) {
        FILEVIEW_LineAndColumn(guard.stream, at, WIN_TabWidth, &line, &column);
    } else {
        // The forward search counted the line ends it passed; only those
        // before its start are counted again.
        if (tally.from > 0)
            FILEVIEW_LineAndColumn(guard.stream, tally.from, WIN_TabWidth, &line, &column);
        line = std::max<int64_t>(line - 1, 0) + tally.lineEnds + 1;
        column = ColumnFrom(guard.stream, std::max<int64_t>(tally.lineStart, 0), at, WIN_TabWidth);
    }
    char status[128];
    std::snprintf(status, sizeof status, "found at %lld. line %lld. column %lld.", static_cast<long long>(at),
                  static_cast<long long>(line), static_cast<long long>(column));
    FILEVIEW_SetSyncFile(s.file);
    FILEVIEW_SetSyncPosition(line - 1, column - 1);
    FILEVIEW_SetSyncOffset(at);
    FUNC_SetFoundCount(1);
    MSG_Status(status);
}

// ---- The FIND command ----------------------------------------------------------------

namespace {

struct FindOptions {
    bool back = false, noFind = false, noCase = false;
};
FindOptions g_options;

void OptBack(uint64_t) { g_options.back = true; }
void OptNoFind(uint64_t) { g_options.noFind = true; }
void OptNoCase(uint64_t) { g_options.noCase = true; }

CmdEntry g_findOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "B", .longName = "BACK", .display = "  Back   ", .handler = OptBack,
     .helpKey = "@(=):find"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NF", .longName = "NOFIND", .display = " NoFind  ", .handler = OptNoFind,
     .helpKey = "@(=):find"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NC", .longName = "NOCASE", .display = " NoCase  ", .handler = OptNoCase,
     .helpKey = "@(=):find"},
    {},
};

} // namespace

void FILEVIEW_CmdFind(uint64_t)
{
    g_options = FindOptions{};
    char file[FILE_PATH_MAX];
    CBF_ParseFileName(file, CBF_FILE_OPTIONAL);
    // A string starts the data: the offset was left out.
    CBF_SkipBlanks();
    const bool offsetLeftOut = CBF_Line()[CBF_Cursor()] == '"';
    const uint32_t type =
        offsetLeftOut ? 0 : CBF_ParseValue(PAR_HEX | PAR_INTEGER | PAR_RANGE | PAR_EMPTY | CBF_VAL_OPTIONS);
    int64_t offset = -1, rangeFrom = -1, rangeTo = -1;
    if (type & (PAR_HEX | PAR_INTEGER)) {
        offset = PAR_Result.value.i;
    } else if ((type & PAR_RANGE) && PAR_Result.value.r.elnumber >= 2) {
        rangeFrom = int64_t(std::min<uint64_t>(PAR_Result.value.r.elemente[0], INT64_MAX));
        rangeTo = int64_t(std::min<uint64_t>(PAR_Result.value.r.elemente[1], INT64_MAX - 1));
    }
    const int n = CBF_ParseDataList(1);
    if (n > FILEVIEW_PATTERN_MAX)
        CBF_RaiseError("##cbf_serror");
    std::vector<uint8_t> data(CBF_DataBytes(), CBF_DataBytes() + std::max(n, 0));
    CBF_ParseOptions(g_findOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    FileViewSearch &s = g_search;
    const bool hasData = !data.empty();
    if (hasData) {
        std::memcpy(s.pattern, data.data(), data.size());
        s.length = int(data.size());
    }
    if (file[0] != '\0')
        STR_CopyBounded(s.file, file, sizeof s.file);
    s.back = g_options.back;
    s.noCase = g_options.noCase;
    // Where the search starts.
    if (offset >= 0) {
        s.lastMatch = offset;
        if (hasData) {
            s.low = 0;
            s.high = -1;
        }
    } else if (rangeFrom >= 0) {
        s.low = std::min(rangeFrom, rangeTo);
        s.high = std::max(rangeFrom, rangeTo) + 1;
        s.lastMatch = -1;
    } else if (hasData) {
        s.low = 0;
        s.high = -1;
        s.lastMatch = -1;
    } else {
        const FileViewSync &sync = FILEVIEW_Sync();
        s.lastMatch = sync.offsetState == 1 ? sync.offset : -1;
    }
    if (g_options.noFind) {
        // The start point: an offset to search behind, or none for a search
        // over the whole range (an offset left from before would cut it).
        if (s.lastMatch >= 0)
            FILEVIEW_SetSyncOffset(s.lastMatch);
        else
            FILEVIEW_ClearSyncOffset();
        return;
    }
    if (s.file[0] == '\0' && s.length > 0)
        CBF_RaiseError("##cbf_morearg");
    FILEVIEW_Search();
}

// ---- The find dialog's commands -----------------------------------------------------

namespace {

// A name the file-name reader gives back inside double quotes.
bool QuotableName(const char *name)
{
    for (const char *c = name; *c != '\0'; ++c)
        if (*c == '"' || uint8_t(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

std::string Flags(const FileViewSearch &s, bool withBack)
{
    std::string flags;
    if (withBack && s.back)
        flags += " /B";
    if (s.noCase)
        flags += " /NC";
    return flags;
}

} // namespace

bool FILEVIEW_PatternText(const FileViewSearch &s, std::string *out)
{
    out->clear();
    for (int i = 0; i < s.length; ++i) {
        const uint8_t c = s.pattern[i];
        if (c < 32 || (c > 128 && c < 160))
            return false;
        *out += char(c);
    }
    return true;
}

std::string FILEVIEW_PatternHex(const FileViewSearch &s)
{
    std::string text;
    char byte[8];
    for (int i = 0; i < s.length; ++i) {
        std::snprintf(byte, sizeof byte, "0x%02X ", unsigned(s.pattern[i]));
        text += byte;
    }
    return text;
}

bool FILEVIEW_FindDialogCommand(FileViewFindAction action, const char *file, const char *entry, std::string *out)
{
    out->clear();
    if (!QuotableName(file))
        return false;
    const FileViewSearch &s = g_search;
    const std::string quoted = std::string("\"") + file + "\"";
    switch (action) {
    case FileViewFindAction::Text: {
        if (entry[0] == '\0')
            return true;
        std::string text;
        for (const char *c = entry; *c != '\0'; ++c)
            text += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        *out = "FIND " + quoted + " , \"" + text + "\" /NF" + Flags(s, true);
        return true;
    }
    case FileViewFindAction::Hex:
        *out = "FIND " + quoted + " , " + entry + " /NF" + Flags(s, true);
        return true;
    case FileViewFindAction::Up:
        *out = "FIND , /NF /B" + Flags(s, false);
        return true;
    case FileViewFindAction::Down:
        *out = "FIND , /NF" + Flags(s, false);
        return true;
    case FileViewFindAction::CaseIgnore:
        *out = "FIND , /NF" + Flags(s, true);
        return true;
    case FileViewFindAction::FindNext:
        if (s.length > 0)
            *out = "FIND ," + Flags(s, true);
        return true;
    case FileViewFindAction::FindFirst:
        if (s.length > 0) {
            std::string hex = FILEVIEW_PatternHex(s);
            hex.pop_back();
            *out = "FIND " + quoted + " , " + hex + Flags(s, true);
        }
        return true;
    }
    return true;
}
