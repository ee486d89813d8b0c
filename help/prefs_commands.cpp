// The preference API for commands and other subsystems, and the PREFS
// command group: list, read, set and delete preferences, show the files,
// reset or read the store again.
#include "help/prefs.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads and changes preferences by key on top of the store, and offers the same to the user as the
// PREFS commands. The read functions go through Live, which normalises the key and hides deleted
// entries; they return a result code and, where they take one, use the caller's fallback. PrefSet
// and PrefDelete work on the store's records directly, because they must also reach deleted ones.
// The command handlers parse their whole line first and act only when the command is executing,
// since they are also called while it is being typed.
constexpr const char *kRule = "+---------------------------------------------------------------";
constexpr const char *kSeparator = "+------+--------------------------------------------------------";
constexpr const char *kHeading = "| Preferences diagnostics";
// Buffer of PREFS.GET's string read.
constexpr int32_t kValueBuffer = 4096;

// The live entry of a key, or null; *code says why not (missing, deleted or
// a bad key).
PrefRecord *Live(const char *key, int *code)
{
    if (key == nullptr || key[0] == '\0') {
        *code = PREF_ERR_ARGUMENT;
        return nullptr;
    }
    // PREF_Find compares exactly, so the key has to be normalised first: "my key" is looked up as
    // "my_key". It also returns deleted entries, hence the flag test that follows.
    PrefRecord *e = PREF_Find(PREF_NormaliseKey(key).c_str());
    if (e == nullptr || (e->flags & PREF_F_DELETED)) {
        *code = PREF_ERR_MISSING;
        return nullptr;
    }
    *code = PREF_OK;
    return e;
}

uint32_t TypeOf(const PrefRecord *e)
{
    return e->flags & PREF_F_TYPE_MASK;
}

} // namespace

// Reads a BOOL. Unless out is null it is written in every case, with the fallback for a bad or
// missing key or another type, so a caller may ignore the code.
int PrefGet(const char *key, uint8_t *out, uint8_t fallback)
{
    if (out == nullptr)
        return PREF_ERR_ARGUMENT;
    int code;
    PrefRecord *e = Live(key, &code);
    // Live sets PREF_OK whenever it returns an entry, so a wrong type is the one thing left to
    // check.
    if (e != nullptr && TypeOf(e) != PREF_TYPE_BOOL)
        code = PREF_ERR_TYPE;
    *out = code == PREF_OK ? uint8_t(e->number != 0) : fallback;
    return code;
}

// Works as PrefGet does, for INT32. The number comes back as raw unsigned bits, and a caller that
// wants the sign has to cast it.
int PrefGetInt32(const char *key, uint32_t *out, uint32_t fallback)
{
    if (out == nullptr)
        return PREF_ERR_ARGUMENT;
    int code;
    PrefRecord *e = Live(key, &code);
    if (e != nullptr && TypeOf(e) != PREF_TYPE_INT32)
        code = PREF_ERR_TYPE;
    *out = code == PREF_OK ? e->number : fallback;
    return code;
}

int PrefGetString(const char *key, char *buffer, int32_t size, const char *fallback)
{
    // A bad key is refused before anything is written, so buffer stays untouched here, unlike out
    // in PrefGet and PrefGetInt32.
    if (buffer == nullptr || size < 1 || key == nullptr || key[0] == '\0')
        return PREF_ERR_ARGUMENT;
    int code;
    PrefRecord *e = Live(key, &code);
    if (e != nullptr && TypeOf(e) != PREF_TYPE_STRING)
        code = PREF_ERR_TYPE;
    // With a fallback, the code still tells a missing key or a wrong type from a stored value,
    // even though buffer is filled either way.
    const char *text = code == PREF_OK ? e->text.c_str() : fallback;
    // Without a fallback the reason is replaced by PREF_ERR_NO_DEFAULT, and buffer becomes an
    // empty string.
    if (text == nullptr) {
        buffer[0] = '\0';
        return PREF_ERR_NO_DEFAULT;
    }
    // A text longer than size - 1 is cut, and the code does not show it.
    STR_CopyBounded(buffer, text, size_t(size));
    return code;
}

uint32_t PrefGetType(const char *key)
{
    int code;
    PrefRecord *e = Live(key, &code);
    // 0 equals PREF_TYPE_INVALID, so a missing key and an invalid entry look alike; PrefExists
    // tells them apart.
    return e != nullptr ? TypeOf(e) : 0;
}

