// The preference store and its files: loading the three files with their
// messages, merging entries of later files into earlier ones, storing
// values, and writing changed entries back into the auto and user files
// line by line, so that comments, blank lines and the layout stay.
//
// The auto and user files live in the user's application-data directory.
// When that directory could not be had and the core fell back to the shared
// temporary directory, the two files are neither read nor written: anyone
// could plant them there, and the user file names programs the PDF viewer
// set-up starts.
#include "help/prefs.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/win.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// One line of a loaded file and the entry it defined or confirmed.
struct PrefLine : PtrVecItem {
    const char *start = nullptr;
    uint32_t length = 0; // LF included
    PrefRecord *entry = nullptr;
};

// One loaded file: its lines joined with LF (carriage returns removed),
// always ending with LF, and the lines found in it.
struct PrefFileText {
    uint32_t lineCount = 0;
    PtrVector lines = PTRVEC_EMPTY;
    std::string text;
    ~PrefFileText() { PTRVEC_Destroy(&lines); }
};

struct PrefFileSlot {
    const char *name;
    uint32_t kind;
    bool writable;
    const char *header;
    std::unique_ptr<PrefFileText> text;
};

PrefFileSlot g_slots[] = {
    {.name = "auto-preferences.cfg", .kind = PREF_KIND_AUTO, .writable = true,
     .header = "; KAVRIX7 auto preferences file", .text = nullptr},
    {.name = "user-preferences.cfg", .kind = PREF_KIND_USER, .writable = true,
     .header = "; KAVRIX7 user preferences file", .text = nullptr},
    {.name = "system-preferences.cfg", .kind = PREF_KIND_SYSTEM, .writable = false,
     .header = "; KAVRIX7 system preferences file", .text = nullptr},
};

// The entries in creation order; the store releases them itself. Keys are
// unique in the store, and the index finds an entry by its key without a
// walk through all of them.
PtrVector g_store = {0, 0, nullptr, 1, 0};
std::unordered_map<std::string, PrefRecord *> g_index;
bool g_loaded = false;

// Appends an entry to the store and its index; false when the store cannot
// take it.
bool AddToStore(PrefRecord *e)
{
    if (!PTRVEC_Append(&g_store, e))
        return false;
    g_index[e->key] = e;
    return true;
}

uint32_t OriginBit(uint32_t kind)
{
    switch (kind) {
    case PREF_KIND_AUTO: return PREF_F_AUTO;
    case PREF_KIND_USER: return PREF_F_USER;
    case PREF_KIND_SYSTEM: return PREF_F_SYSTEM;
    default: return 0;
    }
}

PrefFileSlot *SlotOf(uint32_t kind)
{
    for (PrefFileSlot &s : g_slots)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

// The directory of a kind's file, "" when it must not be used.
std::string DirectoryOf(uint32_t kind)
{
    if (kind == PREF_KIND_SYSTEM)
        return FILE_Directory(FILE_DIR_SYS);
    std::string uad = FILE_Directory(FILE_DIR_UAD);
    if (uad.empty() || uad == FILE_Directory(FILE_DIR_TMP))
        return {};
    return uad;
}

void Report(const std::string &path, int line, const PrefLineInfo &info)
{
    bool error = (info.flags & PREF_L_ERROR) != 0;
    WIN_AreaPrintf(0, "PREFERENCES Warning: %s(%d:%d): %s%s", path.c_str(), line,
                   int(info.errorPos - info.lineStart) + 1, error ? "Line ignored - " : "",
                   PREF_ErrorText(info.errorCode));
}

void SetError(PrefLineInfo *info, const char *at, uint32_t code)
{
    info->flags = PREF_L_ERROR;
    info->errorPos = at;
    info->errorCode = code;
}

// Reads digits (hexadecimal when hex) as an unsigned 64-bit number; false
// for no digits or a value past 64 bits.
bool ReadNumber(const char *p, const char *end, bool hex, uint64_t *out)
{
    if (p == end)
        return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        char c = *p;
        unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0')
                     : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                            : 99;
        unsigned base = hex ? 16 : 10;
        if (d >= base || v > (UINT64_MAX - d) / base)
            return false;
        v = v * base + d;
    }
    *out = v;
    return true;
}

