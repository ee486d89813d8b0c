// VERINFO_: the 632-byte version record that the program, the firmware file
// "fcc.kv7" and the attached device each carry.
//
//   +0   u32 magic 0xBE020304 in the writer's byte order
//   +4   u32 format version (1 or 2)
//   +8   16  marker: 0, "@VERSION-INFO@", 0
//   +24  32  revision text          +56  u32 last changed revision
//   +60  u32 change year, month, day, modified, split, mixed flags (to +84)
//   +84  128 repository location    +212 128 repository root
//   +340 16  build user             +356 64  build host
//   +420 128 build environment
//   +548 u32 build year, month, day, release type, base revision, release
//            year, release month, service pack, remote-API version,
//   +584     module-bus driver version, emulator interface version,
//            debug-build flag
//   +596 u32 build time of day (format 2)  +600 32 project text (format 2)
//
// Numbers are in the writer's byte order; texts are zero-terminated inside
// their fields. Records from outside are copied, converted with
// VERINFO_FromBigEndian, made printable with VERINFO_Sanitize and checked
// with VERINFO_IsValid before any field is used.
// Sources: verinfo.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct VersionInfo {
    uint32_t magic;
    uint32_t formatVersion;
    char marker[16];
    char revision[32];
    uint32_t lastChangedRev;
    uint32_t changeYear, changeMonth, changeDay;
    uint32_t modified, split, mixed;
    char repoUrl[128];
    char repoRoot[128];
    char buildUser[16];
    char buildHost[64];
    char buildEnv[128];
    uint32_t buildYear, buildMonth, buildDay;
    uint32_t releaseType;
    uint32_t baseRevision, releaseYear, releaseMonth, servicePack;
    uint32_t remoteApi;
    uint32_t modRailDriver;
    uint32_t emuMciApi;
    uint32_t buildDebug;
    uint32_t buildTimeOfDay;
    char project[32];
};
static_assert(sizeof(VersionInfo) == 632);
static_assert(offsetof(VersionInfo, lastChangedRev) == 56);
static_assert(offsetof(VersionInfo, buildYear) == 548);
static_assert(offsetof(VersionInfo, modRailDriver) == 584);
static_assert(offsetof(VersionInfo, project) == 600);

constexpr size_t VERINFO_SIZE = sizeof(VersionInfo);
constexpr uint32_t VERINFO_MAGIC = 0xBE020304;
// The marker bytes at offsets 8..23.
constexpr char VERINFO_MARKER[16] = "\0@VERSION-INFO@";
// The program's build number and the module-bus driver version that the
// firmware file must carry: the values the configure step writes into the
// program's own record; the simulated unit and its firmware file carry them.
constexpr uint32_t VERINFO_PROGRAM_BUILD = 92037;
constexpr uint32_t VERINFO_PROGRAM_COMPAT = 33105;

// The program's own record (host byte order), written at configure time from
// the last commit: build number, dates, repository address.
extern const VersionInfo KV7VER_Version;

// 632 zero bytes, the magic in host order and the release type 'X'.
void VERINFO_Init(VersionInfo *record);
// Converts a record written in the other byte order (magic not as read).
void VERINFO_FromBigEndian(VersionInfo *record);
// Swaps the byte order of the record's numbers (the texts stay), as a
// record of that format version has them; both ways.
void VERINFO_SwapNumbers(VersionInfo *record, uint32_t formatVersion);
// Terminates every text field and makes its bytes printable.
void VERINFO_Sanitize(VersionInfo *record);
// Marker as above and format version 1 or 2.
bool VERINFO_IsValid(const VersionInfo *record);
// The revision text as a number, behind its first ':' when there is one.
uint32_t VERINFO_BuildNumber(const VersionInfo *record);
// "%c.%04i.%02i.%09u" and the M, S, X, D marks.
std::string VERINFO_FormatVersion(const VersionInfo *record);
// "Nightly Build", "Pre-Release", "Release", "Interim Build" for the release
// types 'N', 'P', 'R', 'S'; "" for any other.
const char *VERINFO_ReleaseKindName(const VersionInfo *record);
// The kind name; a release adds " Mon YYYY" and, with a service pack,
// " SPn" (the month name is empty outside 1..12; year and service pack are
// cut at 9999 and 999).
std::string VERINFO_ReleaseText(const VersionInfo *record);

// The file cache ties up to VERINFO_FILE_CACHE_ENTRIES records to the file
// each came from. A name is kept to VERINFO_FILE_NAME_SIZE bytes with its
// terminating zero (longer names are cut).
constexpr size_t VERINFO_FILE_CACHE_ENTRIES = 3;
constexpr size_t VERINFO_FILE_NAME_SIZE = 1044;
// Remembers the file name and value for the record, in its entry or the
// first free one; with all entries held by other records nothing is kept.
void VERINFO_SetFileInfo(const VersionInfo *record, const char *fileName, uint32_t value);
// The remembered file name and value (value 0 and the record's project text
// when the record has no entry); value may be null.
std::string VERINFO_GetFileInfo(const VersionInfo *record, uint32_t *value);
// Frees every entry (start-up and tests).
void VERINFO_ClearFileInfo();
