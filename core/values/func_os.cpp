// The OS functions: files and directories through the core file layer, the
// system directories, the host's environment and facts through the
// operating-system driver, and the directory scan of OS.FIRSTFILE and
// OS.NEXTFILE. Problems give the empty, FALSE or 0 result; nothing here
// raises.
#include "core/values/func.h"

#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/interp/str.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Args = const ParValue *const *;

// The first argument of each HOST_Ask call here; the codes below it are the second argument and
// select the service.
constexpr uint8_t kOsRow = 0;
constexpr uint8_t kOsIdentify = 3;
constexpr uint8_t kOsEnvironment = 11;
constexpr uint8_t kOsHostAddress = 12;
constexpr uint8_t kOsNodeName = 16;
constexpr uint8_t kOsVersion = 18;
constexpr uint8_t kOsProcessId = 19;
constexpr uint8_t kOsScreen = 20;
// Host interface versions below this have no environment service.
constexpr int kEnvironmentVersion = 20;

void PutText(ParValue *r, const char *text) { STR_CopyBounded(r->s, text, PAR_VALUE_SIZE); }

// A separator of 0 means that the host adds none to the slash. Without that test the terminating
// zero of a text would count as a separator.
bool IsSeparator(char c) { return c == '/' || (FILE_Conventions().separator != 0 && c == FILE_Conventions().separator); }

// The file facts of a path, or false when the host cannot describe it.
bool Info(const char *path, FileInfo *info)
{
    // An empty path is refused before the host is asked. On failure the caller's record stays
    // unset, so it may be read only after a true result.
    if (*path == '\0' || FILE_GetInfo(path, 0) < 0)
        return false;
    *info = FILE_LastInfo();
    return true;
}

// The facts of a plain file (not a directory).
bool FileFacts(const char *path, FileInfo *info) { return Info(path, info) && !(info->attributes & 1); }

void FnDir(ParValue *r, Args a)
{
    FileInfo info;
    // Bit 0 of the attributes marks a directory. The test stands behind Info so that an unset
    // record is not read.
    r->i = Info(a[0]->s, &info) && (info.attributes & 1) ? 1 : 0;
}

void FnFile(ParValue *r, Args a)
{
    FileInfo info;
    r->i = FileFacts(a[0]->s, &info) ? 1 : 0;
}

void FnFileSize(ParValue *r, Args a)
{
    FileInfo info;
    // A missing file, a directory and an empty file all give 0; a script that must tell them apart
    // has to ask OS.FILE first.
    r->i = FileFacts(a[0]->s, &info) ? int64_t(info.size) : 0;
}

void FnFileUnixTime(ParValue *r, Args a)
{
    FileInfo info;
    r->i = FileFacts(a[0]->s, &info) ? int64_t(info.time) : 0;
}

void FnFileTime(ParValue *r, Args a)
{
    FileInfo info;
    r->s[0] = '\0';
    if (FileFacts(a[0]->s, &info))
        std::snprintf(r->s, PAR_VALUE_SIZE, "%02d:%02d:%02d", info.hour % 100, info.minute % 100, info.second % 100);
}

void FnFileDate(ParValue *r, Args a)
{
    FileInfo info;
    r->s[0] = '\0';
    // The bound is the size of the source field, not of the result.
    if (FileFacts(a[0]->s, &info))
        STR_CopyBounded(r->s, info.dateText, sizeof info.dateText);
}

void FnFileDate2(ParValue *r, Args a)
{
    FileInfo info;
    r->s[0] = '\0';
    // A year below 1900 is taken as counted from 1900: 124 becomes 2024, while 2024 stays as it
    // is. Month and day are padded, so 7 March reads 2024/03/07.
    if (FileFacts(a[0]->s, &info))
        std::snprintf(r->s, PAR_VALUE_SIZE, "%d/%02d/%02d", info.year < 1900 ? info.year + 1900 : info.year,
                      info.month % 100, info.day % 100);
}

// The path resolved against the current directory ("" when it fails).
std::string Resolved(const char *path)
{
    char out[FILE_PATH_MAX];
    // The path buffer is used only when the resolver returns 0. Callers see every failure as an
    // empty string and need no separate error code.
    if (*path == '\0' || FILE_ResolvePathChecked(out, path) != 0)
        return "";
    return out;
}