// Decodes the escapes of a string value; false at an unknown escape.
bool Unescape(const char *p, const char *end, std::string *out)
{
    for (; p < end; ++p) {
        if (*p != '\\') {
            *out += *p;
            continue;
        }
        ++p;
        switch (p < end ? *p : '\0') {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        default: return false;
        }
    }
    return true;
}

// The entry a parsed line gives, or null with the line's error set.
std::unique_ptr<PrefRecord> CreateFromLine(PrefLineInfo *info, uint32_t kind)
{
    auto record = std::make_unique<PrefRecord>();
    record->key.assign(info->keyStart, info->keyLength);
    const char *v = info->valueStart;
    const char *vend = v + info->valueLength;
    uint32_t type = PREF_TYPE_INVALID;
    if (info->flags & PREF_L_DECIMAL) {
        bool negative = (info->flags & PREF_L_NEGATIVE_OR_ESCAPES) != 0;
        const char *digits = v < vend && (*v == '-' || *v == '+') ? v + 1 : v;
        uint64_t n = 0;
        if (!ReadNumber(digits, vend, false, &n) || (!negative && n >= 2147483648ull) ||
            (negative && n > 2147483648ull)) {
            SetError(info, v, PREF_E_RANGE);
            return nullptr;
        }
        record->number = negative ? uint32_t(0u - uint32_t(n)) : uint32_t(n);
        type = PREF_TYPE_INT32;
    } else if (info->flags & PREF_L_HEX) {
        uint64_t n = 0;
        if (!ReadNumber(v + 2, vend, true, &n) || n > 0xFFFFFFFFull) {
            SetError(info, v, PREF_E_RANGE);
            return nullptr;
        }
        record->number = uint32_t(n);
        type = PREF_TYPE_INT32;
    } else if (info->flags & PREF_L_STRING) {
        const char *inner = v + 1, *innerEnd = vend - 1;
        if (info->flags & PREF_L_NEGATIVE_OR_ESCAPES) {
            if (!Unescape(inner, innerEnd, &record->text)) {
                SetError(info, v, PREF_E_ESCAPE);
                return nullptr;
            }
        } else {
            record->text.assign(inner, innerEnd);
        }
        type = PREF_TYPE_STRING;
    } else if (info->flags & PREF_L_WORD) {
        record->number = (info->flags & (PREF_L_TRUE | PREF_L_ON)) != 0 ? 1 : 0;
        type = PREF_TYPE_BOOL;
    } else {
        SetError(info, v != nullptr ? v : info->lineStart, PREF_E_CREATE);
        return nullptr;
    }
    record->flags = type | OriginBit(kind);
    return record;
}

// Takes over the value and flags of the newer entry.
void TakeValue(PrefRecord *into, const PrefRecord &from)
{
    into->text = from.text;
    into->number = from.number;
    into->flags = from.flags;
}

// Merges the line's new entry into an existing one: the entry the line is
// linked to, or null when the line was refused.
PrefRecord *Merge(PrefRecord *existing, const PrefRecord &added, PrefLineInfo *info)
{
    if ((existing->flags & PREF_F_ORIGIN_MASK) == (added.flags & PREF_F_ORIGIN_MASK)) {
        SetError(info, info->keyStart, PREF_E_DUPLICATE);
        return nullptr;
    }
    if ((existing->flags & PREF_F_TYPE_MASK) != (added.flags & PREF_F_TYPE_MASK)) {
        if ((added.flags & PREF_F_SYSTEM) == 0) {
            SetError(info, info->valueStart, PREF_E_TYPE_CONFLICT);
            return nullptr;
        }
        TakeValue(existing, added);
        info->flags |= PREF_L_WARNING;
        info->errorPos = info->valueStart;
        info->errorCode = PREF_E_TYPE_OVERRIDDEN;
        return existing;
    }
    if ((info->flags & PREF_L_DEFAULT) == 0)
        TakeValue(existing, added);
    return existing;
}

