// TCPSERVER_, TCPSocket, OS::CThread and TELNET_: the TCP server. Each
// connection starts in the telnet shell and, after "binmode", exchanges
// binary frames:
//
//   +0 u32 total length, these 8 header bytes included (8..15360)
//   +4 u32 message id
//   +8 payload
//
// The server runs one accept thread and one thread per connection; the
// core reaches it only through the "TCPSERVER" driver, on the GUI thread.
// Connection threads never touch the core: their warnings and the shell's
// "command" lines go to the core through the main loop's deferred calls,
// and every answer finds its connection again by its id, so an answer for a
// connection that ended meanwhile is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/hostfw.h"
#include "host/thread.h"

constexpr size_t TCPSERVER_FRAME_MAX = 15360;
constexpr size_t TCPSERVER_HEADER = 8;
constexpr uint16_t TCPSERVER_DEFAULT_PORT = 10000;
constexpr int TCPSERVER_PORT_ATTEMPTS = 100;
constexpr int TCPSERVER_SLOTS = 5;
constexpr int TCPSERVER_LISTEN_BACKLOG = 5;
constexpr int TCPSERVER_POOL_START = 20;
constexpr int TCPSERVER_POOL_PER_CONNECTION = 10;
constexpr int TCPSERVER_IDENTIFY_LENGTH = 68;
constexpr int TELNET_VERSION = 1;
constexpr size_t TELNET_LINE_MAX = 254;
constexpr size_t TELNET_WORDS_MAX_LINE = 255;
constexpr int TELNET_SEND_TIMEOUT_S = 10;

enum TcpServerCode : uint8_t {
    TCPSERVER_FN_SEND_FRAME = 5,
    TCPSERVER_FN_TAKE_MESSAGE = 6,
    TCPSERVER_FN_PORT = 7,
    TCPSERVER_FN_SELECT = 8,
};

// One frame of a connection: its total length (0 while the header is
// unread), the frame as received or to be sent, its id, the connection it
// came from and the pool it belongs to.
struct TCPMessageBuffer {
    uint32_t length = 0;
    uint8_t data[TCPSERVER_FRAME_MAX];
    uint32_t id = 0;
    uint32_t connection = 0;
    void *pool = nullptr;
};

// A handler for the frames of one message id. It runs on the connection's
// thread, owns the buffer it gets and gives it back with
// TCPSERVER_ReturnMessage; frames of ids without a handler are queued for
// the driver's function 6.
using TCPHandlerCallback = void (*)(TCPMessageBuffer *buffer, void *context);
struct TCPHandlerRecord {
    TCPHandlerCallback callback = nullptr;
    void *context = nullptr;
    uint32_t id = 0;
};

// Results of TCPSocket operations.
enum TcpSocketResult : int {
    TCPSOCKET_OK = 0,
    TCPSOCKET_ERROR = -1,
    TCPSOCKET_INTERRUPTED = -2,
    TCPSOCKET_CLOSED = -3, // time-out, or the peer closed the connection
};

// One stream socket; remembers the last operation and its result.
class TCPSocket {
public:
    TCPSocket() = default;
    ~TCPSocket();
    TCPSocket(const TCPSocket &) = delete;
    TCPSocket &operator=(const TCPSocket &) = delete;

    int Listen(uint32_t address, uint16_t port, int backlog);
    // Accepts one connection into other; -2 once the socket was shut down
    // by another thread.
    int Accept(TCPSocket *other);
    // Waits (seconds < 0: without limit) and receives once: the count, -1,
    // or -3 on time-out or a closed connection.
    int Receive(void *buffer, size_t size, int seconds);
    // Sends all bytes, waiting at most seconds for each part (< 0: no limit):
    // the count, -1, or -3.
    int Send(const void *data, size_t size, int seconds);
    int Shutdown();
    int Close();
    int Handle() const { return fd_; }
    const char *LastOperation() const { return lastOperation_; }
    int LastResult() const { return lastResult_; }

private:
    int Record(const char *operation, int result);
    int fd_ = -1;
    // A connection's socket sends on the GUI thread, receives on its own
    // and is shut down by whoever ends it: the flag and the record of the
    // last operation are shared between them.
    std::atomic<bool> shutDown_{false};
    std::atomic<int> lastResult_{0};
    std::atomic<const char *> lastOperation_{"Constructor"};
};

