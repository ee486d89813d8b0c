// Arbitrary text through both passes of the expression parser. The first
// byte picks the radix mode, whether the line runs or is only guided, and
// the current target: its address type and access-class table (or the
// shared record of type 0) and whether it has spaces and banks;
// the rest is the text, read from the command buffer as command arguments
// are. A module whose hooks know some names is current. Every pass must end with a value or a parser error, never a crash or
// a hang; a text both passes accept must evaluate to a type of the set the
// syntax-check pass found for it. Built-in functions that ask the host
// (DATE, OS, RANDOM) get a silent host: every reply is empty, the clock
// stands at 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/devmod.h"
#include "core/interp/host.h"
#include "core/values/address_model.h"
#include "core/values/mod.h"
#include "core/values/par.h"

namespace {

constexpr uint8_t kRadixModes[] = {PAR_RADIX_HEX, PAR_RADIX_DECIMAL, PAR_RADIX_CLASSIC};

void Check(bool ok)
{
    if (!ok)
        abort();
}

// Runs one pass over the command buffer; true when it ended with a value.
bool RunPass(void (*pass)(const char *, uint32_t), uint32_t flags)
{
    g_cbf.cursor = 0;
    try {
        pass(g_cbf.cmdBuf, flags);
        return true;
    } catch (const ErrUnwind &) {
        return false;
    }
}

void SilentDispatch(uint8_t *, uint8_t *reply)
{
    std::memset(reply, 0, 64);
}
uint32_t NoTicks() { return 0; }
uint64_t NoMicroseconds() { return 0; }
void NoSleep(uint32_t) {}
void NoWait(int64_t) {}
void NoLoopWait(uint32_t) {}
void NoPoll() {}
void NoQuit(int) { abort(); }

const HostServices kSilentHost = {
    .dispatchRequest = SilentDispatch,
    .getTicks = NoTicks,
    .startTickBase = nullptr,
    .getMicroseconds = NoMicroseconds,
    .sleep = NoSleep,
    .waitMicroseconds = NoWait,
    .messageLoopWait = NoLoopWait,
    .messageLoopPoll = NoPoll,
    .runPendingModalRequest = nullptr,
    .startInputTimer = nullptr,
    .guiInputQueued = nullptr,
    .quitMessageLoop = NoQuit,
    .warningBox = nullptr,
    .memoryUsagePermille = nullptr,
    .consoleLine = nullptr,
    .unattended = nullptr,
    .waitServerSockets = nullptr,
    .serverListening = nullptr,
    .usableProcessors = nullptr,
    .threadCpuTimeMs = nullptr,
};

// Targets: the shared record, then one per implemented address type.
struct Targets {
    TargetAddressRecord records[2 * PAR_ADDRESS_TYPE_LIMIT];
    int count = 0;

