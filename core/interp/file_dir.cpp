// Directory listings (behind DIR and LS and the completion of file names),
// the directory window whose entries act on files through a context menu,
// and the text-file view that draws any part of a large file straight from
// its stream.
//
// Entries as the host's scan (51/53) and whole-directory (70) replies
// deliver them:
//   +0 u8 length    name length + 3
//   +1 u8 flags     bit 0 directory, bit 1 read-only, hidden or system
//   +2 name, 0
// The listing keeps {flags, name} with flags bit 6 directory, bit 7
// read-only/hidden/system, and 0x20 for the search-path entries in front.
#include "core/interp/file.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Request sizes of the listing: the buffer each request fills, the entries
// of the first and of each further scan request.
constexpr uint16_t kRequestBytes = 16384;
// This count goes only with the first scan request. The whole-directory requests of a mode of 0 or
// more carry no entry count and are limited by kRequestBytes alone.
constexpr uint16_t kFirstScanEntries = 10;
constexpr uint16_t kNextScanEntries = 10000;
// Enough requests for any directory; a host that never ends is cut off.
constexpr int kMostRequests = 100000;
constexpr uint32_t kScanFlags = 0xFFDF;

// Cell attributes of the directory window: field identifier 2, colours.
constexpr uint32_t kAttrDirectory = 0x2005200;
constexpr uint32_t kAttrFile = 0x2005000;
// Floor of the content width in columns: a listing whose longest name has 5 characters still gets
// 12.
constexpr int kMinWidth = 12;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A name that is a prefix of another comes first. Names that differ only in case count as equal,
// so the stable sort leaves them in the order they arrived.
bool LessNoCase(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return STR_UpperChar(x) < STR_UpperChar(y); });
}

} // namespace

// Appends to out without clearing it, so that successive replies and the search-path entries
// gather in one list. The result counts only the entries added here. For "a.txt" the length byte
// is 8: length, flags, five characters and the final 0.
size_t FILE_NormaliseEntries(const uint8_t *buffer, size_t bytes, std::vector<FileDirEntry> &out, bool *bad)
{
    size_t at = 0, n = 0;
    if (bad != nullptr)
        *bad = false;
    while (at < bytes) {
        const size_t length = buffer[at];
        // A length of 0 would keep the loop on the same entry for ever, and one past the end would
        // read outside the reply. Entries decoded before the malformed one stay in out.
        if (length < 3 || at + length > bytes) {
            if (bad != nullptr)
                *bad = true;
            break;
        }
        const uint8_t attributes = buffer[at + 1];
        const char *name = reinterpret_cast<const char *>(buffer + at + 2);
        const uint8_t flags = uint8_t(((attributes & 1) ? FILE_ENTRY_DIRECTORY : 0) | ((attributes & 2) ? FILE_ENTRY_HIDDEN : 0));
        // The limit of length - 2 covers the name and its final 0, so a name without the 0 cannot
        // run on into the next entry.
        out.push_back({flags, std::string(name, strnlen(name, length - 2))});
        at += length;
        ++n;
    }
    return n;
}

// Entries before first keep their place; the listing passes the number of search-path entries
// here, so that these stay in front. A first beyond the end sorts nothing.
void FILE_SortEntries(std::vector<FileDirEntry> &entries, size_t first, bool wholeListing)
{
    auto begin = entries.begin() + ptrdiff_t(std::min(first, entries.size()));
    if (wholeListing) {
        // Names in the directory itself first, then without regard to case.
        std::stable_sort(begin, entries.end(), [](const FileDirEntry &a, const FileDirEntry &b) {
            const bool sa = a.name.find_first_of("/\\") != std::string::npos;
            const bool sb = b.name.find_first_of("/\\") != std::string::npos;
            // When just one of the two names holds a separator, a goes first if b is the one that
            // holds it: "z.txt" comes before "sub/a.txt".
            if (sa != sb)
                return sb;
            return LessNoCase(a.name, b.name);
        });
    } else {
        // Directories first, then by name byte by byte. A host that sends
        // its entries in name order (ours does) leaves only the directories
        // to move to the front, keeping that order: the same result as the
        // full sort, in one pass.
        const auto byName = [](const FileDirEntry &a, const FileDirEntry &b) { return a.name < b.name; };
        const auto isDirectory = [](const FileDirEntry &e) { return (e.flags & FILE_ENTRY_DIRECTORY) != 0; };
        if (std::is_sorted(begin, entries.end(), byName)) {
            // For example a, b (directory), c becomes b, a, c. The partition has to be the stable
            // one, or the name order within both groups would be lost.
            std::stable_partition(begin, entries.end(), isDirectory);
            return;
        }
        std::stable_sort(begin, entries.end(), [&](const FileDirEntry &a, const FileDirEntry &b) {
            const bool da = isDirectory(a), db = isDirectory(b);
            return da != db ? da : byName(a, b);
        });
    }
}

