// The TCP server: the "TCPSERVER" driver, the buffer pool, the accept thread
// and the connection threads with their telnet shell and binary framing.
//
// Locks, each held only for its list and never nested in another of them:
// the pool's, a connection's queue lock, the server's live-list lock (also
// held while something is sent to a connection found in that list, so the
// connection cannot be deleted meanwhile) and the finished-list lock.
#include "remote/host/tcp_server.h"
#include "remote/host/server_lines.h"

#include "core/interp/err.h"
#include "core/interp/main.h"
#include "host/platform/platform.h"
#include "link/host/net.h"
#include "remote/logger.h"
#include "remote/tcpserver_index.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

using MessageBuffer = TCPMessageBuffer;

// The message buffers of one driver slot. Each connection lends the pool
// its share while it lives: Add at its accept, Release when it is deleted,
// so a server's memory follows its live connections. A buffer out on loan
// when the pool shrinks is freed when it comes back.
class BufferPool {
public:
    void Add(int n)
    {
        std::lock_guard<std::mutex> guard(lock_);
        target_ += size_t(n);
        for (int i = 0; i < n; ++i) {
            all_.push_back(std::make_unique<MessageBuffer>());
            all_.back()->pool = this;
            free_.push_back(all_.back().get());
        }
    }
    void Release(int n)
    {
        std::lock_guard<std::mutex> guard(lock_);
        target_ -= std::min(target_, size_t(n));
        while (all_.size() > target_ && !free_.empty()) {
            Free(free_.back());
            free_.pop_back();
        }
    }
    // Waits up to 5 x 100 ms for a free buffer; null when none came.
    MessageBuffer *Get()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!free_.empty()) {
                    MessageBuffer *b = free_.front();
                    free_.pop_front();
                    b->length = 0;
                    return b;
                }
            }
            PLAT_SleepMs(100);
        }
        return nullptr;
    }
    void Put(MessageBuffer *b)
    {
        if (b == nullptr)
            return;
        std::lock_guard<std::mutex> guard(lock_);
        if (all_.size() > target_)
            Free(b);
        else
            free_.push_back(b);
    }
    // Buffers the pool holds, free or lent.
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return all_.size();
    }

private:
    // Under lock_.
    void Free(MessageBuffer *b)
    {
        auto it = std::find_if(all_.begin(), all_.end(), [b](const auto &owned) { return owned.get() == b; });
        if (it == all_.end())
            return;
        std::swap(*it, all_.back());
        all_.pop_back();
    }
    std::mutex lock_;
    size_t target_ = 0; // the buffers the live connections and the slot lend
    std::vector<std::unique_ptr<MessageBuffer>> all_;
    std::deque<MessageBuffer *> free_;
};

// A buffer taken from its pool goes back to it when its handle ends; a
// handler that takes one over gives it back with TCPSERVER_ReturnMessage.
struct ReturnToPool {
    void operator()(MessageBuffer *b) const { TCPSERVER_ReturnMessage(b); }
};
using BufferHandle = std::unique_ptr<MessageBuffer, ReturnToPool>;

std::atomic<int> g_queued{0};
int g_eventFd = -1;

// When the core last took a message (GUI thread only; 0: not since the
// client paused). See TCPSERVER_AwaitNextMessage.
uint64_t g_lastTakeNs = 0;
constexpr uint64_t kSpinAfterTakeNs = 1000000;
constexpr uint64_t kSpinWindowNs = 100000;
constexpr int kSpinChecksPerClockRead = 64;

uint64_t NowNs()
{
    uint64_t now = 0;
    PLAT_ClockCounter(&now);
    return now;
}
std::atomic<uint32_t> g_nextId{0};

// Warnings of the connection threads, shown by the core's thread.
std::mutex g_warningLock;
std::deque<std::string> g_warnings;

void ShowWarnings(uint64_t)
{
    for (;;) {
        std::string text;
        {
            std::lock_guard<std::mutex> guard(g_warningLock);
            if (g_warnings.empty())
                return;
            text = std::move(g_warnings.front());
            g_warnings.pop_front();
        }
        MSG_WarningF("%s", text.c_str());
    }
}

void PostWarning(const char *text)
{
    {
        std::lock_guard<std::mutex> guard(g_warningLock);
        g_warnings.emplace_back(text);
    }
    MAIN_PostDeferredCall(ShowWarnings, 0);
    PLAT_EventSignal(g_eventFd);
}

class Server;

