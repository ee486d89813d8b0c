// The file layer's error model and its whole-file operations: the file
// error codes with their keys and texts, the last-error record, remove,
// rename, directories, file information, access checks, link resolution and
// directory scans, each one request to the file system driver.
#include "core/interp/file.h"
#include "core/interp/file_internal.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/str.h"

#include <cstdio>
#include <cstring>

namespace {

// Carries out remove, rename, directory, information, access, link and scan operations by sending
// requests to the file system driver and decoding the replies. Typically a path is resolved
// against the current directory, packed with its terminator into a payload and sent; a nonzero
// error word in the reply goes to FILE_SetError, which fills the shared last-error record and may
// abort the command. File information and scan flags also live between calls: FILE_LastInfo
// describes the last file FILE_GetInfo succeeded on, and FILE_FindFirst stores the flags that
// later scan calls report with. Replies are decoded in place from the host's reply buffer, before
// a further request is sent.
struct FileErrorRow {
    uint32_t code;
    const char *key;
    const char *text;
};

// The message key and short text of each file error bit.
constexpr FileErrorRow kErrors[] = {
    {.code = 1, .key = "#FILE_ERREOF", .text = "eof reached"},
    {.code = 2, .key = "#FILE_ERRLOCKED", .text = "file locked"},
    {.code = 4, .key = "#FILE_ERRACCESS", .text = "no access"},
    {.code = 8, .key = "#FILE_ERRPHYSICAL", .text = "physical error"},
    {.code = 16, .key = "##FILE_ERRSYNTAX", .text = "filename wrong"},
    {.code = 32, .key = "#FILE_ERRNFD", .text = "file not found"},
    {.code = 64, .key = "#FILE_ERREXIST", .text = "file exists"},
    {.code = 128, .key = "#FILE_ERRISDIR", .text = "is directory"},
    {.code = 256, .key = "#FILE_ERRISFILE", .text = "is file"},
    {.code = 512, .key = "#FILE_ERRTOMANY", .text = "too many files open"},
    {.code = 1024, .key = "#FILE_ERRTOLARGE", .text = "file too large"},
    {.code = 2048, .key = "#FILE_ERRNOSPACE", .text = "no memoryspace"},
    {.code = 4096, .key = "#FILE_ERRMODE", .text = "wrong accessmode"},
    {.code = 16384, .key = "#FILE_ERRTIM", .text = "timestamp changed"},
};
// Fallback of ErrorRow. It shares its key with error 8, so only the text tells the two apart.
constexpr FileErrorRow kGeneralError = {.code = 0, .key = "#FILE_ERRPHYSICAL", .text = "file general malfunction"};

// Matches the low 16 bits exactly: 0x10020 finds the row of 32, while combined bits such as 3
// match no row and yield the general one. The rows are static, so their pointers stay valid.
const FileErrorRow &ErrorRow(uint32_t code)
{
    for (const auto &row : kErrors)
        if (row.code == (code & 0xFFFF))
            return row;
    return kGeneralError;
}

// The last error: code, key, text and the name it concerns.
struct LastError {
    // Zero means no error. The strings below may then still describe an earlier error, because
    // FILE_ReportError leaves them alone when the code is zero.
    uint32_t code = 0;
    char key[30] = {};
    char text[80] = {};
    char name[512] = {};
};
LastError g_error;
FileInfo g_info;

constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Two digits of a time field.
int TwoDigits(char *out, int value)
{
    // The outer modulo keeps the tens place a digit when the value has more than two: 123 is
    // written as "23".
    out[0] = char('0' + (value / 10) % 10);
    out[1] = char('0' + value % 10);
    return 2;
}

// The layer's own date text: "Mon day hh:mm:ss year".
void WriteDateText(FileInfo &info)
{
    char *p = info.dateText;
    // Months count from 0; a value outside 0 to 11 is shown as "Jan" rather than indexing past the
    // table.
    p += STR_Copy(p, kMonths[info.month >= 0 && info.month < 12 ? info.month : 0]);
    *p++ = ' ';
    // The modulo limits the day to two digits, which fit the 4 bytes with the terminator; the
    // space then overwrites that terminator. Unlike the time fields, day 7 gets no leading zero.
    p += std::snprintf(p, 4, "%d", info.day % 100);
    *p++ = ' ';
    p += TwoDigits(p, info.hour);
    *p++ = ':';
    p += TwoDigits(p, info.minute);
    *p++ = ':';
    p += TwoDigits(p, info.second);
    *p++ = ' ';
    p += std::snprintf(p, 6, "%d", info.year % 100000);
    *p = '\0';
}

// Fills the last file information from a reply of request 66.
void TakeInfo(const uint8_t *reply)
{
    uint16_t length = HOST_GetU16(reply);
    // Cleared first, so that a short reply leaves defaults instead of the previous file's size or
    // date.
    g_info = FileInfo{};
    // The length does not count its own two bytes, so a field ending before offset n needs a
    // length of n - 2: the attributes at +4 to +7 need 6, size and time up to +23 need 22.
    if (length >= 6)
        g_info.attributes = HOST_GetU32(reply + 4);
    if (length >= 22) {
        // Both 64-bit values arrive low word first: words 5 and 1 make 4294967301.
        g_info.size = uint64_t(HOST_GetU32(reply + 8)) | uint64_t(HOST_GetU32(reply + 12)) << 32;
        g_info.time = uint64_t(HOST_GetU32(reply + 16)) | uint64_t(HOST_GetU32(reply + 20)) << 32;
    }
    if (length < 25)
        return;
    g_info.hasDate = true;
    g_info.second = HOST_GetU16(reply + 24);
    g_info.minute = HOST_GetU16(reply + 26);
    g_info.hour = HOST_GetU16(reply + 28);
    g_info.day = HOST_GetU16(reply + 30);
    g_info.month = HOST_GetU16(reply + 32);
    g_info.year = HOST_GetU16(reply + 34);
    // Two-digit years are split at 51: 50 becomes 2050, 51 becomes 1951, and 100 or more is kept
    // as sent.
    if (g_info.year < 100)
        g_info.year += g_info.year < 51 ? 2000 : 1900;
    // The date text starts at +42 and stays inside the reply's length.
    size_t avail = length + 2u > 42u ? length + 2u - 42u : 0u;
    const char *text = reinterpret_cast<const char *>(reply + 42);
    // A length of 60 leaves 62 - 42 = 20 bytes for the text. The second limit reserves the last
    // byte of dateText for the terminator.
    size_t n = STR_LengthBounded(text, avail < sizeof g_info.dateText - 1 ? avail : sizeof g_info.dateText - 1);
    std::memcpy(g_info.dateText, text, n);
    g_info.dateText[n] = '\0';
    // Without a text from the driver, one is built from the numeric fields just read.
    if (n == 0)
        WriteDateText(g_info);
}

// A request with one resolved path; 1, or -1 after reporting.
int PathRequest(uint8_t code, const char *path, uint32_t flags)
{
    char resolved[FILE_PATH_MAX];
    if (!FILE_ResolveOrReport(resolved, path, flags))
        return -1;
    return FILE_SendPathRequest(code, nullptr, 0, resolved, flags) ? 1 : -1;
}

// Takes the entries of a reply of request 53 or 70 into the caller's buffer.
int TakeEntries(uint32_t *bytes, uint8_t *buffer, uint16_t bufferSize, uint32_t flags)
{
    const uint8_t *reply = HOST_GetReplyBuffer();
    *bytes = 0;
    uint32_t error = FILE_ReplyError(reply);
    if (error != 0) {
        FILE_SetError(error, flags, "directory");
        return -1;
    }
    uint16_t length = HOST_GetU16(reply);
    if (length < 4)
        return 0;
    // The length also covers the error word and the entry count, so a length of 24 means 20 bytes
    // of entries from +6.
    uint32_t n = length - 4u;
    // Entries that do not fit are not copied in part: the buffer stays untouched and *bytes stays
    // 0.
    if (n > bufferSize)
        return 0;
    std::memcpy(buffer, reply + 6, n);
    *bytes = n;
    return HOST_GetU16(reply + 4);
}

uint32_t g_scanFlags = 0;

} // namespace

