// Key texts, hashes and line fields of the help archive, shared by the
// readers in help/ and by the archive writer kv7helpgen (help/gen/), so
// that the writer can never file a key where the readers do not look.
//
// This header and help_text.cpp use nothing but the standard library.
// Sources: help_text.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Message index: slots and probe step.
constexpr uint32_t HELP_MESSAGE_SLOTS = 16411;
constexpr uint32_t HELP_MESSAGE_STEP = 9337;
// Link index: slots and probe step.
constexpr uint32_t HELP_LINK_SLOTS = 81929;
constexpr uint32_t HELP_LINK_STEP = 40801;
// The message table's slot table, written beside "_error." by the archive
// writer so that the first message needs no pass over the whole table:
// line 0 the message table's line count, line 1 its size in bytes, then one
// line per message slot with the offset, within the message table, of the
// line its key refers to (-1 for an empty slot). Every line is a number of
// HELP_SLOT_LINE - 1 characters and a LF, so slot s is read at a known place.
constexpr const char *HELP_MESSAGE_SLOT_TABLE = "_errslots.";
constexpr size_t HELP_SLOT_LINE = 11;
constexpr int HELP_SLOT_HEADER_LINES = 2;
// Slots visited before a key counts as unplaceable.
constexpr int HELP_PROBE_LIMIT = 50;

// Longest key or text a "%254[^\"]" field scan takes.
constexpr size_t HELP_FIELD_SCAN_MAX = 254;
// Every quoted field of a table line is shorter than this.
constexpr size_t HELP_FIELD_LIMIT = 350;
// Line limits of the message and link tables as the readers take them.
constexpr size_t HELP_MESSAGE_LINE_MAX = 1023;
constexpr size_t HELP_LINK_LINE_MAX = 349;
// Contents nest at most this deep (levels 0 to 19).
constexpr int HELP_CONTENTS_LEVELS = 20;
// The message parameters a text can show.
constexpr int HELP_ORDER_COUNT = 10;

// Hash of n key bytes: h = 31 n, then h = h * 65599 + byte (unsigned 32-bit).
uint32_t HELP_HashKey(const char *key, size_t n);

// A probe sequence over a table of slots: first slot h mod slots, then
// steps of step, at most HELP_PROBE_LIMIT slots.
struct HelpProbe {
    uint32_t slots;
    uint32_t step;
    uint32_t first;
    // The i-th slot visited (0 <= i < HELP_PROBE_LIMIT).
    uint32_t At(int i) const { return i == 0 ? first : uint32_t((uint64_t(first) + uint64_t(i) * step) % slots); }
};
HelpProbe HELP_ProbeFor(const char *key, size_t n, uint32_t slots, uint32_t step);

// Normalises the text stored in the message line into a message-table key
// (at most size - 1 characters): a leading "@(=)" dropped, a leading '#'
// becomes '.', a second '#' too (a syntax error: *syntax set), upper case.
void HELP_NormalizeMessageText(char *out, size_t size, const char *text, bool *syntax);

// The lookup text of a help key (at least 256 bytes in out): 0 a topic
// (upper case), 1 a message key, 2 a syntax-error message key (both still in
// the case given). modulePrefix is the current target module's help prefix
// ("" when none).
int HELP_NormalizeKeyText(char *out, size_t size, const char *key, const char *modulePrefix);

// Reads the i-th double-quoted field of a table line ('"' f '"' separated by
// ','): its length, or -1 when the line holds no such well-formed field or
// the field reaches HELP_FIELD_LIMIT characters. *start gets its offset.
int HELP_QuotedField(const char *line, size_t length, int index, size_t *start);
// The field at *pos (0 for the first, else just behind the previous one's
// closing quote), read as HELP_QuotedField reads it; *pos moves behind it.
int HELP_NextQuotedField(const char *line, size_t length, size_t *pos, size_t *start);
