// SERVER_: what the socket-server and TCP-server drivers share in their
// configuration lines and their error replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A configuration line as a driver gets it: up to its zero or n bytes,
// without the carriage returns, line feeds and blanks at its end.
std::string SERVER_ConfigLine(const uint8_t *text, size_t n);
// True when the line starts with the keyword ("PORT="); the rest goes to
// value.
bool SERVER_ConfigValue(const std::string &line, const char *keyword, std::string *value);
// Decimal digits only (empty = 0); false for anything else or a value
// above limit.
bool SERVER_ParseDecimal(const std::string &text, uint32_t limit, uint32_t *out);
// The 32-byte reply of a refused line: the text, cut to 29 characters, at
// offset 4 of the reply data ("syntax error").
void SERVER_ReplyText32(uint8_t *reply, const char *text);
