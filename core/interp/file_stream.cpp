// Streams and their block cache. A stream keeps a window onto one cached
// 16 KiB block (its cursor); reads, writes and line reads walk the window and
// fill the next block when it runs out. Each set of the cache has two ways,
// replaced least recently used; only the current block can be dirty, and it
// is written back when another block is needed or at close. Direct streams
// have no cache: every read and write is a block request of its own at the
// stream's position.
#include "core/interp/file.h"
#include "core/interp/file_internal.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/str.h"

#include <cstring>
#include <memory>
#include <new>

uint8_t *FileTransferPointer = nullptr;

namespace {

constexpr int64_t kBlockMask = int64_t(FILE_BLOCK_SIZE) - 1;
constexpr uint32_t kDirty = 0x100;
constexpr uint32_t kBlockErrorBits = 0xF8FF;
constexpr uint32_t kNoHandle = 0xFFFFFFFF;
constexpr uint32_t kLiveMagic = 0x44628F43;
// The status of a request the host does not know.
constexpr uint32_t kUnknownRequest = 0xFFFF;
// Cache flags keep these bits of the open flags.
constexpr uint32_t kCacheFlagBits = 0x030F0000;
// Tries at a free temporary name before giving up.
constexpr int kTempNameTries = 100;

struct CacheBlock {
    uint32_t flags = 0;     // error bits (0xF8FF), kDirty, upper half of the file flags
    int64_t position = -1;  // file position of the block, -1 when empty
    uint32_t stamp = 0;     // least-recently-used stamp, 0 when empty
    uint8_t *data = nullptr; // FILE_BLOCK_SIZE bytes in the cache's data area
};

struct FileCache {
    uint32_t flags = 0;         // open flags & kCacheFlagBits, kDirty
    int64_t hostPosition = 0;   // the host's file pointer, -1 unknown
    int64_t hostEnd = 0;        // the file's size on the host side
    uint32_t pendingError = 0;  // first unreported block transfer error
    uint32_t hostHandle = kNoHandle;
    int64_t size = 0;           // logical size
    uint64_t modTime = 0;
    uint32_t setCount = 0;      // 0 in direct mode
    CacheBlock *current = nullptr;
    char name[FILE_PATH_MAX] = {};
    std::unique_ptr<CacheBlock[]> blocks;
    // The blocks' bytes, apart from their records: an open touches only the
    // records, and the memory of a block that is never filled is never
    // touched (a cache of 128 blocks is 2 MiB).
    std::unique_ptr<uint8_t[]> data;
};

} // namespace

struct FileStream {
    FileStream *next = nullptr;
    FileStream *prev = nullptr;
    uint32_t flags = 0;
    int64_t blockBase = 0;   // a multiple of the block size
    int32_t blockOffset = 0; // used while no window is set
    FileCache cache;
    // The window onto the current block: all null when none is set.
    CacheBlock *window = nullptr;
    uint8_t *start = nullptr;
    uint8_t *cursor = nullptr;
    uint8_t *end = nullptr;
    uint32_t magic = 0;
    int64_t directPosition = 0; // the position of a direct stream
};

