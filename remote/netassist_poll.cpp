// The core's entry to the server sockets: a slot of the host's services, so
// that the core never reaches a socket itself.
#include "remote/netassist.h"
#include "remote/tcpserver_index.h"

#include "core/interp/host.h"

namespace {
int g_tcpServerRow = -1;
}

bool NETASSIST_PollSockets()
{
    const HostServices *services = HOST_Services();
    return services && services->waitServerSockets && services->waitServerSockets(0);
}

bool NETASSIST_WaitSockets(uint32_t ms)
{
    const HostServices *services = HOST_Services();
    if (services && services->waitServerSockets)
        return services->waitServerSockets(ms);
    if (ms > 0)
        HOST_Sleep(ms);
    return false;
}

bool NETASSIST_ServerListening()
{
    const HostServices *services = HOST_Services();
    return services && services->serverListening && services->serverListening();
}

void TCPSERVER_SetDriverIndex(int row)
{
    g_tcpServerRow = row;
}

int TCPSERVER_GetDriverIndex()
{
    return g_tcpServerRow;
}