// FILE_BaseName is handed the text of a temporary string. That string lives until the end of the
// full expression, so the copy in PutText must stay in this same statement.
void FnFileName(ParValue *r, Args a) { PutText(r, FILE_BaseName(Resolved(a[0]->s).c_str())); }

void FnFilePath(ParValue *r, Args a)
{
    char dir[FILE_PATH_MAX];
    // The null buffer with size 0 stands for the name part, which is not wanted here.
    FILE_SplitPath(Resolved(a[0]->s).c_str(), dir, sizeof dir, nullptr, 0);
    PutText(r, dir);
}

void FnFileExtension(ParValue *r, Args a)
{
    // Works on the argument as written, without resolving it, so the current directory plays no
    // part. A name without an extension gives the empty text.
    const char *dot = FILE_FindExtension(a[0]->s);
    PutText(r, dot != nullptr ? dot : "");
}

// Leading blanks skipped; from the third character on, a separator after a
// separator is dropped (a leading pair stays; a one-character path has
// nothing to drop); then resolved.
std::string AbsolutePath(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0')
        return "";
    std::string path;
    // Each character is compared with its neighbour in the source text, not in the built path, so
    // a run of any length shrinks to one separator. "//srv//a" becomes "//srv/a", and "///a"
    // becomes "//a" because the third slash is the first that may be dropped.
    for (size_t i = 0; text[i] != '\0'; ++i)
        if (!(i >= 2 && IsSeparator(text[i]) && IsSeparator(text[i - 1])))
            path += text[i];
    return Resolved(path.c_str());
}

void FnAbsPath(ParValue *r, Args a) { PutText(r, AbsolutePath(a[0]->s).c_str()); }

void FnRealPath(ParValue *r, Args a)
{
    const std::string path = AbsolutePath(a[0]->s);
    FileInfo info;
    r->s[0] = '\0';
    // Unlike OS.FILE.ABSPATH, this gives a text only for a path the host can describe.
    if (path.empty() || !Info(path.c_str(), &info))
        return;
    char buffer[FILE_PATH_MAX];
    STR_CopyBounded(buffer, path.c_str(), sizeof buffer);
    // While checking, links are not followed and the absolute path itself is the result.
    if (!PAR_Checking()) {
        FILE_ResolveLink(buffer, 1);
        const size_t n = std::strlen(buffer);
        // Resolving a link can lose the separator at the end of a directory path. It is put back
        // in the form the caller's path had, provided the result lacks one and the buffer has room
        // for it and the terminator.
        if ((info.attributes & 1) && IsSeparator(path.back()) && n > 0 && !IsSeparator(buffer[n - 1]) &&
            n + 1 < sizeof buffer) {
            buffer[n] = path.back();
            buffer[n + 1] = '\0';
        }
    }
    PutText(r, buffer);
}

void FnLink(ParValue *r, Args a)
{
    char buffer[FILE_PATH_MAX];
    STR_CopyBounded(buffer, Resolved(a[0]->s).c_str(), sizeof buffer);
    // FILE_ResolveLink works in place on the buffer. There is no query for the file first, so what
    // could be resolved as a path is returned even when nothing exists there.
    if (!PAR_Checking() && buffer[0] != '\0')
        FILE_ResolveLink(buffer, 0);
    PutText(r, buffer);
}

void FnAccess(ParValue *r, Args a)
{
    struct Bit {
        char letter;
        uint8_t bit;
    };
    // Letters 'a' and 's' share one bit, so either asks for the same check.
    static const Bit kBits[] = {{'x', 1}, {'w', 2}, {'r', 4}, {'d', 8}, {'k', 16}, {'c', 32}, {'a', 64}, {'s', 64}};
    uint8_t mode = 0;
    // The letters may come in any order and either case, and repeats change nothing: "RW" gives 4
    // | 2 = 6. Letters not in the table are ignored, and an empty text leaves the mode at 0.
    for (const char *m = a[1]->s; *m != '\0'; ++m) {
        const char c = (*m >= 'A' && *m <= 'Z') ? char(*m - 'A' + 'a') : *m;
        for (const Bit &b : kBits)
            if (b.letter == c)
                mode |= b.bit;
    }
    // Only an answer of exactly 1 counts as granted; any other value gives FALSE, as does an empty
    // path.
    r->i = a[0]->s[0] != '\0' && FILE_CheckAccess(a[0]->s, mode, 0) == 1 ? 1 : 0;
}