namespace {

FileStream *g_streams = nullptr; // newest first
bool g_transientExists = false;
uint32_t g_fillCounter = 0;
uint32_t g_tempCounter = 0;
FileStatistics g_stats;

// Points the driver at data for the duration of one block request.
struct TransferGuard {
    explicit TransferGuard(uint8_t *data) { FileTransferPointer = data; }
    ~TransferGuard() { FileTransferPointer = nullptr; }
    TransferGuard(const TransferGuard &) = delete;
    TransferGuard &operator=(const TransferGuard &) = delete;
};

// The live stream of a handle: it must be on the open-stream list. Any other
// handle is error 8 named "undefined", aborting on every code.
FileStream &Live(FileHandle handle)
{
    for (FileStream *s = g_streams; s != nullptr; s = s->next)
        if (reinterpret_cast<FileHandle>(s) == handle && s->magic == kLiveMagic)
            return *s;
    FILE_SetError(FILE_ERR_PHYSICAL, FILE_ABORT_MASK, "undefined");
    ERR_Abort(FILE_ErrorKey(FILE_ERR_PHYSICAL)); // not reached: the mask aborts
}

bool IsDirect(const FileStream &s)
{
    return (s.flags & FILE_DIRECT) != 0;
}

int64_t Position(const FileStream &s)
{
    if (IsDirect(s))
        return s.directPosition;
    return s.window ? s.blockBase + (s.cursor - s.start) : s.blockBase + s.blockOffset;
}

void ClearWindow(FileStream &s)
{
    if (s.window) {
        s.blockOffset = int32_t(s.cursor - s.start);
        s.window = nullptr;
        s.start = s.cursor = s.end = nullptr;
    }
}

void SetPending(FileCache &c, uint32_t error)
{
    if (c.pendingError == 0)
        c.pendingError = error;
}

// Writes the block request header {handle, position, count} at p.
void PutBlockHeader(uint8_t *p, const FileCache &c, int64_t position, uint32_t count)
{
    HOST_PutU32(p, c.hostHandle);
    uint64_t pos = position == c.hostPosition ? UINT64_MAX : uint64_t(position);
    HOST_PutU32(p + 4, uint32_t(pos));
    HOST_PutU32(p + 8, uint32_t(pos >> 32));
    HOST_PutU32(p + 12, count);
}

// Reads count bytes at position into data; the number read, or -(error).
int64_t TransferIn(FileCache &c, int64_t position, uint8_t *data, uint32_t count)
{
    if (c.hostHandle == kNoHandle)
        return -int64_t(FILE_ERR_NOT_FOUND);
    uint8_t payload[16];
    PutBlockHeader(payload, c, position, count);
    const uint8_t *reply;
    {
        TransferGuard guard(data);
        reply = FILE_SendRequest(FILE_REQ_READ_BLOCK, payload, sizeof payload);
    }
    uint32_t error = FILE_ReplyError(reply);
    if (error != 0) {
        c.hostPosition = -1;
        return -int64_t(error);
    }
    uint32_t got = HOST_GetU16(reply) - 2u;
    if (got > count)
        got = count;
    c.hostPosition = position + got;
    return got;
}

// Writes count bytes of data at position; 0, or the error code. The length
// word counts the data as if it followed the header.
uint32_t TransferOut(FileCache &c, int64_t position, const uint8_t *data, uint32_t count)
{
    if (c.hostHandle == kNoHandle)
        return FILE_ERR_NOT_FOUND;
    uint8_t *request = HOST_GetRequestBuffer();
    HOST_PutU16(request, uint16_t(2 + 16 + (count <= FILE_BLOCK_SIZE ? count : 0)));
    request[2] = FILE_DRIVER_ROW;
    request[3] = FILE_REQ_WRITE_BLOCK;
    PutBlockHeader(request + 4, c, position, count);
    {
        TransferGuard guard(const_cast<uint8_t *>(data));
        HOST_SendRequest(nullptr);
    }
    uint32_t error = FILE_ReplyError(HOST_GetReplyBuffer());
    if (error != 0) {
        c.hostPosition = -1;
        return error;
    }
    c.hostPosition = position + count;
    return 0;
}

// Writes the current block back when it is dirty.
void WriteBack(FileStream &s)
{
    FileCache &c = s.cache;
    CacheBlock *b = c.current;
    if (b == nullptr || (b->flags & kDirty) == 0)
        return;
    if (b->position > c.hostEnd)
        return; // nothing below it has reached the host yet: it stays dirty
    int64_t left = c.size - b->position;
    uint32_t count = uint32_t(left < int64_t(FILE_BLOCK_SIZE) ? (left > 0 ? left : 0) : FILE_BLOCK_SIZE);
    b->flags &= ~kDirty;
    c.flags &= ~kDirty;
    if (count == 0)
        return;
    g_stats.bytesWritten += count;
    if (uint32_t error = TransferOut(c, b->position, b->data, count); error != 0) {
        SetPending(c, error);
        return;
    }
    if (b->position + count > c.hostEnd)
        c.hostEnd = b->position + count;
}

// Finds or loads the block holding base; a block that will be written whole
// is not read first.
CacheBlock *TakeBlock(FileStream &s, int64_t base, bool skipRead)
{
    FileCache &c = s.cache;
    if (c.current && c.current->position == base) {
        ++g_stats.cacheHits;
        return c.current;
    }
    uint32_t set = uint32_t(base / int64_t(FILE_BLOCK_SIZE)) & (c.setCount - 1);
    CacheBlock *ways = &c.blocks[2 * size_t(set)];
    for (int w = 0; w < 2; ++w)
        if (ways[w].position == base) {
            ++g_stats.cacheHits;
            return &ways[w];
        }
    CacheBlock *victim = int32_t(ways[1].stamp) < int32_t(ways[0].stamp) ? &ways[1] : &ways[0];
    victim->position = base;
    victim->flags = s.flags & 0xFFFF0000u & ~kBlockErrorBits;
    victim->flags &= ~kDirty;
    if (base < c.size && !skipRead) {
        int64_t left = c.size - base;
        uint32_t count = uint32_t(left < int64_t(FILE_BLOCK_SIZE) ? left : FILE_BLOCK_SIZE);
        ++g_stats.blockReads;
        g_stats.bytesRead += FILE_BLOCK_SIZE;
        int64_t got = TransferIn(c, base, victim->data, count);
        if (got < 0) {
            SetPending(c, uint32_t(-got));
        } else if (got < count) {
            // The file is shorter on the host than we know: what is missing
            // reads as zeros rather than as another block's bytes.
            std::memset(victim->data + got, 0, count - size_t(got));
            c.hostPosition = -1;
        }
    }
    return victim;
}

// Makes the block of the stream's position current and sets the window.
// 1 when bytes follow the position, 0 at the size, -1 after reporting.
int Fill(FileStream &s, bool forWrite, bool skipRead = false)
{
    if (IsDirect(s)) {
        FILE_SetError(FILE_ERR_PHYSICAL, s.flags, s.cache.name);
        return -1;
    }
    FileCache &c = s.cache;
    WriteBack(s);
    int64_t pos = Position(s);
    s.blockBase = pos & ~kBlockMask;
    s.blockOffset = int32_t(pos & kBlockMask);
    s.window = nullptr;
    s.start = s.cursor = s.end = nullptr;

    CacheBlock *b = TakeBlock(s, s.blockBase, skipRead);
    // Stamp 0 marks an empty way, so a fill never takes it.
    if (++g_fillCounter == 0)
        ++g_fillCounter;
    b->stamp = g_fillCounter;
    c.current = b;
    if (forWrite) {
        b->flags |= kDirty;
        c.flags |= kDirty;
    }
    if (pos > c.size) {
        FILE_SetError(FILE_ERR_EOF, s.flags, c.name);
        return -1;
    }
    if (c.pendingError != 0) {
        b->flags |= c.pendingError & kBlockErrorBits;
        c.pendingError = 0;
    }
    if ((b->flags & kBlockErrorBits) != 0) {
        FILE_SetError(b->flags & kBlockErrorBits, s.flags, c.name);
        return -1;
    }
    s.window = b;
    s.start = b->data;
    s.cursor = b->data + s.blockOffset;
    bool full = s.blockBase + int64_t(FILE_BLOCK_SIZE) <= c.size;
    s.end = b->data + (full ? FILE_BLOCK_SIZE : size_t(c.size & kBlockMask));
    return pos < c.size ? 1 : 0;
}

// One direct request at the stream's position: the count moved, -1 after
// reporting.
int64_t DirectPiece(FileStream &s, uint8_t *data, uint32_t count, bool write)
{
    FileCache &c = s.cache;
    if (write) {
        g_stats.bytesWritten += count;
        if (uint32_t error = TransferOut(c, s.directPosition, data, count); error != 0) {
            FILE_SetError(error, s.flags, c.name);
            return -1;
        }
        s.directPosition += count;
        if (s.directPosition > c.size)
            c.size = s.directPosition;
        return count;
    }
    g_stats.bytesRead += count;
    int64_t got = TransferIn(c, s.directPosition, data, count);
    if (got == -int64_t(FILE_ERR_EOF))
        return 0;
    if (got < 0) {
        FILE_SetError(uint32_t(-got), s.flags, c.name);
        return -1;
    }
    s.directPosition += got;
    return got;
}

// A direct read or write at the stream's position. Reads go in requests of
// at most kDirectReadPiece: a reply's 16-bit length word counts what was
// read, so 65533 bytes at most; 60 KiB keeps whole pages. A write hands the
// driver its bytes by pointer, so it goes in pieces of up to
// kDirectWritePiece.
constexpr int64_t kDirectReadPiece = 60 * 1024;
constexpr int64_t kDirectWritePiece = int64_t(1) << 30;

int64_t DirectTransfer(FileStream &s, uint8_t *data, int64_t n, bool write)
{
    const int64_t piece = write ? kDirectWritePiece : kDirectReadPiece;
    int64_t done = 0;
    while (done < n) {
        uint32_t count = n - done > piece ? uint32_t(piece) : uint32_t(n - done);
        int64_t got = DirectPiece(s, data + done, count, write);
        if (got < 0)
            return -1;
        done += got;
        if (got < count)
            break;
    }
    return done;
}

// The line-end character of a stream and whether a CR before it is dropped.
char StreamLineEnd(const FileStream &s)
{
    return (s.flags & FILE_TEXT) ? FILE_TextLineEnd() : '\n';
}

bool DropsCR(const FileStream &s)
{
    if ((s.flags & FILE_TEXT) == 0)
        return false;
    FileLineEnd kind = FILE_LineEndKind();
    return kind == FILE_EOL_LF || kind == FILE_EOL_CRLF;
}

bool SkipsLFAfterCR(const FileStream &s)
{
    return (s.flags & FILE_TEXT) != 0 && FILE_LineEndKind() == FILE_EOL_CR_FIRST;
}

// The next byte without consuming it: 0..255, -2 at the end, -1 on error.
int PeekByte(FileStream &s)
{
    if (IsDirect(s)) {
        uint8_t byte;
        int64_t got = DirectTransfer(s, &byte, 1, false);
        if (got <= 0)
            return got == 0 ? -2 : -1;
        --s.directPosition;
        return byte;
    }
    if (s.window == nullptr || s.cursor == s.end) {
        int r = Fill(s, false);
        if (r <= 0)
            return r == 0 ? -2 : -1;
    }
    return *s.cursor;
}

void SkipByte(FileStream &s)
{
    if (IsDirect(s))
        ++s.directPosition;
    else
        ++s.cursor;
}

// Reads the byte at pos (moving there): 0..255, -2 at the end, -1 on error.
int ByteAt(FileStream &s, int64_t pos)
{
    FILE_Seek64(reinterpret_cast<FileHandle>(&s), pos);
    return PeekByte(s);
}

void Unlink(FileStream *s)
{
    if (s->prev)
        s->prev->next = s->next;
    else
        g_streams = s->next;
    if (s->next)
        s->next->prev = s->prev;
    s->magic = 0;
}

// The set count for a stream opened with flags on a file of size bytes.
uint32_t ChooseSets(uint32_t flags, int64_t size)
{
    if (flags & FILE_DIRECT)
        return 0;
    if (flags & FILE_TEMPORARY)
        return FILE_TEMP_SETS;
    if (flags & (FILE_TRUNCATE | FILE_WRITE))
        return FILE_MAX_SETS;
    int64_t blocks = (size + kBlockMask) / int64_t(FILE_BLOCK_SIZE);
    uint32_t sets = 1;
    while (sets < FILE_MAX_SETS && int64_t(sets) < blocks)
        sets <<= 1;
    return sets;
}

// Opens with extra mode bits for the host only (the temporary attribute).
FileHandle OpenResolved(const char *resolved, uint32_t flags, uint32_t hostBits)
{
    uint32_t mode = flags | FILE_READ | hostBits;
    if (flags & FILE_TRUNCATE)
        mode |= FILE_QUICK;
    uint8_t head[2];
    HOST_PutU16(head, uint16_t(mode >> 16));
    const uint8_t *reply = FILE_SendPathRequest(FILE_REQ_OPEN, head, sizeof head, resolved, flags);
    if (reply == nullptr)
        return -1;
    uint16_t length = HOST_GetU16(reply);
    uint32_t handle = length >= 6 ? HOST_GetU32(reply + 4) : kNoHandle;
    int64_t size = 0;
    uint64_t time = 0;
    if (length >= 22 && (flags & FILE_TRUNCATE) == 0) {
        size = int64_t(uint64_t(HOST_GetU32(reply + 8)) | uint64_t(HOST_GetU32(reply + 12)) << 32);
        time = uint64_t(HOST_GetU32(reply + 16)) | uint64_t(HOST_GetU32(reply + 20)) << 32;
    }

    uint32_t sets = ChooseSets(flags, size);
    auto *s = new (std::nothrow) FileStream;
    if (s != nullptr && sets != 0) {
        const size_t count = 2 * size_t(sets);
        s->cache.blocks.reset(new (std::nothrow) CacheBlock[count]);
        s->cache.data.reset(new (std::nothrow) uint8_t[count * FILE_BLOCK_SIZE]);
        if (s->cache.blocks && s->cache.data)
            for (size_t i = 0; i < count; ++i)
                s->cache.blocks[i].data = s->cache.data.get() + i * FILE_BLOCK_SIZE;
        if (!s->cache.blocks || !s->cache.data) {
            delete s;
            s = nullptr;
        }
    }
    if (s == nullptr) {
        uint8_t payload[6];
        HOST_PutU16(payload, uint16_t((flags | FILE_QUICK) >> 16));
        HOST_PutU32(payload + 2, handle);
        FILE_SendRequest(FILE_REQ_CLOSE, payload, sizeof payload);
        FILE_SetError(FILE_ERR_NO_SPACE, FILE_ABORT_MASK, resolved);
        return -1;
    }
    FileCache &c = s->cache;
    c.flags = flags & kCacheFlagBits;
    c.hostHandle = handle;
    c.size = c.hostEnd = size;
    c.modTime = time;
    c.setCount = sets;
    STR_CopyBounded(c.name, resolved, sizeof c.name);
    s->flags = flags;
    s->next = g_streams;
    if (g_streams)
        g_streams->prev = s;
    g_streams = s;
    if (flags & FILE_TRANSIENT)
        g_transientExists = true;
    s->magic = kLiveMagic;
    return reinterpret_cast<FileHandle>(s);
}

// Writes the line end of the stream.
int64_t WriteLineEnd(FileHandle stream, const FileStream &s)
{
    bool crlf = (s.flags & FILE_TEXT) != 0 &&
                (FILE_LineEndKind() == FILE_EOL_CRLF || FILE_LineEndKind() == FILE_EOL_CR_FIRST);
    if ((s.flags & FILE_TEXT) != 0 && FILE_LineEndKind() == FILE_EOL_CR)
        return FILE_Write(stream, "\r", 1);
    return crlf ? FILE_Write(stream, "\r\n", 2) : FILE_Write(stream, "\n", 1);
}

} // namespace