bool PrefExists(const char *key)
{
    int code;
    return Live(key, &code) != nullptr;
}

uint32_t PrefGetOrigin(const char *key)
{
    int code;
    PrefRecord *e = Live(key, &code);
    if (e == nullptr)
        return PREF_KIND_NONE;
    // Expects exactly one origin bit: flags 0x201, a STRING from the user file, give
    // PREF_KIND_USER. No bit or several give PREF_KIND_NONE.
    switch (e->flags & PREF_F_ORIGIN_MASK) {
    case PREF_F_AUTO: return PREF_KIND_AUTO;
    case PREF_F_USER: return PREF_KIND_USER;
    case PREF_F_SYSTEM: return PREF_KIND_SYSTEM;
    default: return PREF_KIND_NONE;
    }
}

char *PrefGetOriginFile(const char *key, char *buffer)
{
    if (buffer == nullptr)
        return nullptr;
    // Emptied first, so an unknown key or origin yields "" rather than old contents.
    buffer[0] = '\0';
    uint32_t kind = PrefGetOrigin(key);
    // The size is not a parameter: the copy assumes PREF_PATH_SIZE bytes, so a smaller buffer
    // would be overrun.
    if (kind != PREF_KIND_NONE)
        STR_CopyBounded(buffer, PREF_FilePath(kind).c_str(), PREF_PATH_SIZE);
    return buffer;
}

int PrefSet(const char *key, uint32_t kind, uint32_t type, const char *text, uint32_t number)
{
    if (key == nullptr || key[0] == '\0')
        return PREF_ERR_ARGUMENT;
    std::string normal = PREF_NormaliseKey(key);
    // A deleted entry is found too and is assigned again under its old record, so no second record
    // with the same key arises.
    PrefRecord *e = PREF_Find(normal.c_str());
    bool isNew = e == nullptr;
    if (isNew) {
        // Checked before appending, as a bad type would otherwise leave a record without a value
        // in the store. For an existing entry PREF_AssignValue does the check and returns the same
        // code, 5.
        if (type < PREF_TYPE_STRING || type > PREF_TYPE_BOOL)
            return PREF_ERR_STORE;
        e = PREF_Append(normal.c_str());
        if (e == nullptr)
            return PREF_ERR_NO_MEMORY;
    }
    return PREF_AssignValue(e, kind, type, text, number, isNew);
}

int PrefSetString(const char *key, uint32_t kind, const char *text)
{
    return PrefSet(key, kind, PREF_TYPE_STRING, text, 0);
}

int PrefDelete(const char *key)
{
    if (key == nullptr || key[0] == '\0')
        return PREF_ERR_ARGUMENT;
    PrefRecord *e = PREF_Find(PREF_NormaliseKey(key).c_str());
    if (e == nullptr)
        return PREF_ERR_MISSING;
    // The record stays in the store, marked as changed, so that the write-back still learns of the
    // deletion. Deleting it a second time also returns PREF_OK.
    e->flags |= PREF_F_DELETED | PREF_F_CHANGED;
    return PREF_OK;
}