void FnTmpFile(ParValue *r, Args)
{
    r->s[0] = '\0';
    // No temporary name is made while checking.
    if (PAR_Checking())
        return;
    char name[FILE_PATH_MAX];
    char path[FILE_PATH_MAX];
    FILE_MakeTempName(name);
    // The generated name is bare and has to be placed in the temporary directory; if that fails,
    // the result stays empty.
    if (FILE_ResolveInTempDirChecked(path, name) == 0)
        PutText(r, path);
}

// ---- the directory scan -------------------------------------------------------

bool g_scanActive = false;

// The next entry of the active scan into result; closes the scan at its end.
void NextEntry(ParValue *r)
{
    r->s[0] = '\0';
    // Without a running scan the answer is the empty text, which is also how the end of a scan
    // looks to the script.
    if (!g_scanActive)
        return;
    uint8_t buffer[2048];
    uint32_t bytes = 0;
    // One entry is requested per call, so the file layer keeps the position between calls.
    const int count = FILE_FindNext(&bytes, buffer, 1, sizeof buffer);
    // Fewer than 3 bytes cannot hold the two leading bytes and one character of a name. The end
    // and a failure are treated alike: the scan is closed, and later calls stop at the test above.
    if (count < 1 || bytes < 3) {
        FUNC_CloseFileScan();
        return;
    }
    // {u8 length, u8 attributes, name}; a first byte below 32 puts the
    // name one byte later.
    const size_t at = buffer[0] < 32 ? 2 : 1;
    // The entry need not bring its own terminator. When it fills the whole buffer, the last byte
    // is given up for it.
    buffer[bytes < sizeof buffer ? bytes : sizeof buffer - 1] = 0;
    if (at < bytes)
        STR_CopyBounded(r->s, reinterpret_cast<const char *>(buffer + at), PAR_VALUE_SIZE);
}

void FnFirstFile(ParValue *r, Args a)
{
    r->s[0] = '\0';
    if (PAR_Checking())
        return;
    // There is one scan for the whole program, so a new one ends the old one. This happens before
    // the path is examined: after a failed OS.FIRSTFILE, OS.NEXTFILE gives the empty text and does
    // not continue the earlier scan.
    FUNC_CloseFileScan();
    const std::string path = Resolved(a[0]->s);
    if (path.empty())
        return;
    char dir[FILE_PATH_MAX];
    char pattern[FILE_PATH_MAX];
    // The last part of the path serves as the search pattern and the rest as the directory to
    // search.
    FILE_SplitPath(path.c_str(), dir, sizeof dir, pattern, sizeof pattern);
    // No abort mask: a failing scan gives the empty text.
    if (FILE_FindFirst(dir, pattern, 0) != 1)
        return;
    // Set only after a successful start, so that FUNC_CloseFileScan calls FILE_FindClose only for
    // a scan that was opened.
    g_scanActive = true;
    NextEntry(r);
}

void FnNextFile(ParValue *r, Args)
{
    r->s[0] = '\0';
    if (!PAR_Checking())
        NextEntry(r);
}

// ---- directories, host facts ---------------------------------------------------

template <FileDirectory D> void FnDirectory(ParValue *r, Args) { PutText(r, FILE_Directory(D)); }

void FnExeDir(ParValue *r, Args)
{
    char dir[FILE_PATH_MAX];
    // The stored value is the path of the executable itself, which OS.PEF returns whole; here the
    // file name is cut off.
    FILE_SplitPath(FILE_Directory(FILE_DIR_EXE), dir, sizeof dir, nullptr, 0);
    PutText(r, dir);
}

void FnScriptDir(ParValue *r, Args)
{
    char dir[FILE_PATH_MAX];
    FILE_SplitPath(FILE_Directory(FILE_DIR_SCRIPT), dir, sizeof dir, nullptr, 0);
    PutText(r, dir);
}

void FnOsName(ParValue *r, Args)
{
    if (PAR_Checking())
        return;
    static const char *const kNames[] = {"Windows", "Linux", "Solaris", "HP-UX", "MacOSX"};
    uint8_t data[128] = {};
    // One byte less than the buffer is offered, so the last zero remains and the reported name is
    // terminated however long the reply is.
    HOST_Ask(kOsRow, kOsIdentify, nullptr, 0, data, sizeof data - 1);
    const char *reported = reinterpret_cast<const char *>(data + 3);
    // Set first and replaced only by a match.
    PutText(r, "unknown");
    // The names are all shorter than 60 characters, so the comparison includes the terminator and
    // a longer name such as "Linux2" does not match "Linux".
    for (const char *name : kNames)
        if (std::strncmp(reported, name, 60) == 0)
            PutText(r, name);
}