// ---- Opening and closing ------------------------------------------------------

void FILE_ResetStreams()
{
    // Streams of an earlier run (tests start the core again) are freed; a
    // stale handle is refused by the registry, never followed.
    while (g_streams) {
        FileStream *s = g_streams;
        Unlink(s);
        delete s;
    }
    g_transientExists = false;
}

FileHandle FILE_OpenIn(const char *path, uint32_t flags, const char *base)
{
    char resolved[FILE_PATH_MAX];
    if (FILE_ResolvePathIn(resolved, path, base) != 0) {
        FILE_SetError(FILE_ERR_SYNTAX, flags, path);
        return -1;
    }
    return OpenResolved(resolved, flags, 0);
}

FileHandle FILE_Open(const char *path, uint32_t flags)
{
    return FILE_OpenIn(path, flags, FILE_Directory(FILE_DIR_WORKING));
}

FileHandle FILE_OpenTempFile(char *nameOut, uint32_t flags)
{
    // A new name each try, created exclusively (and private by the host's
    // temporary attribute), so that nobody can plant a file under a name we
    // are about to use.
    for (int tries = 0;; ++tries) {
        char name[FILE_PATH_MAX];
        char resolved[FILE_PATH_MAX];
        FILE_MakeTempName(name);
        if (FILE_ResolveInTempDir(resolved, name) != 0) {
            if (nameOut)
                STR_CopyBounded(nameOut, name, FILE_PATH_MAX);
            FILE_SetError(FILE_ERR_SYNTAX, flags, name);
            return -1;
        }
        if (nameOut)
            STR_CopyBounded(nameOut, resolved, FILE_PATH_MAX);
        uint32_t exclusive = (flags & ~FILE_ERR_EXISTS) | FILE_CREATE | FILE_EXCLUSIVE;
        FileHandle f = OpenResolved(resolved, exclusive, uint32_t(0x0002) << 16);
        if (f != -1 || FILE_LastError() != FILE_ERR_EXISTS || tries + 1 >= kTempNameTries) {
            if (f == -1 && FILE_LastError() == FILE_ERR_EXISTS)
                FILE_ReportError(flags, resolved);
            return f;
        }
    }
}

