// What the file system driver's files share: the request view, the reply
// writers and the handlers of the directory and pipe requests.
#pragma once

#include "host/hostfw.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reply area the driver may fill: {u16 length, data}.
constexpr size_t FS_REPLY_CAPACITY = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET;
// Largest payload a request can carry in the request buffer.
constexpr size_t FS_PAYLOAD_MAX = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET - 4;

// A request's payload; every field is read through a bounds check.
struct FsRequest {
    const uint8_t *data = nullptr;
    size_t size = 0;

    bool Has(size_t offset, size_t n) const { return offset <= size && n <= size - offset; }
    uint16_t U16(size_t offset) const { return HOST_GetU16(data + offset); }
    uint32_t U32(size_t offset) const { return HOST_GetU32(data + offset); }
    uint64_t U64(size_t offset) const { return uint64_t(U32(offset)) | uint64_t(U32(offset + 4)) << 32; }
    // The zero-terminated text at offset, at most max characters; false when
    // it has no terminator inside the payload or is longer. *next is the
    // offset after its terminator.
    bool Text(size_t offset, size_t max, std::string *out, size_t *next = nullptr) const;
};

// Reply writers.
void FsReplyStatus(uint8_t *reply, uint16_t status);
// Status 0 and n data bytes from reply offset 4.
void FsReplyData(uint8_t *reply, const void *data, size_t n);
// Status 0, the text and its terminator.
void FsReplyText(uint8_t *reply, const std::string &text);
// Records the system error under label and replies its code.
void FsReplyError(uint8_t *reply, const char *label, int systemError);
// The driver's last error code.
void FsSetLastError(uint16_t code);

// Directories and listings.
void FsDirectoryText(uint8_t code, uint8_t *reply);
void FsChangeDir(const FsRequest &request, uint8_t *reply);
void FsMakeDir(const FsRequest &request, uint8_t *reply);
void FsRemoveDir(const FsRequest &request, uint8_t *reply);
void FsScanStart(const FsRequest &request, uint8_t *reply);
void FsScanEnd(uint8_t *reply);
void FsScanNext(const FsRequest &request, uint8_t *reply);
void FsListTree(const FsRequest &request, uint8_t *reply);
void FsResetDirectories();

// Named pipes.
void FsPipeOpen(const FsRequest &request, uint8_t *reply);
void FsPipeClose(const FsRequest &request, uint8_t *reply);
void FsPipeRead(const FsRequest &request, uint8_t *reply);
void FsPipeWrite(const FsRequest &request, uint8_t *reply);
void FsResetPipes();
