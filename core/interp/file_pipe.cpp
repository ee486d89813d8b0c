// Named pipes: the core's side of the pipe requests (80 to 83) with a queue
// of the data the host could not take yet. Data handed to FILE_PipeWrite is
// never dropped: what the host did not take waits in the queue and goes out,
// in order, before anything newer.
//
// Queue area: chunks one after another, each {u16 length, bytes}; a length
// of 0xFFFF marks that the next chunk starts again at offset 0. The queue is
// empty when both offsets are equal.
#include "core/interp/file.h"
#include "core/interp/file_internal.h"

#include "core/interp/host.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kWrapMark = 0xFFFF;
constexpr uint32_t kPipeHeader = 10; // handle, unused word, count
// Tries, and the pause between them, that a close gives queued data.
constexpr int kCloseTries = 50;
constexpr uint32_t kClosePauseMs = 2;

enum class SendKind { Whole, Busy, Partial, Error };
struct SendResult {
    SendKind kind;
    uint32_t taken; // bytes the host took
    uint32_t error;
};

// One write request with count bytes (0: a probe).
SendResult Send(PipeRecord *pipe, const uint8_t *bytes, uint32_t count)
{
    uint8_t payload[kPipeHeader + FILE_PIPE_PIECE];
    HOST_PutU32(payload, pipe->hostHandle);
    HOST_PutU32(payload + 4, 0xFFFFFFFF);
    HOST_PutU16(payload + 8, uint16_t(count));
    if (count != 0)
        std::memcpy(payload + kPipeHeader, bytes, count);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_PIPE_WRITE, payload, kPipeHeader + count);
    uint32_t status = FILE_ReplyError(reply);
    switch (status) {
    case 0:
        return {SendKind::Whole, count, 0};
    case FILE_PIPE_BUSY:
        return {SendKind::Busy, 0, 0};
    case FILE_PIPE_PARTIAL: {
        uint32_t taken = HOST_GetU16(reply) >= 4 ? HOST_GetU16(reply + 4) : 0;
        return {SendKind::Partial, taken < count ? taken : count, 0};
    }
    default:
        return {SendKind::Error, 0, status};
    }
}

// Stores one chunk of at most FILE_PIPE_MAX_CHUNK bytes; false when it fits.
bool QueueChunk(PipeRecord *p, const uint8_t *bytes, uint32_t count)
{
    if (uint64_t(p->writeOffset) + count + 4 > p->capacity) {
        if (p->readOffset > p->writeOffset || p->readOffset == 0)
            return true;
        HOST_PutU16(p->queue + p->writeOffset, kWrapMark);
        p->writeOffset = 0;
    }
    if (p->readOffset > p->writeOffset && uint64_t(p->writeOffset) + count + 2 >= p->readOffset)
        return true;
    HOST_PutU16(p->queue + p->writeOffset, uint16_t(count));
    std::memcpy(p->queue + p->writeOffset + 2, bytes, count);
    p->writeOffset += count + 2;
    return false;
}

bool Empty(const PipeRecord *p)
{
    return p->readOffset == p->writeOffset;
}

// The head chunk's length and data (after following a wrap mark); 0 when
// the queue is empty.
uint32_t HeadChunk(PipeRecord *p, uint8_t **data)
{
    if (!Empty(p) && HOST_GetU16(p->queue + p->readOffset) == kWrapMark)
        p->readOffset = 0;
    if (Empty(p))
        return 0;
    *data = p->queue + p->readOffset + 2;
    return HOST_GetU16(p->queue + p->readOffset);
}

// Takes k bytes off the head chunk; its rest stays at the head as a chunk.
void DropFromHead(PipeRecord *p, uint32_t k)
{
    uint32_t length = HOST_GetU16(p->queue + p->readOffset);
    if (k >= length) {
        p->readOffset += length + 2;
    } else {
        p->readOffset += k;
        HOST_PutU16(p->queue + p->readOffset, uint16_t(length - k));
    }
    if (Empty(p))
        p->readOffset = p->writeOffset = 0;
}