int FILE_Close(FileHandle stream)
{
    if (stream == 0 || stream == -1)
        return -1;
    FileStream &s = Live(stream);
    std::unique_ptr<FileStream> owner(&s);
    FileCache &c = s.cache;
    if (!IsDirect(s)) {
        ClearWindow(s);
        WriteBack(s);
    }
    uint8_t payload[6];
    HOST_PutU16(payload, uint16_t((s.flags | FILE_QUICK) >> 16));
    HOST_PutU32(payload + 2, c.hostHandle);
    if (uint32_t error = FILE_ReplyError(FILE_SendRequest(FILE_REQ_CLOSE, payload, sizeof payload)); error != 0)
        SetPending(c, error);
    if (c.pendingError == 0) {
        c.hostPosition = -1;
        if (s.flags & FILE_TEMPORARY)
            FILE_SendPathRequest(FILE_REQ_REMOVE, nullptr, 0, c.name, 0);
    }
    Unlink(&s);
    uint32_t pending = c.pendingError;
    uint32_t flags = s.flags;
    char name[FILE_PATH_MAX];
    STR_CopyBounded(name, c.name, sizeof name);
    owner.reset();
    if (pending != 0) {
        FILE_SetError(pending, flags, name);
        return -1;
    }
    return 0;
}

