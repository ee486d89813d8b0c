// The parallel-port transport: Open finds and opens the port's node, takes
// the port mutex and claims the port; Transfer hands each request to the
// port driver below, which turns it into one frame of link/host/par_wire.h;
// Lock and Unlock share one adapter between the programs of a multicore
// session through the port mutex.
//
// The port driver keeps the control-request interface of a kernel driver
// (a code, an input block, an output block, a byte count back), so the
// transport above it reads like any other: code 0 with the 18-byte
// selection record selects a device, code 0 with the adapter request
// answers the adapter status as its byte count, every other request is a
// frame on the port.
//
// Trust: reply lengths come from the adapter. A length above the reply area
// is refused before a byte of the reply is read.
#include "link/host/par_link.h"
#include "link/host/par_wire.h"
#include "link/host/qbx_host.h"
#include "host/platform/platform.h"

#include <dirent.h>
#include <linux/parport.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t SELECTOR_NONE = 0xFFFFFFFF;
constexpr int32_t TRANSFER_FAILED = 14;

// Adapter status codes of the adapter check (the link core's texts).
enum AdapterCheck : int32_t {
    ADAPTER_V2 = 0,
    ADAPTER_NO_PORT_ACCESS = 1,
    ADAPTER_NOT_ANSWERING = 2,
    ADAPTER_V3 = 3,
    ADAPTER_NO_ECP = 4,
    ADAPTER_NO_EPP = 5,
    ADAPTER_V2_IN_ECP = 6,
    ADAPTER_PORT_BUSY = 16,
    ADAPTER_NO_PORT = 17,
};

// Adapter kinds of the QBX= section.
enum ParKind : int32_t { KIND_SLOW = 1, KIND_EPP = 2, KIND_FAST = 3, KIND_ECP = 5 };

// Transfer codes that may go out without a device selection.
constexpr int kUnselectedCodes[] = {0, 19, 20, 22};

ParNodeRoots roots;
const ParPortOps *chosenOps = nullptr;

struct ParLinkState {
    const ParPortOps *ops = nullptr;
    int handle = -1;
    bool claimed = false;
    int claimError = 0; // why the port is not claimed (errno), 0 when it is
    PlatNamedMutex mutex;
    bool lockHeld = false;
    bool releaseOnUnlock = false;
    uint32_t selector = SELECTOR_NONE; // the device selected last
    int lastError = 0;
    std::array<uint8_t, PAR_REPLY_LIMIT> scratch{};
};
ParLinkState st;
// Multicore markers stay open for the life of the program.
std::vector<PlatNamedMutex> markers;

[[noreturn]] void FatalBox(const std::string &text)
{
    HOST_FatalErrorExit(text);
}

// ---- The port's node -------------------------------------------------------------

bool IsPortEntry(const char *name)
{
    const char *digits = name + 7;
    if (std::strncmp(name, "parport", 7) != 0 || !*digits)
        return false;
    return std::all_of(digits, digits + std::strlen(digits), [](char c) { return c >= '0' && c <= '9'; });
}