namespace {

// The directory window's private state, owned through the window's private
// data (a pointer to it) and freed by its close callback.
struct DirWindow {
    std::vector<FileDirEntry> entries;
    std::string directory, pattern;
    // Index into entries, which is also the content row. It is -1 until a pointer event picks an
    // entry, and RunAction does nothing before that.
    int selected = -1;
    bool isLink = false, isDirectory = false;
    // These describe the selected entry and are rewritten with each selection; linkTarget has a
    // value only while isLink is set.
    std::string linkTarget, path, tooltip;
};

// The private data holds the bytes of a pointer, not the state itself. Callers use the result
// unchecked, so it may be called only between OpenDirectoryWindow storing the pointer and DirClose
// replacing it with null.
DirWindow *StateOf(WinRecord *w)
{
    DirWindow *d = nullptr;
    std::memcpy(&d, w->privateData.get(), sizeof d);
    return d;
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    // An empty directory must not gain a separator, as "/name" would point to the root instead of
    // the current directory.
    if (dir.empty() || IsSeparator(dir.back()))
        return dir + name;
    return dir + "/" + name;
}

// Returns 2 while entries remain below the last row and 1 once the end is reached. With 50 entries
// and 20 rows, a scrollY of 10 gives 2 (30 < 50) and a scrollY of 30 gives 1.
int DirDraw(WinRecord *w)
{
    DirWindow *d = StateOf(w);
    WIN_UpdateVScrollBar();
    WIN_SelectRegion(WIN_REGION_DATA);
    const int rows = w->view.visRows - w->view.shownRows;
    const int first = std::max(0, w->view.scrollY);
    int row = 0;
    for (; row < rows && first + row < int(d->entries.size()); ++row) {
        const FileDirEntry &e = d->entries[size_t(first + row)];
        // The data region counts rows of the content.
        WIN_GotoXY(0, first + row);
        WIN_SetAttr((e.flags & (FILE_ENTRY_DIRECTORY | FILE_ENTRY_SEARCHPATH)) ? kAttrDirectory : kAttrFile);
        WIN_PutChars(e.name.data(), int(std::min<size_t>(e.name.size(), WIN_MAX_DATA_COLS)));
        WIN_ClearToEol(kAttrFile | ' ');
    }
    // After the loop row is the number of rows drawn, so clearing starts at the first unused one;
    // for an empty listing that is the top row.
    WIN_GotoXY(0, first + row);
    WIN_ClearBelowCursor();
    // The selection is a content row and the highlight wants a window row: entry 12 with first at
    // 10 and one fixed row is row 3. SelectEntryAtPointer does the reverse.
    if (w->markState != 0 && d->selected >= 0)
        WIN_SetHighlight(w, WIN_NONE, WIN_NONE, d->selected - first + w->fixedRows);
    return first + rows < int(d->entries.size()) ? 2 : 1;
}

// Tables of the context menus; the argument selects the action.
void DirAction(uint64_t action);

// Each num must be 1, 10 or an action listed in kActions; with another number RunAction builds no
// command and the click has no effect.
CmdEntry g_directoryMenu[] = {
    {.kindFlags = CMD_BUTTON, .display = "Show Dir", .arg = {.num = 1}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "Chdir Here", .arg = {.num = 9}, .handler = DirAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:folder]Open folder", .arg = {.num = 10}, .handler = DirAction},
    {},
};
// Action 1 is shared with the directory menu, but for a file RunAction only shows the path as a
// notice.
CmdEntry g_fileMenu[] = {
    {.kindFlags = CMD_BUTTON, .display = "[:info]&Info", .arg = {.num = 1}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "[:dump]Dump", .arg = {.num = 2}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "[:text]&Type", .arg = {.num = 3}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]&Edit", .arg = {.num = 4}, .handler = DirAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:scriptum]&Do", .arg = {.num = 5}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "[:list]P&step", .arg = {.num = 6}, .handler = DirAction},
    {.kindFlags = CMD_BUTTON, .display = "[:edit]&Pedit", .arg = {.num = 7}, .handler = DirAction},
    {.kindFlags = CMD_SEPARATOR},
    {.kindFlags = CMD_BUTTON, .display = "[:folder]Open folder", .arg = {.num = 10}, .handler = DirAction},
    {},
};

