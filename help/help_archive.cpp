// The help archive: finding and opening "help.kv7", its header and
// directory, the manual list, the reload after a change on disk, and the
// byte sources it is read through.
//
// The archive may come from anywhere, so every offset, size and line count
// of its directory is checked against the file size before anything is
// sought or allocated: a table that lies outside the file counts as missing,
// a member that does is skipped.
#include "help/help_internal.h"
#include "help/verinfo.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// Reads the help archive through a replaceable byte source and keeps what it learns in g_help,
// which the functions here share. Opening stores a source, then HELP_ReadArchiveDirectory checks
// the header and fills the entries and table locations, moving the state from HELP_UNLOADED to
// HELP_OPENED. The manual list waits until HELP_EnsureLoaded, which first looks for a change of
// the file, then loads the list and moves on to HELP_READY. Whenever the archive is closed or
// replaced, ClearTables must run so that no index or offset outlives the file it came from.
HelpCore g_help;

// The order is binding: the name at position t fills g_help.tables[t], and the readers pick that
// slot by its HelpTable constant.
const char *const HELP_TableNames[HELP_TABLE_COUNT] = {
    "_dir.", "_index.", "_indexs.", "_filelist.", "_error.", "_links.",
};

const char *const HELP_TEXT_FAILS = "Online manual (help.kv7) fails to load";
const char *const HELP_TEXT_FILELIST = "Online manual (help.kv7) corrupted. Missing or invalid file list!";
const char *const HELP_TEXT_INDEXFILES = "Online manual (help.kv7) corrupted. Missing or invalid index files!";

#ifndef KV7_HELP_ADDRESS
#define KV7_HELP_ADDRESS "https://kv7.example.org/help/"
#endif