void FnEnv(ParValue *r, Args a)
{
    r->s[0] = '\0';
    // A host without the service is told apart from a variable that has no value: the first gives
    // "ND", the second the empty text.
    if (MAIN_HostVersion < kEnvironmentVersion) {
        PutText(r, "ND");
        return;
    }
    const size_t n = std::strlen(a[0]->s);
    if (n == 0)
        return;
    char data[PAR_VALUE_SIZE] = {};
    // The length includes the terminator of the name. The reply may use all but one byte of the
    // buffer, which leaves a place for the zero written at got.
    const size_t got = HOST_Ask(kOsRow, kOsEnvironment, reinterpret_cast<const uint8_t *>(a[0]->s), n + 1,
                                reinterpret_cast<uint8_t *>(data), sizeof data - 1);
    data[got] = '\0';
    PutText(r, data);
}

void FnOsVersion(ParValue *r, Args a)
{
    r->i = 0;
    const int64_t n = a[0]->i;
    if (n < 0 || n > 9)
        return;
    uint8_t data[64] = {};
    const size_t got = HOST_Ask(kOsRow, kOsVersion, nullptr, 0, data, sizeof data);
    // Numbers 0 to 7 pick single bytes of the reply, and 8 picks the 32-bit word at bytes 8 to 11,
    // which needs a reply of at least 12 bytes. A part that the reply does not reach leaves the 0
    // set above.
    if (n < 8 && size_t(n) < got)
        r->i = data[n];
    else if (n == 8 && got >= 12)
        r->i = HOST_GetU32(data + 8);
}

// A reply shorter than four bytes gives 0, so callers cannot tell a missing answer from a true 0.
uint32_t AskWord(uint8_t code)
{
    uint8_t data[16] = {};
    return HOST_Ask(kOsRow, code, nullptr, 0, data, sizeof data) >= 4 ? HOST_GetU32(data) : 0;
}

void FnTimer(ParValue *r, Args) { r->i = OS_GetTicks(); }
void FnPid(ParValue *r, Args) { r->i = AskWord(kOsProcessId); }
void FnHostIp(ParValue *r, Args) { r->i = AskWord(kOsHostAddress); }
// Any nonzero word counts as TRUE; its value is not passed on.
void FnConfigScreen(ParValue *r, Args) { r->i = AskWord(kOsScreen) != 0 ? 1 : 0; }

// Asks without a look at the host version, unlike FnEnv. A host that returns no data gives the
// empty text.
void FnNodeName(ParValue *r, Args)
{
    char data[PAR_VALUE_SIZE] = {};
    const size_t got = HOST_Ask(kOsRow, kOsNodeName, nullptr, 0, reinterpret_cast<uint8_t *>(data), sizeof data - 1);
    data[got] = '\0';
    PutText(r, data);
}

// OS.PORTAVAILABLE.UDP / .TCP: a number outside the port range names no
// port that could be free.
template <bool Tcp>
void FnPortAvailable(ParValue *r, Args a)
{
    r->i = 0;
    const int64_t port = a[0]->i;
    // The range is tested before the cast to 16 bits, which would turn 65536 into port 0. While
    // checking, no port is probed and the result is FALSE.
    if (PAR_Checking() || port < 0 || port > 0xFFFF)
        return;
    r->i = OS_PortAvailable(uint16_t(port), Tcp) ? 1 : 0;
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint32_t B = PAR_T_BOOLEAN, H = PAR_T_HEX, I = PAR_T_INTEGER, S = PAR_T_STRING;

} // namespace