// The entry under the pointer becomes the selected one: its facts, drop
// text, menu, tooltip and notice.
int SelectEntryAtPointer(WinRecord *w)
{
    DirWindow *d = StateOf(w);
    const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
    // A click below the last entry leaves the earlier selection as it was.
    if (row < 0 || row >= int(d->entries.size()))
        return 0;
    const FileDirEntry &e = d->entries[size_t(row)];
    d->selected = row;
    // A search-path entry is a complete path already, so the listed directory is not put in front
    // of it.
    d->path = (e.flags & FILE_ENTRY_SEARCHPATH) ? e.name : JoinPath(d->directory, e.name);
    d->isLink = false;
    d->linkTarget.clear();
    char target[FILE_PATH_MAX];
    STR_CopyBounded(target, d->path.c_str(), sizeof target);
    // FILE_ResolveLink works on the buffer in place. The comparison keeps a name that came back
    // unchanged from counting as a link.
    if ((e.flags & FILE_ENTRY_SEARCHPATH) == 0 && FILE_ResolveLink(target, 0) == 1 && d->path != target) {
        d->isLink = true;
        d->linkTarget = target;
    }
    const int64_t attributes = FILE_GetInfo(d->path.c_str(), 0);
    // Either source is enough: when the lookup fails (negative attributes), the flags from the
    // listing still give a directory its own menu.
    d->isDirectory = (attributes >= 0 && (attributes & 1) != 0) || (e.flags & (FILE_ENTRY_DIRECTORY | FILE_ENTRY_SEARCHPATH));
    const FileInfo &info = FILE_LastInfo();
    WIN_SetDropString(w, d->path.c_str());
    w->popupTable = d->isDirectory ? g_directoryMenu : g_fileMenu;
    WIN_TakeSelection(w);
    std::string tip = d->path;
    if (d->isLink)
        tip += "\nlink to " + d->linkTarget;
    char notice[FILE_PATH_MAX + 96];
    if (d->isDirectory) {
        tip += "\ndirectory";
        std::snprintf(notice, sizeof notice, "%s directory", d->path.c_str());
    } else {
        tip += "\n" + std::to_string(info.size) + " bytes\n" + info.dateText;
        std::snprintf(notice, sizeof notice, "%s, %llu bytes, %s", d->path.c_str(),
                      static_cast<unsigned long long>(info.size), info.dateText);
    }
    d->tooltip = tip;
    WIN_SetTooltip(w, d->tooltip.c_str(), 0, 0, row, 0, row);
    MSG_Notice(notice);
    w->updateFlags |= WIN_UPD_PARTS;
    return 1;
}

// Commands of the actions (the path follows, quoted when it holds a blank).
struct ActionCommand {
    int action;
    const char *command;
};
// Each command ends in a blank because the path is appended directly. Actions 1 and 10 are not
// here, as RunAction builds their commands itself.
constexpr ActionCommand kActions[] = {
    {2, "dump "}, {3, "type "}, {4, "edit "}, {5, "cd.do "}, {6, "wr.we.pstep "}, {7, "pedit "}, {9, "cd "},
};

void RunAction(WinRecord *w, int action)
{
    DirWindow *d = StateOf(w);
    if (d->selected < 0)
        return;
    std::string path = d->path;
    // Commands on a link go to the file it resolves to; if that fails, the link's own path is
    // used. d->path is not changed, so the tooltip and the notice keep the name that was clicked.
    if (d->isLink) {
        char final[FILE_PATH_MAX];
        STR_CopyBounded(final, path.c_str(), sizeof final);
        if (FILE_ResolveLink(final, 1) == 1)
            path = final;
    }
    char quoted[FILE_PATH_MAX + 3];
    STR_CopyQuoted(quoted, path.c_str());
    std::string command;
    if (action == 1) {
        if (!d->isDirectory) {
            MSG_Notice(d->path.c_str());
            return;
        }
        char joined[FILE_PATH_MAX + 3];
        STR_CopyQuoted(joined, JoinPath(path, d->pattern).c_str());
        command = std::string("dir ") + joined;
    } else if (action == 10) {
        // The folder of the entry in the desktop's file manager.
        const std::string folder = d->isDirectory ? path : path.substr(0, path.find_last_of("/\\") + 1);
        // A file name without a separator makes find_last_of return npos, and npos + 1 wraps to 0;
        // the folder is then empty and "." takes its place.
        command = "os.h xdg-open " + FILE_ShellQuoted(folder.empty() ? "." : folder);
    } else {
        for (const ActionCommand &a : kActions)
            if (a.action == action)
                command = std::string(a.command) + quoted;
    }
    if (!command.empty())
        WIN_ExecInWindowMode(command.c_str());
}

