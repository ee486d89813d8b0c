// RCL_: the core's remote-API and InterCom handling.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of remote-API client slots.
constexpr int RCL_CLIENT_SLOTS = 8;

// Slot whose request is executing, -1 = none.
extern int RCL_PendingRequest;
// Reply code of each client slot's pending request.
extern uint8_t RCL_ReplyCode[RCL_CLIENT_SLOTS];

// Handles the remote-API (kind 0) or InterCom (kind 1) message at the head of
// the input queue.
void RCL_HandleMessage(int flag, int kind, int unused);
// Polls the registered remote-API callback.
void RCL_PollCallback();
// The remote-API step of the input queue: inside the interactive burst a
// remote-API event moves in front of other pending input; one at the head is
// taken and handled, otherwise the callback is polled.
void RCL_ProcessEventQueue();
// Resends replies whose 2000 ms deadline passed.
void RCL_ResendPendingReplies();
// Sends a remote-API reply for a client slot.
void RCL_SendReply(int slot, uint32_t code, const uint8_t *data, size_t length, int protocol, int flag);