// The node of the port whose base address is `address` ("" when none).
std::string NodeOfAddress(uint32_t address)
{
    DIR *dir = ::opendir(roots.proc.c_str());
    if (!dir)
        return std::string();
    std::string found;
    while (const dirent *entry = ::readdir(dir)) {
        if (!IsPortEntry(entry->d_name))
            continue;
        std::ifstream file(roots.proc + entry->d_name + "/base-addr");
        unsigned long base = 0;
        if (file >> base && base == address) {
            found = roots.dev + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// ---- The port driver ----------------------------------------------------------------

int ModeOf(int32_t kind)
{
    return QBX_ParModeOfKind(kind);
}

int Claim()
{
    int r = st.ops->claim(st.handle);
    st.claimed = r == 0;
    st.claimError = r == 0 ? 0 : -r;
    if (r == 0 && (r = st.ops->setMode(st.handle, ModeOf(QBX_Settings.adapterKind))) != 0) {
        st.ops->release(st.handle);
        st.claimed = false;
        st.claimError = -r;
    }
    return r;
}

void Release()
{
    if (st.claimed)
        st.ops->release(st.handle);
    st.claimed = false;
}

// Moves all n bytes through op (the port's read or write), piece by piece:
// 0, the op's negative error number, or -EIO when it moved nothing or more
// than was asked.
template <typename Op, typename Bytes>
int MoveAll(Op op, Bytes data, size_t n)
{
    for (size_t at = 0; at < n;) {
        long r = op(st.handle, data + at, n - at);
        if (r < 0)
            return int(r);
        if (r == 0 || size_t(r) > n - at)
            return -EIO;
        at += size_t(r);
    }
    return 0;
}

int WriteAll(const uint8_t *data, size_t n)
{
    return MoveAll(st.ops->write, data, n);
}

int ReadAll(uint8_t *data, size_t n)
{
    return MoveAll(st.ops->read, data, n);
}

// The adapter status an error number stands for.
int32_t StatusOfError(int error)
{
    if (error == EBUSY)
        return ADAPTER_PORT_BUSY;
    if (error == ENODEV || error == ENXIO || error == ENOENT)
        return ADAPTER_NO_PORT;
    return ADAPTER_NO_PORT_ACCESS;
}

// The adapter check: does the port offer the mode the adapter kind needs,
// and which adapter answers at its end.
int32_t AdapterStatus()
{
    if (!st.claimed)
        return StatusOfError(st.claimError);
    int32_t kind = QBX_Settings.adapterKind;
    uint32_t modes = 0;
    if (int r = st.ops->modes(st.handle, &modes); r < 0)
        return StatusOfError(-r);
    uint32_t needed = QBX_ParNeededModeBit(kind);
    if (needed && !(modes & needed))
        return kind == KIND_ECP ? ADAPTER_NO_ECP : ADAPTER_NO_EPP;
    uint8_t version = 0;
    if (st.ops->address(st.handle, PAR_ADDR_ADAPTER) != 0 || ReadAll(&version, 1) != 0)
        return ADAPTER_NOT_ANSWERING;
    if (version == PAR_ADAPTER_V3)
        return ADAPTER_V3;
    if (version == PAR_ADAPTER_V2)
        return kind == KIND_ECP ? ADAPTER_V2_IN_ECP : ADAPTER_V2;
    return ADAPTER_NOT_ANSWERING;
}

int Select(uint16_t selector)
{
    uint8_t frame[2];
    MODRAIL_Put16(frame, selector);
    uint8_t ack = 0;
    int r = st.ops->address(st.handle, PAR_ADDR_SELECT);
    if (r == 0)
        r = WriteAll(frame, sizeof frame);
    if (r == 0)
        r = ReadAll(&ack, 1);
    if (r == 0 && ack != PAR_ACK)
        r = -EPROTO;
    return r;
}

// One request frame: the byte count of the reply in out, or -errno.
long Exchange(int code, const uint8_t *in, size_t inLength, uint8_t *out, size_t outSize)
{
    if (code < 0 || code > PAR_ADDR_LAST_CODE || inLength > 0xFFFF)
        return -EINVAL;
    uint8_t length[PAR_LENGTH_FIELD];
    MODRAIL_Put16(length, uint16_t(inLength));
    int r = st.ops->address(st.handle, uint8_t(code));
    if (r == 0)
        r = WriteAll(length, sizeof length);
    if (r == 0)
        r = WriteAll(in, inLength);
    if (r == 0)
        r = ReadAll(length, sizeof length);
    if (r != 0)
        return r;
    size_t replyLength = MODRAIL_Get16(length);
    if (replyLength > outSize)
        return -EPROTO;
    r = ReadAll(out, replyLength);
    return r != 0 ? r : long(replyLength);
}

// The driver's control request: the byte count it returns, or -errno.
long DriverControl(int code, const uint8_t *in, size_t inLength, uint8_t *out, size_t outSize)
{
    if (st.handle < 0)
        return -EBADF;
    if (code == MODRAIL_STREAM_SYSTEM && inLength == PAR_SELECT_REQUEST && in[MODRAIL_OFF_CODE] == PAR_SELECT_MARK) {
        if (!st.claimed)
            return -st.claimError;
        int r = Select(MODRAIL_Get16(in + PAR_SELECT_SELECTOR));
        return r != 0 ? r : 0;
    }
    if (code == MODRAIL_STREAM_SYSTEM && inLength >= MODRAIL_REQUEST_HEADER && in[MODRAIL_OFF_CODE] == MODRAIL_REQ_ADAPTER)
        return AdapterStatus();
    if (!st.claimed)
        return -st.claimError;
    return Exchange(code, in, inLength, out, outSize);
}

// ---- The port mutex -------------------------------------------------------------------

// Creates the port mutex; in multicore use also the first marker nobody has
// yet. False with {u16 40, text} in reply.
bool OpenMutex(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    LinkSettings &s = QBX_Settings;
    std::string dir = PLAT_PrivateTempDir(PLAT_SystemTempPath());
    char name[96];
    std::snprintf(name, sizeof name, "kavrix7-icd-qbx-%d-%d-mutex", int(s.portAddress), s.number);
    bool existed = false;
    if (dir.empty() || !st.mutex.Open(dir, name, &existed)) {
        QBX_SetReply(reply, 40, "CANNOT ACCESS MUTEX");
        return false;
    }
    bool single = useMask == 0xFFFFFFFF && instance == 0;
    st.releaseOnUnlock = !single;
    if (single) {
        if (existed) {
            st.mutex = PlatNamedMutex{};
            QBX_SetReply(reply, 40, "KAVRIX7 already in use");
            return false;
        }
        return true;
    }
    while (existed) {
        ++s.adapterChecked;
        std::snprintf(name, sizeof name, "kavrix7-icd-qbx-%d-%d-%d-mutex", int(s.portAddress), s.number,
                      s.adapterChecked);
        PlatNamedMutex &marker = markers.emplace_back();
        if (!marker.Open(dir, name, &existed)) {
            markers.pop_back();
            st.mutex = PlatNamedMutex{};
            QBX_SetReply(reply, 40, "CANNOT ACCESS MUTEX");
            return false;
        }
    }
    return true;
}

void CloseNode()
{
    if (st.handle >= 0) {
        Release();
        st.ops->close(st.handle);
    }
    st.handle = -1;
    st.claimError = 0;
}

// ---- The table's operations ---------------------------------------------------------

void Open(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    // A start after an earlier one begins from nothing held.
    CloseNode();
    st.mutex = PlatNamedMutex{};
    st.lockHeld = false;
    std::string node = QBX_ParCheckDeviceNode();
    st.ops = chosenOps ? chosenOps : &QBX_PpdevPortOps;
    int handle = st.ops->open(node.c_str());
    if (handle == -EACCES || handle == -EPERM)
        FatalBox("No permission to use the parallel port " + node +
                 ".\nThe user needs to be in group lp, and the ppdev module must be loaded.");
    if (handle < 0) {
        st.lastError = -handle;
        QBX_SetReply(reply, 40, "CANNOT ACCESS MODRAIL DEVICE: " + PLAT_ErrorText(-handle) + " (" + node + ")");
        return;
    }
    st.handle = handle;
    st.selector = SELECTOR_NONE;
    // The mutex before the claim: a second single-use program must hear
    // "already in use", not wait for the port the first one holds.
    if (!OpenMutex(reply, useMask, instance)) {
        CloseNode();
        return;
    }
    int r = Claim();
    if (r != 0 && r != -EBUSY) {
        CloseNode();
        st.mutex = PlatNamedMutex{};
        FatalBox("Cannot claim the parallel port " + node + ": " + PLAT_ErrorText(-r));
    }
    // Programs sharing the adapter claim it only while they hold the lock.
    if (st.releaseOnUnlock)
        Release();
    QBX_SetComponentTexts(LinkTransport::Parallel, node + std::string(1, '\0') + "Modrail");
    QBX_SetReply(reply, 0, "");
}

int32_t Transfer(int, uint32_t selector, int code, uint8_t *buffer, int32_t length, int32_t)
{
    if (length < 0 || size_t(length) > MODRAIL_BLOCK_SIZE) {
        st.lastError = EINVAL;
        buffer[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_NO_LINK;
        return TRANSFER_FAILED;
    }
    if (selector == SELECTOR_NONE && std::find(std::begin(kUnselectedCodes), std::end(kUnselectedCodes), code) ==
                                         std::end(kUnselectedCodes))
        HOST_FatalErrorBox("wrong modrail device selection");
    if (selector != SELECTOR_NONE && selector != st.selector) {
        uint8_t record[PAR_SELECT_REQUEST] = {};
        record[MODRAIL_OFF_CODE] = PAR_SELECT_MARK;
        MODRAIL_Put16(record + PAR_SELECT_SELECTOR, uint16_t(selector));
        long r = DriverControl(MODRAIL_STREAM_SYSTEM, record, sizeof record, st.scratch.data(), st.scratch.size());
        // A selection that failed is not cached: the next request tries again
        // rather than reach whatever device was selected before.
        st.selector = r < 0 ? SELECTOR_NONE : selector;
        if (r < 0) {
            st.lastError = int(-r);
            buffer[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_NO_LINK;
        }
    }
    // The driver always takes at least PAR_MIN_REQUEST bytes; the caller's
    // block is MODRAIL_BLOCK_SIZE bytes long, so they are there.
    size_t in = std::max(PAR_MIN_REQUEST, size_t(length));
    long r = DriverControl(code, buffer, in, buffer, PAR_REPLY_LIMIT);
    if (r < 0) {
        st.lastError = int(-r);
        buffer[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_NO_LINK;
        return TRANSFER_FAILED;
    }
    return int32_t(r);
}

void Close(uint8_t *reply)
{
    CloseNode();
    st.mutex = PlatNamedMutex{}; // releases the lock with the mutex
    st.lockHeld = false;
    st.selector = SELECTOR_NONE;
    if (reply)
        HOST_PutU16(reply, 0);
}

int32_t Lock(int32_t timeout)
{
    if (st.lockHeld)
        return 0;
    if (!st.mutex.Valid() || !st.mutex.Lock(timeout))
        return 1;
    st.lockHeld = true;
    // A claim that fails leaves its error for the transfers under the lock
    // (the adapter check reports it as the port's status).
    if (st.handle >= 0 && !st.claimed)
        Claim();
    return 0;
}

int32_t Unlock()
{
    if (!st.lockHeld || !st.releaseOnUnlock)
        return 0;
    Release();
    st.mutex.Unlock();
    st.lockHeld = false;
    return 0;
}

} // namespace

const LinkInterface QBX_ParInterface = {
    .open = Open,
    .onConnected = nullptr,
    .transfer = Transfer,
    .close = Close,
    .streamCapacity = nullptr,
    .streamControl = nullptr,
    .streamPoll = nullptr,
    .lock = Lock,
    .unlock = Unlock,
};

std::string QBX_ParCheckDeviceNode()
{
    const LinkSettings &s = QBX_Settings;
    std::string node;
    char text[160];
    if (s.deviceName[0] == '/') {
        node.assign(s.deviceName, strnlen(s.deviceName, sizeof s.deviceName));
    } else if (s.parallelPort != 0) {
        node = roots.dev + "parport" + std::to_string(uint32_t(s.parallelPort) - 1);
    } else {
        node = NodeOfAddress(s.portAddress);
        if (node.empty()) {
            std::snprintf(text, sizeof text,
                          "No parallel port at address 0x%x.\nCheck port address or PARPORT= in configuration file.",
                          s.portAddress);
            FatalBox(text);
        }
    }
    struct stat info;
    if (::stat(node.c_str(), &info) != 0) {
        if (errno == ENOENT)
            FatalBox("Parallel port " + node + " not found.\nThe ppdev module must be loaded.");
        FatalBox("Cannot access the parallel port " + node + ": " + PLAT_ErrorText(errno));
    }
    if (!S_ISCHR(info.st_mode))
        FatalBox(node + " is not a parallel port device.");
    return node;
}

int QBX_ParModeOfKind(int32_t adapterKind)
{
    switch (adapterKind) {
    case KIND_EPP:
        return IEEE1284_MODE_EPP;
    case KIND_ECP:
        return IEEE1284_MODE_ECP;
    default: // the standard port: EPP cycles made by the kernel in software
        return IEEE1284_MODE_EPPSWE;
    }
}

uint32_t QBX_ParNeededModeBit(int32_t adapterKind)
{
    switch (adapterKind) {
    case KIND_EPP:
        return PARPORT_MODE_EPP;
    case KIND_ECP:
        return PARPORT_MODE_ECP;
    default:
        return 0;
    }
}

void QBX_ParSetPortOps(const ParPortOps *ops)
{
    chosenOps = ops;
}

void QBX_ParSetNodeRoots(const ParNodeRoots &newRoots)
{
    roots = newRoots;
}

int QBX_ParLastError()
{
    return st.lastError;
}

void QBX_ParReset()
{
    CloseNode();
    st.mutex = PlatNamedMutex{};
    st.lockHeld = false;
    st.releaseOnUnlock = false;
    st.selector = SELECTOR_NONE;
    st.lastError = 0;
    st.ops = nullptr;
    markers.clear();
}