namespace {

constexpr size_t HEADER_BUFFER = 1000;
constexpr size_t DIRECTORY_LINE_MAX = 1000;
// A reader's first read is small and each next one twice as large, up to
// READ_CHUNK: the archive's directory (a few hundred bytes) is read at
// start in one small piece, a long table still in few reads.
constexpr size_t FIRST_READ_CHUNK = 4096;
constexpr size_t READ_CHUNK = 65536;
// The shortest directory line: a name, two numbers and the line end.
constexpr int64_t MIN_DIRECTORY_LINE = 6;

// The archive's date is measured against the program's own build date.
int g_buildYear = int(KV7VER_Version.buildYear);
int g_buildMonth = int(KV7VER_Version.buildMonth);
std::string g_helpDirectory;
HelpOpener g_opener = nullptr;

// ---- Memory source ------------------------------------------------------------

struct MemorySource {
    // Held as a shared constant string, so several sources can stand on the same bytes. A
    // replacement puts in a new string and leaves other holders untouched.
    std::shared_ptr<const std::string> bytes;
    bool changed = false;
};

const HelpSourceOps kMemoryOps = {
    .size = [](void *ctx) -> int64_t { return int64_t(static_cast<MemorySource *>(ctx)->bytes->size()); },
    .read = [](void *ctx, int64_t offset, void *buffer, int64_t n) -> int64_t {
        const std::string &b = *static_cast<MemorySource *>(ctx)->bytes;
        // Negative arguments are an error (-1), while a start at or behind the end is an ordinary
        // end of data (0). HelpLineReader tells the two apart.
        if (offset < 0 || n < 0)
            return -1;
        if (uint64_t(offset) >= b.size())
            return 0;
        // A read across the end is shortened: with 10 bytes, offset 8 and n 5, two bytes are
        // copied and 2 is returned.
        int64_t count = std::min<int64_t>(n, int64_t(b.size()) - offset);
        std::memcpy(buffer, b.data() + offset, size_t(count));
        return count;
    },
    .changed = [](void *ctx) -> int { return static_cast<MemorySource *>(ctx)->changed ? 1 : 0; },
    .reload = [](void *ctx) -> int {
        // The new bytes are already in place when this runs, so taking note of the change is
        // enough. Were the flag left set, each later check would read the directory again.
        static_cast<MemorySource *>(ctx)->changed = false;
        return 1;
    },
    .lineEnd = nullptr,
    .close = [](void *ctx) { delete static_cast<MemorySource *>(ctx); },
};

// Releases the context through its own close operation and blanks the source, so a second call
// does nothing. Tables and state stay as they are; those belong to ClearTables and the callers.
void CloseSource()
{
    if (g_help.hasSource && g_help.source.ops->close != nullptr)
        g_help.source.ops->close(g_help.source.ctx);
    g_help.source = {};
    g_help.hasSource = false;
}

bool Opener(const char *path, HelpSource *out)
{
    return (g_opener != nullptr ? g_opener : HELP_OpenFileSource)(path, out);
}

// ---- Directory ----------------------------------------------------------------

HelpArchiveEntry BlankEntry()
{
    HelpArchiveEntry e{};
    // A blank stands for "no name". A directory line without any word keeps it, and the member
    // loop stops on it.
    e.name = " ";
    e.manualIndex = -1;
    return e;
}

// A table or member lies inside the file.
bool InsideFile(int64_t offset, int64_t size, int64_t fileSize)
{
    // The size is compared with the space left behind the offset, since a sum of offset and size
    // might overflow. In a file of 1000 bytes, offset 900 with size 100 passes and with size 101
    // fails.
    return offset >= 0 && size >= 0 && offset <= fileSize && size <= fileSize - offset;
}

// Drops everything derived from the archive's contents, including views and both search indexes,
// and advances the generation counter. The source itself stays open, so a reload can go on reading
// from it.
void ClearTables()
{
    g_help.entries.clear();
    g_help.tableCount = 0;
    for (auto &t : g_help.tables)
        t = HelpTableLoc{};
    g_help.manuals.clear();
    g_help.outdatedManuals.clear();
    HELP_DropViews();
    ++g_help.generation;
    HELP_DropIndex(g_messageIndex);
    HELP_DropIndex(g_linkIndex);
}

void ShowOutdated(bool warning)
{
    char text[512];
    std::snprintf(text, sizeof text, "Online help outdated, please upgrade via %s", HELP_DownloadAddress());
    if (warning)
        MSG_ShowWarning(text);
    else
        HELP_PrintArea(text);
}

// Reads the eight quoted fields of one "_filelist." line at text[*pos]; false
// on any violation.
bool ParseManualLine(const std::string &text, size_t *pos, HelpManual *m)
{
    // The fields are collected here first; *pos and *m are written only after the whole line has
    // passed, so a rejected line leaves both unchanged.
    std::string fields[8];
    size_t p = *pos;
    for (int i = 0; i < 8; ++i) {
        if (p >= text.size() || text[p] != '"')
            return false;
        size_t close = text.find('"', p + 1);
        // An empty field is accepted, but one of HELP_FIELD_LIMIT characters or more fails the
        // line. A quote cannot be part of a field, because the first one found closes it.
        if (close == std::string::npos || close - (p + 1) >= HELP_FIELD_LIMIT)
            return false;
        fields[i] = text.substr(p + 1, close - p - 1);
        p = close + 1;
        if (i < 7) {
            // Between fields exactly a comma and a quote must follow. The step then lands on that
            // quote, where the next round expects it.
            if (p + 1 >= text.size() || text[p] != ',' || text[p + 1] != '"')
                return false;
            ++p;
        }
    }
    // Whatever stands between the eighth field and the line feed is passed over, such as a
    // carriage return. A last line without a line feed is refused.
    size_t lf = text.find('\n', p);
    if (lf == std::string::npos)
        return false;
    *pos = lf + 1;
    m->fileName = fields[0];
    m->title = fields[1];
    m->label = fields[2];
    m->filterTag = fields[3];
    m->viewerOption = int32_t(std::atol(fields[4].c_str()));
    m->expectedSize = int32_t(std::atol(fields[5].c_str()));
    // The date is kept as one decimal number of up to eight digits. Text that is no number leaves
    // it 0.
    int date = 0;
    std::sscanf(fields[6].c_str(), "%08d", &date);
    m->expectedDate = date;
    m->listNumber = int32_t(std::atol(fields[7].c_str()));
    return true;
}

} // namespace

