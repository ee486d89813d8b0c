// The version texts: records by source, the ambiguity rule, the software,
// build and release texts, the field and environment tables, host names,
// and the reports the device modules print for the version events.
#include "help/version.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/values/date.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "link/qbx.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>


namespace {

// Copies owned by this module. Their addresses serve as keys in the file cache, and VERSION_Record
// hands out pointers to them, so a holder of such a pointer sees later changes.
VersionInfo g_fcc;
VersionInfo g_fcccpu;
bool g_recordsInitialised = false;

// Runs before each use of the two records and does its work once, until VERSION_Startup clears the
// flag. The result is not valid for VERINFO_IsValid, so VERSION_Record answers with the program's
// own record until a real one is stored.
void InitRecords()
{
    if (g_recordsInitialised)
        return;
    VERINFO_Init(&g_fcc);
    VERINFO_Init(&g_fcccpu);
    g_recordsInitialised = true;
}

const VersionInfo *Own()
{
    return &KV7VER_Version;
}

const VersionInfo *Fcc()
{
    return VERSION_Record(VERSION_SRC_FCC);
}

const VersionInfo *FccCpu()
{
    return VERSION_Record(VERSION_SRC_FCCCPU);
}

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The first vsnprintf, which only measures, uses up args, so the second one needs its own copy
    // of the list.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    // The extra byte in the size is for the terminating zero, which lands on the string's own
    // terminator. A formatting error or an empty result leaves the text empty.
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string BoundedText(const char *field, size_t size)
{
    size_t n = STR_LengthBounded(field, size);
    return std::string(field, n < VERSION_FIELD_TEXT_MAX ? n : VERSION_FIELD_TEXT_MAX);
}

// ---- The field table ----------------------------------------------------------

using FieldFormatter = std::string (*)(const VersionInfo *r, bool forced);

// An empty text stands for an unset number; forced turns it into "0.". Values carry a trailing
// dot, as in "92037.".
std::string Number(uint32_t v, bool forced)
{
    return v != 0 || forced ? Printf("%i.", int(v)) : std::string();
}

// Pads to at least four hex digits, so 33105 gives "0x8151". Zero is empty unless forced, as in
// Number.
std::string Hex4(uint32_t v, bool forced)
{
    return v != 0 || forced ? Printf("0x%04X", v) : std::string();
}

std::string Text(const char *field, size_t size, bool forced)
{
    (void)forced;
    return BoundedText(field, size);
}

std::string Flag(uint32_t v, bool) { return v != 0 ? "TRUE()" : "FALSE()"; }

// With forced, the date test is skipped and the caller's pattern is replaced by the plain "U.", so
// a missing date still gives a value.
std::string TimeValue(int64_t seconds, const char *pattern, bool forced)
{
    if (seconds <= 0 && !forced)
        return {};
    std::string out(DATE_FORMAT_SIZE, '\0');
    DATE_FormatTime(out.data(), forced ? "U." : pattern, seconds, 0);
    // Going through c_str() ends the result at the first zero; returning out itself would carry
    // the rest of the buffer along.
    return out.c_str();
}

std::string ChangeTime(const VersionInfo *r, bool forced)
{
    // The record holds only a date for the last change, so noon is used as the time of day.
    int64_t t = DATE_MakeUnixTime(r->changeYear, r->changeMonth, r->changeDay, 12, 0, 0);
    return TimeValue(t, "U.  (Y-m-d)", forced);
}

std::string BuildTime(const VersionInfo *r, bool forced)
{
    int64_t t = DATE_MakeUnixTime(r->buildYear, r->buildMonth, r->buildDay, 0, 0, 0);
    // The time of day exists from format 2 on and is added as seconds: 3600 moves the build from
    // midnight to 01:00. It is left out when the date gives 0, so that a time alone cannot pass
    // for a date.
    if (t != 0 && r->formatVersion >= 2)
        t += r->buildTimeOfDay;
    return TimeValue(t, "U.  (C)", forced);
}

// A project text that starts with "boot" names the system's boot.kv7, whatever follows those four
// letters. Other records give their cached file name or, without a cache entry, their project
// text.
std::string FileOf(const VersionInfo *r, bool)
{
    if (std::strncmp(r->project, "boot", 4) == 0) {
        char path[FILE_PATH_MAX];
        return FILE_SystemFilePath(path, "boot.kv7");
    }
    return VERINFO_GetFileInfo(r, nullptr);
}

struct FieldRow {
    const char *name;
    FieldFormatter value;
};

// Row order matters twice. The detailed listing prints the first kListedFields rows, Project to
// ScreenDrvVers, so a row inserted among them pushes the last one out. VERSION_FieldValue takes
// the first row that matches, so an abbreviation that fits several names goes to the earliest.
constexpr FieldRow kFields[] = {
    {"Project", [](const VersionInfo *r, bool f) { return Text(r->project, sizeof r->project, f); }},
    {"LastChangedRev", [](const VersionInfo *r, bool f) { return Number(r->lastChangedRev, f); }},
    {"LastChangedTime", ChangeTime},
    {"Revision", [](const VersionInfo *r, bool f) { return Text(r->revision, sizeof r->revision, f); }},
    {"BaseRevision",
     [](const VersionInfo *r, bool f) {
         // The base revision is shown only when it differs from the last changed one, as an equal
         // number would add nothing; forced shows it in any case.
         return f || r->baseRevision != r->lastChangedRev ? Number(r->baseRevision, f) : std::string();
     }},
    {"RemoteAPI", [](const VersionInfo *r, bool f) { return Number(r->remoteApi, f); }},
    {"EmuMciAPI", [](const VersionInfo *r, bool f) { return Hex4(r->emuMciApi, f); }},
    {"ModRailDriver", [](const VersionInfo *r, bool f) { return Hex4(r->modRailDriver, f); }},
    {"RepoURL", [](const VersionInfo *r, bool f) { return Text(r->repoUrl, sizeof r->repoUrl, f); }},
    {"BuildTime", BuildTime},
    {"BuildHost", [](const VersionInfo *r, bool f) { return Text(r->buildHost, sizeof r->buildHost, f); }},
    {"BuildUser", [](const VersionInfo *r, bool f) { return Text(r->buildUser, sizeof r->buildUser, f); }},
    {"ScreenDrvVers",
     [](const VersionInfo *r, bool f) {
         // The protocol version belongs to the running program, not to a record, so it is given
         // only when r is the program's own record, compared by address. That includes the case
         // where VERSION_Record fell back to it.
         uint32_t v = r == Own() ? uint32_t(DSP_HostProtocolVersion) : 0;
         return v != 0 || f ? Printf("0x%02X", v) : std::string();
     }},
    {"FILE", FileOf},
    {"Version", [](const VersionInfo *r, bool) { return VERINFO_FormatVersion(r); }},
    {"BuildEnv", [](const VersionInfo *r, bool f) { return Text(r->buildEnv, sizeof r->buildEnv, f); }},
    {"ServicePack", [](const VersionInfo *r, bool f) { return Number(r->servicePack, f); }},
    {"ReleaseType",
     [](const VersionInfo *r, bool f) {
         // A type of 0 gives an empty text, or with forced a string of length one that holds a
         // zero byte.
         char c = char(r->releaseType & 0xFF);
         return c != 0 || f ? std::string(1, c) : std::string();
     }},
    {"ReleaseMonth", [](const VersionInfo *r, bool f) { return Number(r->releaseMonth, f); }},
    {"ReleaseYear", [](const VersionInfo *r, bool f) { return Number(r->releaseYear, f); }},
    {"BuildDebug", [](const VersionInfo *r, bool f) { return Flag(r->buildDebug, f); }},
    {"Modified", [](const VersionInfo *r, bool f) { return Flag(r->modified, f); }},
    {"Split", [](const VersionInfo *r, bool f) { return Flag(r->split, f); }},
    {"miX", [](const VersionInfo *r, bool f) { return Flag(r->mixed, f); }},
    {"RepoRoot", [](const VersionInfo *r, bool f) { return Text(r->repoRoot, sizeof r->repoRoot, f); }},
    {"LASTCHANGEDREVISION", [](const VersionInfo *r, bool f) { return Number(r->lastChangedRev, f); }},
};
// The detailed record listing shows the first rows of the table.
constexpr size_t kListedFields = 13;

// ---- Environment ------------------------------------------------------------

std::string Dir(FileDirectory which)
{
    // Longer directory texts are cut to VERSION_DIR_TEXT_MAX - 1 characters.
    std::string text = FILE_Directory(which);
    return text.size() < VERSION_DIR_TEXT_MAX ? text : text.substr(0, VERSION_DIR_TEXT_MAX - 1);
}

// The packed form has 8 bits major, 8 bits minor and 16 bits patch, so 0x05090003 gives "5.9.3".
// Zero means not reported and gives an empty text.
std::string PackedVersion(uint32_t v)
{
    return v == 0 ? std::string() : Printf("%i.%i.%i", int(v >> 24), int((v >> 16) & 0xFF), int(v & 0xFFFF));
}

// An empty result tells the reader that the directory is the same as SYS. Both sides are compared
// after the cut made in Dir.
std::string DiffersFromSys(FileDirectory which)
{
    std::string dir = Dir(which);
    return dir == Dir(FILE_DIR_SYS) ? std::string() : dir;
}

struct EnvRow {
    const char *key;
    std::string (*value)();
};

// Keys must be in capitals, because VERSION_EnvironmentValue converts the requested key to
// capitals and then compares it exactly. Each value is worked out anew on every request.
const EnvRow kEnvironment[] = {
    {"OS", VERSION_ThisHostName},
    {"ID", [] { return Dir(FILE_DIR_INSTANCE_ID); }},
    {"SYS", [] { return Dir(FILE_DIR_SYS); }},
    {"TMP", [] { return Dir(FILE_DIR_TMP); }},
    {"WORKING", [] { return Dir(FILE_DIR_WORKING); }},
    {"HELP", [] { return Dir(FILE_DIR_HELP); }},
    {"HELPIDX",
     [] {
         // Only a return of 0 counts as found; otherwise the value is empty and path is not read.
         char path[FILE_PATH_MAX];
         return FILE_ResolvePathIn(path, "help.kv7", Dir(FILE_DIR_HELP).c_str()) == 0 ? std::string(path)
                                                                                     : std::string();
     }},
    {"HOME", [] { return Dir(FILE_DIR_HOME); }},
    {"CONFIG", [] { return Dir(FILE_DIR_CONFIG); }},
    {"EXE", [] { return Dir(FILE_DIR_EXE); }},
    {"STARTUP", [] { return Dir(FILE_DIR_STARTUP); }},
    // The AutoSTOre file is kept by the store commands alone.
    {"AUTOSTORE", [] { return std::string(); }},
    {"UAD", [] { return Dir(FILE_DIR_UAD); }},
    // Library versions the host reports as packed numbers; this host
    // reports none.
    {"LIBC", [] { return PackedVersion(0); }},
    {"QT", [] { return PackedVersion(0); }},
    {"SYSFCC", [] { return DiffersFromSys(FILE_DIR_SYSFCC); }},
    {"SYSFCCCPU", [] { return DiffersFromSys(FILE_DIR_SYSFCCCPU); }},
    {"COREFCC", [] { return Dir(FILE_DIR_COREFCC); }},
};

// ---- Host names -------------------------------------------------------------

std::string WindowsName(uint32_t major, uint32_t minor, bool workstation, uint32_t build)
{
    switch (major) {
    case 5:
        if (minor <= 2)
            return std::string("Windows ") + (minor == 0 ? "2000" : minor == 1 ? "XP" : "2003");
        break;
    case 6: {
        static constexpr const char *kNames[4][2] = {{"Vista", "Server 2008"},
                                                     {"7", "Server 2008 R2"},
                                                     {"8", "Server 2012"},
                                                     {"8.1", "Server 2012 R2"}};
        // The test keeps the index inside the table. Version 6.1 reads row 1: "Windows 7" for a
        // workstation, "Windows Server 2008 R2" otherwise.
        if (minor <= 3)
            return std::string("Windows ") + kNames[minor][workstation ? 0 : 1];
        break;
    }
    case 10:
        // For version 10 the build number appears only for a workstation; servers share one name.
        return workstation ? Printf("Windows %u.%u.%u", major, minor, build) : "Windows Server 2016";
    default:
        if (major < 5)
            return Printf("Windows NT %u.%u", major, minor);
        break;
    }
    return Printf("Windows [Version %u.%u.%u]", major, minor, build);
}

} // namespace

