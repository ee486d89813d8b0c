// The version record: byte-order conversion of records read from files and
// devices, making their texts printable, the release and version texts, and
// the cache that ties a record to the file it came from. The program's own
// record is written at configure time (cmake/version_record.cmake).
#include "help/verinfo.h"

#include <cstdio>
#include <cstring>

namespace {

// Reverses the four bytes by shifting and masking, so 0xBE020304 becomes 0x040302BE; a second call
// restores the value.
uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Swaps each 32-bit word from offset from up to and including offset to. Both must be word offsets
// inside the record, and no text field may lie between them.
void SwapWords(VersionInfo *record, size_t from, size_t to)
{
    auto *bytes = reinterpret_cast<unsigned char *>(record);
    for (size_t offset = from; offset <= to; offset += 4) {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        v = Swap32(v);
        std::memcpy(bytes + offset, &v, 4);
    }
}

struct TextField {
    size_t offset, size;
};
// Byte offset and size of each text that both formats have. They repeat the layout of VersionInfo
// by hand (24 + 32 ends at 56, where lastChangedRev starts), so a change to the struct must be
// made here and in the SwapWords ranges too.
constexpr TextField kTextFields[] = {{24, 32}, {84, 128}, {212, 128}, {340, 16}, {356, 64}, {420, 128}};
constexpr TextField kProjectField = {600, 32};

void SanitizeField(VersionInfo *record, TextField field)
{
    auto *text = reinterpret_cast<char *>(record) + field.offset;
    // The last byte is forced to zero first, so a field filled to its end still becomes a
    // terminated text.
    text[field.size - 1] = 0;
    for (size_t i = 0; i + 1 < field.size; ++i) {
        // As signed char, the bytes from 0x80 up are negative and so fall under the c < 32 test
        // and become '.'. Zeros stay, which keeps the end of the text where it was.
        auto c = static_cast<signed char>(text[i]);
        if (c == '\t')
            text[i] = ' ';
        else if (c != 0 && c < 32)
            text[i] = '.';
    }
}

// The file cache: a record, the name of the file it came from and a value.
struct FileInfoEntry {
    const VersionInfo *record = nullptr; // free while none
    std::string name;                    // its buffer is kept once taken
    uint32_t value = 0;
};
FileInfoEntry g_fileInfo[VERINFO_FILE_CACHE_ENTRIES];

constexpr const char *kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void VERINFO_Init(VersionInfo *record)
{
    std::memset(record, 0, sizeof *record);
    record->magic = VERINFO_MAGIC;
    record->releaseType = 'X';
}

// A magic that reads correctly means the numbers are already in host order, so calling this again
// on a converted record changes nothing. Any other magic is taken as the swapped order without a
// further test; VERINFO_IsValid has to judge the result.
void VERINFO_FromBigEndian(VersionInfo *record)
{
    if (record->magic == VERINFO_MAGIC)
        return;
    // The version is swapped into a local first because it decides which words exist. Stored in
    // host order on refusal, it makes VERINFO_IsValid reject the record.
    uint32_t version = Swap32(record->formatVersion);
    if (version >= 3) {
        record->formatVersion = version;
        return; // refused by its version; the other fields stay as read
    }
    VERINFO_SwapNumbers(record, version);
}

// The version comes as an argument because the record's own field may be in either byte order at
// this point, and is itself swapped here.
void VERINFO_SwapNumbers(VersionInfo *record, uint32_t formatVersion)
{
    record->magic = Swap32(record->magic);
    record->formatVersion = Swap32(record->formatVersion);
    // The ranges include both ends: 56 to 80 is seven words, 548 to 592 is twelve. The word at 596
    // is swapped only for format 2.
    SwapWords(record, 56, 80);
    SwapWords(record, 548, 592);
    if (formatVersion > 1)
        SwapWords(record, 596, 596);
}

void VERINFO_Sanitize(VersionInfo *record)
{
    for (TextField field : kTextFields)
        SanitizeField(record, field);
    // This compares the version in host order, so the byte-order conversion has to come before.
    if (record->formatVersion >= 2)
        SanitizeField(record, kProjectField);
}

bool VERINFO_IsValid(const VersionInfo *record)
{
    // The marker begins with a zero byte, so a string comparison would stop at once; memcmp looks
    // at all 16 bytes. A record fresh from VERINFO_Init has a zeroed marker and is therefore not
    // valid.
    return std::memcmp(record->marker, VERINFO_MARKER, sizeof record->marker) == 0 &&
           (record->formatVersion == 1 || record->formatVersion == 2);
}

uint32_t VERINFO_BuildNumber(const VersionInfo *record)
{
    const char *text = record->revision;
    size_t n = strnlen(text, sizeof record->revision);
    const char *colon = static_cast<const char *>(std::memchr(text, ':', n));
    // Parsing starts behind the colon, or at the first character without one, and ends at the
    // first non-digit: "92030:92037M" gives 92037. Without digits there the result is 0.
    size_t i = colon ? size_t(colon - text) + 1 : 0;
    uint32_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return value;
}

std::string VERINFO_FormatVersion(const VersionInfo *record)
{
    char kind = char(record->releaseType & 0xFF);
    // Characters outside the visible ASCII range, the zero of an unset type included, show as '?'.
    if (kind < 33 || kind > 126)
        kind = '?';
    // The limits here keep the number columns at four, two and nine digits, so the whole text fits
    // the 64-byte buffer. A month above 12 shows as 00.
    uint32_t year = record->releaseYear > 9999 ? 9999 : record->releaseYear;
    uint32_t month = record->releaseMonth > 12 ? 0 : record->releaseMonth;
    uint32_t build = VERINFO_BuildNumber(record);
    if (build > 999999999)
        build = 999999999;
    // A colon in the revision text means a range of revisions, so it gives the X mark even when
    // the mixed flag is clear.
    bool colon = std::memchr(record->revision, ':', strnlen(record->revision, sizeof record->revision)) != nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%c.%04u.%02u.%09u%s%s%s%s", kind, year, month, build,
                  record->modified ? "M" : "", record->split ? "S" : "", record->mixed || colon ? "X" : "",
                  record->buildDebug ? "D" : "");
    return text;
}