// Queues bytes the host did not take; -1 after reporting when there is no room.
int64_t QueueOrFail(PipeRecord *p, const uint8_t *bytes, uint32_t count)
{
    if (count != 0 && FILE_PipeQueueData(p, bytes, count)) {
        FILE_SetError(FILE_ERR_NO_SPACE, 0, "pipe");
        return -1;
    }
    return -2;
}

struct PipeDeleter {
    void operator()(PipeRecord *p) const
    {
        delete[] p->queue;
        delete p;
    }
};

} // namespace

PipeRecord *FILE_PipeOpen(const char *name, uint32_t flags, uint32_t bufferSize)
{
    uint32_t size = bufferSize != 0 ? bufferSize : FILE_PIPE_DEFAULT_BUFFER;
    size_t nameLength = std::strlen(name) + 1;
    if (nameLength > FILE_PATH_MAX) {
        FILE_SetError(FILE_ERR_SYNTAX, 0, name);
        return nullptr;
    }
    uint8_t payload[2 + FILE_PATH_MAX + 4];
    HOST_PutU16(payload, uint16_t(flags >> 16));
    std::memcpy(payload + 2, name, nameLength);
    HOST_PutU32(payload + 2 + nameLength, size < FILE_PIPE_MAX_BUFFER ? size : FILE_PIPE_MAX_BUFFER);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_PIPE_OPEN, payload, 2 + nameLength + 4);
    if (uint32_t error = FILE_ReplyError(reply); error != 0) {
        FILE_SetError(error, 0, name);
        return nullptr;
    }
    uint32_t handle = HOST_GetU16(reply) >= 6 ? HOST_GetU32(reply + 4) : 0;
    uint64_t capacity = uint64_t(size) + 256 + size / 16;
    auto *p = new (std::nothrow) PipeRecord;
    uint8_t *queue = capacity <= UINT32_MAX ? new (std::nothrow) uint8_t[capacity] : nullptr;
    if (p == nullptr || queue == nullptr) {
        delete p;
        delete[] queue;
        uint8_t close[6] = {};
        HOST_PutU32(close + 2, handle);
        FILE_SendRequest(FILE_REQ_PIPE_CLOSE, close, sizeof close);
        FILE_SetError(FILE_ERR_NO_SPACE, FILE_ABORT_MASK, name);
        return nullptr;
    }
    p->hostHandle = handle;
    p->capacity = uint32_t(capacity);
    p->queue = queue;
    return p;
}

int FILE_PipeClose(PipeRecord *pipe)
{
    if (pipe == nullptr)
        return -1;
    std::unique_ptr<PipeRecord, PipeDeleter> owner(pipe);
    // What is still queued goes out first, as far as the other end takes it.
    uint32_t undelivered = 0;
    for (int tries = 0; !Empty(pipe) && tries < kCloseTries; ++tries) {
        if (FILE_PipeWrite(pipe, nullptr, 0) == -1) {
            undelivered = FILE_LastError();
            break;
        }
        if (!Empty(pipe))
            HOST_Sleep(kClosePauseMs);
    }
    if (undelivered == 0 && !Empty(pipe))
        undelivered = FILE_ERR_LOCKED;

    uint8_t payload[6] = {};
    HOST_PutU32(payload + 2, pipe->hostHandle);
    uint32_t error = FILE_ReplyError(FILE_SendRequest(FILE_REQ_PIPE_CLOSE, payload, sizeof payload));
    if (undelivered != 0)
        error = undelivered;
    if (error != 0) {
        FILE_SetError(error, 0, "pipe");
        return -1;
    }
    return 0;
}

