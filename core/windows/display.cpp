// The display protocol's start-up, synchronisation and update entry points.
// No window can be opened yet, so a screen update has nothing to send; the
// exchanges with the host that start-up and waiting rely on are real.
#include "core/windows/dsp.h"

#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/windows/win.h"

#include <cstring>

int DSP_HostProtocolVersion = 0;
int DSP_ScreenColumns = 80;
int DSP_ScreenLines = 24;
uint32_t DSP_LastUpdateTick = 0;
bool DSP_ScreenUpdatePending = false;
bool DSP_WindowChangePending = false;

namespace {

constexpr int kMaxSyncRounds = 100;

// Set by a reply that brought event words.
bool g_hostActivity = false;

uint64_t TakeReply(uint8_t *reply)
{
    DSP_ReceiveReply(reply);
    return 0;
}

// Sends a packet of one op that ends it by itself or is followed by op 13.
void SendSingleOpPacket(uint8_t op)
{
    HOST_Send(DSP_OS_ROW, DSP_PACKET_CODE, &op, 1, TakeReply);
}

} // namespace

void DSP_InitDisplay()
{
    const uint8_t query = 1;
    uint8_t data[DSP_CAPABILITY_REPLY];
    size_t length = HOST_Ask(DSP_SCREEN_ROW, 3, &query, 1, data, sizeof data);
    if (length >= 2)
        DSP_HostProtocolVersion = data[1];
    if (length >= 66 && data[64] != 0 && data[65] != 0) {
        DSP_ScreenColumns = data[64];
        DSP_ScreenLines = data[65];
    }
    if (length >= 74) {
        if (HOST_GetU16(data + 70) != 0)
            DSP_ScreenColumns = HOST_GetU16(data + 70);
        if (HOST_GetU16(data + 72) != 0)
            DSP_ScreenLines = HOST_GetU16(data + 72);
    }
}

void DSP_ResetDisplay()
{
    SendSingleOpPacket(DSP_OP_RESET);
}

void DSP_Sync()
{
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    SendSingleOpPacket(DSP_OP_END_ANSWER);
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
}

void DSP_ReceiveReply(const uint8_t *reply)
{
    uint16_t bytes = HOST_GetU16(reply);
    if (bytes < 2)
        return;
    g_hostActivity = true;
    WIN_ReceiveHostEvents(reply);
}

void DSP_SyncWithHost()
{
    int quiet = 0;
    for (int round = 0; round < kMaxSyncRounds && quiet < 2; ++round) {
        g_hostActivity = false;
        OS_WaitForInput(0);
        DSP_Sync();
        if (!g_hostActivity)
            ++quiet;
    }
}

void DSP_SendScreenUpdate()
{
    DSP_LastUpdateTick = OS_GetTicks();
    DSP_WindowChangePending = false;
}

void DSP_UpdateStatusLine(int force)
{
    (void)force;
}

void DSP_ShowBusyCursor() {}
