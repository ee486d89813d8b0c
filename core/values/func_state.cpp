// State functions: the message line and the last error, the radix mode,
// time validity, the presence answers of instruments this system does not
// have, the availability of a function by name, and the error routines of
// all built-in functions.
#include "core/values/func.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "help/help.h"

#include <cstring>
#include <string>

namespace {

using Args = const ParValue *const *;

// Results that other subsystems leave here.
int64_t g_foundCount = 0;
// Written by FUNC_SetTimeout and read by TIMEOUT(). Reading doesn't clear it, so the answer stands
// until the next report.
bool g_timeout = false;
// Valid indexes run from 0 to 3. DiagIndex and FUNC_SetDiagValue both derive their limits from
// this constant.
constexpr int kDiagValues = 4;
// Each slot is empty until FUNC_SetDiagValue fills it, so reading an unset slot gives empty text
// and length 0.
std::string g_diagValues[kDiagValues];

// Clamps instead of refusing: -5 reads slot 0 and 9 reads slot 3. The comparison is made on the
// 64-bit value before it is narrowed to int, so a huge argument can't wrap round into the valid
// range.
int DiagIndex(int64_t n) { return n < 0 ? 0 : n > kDiagValues - 1 ? kDiagValues - 1 : int(n); }

// Derived from the same counter as FOUND.COUNT(), so the two can't disagree.
void FnFound(ParValue *r, Args) { r->i = g_foundCount != 0 ? 1 : 0; }
void FnFoundCount(ParValue *r, Args) { r->i = g_foundCount; }
void FnTimeout(ParValue *r, Args) { r->i = g_timeout ? 1 : 0; }
void FnLanguage(ParValue *r, Args) { STR_CopyBounded(r->s, DSP_Host.language, sizeof DSP_Host.language); }

void FnDiagValue(ParValue *r, Args a)
{
    // A reference avoids copying the stored text. The index needs no further check because
    // DiagIndex has already forced it into range.
    const std::string &text = g_diagValues[DiagIndex(a[0]->i)];
    STR_CopyBounded(r->s, text.c_str(), PAR_VALUE_SIZE);
}

// Measures the stored string, which FUNC_SetDiagValue has already cut to PAR_STRING_MAX. It uses
// the same clamping as DIAG.VALUE.STRing, so both describe the same slot for any index.
void FnDiagValueLength(ParValue *r, Args a) { r->i = int64_t(g_diagValues[DiagIndex(a[0]->i)].size()); }

// Shared by the entries below whose answer is a constant no. It also serves entries typed as hex,
// such as HEADID, where the result reads as the number 0.
void FnFalse(ParValue *r, Args) { r->i = 0; }
void FnTrue(ParValue *r, Args) { r->i = 1; }
void FnRadix(ParValue *r, Args) { r->i = PAR_RadixMode; }
// Only the one marker value counts as invalid. No range is checked.
void FnTimeIsValid(ParValue *r, Args a) { r->i = a[0]->i != PAR_INVALID_TIME ? 1 : 0; }

// An error, a warning or a command-syntax message on the message line.
void FnWarnings(ParValue *r, Args) { r->i = (MSG_Line.type & (MSG_TYPE_ERROR | MSG_TYPE_PARSER)) != 0 ? 1 : 0; }

void FnHelpMessage(ParValue *r, Args) { STR_CopyBounded(r->s, MSG_Line.text, PAR_VALUE_SIZE); }

// The c_str() pointer is used within the same full expression, so a string returned by value is
// still alive while it is copied.
void FnHelpFilter(ParValue *r, Args) { STR_CopyBounded(r->s, HELP_FilterFunctionText().c_str(), PAR_VALUE_SIZE); }

void FnHelpInitError(ParValue *r, Args) { r->i = HELP_InitErrorValue(); }

void FnErrorId(ParValue *r, Args)
{
    const size_t n = strnlen(MSG_Line.capture, sizeof MSG_Line.capture);
    // An ID that doesn't fit gives empty text instead of a shortened one, so a script can't
    // mistake a cut ID for a different, real one. When it fits, n + 1 bytes are copied to include
    // the terminator.
    if (n >= PAR_VALUE_SIZE)
        r->s[0] = '\0';
    else
        std::memcpy(r->s, MSG_Line.capture, n + 1);
}

void FnErrorOccurred(ParValue *r, Args) { r->i = MSG_Line.captured ? 1 : 0; }

// A hidden diagnostic: it used to end the program on purpose. Any script or
// remote peer can call it, so it only raises an error.
void FnInternalCrash(ParValue *r, Args)
{
    // The result is set before the error is raised, and in a checking pass this 0 is the whole
    // answer, so a line containing the call can be checked without failing.
    r->i = 0;
    if (!PAR_Checking())
        PAR_FunctionSyntaxError("##FCT_INTERNAL_ERROR");
}

// The name as typed: trimmed, outer double quotes dropped, an argument list
// "(...)" cut at its last '('.
std::string FunctionName(const char *text)
{
    // Works on a copy in a fixed order: trim, unquote, trim again, cut the argument list, convert
    // to upper case. For example, a quoted "string.cut(x)" with blanks around it becomes
    // STRING.CUT.
    std::string s = text;
    auto trim = [](std::string &t) {
        const size_t b = t.find_first_not_of(" \t");
        const size_t e = t.find_last_not_of(" \t");
        // Text with nothing but blanks has no first position, so it becomes empty here and substr
        // isn't called with npos.
        t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    trim(s);
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one, which would make size() - 2 wrap round.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
        // Blanks that stood inside the quotes are only exposed now.
        trim(s);
    }
    // F(1) becomes F. A closing parenthesis without an opening one gives an empty name, which the
    // caller reports as not available.
    if (!s.empty() && s.back() == ')') {
        const size_t open = s.rfind('(');
        s = open == std::string::npos ? std::string() : s.substr(0, open);
    }
    for (char &c : s)
        c = STR_UpperChar(c);
    return s;
}

void FnFunctionAvailable(ParValue *r, Args a)
{
    // FALSE is the answer for every early return below.
    r->i = 0;
    const std::string name = FunctionName(a[0]->s);
    // Names longer than PAR_FN_NAME_SIZE are rejected without a lookup. A checking pass gets FALSE
    // as well, before any table is searched.
    if (name.empty() || PAR_Checking() || name.size() >= PAR_FN_NAME_SIZE + 1)
        return;
    // An entry with one of these flags can be found by name but still counts as not available.
    constexpr uint8_t kNotCallable = PAR_FN_RECORD | PAR_FN_HOOK | PAR_FN_REFUSED;
    const DeviceModule *module = DEVMOD_Current();
    if (module != nullptr && module->functionTable != nullptr) {
        const auto *table = static_cast<const FuncTableEntry *>(module->functionTable);
        // The current device module's table is searched first, and a hit there is final: if its
        // entry isn't callable, the answer is FALSE even when a built-in function has the same
        // name.
        if (const FuncTableEntry *e = PAR_FindFunction(table, name.c_str(), '.')) {
            r->i = (e->flags & kNotCallable) ? 0 : 1;
            return;
        }
    }
    // Reached when there is no module, it has no function table, or its table doesn't hold the
    // name.
    const FuncTableEntry *e = PAR_FindFunctionByName(name.c_str());
    r->i = (e != nullptr && !(e->flags & kNotCallable)) ? 1 : 0;
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint8_t kHidden = PAR_FN_HIDDEN;
constexpr uint32_t B = PAR_T_BOOLEAN, H = PAR_T_HEX, S = PAR_T_STRING;

} // namespace

// The empty last entry ends the table. Entries with fixed answers share FnTrue or FnFalse.
// SCRIPTUM.FUNCtion.AVAILable sets rawTextMask for its one argument, and FunctionName therefore
// strips blanks and quotes itself.
const FuncTableEntry FUNC_StateGroup[] = {
    {.flags = kListed, .name = "TRUE", .impl = FnTrue, .resultType = B},
    {.flags = kListed, .name = "FALSE", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "SOFTWARE.64BIT", .impl = FnTrue, .resultType = B},
    {.flags = kHidden, .name = "VERSION.RELEASE", .impl = FnTrue, .resultType = B},
    {.flags = kListed, .name = "HEADID", .impl = FnFalse, .resultType = H},
    {.flags = kHidden, .name = "NOMESSAGE", .impl = FnFalse, .resultType = H},
    {.flags = kHidden, .name = "BDM", .impl = FnFalse, .resultType = B},
    {.flags = kHidden, .name = "DEBUGger", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "ETM", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "FLAG", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "MONITOR", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "SIMULATOR", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Analyzer", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Tamberlyx", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Integrator", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Gantul.ANALOG", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Gantul", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "Probe", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "BRINDLEAF", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.DUSKFERRET", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.OZR", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.OPAL", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.UFW", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.HJU", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.VKD", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.HARBORLINK", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.STONECRESTMETER", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.STONECRESTMETER2", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.LAKEORCHID", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.FERNSIGNAL", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.RIDGESCOPE", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.RIDGESCOPE2", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.QM48", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "hardware.NQUILL", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "interface.DAS", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "INTERFACE.GDB", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "interface.GDI", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "INTERFACE.HOST", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "SOFTWARE.ZOVBASED", .impl = FnFalse, .resultType = B},
    {.flags = kListed, .name = "TEST.TIMEISVALID", .impl = FnTimeIsValid, .resultType = B, .argCount = 1,
     .argTypes = {PAR_T_TIME}},
    {.flags = kListed, .name = "RADIX", .impl = FnRadix, .resultType = H},
    {.flags = kListed, .name = "FOUND", .impl = FnFound, .resultType = B},
    {.flags = kListed, .name = "FOUND.COUNT", .impl = FnFoundCount, .resultType = PAR_T_INTEGER},
    {.flags = kListed, .name = "TIMEOUT", .impl = FnTimeout, .resultType = B},
    {.flags = kListed, .name = "LANGUAGE", .impl = FnLanguage, .resultType = S},
    {.flags = kHidden, .name = "DIAG.VALUE.STRing", .impl = FnDiagValue, .resultType = S, .argCount = 1,
     .argTypes = {H}},
    {.flags = kHidden, .name = "DIAG.VALUE.STRing.LENgth", .impl = FnDiagValueLength,
     .resultType = PAR_T_INTEGER, .argCount = 1, .argTypes = {H}},
    {.flags = kListed, .name = "WARNINGS", .impl = FnWarnings, .resultType = B},
    {.flags = kListed, .name = "HELP.MESSAGE", .impl = FnHelpMessage, .resultType = S},
    {.flags = kListed, .name = "HELP.Filter", .impl = FnHelpFilter, .resultType = S},
    {.flags = kListed, .name = "HELP.INITERROR", .impl = FnHelpInitError, .resultType = B},
    {.flags = kListed, .name = "ERROR.ID", .impl = FnErrorId, .resultType = S},
    {.flags = kListed, .name = "ERROR.OCCURRED", .impl = FnErrorOccurred, .resultType = B},
    {.flags = kListed, .name = "SCRIPTUM.FUNCtion.AVAILable", .impl = FnFunctionAvailable, .resultType = B,
     .argCount = 1, .rawTextMask = 1, .argTypes = {S}},
    {.flags = kHidden, .name = "_INTERNAL_CRASH_FCT", .impl = FnInternalCrash, .resultType = H},
    {},
};

void PAR_FunctionSyntaxError(const char *key)
{
    // Callers count on control not coming back from here: COM_Function_WindowPosition, for
    // instance, uses its pointers straight after the null tests that call the error routines.
    CBF_RaiseError(key);
}

void PAR_FunctionSyntaxErrorWithArgN(const char *key, const char *text, int n)
{
    // An index outside the message parameters isn't written. Parameter 0 then carries an internal
    // note instead, and the error named by key is still raised.
    if (n >= 0 && n < MSG_PARAMETERS) {
        char parameter[512];
        // A null text becomes empty, and longer text is cut to the local buffer, so callers may
        // pass an argument string of any length.
        STR_CopyBounded(parameter, text != nullptr ? text : "", sizeof parameter);
        MSG_SetParameter(n, parameter);
    } else {
        MSG_SetParameter(0, "internal error PAR_FunctionSyntaxErrorWithArgN");
    }
    CBF_RaiseError(key);
}

int64_t FUNC_FoundCount() { return g_foundCount; }

void FUNC_SetFoundCount(int64_t hits)
{
    // Replaces the previous count, so FOUND() and FOUND.COUNT() describe the latest report only.
    g_foundCount = hits;
}

void FUNC_SetTimeout(bool ranOut)
{
    g_timeout = ranOut;
}

void FUNC_SetDiagValue(int n, const char *text)
{
    // Unlike reading, writing outside 0 to 3 is ignored: a write to index 7 is dropped, while a
    // read of index 7 returns slot 3. Null clears the slot. The cut to PAR_STRING_MAX also bounds
    // the length DIAG.VALUE.STRing.LENgth can report.
    if (n >= 0 && n < kDiagValues)
        g_diagValues[n] = text != nullptr ? std::string(text).substr(0, PAR_STRING_MAX) : "";
}
