// Directories of the file system driver: the directory texts the host has
// settled, change, make and remove, the directory scan handed out entry by
// entry, and the recursive listing collected once and handed out in chunks.
//
// Directory entry (replies of 53 and 70):
//
//   +0 u8 length  text length + 3
//   +1 u8 flags   2 read-only or hidden; + 1 a directory (53 only)
//   +2 ...        the text and a zero byte
//
// A length byte cannot count a name of 253 characters or more: such
// entries are left out.
#include "host/filesys_internal.h"
#include "host/platform/platform.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Limits of the scan's and the listing's joined paths.
constexpr size_t kScanPathLimit = 260;
constexpr size_t kEntryTextMax = 252;     // a length byte holds text + 3
constexpr size_t kListingTextLimit = 255; // relative path + name + 3
constexpr size_t kScanReserve = 1045;     // kept free at the end of a 53 reply
constexpr size_t kChunkLimit = 16380;     // bytes of entries per 70 reply
constexpr size_t kListingStart = 50000;
constexpr size_t kCurrentDirMax = 1045;
constexpr size_t kHomeMax = 1043;

struct Scan {
    bool active = false;
    std::string directory; // ends in '/' unless empty
    std::string pattern;
    std::vector<PlatDirEntry> entries;
    size_t next = 0;
};

struct Listing {
    bool collected = false;
    std::vector<uint8_t> buffer; // entries one after another
    size_t readOffset = 0;
    uint16_t truncated = 0; // 0 or 2
};

Scan g_scan;
Listing g_listing;

// Appends one entry; false when the text is too long for a length byte.
bool PutEntry(std::vector<uint8_t> &out, const std::string &text, uint8_t flags)
{
    if (text.size() > kEntryTextMax)
        return false;
    out.push_back(uint8_t(text.size() + 3));
    out.push_back(flags);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return true;
}

// Replies {status 0, u16 count, entries}.
void ReplyEntries(uint8_t *reply, uint16_t status, uint16_t count, const uint8_t *entries, size_t n)
{
    HOST_PutU16(reply + 2, status);
    HOST_PutU16(reply + 4, count);
    if (n != 0)
        std::memcpy(reply + 6, entries, n);
    HOST_PutU16(reply, uint16_t(4 + n));
}

// A path request of change, make or remove directory.
void PathOperation(const FsRequest &request, uint8_t *reply, const char *label, int (*op)(const char *))
{
    std::string path;
    if (!request.Text(0, HOST_FILE_PATH_MAX, &path)) {
        FsSetLastError(16);
        return FsReplyStatus(reply, 16);
    }
    if (int r = op(path.c_str()); r < 0)
        return FsReplyError(reply, label, -r);
    FsReplyStatus(reply, 0);
}

// Collects the files below the scan directory, breadth-first: the files of
// one level, directory by directory, then the next level. Links, to
// directories too, count as files.
void Collect(uint16_t depth)
{
    Listing &l = g_listing;
    l.buffer.clear();
    l.buffer.reserve(kListingStart);
    l.readOffset = 0;
    l.truncated = 0;
    l.collected = true;
    std::vector<std::string> level = {""};
    for (uint16_t number = 0;; ++number) {
        std::vector<std::string> nextLevel;
        for (const std::string &relative : level) {
            std::string dir = g_scan.directory + relative;
            if (dir.size() + g_scan.pattern.size() > kScanPathLimit) {
                l.truncated = 2;
                return;
            }
            std::vector<PlatDirEntry> entries;
            if (PLAT_ListDirectory(dir, &entries) < 0)
                continue;
            for (const auto &e : entries) {
                // A link is listed, never followed: two links back to "."
                // would make the walk endless.
                if (e.directory && !e.link) {
                    if (e.name != "." && e.name != ".." && dir.size() + e.name.size() < kScanPathLimit)
                        nextLevel.push_back(relative + e.name + "/");
                    continue;
                }
                if (!PLAT_MatchPattern(g_scan.pattern.c_str(), e.name.c_str()))
                    continue;
                std::string text = relative + e.name;
                if (text.size() + 3 > kListingTextLimit)
                    text = e.name;
                PutEntry(l.buffer, text, e.readOnly || e.hidden ? 2 : 0);
            }
        }
        // Depth 0 lists the whole tree; depth d the levels 0 to d.
        if (nextLevel.empty() || (depth != 0 && depth <= number))
            return;
        level = std::move(nextLevel);
    }
}

} // namespace

void FsResetDirectories()
{
    g_scan = Scan{};
    g_listing = Listing{};
}