// The result is never null: an unknown source, or a stored record that fails VERINFO_IsValid,
// gives the program's own record. Comparisons with the own record then find no difference, so
// callers need no test for a missing device record.
const VersionInfo *VERSION_Record(int source)
{
    InitRecords();
    const VersionInfo *r = source == VERSION_SRC_FCC ? &g_fcc : source == VERSION_SRC_FCCCPU ? &g_fcccpu : Own();
    return VERINFO_IsValid(r) ? r : Own();
}

void VERSION_SetFccRecord(const VersionInfo *record, const char *fileName)
{
    // This has to come before the copy. Otherwise the first VERSION_Record afterwards would
    // initialise the records and wipe what was just stored.
    InitRecords();
    // The record is copied, so the caller may drop its own. No conversion or check happens here; a
    // record in the wrong byte order is stored as it is.
    if (record != nullptr)
        g_fcc = *record;
    else
        VERINFO_Init(&g_fcc);
    // The cache entry belongs to the address of g_fcc and outlives its contents, so with a null
    // file name the earlier name stays tied to the new record.
    if (fileName != nullptr)
        VERINFO_SetFileInfo(&g_fcc, fileName, 0);
}

void VERSION_Startup()
{
    // Clearing the flag makes InitRecords run again, so a second start does not keep the records
    // of the earlier one.
    g_recordsInitialised = false;
    InitRecords();
    // The path starts out empty so that a call that writes no name is seen as such below.
    char path[FILE_PATH_MAX] = {};
    QBX_GetDeviceInfo(&g_fcc, path, sizeof path, nullptr, nullptr);
    // A device that names no file, or a parallel link whose name cannot be
    // the firmware directory's file, booted the system's fcc.kv7.
    if (path[0] == '\0' ||
        (QBX_Settings.transport == LinkTransport::Parallel && std::strlen(path) < Dir(FILE_DIR_SYSFCC).size()))
        FILE_SystemFilePath(path, "fcc.kv7");
    VERINFO_SetFileInfo(&g_fcc, path, 0);
    // The program's own record gets the directory of the executable, not a file name, as its
    // cached text.
    VERINFO_SetFileInfo(Own(), FILE_Directory(FILE_DIR_EXE), 0);
}