void FILE_CloseTransient()
{
    while (g_transientExists) {
        FileStream *s = g_streams;
        while (s && (s->flags & FILE_TRANSIENT) == 0)
            s = s->next;
        if (s == nullptr) {
            g_transientExists = false;
            break;
        }
        s->flags &= ~FILE_ABORT_MASK;
        if (FILE_Close(reinterpret_cast<FileHandle>(s)) != 0)
            FILE_ShowErrorWithName();
    }
}

// ---- Reading and writing ------------------------------------------------------

int64_t FILE_Read(FileHandle stream, void *buffer, int64_t n)
{
    FileStream &s = Live(stream);
    auto *out = static_cast<uint8_t *>(buffer);
    if (IsDirect(s))
        return DirectTransfer(s, out, n, false);
    int64_t done = 0;
    while (done < n) {
        if (s.window == nullptr || s.cursor == s.end) {
            int r = Fill(s, false);
            if (r < 0)
                return -1;
            if (r == 0)
                break;
        }
        int64_t k = s.end - s.cursor;
        if (k > n - done)
            k = n - done;
        std::memcpy(out + done, s.cursor, size_t(k));
        s.cursor += k;
        done += k;
    }
    return done;
}

int64_t FILE_CopyDirect(FileHandle from, FileHandle to, int64_t n, bool *toFailed)
{
    FileStream &in = Live(from);
    FileStream &out = Live(to);
    *toFailed = false;
    if (!IsDirect(in) || !IsDirect(out) || n < 0 || n > int64_t(UINT32_MAX)) {
        FILE_SetError(FILE_ERR_PHYSICAL, in.flags, in.cache.name);
        return -1;
    }
    if (n == 0)
        return 0;
    FileCache &ic = in.cache, &oc = out.cache;
    uint8_t payload[28];
    HOST_PutU32(payload, ic.hostHandle);
    HOST_PutU32(payload + 4, uint32_t(uint64_t(in.directPosition)));
    HOST_PutU32(payload + 8, uint32_t(uint64_t(in.directPosition) >> 32));
    HOST_PutU32(payload + 12, oc.hostHandle);
    HOST_PutU32(payload + 16, uint32_t(uint64_t(out.directPosition)));
    HOST_PutU32(payload + 20, uint32_t(uint64_t(out.directPosition) >> 32));
    HOST_PutU32(payload + 24, uint32_t(n));
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_COPY_RANGE, payload, sizeof payload);
    const uint32_t error = FILE_ReplyError(reply);
    if (error == kUnknownRequest) {
        // A host without the request: the bytes come through the core.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(n)]);
        const int64_t got = FILE_Read(from, buffer.get(), n);
        if (got <= 0)
            return got;
        if (FILE_Write(to, buffer.get(), got) != got) {
            *toFailed = true;
            return -1;
        }
        return got;
    }
    // The host copied at positions of its own choosing: its file pointers
    // are not where the next block request would find them.
    ic.hostPosition = -1;
    oc.hostPosition = -1;
    if (error != 0) {
        *toFailed = HOST_GetU16(reply) >= 3 && reply[4] == 1;
        FileStream &failed = *toFailed ? out : in;
        FILE_SetError(error, failed.flags, failed.cache.name);
        return -1;
    }
    const int64_t got = HOST_GetU16(reply) >= 6 ? int64_t(HOST_GetU32(reply + 4)) : 0;
    if (got > n) {
        FILE_SetError(FILE_ERR_PHYSICAL, out.flags, oc.name);
        *toFailed = true;
        return -1;
    }
    g_stats.bytesRead += uint64_t(got);
    g_stats.bytesWritten += uint64_t(got);
    in.directPosition += got;
    out.directPosition += got;
    if (out.directPosition > oc.size)
        oc.size = out.directPosition;
    return got;
}

