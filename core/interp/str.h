// STR_: string helpers. Writers put text at a buffer position and return the
// number of characters written, as a rule without a terminator.
#pragma once

#include <cstddef>

// Copies at most size - 1 characters and terminates when size is not 0; with
// size 0 nothing is written. Returns the source length (>= size: cut).
size_t STR_CopyBounded(char *dst, const char *src, size_t size);
// Appends src to the terminated text in dst (size of the whole of dst).
// Without a terminator inside size nothing is written and size + strlen(src)
// is returned; otherwise the length the full result would have.
size_t STR_AppendBounded(char *dst, const char *src, size_t size);
// Length of text, looking at no more than max characters.
size_t STR_LengthBounded(const char *text, size_t max);
// Copies src; a src with a blank is enclosed in double quotes (no escaping).
// An empty src writes nothing. No terminator; returns the count.
size_t STR_CopyQuoted(char *dst, const char *src);