const char *VERINFO_ReleaseKindName(const VersionInfo *record)
{
    switch (record->releaseType & 0xFF) {
    case 'N': return "Nightly Build";
    case 'P': return "Pre-Release";
    case 'R': return "Release";
    case 'S': return "Interim Build";
    default: return "";
    }
}

std::string VERINFO_ReleaseText(const VersionInfo *record)
{
    std::string text = VERINFO_ReleaseKindName(record);
    // Only type 'R' carries a date: year 2018, month 9 and service pack 2 give "Release Sep 2018
    // SP2". Other kinds return their name alone.
    if ((record->releaseType & 0xFF) != 'R')
        return text;
    uint32_t month = record->releaseMonth;
    const char *monthName = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
    uint32_t year = record->releaseYear > 9999 ? 9999 : record->releaseYear;
    char tail[32];
    std::snprintf(tail, sizeof tail, " %s %04u", monthName, year);
    text += tail;
    if (record->servicePack > 0) {
        std::snprintf(tail, sizeof tail, " SP%u", record->servicePack > 999 ? 999 : record->servicePack);
        text += tail;
    }
    return text;
}

// Entries are found by the record's address, not its contents, so a copy of a record needs an
// entry of its own, and a record must stay in place while its entry is in use.
void VERINFO_SetFileInfo(const VersionInfo *record, const char *fileName, uint32_t value)
{
    FileInfoEntry *slot = nullptr;
    for (FileInfoEntry &entry : g_fileInfo)
        if (entry.record == record) {
            slot = &entry;
            break;
        }
    if (!slot)
        for (FileInfoEntry &entry : g_fileInfo)
            if (!entry.record) {
                slot = &entry;
                break;
            }
    // A null record matches a free entry in the first search, so it has to be turned away here
    // before anything is written.
    if (!slot || !record)
        return;
    // Names are cut to 1043 characters below, so once this space is reserved later assignments fit
    // without a new allocation.
    if (slot->name.capacity() < VERINFO_FILE_NAME_SIZE)
        slot->name.reserve(VERINFO_FILE_NAME_SIZE);
    slot->record = record;
    slot->name.assign(fileName ? fileName : "", fileName ? strnlen(fileName, VERINFO_FILE_NAME_SIZE - 1) : 0);
    slot->value = value;
}

std::string VERINFO_GetFileInfo(const VersionInfo *record, uint32_t *value)
{
    for (const FileInfoEntry &entry : g_fileInfo)
        if (record && entry.record == record) {
            if (value)
                *value = entry.value;
            return entry.name;
        }
    if (value)
        *value = 0;
    // The length is bounded because the project field may fill all its 32 bytes without a
    // terminating zero.
    return std::string(record->project, strnlen(record->project, sizeof record->project));
}

void VERINFO_ClearFileInfo()
{
    for (FileInfoEntry &entry : g_fileInfo) {
        entry.record = nullptr;
        // Clearing keeps the string's buffer, so the next VERINFO_SetFileInfo can use it again.
        entry.name.clear();
        entry.value = 0;
    }
}
