// The version record as the link reads it from the firmware file and the
// unit: byte order, printable texts, validity and the version text.
#include <gtest/gtest.h>

#include <cstring>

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
    EXPECT_EQ(sizeof(VersionInfo), 632u);
    EXPECT_TRUE(VERINFO_IsValid(&KV7VER_Version));
    EXPECT_EQ(KV7VER_Version.lastChangedRev, 92037u);
    EXPECT_EQ(VERINFO_BuildNumber(&KV7VER_Version), 92037u);
    EXPECT_EQ(KV7VER_Version.modRailDriver, 33105u);
    EXPECT_EQ(KV7VER_Version.magic, 0xBE020304u);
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

} // namespace