// ---- Errors -----------------------------------------------------------------

const char *FILE_ErrorKey(uint32_t code)
{
    return ErrorRow(code).key;
}

const char *FILE_ErrorText(uint32_t code)
{
    return ErrorRow(code).text;
}

uint32_t FILE_LastError()
{
    return g_error.code;
}

// Points into the shared record, so the string changes when the next error is reported; copy it if
// it must last.
const char *FILE_LastErrorKey()
{
    return g_error.key;
}

const char *FILE_LastErrorText()
{
    return g_error.text;
}

const char *FILE_LastErrorName()
{
    return g_error.name;
}

// Stores the code before reporting, since FILE_ReportError works from the record. A code of 0
// clears only the code.
void FILE_SetError(uint32_t code, uint32_t flags, const char *name)
{
    g_error.code = code;
    FILE_ReportError(flags, name);
}

void FILE_ReportError(uint32_t flags, const char *name)
{
    if (g_error.code == 0)
        return;
    const FileErrorRow &row = ErrorRow(g_error.code);
    STR_CopyBounded(g_error.key, row.key, sizeof g_error.key);
    STR_CopyBounded(g_error.text, row.text, sizeof g_error.text);
    STR_CopyBounded(g_error.name, name ? name : "", sizeof g_error.name);
    // Aborts only when the error's bit is also set in the caller's flags and lies within
    // FILE_ABORT_MASK; flags of 0 therefore just record the error. The record is filled and the
    // message argument set beforehand, so both are ready when the abort is raised.
    if ((g_error.code & flags & FILE_ABORT_MASK) != 0) {
        MSG_SetArgument(g_error.name);
        ERR_Abort(g_error.key);
    }
}