class Connection : public OS::CThread {
public:
    Connection(Server *server, BufferPool *pool)
        : id_(++g_nextId), server_(server), pool_(pool),
          shell_(TelnetShell::Channel{.send = SendThunk, .context = this, .connectionId = id_})
    {
    }
    ~Connection() override;
    TCPSocket &Socket() { return socket_; }
    uint32_t Id() const { return id_; }
    // A message whose id has 0 in its upper 16 bits, or null.
    BufferHandle TakeMessage()
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (((*it)->id >> 16) == 0) {
                BufferHandle b = std::move(*it);
                queue_.erase(it);
                --g_queued;
                return b;
            }
        return nullptr;
    }
    int Send(const void *data, size_t n, int seconds)
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        return socket_.Send(data, n, seconds);
    }
    // 0 when the record was entered for its id; -2 when the id has one.
    // The connection's buffers went into the pool at its accept.
    void LendToPool()
    {
        pool_->Add(TCPSERVER_POOL_PER_CONNECTION);
        lentToPool_ = true;
    }
    int RegisterHandler(const TCPHandlerRecord &record)
    {
        std::lock_guard<std::mutex> guard(handlerLock_);
        return handlers_.emplace(record.id, record).second ? 0 : -2;
    }

protected:
    uint32_t Body() override;

private:
    static int SendThunk(void *context, const char *data, size_t n, int seconds)
    {
        return static_cast<Connection *>(context)->Send(data, n, seconds);
    }
    void Deliver(BufferHandle b)
    {
        b->connection = id_;
        TCPHandlerRecord handler;
        {
            std::lock_guard<std::mutex> guard(handlerLock_);
            auto it = handlers_.find(b->id);
            if (it != handlers_.end())
                handler = it->second;
        }
        if (handler.callback != nullptr) {
            handler.callback(b.release(), handler.context); // the handler returns it
            return;
        }
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            queue_.push_back(std::move(b));
        }
        ++g_queued;
        PLAT_EventSignal(g_eventFd);
    }
    int RunShell();
    void RunFrames();

    uint32_t id_;
    Server *server_;
    BufferPool *pool_;
    bool lentToPool_ = false;
    TCPSocket socket_;
    TelnetShell shell_;
    std::mutex queueLock_;
    std::deque<BufferHandle> queue_;
    std::mutex sendLock_;
    std::mutex handlerLock_;
    std::map<uint32_t, TCPHandlerRecord> handlers_;
    uint8_t text_[TCPSERVER_FRAME_MAX];
};

class Server : public OS::CThread {
public:
    Server(uint32_t bind, uint16_t port, BufferPool *pool) : bind_(bind), port_(port), pool_(pool) {}
    ~Server() override;
    bool OpenListenSocket() { return listen_.Listen(bind_, port_, TCPSERVER_LISTEN_BACKLOG) == 0; }
    // The core's next function 6 deletes it; the wake-up makes that soon.
    void Finished(Connection *c)
    {
        {
            std::lock_guard<std::mutex> guard(finishedLock_);
            finished_.push_back(c);
        }
        PLAT_EventSignal(g_eventFd);
    }
    void ReapFinished();
    BufferHandle TakeAnyMessage();
    void AddHandler(const TCPHandlerRecord &record)
    {
        std::lock_guard<std::mutex> guard(pendingLock_);
        pending_.push_back(record);
    }
    // Runs f(connection) under the live-list lock when the id is live.
    template <typename F>
    bool WithConnection(uint32_t id, F f)
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        for (const auto &c : live_)
            if (c->Id() == id) {
                f(*c);
                return true;
            }
        return false;
    }
    int LiveCount()
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        return int(live_.size());
    }

protected:
    uint32_t Body() override;

private:
    // Takes the connection out of the live list; the caller deletes it
    // outside the lock (its join may wait for a send under that lock).
    std::unique_ptr<Connection> Remove(Connection *c)
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if (it->get() == c) {
                std::unique_ptr<Connection> owned = std::move(*it);
                live_.erase(it);
                return owned;
            }
        return nullptr;
    }
    uint32_t bind_;
    uint16_t port_;
    BufferPool *pool_;
    TCPSocket listen_;
    std::mutex liveLock_;
    std::list<std::unique_ptr<Connection>> live_; // owns every connection
    std::mutex finishedLock_;
    std::vector<Connection *> finished_; // live ones whose thread ended
    // Handler registrations every new connection takes, in list order.
    std::mutex pendingLock_;
    std::vector<TCPHandlerRecord> pending_;
};