void FsDirectoryText(uint8_t code, uint8_t *reply)
{
    const HostDirectories &d = HOST_Dirs;
    switch (code) {
    case 48: {
        std::string cwd = PLAT_CurrentDirectory();
        if (cwd.empty() || cwd.size() > kCurrentDirMax) {
            FsSetLastError(8);
            return FsReplyStatus(reply, HOST_FileRecordError("reportpwd", 0));
        }
        return FsReplyText(reply, cwd);
    }
    case 49: return FsReplyText(reply, d.system);
    case 50: return FsReplyText(reply, d.temp);
    case 57: return FsReplyText(reply, d.id);
    case 58: {
        std::string home = PLAT_HomeDirectory();
        if (home.empty() || home.size() > kHomeMax) {
            FsSetLastError(8);
            return FsReplyStatus(reply, 8);
        }
        return FsReplyText(reply, home);
    }
    case 59: {
        // "configuration file,start-up script"; the comma is there when a
        // start-up script was named.
        std::string text = HOST_ConfigFileName;
        if (HOST_StartupGroup.Count() >= 2 && !text.empty() && text.back() == ',')
            text += HOST_StartupGroup.entries[1];
        return FsReplyText(reply, text);
    }
    case 60: return FsReplyText(reply, d.help);
    case 61: return FsReplyText(reply, d.firmware);
    case 62: return FsReplyText(reply, d.firmwareCpu);
    case 63: return FsReplyText(reply, d.programFile);
    case 84: {
        // The directory settled at start-up, else the user's data directory.
        std::string dir = d.appData;
        if (dir.empty()) {
            std::string data = PLAT_GetEnv("XDG_DATA_HOME").value_or("");
            if (data.empty() && !PLAT_HomeDirectory().empty())
                data = PLAT_HomeDirectory() + "/.local/share";
            if (data.empty())
                return FsReplyStatus(reply, 0xFFFF);
            dir = data + "/KAVRIX7/";
        }
        return FsReplyText(reply, dir);
    }
    case 86: return FsReplyText(reply, HOST_OsSettings.coreFcc);
    default: return FsReplyStatus(reply, 0xFFFF);
    }
}

void FsChangeDir(const FsRequest &request, uint8_t *reply)
{
    // An empty path is the root.
    PathOperation(request, reply, "chdir", [](const char *path) { return PLAT_ChangeDir(*path ? path : "/"); });
}

void FsMakeDir(const FsRequest &request, uint8_t *reply)
{
    PathOperation(request, reply, "mkdir", PLAT_MakeDir);
}

void FsRemoveDir(const FsRequest &request, uint8_t *reply)
{
    PathOperation(request, reply, "rmdir", PLAT_RemoveDir);
}

void FsScanStart(const FsRequest &request, uint8_t *reply)
{
    std::string dir, pattern;
    size_t next = 0;
    g_scan = Scan{};
    g_listing = Listing{};
    bool ok = request.Text(0, kScanPathLimit, &dir, &next) && request.Text(next, kScanPathLimit, &pattern) &&
              dir.size() < kScanPathLimit && dir.size() + (pattern.empty() ? 1 : pattern.size()) < kScanPathLimit;
    if (!ok) {
        FsSetLastError(8);
        return FsReplyStatus(reply, 8);
    }
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    g_scan.directory = dir;
    g_scan.pattern = pattern.empty() ? "*" : pattern;
    std::vector<PlatDirEntry> entries;
    int r = PLAT_ListDirectory(dir, &entries);
    if (r < 0 && PLAT_ClassifyError(-r) != PlatErrorKind::NotFound) {
        g_scan = Scan{};
        FsSetLastError(8);
        return FsReplyStatus(reply, 8);
    }
    // "*" matches every name (a leading '.' too): the listing is the scan.
    if (g_scan.pattern == "*") {
        g_scan.entries = std::move(entries);
    } else {
        for (auto &e : entries)
            if (PLAT_MatchPattern(g_scan.pattern.c_str(), e.name.c_str()))
                g_scan.entries.push_back(std::move(e));
    }
    g_scan.active = true;
    FsReplyStatus(reply, 0);
}

void FsScanEnd(uint8_t *reply)
{
    g_scan.active = false;
    g_scan.entries.clear();
    g_scan.next = 0;
    FsReplyStatus(reply, 0);
}

void FsScanNext(const FsRequest &request, uint8_t *reply)
{
    if (!request.Has(0, 4)) {
        FsSetLastError(16);
        return FsReplyStatus(reply, 16);
    }
    uint16_t maxCount = request.U16(0);
    // The core's buffer, but never more than the reply can hold.
    size_t bufferSize = request.U16(2) < FS_REPLY_CAPACITY - 2 ? request.U16(2) : FS_REPLY_CAPACITY - 2;
    std::vector<uint8_t> entries;
    uint16_t count = 0;
    if (bufferSize > kScanReserve + 5) {
        size_t limit = bufferSize - kScanReserve;
        while (count < maxCount && g_scan.active && g_scan.next < g_scan.entries.size() &&
               4 + entries.size() < limit) {
            const PlatDirEntry &e = g_scan.entries[g_scan.next++];
            uint8_t flags = uint8_t((e.readOnly || e.hidden ? 2 : 0) | (e.directory ? 1 : 0));
            if (PutEntry(entries, e.name, flags))
                ++count;
        }
    }
    ReplyEntries(reply, 0, count, entries.data(), entries.size());
}

void FsListTree(const FsRequest &request, uint8_t *reply)
{
    if (!g_scan.active || g_scan.directory.empty()) {
        g_listing = Listing{};
        FsSetLastError(8);
        return FsReplyStatus(reply, 8);
    }
    uint16_t depth = request.Has(0, 2) ? request.U16(0) : 0;
    Listing &l = g_listing;
    if (!l.collected)
        Collect(depth);
    size_t start = l.readOffset, end = start;
    uint16_t count = 0;
    while (end < l.buffer.size() && end - start + l.buffer[end] < kChunkLimit) {
        end += l.buffer[end];
        ++count;
    }
    if (count == 0) {
        uint16_t status = uint16_t(1 + l.truncated);
        g_listing = Listing{};
        return ReplyEntries(reply, status, 0, nullptr, 0);
    }
    l.readOffset = end;
    ReplyEntries(reply, 0, count, l.buffer.data() + start, end - start);
}
