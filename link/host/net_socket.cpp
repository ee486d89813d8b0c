// The socket helpers: a user count in place of a socket-layer start-up, node
// name resolution for IPv4, the own address and the error names that replies
// carry.
#include "link/host/net.h"
#include "link/host/qbx_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Raised by NET_Startup and lowered by NET_CloseSocket, never below 0; NET_GetOwnAddress reads it
// to tell whether it must take a count of its own.
int userCount = 0;
// Holds the latest recorded failure until the next NET_SetLastError; a successful call does not
// clear it.
int lastError = 0;

struct ErrorName {
    int code;
    const char *name;
};
// errno values and resolver codes (negative) with the names of the
// socket-layer errors they stand for.
const ErrorName kErrorNames[] = {
    {EINTR, " (INTR)"},
    {EMFILE, " (WSAEMFILE)"},
    {EINPROGRESS, " (INPROGRESS)"},
    {EPROTOTYPE, " (WSAEPROTOTYPE)"},
    {EPROTONOSUPPORT, " (WSAEPROTONOSUPPORT)"},
    {ESOCKTNOSUPPORT, " (WSAESOCKTNOSUPPORT)"},
    {EAFNOSUPPORT, " (WSAEAFNOSUPPORT)"},
    {ENETDOWN, " (NETDOWN)"},
    {ENOBUFS, " (WSAENOBUFS)"},
    {-EAI_NONAME, " (HOST_NOT_FOUND)"},
    {-EAI_AGAIN, " (TRY_AGAIN)"},
    {-EAI_FAIL, " (NO_RECOVERY)"},
#ifdef EAI_NODATA
    {-EAI_NODATA, " (NO_DATA)"},
#endif
};

} // namespace

bool NET_ParseDottedAddress(const char *text, uint32_t *address)
{
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

int NET_Startup(uint8_t *)
{
    ++userCount; // sockets need no start-up here; the count stays for the pairing
    return 0;
}

// Gives back one count even without a socket: a value of 0 or below, such as the -1 of a failed
// open, closes nothing.
int NET_CloseSocket(int socket)
{
    if (userCount > 0)
        --userCount;
    if (socket > 0)
        ::close(socket);
    return 0;
}

int NET_UserCount()
{
    return userCount;
}

void NET_SetLastError(int code)
{
    lastError = code;
}

// Appends the name in the first matching row; a code without a row leaves the text as it was.
void NET_AppendSocketError(std::string *text)
{
    for (const ErrorName &row : kErrorNames)
        if (row.code == lastError) {
            *text += row.name;
            return;
        }
}

uint32_t NET_ResolveNodeName(const char *name, uint8_t *reply)
{
    // Zero-filled and read one byte short, so the name stays terminated even if gethostname cuts
    // it off.
    char own[256] = {};
    if (!name) {
        if (::gethostname(own, sizeof own - 1) != 0)
            own[0] = 0;
        name = own;
    }
    uint32_t address = 0;
    // A dotted address other than 0.0.0.0 is taken as it stands.
    if (NET_ParseDottedAddress(name, &address) && address != 0)
        return address;
    addrinfo hints{};
    // Asking for AF_INET alone is what makes the cast of ai_addr to sockaddr_in valid below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &found);
    if (rc == 0 && found) {
        address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(found);
        return address;
    }
    // EAI_SYSTEM means the real cause is in errno, so it is saved before the calls below can
    // change it.
    NET_SetLastError(rc == EAI_SYSTEM ? errno : -rc);
    if (reply) {
        std::string text = std::string("node name (") + name + ") unknown";
        NET_AppendSocketError(&text);
        QBX_SetReply(reply, 20, text);
    }
    return 0xFFFFFFFF;
}

// With no user yet, a count is held just for the lookup; closing 0 returns it without touching a
// descriptor. A failed lookup yields 0xFFFFFFFF.
uint32_t NET_GetOwnAddress()
{
    bool started = false;
    if (userCount == 0) {
        if (NET_Startup(nullptr) != 0)
            return 0;
        started = true;
    }
    uint32_t address = NET_ResolveNodeName(nullptr, nullptr);
    if (started)
        NET_CloseSocket(0);
    return address;
}

// Probes by binding and closing at once, so the answer holds only for that moment; failing to get
// a socket also counts as not free.
bool NET_IsPortFree(uint16_t port, bool tcp)
{
    int fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

std::string NET_HostName(uint32_t address)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail instead of coming back as digits.
    if (::getnameinfo(reinterpret_cast<sockaddr *>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return "unknown";
    return name;
}