int FILE_GetByte(FileHandle stream)
{
    FileStream &s = Live(stream);
    int b = PeekByte(s);
    if (b < 0)
        return -1;
    SkipByte(s);
    return b;
}

int64_t FILE_PeekBlock(FileHandle stream, const uint8_t **out, int64_t n)
{
    FileStream &s = Live(stream);
    if (s.window == nullptr || s.cursor == s.end) {
        int r = Fill(s, false);
        if (r <= 0)
            return r;
    }
    int64_t k = s.end - s.cursor;
    if (k > n)
        k = n;
    *out = s.cursor;
    s.cursor += k;
    return k;
}

int64_t FILE_Write(FileHandle stream, const void *bytes, int64_t n)
{
    FileStream &s = Live(stream);
    const auto *in = static_cast<const uint8_t *>(bytes);
    if (IsDirect(s))
        return DirectTransfer(s, const_cast<uint8_t *>(in), n, true);
    FileCache &c = s.cache;
    int64_t done = 0;
    while (done < n) {
        if (s.window != nullptr && s.cursor - s.start < int64_t(FILE_BLOCK_SIZE)) {
            s.window->flags |= kDirty;
            c.flags |= kDirty;
        } else {
            // A block that this write covers whole need not be read first.
            int64_t pos = Position(s);
            bool whole = (pos & kBlockMask) == 0 && n - done >= int64_t(FILE_BLOCK_SIZE);
            if (s.window)
                ClearWindow(s);
            if (Fill(s, true, whole) < 0)
                return -1;
        }
        int64_t k = int64_t(FILE_BLOCK_SIZE) - (s.cursor - s.start);
        if (k > n - done)
            k = n - done;
        std::memcpy(s.cursor, in + done, size_t(k));
        s.cursor += k;
        done += k;
        if (s.cursor > s.end)
            s.end = s.cursor;
        int64_t pos = s.blockBase + (s.cursor - s.start);
        if (pos > c.size)
            c.size = pos;
    }
    return n;
}

int FILE_PutByte(FileHandle stream, int byte)
{
    uint8_t b = uint8_t(byte);
    return FILE_Write(stream, &b, 1) == 1 ? b : -1;
}

int64_t FILE_WriteLine(FileHandle stream, const char *text)
{
    return FILE_WriteBytesLine(stream, text, int64_t(std::strlen(text)));
}

int64_t FILE_WriteBytesLine(FileHandle stream, const void *bytes, int64_t n)
{
    FileStream &s = Live(stream);
    if (FILE_Write(stream, bytes, n) < 0 || WriteLineEnd(stream, s) < 0)
        return -1;
    return n;
}