// ---- Sources --------------------------------------------------------------------

HelpSource HELP_MemorySource(std::string bytes)
{
    return HELP_SharedMemorySource(std::make_shared<const std::string>(std::move(bytes)));
}

// The context allocated here is freed only by the close operation, so whoever ends up with the
// source has to call it. CloseSource does so for the archive.
HelpSource HELP_SharedMemorySource(std::shared_ptr<const std::string> bytes)
{
    auto *m = new MemorySource{std::move(bytes)};
    return HelpSource{&kMemoryOps, m};
}

void HELP_MemorySourceReplace(HelpSource source, std::string bytes)
{
    // The operations pointer identifies the kind of source; the cast below would be invalid for
    // any other. Copies of a HelpSource share one context, so a replacement also reaches the copy
    // in g_help and is noticed by the next HELP_ReloadIfChanged.
    if (source.ops != &kMemoryOps)
        return;
    auto *m = static_cast<MemorySource *>(source.ctx);
    m->bytes = std::make_shared<const std::string>(std::move(bytes));
    m->changed = true;
}

// Applies to the archive and to the manuals alike. Null brings back HELP_OpenFileSource.
void HELP_SetOpener(HelpOpener opener)
{
    g_opener = opener;
}

int64_t HELP_SourceRead(int64_t offset, void *buffer, int64_t n)
{
    if (!g_help.hasSource)
        return -1;
    return g_help.source.ops->read(g_help.source.ctx, offset, buffer, n);
}

int64_t HELP_SourceSize()
{
    if (!g_help.hasSource)
        return -1;
    return g_help.source.ops->size(g_help.source.ctx);
}

// Gets the next piece of the range into the buffer: 1 when bytes were added, 0 at the limit or end
// of data, -1 on a read error.
int HelpLineReader::Fill()
{
    // Unread bytes move to the front so that the buffer need not grow with the file. Next calls
    // this with everything consumed, in which case the move is empty and only the positions are
    // rewound.
    if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
    }
    const size_t chunk = std::clamp(2 * lastChunk_, FIRST_READ_CHUNK, READ_CHUNK);
    int64_t want = std::min<int64_t>(int64_t(chunk), limit_ - pos_);
    if (want <= 0)
        return 0;
    lastChunk_ = chunk;
    if (buffer_.size() < have_ + size_t(want))
        buffer_.resize(have_ + size_t(want));
    int64_t got = HELP_SourceRead(pos_, buffer_.data() + have_, want);
    if (got <= 0)
        return got < 0 ? -1 : 0;
    // A source may deliver less than was asked for. The position advances by what really came, so
    // the next call continues without a gap.
    pos_ += got;
    have_ += size_t(got);
    return 1;
}

// Returns 1 with a line, 0 at the end and -1 on a read error. The text is cut at max, but the rest
// of the line is still consumed and *full gets the uncut length: a line of 1200 characters with
// max 999 stores 999 and reports 1200. A line that spans several fills is joined piece by piece.
int HelpLineReader::Next(std::string *line, size_t max, size_t *full)
{
    line->clear();
    size_t length = 0;
    bool any = false;
    for (;;) {
        if (at_ == have_) {
            int filled = Fill();
            if (filled < 0)
                return -1;
            if (filled == 0)
                break;
        }
        any = true;
        const char *start = buffer_.data() + at_;
        const void *lf = std::memchr(start, '\n', have_ - at_);
        size_t n = lf ? size_t(static_cast<const char *>(lf) - start) : have_ - at_;
        if (line->size() < max)
            line->append(start, std::min(n, max - line->size()));
        length += n;
        at_ += n;
        if (lf != nullptr) {
            ++at_;
            // In a cut line the last stored character is not the end of the line, so a carriage
            // return there is text and stays. The length in *full counts the carriage return even
            // where it is removed.
            if (!line->empty() && line->back() == '\r' && length <= max)
                line->pop_back();
            if (full != nullptr)
                *full = length;
            return 1;
        }
    }
    if (full != nullptr)
        *full = length;
    // A last line without a line feed still counts as a line, provided it has at least one
    // character.
    return any && length > 0 ? 1 : 0;
}

