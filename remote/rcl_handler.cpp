// The remote-API handler. No remote server is configured yet: messages are
// dropped and nothing is ever pending.
#include "remote/netassist.h"
#include "remote/rcl.h"

#include "core/interp/os.h"
#include "core/windows/win.h"

int RCL_PendingRequest = -1;
uint8_t RCL_ReplyCode[RCL_CLIENT_SLOTS] = {};

void RCL_HandleMessage(int flag, int kind, int unused)
{
    (void)flag;
    (void)kind;
    (void)unused;
}

void RCL_PollCallback() {}

void RCL_ProcessEventQueue()
{
    if (WIN_QueueEmpty()) {
        RCL_PollCallback();
        return;
    }
    auto isRemote = [](uint16_t word) { return (word >> 12) == 0x7; };
    if (!OS_TimeReached(WIN_BurstEnd) && !isRemote(WIN_EventQueue.words[2]))
        WIN_MovePendingToFront(WIN_FindRemoteEvent(false));
    if (isRemote(WIN_EventQueue.words[2])) {
        WIN_TakeNextEvent();
        RCL_HandleMessage(1, 0, 0);
        return;
    }
    RCL_PollCallback();
}

void RCL_ResendPendingReplies() {}

void RCL_SendReply(int slot, uint32_t code, const uint8_t *data, size_t length, int protocol, int flag)
{
    (void)slot;
    (void)code;
    (void)data;
    (void)length;
    (void)protocol;
    (void)flag;
}

bool NETASSIST_PollSockets()
{
    return false;
}