// Compares both device records with the program's own; one difference is enough. A record that is
// missing or not valid is replaced by the own one and so cannot differ, but its modified, split
// and mixed flags still count.
bool VERSION_IsAmbiguous()
{
    const VersionInfo *own = Own();
    uint32_t build = VERINFO_BuildNumber(own);
    for (const VersionInfo *r : {Fcc(), FccCpu()}) {
        if (r->modified || r->split || r->mixed)
            return true;
        // Only the low byte of the release type is compared, the part the version texts show. The
        // repository comparison is bounded because the field may lack its zero.
        if (r->baseRevision != own->baseRevision || (r->releaseType & 0xFF) != (own->releaseType & 0xFF) ||
            VERINFO_BuildNumber(r) != build || std::strncmp(r->repoUrl, own->repoUrl, sizeof r->repoUrl) != 0)
            return true;
    }
    // Each interface version is checked only against the record that it concerns here: the driver
    // version for Fcc(), the emulator interface for FccCpu().
    return Fcc()->modRailDriver != own->modRailDriver || FccCpu()->emuMciApi != own->emuMciApi;
}

// The numbers come from the program's own record, the marks from the two device records. The
// number fields are not limited as in VERINFO_FormatVersion, so the two texts can differ for
// out-of-range values.
std::string VERSION_SoftwareVersionText()
{
    const VersionInfo *own = Own();
    const VersionInfo *a = Fcc(), *b = FccCpu();
    uint32_t build = VERINFO_BuildNumber(own);
    char type = char(own->releaseType & 0xFF);
    std::string text = Printf("%c.%04i.%02i.%09u", type, int(own->releaseYear), int(own->releaseMonth), build);
    auto sameSources = [&](const VersionInfo *r) {
        return VERINFO_BuildNumber(r) == build && std::strncmp(r->repoUrl, own->repoUrl, sizeof r->repoUrl) == 0;
    };
    if (a->modified || b->modified)
        text += "M";
    if (a->split || b->split)
        text += "S";
    // Here X also stands for firmware from other sources: with program build 92037, a device
    // record of build 92030 gives the mark even if no record is flagged as mixed.
    if (a->mixed || b->mixed || !sameSources(a) || !sameSources(b))
        text += "X";
    if (a->buildDebug || b->buildDebug)
        text += "D";
    return text;
}

