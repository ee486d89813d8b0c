// The thin-client virtual channel transport: Open, OnConnected, Transfer
// and Close each become one message to the peer at the client and one
// answer back. The channel library is loaded by name at Open; where it is
// missing the transport says so and the start fails.
//
// Trust: answers come from the peer. A length field is checked against the
// receive buffer before more is read, and a body is copied only when it fits
// the buffer it goes to; nothing is ever copied past either.
#include "link/host/qbx_host.h"
#include "host/platform/platform.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// ---- The library by name ----------------------------------------------------------

struct Library {
    void *handle = nullptr;
    VcChannelApi api{};
};
Library library;

// The library's exports, in the call forms of VcChannelApi.
const VcChannelApi *LoadByName()
{
    void *handle = ::dlopen(QBX_VC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    void *open = ::dlsym(handle, "WFVirtualChannelOpen");
    void *write = ::dlsym(handle, "WFVirtualChannelWrite");
    void *read = ::dlsym(handle, "WFVirtualChannelRead");
    if (!open || !write || !read) {
        ::dlclose(handle);
        return nullptr;
    }
    library.handle = handle;
    library.api = {
        .open = reinterpret_cast<void *(*)(void *, uint32_t, const char *)>(open),
        .write = reinterpret_cast<int (*)(void *, const uint8_t *, uint32_t, uint32_t *)>(write),
        .read = reinterpret_cast<int (*)(void *, uint32_t, uint8_t *, uint32_t, uint32_t *)>(read),
        .unload = [] {
            if (library.handle)
                ::dlclose(library.handle);
            library = Library{};
        },
    };
    return &library.api;
}

// ---- State --------------------------------------------------------------------------

struct VcLinkState {
    VcLoader loader = nullptr;
    const VcChannelApi *api = nullptr;
    void *channel = nullptr;
    PlatNamedMutex mutex;
    std::vector<PlatNamedMutex> markers; // multicore markers, open for the program's life
    uint32_t useMask = 0xFFFFFFFF;
    int32_t instance = 0;
    std::vector<uint8_t> send;
    std::array<uint8_t, QBX_VC_RECEIVE_SIZE> receive{};
};
VcLinkState st;

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    MODRAIL_Put32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Sends one message whose body is `body` followed by tailLength bytes of
// tail (a transfer's block goes in as the tail, copied once); false with
// {u16 50, text} in reply.
bool Send(char kind, const std::vector<uint8_t> &body, uint8_t *reply, const uint8_t *tail = nullptr,
          size_t tailLength = 0)
{
    st.send.assign({'Q', 'B', 'X', uint8_t(kind)});
    Put32(st.send, uint32_t(body.size() + tailLength));
    st.send.insert(st.send.end(), body.begin(), body.end());
    if (tailLength)
        st.send.insert(st.send.end(), tail, tail + tailLength);
    for (size_t at = 0; at < st.send.size();) {
        uint32_t piece = uint32_t(std::min(QBX_VC_WRITE_PIECE, st.send.size() - at));
        uint32_t written = 0;
        if (!st.api->write(st.channel, st.send.data() + at, piece, &written)) {
            QBX_SetReply(reply, 50, "Can't write to Virtual Channel");
            return false;
        }
        if (written != piece) {
            QBX_SetReply(reply, 50, "Virtual Channel did not transmit complete write block");
            return false;
        }
        at += piece;
    }
    return true;
}

// Ends the program with the code a '!' answer carries (2 when its body is
// too short to carry one).
[[noreturn]] void EndAsPeerSays(uint32_t bodyLength)
{
    int code = bodyLength >= 4 ? int(MODRAIL_Get32(st.receive.data() + QBX_VC_HEADER)) : 2;
    HOST_Exit(code);
}

// Receives the answer of kind `expected` and copies its body into dest
// (room bytes); its length in *bodyLength. False with {u16 50, text} in reply.
bool Receive(char expected, uint8_t *dest, size_t room, uint32_t *bodyLength, uint8_t *reply)
{
    uint32_t got = 0;
    if (!st.api->read(st.channel, QBX_VC_READ_TIMEOUT_MS, st.receive.data(), uint32_t(st.receive.size()), &got) ||
        got > st.receive.size()) {
        QBX_SetReply(reply, 50, "Can't read from Virtual Channel");
        return false;
    }
    if (got < QBX_VC_HEADER) {
        QBX_SetReply(reply, 50, "Data packet from Virtual Channel too short");
        return false;
    }
    if (std::memcmp(st.receive.data(), "QBX", 3) != 0) {
        QBX_SetReply(reply, 50, "Unexpected header (not QBX) received from Virtual Channel");
        return false;
    }
    uint32_t length = MODRAIL_Get32(st.receive.data() + 4);
    if (length > QBX_VC_RECEIVE_SIZE - QBX_VC_HEADER) {
        QBX_SetReply(reply, 50, "Data packet from Virtual Channel too long");
        return false;
    }
    size_t total = QBX_VC_HEADER + length;
    while (got < total) {
        uint32_t more = 0;
        uint32_t room_left = uint32_t(st.receive.size() - got);
        if (!st.api->read(st.channel, QBX_VC_READ_TIMEOUT_MS, st.receive.data() + got, room_left, &more) ||
            more == 0 || more > room_left) {
            QBX_SetReply(reply, 50, "Can't read from Virtual Channel");
            return false;
        }
        got += more;
    }
    char kind = char(st.receive[3]);
    if (kind == '!')
        EndAsPeerSays(length);
    if (kind != expected) {
        QBX_SetReply(reply, 50, "Unexpected QBX command received from Virtual Channel");
        return false;
    }
    if (length > room) {
        QBX_SetReply(reply, 50, "Data packet from Virtual Channel too long");
        return false;
    }
    if (length)
        std::memcpy(dest, st.receive.data() + QBX_VC_HEADER, length);
    *bodyLength = length;
    return true;
}

std::string MutexDirectory()
{
    return PLAT_PrivateTempDir(PLAT_SystemTempPath());
}

bool OpenMutex(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    LinkSettings &s = QBX_Settings;
    std::string dir = MutexDirectory();
    char name[96];
    std::snprintf(name, sizeof name, "kavrix7-icd-qbx-ctx-0-%d-mutex", s.number);
    bool existed = false;
    if (!st.mutex.Open(dir, name, &existed)) {
        QBX_SetReply(reply, 40, "CANNOT ACCESS MUTEX");
        return false;
    }
    bool multicore = useMask != 0xFFFFFFFF || instance != 0;
    while (multicore && existed) {
        ++s.adapterChecked;
        std::snprintf(name, sizeof name, "kavrix7-icd-qbx-ctx-0-%d-%d-mutex", s.number, s.adapterChecked);
        PlatNamedMutex &marker = st.markers.emplace_back();
        if (!marker.Open(dir, name, &existed)) {
            QBX_SetReply(reply, 40, "CANNOT ACCESS MUTEX");
            return false;
        }
    }
    if (!st.mutex.Lock(s.lockTimeout)) {
        QBX_SetReply(reply, 40, "MODRAIL not released.");
        return false;
    }
    return true;
}

void Unload()
{
    if (st.api && st.api->unload)
        st.api->unload();
    st.api = nullptr;
    st.channel = nullptr;
}

// ---- The table's operations ---------------------------------------------------------

void Open(uint8_t *reply, uint32_t useMask, int32_t instance)
{
    const LinkSettings &s = QBX_Settings;
    if (!OpenMutex(reply, useMask, instance))
        return;
    st.api = (st.loader ? st.loader : LoadByName)();
    if (!st.api) {
        st.mutex.Unlock();
        QBX_SetReply(reply, 50, std::string(QBX_VC_LIBRARY) + " not found - check your Citrix Server installation");
        return;
    }
    st.channel = st.api->open(nullptr, 0, QBX_VC_CHANNEL_NAME);
    if (!st.channel) {
        Unload();
        st.mutex.Unlock();
        QBX_SetReply(reply, 50, "Can't open Virtual Channel");
        return;
    }
    st.useMask = useMask;
    st.instance = instance;
    std::vector<uint8_t> body;
    Put32(body, uint32_t(s.number));
    Put32(body, 0);
    Put32(body, useMask);
    Put32(body, uint32_t(instance));
    size_t node = strnlen(s.nodeList, sizeof s.nodeList);
    if (node) {
        body.insert(body.end(), s.nodeList, s.nodeList + node);
        body.push_back(0);
    }
    std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> answer{};
    uint32_t length = 0;
    if (!Send('A', body, reply) || !Receive('a', answer.data(), answer.size() - 1, &length, reply))
        return;
    if (length < 2) {
        QBX_SetReply(reply, 50, "Data packet from Virtual Channel too short");
        return;
    }
    std::memcpy(reply, answer.data(), length + 1); // the word, its text and a zero behind it
    // After a word 0 the body lists the peer's component texts.
    if (HOST_GetU16(answer.data()) == 0 && length >= 3)
        QBX_SetComponentTexts(LinkTransport::VirtualChannel,
                              std::string(reinterpret_cast<const char *>(answer.data()) + 2, length - 2));
}

void OnConnected()
{
    std::vector<uint8_t> body;
    Put32(body, uint32_t(QBX_Settings.number));
    Put32(body, st.useMask);
    Put32(body, uint32_t(st.instance));
    std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> scratch{};
    uint32_t length = 0;
    if (Send('B', body, scratch.data()))
        Receive('b', nullptr, 0, &length, scratch.data()); // the answer is dropped
}

int32_t Transfer(int channel, uint32_t selector, int code, uint8_t *buffer, int32_t length, int32_t maxReply)
{
    if (!st.api || length < 0 || size_t(length) + 8 > MODRAIL_BLOCK_SIZE)
        return 0;
    std::vector<uint8_t> body;
    for (uint32_t v : {uint32_t(QBX_Settings.number), uint32_t(channel), selector, uint32_t(code),
                       uint32_t(maxReply), uint32_t(length)})
        Put32(body, v);
    std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> scratch{};
    uint32_t got = 0;
    if (!Send('D', body, scratch.data(), buffer, size_t(length) + 8) || !Receive('d', buffer, MODRAIL_BLOCK_SIZE, &got, scratch.data()))
        return 0;
    return int32_t(got);
}

void Close(uint8_t *reply)
{
    std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> scratch{};
    uint8_t *out = reply ? reply : scratch.data();
    if (!st.api)
        return;
    if (!st.mutex.Lock(QBX_Settings.lockTimeout)) {
        QBX_SetReply(out, 40, "MODRAIL not released.");
        return;
    }
    std::vector<uint8_t> body;
    Put32(body, uint32_t(QBX_Settings.number));
    Put32(body, 0);
    std::array<uint8_t, QBX_VC_OPEN_REPLY_SIZE> answer{};
    uint32_t length = 0;
    if (Send('C', body, out) && Receive('c', answer.data(), answer.size() - 1, &length, out) && length >= 2)
        std::memcpy(out, answer.data(), length + 1);
    st.mutex.Unlock();
    Unload();
}

} // namespace

const LinkInterface QBX_VcInterface = {
    .open = Open,
    .onConnected = OnConnected,
    .transfer = Transfer,
    .close = Close,
    .streamCapacity = nullptr,
    .streamControl = nullptr,
    .streamPoll = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
};

void QBX_VcSetLoader(VcLoader loader)
{
    st.loader = loader;
}

void QBX_VcReset()
{
    Unload();
    VcLoader loader = st.loader;
    st = VcLinkState{};
    st.loader = loader;
}