// ---- Directories and settings ---------------------------------------------------

const char *HELP_Directory()
{
    // With a directory of its own set, the pointer refers to the text in g_helpDirectory and must
    // not be kept across HELP_SetDirectory.
    return g_helpDirectory.empty() ? FILE_Directory(FILE_DIR_HELP) : g_helpDirectory.c_str();
}

void HELP_SetDirectory(const char *directory)
{
    g_helpDirectory = directory ? directory : "";
}

// Takes effect when the next archive header is read; a date already judged is not judged again.
void HELP_SetBuildDate(int year, int month)
{
    g_buildYear = year;
    g_buildMonth = month;
}

const char *HELP_DownloadAddress()
{
    return KV7_HELP_ADDRESS;
}

// Returns 0 for equal and 1 for different, with no ordering. With n given, both texts must have at
// least n characters and only those count. With n 0 the shorter length decides, so "ab" equals
// "abc" and an empty text equals everything. Mode 1 ignores case.
int STR_CompareLimited(const char *a, const char *b, int mode, size_t n)
{
    size_t la = std::strlen(a), lb = std::strlen(b);
    if (n != 0 && (la < n || lb < n))
        return 1;
    if (n == 0)
        n = std::min(la, lb);
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (mode == 1) {
            x = STR_UpperChar(x);
            y = STR_UpperChar(y);
        }
        if (x != y)
            return 1;
    }
    return 0;
}

// ---- Opening ------------------------------------------------------------------------

bool HELP_OpenArchiveFile(const char *name, const char *directory, int64_t minSize)
{
    CloseSource();
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    HelpSource source;
    if (!Opener(path.c_str(), &source))
        return false;
    g_help.source = source;
    g_help.hasSource = true;
    g_help.path = path;
    int64_t size = HELP_SourceSize();
    // A failed size query gives a negative number and is turned away here too, as long as minSize
    // is not negative.
    if (size < minSize) {
        CloseSource();
        g_help.path.clear();
        return false;
    }
    return true;
}

void HELP_ReadArchiveDate(const char *header, HelpDate *date)
{
    int total = 0, count = 0, day = 0, month = 0, yy = -1, hh = 0, mi = 0, ss = 0;
    // The two skipped items do not count in n. Total, count, day, month and year make five, so a
    // header without a time is still valid and gets 0 for the missing parts.
    int n = std::sscanf(header, "%*s %*d %d %d %2d-%2d-%2d %2d:%2d:%2d", &total, &count, &day, &month, &yy,
                        &hh, &mi, &ss);
    if (n < 5 || day <= 0 || month <= 0 || yy < 0) {
        *date = HelpDate{};
        return;
    }
    date->valid = true;
    date->totalSize = total;
    date->entryCount = count;
    date->day = day;
    date->month = month;
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
    date->year = yy < 70 ? 2000 + yy : 1900 + yy;
    date->hour = hh;
    date->minute = mi;
    date->second = ss;
    // The age in whole months. A build of March 2024 and an archive of November 2023 give 12 * 1 -
    // 11 + 3 = 4. An archive newer than the program gives a negative number and is never outdated.
    int behind = 12 * (g_buildYear - date->year) - date->month + g_buildMonth;
    if (behind > HELP_OUTDATED_MONTHS) {
        g_help.outdated = true;
        ShowOutdated(false);
    }
}

