// PREF_: typed preferences that outlive a run. They come from three text
// files read at start-up into one store; the auto and user files are edited
// in place at the end of the run, keeping the user's comments and layout.
//
// A line of a preference file:
//
//   [blanks] key [blanks] = [blanks] value [blanks] [, default] [; comment]
//
//   key    characters of "-.0-9@A-Z_a-z", at most PREF_KEY_MAX
//   value  a decimal or 0x-hexadecimal number (INT32), a string in double
//          quotes with the escapes \" \\ \n \r \t (STRING), or one of the
//          words true, false, on, off in any case (BOOL)
//   ", default"  the value applies only when no earlier file set the key
//
// Files are read auto, user, system: a later file overrides an earlier one,
// and only the system file may change the type of a key. The preference
// files belong to the user: a write-back goes through FileReplace, so that
// the old file stays whole when the new one cannot be written.
// Sources: prefs_commands.cpp, prefs_parse.cpp, prefs_store.cpp.
#pragma once

#include "core/interp/ptrvec.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CmdEntry;

// Longest key, longest string between quotes (as written), longest number.
constexpr size_t PREF_KEY_MAX = 4095;
constexpr size_t PREF_STRING_MAX = 4095;
constexpr size_t PREF_NUMBER_MAX = 4096;
// Buffer size of PrefGetOriginFile.
constexpr size_t PREF_PATH_SIZE = 1044;
// Capacity the store's vector starts with.
constexpr uint32_t PREF_STORE_CAPACITY = 32;

enum PrefType : uint32_t {
    PREF_TYPE_INVALID = 0,
    PREF_TYPE_STRING = 1,
    PREF_TYPE_INT32 = 2,
    PREF_TYPE_BOOL = 3,
};

// File kinds (table order) and the origin bits of their entries.
enum PrefKind : uint32_t {
    PREF_KIND_NONE = 0,
    PREF_KIND_AUTO = 1,
    PREF_KIND_USER = 2,
    PREF_KIND_SYSTEM = 3,
};

// Flags of a record.
enum : uint32_t {
    PREF_F_TYPE_MASK = 0xFF,
    PREF_F_AUTO = 0x100,
    PREF_F_USER = 0x200,
    PREF_F_SYSTEM = 0x400,
    PREF_F_ORIGIN_MASK = 0x700,
    PREF_F_CHANGED = 0x8000,
    PREF_F_DELETED = 0x10000,
};

// Flags of a parsed line.
enum : uint32_t {
    PREF_L_EMPTY = 0x1,
    PREF_L_COMMENT_LINE = 0x2,
    PREF_L_COMMENT = 0x4,
    PREF_L_KEY = 0x8,
    PREF_L_DECIMAL = 0x10,
    PREF_L_HEX = 0x20,
    PREF_L_WORD = 0x40,
    PREF_L_STRING = 0x100,
    PREF_L_NEGATIVE_OR_ESCAPES = 0x8000,
    PREF_L_DEFAULT = 0x10000,
    PREF_L_TRUE = 0x20000,
    PREF_L_FALSE = 0x40000,
    PREF_L_ON = 0x80000,
    PREF_L_OFF = 0x100000,
    PREF_L_VALUE_MASK = 0x170,
    PREF_L_WARNING = 0x40000000,
    PREF_L_ERROR = 0x80000000,
};

// Error codes of a line (PREF_ErrorText gives their messages).
enum PrefError : uint32_t {
    PREF_E_NONE = 0,
    PREF_E_KEY_CHAR = 1,
    PREF_E_KEY_LENGTH = 2,
    PREF_E_MISSING_VALUE = 3,
    PREF_E_NO_ASSIGNMENT = 4,
    PREF_E_INVALID_VALUE = 5,
    PREF_E_INVALID_STRING = 6,
    PREF_E_INVALID_NUMBER = 7,
    PREF_E_UNEXPECTED = 8,
    PREF_E_INVALID_KEYWORD = 9,
    PREF_E_MISSING_KEYWORD = 10,
    PREF_E_VALUE_LENGTH = 11,
    PREF_E_CREATE = 12,
    PREF_E_RANGE = 13,
    PREF_E_ESCAPE = 14,
    PREF_E_TYPE_OVERRIDDEN = 15,
    PREF_E_TYPE_CONFLICT = 16,
    PREF_E_DUPLICATE = 17,
};

