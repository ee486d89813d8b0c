// The version record: the program's own record, byte-order conversion of
// records read from files and devices, making their texts printable, and the
// version text shown in messages.
#include "help/verinfo.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr VersionInfo MakeProgramRecord()
{
    VersionInfo r{};
    r.magic = VERINFO_MAGIC;
    r.formatVersion = 2;
    const char marker[] = "@VERSION-INFO@";
    for (size_t i = 0; i + 1 < sizeof marker; ++i)
        r.marker[1 + i] = marker[i];
    const char revision[] = "92037";
    for (size_t i = 0; i + 1 < sizeof revision; ++i)
        r.revision[i] = revision[i];
    r.lastChangedRev = VERINFO_PROGRAM_BUILD;
    r.buildYear = 2026;
    r.buildMonth = 12;
    r.buildDay = 17;
    r.releaseType = 'N';
    r.releaseYear = 2026;
    r.releaseMonth = 12;
    r.modRailDriver = VERINFO_PROGRAM_COMPAT;
    const char project[] = "kv7qbx";
    for (size_t i = 0; i + 1 < sizeof project; ++i)
        r.project[i] = project[i];
    return r;
}

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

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
constexpr TextField kTextFields[] = {{24, 32}, {84, 128}, {212, 128}, {340, 16}, {356, 64}, {420, 128}};
constexpr TextField kProjectField = {600, 32};

void SanitizeField(VersionInfo *record, TextField field)
{
    auto *text = reinterpret_cast<char *>(record) + field.offset;
    text[field.size - 1] = 0;
    for (size_t i = 0; i + 1 < field.size; ++i) {
        auto c = static_cast<signed char>(text[i]);
        if (c == '\t')
            text[i] = ' ';
        else if (c != 0 && c < 32)
            text[i] = '.';
    }
}

} // namespace

const VersionInfo KV7VER_Version = MakeProgramRecord();

void VERINFO_Init(VersionInfo *record)
{
    std::memset(record, 0, sizeof *record);
    record->magic = VERINFO_MAGIC;
    record->releaseType = 'X';
}

void VERINFO_FromBigEndian(VersionInfo *record)
{
    if (record->magic == VERINFO_MAGIC)
        return;
    uint32_t version = Swap32(record->formatVersion);
    if (version >= 3) {
        record->formatVersion = version;
        return; // refused by its version; the other fields stay as read
    }
    VERINFO_SwapNumbers(record, version);
}

void VERINFO_SwapNumbers(VersionInfo *record, uint32_t formatVersion)
{
    record->magic = Swap32(record->magic);
    record->formatVersion = Swap32(record->formatVersion);
    SwapWords(record, 56, 80);
    SwapWords(record, 548, 592);
    if (formatVersion > 1)
        SwapWords(record, 596, 596);
}

void VERINFO_Sanitize(VersionInfo *record)
{
    for (TextField field : kTextFields)
        SanitizeField(record, field);
    if (record->formatVersion >= 2)
        SanitizeField(record, kProjectField);
}

bool VERINFO_IsValid(const VersionInfo *record)
{
    return std::memcmp(record->marker, VERINFO_MARKER, sizeof record->marker) == 0 &&
           (record->formatVersion == 1 || record->formatVersion == 2);
}

uint32_t VERINFO_BuildNumber(const VersionInfo *record)
{
    const char *text = record->revision;
    size_t n = strnlen(text, sizeof record->revision);
    const char *colon = static_cast<const char *>(std::memchr(text, ':', n));
    size_t i = colon ? size_t(colon - text) + 1 : 0;
    uint32_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return value;
}

std::string VERINFO_FormatVersion(const VersionInfo *record)
{
    char kind = char(record->releaseType & 0xFF);
    if (kind < 33 || kind > 126)
        kind = '?';
    uint32_t year = record->releaseYear > 9999 ? 9999 : record->releaseYear;
    uint32_t month = record->releaseMonth > 12 ? 0 : record->releaseMonth;
    uint32_t build = VERINFO_BuildNumber(record);
    if (build > 999999999)
        build = 999999999;
    bool colon = std::memchr(record->revision, ':', strnlen(record->revision, sizeof record->revision)) != nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%c.%04u.%02u.%09u%s%s%s%s", kind, year, month, build,
                  record->modified ? "M" : "", record->split ? "S" : "", record->mixed || colon ? "X" : "",
                  record->buildDebug ? "D" : "");
    return text;
}