// Null means success, otherwise the result is the text to show. A failure does not close the
// source; that is left to the callers, and HELP_ReloadIfChanged keeps it open on purpose of later
// changes being seen.
const char *HELP_ReadArchiveDirectory()
{
    int64_t fileSize = HELP_SourceSize();
    if (fileSize < int64_t(HELP_HEADER_MIN_LINE))
        return HELP_TEXT_FAILS;
    HelpLineReader reader(0, fileSize);
    std::string header;
    size_t full = 0;
    if (reader.Next(&header, HEADER_BUFFER - 1, &full) != 1 || full + 1 < HELP_HEADER_MIN_LINE)
        return HELP_TEXT_FAILS;
    g_help.state = HELP_UNLOADED;
    ClearTables();
    int total = 0, count = 0;
    // The size named in the header must match the file exactly, so a truncated or extended archive
    // is refused before any of its offsets is used.
    if (std::sscanf(header.c_str(), "%*s %*d %d %d", &total, &count) != 2 || count < 1 || total != fileSize)
        return HELP_TEXT_FAILS;
    // Must come before the date is read, because HELP_ReadArchiveDate only ever sets this flag.
    g_help.outdated = false;
    HELP_ReadArchiveDate(header.c_str(), &g_help.date);

    // Table entries, then the members. The array grows with the lines
    // actually read, and a count more lines than the file could hold is no
    // directory at all.
    if (count > (fileSize - int64_t(HELP_HEADER_MIN_LINE)) / MIN_DIRECTORY_LINE)
        return HELP_TEXT_FILELIST;
    std::string line;
    HelpArchiveEntry e = BlankEntry();
    char name[HELP_FIELD_SCAN_MAX + 1];
    // Scans a directory line (the line count only for tables).
    auto scan = [&](bool table) {
        // Starting from a blank entry keeps a short line from inheriting the numbers of the line
        // before it; what it lacks stays 0.
        e = BlankEntry();
        name[0] = '\0';
        int n = table ? std::sscanf(line.c_str(), "%254s %d %d %d", name, &e.offset, &e.size, &e.lineCount)
                      : std::sscanf(line.c_str(), "%254s %d %d", name, &e.offset, &e.size);
        if (n >= 1)
            e.name = name;
    };
    bool member = false;
    while (int(g_help.entries.size()) < count) {
        if (reader.Next(&line, DIRECTORY_LINE_MAX) != 1) {
            g_help.entries.clear();
            return HELP_TEXT_FILELIST;
        }
        scan(true);
        // The first name without a leading underscore ends the tables. Its line is already
        // consumed, so the entry is handed to the member loop as it is, without the line count
        // scanned for a table. If all lines are tables, member stays false and that loop is
        // skipped.
        if (e.name[0] != '_') {
            e.lineCount = 0;
            member = true;
            break;
        }
        g_help.entries.push_back(e);
    }
    g_help.tableCount = int(g_help.entries.size());
    if (g_help.tableCount < HELP_MIN_TABLES) {
        g_help.entries.clear();
        return HELP_TEXT_FILELIST;
    }
    while (member) {
        // Such a line ends the loop early, and the comparison with count below then rejects the
        // whole directory.
        if (e.name[0] == ' ' || e.offset < 1)
            break;
        if (!InsideFile(e.offset, e.size, fileSize))
            e.size = 0;  // outside the file: never read
        // An entry emptied above is stored all the same, because the number of entries has to
        // reach count.
        g_help.entries.push_back(e);
        if (int(g_help.entries.size()) >= count)
            break;
        if (reader.Next(&line, DIRECTORY_LINE_MAX) != 1)
            break;
        scan(false);
    }
    if (int(g_help.entries.size()) != count) {
        g_help.entries.clear();
        return HELP_TEXT_FILELIST;
    }

    for (int t = 0; t < HELP_TABLE_COUNT; ++t) {
        HelpTableLoc &loc = g_help.tables[t];
        for (int i = 0; i < g_help.tableCount; ++i) {
            const HelpArchiveEntry &te = g_help.entries[size_t(i)];
            // Only the length of the table name is compared, so any extension may follow it. The
            // period is part of the name and keeps "_index." from matching "_indexs.". If a table
            // is listed twice, the later entry wins.
            if (STR_CompareLimited(te.name.c_str(), HELP_TableNames[t], 1, std::strlen(HELP_TableNames[t])) == 0)
                loc = HelpTableLoc{true, te.offset, te.size, te.lineCount};
        }
        // A line takes at least one byte, so a table cannot have more lines than bytes. This keeps
        // a wild line count away from the code that relies on it.
        bool inside = loc.set && InsideFile(loc.offset, loc.size, fileSize) && loc.lineCount >= 0 &&
                      loc.lineCount <= loc.size;
        if (!inside || loc.size == 0) {
            g_help.entries.clear();
            for (auto &x : g_help.tables)
                x = HelpTableLoc{};
            return HELP_TEXT_INDEXFILES;
        }
    }
    g_help.state = HELP_OPENED;
    char (*lineEnd)(void *) = g_help.source.ops->lineEnd;
    g_help.lineEnd = lineEnd != nullptr ? lineEnd(g_help.source.ctx) : '\n';
    return nullptr;
}