void DirAction(uint64_t action)
{
    WinRecord *w = WIN_Current;
    // The draw callback identifies a directory window. Without this test StateOf would take
    // another window's private data for a DirWindow pointer.
    if (w == nullptr || w->cb.draw != DirDraw)
        return;
    RunAction(w, int(action));
}

int DirEvent(WinRecord *w, int code)
{
    switch (code) {
    case 2:
    case 107:
        return SelectEntryAtPointer(w);
    // Acts on the entry that an earlier event 2 or 107 selected, and does not look at the pointer
    // itself.
    case 4:
        if (StateOf(w)->selected >= 0)
            RunAction(w, 1);
        return 1;
    default:
        return 0;
    }
}

void DirClose(WinRecord *w)
{
    delete StateOf(w);
    // With null stored, a second close would delete a null pointer, which does nothing.
    DirWindow *none = nullptr;
    std::memcpy(w->privateData.get(), &none, sizeof none);
}

// Opens the window of a finished listing.
void OpenDirectoryWindow(std::vector<FileDirEntry> entries, const std::string &directory, const std::string &pattern)
{
    WinRecord *w = WIN_Create(WIN_CF_PAN_STORE | 0x8, 0, 1, 0, 0, sizeof(DirWindow *));
    if (w == nullptr)
        return;
    auto state = std::make_unique<DirWindow>();
    size_t longest = kMinWidth;
    for (const FileDirEntry &e : entries)
        longest = std::max(longest, e.name.size());
    state->entries = std::move(entries);
    state->directory = directory;
    state->pattern = pattern;
    // Ownership passes from the unique_ptr to the window here, and DirClose frees the state.
    // Nothing may fail between the release and the copy, or the state would leak.
    DirWindow *raw = state.release();
    std::memcpy(w->privateData.get(), &raw, sizeof raw);
    w->cb.draw = DirDraw;
    w->cb.event = DirEvent;
    w->cb.close = DirClose;
    w->contentWidth = int(std::min<size_t>(longest, WIN_MAX_DATA_COLS));
    w->contentHeight = int(raw->entries.size());
    // Opening comes last, because the callbacks need the stored state and the content size has to
    // be set.
    WIN_OpenWindow();
}

} // namespace

// Within single quotes a POSIX shell takes all characters literally except the quote itself, so
// each quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// An empty text gives '', still one argument.
std::string FILE_ShellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A negative mode reads the directory by scan requests and sorts directories first; a mode of 0 or
// more is passed to the whole-directory request and sorts without regard to case. The sorted
// entries go to callback one by one or, when it is null, into a new directory window.
void FILE_ListDirectory(const char *patternPath, bool withSearchPath, int mode,
                        void (*callback)(const char *name, uint32_t flags))
{
    WIN_ShowBusy();
    char dir[FILE_PATH_MAX] = {}, name[FILE_PATH_MAX] = {};
    FILE_SplitPath(patternPath, dir, sizeof dir, name, sizeof name);
    std::string directory = dir, pattern = name;
    if (std::strpbrk(name, "?*") == nullptr && FILE_IsDirectory(patternPath) == 1) {
        directory = patternPath;
        pattern.clear();
    }
    std::vector<FileDirEntry> entries;
    if (withSearchPath)
        for (int i = 0; i < FILE_SearchPathCount(); ++i)
            entries.push_back({FILE_ENTRY_SEARCHPATH, FILE_SearchPathEntry(i)});
    const size_t searchEntries = entries.size();

    if (FILE_FindFirst(directory.c_str(), pattern.empty() ? "*" : pattern.c_str(), kScanFlags) != 1) {
        const char *key = FILE_LastErrorKey();
        ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRNFD");
    }
    // Declared only after FILE_FindFirst has succeeded, so it closes a scan that was really
    // opened, also when an error unwinds. It lasts to the end of the function, so the scan is
    // still open while callback runs.
    struct ScanGuard {
        ~ScanGuard() { FILE_FindClose(); }
    } closeScan;
    std::vector<uint8_t> buffer(kRequestBytes);
    for (int request = 0; request < kMostRequests; ++request) {
        uint32_t bytes = 0;
        const int n = mode < 0 ? FILE_FindNext(&bytes, buffer.data(), request == 0 ? kFirstScanEntries : kNextScanEntries,
                                               kRequestBytes)
                               : FILE_ReadDirectory(&bytes, buffer.data(), uint16_t(mode), kRequestBytes);
        if (n < 0 || bytes == 0) {
            // Only an empty first reply with nothing else to show is an error. With a callback it
            // simply means no calls, and on later requests an empty reply is the normal end.
            if (request == 0 && searchEntries == 0 && callback == nullptr) {
                const char *key = FILE_LastErrorKey();
                ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRNFD");
            }
            break;
        }
        bool bad = false;
        // The host's byte count is capped at the buffer's size, so that decoding cannot read
        // beyond it.
        FILE_NormaliseEntries(buffer.data(), std::min<size_t>(bytes, buffer.size()), entries, &bad);
        if (bad)
            break;
        if (request % 16 == 15)
            WIN_RefreshIfDue();
    }
    FILE_SortEntries(entries, searchEntries, mode >= 0);
    if (callback != nullptr) {
        // The name pointer is good only during the call, as entries is local; a callback that
        // keeps the name has to copy it.
        for (const FileDirEntry &e : entries)
            callback(e.name.c_str(), e.flags);
        return;
    }
    OpenDirectoryWindow(std::move(entries), directory, pattern);
}