// Several names may lead to one function: the three ACCESS rows all run FnAccess, which cannot
// tell which name was used. In these rows rawTextMask sets only bit 0, for the path and not for
// the mode letters. The empty row ends the table and must stay last.
const FuncTableEntry FUNC_OsGroup[] = {
    {.flags = kListed, .name = "OS.DIR", .impl = FnDir, .resultType = B, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE", .impl = FnFile, .resultType = B, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "FILE.EXIST", .impl = FnFile, .resultType = B, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.SIZE", .impl = FnFileSize, .resultType = I, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.UnixTime", .impl = FnFileUnixTime, .resultType = I, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.TIME", .impl = FnFileTime, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.DATE", .impl = FnFileDate, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.DATE2", .impl = FnFileDate2, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.NAME", .impl = FnFileName, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.PATH", .impl = FnFilePath, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.EXTENSION", .impl = FnFileExtension, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.ABSPATH", .impl = FnAbsPath, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.REALPATH", .impl = FnRealPath, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.LINK", .impl = FnLink, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.FILE.ACCESS", .impl = FnAccess, .resultType = B, .argCount = 2, .rawTextMask = 1, .argTypes = {S, S}},
    {.flags = kListed, .name = "OS.DIR.ACCESS", .impl = FnAccess, .resultType = B, .argCount = 2, .rawTextMask = 1, .argTypes = {S, S}},
    {.flags = PAR_FN_HIDDEN, .name = "OS.ACCESS", .impl = FnAccess, .resultType = B, .argCount = 2, .rawTextMask = 1, .argTypes = {S, S}},
    {.flags = kListed, .name = "OS.TMPFILE", .impl = FnTmpFile, .resultType = S},
    {.flags = kListed, .name = "OS.FIRSTFILE", .impl = FnFirstFile, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.NEXTFILE", .impl = FnNextFile, .resultType = S},
    {.flags = kListed, .name = "OS.PWD", .impl = FnDirectory<FILE_DIR_WORKING>, .resultType = S},
    {.flags = kListed, .name = "OS.PSD", .impl = FnDirectory<FILE_DIR_SYS>, .resultType = S},
    {.flags = kListed, .name = "OS.PTD", .impl = FnDirectory<FILE_DIR_TMP>, .resultType = S},
    {.flags = kListed, .name = "OS.PHD", .impl = FnDirectory<FILE_DIR_HOME>, .resultType = S},
    {.flags = kListed, .name = "OS.PHELPD", .impl = FnDirectory<FILE_DIR_HELP>, .resultType = S},
    {.flags = kListed, .name = "OS.PCF", .impl = FnDirectory<FILE_DIR_CONFIG>, .resultType = S},
    {.flags = kListed, .name = "OS.PEF", .impl = FnDirectory<FILE_DIR_EXE>, .resultType = S},
    {.flags = kListed, .name = "OS.PED", .impl = FnExeDir, .resultType = S},
    {.flags = kListed, .name = "OS.PPF", .impl = FnDirectory<FILE_DIR_SCRIPT>, .resultType = S},
    {.flags = kListed, .name = "OS.PPD", .impl = FnScriptDir, .resultType = S},
    {.flags = kListed, .name = "OS.ID", .impl = FnDirectory<FILE_DIR_INSTANCE_ID>, .resultType = S},
    {.flags = kListed, .name = "OS.NAME", .impl = FnOsName, .resultType = S},
    {.flags = kListed, .name = "OS.VERSION", .impl = FnOsVersion, .resultType = H, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "OS.ENV", .impl = FnEnv, .resultType = S, .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "OS.TIMER", .impl = FnTimer, .resultType = I},
    {.flags = kListed, .name = "PID", .impl = FnPid, .resultType = I},
    {.flags = kListed, .name = "NODENAME", .impl = FnNodeName, .resultType = S},
    {.flags = kListed, .name = "HOSTIP", .impl = FnHostIp, .resultType = H},
    {.flags = kListed, .name = "CONFIG.SCREEN", .impl = FnConfigScreen, .resultType = B},
    {.flags = kListed, .name = "OS.PORTAVAILABLE.UDP", .impl = FnPortAvailable<false>, .resultType = B,
     .argCount = 1, .argTypes = {I}},
    {.flags = kListed, .name = "OS.PORTAVAILABLE.TCP", .impl = FnPortAvailable<true>, .resultType = B,
     .argCount = 1, .argTypes = {I}},
    {},
};

// May be called at any time and repeatedly: the flag keeps FILE_FindClose from running without an
// open scan. Both the start of a new scan and the end of the current one come through here.
void FUNC_CloseFileScan()
{
    if (g_scanActive)
        FILE_FindClose();
    g_scanActive = false;
}