std::string PathIn(const std::string &dir, const char *name)
{
    char out[FILE_PATH_MAX];
    if (dir.empty() || FILE_ResolvePathIn(out, name, dir.c_str()) != 0)
        return {};
    return out;
}

// The whole file as text with LF line ends, or null when it is missing,
// empty or unreadable.
std::unique_ptr<PrefFileText> ReadText(const std::string &path)
{
    FileHandle f = FILE_Open(path.c_str(), FILE_READ);
    if (f == -1)
        return nullptr;
    struct Closer {
        FileHandle f;
        ~Closer() { FILE_Close(f); }
    } closer{f};
    int64_t size = FILE_Size64(f);
    if (size <= 0)
        return nullptr;
    std::string raw(size_t(size), '\0');
    int64_t got = FILE_Read(f, raw.data(), size);
    if (got <= 0)
        return nullptr;
    raw.resize(size_t(got));
    auto text = std::make_unique<PrefFileText>();
    text->text.reserve(raw.size() + 32);
    // Every CR goes: a line written back then reads the same again.
    for (char c : raw) {
        if (c == '\r')
            continue;
        text->text += c;
        if (c == '\n')
            ++text->lineCount;
    }
    if (text->text.empty() || text->text.back() != '\n') {
        text->text += '\n';
        ++text->lineCount;
    }
    return text;
}

void ParseFile(PrefFileSlot *slot, const std::string &path)
{
    PrefFileText *file = slot->text.get();
    PTRVEC_SetCapacityEx(&file->lines, file->lineCount, PTRVEC_RELEASE_NEVER);
    const char *p = file->text.data();
    const char *end = p + file->text.size();
    int lineNumber = 0;
    PrefLineInfo info;
    while (size_t n = PREF_ParseLine(p, end, &info)) {
        ++lineNumber;
        if ((info.flags & PREF_L_VALUE_MASK) != 0 && (info.flags & PREF_L_ERROR) == 0) {
            std::unique_ptr<PrefRecord> added = CreateFromLine(&info, slot->kind);
            if (added != nullptr) {
                PrefRecord *existing = PREF_Find(added->key.c_str());
                if (existing != nullptr) {
                    info.entry = Merge(existing, *added, &info);
                } else if (AddToStore(added.get())) {
                    info.entry = added.release();
                }
            }
        }
        if (info.flags & (PREF_L_WARNING | PREF_L_ERROR))
            Report(path, lineNumber, info);
        auto line = std::make_unique<PrefLine>();
        line->start = p;
        line->length = uint32_t(n);
        line->entry = info.entry;
        if (PTRVEC_Append(&file->lines, line.get()))
            line.release();
        p += n;
    }
}

bool WritesLine(FileHandle f, const char *text, size_t n)
{
    return FILE_WriteBytesLine(f, text, int64_t(n)) >= 0;
}

// Writes one loaded line, rewritten when its entry changed: the text before
// the old value, the new value, the text after it. False when the line is
// left out.
bool WriteLoadedLine(FileHandle f, const PrefLine &line, uint32_t origin, bool *ok)
{
    const char *text = line.start;
    size_t n = line.length - 1; // without its LF
    PrefRecord *e = line.entry;
    if (e == nullptr || (e->flags & PREF_F_CHANGED) == 0 || (e->flags & PREF_F_ORIGIN_MASK) != origin) {
        *ok &= WritesLine(f, text, n);
        return true;
    }
    if ((e->flags & PREF_F_DELETED) || (e->flags & PREF_F_TYPE_MASK) == PREF_TYPE_INVALID)
        return false;
    PrefLineInfo info;
    PREF_ParseLine(text, text + line.length, &info);
    if ((info.flags & PREF_L_VALUE_MASK) == 0 || (info.flags & PREF_L_ERROR) != 0)
        return false;
    std::string out(text, info.valueStart);
    out += PREF_FileForm(e);
    out.append(info.valueStart + info.valueLength, text + n);
    e->flags &= ~PREF_F_CHANGED;
    *ok &= WritesLine(f, out.data(), out.size());
    return true;
}