// Takes over the source, which is closed again if the directory is bad. The path is only recorded,
// not opened, and the failure text is returned instead of shown.
const char *HELP_OpenArchiveSource(HelpSource source, const char *path)
{
    HELP_CloseArchive();
    g_help.source = source;
    g_help.hasSource = true;
    g_help.path = path ? path : "";
    const char *failure = HELP_ReadArchiveDirectory();
    if (failure != nullptr) {
        CloseSource();
        g_help.state = HELP_UNLOADED;
    }
    return failure;
}

void HELP_OpenArchive()
{
    g_help.notAvailable = false;
    const char *dirs[2] = {HELP_Directory(), FILE_Directory(FILE_DIR_SYS)};
    for (const char *dir : dirs) {
        if (!HELP_OpenArchiveFile("help.kv7", dir, HELP_ARCHIVE_MIN_SIZE))
            continue;
        // The second directory is tried only when the first has no file that opens and is large
        // enough. A file found with a bad directory ends the search with its message.
        if (const char *failure = HELP_ReadArchiveDirectory(); failure != nullptr) {
            CloseSource();
            g_help.state = HELP_UNLOADED;
            ERR_ShowFatal(failure);
        }
        return;
    }
    g_help.state = HELP_UNLOADED;
    ERR_ShowFatal(HELP_TEXT_FAILS);
}

// May be called with nothing open. The opener, the help directory and the update check setting
// survive it.
void HELP_CloseArchive()
{
    CloseSource();
    ClearTables();
    g_help.path.clear();
    g_help.state = HELP_UNLOADED;
    g_help.date = HelpDate{};
    g_help.outdated = false;
    g_help.notAvailable = false;
}

// ---- Loading on demand -------------------------------------------------------------

void HELP_ReportNotLoaded()
{
    // Cleared again by HELP_OpenArchive and HELP_CloseArchive.
    g_help.notAvailable = true;
    if (g_help.state == HELP_OPENED || g_help.state == HELP_READY)
        ERR_ShowFatal("file help.kv7 could not be read");
    ERR_ShowFatal("No helpfile loaded - please install online help!");
}

// True means that the source is unchanged or was read again without failure, false that there is
// none or its new directory is bad. After a successful reload the state is HELP_OPENED, which
// makes HELP_EnsureLoaded build the manual list anew.
bool HELP_ReloadIfChanged()
{
    if (!g_help.hasSource)
        return false;
    const HelpSourceOps *ops = g_help.source.ops;
    if (ops->changed == nullptr || ops->changed(g_help.source.ctx) != 1)
        return true;
    // The file changed on disk: the directory, the manual list and every
    // index built from the old file are read again, so that no offset of
    // the old file is used in the new one.
    ClearTables();
    // The source has to switch to the new contents first, or the directory would be read from the
    // old ones.
    if (ops->reload != nullptr)
        ops->reload(g_help.source.ctx);
    g_help.state = HELP_UNLOADED;
    if (const char *failure = HELP_ReadArchiveDirectory(); failure != nullptr) {
        g_help.state = HELP_UNLOADED;
        ERR_ShowFatal(failure);
        return false;
    }
    return true;
}

