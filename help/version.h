// VERSION_: which build runs, which builds the firmware file and the debug
// device carry, whether they fit together, and where the system keeps its
// directories. Everything comes from three version records: the program's
// own, the FCC record (the attached device's, read at start-up) and the
// FCCCPU record (kept empty); an FCC or FCCCPU record that is not valid is
// replaced by the program's own.
// Sources: version.cpp, version_commands.cpp, version_window.cpp.
#pragma once

#include "help/verinfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CmdEntry;
struct FuncTableEntry;

// Record sources of VERSION.SOFTWARE2.
enum VersionSource : int {
    VERSION_SRC_SIGHTDESK = 0,
    VERSION_SRC_FCC = 1,
    VERSION_SRC_HOST = 2,
    VERSION_SRC_FCCCPU = 3,
};

// Longest text a field value keeps; longest directory value.
constexpr size_t VERSION_FIELD_TEXT_MAX = 128;
constexpr size_t VERSION_DIR_TEXT_MAX = 1044;
// Most bytes of the host's software report taken.
constexpr size_t VERSION_HOST_REPLY_MAX = 4096;
// The window's CONFIG line: longer names are shortened.
constexpr size_t VERSION_CONFIG_MAX = 46;
// The bits of this build, shown behind the release text.
constexpr int VERSION_BITS = 64;

// The record of a source, the program's own in place of an invalid one.
const VersionInfo *VERSION_Record(int source);
// Start-up: the FCCCPU record empty, the FCC record and its file from the
// device, the program file for the program's own record.
void VERSION_Startup();
// Tests: the FCC record as the device would have sent it (null: none).
void VERSION_SetFccRecord(const VersionInfo *record, const char *fileName);

bool VERSION_IsAmbiguous();
std::string VERSION_SoftwareVersionText();
// "%i." or "%i--%i." with " (ambiguous)"; detailed: the note naming the
// file with a higher or lower build number.
std::string VERSION_BuildText(bool detailed);
std::string VERSION_ReleaseTextWithBits();
// The value of a field row (name matched by abbreviation); "" for none.
std::string VERSION_FieldValue(const VersionInfo *record, const char *field, bool forced);
// The environment value of a key (upper-cased, exact); "" for none.
std::string VERSION_EnvironmentValue(const char *key);
// The host system's name from its kind, version, product type and build.
std::string VERSION_HostName(uint32_t kind, uint32_t major, uint32_t minor, uint32_t productType, uint32_t build);
// The host system's name of this host (OS_GetHostInfo).
std::string VERSION_ThisHostName();
// The window's CONFIG text of a path with the separator sep.
std::string VERSION_ShortConfig(const std::string &path, char sep);
// The window's SYS:/TMP: text: on hosts whose separator is '\', a
// lower-case drive letter upper-cased and '/' made '\'.
std::string VERSION_WindowDirectory(const std::string &path, char sep);
// Splits the host's software report (reply data, at most
// VERSION_HOST_REPLY_MAX bytes) into the lines printed for it.
std::string VERSION_HostReportLines(const uint8_t *data, size_t size);
// "%6s %2i %04i   %s (%s)\n" for a named valid record, else "".
std::string VERSION_RecordLine(const VersionInfo *record, const char *name);

// Device-module answers to the version events: the software report (with
// details), the hardware description (with details).
void VERSION_PrintSoftware();
void VERSION_PrintSoftwareDetailed();
void VERSION_PrintHardware();
void VERSION_PrintHardwareDetailed();

// VERSION.VIEW: opens the VERSION window (to the front when open).
void VERSION_CmdView(uint64_t);
// The window's element list, and the value text shown in a row (tests).
struct ElementRecord;
const ElementRecord *VERSION_WindowElements();
std::string VERSION_WindowValue(int row);

// The VERSION command group and functions.
extern CmdEntry VERSION_CommandTable[];
extern const FuncTableEntry VERSION_FunctionGroup[];