void WriteSlot(PrefFileSlot *slot)
{
    uint32_t origin = OriginBit(slot->kind);
    PtrVector pending = {0, 0, nullptr, 1, 0};
    PTRVEC_SetCapacity(&pending, PREF_STORE_CAPACITY);
    struct Release {
        PtrVector *v;
        ~Release() { PTRVEC_Destroy(v); }
    } release{&pending};
    for (uint32_t i = 0; i < g_store.count; ++i) {
        auto *e = static_cast<PrefRecord *>(g_store.items[i]);
        if ((e->flags & PREF_F_CHANGED) && (e->flags & PREF_F_ORIGIN_MASK) == origin)
            PTRVEC_Append(&pending, e);
    }
    if (pending.count == 0)
        return;
    std::string path = PathIn(DirectoryOf(slot->kind), slot->name);
    if (path.empty())
        return;
    if (slot->text == nullptr) {
        // A file that was missing or empty at load but holds lines now was
        // written by someone else meanwhile: it is not replaced.
        std::unique_ptr<PrefFileText> now = ReadText(path);
        if (now != nullptr) {
            WIN_AreaPrintf(0, "PREFERENCES Warning: %s: file changed since start, %u changed preferences not written",
                           path.c_str(), pending.count);
            return;
        }
    }
    FileReplace out;
    FileHandle f = out.Open(path.c_str(), 0);
    bool ok = f != -1;
    if (ok) {
        if (slot->text != nullptr) {
            const PtrVector &lines = slot->text->lines;
            for (uint32_t i = 0; i < lines.count; ++i)
                WriteLoadedLine(f, *static_cast<PrefLine *>(lines.items[i]), origin, &ok);
        } else {
            ok &= WritesLine(f, slot->header, std::strlen(slot->header));
            ok &= WritesLine(f, "", 0);
        }
        for (uint32_t i = 0; i < pending.count; ++i) {
            auto *e = static_cast<PrefRecord *>(pending.items[i]);
            if ((e->flags & PREF_F_CHANGED) == 0)
                continue;
            e->flags &= ~PREF_F_CHANGED;
            if ((e->flags & PREF_F_DELETED) || (e->flags & PREF_F_TYPE_MASK) == PREF_TYPE_INVALID)
                continue;
            std::string line = e->key + " = " + PREF_FileForm(e);
            ok &= WritesLine(f, line.data(), line.size());
        }
        ok = ok && out.Commit(0) == 1;
    }
    if (!ok) {
        out.Abandon();
        WIN_AreaPrintf(0, "PREFERENCES Warning: %s: file could not be written, %u changed preferences lost",
                       path.c_str(), pending.count);
    }
}

} // namespace

bool PREF_Loaded()
{
    return g_loaded;
}

uint32_t PREF_Count()
{
    return g_store.count;
}

PrefRecord *PREF_At(uint32_t index)
{
    return index < g_store.count ? static_cast<PrefRecord *>(g_store.items[index]) : nullptr;
}

std::string PREF_FilePath(uint32_t kind)
{
    const PrefFileSlot *slot = SlotOf(kind);
    return slot != nullptr ? PathIn(DirectoryOf(kind), slot->name) : std::string();
}

bool PREF_FileAvailable(uint32_t kind)
{
    const PrefFileSlot *slot = SlotOf(kind);
    return slot != nullptr && slot->text != nullptr;
}

PrefRecord *PREF_Find(const char *key)
{
    auto it = g_index.find(key);
    return it != g_index.end() ? it->second : nullptr;
}