std::string VERSION_BuildText(bool detailed)
{
    const VersionInfo *own = Own();
    // Equal revisions print once, as "92037."; otherwise the base comes first, as in
    // "92030--92037.".
    std::string text = own->lastChangedRev == own->baseRevision
                           ? Printf("%i.", int(own->lastChangedRev))
                           : Printf("%i--%i.", int(own->baseRevision), int(own->lastChangedRev));
    if (!VERSION_IsAmbiguous())
        return text;
    // Picks the record to blame, FccCpu() before Fcc(). It stays null when the ambiguity has
    // another cause, such as a flag or a different repository, and the short note is then used
    // even in the detailed text.
    const VersionInfo *other = nullptr;
    if (FccCpu()->lastChangedRev != own->lastChangedRev)
        other = FccCpu();
    else if (Fcc()->lastChangedRev != own->lastChangedRev)
        other = Fcc();
    if (!detailed || other == nullptr)
        return text + " (ambiguous)";
    std::string file = VERINFO_GetFileInfo(other, nullptr);
    // Higher or lower is said of the named file, relative to the program. The file name is cut at
    // 64 characters.
    return text + Printf(" (ambiguous: %.64s has a %s build number!)", FILE_BaseName(file.c_str()),
                         other->lastChangedRev > own->lastChangedRev ? "higher" : "lower");
}