// ---- The file view --------------------------------------------------------------------

namespace {

// View block words of a file view.
enum : int {
    VIEW_POS_LOW = 0,
    VIEW_POS_HIGH = 1,
    VIEW_TOP_LINE = 2,
    VIEW_LINE_COUNT = 3,
};
constexpr uint32_t kViewAttr = 0x5000;

int64_t TopPosition(const WinRecord *w)
{
    // The casts to uint32_t prevent sign extension: a low word of 0x80000000 is a negative int32_t
    // and would otherwise set all the upper bits of the position.
    return int64_t(uint64_t(uint32_t(w->view.kindWords[VIEW_POS_LOW])) |
                   uint64_t(uint32_t(w->view.kindWords[VIEW_POS_HIGH])) << 32);
}

void SetTopPosition(WinRecord *w, int64_t position)
{
    w->view.kindWords[VIEW_POS_LOW] = int32_t(uint32_t(uint64_t(position)));
    w->view.kindWords[VIEW_POS_HIGH] = int32_t(uint32_t(uint64_t(position) >> 32));
}

// Reads the stream a block at a time.
class ByteReader {
public:
    ByteReader(FileHandle stream, int64_t position, int64_t end) : stream_(stream), position_(position), end_(end)
    {
        // The stream is positioned only once, and each block then continues where the last one
        // ended. Nothing else may move the stream while the reader is in use.
        FILE_Seek64(stream, position);
    }
    // The next byte, or -1 at the end.
    int Next()
    {
        // Both start at 0, so the first call reads a block as well.
        if (at_ == have_) {
            if (position_ >= end_)
                return -1;
            // The cap at end_ keeps out bytes that were added to the file after its size was
            // taken.
            const int64_t n = FILE_Read(stream_, block_, std::min<int64_t>(sizeof block_, end_ - position_));
            if (n <= 0)
                return -1;
            have_ = size_t(n);
            at_ = 0;
            // This is the position behind the block, not that of the next byte handed out.
            position_ += n;
        }
        return block_[at_++];
    }

private:
    FileHandle stream_;
    int64_t position_, end_;
    uint8_t block_[4096];
    size_t at_ = 0, have_ = 0;
};

} // namespace

// The position must be the offset at which the given line starts; nothing here checks that the two
// agree. A lineCount of 0 or less sets no lower limit for FILE_ViewScroll.
void FILE_ViewSetTop(WinRecord *w, int64_t position, int32_t line, int32_t lineCount)
{
    SetTopPosition(w, position);
    w->view.kindWords[VIEW_TOP_LINE] = line;
    w->view.kindWords[VIEW_LINE_COUNT] = lineCount;
}

void FILE_ViewSetLineCount(WinRecord *w, int32_t lineCount)
{
    w->view.kindWords[VIEW_LINE_COUNT] = lineCount;
}