int PREF_AssignValue(PrefRecord *entry, uint32_t kind, uint32_t type, const char *text, uint32_t number, bool isNew)
{
    if (type < PREF_TYPE_STRING || type > PREF_TYPE_BOOL)
        return PREF_ERR_STORE;
    uint32_t flags = type | OriginBit(kind);
    uint32_t oldType = entry->flags & PREF_F_TYPE_MASK;
    bool changed = isNew || (entry->flags & PREF_F_CHANGED) != 0 || (entry->flags & PREF_F_DELETED) != 0 ||
                   (entry->flags & (PREF_F_TYPE_MASK | PREF_F_ORIGIN_MASK)) != flags;
    if (type == PREF_TYPE_STRING) {
        std::string copy = text != nullptr ? text : "";
        if (oldType != PREF_TYPE_STRING || entry->text != copy)
            changed = true;
        entry->text = std::move(copy);
    } else {
        if (oldType == PREF_TYPE_STRING || entry->number != number)
            changed = true;
        entry->text.clear();
        entry->number = type == PREF_TYPE_BOOL ? (number != 0 ? 1 : 0) : number;
    }
    entry->flags = flags | (changed ? PREF_F_CHANGED : 0u);
    return PREF_OK;
}

PrefRecord *PREF_Append(const char *key)
{
    auto record = std::make_unique<PrefRecord>();
    record->key = key;
    if (!AddToStore(record.get()))
        return nullptr;
    return record.release();
}

void PrefReset()
{
    for (PrefFileSlot &s : g_slots)
        s.text.reset();
    g_index.clear();
    while (g_store.count != 0) {
        delete g_store.items[g_store.count - 1];
        PTRVEC_Resize(&g_store, g_store.count - 1, nullptr);
    }
    g_loaded = false;
}

namespace {

// The folder made with every folder above it that is missing; false when
// one of them could not be made.
bool MakeFolders(std::string dir)
{
    const char separator = FILE_Conventions().separator != 0 ? FILE_Conventions().separator : '/';
    while (dir.size() > 1 && dir.back() == separator)
        dir.pop_back();
    if (dir.empty() || FILE_IsDirectory(dir.c_str()) == 1)
        return true;
    const size_t parent = dir.find_last_of(separator);
    if (parent != std::string::npos && parent > 0 && !MakeFolders(dir.substr(0, parent)))
        return false;
    if (FILE_MakeDir(dir.c_str(), 0) == 1)
        return true;
    // Made by someone else meanwhile, or the failure is kept for the message.
    const uint32_t error = FILE_LastError();
    if (FILE_IsDirectory(dir.c_str()) == 1)
        return true;
    FILE_SetError(error, 0, dir.c_str());
    return false;
}

} // namespace

void PrefRescan()
{
    if (g_store.count != 0 || g_loaded)
        PrefReset();
    // A fresh account may lack the folders above the application-data
    // folder too (~/.local/share): all are made, or the changes made in
    // this run could not be kept: the message line says so, once.
    std::string uad = DirectoryOf(PREF_KIND_USER);
    if (!uad.empty() && !MakeFolders(uad))
        MSG_WarningF("preferences folder %s cannot be made (%s): changed preferences are not kept", uad.c_str(),
                     FILE_LastErrorText());
    g_store.ownsElements = 0;
    PTRVEC_SetCapacity(&g_store, PREF_STORE_CAPACITY);
    for (PrefFileSlot &s : g_slots) {
        std::string path = PathIn(DirectoryOf(s.kind), s.name);
        if (path.empty())
            continue;
        s.text = ReadText(path);
        if (s.text != nullptr)
            ParseFile(&s, path);
    }
    g_loaded = true;
}

int PrefWriteBack()
{
    if (!g_loaded)
        return 1;
    if (g_store.count != 0)
        for (PrefFileSlot &s : g_slots)
            if (s.writable)
                WriteSlot(&s);
    PrefReset();
    return 0;
}

void PREF_ResetCapacity()
{
    PTRVEC_SetCapacity(&g_store, PREF_STORE_CAPACITY);
}