namespace OS {
// A thread object: Body runs on a thread of the host's thread layer.
class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread &) = delete;
    CThread &operator=(const CThread &) = delete;
    // False when it already runs or the thread could not start.
    bool start();
    void join();
    bool running() const { return running_; }
    uint32_t exitCode() const { return exitCode_; }

protected:
    virtual uint32_t Body() = 0;
    std::atomic<bool> stopRequested_{false};

private:
    static uint32_t Trampoline(void *self);
    // The thread may end, and another thread join it, before start() has
    // returned to the thread that started it: the record and the started
    // mark are set and read under the lock.
    std::mutex startLock_;
    ThreadRecord *record_ = nullptr;
    std::atomic<bool> running_{false};
    uint32_t exitCode_ = 0;
    bool started_ = false;
};
} // namespace OS

// The telnet shell of one connection (runs on the connection's thread).
class TelnetShell {
public:
    // send(bytes) -> count or < 0; owner names the connection for the
    // logger's telnet sink and for posted commands.
    struct Channel {
        int (*send)(void *context, const char *data, size_t n, int seconds);
        void *context;
        uint32_t connectionId;
    };
    explicit TelnetShell(Channel channel) : channel_(channel) {}
    // Feeds received bytes: 0 to go on, 1 leave (exit, or a web request),
    // 3 binmode, -1 a send failed.
    int ProcessInput(const uint8_t *bytes, size_t count);
    int RunLine(const std::string &line);
    const std::string &Pending() const { return pendingLine_; }

private:
    int Send(const std::string &text, int seconds = TELNET_SEND_TIMEOUT_S);
    Channel channel_;
    char line_[TELNET_LINE_MAX + 1] = {}; // the line and its carriage return
    size_t length_ = 0;
    bool overflow_ = false; // the line went past TELNET_LINE_MAX
    bool cr_ = false;
    int state_ = 0;
    std::string pendingLine_;
};

// Words of a line split at blanks; an empty list for a line longer than
// 255 characters.
std::vector<std::string> TELNET_Tokenize(const std::string &line);
// True for a line a web client sends: an HTTP request line or a Host:
// header. Such a connection is closed before anything runs.
bool TELNET_IsWebRequest(const std::string &line);
// Called on the GUI thread: runs the posted "command" lines.
void TELNET_RunPostedCommand(uint64_t unused);
// Lines posted and not yet run; drops them (tests, fuzzing).
size_t TELNET_PendingCommands();
std::vector<std::string> TELNET_PendingCommandTexts();
void TELNET_DropPendingCommands();

// The driver (registry name "TCPSERVER").
void TCPSERVER_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Readable while received messages wait for function 6 (-1: no server).
int TCPSERVER_EventFd();
bool TCPSERVER_MessagesQueued();
// Called by the GUI thread before it sleeps in the message loop. A client
// in a request loop sends its next frame within tens of microseconds of
// the last reply, sooner than a sleeping thread is woken, so right after a
// message was taken (within 1 ms) the thread looks for the next one for up
// to 100 us; true when one came. After a window without one it no longer
// looks until a message is taken again, so an idle server never spins.
bool TCPSERVER_AwaitNextMessage();
// True when a server of the driver listens.
bool TCPSERVER_Running();
// Ends the core's wait in the message loop (after a deferred call was posted).
void TCPSERVER_WakeCore();
// Sends text to a live connection by id (false: it ended).
bool TCPSERVER_SendToConnection(uint32_t id, const std::string &text);
// Adds a handler registration to the server of a driver slot: every
// connection accepted from then on enters it into its handler map (a
// second record for the same id is refused there). 0, or -1 when the slot
// has no server.
int TCPSERVER_AddHandler(int slot, const TCPHandlerRecord &record);
// Gives a buffer that a handler took back to its pool.
void TCPSERVER_ReturnMessage(TCPMessageBuffer *buffer);
// Stops every server (tests).
void TCPSERVER_ResetAll();
// Live connections (tests).
int TCPSERVER_ConnectionCount();
// Message buffers in a slot's pool, free or lent (tests).
size_t TCPSERVER_PoolBuffers(int slot);