int FILE_PipeRead(PipeRecord *pipe, uint8_t *buffer, uint16_t maxCount)
{
    uint8_t payload[10];
    HOST_PutU32(payload, pipe->hostHandle);
    HOST_PutU32(payload + 4, 0xFFFFFFFF);
    HOST_PutU16(payload + 8, maxCount);
    const uint8_t *reply = FILE_SendRequest(FILE_REQ_PIPE_READ, payload, sizeof payload);
    if (uint32_t error = FILE_ReplyError(reply); error != 0) {
        FILE_SetError(error, 0, "pipe");
        return -1;
    }
    uint32_t n = HOST_GetU16(reply) - 2u;
    if (n > maxCount)
        n = maxCount; // the request's count is the limit, whatever the reply says
    std::memcpy(buffer, reply + 4, n);
    return int(n);
}

int64_t FILE_PipeWrite(PipeRecord *p, const uint8_t *bytes, uint32_t count)
{
    if (p->state == FILE_PIPE_STATE_BUSY) {
        SendResult probe = Send(p, nullptr, 0);
        if (probe.kind == SendKind::Error) {
            FILE_SetError(probe.error, 0, "pipe");
            return -1;
        }
        if (probe.kind == SendKind::Busy)
            return count == 0 ? -2 : QueueOrFail(p, bytes, count);
        p->state = FILE_PIPE_NORMAL;
    }

    // The queue goes first, a piece of its head chunk at a time.
    uint8_t *head = nullptr;
    while (uint32_t length = HeadChunk(p, &head)) {
        uint32_t piece = length < FILE_PIPE_PIECE ? length : FILE_PIPE_PIECE;
        SendResult r = Send(p, head, piece);
        switch (r.kind) {
        case SendKind::Whole:
            DropFromHead(p, piece);
            continue;
        case SendKind::Busy:
            p->state = FILE_PIPE_STATE_BUSY;
            return QueueOrFail(p, bytes, count);
        case SendKind::Partial:
            DropFromHead(p, r.taken);
            p->state = FILE_PIPE_STATE_PARTIAL;
            return QueueOrFail(p, bytes, count);
        case SendKind::Error:
            FILE_SetError(r.error, 0, "pipe");
            return -1;
        }
    }

    p->state = FILE_PIPE_NORMAL;
    if (count == 0)
        return 0;
    // The caller's data, in pieces the request can carry.
    for (uint32_t done = 0; done < count;) {
        uint32_t piece = count - done < FILE_PIPE_PIECE ? count - done : FILE_PIPE_PIECE;
        SendResult r = Send(p, bytes + done, piece);
        switch (r.kind) {
        case SendKind::Whole:
            done += piece;
            continue;
        case SendKind::Busy:
            p->state = FILE_PIPE_STATE_BUSY;
            return QueueOrFail(p, bytes + done, count - done);
        case SendKind::Partial:
            p->state = FILE_PIPE_STATE_PARTIAL;
            return QueueOrFail(p, bytes + done + r.taken, count - done - r.taken);
        case SendKind::Error:
            FILE_SetError(r.error, 0, "pipe");
            return -1;
        }
    }
    return count;
}

bool FILE_PipeQueueData(PipeRecord *pipe, const uint8_t *bytes, uint32_t count)
{
    // Chunks stay below the wrap mark, so a long write becomes several.
    while (count > 0) {
        uint32_t chunk = count < FILE_PIPE_MAX_CHUNK ? count : FILE_PIPE_MAX_CHUNK;
        if (QueueChunk(pipe, bytes, chunk))
            return true;
        bytes += chunk;
        count -= chunk;
    }
    return false;
}

uint32_t FILE_PipeQueuedBytes(const PipeRecord *pipe)
{
    uint32_t total = 0;
    uint32_t r = pipe->readOffset;
    while (r != pipe->writeOffset) {
        uint16_t length = HOST_GetU16(pipe->queue + r);
        if (length == kWrapMark) {
            r = 0;
            continue;
        }
        total += length;
        r += length + 2u;
    }
    return total;
}
