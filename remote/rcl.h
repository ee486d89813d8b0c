// RCL_: the core's remote-API handling. Other programs send remote-API
// messages; they reach the core as input events whose word has 7 (datagram
// clients of the socket-server driver) or 0xF (TCP clients of the TCP
// server) in its top four bits, and each gets exactly one final reply.
//
// A message in the event queue (16-bit words, little-endian; byte numbers
// count from the event word):
//
//   byte 0   L   bytes after the event word; 0 selects the long form
//   byte 1   K   command (low 7 bits: 0x70..0x7F)
//   byte 2   S   sub-command
//   byte 3   E   echo byte, returned in the high byte of the reply code
//   short form: data from byte 4, L - 2 bytes
//   long form:  bytes 4..5 u16 X (bytes after the event word), data from
//               byte 6, X - 4 bytes
//
// A word 0x77nn in front of a message tags it as coming from client slot nn.
// Reply code word: high byte E, low byte the status (RclStatus).
// Sources: rcl_handler.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of datagram client slots (RCL instances 0..7).
constexpr int RCL_CLIENT_SLOTS = 8;
// Busy replies go out this often while a command runs.
constexpr uint32_t RCL_BUSY_INTERVAL_MS = 2000;
// Size of the scratch buffer (link-test data and replies).
constexpr size_t RCL_SCRATCH_SIZE = 16384;
// Link-test transfer size.
constexpr size_t RCL_LINK_TEST_BYTES = 15360;
// Cells of the message line that command 0x76 converts.
constexpr int RCL_MESSAGE_LINE_CELLS = 4096;

enum RclProtocol : int {
    RCL_PROTOCOL_DATAGRAM = 0,
    RCL_PROTOCOL_TCP = 1,
};

enum RclStatus : uint8_t {
    RCL_STATUS_DONE = 0,
    RCL_STATUS_FAILED = 1,
    RCL_STATUS_REFUSED = 2,
    RCL_STATUS_BUSY = 0xFE,
    RCL_STATUS_ERROR = 0xFF,
};

enum RclCommand : uint8_t {
    RCL_CMD_LINK_TEST = 0x70,
    RCL_CMD_MODULES = 0x71,
    RCL_CMD_COMMAND = 0x72,
    RCL_CMD_PING = 0x73,
    RCL_CMD_HOOK = 0x74,
    RCL_CMD_OWNER_COMMAND = 0x75,
    RCL_CMD_MESSAGE_LINE = 0x76,
    RCL_CMD_TAG = 0x77,
    RCL_CMD_NOTIFY = 0x78,
    RCL_CMD_EXIT = 0x79,
    RCL_CMD_INTERCOM = 0x7E,
    RCL_CMD_INTERCOM_PLAIN = 0x7F,
};

// Reply modes: the main loop skips its next full screen update after a
// light reply; a chained reply also lets the next queued message go at once.
enum RclReplyMode : int {
    RCL_REPLY_NORMAL = 0,
    RCL_REPLY_LIGHT = 1,
    RCL_REPLY_CHAINED = 2,
};

// Operating-system driver codes the replies and notifications use.
constexpr uint8_t RCL_OS_REPLY_CLIENT0 = 34;
constexpr uint8_t RCL_OS_NOTIFY = 36;
constexpr uint8_t RCL_OS_REPLY_TAGGED = 37;
// TCP-server driver codes.
constexpr uint8_t RCL_TCP_SEND_FRAME = 5;
constexpr uint8_t RCL_TCP_TAKE_MESSAGE = 6;
constexpr uint8_t RCL_TCP_SELECT_CONNECTION = 8;

// Extension points that the system leaves empty.
using RclCommandHook = void (*)(int slot, int protocol);
using RclPollHook = void (*)(int *waitRequest, int *protocol, int *more);
extern RclCommandHook RCL_CommandHook;
extern RclPollHook RCL_PollHook;

// Serves the remote-API message at the head of the event queue, bringing
// one forward first while the main loop's step deadline has not passed.
void RCL_ProcessEventQueue();
// Handles the current event (a remote-API message or a tag).
void RCL_HandleMessage(bool chain, int protocol, bool noWait);
// Sends a reply; the datagram path clears the slot's pending reply.
void RCL_SendReply(int slot, uint32_t code, const uint8_t *data, size_t length, int protocol, int mode);
// Sends a busy reply (status or-ed with 0xFE).
void RCL_SendBusyReply(int slot, uint32_t code, int protocol);
// Busy replies for every slot whose deadline passed.
void RCL_ResendPendingReplies();
// The queued word at index k starts a host reply's words: a remote-API
// message there gets its client's pending reply at once.
void RCL_NotePendingReply(int k);
// Sends the edit-request notification {u32 value, text, 0} to every client
// that switched notifications on.
void RCL_NotifyEditRequest(const char *text, uint32_t value);
// Waits while *flag is non-zero, at most timeoutMs, serving remote-API and
// InterCom input (mode 0: remote messages only; other: every event).
// Returns 0 when the flag was cleared, else its value at the time-out.
int32_t RCL_WaitWhileSet(volatile int32_t *flag, uint32_t timeoutMs, int mode, int protocol);
// S = 1 ends the program, S = 2 runs the text (0 executed, 1 failed).
int RCL_ExecuteCommandText(int subCommand, const char *text);
// Runs the poll hook while it asks for more.
void RCL_RunPollHook();
// The main loop's command-loop recovery: every message whose handling the
// error ended gets its code with status 0xFF.
void RCL_ReplyAfterError();

// Words of a run of remote-API messages from outside the process that may
// be queued: each message must start with a remote word and end within the
// run; the count of words up to the first message that does not.
// nibble is 7 for datagram clients, 0xF for TCP clients; tag words are
// taken only where the host wrote them (tagsAllowed).
int RCL_CheckRemoteRun(const uint16_t *words, int n, int nibble, bool tagsAllowed);

// State seen by the main loop and tests.
int RCL_ServedClient();          // slot being served, -1 none
int32_t RCL_PendingCode(int slot); // -1 none
int RCL_LastReplyMode();
uint32_t RCL_PacketCount();      // RCLPACKETS
uint64_t RCL_ByteCount();        // RCLKBYTE, in bytes
uint32_t RCL_NotificationMask();
// Back to the start state (program start, tests).
void RCL_Reset();