void FILE_ShowErrorWithName()
{
    char text[1084];
    std::snprintf(text, sizeof text, "%s, file %s", g_error.text, g_error.name);
    ERR_ShowFatal(text);
}

// ---- Requests ---------------------------------------------------------------

const uint8_t *FILE_SendRequest(uint8_t code, const uint8_t *payload, size_t length)
{
    HOST_Send(FILE_DRIVER_ROW, code, payload, length);
    return HOST_GetReplyBuffer();
}

uint32_t FILE_ReplyError(const uint8_t *reply)
{
    return HOST_GetU16(reply) < 2 ? uint32_t(FILE_ERR_PHYSICAL) : uint32_t(HOST_GetU16(reply + 2));
}

// The head may take at most 8 bytes, the room the payload has beyond a path of full size. The path
// is sent as given, so callers resolve it first where that is wanted.
const uint8_t *FILE_SendPathRequest(uint8_t code, const uint8_t *head, size_t headLength, const char *path,
                                    uint32_t flags)
{
    size_t pathLength = std::strlen(path) + 1;
    if (pathLength > FILE_PATH_MAX) {
        FILE_SetError(FILE_ERR_SYNTAX, flags, path);
        return nullptr;
    }
    uint8_t payload[8 + FILE_PATH_MAX];
    // The guard matters because callers pass a null head with length 0, and memcpy must not be
    // given a null pointer.
    if (headLength != 0)
        std::memcpy(payload, head, headLength);
    std::memcpy(payload + headLength, path, pathLength);
    const uint8_t *reply = FILE_SendRequest(code, payload, headLength + pathLength);
    if (uint32_t error = FILE_ReplyError(reply); error != 0) {
        FILE_SetError(error, flags, path);
        return nullptr;
    }
    return reply;
}