void HELP_EnsureLoaded()
{
    if (!g_help.hasSource) {
        g_help.state = HELP_UNLOADED;
        ERR_ShowFatal(HELP_TEXT_FAILS);
        return;
    }
    if (!HELP_ReloadIfChanged())
        return;
    if (g_help.state == HELP_OPENED) {
        // On failure the state stays HELP_OPENED, so a later call tries again.
        if (!HELP_LoadManualList())
            return;
        for (HelpManual &m : g_help.manuals)
            HELP_FilterMatches(m.filterTag.c_str(), &m.filterMatch);
        if (g_help.updateCheck)
            HELP_CheckManualUpdates();
        // From here on HELP_LoadManualList returns at once instead of reading the list a second
        // time.
        g_help.state = HELP_READY;
        if (!HELP_LoadContents())
            return;
        if (g_help.outdated) {
            // Cleared so that the warning comes once per directory read; afterwards HELP_Outdated
            // reports false.
            g_help.outdated = false;
            ShowOutdated(true);
        }
    }
}

// Delivers the table whole or not at all: a short read counts as a failure and empties the text.
bool HELP_ReadTable(HelpTable table, std::string *text)
{
    const HelpTableLoc &loc = g_help.tables[table];
    if (!g_help.hasSource || !loc.set || loc.size < 0)
        return false;
    text->assign(size_t(loc.size), '\0');
    int64_t got = HELP_SourceRead(loc.offset, text->data(), loc.size);
    if (got != loc.size) {
        text->clear();
        return false;
    }
    return true;
}

int HELP_LoadManualList()
{
    if (g_help.state == HELP_READY)
        return 1;
    const HelpTableLoc &loc = g_help.tables[HELP_T_FILELIST];
    if (g_help.state != HELP_OPENED || loc.lineCount < 0)
        return 0;
    std::string text;
    if (!HELP_ReadTable(HELP_T_FILELIST, &text)) {
        HELP_ReportNotLoaded();
        return 0;
    }
    // Built aside and moved into g_help at the end, so a bad line never leaves half a list there.
    std::vector<HelpManual> manuals;
    size_t pos = 0;
    while (pos < text.size() && text[pos] == '"' && int(manuals.size()) < loc.lineCount) {
        HelpManual m;
        if (!ParseManualLine(text, &pos, &m)) {
            HELP_ReportNotLoaded();
            return 0;
        }
        manuals.push_back(std::move(m));
    }
    // Fewer lines than announced: the manuals that were read are the list.
    g_help.manuals = std::move(manuals);
    HELP_ScanManualFiles();
    for (auto &e : g_help.entries) {
        e.manualIndex = -1;
        size_t n = e.name.size();
        if (n < 5)
            continue;
        // Without its last three characters the name still ends in the period of a three-letter
        // extension: "abc.txt" gives "abc.", which matches "ABC.pdf" but not "abcd.pdf". Names
        // under five characters are left out, as too little would remain. The first matching
        // manual is taken.
        std::string base = e.name.substr(0, n - 3);
        for (size_t m = 0; m < g_help.manuals.size(); ++m) {
            if (STR_CompareLimited(g_help.manuals[m].fileName.c_str(), base.c_str(), 1, base.size()) == 0) {
                e.manualIndex = int32_t(m);
                break;
            }
        }
    }
    return 1;
}

// A manual counts as present if the opener accepts it; nothing is read, and the probe is closed at
// once.
void HELP_ScanManualFiles()
{
    for (auto &m : g_help.manuals) {
        m.present = 0;
        std::string path = HELP_Directory();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += m.fileName;
        HelpSource probe;
        if (Opener(path.c_str(), &probe)) {
            m.present = 1;
            if (probe.ops->close != nullptr)
                probe.ops->close(probe.ctx);
        }
    }
}

