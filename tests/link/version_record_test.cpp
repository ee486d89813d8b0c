// The version record as the link reads it from the firmware file and the
// unit: byte order, printable texts, validity and the version text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "help/verinfo.h"

namespace {

VersionInfo ValidRecord()
{
    VersionInfo r;
    VERINFO_Init(&r);
    r.formatVersion = 2;
    std::memcpy(r.marker, VERINFO_MARKER, sizeof r.marker);
    std::strcpy(r.revision, "1234");
    r.lastChangedRev = 1234;
    r.releaseType = 'R';
    r.releaseYear = 2025;
    r.releaseMonth = 3;
    r.modRailDriver = 33105;
    r.buildTimeOfDay = 3600;
    return r;
}

uint32_t Swap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

TEST(VersionRecord, ProgramRecord)
{
    const VersionInfo &v = KV7VER_Version;
    EXPECT_EQ(sizeof(VersionInfo), 632u);
    EXPECT_TRUE(VERINFO_IsValid(&v));
    EXPECT_EQ(v.magic, 0xBE020304u);
    EXPECT_EQ(v.formatVersion, 2u);
    EXPECT_STREQ(v.revision, "92037");
    EXPECT_EQ(v.lastChangedRev, 92037u);
    EXPECT_EQ(v.baseRevision, 92037u);
    EXPECT_EQ(VERINFO_BuildNumber(&v), 92037u);
    EXPECT_EQ(v.modRailDriver, 33105u);
    EXPECT_STREQ(v.project, "kv7qbx");
    EXPECT_EQ(v.modified, 0u);
    EXPECT_EQ(v.split, 0u);
    EXPECT_EQ(v.mixed, 0u);
    EXPECT_EQ(v.releaseType, uint32_t('N'));
    EXPECT_STREQ(VERINFO_ReleaseText(&v).c_str(), "Nightly Build");
    // One source date: the last change, the build and the release line.
    EXPECT_GE(v.buildYear, 2026u);
    EXPECT_TRUE(v.buildMonth >= 1 && v.buildMonth <= 12);
    EXPECT_TRUE(v.buildDay >= 1 && v.buildDay <= 31);
    EXPECT_LT(v.buildTimeOfDay, 86400u);
    EXPECT_EQ(v.changeYear, v.buildYear);
    EXPECT_EQ(v.changeMonth, v.buildMonth);
    EXPECT_EQ(v.changeDay, v.buildDay);
    EXPECT_EQ(v.releaseYear, v.buildYear);
    EXPECT_EQ(v.releaseMonth, v.buildMonth);
    // No user name or password in the repository address.
    std::string url = v.repoUrl;
    EXPECT_EQ(url.find('@'), std::string::npos) << url;
    EXPECT_STREQ(v.repoRoot, v.repoUrl);
    EXPECT_STREQ(v.buildUser, "");
    EXPECT_STREQ(v.buildHost, "");
    char expected[32];
    std::snprintf(expected, sizeof expected, "N.%04u.%02u.000092037%s", v.releaseYear, v.releaseMonth,
                  v.buildDebug ? "D" : "");
    EXPECT_EQ(VERINFO_FormatVersion(&v), expected) << "no M, S or X mark; D only in a debug build";
}

TEST(VersionRecord, BigEndianRecordIsConverted)
{
    VersionInfo little = ValidRecord();
    VersionInfo big = little;
    for (uint32_t *field : {&big.magic, &big.formatVersion, &big.lastChangedRev, &big.releaseType, &big.releaseYear,
                            &big.releaseMonth, &big.modRailDriver, &big.buildTimeOfDay})
        *field = Swap(*field);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&big);
    EXPECT_EQ(bytes[0], 0xBE);
    VERINFO_FromBigEndian(&big);
    EXPECT_EQ(std::memcmp(&big, &little, sizeof big), 0);

    VersionInfo same = little;
    VERINFO_FromBigEndian(&same);
    EXPECT_EQ(std::memcmp(&same, &little, sizeof same), 0) << "a host-order record stays as it is";

