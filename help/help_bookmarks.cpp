// Help bookmarks: marks on manual pages, index entries and find texts, kept
// in creation order and in a hash of fixed size keyed by the lower-case
// file, the destination and the find text; the HELP item of STOre writes
// them as HELP.Bookmark commands.
#include "help/help_internal.h"

#include "core/interp/store.h"
#include "core/interp/str.h"

#include <cstring>
#include <list>

namespace {

struct BookmarkTable {
    bool exists = false;
    std::vector<HelpBookmark *> slots;
    std::list<HelpBookmark> list;  // creation order
};

BookmarkTable g_marks;

uint32_t Le32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

std::string Cut(const char *text)
{
    return std::string(text, strnlen(text, HELP_BOOKMARK_TEXT_MAX));
}

std::string KeyOf(const HelpBookmark &b)
{
    return HELP_BookmarkKey(b.file.c_str(), b.destination.c_str(), b.find.c_str());
}

// The slot that holds key (result), else -1 with *free the first empty slot
// of the probe sequence (-1 when every probed slot was taken).
int Probe(const std::string &key, int *free)
{
    *free = -1;
    uint32_t slot = HELP_BookmarkHash(key.data(), key.size()) % HELP_BOOKMARK_SLOTS;
    for (int i = 0; i < HELP_BOOKMARK_PROBES; ++i) {
        HelpBookmark *b = g_marks.slots[slot];
        if (b == nullptr) {
            *free = int(slot);
            return -1;
        }
        if (KeyOf(*b) == key)
            return int(slot);
        slot = (slot + HELP_BOOKMARK_STEP) % HELP_BOOKMARK_SLOTS;
    }
    return -1;
}

// Writes one value as a quoted argument; a quote inside ends it early when
// read back, so it becomes an apostrophe.
std::string Quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? '\'' : c;
    return out + '"';
}

// A file name stands bare unless a blank would split it.
std::string FileArgument(const std::string &file)
{
    return file.find_first_of(" \t") == std::string::npos ? file : Quoted(file);
}

} // namespace

uint32_t HELP_BookmarkHash(const char *key, size_t n)
{
    if (n == 0)
        return 0;
    uint32_t h = uint32_t(int32_t(int8_t(key[n - 1])) * 683) + uint32_t(31 * n);
    if (n >= 4) {
        h += Le32(key);
        if (n >= 8)
            h += Le32(key + n / 2) + Le32(key + n - 4) + Le32(key + 4);
    } else {
        h += uint32_t(int32_t(int8_t(key[0])));
    }
    return h;
}

std::string HELP_BookmarkKey(const char *file, const char *destination, const char *find)
{
    std::string key;
    for (const char *p = file; *p != '\0'; ++p)
        key += (*p >= 'A' && *p <= 'Z') ? char(*p + 32) : *p;
    key += '_';
    key += destination;
    key += '_';
    key += find;
    return key;
}

void HELP_InitBookmarkTable()
{
    if (g_marks.exists)
        return;
    g_marks.slots.assign(HELP_BOOKMARK_SLOTS, nullptr);
    g_marks.exists = true;
}

bool HELP_BookmarkTableExists()
{
    return g_marks.exists;
}

int HELP_AddBookmark(const char *file, const char *find, const char *destination, const char *description,
                     const char *title, int32_t number)
{
    if (file == nullptr || find == nullptr || destination == nullptr || description == nullptr || title == nullptr)
        return -1;
    if (std::strlen(file) + std::strlen(find) + std::strlen(destination) > HELP_BOOKMARK_KEY_MAX)
        return -1;
    HELP_InitBookmarkTable();
    std::string key = HELP_BookmarkKey(file, destination, find);
    int free = -1;
    int slot = Probe(key, &free);
    HELP_MarkViewsForRedraw();
    if (slot >= 0)
        return slot;
    if (free < 0)
        return -1;
    HelpBookmark b;
    b.file = Cut(file);
    b.destination = Cut(destination);
    b.find = Cut(find);
    b.description = Cut(description);
    b.title = Cut(title);
    b.number = number;
    b.slot = free;
    g_marks.list.push_back(std::move(b));
    // The slot refers to the stored bookmark; a text cut to its limit gives
    // a key of its own, under which a later lookup finds it.
    g_marks.slots[size_t(free)] = &g_marks.list.back();
    return free;
}

void HELP_RemoveBookmark(int slot)
{
    if (!g_marks.exists || slot < 0 || slot >= int(HELP_BOOKMARK_SLOTS) || g_marks.slots[size_t(slot)] == nullptr)
        return;
    HelpBookmark *b = g_marks.slots[size_t(slot)];
    g_marks.slots[size_t(slot)] = nullptr;
    for (auto it = g_marks.list.begin(); it != g_marks.list.end(); ++it)
        if (&*it == b) {
            g_marks.list.erase(it);
            break;
        }
    HELP_MarkViewsForRedraw();
}

int HELP_FindBookmarkSlot(const char *key)
{
    if (!g_marks.exists || key == nullptr)
        return -1;
    int free = -1;
    return Probe(key, &free);
}

int HELP_BookmarkCount()
{
    return int(g_marks.list.size());
}

const HelpBookmark *HELP_BookmarkAt(int position)
{
    if (position < 0 || position >= int(g_marks.list.size()))
        return nullptr;
    auto it = g_marks.list.begin();
    std::advance(it, position);
    return &*it;
}

const HelpBookmark *HELP_BookmarkInSlot(int slot)
{
    if (!g_marks.exists || slot < 0 || slot >= int(HELP_BOOKMARK_SLOTS))
        return nullptr;
    return g_marks.slots[size_t(slot)];
}

void HELP_ClearBookmarks()
{
    g_marks = BookmarkTable{};
}

void HELP_StoreBookmarks()
{
    for (const HelpBookmark &b : g_marks.list) {
        std::string line;
        if (!b.destination.empty())
            line = "HELP.Bookmark.ADD.Index " + FileArgument(b.file) + " " + Quoted(b.destination) + " " +
                   Quoted(b.description) + " " + Quoted(b.title) + " ";
        else if (!b.find.empty())
            line = "HELP.Bookmark.ADD.Find " + FileArgument(b.file) + " " + Quoted(b.find) + " " +
                   Quoted(b.description) + " " + Quoted(b.title) + " /p " + std::to_string(b.number);
        else
            line = "HELP.Bookmark.ADD " + FileArgument(b.file) + " " + Quoted(b.description) + " " +
                   Quoted(b.title) + " /p " + std::to_string(b.number);
        STORE_WriteLine(line.c_str());
    }
    STORE_WriteOnOff("HELP.CHECKUPDATE", g_help.updateCheck);
    STORE_WriteEmptyLine();
}
