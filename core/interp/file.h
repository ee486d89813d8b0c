// FILE_: the core file layer and path resolution. Every file operation is a
// request to the "file system" driver (row 3).
#pragma once

#include <cstddef>
#include <cstdint>

// Driver row of the file system.
constexpr uint8_t FILE_DRIVER_ROW = 3;
// Capacity of a resolved path buffer.
constexpr size_t FILE_PATH_MAX = 1044;

// Open flags (the low 16 bits are the abort mask over the file error bits).
enum : uint32_t {
    FILE_ABORT_MASK = 0x0000FFFF,
    FILE_DIRECT = 0x00010000,
    FILE_TEMPORARY = 0x00020000,
    FILE_QUICK = 0x00100000,
    FILE_TRANSIENT = 0x00200000,
    FILE_SHARED = 0x00400000,
    FILE_READ = 0x01000000,
    FILE_WRITE = 0x02000000,
    FILE_CREATE = 0x04000000,
    FILE_TRUNCATE = 0x10000000,
    FILE_EXCLUSIVE = 0x20000000,
    FILE_TEXT = 0x80000000,
};

// Host file requests.
enum : uint8_t {
    FILE_REQ_INFO_DRIVER = 3,
    FILE_REQ_OPEN = 24,
    FILE_REQ_CLOSE = 25,
    FILE_REQ_WORKING_DIR = 48,
    FILE_REQ_SYSTEM_DIR = 49,
    FILE_REQ_TEMP_DIR = 50,
    FILE_REQ_CONFIG_AND_STARTUP = 59,
    FILE_REQ_INFORMATION = 66,
};

// A stream handle; -1 = none.
using FileHandle = intptr_t;

// Asks the host for its conventions and directories (start-up).
void FILE_InitLayer();
// Opens a file; the stream, or -1 (aborting when the error is in the mask).
FileHandle FILE_Open(const char *path, uint32_t flags);
// Closes a stream: 0, or -1.
int FILE_Close(FileHandle stream);
// Closes every stream opened as transient.
void FILE_CloseTransient();
// The attribute word of a file (bit 0 = directory), or -1.
int64_t FILE_GetInfo(const char *path, uint32_t flags);
// Resolves a path against the current directory into out (FILE_PATH_MAX
// bytes); 0 on success, else the failing position (never 0).
int FILE_ResolvePath(char *out, const char *path);
// Resolves a system file in the system directory.
int FILE_ResolveSystemFile(char *out, const char *name);
// The temporary directory.
const char *FILE_TempDirectory();
// The start-up script named on the host command line ("" = none).
const char *FILE_StartupScript();
// The last file error code (0 = none).
uint32_t FILE_LastError();