int32_t FILE_ViewTopLine(const WinRecord *w)
{
    return w->view.kindWords[VIEW_TOP_LINE];
}

// Draws one line of the file per row from the stored top position, without wrapping. Returns 1
// when the end of the file was met and 2 when the rows ran out first.
int FILE_ViewDraw(WinRecord *w, FileHandle stream, int64_t fileSize)
{
    WIN_SelectRegion(WIN_REGION_DATA);
    // Asked before the reader exists, because the reader relies on the stream staying where its
    // constructor puts it.
    const char lineEnd = FILE_LineEndChar(stream);
    const int rows = w->view.visRows - w->view.shownRows;
    ByteReader reader(stream, TopPosition(w), fileSize);
    int longest = 0;
    int row = 0;
    bool ended = false;
    // The data region counts rows of the content: the top line is scrollY.
    w->view.scrollY = w->view.kindWords[VIEW_TOP_LINE];
    const int top = w->view.scrollY;
    for (; row < rows; ++row) {
        WIN_GotoXY(0, top + row);
        WIN_SetAttr(kViewAttr);
        int c = reader.Next();
        // The file ended with the line end of the row before, so this row holds no line: it is not
        // counted and is cleared below.
        if (c < 0) {
            ended = true;
            break;
        }
        // A CR is held back until the next byte is known: "ab\r\n" shows only ab, "a\rb" shows the
        // CR, and "a\r\r\n" shows one of the two.
        bool heldCR = false;
        for (; c >= 0 && c != uint8_t(lineEnd); c = reader.Next()) {
            // A CR shows only when something other than the line end follows.
            if (heldCR) {
                WIN_PutChar('\r');
                heldCR = false;
            }
            if (c == '\r') {
                heldCR = true;
            } else if (c == '\t') {
                WIN_PadToTabStop();
            } else {
                WIN_PutChar(c);
            }
        }
        if (heldCR && c < 0)
            WIN_PutChar('\r');
        longest = std::max(longest, int(WIN_Out.cursorCol));
        WIN_ClearToEol(kViewAttr | ' ');
        if (c < 0) {
            // The last line has no line end but was drawn, so it counts as a row and clearing
            // starts below it.
            ++row;
            ended = true;
            break;
        }
    }
    WIN_GotoXY(0, top + row);
    WIN_ClearBelowCursor();
    // The width only grows while the view is drawn, so the horizontal range does not shrink when a
    // long line scrolls out of sight.
    w->contentWidth = std::max({1, w->contentWidth, longest + 1});
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    if (w->markState != 0)
        WIN_SetHighlight(w, WIN_Selection.colFrom, WIN_Selection.colTo, WIN_Selection.rowFrom);
    return ended ? 1 : 2;
}

int FILE_ViewScroll(WinRecord *w, FileHandle stream)
{
    const int32_t top = w->view.kindWords[VIEW_TOP_LINE];
    const int32_t count = w->view.kindWords[VIEW_LINE_COUNT];
    int64_t delta = WIN_PanDY;
    delta = std::max<int64_t>(delta, -int64_t(top));
    if (count > 0)
        delta = std::min<int64_t>(delta, int64_t(count) - 1 - top);
    WIN_PanDY = 0;
    if (delta == 0)
        return 1;
    // Drawing leaves the stream wherever its last block ended, so the move has to start from the
    // stored top position.
    FILE_Seek64(stream, TopPosition(w));
    int64_t moved = 0;
    FILE_MoveLines64(stream, delta, &moved);
    if (moved == 0)
        return 1;
    // The move may cover fewer lines than asked, so the line number advances by moved. It must
    // change together with the byte position taken from the stream below, or later draws would
    // number the lines wrongly.
    w->view.kindWords[VIEW_TOP_LINE] = int32_t(top + moved);
    w->view.scrollY = w->view.kindWords[VIEW_TOP_LINE];
    SetTopPosition(w, FILE_Tell64(stream));
    // Holds the distance really scrolled, which can be smaller than the one requested.
    WIN_PanDY = int32_t(moved);
    return 2;
}

void FILE_ViewSelectAtPointer(WinRecord *w)
{
    // Window cells become content cells: the fixed part is taken off and the scroll offset added.
    // The same column at both ends selects a single character.
    const int col = WIN_Selection.pointerCol - w->fixedCols + w->view.scrollX;
    const int row = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
    WIN_SetCharSelection(w, col, col, row);
}
