// The TCP server's building blocks: a stream socket that remembers its last
// operation, and a thread object on the host's thread layer.
#include "remote/host/tcp_server.h"

#include "host/platform/platform.h"

#include <algorithm>

TCPSocket::~TCPSocket()
{
    Record("Destructor", 0);
    if (fd_ >= 0)
        PLAT_CloseSocket(fd_);
}

int TCPSocket::Record(const char *operation, int result)
{
    lastOperation_ = operation;
    lastResult_ = result;
    return result;
}

int TCPSocket::Listen(uint32_t address, uint16_t port, int backlog)
{
    int fd = PLAT_TcpListen(address, port, backlog, nullptr);
    if (fd < 0)
        return Record("Listen", TCPSOCKET_ERROR);
    fd_ = fd;
    return Record("Listen", TCPSOCKET_OK);
}

int TCPSocket::Accept(TCPSocket *other)
{
    PlatAddress peer;
    int c = PLAT_Accept(fd_, &peer);
    if (c < 0)
        return Record("Accept", shutDown_ ? TCPSOCKET_INTERRUPTED : TCPSOCKET_ERROR);
    other->fd_ = c;
    return Record("Accept", TCPSOCKET_OK);
}

int TCPSocket::Receive(void *buffer, size_t size, int seconds)
{
    // Without a limit the receive itself waits (a shutdown from another
    // thread ends it): one call per frame instead of a wait and a read.
    if (seconds >= 0) {
        int ready = PLAT_SocketReadable(fd_, seconds * 1000);
        if (ready == 0)
            return Record("Receive", TCPSOCKET_CLOSED);
        if (ready < 0)
            return Record("Receive", TCPSOCKET_ERROR);
    }
    int n = PLAT_Receive(fd_, buffer, size);
    if (n == 0)
        return Record("Receive", TCPSOCKET_CLOSED);
    if (n < 0)
        return Record("Receive", TCPSOCKET_ERROR);
    return Record("Receive", n);
}

int TCPSocket::Send(const void *data, size_t size, int seconds)
{
    const char *bytes = static_cast<const char *>(data);
    size_t sent = 0;
    while (sent < size) {
        // Send what the socket's buffer takes now; wait (within the limit)
        // only while it is full.
        int n = PLAT_SendNoWait(fd_, bytes + sent, size - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n == 0 || !PLAT_IsWouldBlock(n))
            return Record("Send", TCPSOCKET_ERROR);
        int ready = PLAT_SocketWritable(fd_, seconds < 0 ? -1 : seconds * 1000);
        if (ready == 0)
            return Record("Send", TCPSOCKET_CLOSED);
        if (ready < 0)
            return Record("Send", TCPSOCKET_ERROR);
    }
    return Record("Send", int(sent));
}

int TCPSocket::Shutdown()
{
    shutDown_ = true;
    if (fd_ < 0)
        return Record("Shutdown", TCPSOCKET_ERROR);
    return Record("Shutdown", PLAT_ShutdownSocket(fd_, 2) == 0 ? TCPSOCKET_OK : TCPSOCKET_ERROR);
}

int TCPSocket::Close()
{
    int fd = fd_;
    fd_ = -1;
    if (fd < 0)
        return Record("Close", TCPSOCKET_ERROR);
    PLAT_CloseSocket(fd);
    return Record("Close", TCPSOCKET_OK);
}

namespace OS {

CThread::~CThread()
{
    if (running_)
        stopRequested_ = true;
    join();
    std::lock_guard<std::mutex> guard(startLock_);
    if (record_ != nullptr)
        OS_ThreadFree(&record_);
}

bool CThread::start()
{
    std::lock_guard<std::mutex> guard(startLock_);
    if (running_ || started_)
        return false;
    running_ = true;
    exitCode_ = 0;
    if (OS_ThreadCreate(&record_, nullptr, Trampoline, this) != 0) {
        running_ = false;
        return false;
    }
    started_ = true;
    return true;
}

void CThread::join()
{
    std::lock_guard<std::mutex> guard(startLock_);
    if (started_ && record_ != nullptr)
        PTH_ThreadJoin(record_, nullptr);
    started_ = false;
    running_ = false;
}

uint32_t CThread::Trampoline(void *self)
{
    auto *thread = static_cast<CThread *>(self);
    thread->exitCode_ = 0;
    uint32_t code = 0;
    try {
        code = thread->Body();
    } catch (...) { // a thread body's exception must not end the process
        code = 0;
    }
    thread->exitCode_ = code;
    thread->running_ = false;
    return code;
}

} // namespace OS