Connection::~Connection()
{
    socket_.Shutdown();
    join();
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        g_queued -= int(queue_.size());
        queue_.clear(); // the buffers go back to the pool
    }
    if (lentToPool_)
        pool_->Release(TCPSERVER_POOL_PER_CONNECTION);
}

int Connection::RunShell()
{
    for (;;) {
        if (Send(">", 1, TELNET_SEND_TIMEOUT_S) < 0)
            return -1;
        for (;;) {
            int n = socket_.Receive(text_, sizeof text_, -1);
            if (n < 0) {
                TELNET_ExitCommand();
                return 1;
            }
            int r = shell_.ProcessInput(text_, size_t(n));
            if (r != 0)
                return r;
        }
    }
}

void Connection::RunFrames()
{
    BufferHandle b(pool_->Get());
    if (!b) {
        PostWarning("couldn't get buffer from pool");
        return;
    }
    size_t fill = 0;
    uint32_t length = 0;
    for (;;) {
        int n = socket_.Receive(b->data + fill, TCPSERVER_FRAME_MAX - fill, -1);
        if (n <= 0)
            return;
        fill += size_t(n);
        for (;;) {
            if (fill < TCPSERVER_HEADER)
                break;
            if (length == 0) {
                length = HOST_GetU32(b->data);
                b->id = HOST_GetU32(b->data + 4);
                if (length < TCPSERVER_HEADER || length > TCPSERVER_FRAME_MAX) {
                    // A length the header itself contradicts ends the
                    // connection like one that is too large.
                    PostWarning("Size from Header will exceed TCPCombuffer size");
                    return;
                }
            }
            if (fill < length)
                break;
            BufferHandle next(pool_->Get());
            if (!next) {
                PostWarning("couldn't get buffer from pool");
                return;
            }
            size_t surplus = fill - length;
            std::memcpy(next->data, b->data + length, surplus);
            b->length = length;
            Deliver(std::move(b));
            b = std::move(next);
            fill = surplus;
            length = 0;
        }
    }
}

uint32_t Connection::Body()
{
    char banner[64];
    int n = std::snprintf(banner, sizeof banner, "Wendelmark Telnet V.%d\r\n", TELNET_VERSION);
    if (Send(banner, size_t(n), TELNET_SEND_TIMEOUT_S) >= 0 && RunShell() == 3)
        RunFrames();
    if (LOGGER_IsTelnetOwner(reinterpret_cast<const void *>(uintptr_t(id_))))
        TELNET_ExitCommand();
    // The peer sees the end now; the socket is closed when the connection is
    // deleted (after its thread was joined).
    PLAT_ShutdownSocket(socket_.Handle(), 2);
    server_->Finished(this);
    return 0;
}

Server::~Server()
{
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(liveLock_);
        connections.swap(live_);
    }
    {
        std::lock_guard<std::mutex> guard(finishedLock_);
        finished_.clear();
    }
    connections.clear();
    // Shut the listening socket down so the blocked accept returns; it is
    // closed only after the accept thread has ended.
    listen_.Shutdown();
    join();
    listen_.Close();
}

uint32_t Server::Body()
{
    for (;;) {
        auto connection = std::make_unique<Connection>(this, pool_);
        int r = listen_.Accept(&connection->Socket());
        if (r == TCPSOCKET_INTERRUPTED)
            return 0;
        if (r != 0)
            return uint32_t(-1);
        connection->LendToPool();
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            for (const TCPHandlerRecord &record : pending_)
                connection->RegisterHandler(record);
        }
        Connection *c = connection.get();
        {
            std::lock_guard<std::mutex> guard(liveLock_);
            live_.push_back(std::move(connection));
        }
        c->start();
    }
}

void Server::ReapFinished()
{
    std::vector<Connection *> done;
    {
        std::lock_guard<std::mutex> guard(finishedLock_);
        auto keep = std::stable_partition(finished_.begin(), finished_.end(),
                                          [](Connection *c) { return c->running(); });
        done.assign(keep, finished_.end());
        finished_.erase(keep, finished_.end());
    }
    for (Connection *c : done)
        Remove(c).reset();
}

BufferHandle Server::TakeAnyMessage()
{
    std::lock_guard<std::mutex> guard(liveLock_);
    size_t n = live_.size();
    for (size_t i = 0; i < n; ++i) {
        live_.splice(live_.end(), live_, live_.begin()); // round robin
        if (BufferHandle b = live_.back()->TakeMessage())
            return b;
    }
    return nullptr;
}