std::string VERSION_ReleaseTextWithBits()
{
    return VERINFO_ReleaseText(Own()) + Printf(" (%i-bit)", VERSION_BITS);
}

// The match has to use up the whole of field, so trailing characters rule a row out. An unknown
// name gives the same empty text as a field without a value; callers cannot tell them apart.
std::string VERSION_FieldValue(const VersionInfo *record, const char *field, bool forced)
{
    for (const FieldRow &row : kFields)
        if (const int n = STR_MatchAbbreviated(field, row.name, '.'); n > 0 && field[n] == '\0')
            return row.value(record, forced);
    return {};
}

std::string VERSION_EnvironmentValue(const char *key)
{
    // Capitals make the key independent of case, but unlike field names it cannot be abbreviated.
    std::string upper;
    for (const char *p = key; *p != '\0'; ++p)
        upper += STR_UpperChar(*p);
    for (const EnvRow &row : kEnvironment)
        if (upper == row.key)
            return row.value();
    return {};
}

// The kind selects the system family; the version numbers matter only for kinds 1 and 2. An
// unknown kind gives an empty text.
std::string VERSION_HostName(uint32_t kind, uint32_t major, uint32_t minor, uint32_t productType, uint32_t build)
{
    switch (kind) {
    case 1:
        if (major == 4 && minor == 0)
            return "Windows 95";
        if (major == 4 && minor == 10)
            return "Windows 98";
        if (major == 4 && minor == 90)
            return "Windows ME";
        return "Windows 9x";
    // A product type of 1 means a workstation; other values choose the server names.
    case 2: return WindowsName(major, minor, productType == 1, build);
    case 16: return "Linux";
    case 17: return "Linux (x64)";
    case 24: return "PowerPC Linux ";
    case 32: return "Sun Solaris";
    case 48: return "HP-UX";
    case 64: return "Mac OS X";
    case 65: return "Mac OS X (x64)";
    default: return {};
    }
}

std::string VERSION_ThisHostName()
{
    // Words 0, 1, 2, 6 and 8 are used, so the array needs all nine. Starting from zero, a word
    // that is not filled in reads as 0, and kind 0 gives an empty name.
    uint32_t w[9] = {};
    OS_GetHostInfo(w, 9);
    return VERSION_HostName(w[0], w[1], w[2], w[6], w[8]);
}

// Paths up to VERSION_CONFIG_MAX characters come back unchanged. Longer ones lose the end of their
// directory, while the file name is kept whole, so the result has no fixed upper length: 39
// directory characters and a 10-character name give 39 + 5 + 10 = 54.
std::string VERSION_ShortConfig(const std::string &path, char sep)
{
    if (path.size() <= VERSION_CONFIG_MAX)
        return path;
    // Without a separator the whole path counts as the name and the directory part is empty.
    size_t cut = path.rfind(sep);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut);
    // The line keeps within 44 characters plus the file name (the dots and
    // the separator take five); one more when the cut falls on a separator.
    size_t keep = 44 - 5;
    if (keep < dir.size() && dir[keep] == sep)
        ++keep;
    if (keep > dir.size())
        keep = dir.size();
    return dir.substr(0, keep) + "...." + sep + name;
}