int64_t FILE_ReadLine(FileHandle stream, char *buffer, int64_t n)
{
    FileStream &s = Live(stream);
    const char eol = StreamLineEnd(s);
    const bool dropCR = DropsCR(s);
    int64_t stored = 0;
    for (;;) {
        if (stored == n)
            return n; // no terminator: the rest of the line comes next
        int b = PeekByte(s);
        if (b == -1)
            return -1;
        if (b == -2) {
            buffer[stored] = '\0';
            return stored;
        }
        SkipByte(s);
        if (char(b) == eol) {
            if (dropCR && stored > 0 && buffer[stored - 1] == '\r')
                --stored;
            if (SkipsLFAfterCR(s) && PeekByte(s) == '\n')
                SkipByte(s);
            buffer[stored] = '\0';
            return stored + 1;
        }
        buffer[stored++] = char(b);
    }
}

int64_t FILE_ReadLineTrimCR(FileHandle stream, char *buffer, int64_t n)
{
    int64_t r = FILE_ReadLine(stream, buffer, n);
    if (r >= 2 && buffer[r - 2] == '\r') {
        buffer[r - 2] = '\0';
        return r - 1;
    }
    return r;
}

// ---- Positions ------------------------------------------------------------------

int64_t FILE_Seek64(FileHandle stream, int64_t position)
{
    FileStream &s = Live(stream);
    int64_t size = s.cache.size;
    if (position < 0)
        position = 0;
    if (position > size)
        position = size;
    if (IsDirect(s)) {
        s.directPosition = position;
        return position;
    }
    if (s.window && position >= s.blockBase && position - s.blockBase <= s.end - s.start &&
        position - s.blockBase < int64_t(FILE_BLOCK_SIZE)) {
        s.cursor = s.start + (position - s.blockBase);
        return position;
    }
    s.window = nullptr;
    s.start = s.cursor = s.end = nullptr;
    s.blockBase = position & ~kBlockMask;
    s.blockOffset = int32_t(position & kBlockMask);
    return position;
}

int32_t FILE_Seek(FileHandle stream, int32_t position)
{
    return int32_t(FILE_Seek64(stream, position));
}

int64_t FILE_Tell64(FileHandle stream)
{
    return Position(Live(stream));
}

int32_t FILE_Tell(FileHandle stream)
{
    return int32_t(FILE_Tell64(stream));
}

int64_t FILE_Size64(FileHandle stream)
{
    return Live(stream).cache.size;
}

uint32_t FILE_Size(FileHandle stream)
{
    return uint32_t(FILE_Size64(stream));
}

uint64_t FILE_ModTime(FileHandle stream)
{
    return Live(stream).cache.modTime;
}

uint64_t FILE_ChangeStamp(FileHandle stream)
{
    const FileCache &c = Live(stream).cache;
    uint64_t fields[5] = {uint64_t(c.hostEnd), c.modTime, 0, 0, 0};
    uint8_t payload[4];
    HOST_PutU32(payload, c.hostHandle);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_CHANGE_STAMP, payload, sizeof payload);
    if (FILE_ReplyError(reply) == 0 && HOST_GetU16(reply) >= 2 + 36) {
        auto get64 = [](const uint8_t *at) { return uint64_t(HOST_GetU32(at)) | uint64_t(HOST_GetU32(at + 4)) << 32; };
        const uint8_t *d = reply + 4;
        fields[0] = get64(d + 28);
        fields[1] = get64(d);
        fields[2] = HOST_GetU32(d + 8);
        fields[3] = get64(d + 12);
        fields[4] = get64(d + 20);
    }
    // FNV-1a over the fields' bytes.
    uint64_t h = 14695981039346656037ull;
    for (uint64_t v : fields)
        for (int i = 0; i < 8; ++i) {
            h ^= uint8_t(v >> (8 * i));
            h *= 1099511628211ull;
        }
    return h;
}

const char *FILE_StreamName(FileHandle stream)
{
    return Live(stream).cache.name;
}

const char *FILE_StreamBaseName(FileHandle stream)
{
    return FILE_BaseName(FILE_StreamName(stream));
}

char FILE_LineEndChar(FileHandle stream)
{
    return StreamLineEnd(Live(stream));
}

uint32_t FILE_CacheSets(FileHandle stream)
{
    return Live(stream).cache.setCount;
}