    VersionInfo version3 = little;
    version3.magic = Swap(version3.magic);
    version3.formatVersion = Swap(3u);
    VERINFO_FromBigEndian(&version3);
    EXPECT_EQ(version3.formatVersion, 3u);
    EXPECT_EQ(version3.magic, Swap(VERINFO_MAGIC)) << "the rest of a version-3 record is left alone";
    EXPECT_FALSE(VERINFO_IsValid(&version3));
}

TEST(VersionRecord, ValidityAndTexts)
{
    VersionInfo empty;
    VERINFO_Init(&empty);
    EXPECT_FALSE(VERINFO_IsValid(&empty));
    EXPECT_EQ(empty.releaseType, uint32_t('X'));

    VersionInfo r = ValidRecord();
    EXPECT_TRUE(VERINFO_IsValid(&r));
    EXPECT_EQ(VERINFO_FormatVersion(&r), "R.2025.03.000001234");
    std::strcpy(r.revision, "1200:1234");
    r.modified = 1;
    r.buildDebug = 1;
    r.releaseMonth = 13;
    EXPECT_EQ(VERINFO_BuildNumber(&r), 1234u);
    EXPECT_EQ(VERINFO_FormatVersion(&r), "R.2025.00.000001234MXD");

    std::memset(r.buildUser, 'a', sizeof r.buildUser);
    r.buildUser[2] = '\t';
    r.buildUser[3] = '\x01';
    r.buildUser[4] = char(0xC3);
    VERINFO_Sanitize(&r);
    EXPECT_STREQ(r.buildUser, "aa ..aaaaaaaaaa");
    EXPECT_EQ(std::strlen(r.buildUser), 15u);
    r.marker[3] = '?';
    EXPECT_FALSE(VERINFO_IsValid(&r));
}

TEST(VersionRecord, VersionTextLimits)
{
    struct Case {
        uint32_t type, year, month;
        const char *revision;
        uint32_t modified, split, mixed, debug;
        const char *text;
    } cases[] = {
        {'R', 9999, 12, "999999999", 0, 0, 0, 0, "R.9999.12.999999999"},
        {'R', 10000, 13, "1000000000", 0, 0, 0, 0, "R.9999.00.999999999"},
        {33, 2025, 1, "7", 0, 0, 0, 0, "!.2025.01.000000007"},
        {32, 2025, 1, "7", 0, 0, 0, 0, "?.2025.01.000000007"},
        {126, 2025, 1, "7", 0, 0, 0, 0, "~.2025.01.000000007"},
        {127, 2025, 1, "7", 0, 0, 0, 0, "?.2025.01.000000007"},
        {'N', 2025, 0, "7", 1, 1, 1, 1, "N.2025.00.000000007MSXD"},
        {'N', 2025, 4, "100:200", 0, 1, 0, 0, "N.2025.04.000000200SX"},
        {'N', 2025, 4, "abc", 0, 0, 0, 0, "N.2025.04.000000000"},
    };
    for (const Case &c : cases) {
        VersionInfo r = ValidRecord();
        r.releaseType = c.type;
        r.releaseYear = c.year;
        r.releaseMonth = c.month;
        std::strcpy(r.revision, c.revision);
        r.modified = c.modified;
        r.split = c.split;
        r.mixed = c.mixed;
        r.buildDebug = c.debug;
        EXPECT_EQ(VERINFO_FormatVersion(&r), c.text) << c.text;
    }
}

