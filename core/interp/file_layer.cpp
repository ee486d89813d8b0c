// The file layer's requests to the file system driver: directories, open,
// close and file information. Streams are the host's handles; the block cache
// is not kept yet, so a stream is only good for opening and closing.
#include "core/interp/file.h"

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/str.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Directories {
    std::string working;
    std::string system;
    std::string temp;
    std::string config;
    std::string startup;
    char separator = '/';
};

Directories g_dirs;
uint32_t g_lastError = 0;
std::vector<FileHandle> g_transient;

struct FileErrorKey {
    uint32_t code;
    const char *key;
};

// The message key of each file error bit.
constexpr FileErrorKey kErrorKeys[] = {
    {1, "#FILE_ERREOF"},     {2, "#FILE_ERRLOCKED"},   {4, "#FILE_ERRACCESS"},
    {8, "#FILE_ERRPHYSICAL"}, {16, "##FILE_ERRSYNTAX"}, {32, "#FILE_ERRNFD"},
    {64, "#FILE_ERREXIST"},  {128, "#FILE_ERRISDIR"},  {256, "#FILE_ERRISFILE"},
    {512, "#FILE_ERRTOMANY"}, {1024, "#FILE_ERRTOLARGE"}, {2048, "#FILE_ERRNOSPACE"},
    {4096, "#FILE_ERRMODE"}, {16384, "#FILE_ERRTIM"},
};

const char *ErrorKey(uint32_t code)
{
    for (const auto &e : kErrorKeys)
        if (e.code == code)
            return e.key;
    return "#FILE_ERRPHYSICAL";
}

// Composes {length, row 3, code, payload} and sends it; returns the reply.
uint8_t *SendFileRequest(uint8_t code, const uint8_t *payload, size_t length)
{
    HOST_Send(FILE_DRIVER_ROW, code, payload, length);
    return HOST_GetReplyBuffer();
}

// The error word of a reply; a reply without data counts as error 8.
uint32_t ReplyError(const uint8_t *reply)
{
    return HOST_GetU16(reply) < 2 ? 8 : HOST_GetU16(reply + 2);
}

// Records an error and aborts the command when the caller's mask asks for it.
void FileError(uint32_t code, uint32_t flags)
{
    g_lastError = code;
    if ((code & flags & FILE_ABORT_MASK) != 0)
        ERR_Abort(ErrorKey(code));
}

// A directory request: {u16 length, u16 error, text from +4}; "" when the
// host has none.
std::string AskDirectory(uint8_t code)
{
    const uint8_t *reply = SendFileRequest(code, nullptr, 0);
    uint16_t length = HOST_GetU16(reply);
    if (length <= 2)
        return {};
    const char *text = reinterpret_cast<const char *>(reply + 4);
    return std::string(text, STR_LengthBounded(text, length - 2));
}

// Sends a request whose payload is a head of a few bytes and then a path with
// its terminator. The reply, or null after the error was recorded (and the
// command aborted when the caller's mask asks for it).
const uint8_t *SendPathRequest(uint8_t code, const uint8_t *head, size_t headLength,
                               const char *path, uint32_t flags)
{
    size_t pathLength = std::strlen(path) + 1;
    if (pathLength > FILE_PATH_MAX) {
        FileError(16, flags);
        return nullptr;
    }
    uint8_t payload[8 + FILE_PATH_MAX];
    if (headLength != 0)
        std::memcpy(payload, head, headLength);
    std::memcpy(payload + headLength, path, pathLength);
    const uint8_t *reply = SendFileRequest(code, payload, headLength + pathLength);
    if (uint32_t error = ReplyError(reply); error != 0) {
        FileError(error, flags);
        return nullptr;
    }
    return reply;
}

} // namespace

void FILE_InitLayer()
{
    const uint8_t *info = SendFileRequest(FILE_REQ_INFO_DRIVER, nullptr, 0);
    if (HOST_GetU16(info) > 65 && info[2 + 65] != 0)
        g_dirs.separator = char(info[2 + 65]);
    g_dirs.working = AskDirectory(FILE_REQ_WORKING_DIR);
    g_dirs.system = AskDirectory(FILE_REQ_SYSTEM_DIR);
    if (g_dirs.system.empty())
        g_dirs.system = g_dirs.working;
    g_dirs.temp = AskDirectory(FILE_REQ_TEMP_DIR);
    if (g_dirs.temp.empty())
        g_dirs.temp = g_dirs.working;
    std::string both = AskDirectory(FILE_REQ_CONFIG_AND_STARTUP);
    size_t comma = both.find(',');
    g_dirs.config = both.substr(0, comma);
    g_dirs.startup = comma == std::string::npos ? std::string() : both.substr(comma + 1);
}

int FILE_ResolvePath(char *out, const char *path)
{
    std::string full;
    if (path[0] == '/' || path[0] == g_dirs.separator || g_dirs.working.empty())
        full = path;
    else
        full = g_dirs.working + g_dirs.separator + path;
    if (full.size() >= FILE_PATH_MAX) {
        out[0] = '\0';
        return 1;
    }
    STR_CopyBounded(out, full.c_str(), FILE_PATH_MAX);
    return 0;
}

int FILE_ResolveSystemFile(char *out, const char *name)
{
    std::string full = g_dirs.system.empty() ? std::string(name) : g_dirs.system + g_dirs.separator + name;
    if (full.size() >= FILE_PATH_MAX) {
        out[0] = '\0';
        return 1;
    }
    STR_CopyBounded(out, full.c_str(), FILE_PATH_MAX);
    return 0;
}

const char *FILE_TempDirectory()
{
    return g_dirs.temp.c_str();
}

const char *FILE_StartupScript()
{
    return g_dirs.startup.c_str();
}

uint32_t FILE_LastError()
{
    return g_lastError;
}

FileHandle FILE_Open(const char *path, uint32_t flags)
{
    uint8_t mode[2];
    HOST_PutU16(mode, uint16_t((flags | FILE_READ) >> 16));
    const uint8_t *reply = SendPathRequest(FILE_REQ_OPEN, mode, sizeof mode, path, flags);
    if (reply == nullptr)
        return -1;
    FileHandle handle = HOST_GetU16(reply) >= 6 ? FileHandle(HOST_GetU32(reply + 4)) : 0;
    if (flags & FILE_TRANSIENT)
        g_transient.push_back(handle);
    return handle;
}

int FILE_Close(FileHandle stream)
{
    if (stream == -1 || stream == 0)
        return -1;
    std::erase(g_transient, stream);
    uint8_t payload[6];
    HOST_PutU16(payload, uint16_t(FILE_QUICK >> 16));
    HOST_PutU32(payload + 2, uint32_t(stream));
    const uint8_t *reply = SendFileRequest(FILE_REQ_CLOSE, payload, sizeof payload);
    uint32_t error = ReplyError(reply);
    if (error != 0) {
        g_lastError = error;
        return -1;
    }
    return 0;
}

void FILE_CloseTransient()
{
    while (!g_transient.empty())
        FILE_Close(g_transient.back());
}

int64_t FILE_GetInfo(const char *path, uint32_t flags)
{
    const uint8_t *reply = SendPathRequest(FILE_REQ_INFORMATION, nullptr, 0, path, flags);
    if (reply == nullptr)
        return -1;
    return HOST_GetU16(reply) >= 6 ? int64_t(HOST_GetU32(reply + 4)) : 0;
}