// One entry of the store.
struct PrefRecord : PtrVecItem {
    std::string key;     // normalised
    std::string text;    // STRING value
    uint32_t number = 0; // INT32 value, BOOL 0 or 1
    uint32_t flags = 0;
};

// The result of parsing one line; pointers point into the parsed text.
struct PrefLineInfo {
    const char *lineStart;
    size_t length; // characters consumed, LF included
    PrefRecord *entry;
    uint32_t flags;
    const char *keyStart;
    size_t keyLength;
    const char *valueStart;
    size_t valueLength; // a string's quotes included
    const char *keywordStart;
    size_t keywordIndex;
    const char *commentStart;
    size_t commentLength;
    const char *errorPos;
    uint32_t errorCode;
};

// ---- Store and files ---------------------------------------------------------

// Reads the three files into the (empty) store and marks it loaded; bad
// lines are reported in AREA 0 and ignored.
void PrefRescan();
// Releases the files' texts and every entry; the store is not loaded.
void PrefReset();
// Writes the changed entries into the auto and user files, then PrefReset;
// 1 when the store was not loaded (nothing written), else 0.
int PrefWriteBack();
// The entry with exactly this (normalised) key, deleted or not; null.
PrefRecord *PREF_Find(const char *key);
// Stores a value (text for STRING, number for the others) with the origin
// of the kind; 0, or 5 for a bad type.
int PREF_AssignValue(PrefRecord *entry, uint32_t kind, uint32_t type, const char *text, uint32_t number,
                     bool isNew);
// Parses one line starting at p (the text before end ends with LF): the
// characters consumed, 0 at the end of the text.
size_t PREF_ParseLine(const char *p, const char *end, PrefLineInfo *info);
// The message of an error code ("" for 0 and unknown codes).
const char *PREF_ErrorText(uint32_t code);
// The key made normal: characters outside the key set become '_', at most
// PREF_KEY_MAX characters.
std::string PREF_NormaliseKey(const char *key);
// The value of an entry as written into a file.
std::string PREF_FileForm(const PrefRecord *entry);
// Appends a new entry with the key (no value yet); null when the store
// cannot take it.
PrefRecord *PREF_Append(const char *key);
// The store's vector gets its starting capacity again.
void PREF_ResetCapacity();
bool PREF_Loaded();
uint32_t PREF_Count();
PrefRecord *PREF_At(uint32_t index);
// The full path of the file of a kind ("" when its directory is not usable).
std::string PREF_FilePath(uint32_t kind);
// True when the file of the kind was read at the last rescan.
bool PREF_FileAvailable(uint32_t kind);

// ---- Access for commands and other subsystems --------------------------------

// Result codes of the access functions.
enum : int {
    PREF_OK = 0,
    PREF_ERR_ARGUMENT = 2,
    PREF_ERR_NO_MEMORY = 4,
    PREF_ERR_STORE = 5,
    PREF_ERR_MISSING = 0x8006,
    PREF_ERR_TYPE = 0x8007,
    PREF_ERR_NO_DEFAULT = 0x8008,
};

int PrefGet(const char *key, uint8_t *out, uint8_t fallback);
int PrefGetInt32(const char *key, uint32_t *out, uint32_t fallback);
// Copies the text (cut to size - 1) into buffer; fallback null: no default.
int PrefGetString(const char *key, char *buffer, int32_t size, const char *fallback);
uint32_t PrefGetType(const char *key);
bool PrefExists(const char *key);
uint32_t PrefGetOrigin(const char *key);
// buffer of PREF_PATH_SIZE bytes; returns buffer, null without one.
char *PrefGetOriginFile(const char *key, char *buffer);
int PrefSet(const char *key, uint32_t kind, uint32_t type, const char *text, uint32_t number);
int PrefSetString(const char *key, uint32_t kind, const char *text);
int PrefDelete(const char *key);

// The PREFS command group (PREFS alone runs VIEW).
extern CmdEntry PREFS_CommandTable[];
