// Helpers shared by the file layer's files: requests to the file system
// driver and the reading of their replies.
// Sources: file_ops.cpp, file_path.cpp, file_stream.cpp.
#pragma once

#include "core/interp/file.h"

#include <cstddef>
#include <cstdint>

// Sends {row 3, code, payload}; returns the reply {u16 length, data}.
const uint8_t *FILE_SendRequest(uint8_t code, const uint8_t *payload, size_t length);
// The error word of a reply {u16 length, u16 error, ...}; a reply without
// data counts as error 8.
uint32_t FILE_ReplyError(const uint8_t *reply);
// Sends a request whose payload is a short head and then a resolved path
// with its terminator. The reply, or null after the error was reported with
// flags and the path's name.
const uint8_t *FILE_SendPathRequest(uint8_t code, const uint8_t *head, size_t headLength, const char *path,
                                    uint32_t flags);
// Resolves path against the current directory into out; on failure error 16
// is reported with flags and the given path, and false returned.
bool FILE_ResolveOrReport(char *out, const char *path, uint32_t flags);
// Empties the open-stream list's bookkeeping (start-up).
void FILE_ResetStreams();
// The line-end character that reading stops at on text streams.
char FILE_TextLineEnd();
