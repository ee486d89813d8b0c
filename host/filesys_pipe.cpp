// Named pipes of the file system driver, as Unix-domain stream sockets in
// the user's private pipe directory. The system can be either end: with the
// create bit it listens under the name and takes a client when one comes
// (on the next read or write), without it it connects to a listening end.
// Nothing blocks: a read takes what is there, and a write that the socket
// cannot take whole answers busy (nothing taken) or partial (the count
// taken), so the core keeps the rest and sends it later.
#include "host/filesys_internal.h"
#include "host/platform/platform.h"

#include <array>
#include <cerrno>
#include <string>

namespace {

constexpr uint16_t kModeAccess = 0x0300;
constexpr uint16_t kModeCreate = 0x0400;
constexpr uint16_t kStatusBusy = 0xFFFF;
constexpr uint16_t kStatusPartial = 0xFFFE;
constexpr size_t kNameMax = 255;

struct PipeSlot {
    bool inUse = false;
    bool server = false;
    PlatFd listen;     // the server end's listening socket
    PlatFd connection; // the connected stream
    uint32_t bufferSize = 0;
    std::string path;  // the socket a server end bound
};

std::array<PipeSlot, HOST_FILE_PIPES> g_pipes;

void Free(PipeSlot &slot)
{
    slot.connection.Reset();
    slot.listen.Reset();
    if (slot.server && !slot.path.empty())
        PLAT_FileRemove(slot.path.c_str());
    slot = PipeSlot{};
}

// The slot of a pipe number (1 to 9), or null.
PipeSlot *SlotOf(uint32_t number)
{
    if (number < 1 || number > g_pipes.size() || !g_pipes[number - 1].inUse)
        return nullptr;
    return &g_pipes[number - 1];
}

// A server end takes a waiting client; true when a connection stands.
bool Connected(PipeSlot &slot)
{
    if (slot.connection.Valid())
        return true;
    if (!slot.server || !slot.listen.Valid())
        return false;
    int fd = PLAT_PipeAccept(slot.listen.Get(), slot.bufferSize);
    if (fd < 0)
        return false;
    slot.connection.Reset(fd);
    return true;
}

void Refuse(uint8_t *reply, uint16_t code)
{
    FsSetLastError(code);
    FsReplyStatus(reply, code);
}

} // namespace

void FsResetPipes()
{
    for (auto &slot : g_pipes)
        if (slot.inUse)
            Free(slot);
}

void FsPipeOpen(const FsRequest &request, uint8_t *reply)
{
    std::string name;
    size_t next = 0;
    if (!request.Has(0, 2) || !request.Text(2, HOST_FILE_PATH_MAX, &name, &next) || !request.Has(next, 4))
        return Refuse(reply, 16);
    uint16_t mode = request.U16(0);
    uint32_t bufferSize = request.U32(next);
    if ((mode & kModeAccess) == 0)
        return Refuse(reply, 4096);
    // Only the last component names the pipe: it always lives in the pipe
    // directory, whatever path the name was given with.
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > kNameMax)
        return Refuse(reply, 16);
    std::string dir = PLAT_PipeDirectory();
    if (dir.empty())
        return Refuse(reply, 4);
    std::string path = dir + name;
    if (path.size() > PLAT_PipePathMax())
        return Refuse(reply, 16);
    PipeSlot *slot = nullptr;
    for (auto &s : g_pipes)
        if (!s.inUse) {
            slot = &s;
            break;
        }
    if (slot == nullptr)
        return Refuse(reply, 512);

    bool server = (mode & kModeCreate) != 0;
    int fd = server ? PLAT_PipeListen(path, bufferSize) : PLAT_PipeConnect(path, bufferSize);
    if (fd < 0)
        return FsReplyError(reply, "openpipe", -fd);
    slot->inUse = true;
    slot->server = server;
    slot->bufferSize = bufferSize;
    (server ? slot->listen : slot->connection).Reset(fd);
    slot->path = server ? path : std::string();
    uint8_t number[4];
    HOST_PutU32(number, uint32_t(slot - g_pipes.data()) + 1);
    FsReplyData(reply, number, 4);
}

void FsPipeClose(const FsRequest &request, uint8_t *reply)
{
    PipeSlot *slot = request.Has(0, 6) ? SlotOf(request.U32(2)) : nullptr;
    if (slot == nullptr)
        return Refuse(reply, 8);
    Free(*slot);
    FsReplyStatus(reply, 0);
}

void FsPipeRead(const FsRequest &request, uint8_t *reply)
{
    if (!request.Has(0, 10))
        return Refuse(reply, 16);
    PipeSlot *slot = SlotOf(request.U32(0));
    if (slot == nullptr)
        return Refuse(reply, 8);
    uint32_t count = request.U16(8);
    if (count > FS_REPLY_CAPACITY - 4)
        count = FS_REPLY_CAPACITY - 4;
    if (!Connected(*slot) || count == 0)
        return FsReplyData(reply, nullptr, 0);
    int64_t n = PLAT_PipeReceive(slot->connection.Get(), reply + 4, count);
    if (n == -EAGAIN)
        return FsReplyData(reply, nullptr, 0);
    if (n == 0) {
        // The other end went away: a server end waits for the next client.
        slot->connection.Reset();
        return FsReplyData(reply, nullptr, 0);
    }
    if (n < 0)
        return FsReplyError(reply, "readpipe", int(-n));
    HOST_PutU16(reply + 2, 0);
    HOST_PutU16(reply, uint16_t(2 + n));
}

void FsPipeWrite(const FsRequest &request, uint8_t *reply)
{
    if (!request.Has(0, 10))
        return Refuse(reply, 16);
    PipeSlot *slot = SlotOf(request.U32(0));
    if (slot == nullptr)
        return Refuse(reply, 8);
    uint16_t count = request.U16(8);
    if (!request.Has(10, count))
        return Refuse(reply, 16);
    if (!Connected(*slot)) {
        if (count == 0)
            return FsReplyStatus(reply, 0);
        // No client yet: nothing was taken.
        HOST_PutU16(reply + 2, kStatusPartial);
        HOST_PutU16(reply + 4, 0);
        return HOST_PutU16(reply, 4);
    }
    if (count == 0)
        return FsReplyStatus(reply, PLAT_PipeWritable(slot->connection.Get()) ? 0 : kStatusBusy);
    int64_t n = PLAT_PipeSend(slot->connection.Get(), request.data + 10, count);
    if (n < 0)
        return FsReplyError(reply, "writepipe", int(-n));
    if (n == count)
        return FsReplyStatus(reply, 0);
    if (n == 0)
        return FsReplyStatus(reply, kStatusBusy);
    HOST_PutU16(reply + 2, kStatusPartial);
    HOST_PutU16(reply + 4, uint16_t(n));
    HOST_PutU16(reply, 4);
}