struct Slot {
    bool used = false;
    uint16_t port = 0;
    uint16_t portInUse = 0;
    uint32_t bind = PLAT_LOOPBACK;
    bool retryAllowed = true;
    uint32_t selected = 0; // connection of the last message taken
    std::unique_ptr<BufferPool> pool;
    std::unique_ptr<Server> server;
};

Slot g_slots[TCPSERVER_SLOTS];

void CreateServer(Slot &slot)
{
    uint16_t port = slot.port;
    for (int attempt = 0; attempt < TCPSERVER_PORT_ATTEMPTS; ++attempt) {
        auto server = std::make_unique<Server>(slot.bind, port, slot.pool.get());
        if (server->OpenListenSocket() && server->start()) {
            slot.server = std::move(server);
            slot.portInUse = port;
            return;
        }
        if (!slot.retryAllowed || port == 0xFFFF)
            break;
        ++port;
    }
    PostWarning("ERROR: Initializing TCP Server");
}

void TakeMessage(Slot &slot, uint8_t *reply)
{
    HOST_PutU16(reply, 0);
    if (!slot.server)
        return;
    slot.server->ReapFinished();
    BufferHandle b = slot.server->TakeAnyMessage();
    // The wake-up is cleared with the message it announced, so the core's
    // next wait sleeps instead of making one more empty pass; it is raised
    // again while messages remain.
    PLAT_EventDrain(g_eventFd);
    if (g_queued.load() > 0)
        PLAT_EventSignal(g_eventFd);
    if (b == nullptr)
        return;
    g_lastTakeNs = NowNs();
    const uint8_t *p = b->data + TCPSERVER_HEADER;
    size_t n = b->length - TCPSERVER_HEADER;
    // The reply length comes from the client: p[0] - 3 (or p[1]) and p[2];
    // it must hold the 4 free bytes and stay inside the payload.
    bool valid = n >= 7;
    size_t length = 0;
    if (valid) {
        int low = p[0] != 0 ? int(p[0]) - 3 : int(p[1]);
        length = size_t(low) | (size_t(p[2]) << 8);
        valid = low >= 0 && length >= 4 && length <= n - 3;
    }
    if (!valid) {
        LOGGER_Printf("TCP frame dropped: reply length outside its %zu payload bytes", n);
    } else {
        HOST_PutU16(reply, uint16_t(length));
        std::memcpy(reply + 2, p + 3, length);
        HOST_PutU32(reply + 2, b->connection); // in the four free bytes
        slot.selected = b->connection;
    }
}

void SendFrame(Slot &slot, const uint8_t *message)
{
    uint16_t L = HOST_GetU16(message);
    if (!slot.server || slot.selected == 0)
        return;
    std::vector<uint8_t> frame(size_t(L) + TCPSERVER_HEADER);
    HOST_PutU32(frame.data(), uint32_t(frame.size()));
    HOST_PutU32(frame.data() + 4, 0);
    std::memcpy(frame.data() + TCPSERVER_HEADER, message + 2, L);
    slot.server->WithConnection(slot.selected, [&frame](Connection &c) {
        c.Send(frame.data(), frame.size(), TELNET_SEND_TIMEOUT_S);
    });
}

} // namespace