// Only a backslash as separator asks for a change: "c:/kv7/sys" becomes "C:\kv7\sys". With another
// separator the path is returned as it is.
std::string VERSION_WindowDirectory(const std::string &path, char sep)
{
    if (sep != '\\')
        return path;
    std::string out = path;
    if (out.size() >= 2 && out[1] == ':' && out[0] >= 'a' && out[0] <= 'z')
        out[0] = char(out[0] - 'a' + 'A');
    for (char &c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// Position gives each text its meaning: text 0 is printed last, text 1 is not printed, and from 2
// on a whole line alternates with a "name   value" pair.
std::string VERSION_HostReportLines(const uint8_t *data, size_t size)
{
    if (size > VERSION_HOST_REPLY_MAX)
        size = VERSION_HOST_REPLY_MAX;
    // The texts, each read only within the reply (the last may lack its zero).
    std::vector<std::string> texts;
    for (size_t i = 0; i < size;) {
        size_t n = 0;
        while (i + n < size && data[i + n] != 0)
            ++n;
        // Empty texts are stored too; dropping one would shift those behind it and swap lines with
        // pairs.
        texts.emplace_back(reinterpret_cast<const char *>(data + i), n);
        i += n + 1;
    }
    std::string out;
    for (size_t i = 2; i < texts.size(); i += 2) {
        if (!texts[i].empty())
            out += texts[i] + "\n";
        // With an odd number of texts the last line has no partner, and reading texts[i + 1] would
        // run past the end.
        if (i + 1 == texts.size())
            break;
        const std::string &odd = texts[i + 1];
        // The first run of three spaces divides name from value. A text without one, or with
        // either side empty, is left out.
        size_t at = odd.find("   ");
        if (at == std::string::npos)
            continue;
        std::string name = odd.substr(0, at);
        std::string value = odd.substr(at + 3);
        if (!name.empty() && !value.empty())
            out += Printf("   %-13s %s\n", name.c_str(), value.c_str());
    }
    if (!texts.empty() && !texts[0].empty())
        out += texts[0] + "\n";
    return out;
}

// An empty result means there is nothing to list, and AddLines then adds no line.
std::string VERSION_RecordLine(const VersionInfo *record, const char *name)
{
    if (name == nullptr || name[0] == '\0' || !VERINFO_IsValid(record))
        return {};
    const char *month = record->buildMonth >= 1 && record->buildMonth <= 12 ? DATE_MonthAbbrev(int(record->buildMonth))
                                                                            : "   ";
    std::string fitted = name;
    // The name column is exactly 30 wide: longer names keep 27 characters and three dots, shorter
    // ones are filled with spaces.
    if (fitted.size() > 30)
        fitted = fitted.substr(0, 27) + "...";
    fitted.resize(30, ' ');
    // The masks bound damaged dates, so the day has at most three digits (511) and the year at
    // most four (8191).
    return Printf("%6s %2i %04i   %s (%s)\n", month, int(record->buildDay & 0x1FF), int(record->buildYear & 0x1FFF),
                  fitted.c_str(), VERINFO_FormatVersion(record).c_str());
}

namespace {

// Passes on one line per newline-separated piece. A final newline adds no empty line, but an empty
// line in the middle is kept.
void AddLines(const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        WIN_TextListAddLine(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

// The host's report comes first, then the one-line record. The detailed form adds the listed
// fields, asked for without forced so that unset ones come back empty and are skipped.
void PrintSoftware(bool detailed)
{
    uint8_t reply[VERSION_HOST_REPLY_MAX];
    size_t got = HOST_Ask(0, 14, nullptr, 0, reply, sizeof reply);
    AddLines(VERSION_HostReportLines(reply, got));
    AddLines(VERSION_RecordLine(Own(), "Sightdesk"));
    if (!detailed)
        return;
    for (size_t i = 0; i < kListedFields; ++i) {
        std::string value = kFields[i].value(Own(), false);
        if (!value.empty())
            AddLines(Printf("   %-15s: %s\n", kFields[i].name, value.c_str()));
    }
}

// Hands the device description to AddLines, which splits it into lines; the text is the same for
// both hardware reports.
void PrintHardware(bool)
{
    AddLines(QBX_DescribeDevice());
}

} // namespace

void VERSION_PrintSoftware()
{
    PrintSoftware(false);
}

void VERSION_PrintSoftwareDetailed()
{
    PrintSoftware(true);
}

void VERSION_PrintHardware()
{
    PrintHardware(false);
}

void VERSION_PrintHardwareDetailed()
{
    PrintHardware(true);
}
