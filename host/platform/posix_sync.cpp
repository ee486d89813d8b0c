// Named mutexes between the programs of one user, made of lock files: a
// shared presence lock says who has the mutex open, an exclusive lock is
// the mutex itself, a gate lets openers look at the presence one at a time.
// All die with their holder.
#include "host/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

std::string PLAT_SafeObjectName(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

namespace {

PlatFd OpenLockFile(const std::string &path)
{
    return PlatFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

int Flock(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

bool PlatNamedMutex::Open(const std::string &dir, const std::string &name, bool *existed)
{
    Unlock();
    presence_.Reset();
    lock_.Reset();
    if (dir.empty())
        return false;
    std::string base = dir + PLAT_SafeObjectName(name);
    PlatFd presence = OpenLockFile(base + ".presence");
    PlatFd lock = OpenLockFile(base + ".lock");
    if (!presence.Valid() || !lock.Valid())
        return false;
    // Openers pass one at a time: turning the exclusive presence lock into
    // a shared one is not atomic, and nobody may look in between.
    PlatFd gate = OpenLockFile(base + ".gate");
    if (!gate.Valid() || Flock(gate.Get(), LOCK_EX) != 0)
        return false;
    // Nobody else has it open when the exclusive presence lock can be had.
    bool alone = Flock(presence.Get(), LOCK_EX | LOCK_NB) == 0;
    // Now shared, so that the next opener finds us.
    if (Flock(presence.Get(), LOCK_SH) != 0)
        return false;
    *existed = !alone;
    presence_ = std::move(presence);
    lock_ = std::move(lock);
    return true;
}

bool PlatNamedMutex::Lock(int timeoutMs)
{
    if (held_)
        return true;
    if (!lock_.Valid())
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        if (Flock(lock_.Get(), LOCK_EX | LOCK_NB) == 0)
            return held_ = true;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PlatNamedMutex::Unlock()
{
    if (held_ && lock_.Valid())
        Flock(lock_.Get(), LOCK_UN);
    held_ = false;
}