int64_t FILE_MoveLines64(FileHandle stream, int64_t n, int64_t *counted)
{
    FileStream &s = Live(stream);
    const char eol = StreamLineEnd(s);
    const bool crFirst = SkipsLFAfterCR(s);
    int64_t pos = Position(s);
    if (n == 0 || (n < 0 && pos == 0)) {
        if (counted)
            *counted = 0;
        return pos;
    }
    if (n > 0) {
        int64_t hits = 0;
        while (hits < n) {
            int b = PeekByte(s);
            if (b == -1)
                return -1;
            if (b == -2) {
                if (counted == nullptr) {
                    FILE_SetError(FILE_ERR_EOF, 0, s.cache.name);
                    return -1;
                }
                *counted = hits;
                return Position(s);
            }
            SkipByte(s);
            if (char(b) == eol) {
                ++hits;
                if (crFirst && PeekByte(s) == '\n')
                    SkipByte(s);
            }
        }
        if (counted)
            *counted = hits;
        return Position(s);
    }
    const int64_t want = -n;
    if (crFirst && pos > 0 && ByteAt(s, pos - 1) == '\n')
        --pos;
    int64_t found = 0;
    for (int64_t p = pos - 2; p >= 0; --p) {
        int b = ByteAt(s, p);
        if (b == -1)
            return -1;
        if (char(b) != eol)
            continue;
        if (++found == want) {
            int64_t after = p + 1;
            if (crFirst && ByteAt(s, after) == '\n')
                ++after;
            if (counted)
                *counted = -want;
            return FILE_Seek64(stream, after);
        }
    }
    // Position 0 ends the line being sought.
    ++found;
    FILE_Seek64(stream, 0);
    if (counted) {
        *counted = -found;
        return 0;
    }
    if (found == want)
        return 0;
    FILE_SetError(FILE_ERR_EOF, 0, s.cache.name);
    return -1;
}

int FILE_EndHere(FileHandle stream)
{
    FileStream &s = Live(stream);
    FileCache &c = s.cache;
    const int64_t at = Position(s);
    if (at >= c.size)
        return 0;
    if (!IsDirect(s)) {
        // What lies below the new end reaches the host before the host cuts
        // the file; a block wholly behind it is never written.
        ClearWindow(s);
        WriteBack(s);
        if (c.current != nullptr && c.current->position >= at)
            c.current->flags &= ~kDirty;
    }
    c.size = at;
    uint8_t payload[12];
    HOST_PutU32(payload, c.hostHandle);
    HOST_PutU32(payload + 4, uint32_t(uint64_t(at)));
    HOST_PutU32(payload + 8, uint32_t(uint64_t(at) >> 32));
    uint32_t error = FILE_ReplyError(FILE_SendRequest(FILE_REQ_SET_LENGTH, payload, sizeof payload));
    if (error == kUnknownRequest)
        error = FILE_ERR_PHYSICAL;
    if (error != 0) {
        FILE_SetError(error, s.flags, c.name);
        return -1;
    }
    if (c.hostEnd > at)
        c.hostEnd = at;
    return 0;
}

int32_t FILE_MoveLines(FileHandle stream, int32_t n, int32_t *counted)
{
    int64_t c = 0;
    int64_t r = FILE_MoveLines64(stream, n, counted ? &c : nullptr);
    if (counted)
        *counted = int32_t(c);
    return int32_t(r);
}

int FILE_Reload(FileHandle stream)
{
    FileStream &s = Live(stream);
    FileCache &c = s.cache;
    s.window = nullptr;
    s.start = s.cursor = s.end = nullptr;
    for (uint32_t i = 0; i < 2 * c.setCount; ++i) {
        c.blocks[i].position = -1;
        c.blocks[i].stamp = 0;
        c.blocks[i].flags = 0;
    }
    c.current = nullptr;
    c.flags &= ~kDirty;
    char name[FILE_PATH_MAX];
    STR_CopyBounded(name, c.name, sizeof name);
    int64_t r = FILE_GetInfo(name, s.flags);
    if (r == -1)
        return -1;
    c.size = c.hostEnd = int64_t(FILE_LastInfo().size);
    c.modTime = FILE_LastInfo().time;
    c.hostPosition = -1;
    return 1;
}

int FILE_HasChanged(FileHandle stream)
{
    FileStream &s = Live(stream);
    char name[FILE_PATH_MAX];
    STR_CopyBounded(name, s.cache.name, sizeof name);
    if (FILE_GetInfo(name, 0) == -1)
        return -1;
    const FileInfo &info = FILE_LastInfo();
    return int64_t(info.size) != s.cache.hostEnd || info.time != s.cache.modTime ? 1 : 0;
}

// ---- Temporary names and statistics ---------------------------------------------

void FILE_MakeTempName(char *buffer)
{
    // The host reports no process number, so the microsecond clock at the
    // first name stands for it; the exclusive create keeps names unique.
    static const uint32_t process = uint32_t(HOST_GetMicroseconds()) & 0xFFFF;
    size_t n = STR_CopyBounded(buffer, FILE_Directory(FILE_DIR_INSTANCE_ID), 1035);
    if (n > 1034)
        n = 1034;
    n += size_t(CONV_FiveDigits(buffer + n, process));
    n += size_t(CONV_FiveDigits(buffer + n, ++g_tempCounter));
    buffer[n] = '\0';
}

const FileStatistics &FILE_Statistics()
{
    return g_stats;
}