namespace {

void Print(const std::string &text)
{
    WIN_AreaPrint(0, text.c_str());
}

// While the line is only being typed, the sub-command says what it does.
void Guide(const char *text)
{
    // Silent for commands from other sources and during execution, so scripts do not flood the
    // message line.
    if (!CBF_IsExecuting() && CBF_Source() == CBF_SRC_TYPED)
        MSG_NoticeQuiet(text);
}

// Reads "<key>" and the end of the line.
void ReadKey(char *key, size_t size)
{
    // Reads a required key, quoted or not. CBF_EndOfCommand comes last, so this suits sub-commands
    // whose key is their final parameter.
    CBF_ParseString("<key>", key, size, CBF_STR_QUOTES | CBF_STR_REQUIRED);
    CBF_EndOfCommand();
}

std::string Hex8(uint32_t v)
{
    // Eight digits and the NUL fit with room to spare, as a 32-bit value has no more.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

const char *TypeName(uint32_t type)
{
    static constexpr const char *kNames[] = {"invalid", "string", "int32", "bool",
                                             "invalid", "invalid", "invalid", "invalid"};
    // The mask keeps the index within the eight rows, whatever the type byte holds.
    return kNames[type & 7];
}

const char *OriginName(uint32_t flags)
{
    switch (flags & PREF_F_ORIGIN_MASK) {
    case PREF_F_AUTO: return "auto";
    case PREF_F_USER: return "user";
    case PREF_F_SYSTEM: return "system";
    default: return "invalid";
    }
}

void PrintEntry(const PrefRecord *e)
{
    bool deleted = (e->flags & PREF_F_DELETED) != 0;
    uint32_t type = TypeOf(e);
    Print("| key  : " + e->key);
    std::string value;
    // Tested before the type, because a deleted record may still carry its old type and value.
    if (deleted)
        value = "<deleted>";
    else if (type == PREF_TYPE_INVALID)
        value = "<invalid>";
    else if (type == PREF_TYPE_STRING)
        value = "\"" + e->text + "\"";
    else if (type == PREF_TYPE_INT32)
        value = std::to_string(int32_t(e->number)) + " (0x" + Hex8(e->number) + ")";
    else if (type == PREF_TYPE_BOOL)
        value = e->number != 0 ? "true" : "false";
    Print("| val  : " + value);
    std::string typeText = deleted ? "<deleted>" : TypeName(type);
    // The length is that of the stored text, without the quotes added for display.
    if (!deleted && type == PREF_TYPE_STRING)
        typeText += " (len:" + std::to_string(e->text.size()) + ")";
    Print("| type : " + typeText);
    Print(std::string("| from : ") + OriginName(e->flags));
    std::string flags = "| flag : ";
    if (e->flags & PREF_F_CHANGED)
        flags += "changed ";
    if (deleted)
        flags += "deleted ";
    Print(flags);
    Print(kSeparator);
}

void CmdView(uint64_t)
{
    Guide("Show all preferences in AREA window");
    // Ends the parsing before the execution test, so surplus parameters are noticed while the line
    // is still being typed.
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    Print(kRule);
    // Counts the store's records, so deleted ones that are still held are listed as well.
    uint32_t n = PREF_Count();
    if (n == 0) {
        Print(kHeading);
        Print(kRule);
        Print(" NO PREFERENCES AVAILABLE");
        return;
    }
    Print(std::string(kHeading) + " (" + std::to_string(n) + " preference" + (n > 1 ? "s)" : ")"));
    // Reached when entries were set after a reset: the store then holds values but is not loaded,
    // and PrefWriteBack writes nothing in that state.
    if (!PREF_Loaded())
        Print(" Preferences are RESETed. Please rescan preferences files! ");
    Print(kSeparator);
    for (uint32_t i = 0; i < n; ++i)
        PrintEntry(PREF_At(i));
}

void CmdSet(uint64_t)
{
    Guide("Create a new or change an existing preference");
    char key[PREF_KEY_MAX + 1];
    CBF_ParseString("<key>", key, sizeof key, CBF_STR_QUOTES | CBF_STR_REQUIRED);
    // The result has the bit of the kind found, and the value itself waits in PAR_Result, so no
    // other value may be parsed before it is stored.
    uint32_t type = CBF_ParseTypedValue(PAR_BOOLEAN | PAR_HEX | PAR_INTEGER | PAR_STRING, "<value>");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    // Values set by command belong to the user file. Hexadecimal and decimal numbers share the
    // last branch, whose cast keeps the low 32 bits: -1 is stored as 0xFFFFFFFF and shown as -1
    // again.
    if (type & PAR_STRING)
        PrefSet(key, PREF_KIND_USER, PREF_TYPE_STRING, PAR_Result.value.s, 0);
    else if (type & PAR_BOOLEAN)
        PrefSet(key, PREF_KIND_USER, PREF_TYPE_BOOL, nullptr, PAR_Result.value.i != 0 ? 1 : 0);
    else
        PrefSet(key, PREF_KIND_USER, PREF_TYPE_INT32, nullptr, uint32_t(uint64_t(PAR_Result.value.i)));
}

void CmdGet(uint64_t)
{
    Guide("Get the value of a preference and output to AREA");
    char key[PREF_KEY_MAX + 1];
    ReadKey(key, sizeof key);
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    // Shows the key as typed, while the look-ups below use its normalised form.
    std::string line = std::string("Preference with key:'") + key + "' ";
    // Has to come before the type, which is 0 for a missing key and would be reported as invalid.
    if (!PrefExists(key)) {
        Print(line + "does NOT exist or was deleted!");
        return;
    }
    switch (PrefGetType(key)) {
    case PREF_TYPE_INVALID:
        Print(line + "is invalid");
        break;
    case PREF_TYPE_STRING: {
        Print(line + "is of type STRING");
        std::string buffer(kValueBuffer, '\0');
        PrefGetString(key, buffer.data(), kValueBuffer, "default string");
        // Going through c_str() drops the NULs that pad the buffer to its 4096 characters.
        Print("value: '" + std::string(buffer.c_str()) + "'");
        break;
    }
    case PREF_TYPE_INT32: {
        Print(line + "is of type INT32");
        uint32_t v = 0;
        PrefGetInt32(key, &v, 0);
        Print("value: " + std::to_string(int32_t(v)) + " (0x" + Hex8(v) + ")");
        break;
    }
    case PREF_TYPE_BOOL: {
        Print(line + "is of type BOOL");
        uint8_t v = 0;
        PrefGet(key, &v, 0);
        Print(std::string("value: '") + (v != 0 ? "true" : "false") + "'");
        break;
    }
    default:
        Print(line);
        break;
    }
}

// Marks the entry in the store; the preference file itself is not touched until the write-back.
void CmdDelete(uint64_t)
{
    Guide("Delete a preference");
    char key[PREF_KEY_MAX + 1];
    ReadKey(key, sizeof key);
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    Print(PrefDelete(key) == PREF_OK ? "Preference successfully marked as deleted!"
                                     : "Preference is not available or was deleted!");
}

void CmdFiles(uint64_t)
{
    Guide("Show filenames with path to preferences files");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    Print(kRule);
    Print(kHeading);
    Print(kRule);
    static constexpr struct {
        uint32_t kind;
        const char *label;
    } kFiles[] = {
        {PREF_KIND_AUTO, " auto  "},
        {PREF_KIND_USER, " user  "},
        {PREF_KIND_SYSTEM, " system"},
    };
    // Availability reflects the last rescan, not the disk at this moment. The path may be empty
    // when its directory is not usable, and then prints as "".
    for (const auto &f : kFiles)
        Print(std::string(f.label) + " : " + (PREF_FileAvailable(f.kind) ? "available" : " missing ") + " : \"" +
              PREF_FilePath(f.kind) + "\"");
}

void CmdRescan(uint64_t)
{
    Guide("Reset preferences then read all again from files");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    // PrefRescan expects an empty store, so the reset must come first. It releases the entries
    // without writing them, and changes made since the last write-back are lost.
    PrefReset();
    PrefRescan();
}

void CmdReset(uint64_t)
{
    Guide("Reset all preferences");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    // Leaves the store marked as not loaded, which is what keeps PrefWriteBack away from the files
    // until a rescan.
    PrefReset();
    // The reset released the entries, so the vector gets its starting capacity back, ready for
    // PREFS.SET even before a rescan.
    PREF_ResetCapacity();
    Print("+---------------------------------------------------------------------+");
    Print("| ATTENTION: Preferences files are not written anymore until ReSCan ! |");
    Print("| is used. This avoids overwritting .cfg files with invalid contents  |");
    Print("+---------------------------------------------------------------------+");
}

} // namespace

// RESET has the short name RES and RESCAN has RSC, although RESCAN also begins with RES. One
// discards the store and the other reloads it, so the two must stay distinct. The empty row closes
// the table.
CmdEntry PREFS_CommandTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "VIEW", .longName = "STATE", .display = "  state  ",
     .handler = CmdView, .helpKey = "@(=):prefs"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = CmdSet,
     .helpKey = "@(=):prefs.set"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "G", .longName = "GET", .display = "   Get   ", .handler = CmdGet,
     .helpKey = "@(=):prefs.get"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = " Delete  ",
     .handler = CmdDelete, .helpKey = "@(=):prefs.delete"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "F", .longName = "FILES", .display = "  Files  ",
     .handler = CmdFiles, .helpKey = "@(=):prefs.files"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RSC", .longName = "RESCAN", .display = " ReSCan  ",
     .handler = CmdRescan, .helpKey = "@(=):prefs.rescan"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdReset, .helpKey = "@(=):prefs.reset"},
    {},
};