bool FILE_ResolveOrReport(char *out, const char *path, uint32_t flags)
{
    if (FILE_ResolvePath(out, path) == 0)
        return true;
    // Names the caller's path, because FILE_ResolvePath leaves out empty when it fails.
    FILE_SetError(FILE_ERR_SYNTAX, flags, path);
    return false;
}

// ---- Whole files and directories --------------------------------------------

int FILE_Remove(const char *path, uint32_t flags)
{
    return PathRequest(FILE_REQ_REMOVE, path, flags);
}

int FILE_Rename(const char *oldPath, const char *newPath, uint32_t flags)
{
    char from[FILE_PATH_MAX], to[FILE_PATH_MAX];
    if (!FILE_ResolveOrReport(from, oldPath, flags) || !FILE_ResolveOrReport(to, newPath, flags))
        return -1;
    size_t fromLength = std::strlen(from) + 1, toLength = std::strlen(to) + 1;
    uint8_t payload[2 * FILE_PATH_MAX];
    std::memcpy(payload, from, fromLength);
    // The new path follows directly after the old one's terminator, which is the only separator:
    // "/a" and "/b" make six bytes. Each resolved path fits FILE_PATH_MAX, so the payload holds
    // both.
    std::memcpy(payload + fromLength, to, toLength);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_RENAME, payload, fromLength + toLength);
    if (uint32_t error = FILE_ReplyError(reply); error != 0) {
        // The old path is the name reported, even if the driver's complaint concerns the new one.
        FILE_SetError(error, flags, from);
        return -1;
    }
    return 1;
}

int FILE_ChangeDir(const char *path, uint32_t flags)
{
    // An empty path asks the host for its default directory.
    int result = path[0] == '\0' ? (FILE_SendPathRequest(FILE_REQ_CHANGE_DIR, nullptr, 0, "", flags) ? 1 : -1)
                                 : PathRequest(FILE_REQ_CHANGE_DIR, path, flags);
    // Runs after failure as well as success; the result was settled above and does not depend on
    // it.
    FILE_UpdateCurrentDir();
    return result;
}

int FILE_MakeDir(const char *path, uint32_t flags)
{
    return PathRequest(FILE_REQ_MAKE_DIR, path, flags);
}

int FILE_RemoveDir(const char *path, uint32_t flags)
{
    return PathRequest(FILE_REQ_REMOVE_DIR, path, flags);
}

// The 64-bit result keeps -1 distinct from attributes of 0xFFFFFFFF. On failure the stored
// information still belongs to an earlier file.
int64_t FILE_GetInfo(const char *path, uint32_t flags)
{
    char resolved[FILE_PATH_MAX];
    if (!FILE_ResolveOrReport(resolved, path, flags))
        return -1;
    const uint8_t *reply = FILE_SendPathRequest(FILE_REQ_INFORMATION, nullptr, 0, resolved, flags);
    if (reply == nullptr)
        return -1;
    TakeInfo(reply);
    return g_info.attributes;
}

const FileInfo &FILE_LastInfo()
{
    return g_info;
}

// The -1 test must come first, or the attribute bit of an earlier file would be examined. Flags of
// 0 mean a missing path gives 0 without an abort, though the last error is still set.
int FILE_IsDirectory(const char *path)
{
    return FILE_GetInfo(path, 0) != -1 && (g_info.attributes & 1) != 0 ? 1 : 0;
}

int FILE_CheckAccess(const char *path, uint8_t mode, uint32_t flags)
{
    char resolved[FILE_PATH_MAX];
    if (!FILE_ResolveOrReport(resolved, path, flags))
        return -1;
    // The mode travels as a one-byte head in front of the path.
    return FILE_SendPathRequest(FILE_REQ_ACCESS, &mode, 1, resolved, flags) ? 1 : -1;
}