void TCPSERVER_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *)
{
    if (*data >= uint64_t(TCPSERVER_SLOTS))
        HOST_FatalError("TCP Server - Instance table overrun.");
    Slot &slot = g_slots[*data];
    slot.used = true;
    uint16_t n = HOST_GetU16(message);
    uint8_t code = n >= 1 ? message[2] : 0;
    switch (code) {
    case HOST_CODE_START: {
        HOST_PutU16(reply, 0);
        if (g_eventFd < 0) {
            g_eventFd = PLAT_EventCreate();
            PLAT_RegisterWaitSocket(g_eventFd);
        }
        if (!slot.pool) {
            slot.pool = std::make_unique<BufferPool>();
            slot.pool->Add(TCPSERVER_POOL_START);
        }
        if (slot.port == 0)
            slot.port = TCPSERVER_DEFAULT_PORT;
        if (!slot.server)
            CreateServer(slot);
        return;
    }
    case HOST_CODE_STOP:
        slot.server.reset();
        slot.pool.reset();
        HOST_PutU16(reply, 0);
        return;
    case HOST_CODE_CONFIG_LINE: {
        std::string line = SERVER_ConfigLine(message + 3, n > 0 ? n - 1 : 0);
        std::string value;
        uint32_t port = 0;
        HOST_PutU16(reply, 0);
        if (SERVER_ConfigValue(line, "PORT=", &value)) {
            // Unlike the socket server's, an empty value is refused.
            if (value.empty() || !SERVER_ParseDecimal(value, 65535, &port)) {
                SERVER_ReplyText32(reply, "syntax error");
                return;
            }
            slot.port = uint16_t(port);
            slot.retryAllowed = false;
        } else if (SERVER_ConfigValue(line, "BIND=", &value)) {
            if (!NET_ParseDottedAddress(value.c_str(), &slot.bind))
                SERVER_ReplyText32(reply, "syntax error");
        }
        return;
    }
    case HOST_CODE_IDENTIFY: {
        static const char text[] = "TCP Server";
        std::memset(reply + 2, 0, TCPSERVER_IDENTIFY_LENGTH);
        reply[2] = '6';
        reply[3] = 0x10;
        reply[4] = 0x10;
        std::memcpy(reply + 5, text, sizeof text);
        HOST_PutU16(reply, TCPSERVER_IDENTIFY_LENGTH);
        return;
    }
    case TCPSERVER_FN_SEND_FRAME:
        SendFrame(slot, message);
        HOST_PutU16(reply, 0);
        return;
    case TCPSERVER_FN_TAKE_MESSAGE:
        TakeMessage(slot, reply);
        return;
    case TCPSERVER_FN_PORT:
        HOST_PutU16(reply, slot.server ? slot.portInUse : slot.port);
        return;
    case TCPSERVER_FN_SELECT:
        // The core names the connection its next frame goes to (the one its
        // message came from), so a reply never follows a later message.
        slot.selected = n >= 5 ? HOST_GetU32(message + 3) : 0;
        HOST_PutU16(reply, 0);
        return;
    default:
        SERVER_ReplyText32(reply, "syntax error");
        return;
    }
}

int TCPSERVER_EventFd()
{
    return g_eventFd;
}

bool TCPSERVER_Running()
{
    for (Slot &slot : g_slots)
        if (slot.server)
            return true;
    return false;
}

void TCPSERVER_WakeCore()
{
    PLAT_EventSignal(g_eventFd);
}

bool TCPSERVER_MessagesQueued()
{
    return g_queued.load() > 0;
}

bool TCPSERVER_AwaitNextMessage()
{
    if (g_lastTakeNs == 0)
        return false;
    uint64_t now = NowNs();
    if (now - g_lastTakeNs > kSpinAfterTakeNs) {
        g_lastTakeNs = 0;
        return false;
    }
    uint64_t end = now + kSpinWindowNs;
    do {
        for (int i = 0; i < kSpinChecksPerClockRead; ++i) {
            if (g_queued.load(std::memory_order_acquire) > 0)
                return true;
            PLAT_CpuRelax();
        }
    } while (NowNs() < end);
    // The client paused: no more spinning until its next message.
    g_lastTakeNs = 0;
    return false;
}

bool TCPSERVER_SendToConnection(uint32_t id, const std::string &text)
{
    for (Slot &slot : g_slots)
        if (slot.server && slot.server->WithConnection(id, [&text](Connection &c) {
                c.Send(text.data(), text.size(), TELNET_SEND_TIMEOUT_S);
            }))
            return true;
    return false;
}

int TCPSERVER_AddHandler(int slot, const TCPHandlerRecord &record)
{
    if (slot < 0 || slot >= TCPSERVER_SLOTS || !g_slots[slot].server)
        return -1;
    g_slots[slot].server->AddHandler(record);
    return 0;
}

void TCPSERVER_ReturnMessage(TCPMessageBuffer *buffer)
{
    if (buffer != nullptr)
        static_cast<BufferPool *>(buffer->pool)->Put(buffer);
}

void TCPSERVER_ResetAll()
{
    {
        std::lock_guard<std::mutex> guard(g_warningLock);
        g_warnings.clear();
    }
    for (Slot &slot : g_slots) {
        slot.server.reset();
        slot = Slot{};
    }
}

size_t TCPSERVER_PoolBuffers(int slot)
{
    if (slot < 0 || slot >= TCPSERVER_SLOTS || !g_slots[slot].pool)
        return 0;
    return g_slots[slot].pool->Size();
}

int TCPSERVER_ConnectionCount()
{
    int n = 0;
    for (Slot &slot : g_slots)
        if (slot.server)
            n += slot.server->LiveCount();
    return n;
}