TEST(VersionRecord, ReleaseTexts)
{
    struct Case {
        uint32_t type, year, month, servicePack;
        const char *kind, *text;
    } cases[] = {
        {'N', 2025, 3, 0, "Nightly Build", "Nightly Build"},
        {'P', 2025, 3, 2, "Pre-Release", "Pre-Release"},
        {'S', 2025, 3, 0, "Interim Build", "Interim Build"},
        {'X', 2025, 3, 0, "", ""},
        {'r', 2025, 3, 0, "", ""},
        {0x152, 2025, 3, 0, "Release", "Release Mar 2025"}, // the low byte counts
        {'R', 2025, 1, 0, "Release", "Release Jan 2025"},
        {'R', 2025, 12, 1, "Release", "Release Dec 2025 SP1"},
        {'R', 2025, 0, 0, "Release", "Release  2025"},
        {'R', 2025, 13, 0, "Release", "Release  2025"},
        {'R', 9999, 6, 999, "Release", "Release Jun 9999 SP999"},
        {'R', 10000, 6, 1000, "Release", "Release Jun 9999 SP999"},
        {'R', 7, 6, 0, "Release", "Release Jun 0007"},
    };
    for (const Case &c : cases) {
        VersionInfo r = ValidRecord();
        r.releaseType = c.type;
        r.releaseYear = c.year;
        r.releaseMonth = c.month;
        r.servicePack = c.servicePack;
        EXPECT_STREQ(VERINFO_ReleaseKindName(&r), c.kind) << c.text;
        EXPECT_EQ(VERINFO_ReleaseText(&r), c.text);
    }
}

TEST(VersionRecord, SanitizeEveryField)
{
    struct Field {
        size_t offset, size;
    } fields[] = {{24, 32}, {84, 128}, {212, 128}, {340, 16}, {356, 64}, {420, 128}, {600, 32}};
    for (uint32_t format : {1u, 2u}) {
        VersionInfo r = ValidRecord();
        r.formatVersion = format;
        auto *bytes = reinterpret_cast<char *>(&r);
        for (Field f : fields) {
            std::memset(bytes + f.offset, 'a', f.size);
            bytes[f.offset] = '\t';
            bytes[f.offset + 1] = char(0x80);
        }
        VERINFO_Sanitize(&r);
        for (Field f : fields) {
            bool project = f.offset == 600;
            std::string text(bytes + f.offset, strnlen(bytes + f.offset, f.size));
            if (project && format == 1) {
                EXPECT_EQ(text.size(), 32u) << "a version-1 record has no project text";
                EXPECT_EQ(text[0], '\t');
                continue;
            }
            EXPECT_EQ(text, " ." + std::string(f.size - 3, 'a')) << "field at " << f.offset;
        }
    }
}

TEST(VersionRecord, FileCache)
{
    VERINFO_ClearFileInfo();
    VersionInfo records[4];
    for (VersionInfo &r : records)
        r = ValidRecord();
    std::strcpy(records[3].project, "boot3");
    uint32_t value = 99;
    EXPECT_EQ(VERINFO_GetFileInfo(&records[3], &value), "boot3") << "no entry: the project text";
    EXPECT_EQ(value, 0u);

    VERINFO_SetFileInfo(&records[0], "/sys/fcc.kv7", 5);
    VERINFO_SetFileInfo(&records[1], "one", 6);
    VERINFO_SetFileInfo(&records[0], "/sys/fcc2.kv7", 7); // its own entry again
    VERINFO_SetFileInfo(&records[2], "two", 8);
    VERINFO_SetFileInfo(&records[3], "three", 9); // all three entries are held
    struct Want {
        int record;
        const char *name;
        uint32_t value;
    } wants[] = {{0, "/sys/fcc2.kv7", 7}, {1, "one", 6}, {2, "two", 8}, {3, "boot3", 0}};
    for (const Want &w : wants) {
        EXPECT_EQ(VERINFO_GetFileInfo(&records[w.record], &value), w.name);
        EXPECT_EQ(value, w.value) << w.name;
    }
    EXPECT_EQ(VERINFO_GetFileInfo(&records[1], nullptr), "one");

    // A name fills 1044 bytes with its zero; a longer one is cut.
    std::string longest(1043, 'n');
    VERINFO_SetFileInfo(&records[1], longest.c_str(), 1);
    EXPECT_EQ(VERINFO_GetFileInfo(&records[1], &value), longest);
    std::string tooLong(1044, 'm');
    VERINFO_SetFileInfo(&records[1], tooLong.c_str(), 2);
    EXPECT_EQ(VERINFO_GetFileInfo(&records[1], &value), std::string(1043, 'm'));
    VERINFO_ClearFileInfo();
}

} // namespace