void HELP_CheckManualUpdates()
{
    constexpr const char *KEY = "/CreationDate";
    constexpr size_t KEY_LENGTH = 13;
    g_help.outdatedManuals.clear();
    int count = int(g_help.manuals.size());
    for (int i = 0; i < count; ++i) {
        const HelpManual &m = g_help.manuals[size_t(i)];
        if (!HELP_FilterMatches(m.filterTag.c_str(), nullptr))
            continue;
        std::string path = HELP_Directory();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += m.fileName;
        HelpSource pdf;
        // A manual that cannot be opened keeps this value and is therefore listed as outdated.
        // Those that the filter excludes never get this far.
        bool upToDate = false;
        if (path.size() < FILE_PATH_MAX && Opener(path.c_str(), &pdf)) {
            int64_t size = pdf.ops->size(pdf.ctx);
            // An equal size settles the matter without reading the file.
            if (size == m.expectedSize) {
                upToDate = true;
            } else {
                // The creation date near the end of the file.
                char tail[129] = {};
                int64_t got = pdf.ops->read(pdf.ctx, std::max<int64_t>(size - 100, 0), tail, 128);
                int64_t at = got > 0 ? BM_Search(KEY, KEY_LENGTH, tail, size_t(got), 256, 1) : -1;
                int date = 0;
                if (at >= 1 && at + 22 < got && std::sscanf(tail + at + KEY_LENGTH, "%08d", &date) == 1)
                    upToDate = date >= m.expectedDate;
            }
            if (pdf.ops->close != nullptr)
                pdf.ops->close(pdf.ctx);
        }
        if (!upToDate)
            g_help.outdatedManuals.push_back(i);
        WIN_ShowProgress("Checking for help updates...", count > 0 ? i * 200 / count : 0);
        // A break ends the check without the warning, but the manuals found up to then stay in the
        // list.
        if (HELP_PollBreak()) {
            WIN_ShowProgress("interrupted", 0);
            return;
        }
    }
    if (g_help.outdatedManuals.empty())
        return;
    MSG_ShowWarning("#hlp_update");
    HELP_PrintArea("These help files are not up to date:");
    HELP_PrintArea("    help.kv7");
    for (int i : g_help.outdatedManuals) {
        std::string line = "    " + g_help.manuals[size_t(i)].fileName;
        HELP_PrintArea(line.c_str());
    }
}

void HELP_SetUpdateCheck(bool on)
{
    g_help.updateCheck = on;
}

// Refers to the live list, which the next update check or ClearTables changes under the caller.
const std::vector<int> &HELP_OutdatedManuals()
{
    return g_help.outdatedManuals;
}

// ---- Accessors -----------------------------------------------------------------------

HelpState HELP_State() { return g_help.state; }
const char *HELP_ArchivePath() { return g_help.path.c_str(); }
int HELP_EntryCount() { return int(g_help.entries.size()); }
const HelpArchiveEntry *HELP_Entry(int i)
{
    // The pointer leads into the vector and is void once the directory is read again or closed.
    return (i >= 0 && i < int(g_help.entries.size())) ? &g_help.entries[size_t(i)] : nullptr;
}
int HELP_TableCount() { return g_help.tableCount; }
int HELP_ManualCount() { return int(g_help.manuals.size()); }
const HelpManual *HELP_Manual(int i)
{
    return (i >= 0 && i < int(g_help.manuals.size())) ? &g_help.manuals[size_t(i)] : nullptr;
}
const HelpDate &HELP_ArchiveDate() { return g_help.date; }
bool HELP_Outdated() { return g_help.outdated; }
bool HELP_NotAvailable() { return g_help.notAvailable; }

// Each output may be null if it is not wanted. The result tells whether the table was found; the
// table number itself is not checked and must be below HELP_TABLE_COUNT.
bool HELP_TableLocation(HelpTable table, int32_t *offset, int32_t *size, int32_t *lines)
{
    const HelpTableLoc &loc = g_help.tables[table];
    if (offset)
        *offset = loc.offset;
    if (size)
        *size = loc.size;
    if (lines)
        *lines = loc.lineCount;
    return loc.set;
}

void HELP_PrintArea(const char *text)
{
    // One line holds at most 512 cells and longer text is cut. The cast to uint8_t matters where
    // char is signed: 0xE4 would otherwise be extended to 0xFFFFFFE4 and overwrite the attribute
    // bits.
    uint32_t cells[512];
    int n = 0;
    for (; text[n] != '\0' && n < 512; ++n)
        cells[n] = uint8_t(text[n]) | MSG_ATTR_NORMAL;
    WIN_AreaWriteLine(0, cells, n);
}

bool HELP_PollBreak()
{
    if (!WIN_BreakFlag)
        return false;
    // Asking consumes the break, so it stops one operation and not the next as well.
    WIN_BreakFlag = false;
    return true;
}