    Targets()
    {
        records[count++] = PAR_SharedTargetRecord;
        for (uint32_t t = 1; t < PAR_ADDRESS_TYPE_LIMIT; ++t) {
            if (PAR_TypeRow(t) == nullptr)
                continue;
            TargetAddressRecord r{};
            r.type = t;
            r.table = t == 1 ? PAR_TypeOneTable(1) : PAR_AccessClassRowsOfType(t);
            r.highestOffset = 0xFFFFFFFF;
            r.highestOffset64 = ~uint64_t{0};
            records[count++] = r;
        }
    }
};

void UseTarget(uint8_t selector)
{
    static Targets targets;
    static TargetAddressRecord current;
    current = targets.records[selector % targets.count];
    current.spacesAllowed = selector & 0x20;
    current.banksAllowed = selector & 0x10;
    PAR_SetTargetRecord(&current);
}

// The current module: its _SYMBOL and _SEGMENT hooks find every name that
// begins with 'S' or a backslash (an address of the target's type whose
// offset and space come from the name's length), so symbol paths and
// segment names reach the code that uses what a module finds.
void FindSomeNames(ParValue *result, const ParValue *const *)
{
    const char *name = MOD_LookupRecord.text;
    if (name == nullptr || (name[0] != 'S' && name[0] != 's' && name[0] != '\\')) {
        result->i = -1;
        return;
    }
    const size_t n = std::strlen(name);
    const TargetAddressRecord *record = PAR_TargetRecord();
    MOD_LookupRecord.type = record != nullptr ? record->type : 0;
    MOD_LookupRecord.address = 0x10000 * n + n;
    MOD_LookupRecord.access = 0x3F100000 | (n & 0xFFFF);
    MOD_LookupRecord.found = 1;
    result->i = 0;
}

void NoText(ParValue *result, const ParValue *const *) { result->s[0] = '\0'; }

const FuncTableEntry kFuzzModuleTable[] = {
    {.flags = PAR_FN_HOOK, .name = "_SYMBOL", .impl = FindSomeNames},
    {.flags = PAR_FN_RECORD, .name = "_ACCESS"},
    {.flags = PAR_FN_HOOK, .name = "_SEGMENT", .impl = FindSomeNames},
    {.flags = PAR_FN_HOOK, .name = "CPUHELP", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "CPUDERIVATE", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESS", .impl = NoText},
    {.flags = PAR_FN_HOOK, .name = "_OUTADDRESSRANGE", .impl = NoText},
    {},
};

DeviceModule g_fuzzModule{};

bool IsOneType(uint32_t t)
{
    return t != 0 && (t & (t - 1)) == 0 && (t & (PAR_ANY_VALUE | PAR_EMPTY)) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        HOST_InstallServices(&kSilentHost);
        CBF_InitCommandLine();
        g_fuzzModule.functionTable = kFuzzModuleTable;
        DEVMOD_SetCurrent(&g_fuzzModule);
        started = true;
    }
    if (size < 1)
        return 0;
    PAR_RadixMode = kRadixModes[data[0] % 3];
    UseTarget(data[0]);
    const bool guided = (data[0] & 0x80) != 0;
    const uint32_t flags = (data[0] & 0x40) ? PAR_F_CONSUME : 0;
    size_t n = size - 1 < CBF_CMDBUF_SIZE - 1 ? size - 1 : CBF_CMDBUF_SIZE - 1;
    std::memset(g_cbf.cmdBuf, 0, CBF_CMDBUF_SIZE);
    std::memcpy(g_cbf.cmdBuf, data + 1, n);
    g_cbf.line = g_cbf.cmdBuf;
    g_cbf.execFlag = guided ? CBF_EXEC_PARSE : CBF_EXEC_LINE;
    g_cbf.source = CBF_SRC_CHECK;

    bool syntaxOk = RunPass(PAR_SyntaxCheck, flags);
    uint32_t set = PAR_Result.f_types;
    if (syntaxOk) {
        Check(PAR_Result.p_ib >= g_cbf.cmdBuf && PAR_Result.p_ib <= g_cbf.cmdBuf + n);
        Check((set & ~(PAR_ANY_VALUE | PAR_EMPTY)) == 0);
    }
    bool evalOk = RunPass(PAR_Interpret, flags);
    if (evalOk) {
        const ParResult &r = PAR_Result;
        Check(IsOneType(r.type));
        Check(r.length <= PAR_VALUE_SIZE);
        Check(r.p_ib >= g_cbf.cmdBuf && r.p_ib <= g_cbf.cmdBuf + n);
        if (r.type == PAR_STRING)
            Check(std::strlen(r.value.s) + 1 == r.length);
        if (r.type == PAR_RANGE)
            Check(r.value.r.elnumber >= 0 && r.value.r.elnumber <= PAR_RANGE_BOUNDS && r.value.r.elnumber % 2 == 0);
        if (r.type == PAR_ADDRESSRANGE)
            Check(r.value.adrr.elnumber >= 0 && r.value.adrr.elnumber <= PAR_ADDRESSES &&
                  r.value.adrr.elnumber % 2 == 0);
        if (syntaxOk)
            Check((set & r.type) != 0);
    }
    g_cbf.cursor = 0;
    try {
        PAR_StdParameter(PAR_ANY_VALUE | PAR_EMPTY, flags);
    } catch (const ErrUnwind &) {
    }
    g_cbf.execFlag = CBF_EXEC_LINE;
    return 0;
}