// Replaces path in place, so the caller's buffer must hold FILE_PATH_MAX bytes. When 0 is returned
// the path is unchanged, and errors are recorded without an abort.
int FILE_ResolveLink(char *path, int selector)
{
    uint8_t code = selector == 0 ? FILE_REQ_RESOLVE_SHORTCUT : FILE_REQ_FINAL_PATH;
    const uint8_t *reply = FILE_SendPathRequest(code, nullptr, 0, path, 0);
    if (reply == nullptr)
        return 0;
    uint16_t length = HOST_GetU16(reply);
    if (length < 4)
        return 0;
    const char *text = reinterpret_cast<const char *>(reply + 4);
    size_t n = STR_LengthBounded(text, length - 2u);
    // Equality is refused too, because the terminator needs the last byte.
    if (n >= FILE_PATH_MAX) {
        FILE_SetError(FILE_ERR_SYNTAX, 0, path);
        return 0;
    }
    std::memcpy(path, text, n);
    path[n] = '\0';
    return 1;
}

// Directory and pattern are sent as given, without resolving, and together with both terminators
// must fit FILE_PATH_MAX. Later scan calls pass no handle or flags, so the flags are kept here for
// them.
int FILE_FindFirst(const char *directory, const char *pattern, uint32_t flags)
{
    g_scanFlags = flags;
    size_t dirLength = std::strlen(directory) + 1, patternLength = std::strlen(pattern) + 1;
    if (dirLength + patternLength > FILE_PATH_MAX) {
        FILE_SetError(FILE_ERR_SYNTAX, flags, directory);
        return -1;
    }
    uint8_t payload[FILE_PATH_MAX];
    std::memcpy(payload, directory, dirLength);
    std::memcpy(payload + dirLength, pattern, patternLength);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_FIND_FIRST, payload, dirLength + patternLength);
    if (uint32_t error = FILE_ReplyError(reply); error != 0) {
        FILE_SetError(error, flags, directory);
        return -1;
    }
    return 1;
}

// Returns the entry count from the reply and puts the size of the copied entries in *bytes; -1
// means an error or the end of the scan, which FILE_LastError tells apart.
int FILE_FindNext(uint32_t *bytes, uint8_t *buffer, uint16_t maxEntries, uint16_t bufferSize)
{
    uint8_t payload[4];
    HOST_PutU16(payload, maxEntries);
    HOST_PutU16(payload + 2, bufferSize);
    FILE_SendRequest(FILE_REQ_FIND_NEXT, payload, sizeof payload);
    int count = TakeEntries(bytes, buffer, bufferSize, g_scanFlags);
    if (count == 0 && *bytes == 0) {
        // An exhausted scan is reported as "not found" without abort.
        FILE_SetError(FILE_ERR_NOT_FOUND, 0, "directory");
        return -1;
    }
    return count;
}

int FILE_FindClose()
{
    FILE_SendRequest(FILE_REQ_FIND_CLOSE, nullptr, 0);
    return 0;
}

// Only the mode is sent; bufferSize is checked locally by TakeEntries. Errors are reported with
// the flags of the last FILE_FindFirst, or 0 if there was none.
int FILE_ReadDirectory(uint32_t *bytes, uint8_t *buffer, uint16_t mode, uint16_t bufferSize)
{
    uint8_t payload[4];
    HOST_PutU16(payload, mode);
    HOST_PutU16(payload + 2, 0);
    FILE_SendRequest(FILE_REQ_LIST_TREE, payload, sizeof payload);
    const uint8_t *reply = HOST_GetReplyBuffer();
    // The end of a listing is status 1 or 3 with count 0.
    uint32_t status = FILE_ReplyError(reply);
    // Caught before TakeEntries, which would treat these as errors and could abort under the
    // stored flags.
    if (status == 1 || status == 3) {
        *bytes = 0;
        FILE_SetError(FILE_ERR_NOT_FOUND, 0, "directory");
        return -1;
    }
    return TakeEntries(bytes, buffer, bufferSize, g_scanFlags);
}
