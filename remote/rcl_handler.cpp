// The remote-API handler: reads remote-API messages out of the event queue,
// runs them and sends exactly one final reply per message (plus busy replies
// every 2000 ms while one runs long).
//
// How far a message is trusted: its words were checked on arrival
// (RCL_CheckRemoteRun) to start with a remote word and to end inside the run
// they came with, but the handler checks again against what is queued now:
// a message that claims more bytes than are queued, or fewer than its
// command needs, is dropped with status 0xFF. Texts end with the message's
// data (or at a zero byte inside it), never behind it.
#include "remote/rcl.h"
#include "remote/intercom.h"
#include "remote/logger.h"
#include "remote/netassist.h"
#include "remote/tcpserver_index.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/os.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/net.h"
#include "core/windows/win.h"
#include "link/qbx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

RclCommandHook RCL_CommandHook = nullptr;
RclPollHook RCL_PollHook = nullptr;

namespace {

// Slot RCL_CLIENT_SLOTS stands for the TCP client whose message is served:
// its replies always go through the TCP server.
constexpr int kTcpSlot = RCL_CLIENT_SLOTS;
constexpr int kSlots = RCL_CLIENT_SLOTS + 1;
// Longest single wait of RCL_WaitWhileSet between two looks at its flag.
constexpr uint32_t kWaitSliceMs = 20;

struct ClientSlot {
    int32_t pendingCode = -1; // E << 8 of the message waiting for its reply
    uint32_t deadline = 0;    // next busy reply
    bool handling = false;    // its message is being handled now
};

struct RclState {
    ClientSlot slots[kSlots];
    int currentClient = 0; // slot of the last tag word
    int served = -1;       // slot being served
    int replyMode = RCL_REPLY_NORMAL;
    uint32_t notifyMask = 0;
    uint32_t packets = 0;
    uint64_t bytes = 0;
    uint32_t tcpConnection = 0; // connection of the TCP message being served
    int32_t waitValue = 0;      // extension point: left 0 by the system
    std::unique_ptr<uint8_t[]> scratch;
};

RclState g_rcl;

// The slot's message needs no more replies: no busy replies for it, and the
// slot is no longer the one served.
void ClearPending(int slot)
{
    g_rcl.slots[slot].pendingCode = -1;
    if (g_rcl.served == slot)
        g_rcl.served = -1;
}

// An event word of a remote-API message: {nibble 7 (datagram) or 0xF (TCP),
// command K in 7 bits, low byte L (length, or a tag's slot)}; the word
// after it carries the echo byte high.
constexpr int kDatagramNibble = 0x7;
constexpr int kTcpNibble = 0xF;
int EventNibble(uint16_t word) { return word >> 12; }
uint8_t EventCommand(uint16_t word) { return uint8_t((word >> 8) & 0x7F); }
uint8_t EventLow(uint16_t word) { return uint8_t(word); }
uint8_t EchoOf(uint16_t wordAfterEvent) { return uint8_t(wordAfterEvent >> 8); }

bool IsRemote(uint16_t word, int nibble) { return EventNibble(word) == nibble; }

// ---- Reading the current message out of the queue ----------------------

// The current event word and the pending words behind it.
struct QueuedMessage {
    uint16_t event = 0;
    int pending = 0; // pending words behind the event word

    uint8_t L() const { return EventLow(event); }
    uint8_t K() const { return EventCommand(event); }
    // Byte b (b >= 2) of the message, 0 past what is queued.
    uint8_t Byte(int b) const
    {
        int word = (b - 2) / 2;
        if (b < 2 || word >= pending)
            return 0;
        uint16_t w = WIN_EventQueue.words[2 + word];
        return uint8_t(b % 2 == 0 ? w : w >> 8);
    }
    uint16_t U16(int b) const { return uint16_t(Byte(b) | (Byte(b + 1) << 8)); }
    uint32_t U32(int b) const { return uint32_t(U16(b)) | (uint32_t(U16(b + 2)) << 16); }
    // Copies n bytes from byte b.
    void Copy(int b, uint8_t *out, size_t n) const
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = Byte(b + int(i));
    }
};

QueuedMessage CurrentMessage()
{
    QueuedMessage m;
    m.event = WIN_CurrentEvent();
    // The count, not the end mark: a message's data word may be 0.
    const EventQueue &q = WIN_EventQueue;
    m.pending = std::max(q.count - 2, 0);
    return m;
}

// Where a message's fields lie: its length after the event word and where
// its data start. Both forms; the InterCom form keeps X at byte 2.
struct Extent {
    int length = 0;    // bytes after the event word
    int dataStart = 4; // byte of the first data byte (after S and E)
    bool longForm = false;
};

struct CommandRow;
const CommandRow *FindCommand(uint8_t k);
int MinimumLength(uint8_t k, bool longForm);

// The extent of the message starting at words[0] with `available` words
// behind it, or false when it is malformed or not complete.
bool ReadExtent(uint16_t event, const uint16_t *after, int available, Extent *out)
{
    uint8_t L = EventLow(event);
    uint8_t k = EventCommand(event);
    Extent e;
    if (L != 0) {
        e.length = L;
    } else {
        if (k == RCL_CMD_INTERCOM_PLAIN)
            return false; // no long form
        int xWord = k == RCL_CMD_INTERCOM ? 0 : 1;
        if (xWord >= available)
            return false;
        e.length = after[xWord];
        e.longForm = true;
        e.dataStart = 6;
    }
    if (e.length < MinimumLength(k, e.longForm))
        return false;
    if ((e.length + 1) / 2 > available)
        return false;
    *out = e;
    return true;
}

bool ReadExtent(const QueuedMessage &m, Extent *out)
{
    return ReadExtent(m.event, &WIN_EventQueue.words[2], m.pending, out);
}

int ExtentWords(const Extent &e) { return (e.length + 1) / 2; }

// Drops the message's words and counts its bytes after S and E.
void DropMessage(const Extent &e)
{
    int words = ExtentWords(e);
    WIN_DropEventWords(words);
    if (words > 1)
        g_rcl.bytes += uint64_t(words - 1) * 2;
}

// The text of bytes [from, from + n), ended at its first zero byte.
std::string MessageText(const QueuedMessage &m, int from, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        char c = char(m.Byte(from + i));
        if (c == '\0')
            break;
        text.push_back(c);
    }
    return text;
}

uint8_t *Scratch()
{
    if (!g_rcl.scratch)
        g_rcl.scratch.reset(new (std::nothrow) uint8_t[RCL_SCRATCH_SIZE]());
    return g_rcl.scratch.get();
}

// ---- Sending -------------------------------------------------------------

uint64_t QueueReplyEvents(uint8_t *reply)
{
    WIN_QueueServerReplyEvents(reply);
    return 0;
}

bool SendOverTcp(uint8_t status, const uint8_t *data, size_t length)
{
    int row = TCPSERVER_GetDriverIndex();
    if (row < 0) {
        LOGGER_Printf("ERROR: No TCPServer function set");
        return false;
    }
    // The connection of the message being served is named first, so a reply
    // can never reach the connection of a message taken meanwhile.
    uint8_t select[4];
    HOST_PutU32(select, g_rcl.tcpConnection);
    HOST_Send(uint8_t(row), RCL_TCP_SELECT_CONNECTION, select, sizeof select);
    // {status, 0, data}: replies over one connection come in the order of
    // its requests, so the frame carries no echo byte; clients read 0 there.
    std::vector<uint8_t> payload(2 + length);
    payload[0] = status;
    payload[1] = 0;
    if (length)
        std::memcpy(payload.data() + 2, data, length);
    HOST_Send(uint8_t(row), RCL_TCP_SEND_FRAME, payload.data(), payload.size(), QueueReplyEvents);
    return true;
}

void SendOverDatagram(int slot, uint32_t code, const uint8_t *data, size_t length)
{
    std::vector<uint8_t> payload;
    payload.reserve(length + 3);
    uint8_t function = RCL_OS_REPLY_CLIENT0;
    if (slot > 0) {
        function = RCL_OS_REPLY_TAGGED;
        payload.push_back(uint8_t(slot));
    }
    payload.push_back(uint8_t(code));
    payload.push_back(uint8_t(code >> 8));
    payload.insert(payload.end(), data, data + length);
    HOST_Send(0, function, payload.data(), payload.size(), QueueReplyEvents);
}

// Final reply to a slot: its pending code and handling mark end here.
void FinalReply(int slot, uint32_t code, const uint8_t *data, size_t length, int mode)
{
    RCL_SendReply(slot, code, data, length, slot == kTcpSlot ? RCL_PROTOCOL_TCP : RCL_PROTOCOL_DATAGRAM, mode);
}

// ---- Commands --------------------------------------------------------------

struct CommandContext {
    QueuedMessage m;
    Extent e;
    int slot;
    uint32_t code; // E << 8
};

void Reply(const CommandContext &c, uint8_t status, const uint8_t *data, size_t length, int mode)
{
    FinalReply(c.slot, c.code | status, data, length, mode);
}

void CmdLinkTest(const CommandContext &c)
{
    uint8_t s = c.m.Byte(2);
    size_t n = size_t(c.e.length - (c.e.dataStart - 2));
    // The message's own data size decides the echo length; the scratch
    // buffer bounds it.
    n = std::min(n, RCL_SCRATCH_SIZE);
    DropMessage(c.e);
    uint8_t *scratch = Scratch();
    if (s & 0x10) {
        switch (s & 3) {
        case 1:
            QBX_TestWrite(scratch, uint32_t(n));
            break;
        case 2:
            QBX_TestRead(scratch, uint32_t(RCL_LINK_TEST_BYTES));
            break;
        case 3:
            QBX_TestEcho(scratch, uint32_t(RCL_LINK_TEST_BYTES));
            break;
        default:
            QBX_TestEcho(scratch, 20);
            break;
        }
    }
    if (s & 2)
        Reply(c, RCL_STATUS_DONE, scratch, RCL_LINK_TEST_BYTES, RCL_REPLY_CHAINED);
    else if (s & 1)
        Reply(c, RCL_STATUS_DONE, nullptr, 0, RCL_REPLY_CHAINED);
    else
        Reply(c, RCL_STATUS_DONE, scratch, n, RCL_REPLY_CHAINED);
}

void CmdModules(const CommandContext &c)
{
    uint8_t s = c.m.Byte(2);
    DropMessage(c.e);
    uint8_t status = RCL_STATUS_DONE;
    if (s == 0) {
        RCL_CommandHook = nullptr;
        RCL_PollHook = nullptr;
    } else if (DEVMOD_Query(1) == 0) {
        status = RCL_STATUS_REFUSED;
    }
    Reply(c, status, nullptr, 0, RCL_REPLY_NORMAL);
}

void CmdCommand(const CommandContext &c)
{
    uint8_t s = c.m.Byte(2);
    if (s == 3) {
        DropMessage(c.e);
        uint8_t state = SCM_Running ? 1 : 0;
        if (DSP_HostDialogWaiting())
            state = 2;
        Reply(c, RCL_STATUS_DONE, &state, 1, RCL_REPLY_NORMAL);
        return;
    }
    int from = c.e.dataStart;
    std::string text = MessageText(c.m, from, c.e.length + 2 - from);
    DropMessage(c.e);
    int status = RCL_ExecuteCommandText(s, text.c_str());
    Reply(c, uint8_t(status), nullptr, 0, RCL_REPLY_NORMAL);
}

void CmdPing(const CommandContext &c)
{
    DropMessage(c.e);
    // The answer goes out first: showing the status line can wait on the
    // program's output (a terminal or a pipe), the client need not.
    Reply(c, RCL_STATUS_DONE, nullptr, 0, RCL_REPLY_CHAINED);
    MSG_StatusAlways("remote PING received");
}

void CmdHook(const CommandContext &c)
{
    DropMessage(c.e);
    if (RCL_CommandHook) {
        RCL_CommandHook(c.slot, c.slot == kTcpSlot ? RCL_PROTOCOL_TCP : RCL_PROTOCOL_DATAGRAM);
        return;
    }
    Reply(c, RCL_STATUS_BUSY, nullptr, 0, RCL_REPLY_NORMAL);
}

void CmdOwnerCommand(const CommandContext &c)
{
    uint8_t s = c.m.Byte(2);
    int from = c.e.dataStart + 4;
    uint32_t owner = uint32_t(c.m.U16(c.e.dataStart)) | (uint32_t(c.m.U16(c.e.dataStart + 2)) << 16);
    std::string text = MessageText(c.m, from, c.e.length + 2 - from);
    DropMessage(c.e);
    // The owner window of the host's dialogs (V1 + V2 * 65536) names a
    // window of the client's own; this host's dialogs have no such owner.
    (void)owner;
    if (s == 1)
        COM_ExitProgram(0, nullptr);
    if (s == 2)
        CBF_ExecuteString(text.c_str());
    Reply(c, RCL_STATUS_DONE, nullptr, 0, RCL_REPLY_NORMAL);
}

void CmdMessageLine(const CommandContext &c)
{
    DropMessage(c.e);
    std::vector<uint8_t> data(4);
    HOST_PutU32(data.data(), MSG_Line.type);
    int cells = std::min(MSG_Line.cellCount, RCL_MESSAGE_LINE_CELLS);
    for (int i = 0; i < cells; ++i)
        data.push_back(uint8_t(MSG_Line.cells[i] & 0xFF));
    if (cells == 0)
        for (const char *p = MSG_Line.type ? MSG_Line.text : ""; *p; ++p)
            data.push_back(uint8_t(*p));
    data.push_back(0);
    Reply(c, RCL_STATUS_DONE, data.data(), data.size(), RCL_REPLY_LIGHT);
}

void CmdNotify(const CommandContext &c)
{
    uint16_t w = c.m.U16(c.e.dataStart);
    DropMessage(c.e);
    if (c.slot < RCL_CLIENT_SLOTS) {
        uint32_t bit = 1u << c.slot;
        g_rcl.notifyMask = (w & 1) ? (g_rcl.notifyMask | bit) : (g_rcl.notifyMask & ~bit);
    }
    Reply(c, RCL_STATUS_DONE, nullptr, 0, RCL_REPLY_NORMAL);
}

void CmdExit(const CommandContext &c)
{
    int exitCode = c.m.L();
    DropMessage(c.e);
    Reply(c, RCL_STATUS_DONE, nullptr, 0, RCL_REPLY_NORMAL);
    COM_ExitProgram(exitCode, nullptr);
}

void CmdNothing(const CommandContext &c)
{
    // No reply; the message's words go with it rather than being read as
    // input events.
    DropMessage(c.e);
    ClearPending(c.slot);
}

void CmdInterCom(const CommandContext &c)
{
    const QueuedMessage &m = c.m;
    NetAddress sender{};
    int target = 0;
    int from = 0;
    if (m.K() == RCL_CMD_INTERCOM) {
        int base = c.e.longForm ? 4 : 2;
        sender.address = m.U32(base);
        target = m.Byte(base + 4) & 0x0F;
        sender.bits = m.Byte(base + 5) & 0x0F; // answers go to its mode channel
        sender.port = m.U16(base + 6);
        from = base + 8;
    } else {
        sender.address = m.U32(2);
        sender.port = m.U16(6);
        from = 8;
    }
    size_t n = size_t(c.e.length + 2 - from);
    std::vector<uint8_t> data(n);
    m.Copy(from, data.data(), n);
    DropMessage(c.e);
    ClearPending(c.slot);
    INTERCOM_Receive(data.data(), n, &sender, target);
}

struct CommandRow {
    uint8_t command;
    void (*run)(const CommandContext &c);
    bool replies; // false: no reply at all (no pending code is kept)
    // Bytes the command needs after its event word (its data fields before
    // any text), in the short form and in the long form (0: none).
    int minShort = 2;
    int minLong = 4;
};

const CommandRow kCommands[] = {
    {.command = RCL_CMD_LINK_TEST, .run = CmdLinkTest, .replies = true},
    {.command = RCL_CMD_MODULES, .run = CmdModules, .replies = true},
    {.command = RCL_CMD_COMMAND, .run = CmdCommand, .replies = true},
    {.command = RCL_CMD_PING, .run = CmdPing, .replies = true},
    {.command = RCL_CMD_HOOK, .run = CmdHook, .replies = true},
    {.command = RCL_CMD_OWNER_COMMAND, .run = CmdOwnerCommand, .replies = true, .minShort = 6, .minLong = 8},
    {.command = RCL_CMD_MESSAGE_LINE, .run = CmdMessageLine, .replies = true},
    {.command = RCL_CMD_NOTIFY, .run = CmdNotify, .replies = true, .minShort = 4, .minLong = 6},
    {.command = RCL_CMD_EXIT, .run = CmdExit, .replies = true},
    {.command = 0x7A, .run = CmdNothing, .replies = false},
    {.command = 0x7B, .run = CmdNothing, .replies = false},
    {.command = 0x7C, .run = CmdNothing, .replies = false},
    {.command = 0x7D, .run = CmdNothing, .replies = false},
    {.command = RCL_CMD_INTERCOM, .run = CmdInterCom, .replies = false, .minShort = 8, .minLong = 10},
    {.command = RCL_CMD_INTERCOM_PLAIN, .run = CmdInterCom, .replies = false, .minShort = 6, .minLong = 6},
};

const CommandRow *FindCommand(uint8_t k)
{
    for (const CommandRow &row : kCommands)
        if (row.command == k)
            return &row;
    return nullptr;
}

// A command without a row needs what every message needs.
int MinimumLength(uint8_t k, bool longForm)
{
    const CommandRow *row = FindCommand(k);
    if (row == nullptr)
        return longForm ? 4 : 2;
    return longForm ? row->minLong : row->minShort;
}

// Marks the slot's message as handled for as long as this frame lives on a
// normal return; an unwind leaves the mark for RCL_ReplyAfterError.
struct HandlingMark {
    int slot;
    int outerServed;
    uint32_t outerConnection;
    bool done = false;
    HandlingMark(int s) : slot(s), outerServed(g_rcl.served), outerConnection(g_rcl.tcpConnection)
    {
        g_rcl.slots[s].handling = true;
        g_rcl.served = s;
    }
    void Finish()
    {
        g_rcl.slots[slot].handling = false;
        g_rcl.served = outerServed >= 0 && g_rcl.slots[outerServed].handling ? outerServed : -1;
        if (slot == kTcpSlot)
            g_rcl.tcpConnection = outerConnection;
        done = true;
    }
};

// Handles the current event once; returns false when it was a tag or was
// dropped (the caller goes on with the next one).
void HandleOne(int protocol)
{
    QueuedMessage m = CurrentMessage();
    int slot = protocol == RCL_PROTOCOL_TCP ? kTcpSlot : g_rcl.currentClient;
    Extent e;
    bool valid = ReadExtent(m, &e);
    const CommandRow *row = FindCommand(m.K());
    if (!valid || row == nullptr) {
        // Dropped whole: as far as it claims, within what is queued.
        int claimed = m.L() != 0 ? (m.L() + 1) / 2 : m.pending;
        uint8_t echo = m.Byte(3);
        WIN_DropEventWords(std::min(claimed, m.pending));
        if (row == nullptr || row->replies)
            FinalReply(slot, (uint32_t(echo) << 8) | RCL_STATUS_ERROR, nullptr, 0, RCL_REPLY_NORMAL);
        return;
    }
    uint32_t code = uint32_t(m.Byte(3)) << 8;
    ++g_rcl.packets;
    HandlingMark mark(slot);
    if (row->replies) {
        g_rcl.slots[slot].pendingCode = int32_t(code);
        g_rcl.slots[slot].deadline = OS_GetTicks() + RCL_BUSY_INTERVAL_MS;
    }
    row->run(CommandContext{.m = m, .e = e, .slot = slot, .code = code});
    mark.Finish();
}

// A tag word: 0x77nn names datagram slot nn; in TCP form it is followed by
// the connection of the messages behind it (written by the core itself).
bool TakeTag(int protocol)
{
    uint16_t event = WIN_CurrentEvent();
    if (EventCommand(event) != RCL_CMD_TAG)
        return false;
    if (protocol == RCL_PROTOCOL_TCP) {
        const EventQueue &q = WIN_EventQueue;
        int pending = std::max(q.count - 2, 0);
        if (pending >= 2)
            g_rcl.tcpConnection = uint32_t(q.words[2]) | (uint32_t(q.words[3]) << 16);
        WIN_DropEventWords(std::min(pending, 2));
    } else {
        int slot = EventLow(event);
        g_rcl.currentClient = slot < RCL_CLIENT_SLOTS ? slot : 0;
    }
    return true;
}

int ProtocolOf(uint16_t word)
{
    return EventNibble(word) == kTcpNibble ? RCL_PROTOCOL_TCP : RCL_PROTOCOL_DATAGRAM;
}

void BusyReply(int slot)
{
    ClientSlot &s = g_rcl.slots[slot];
    uint32_t code = uint32_t(s.pendingCode);
    RCL_SendBusyReply(slot, code, slot == kTcpSlot ? RCL_PROTOCOL_TCP : RCL_PROTOCOL_DATAGRAM);
    s.pendingCode = int32_t(code);
    s.deadline = OS_GetTicks() + RCL_BUSY_INTERVAL_MS;
}

} // namespace

// ---- Entry points ----------------------------------------------------------

void RCL_HandleMessage(bool chain, int protocol, bool noWait)
{
    if (Scratch() == nullptr) {
        ERR_ShowFatal("FATAL ERROR: out of memory");
        return;
    }
    for (;;) {
        if (TakeTag(protocol)) {
            if (WIN_QueueEmpty() || !WIN_IsRemoteWord(WIN_EventQueue.words[2]))
                return;
            WIN_TakeNextEvent();
            protocol = ProtocolOf(WIN_CurrentEvent());
            continue;
        }
        HandleOne(protocol);
        if (!chain || WIN_QueueEmpty() || !WIN_IsRemoteWord(WIN_EventQueue.words[2]) ||
            g_rcl.replyMode != RCL_REPLY_CHAINED)
            break;
        if (g_rcl.waitValue == 0 && OS_TimeReached(MAIN_EventDeadline))
            break;
        WIN_TakeNextEvent();
        protocol = ProtocolOf(WIN_CurrentEvent());
        WIN_DelayRefresh();
    }
    if (!noWait && g_rcl.waitValue != 0)
        RCL_WaitWhileSet(&g_rcl.waitValue, uint32_t(g_rcl.waitValue), 0, protocol);
}

void RCL_ProcessEventQueue()
{
    if (WIN_QueueEmpty()) {
        RCL_RunPollHook();
        return;
    }
    auto remote = [](uint16_t word) { return IsRemote(word, kDatagramNibble); };
    if (!OS_TimeReached(WIN_BurstEnd) && !remote(WIN_EventQueue.words[2]))
        WIN_MovePendingToFront(WIN_FindRemoteEvent(false));
    if (remote(WIN_EventQueue.words[2])) {
        WIN_TakeNextEvent();
        RCL_HandleMessage(false, RCL_PROTOCOL_DATAGRAM, true);
        return;
    }
    RCL_RunPollHook();
}

void RCL_SendReply(int slot, uint32_t code, const uint8_t *data, size_t length, int protocol, int mode)
{
    g_rcl.replyMode = mode;
    g_rcl.bytes += length;
    MAIN_RemoteServed = mode != RCL_REPLY_NORMAL;
    if (protocol == RCL_PROTOCOL_DATAGRAM && slot >= 0 && slot < RCL_CLIENT_SLOTS) {
        ClearPending(slot);
        SendOverDatagram(slot, code, data, length);
        return;
    }
    if (protocol == RCL_PROTOCOL_TCP) {
        // The TCP slot's reply ends its busy replies as well.
        ClearPending(kTcpSlot);
        SendOverTcp(uint8_t(code), data, length);
        return;
    }
    LOGGER_Printf("ERROR: unknown Protocol");
}

void RCL_SendBusyReply(int slot, uint32_t code, int protocol)
{
    // A busy reply is not final: the slot stays served (a later error still
    // gets its 0xFF) and its pending code stays for the next busy reply.
    code |= RCL_STATUS_BUSY;
    g_rcl.replyMode = RCL_REPLY_NORMAL;
    if (protocol == RCL_PROTOCOL_DATAGRAM && slot >= 0 && slot < RCL_CLIENT_SLOTS)
        SendOverDatagram(slot, code, nullptr, 0);
    else if (protocol == RCL_PROTOCOL_TCP)
        SendOverTcp(uint8_t(code), nullptr, 0);
    else
        LOGGER_Printf("ERROR: unknown Protocol");
}

void RCL_ResendPendingReplies()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        const ClientSlot &s = g_rcl.slots[slot];
        if (s.pendingCode >= 0 && OS_TimeReached(s.deadline))
            BusyReply(slot);
    }
}

void RCL_NotePendingReply(int k)
{
    const EventQueue &q = WIN_EventQueue;
    if (k < 2 || k >= q.count)
        return;
    int at = k;
    int slot = g_rcl.currentClient;
    if (!IsRemote(q.words[at], kDatagramNibble))
        return;
    if (EventCommand(q.words[at]) == RCL_CMD_TAG) {
        slot = EventLow(q.words[at]) < RCL_CLIENT_SLOTS ? EventLow(q.words[at]) : 0;
        ++at;
        if (at >= q.count || !IsRemote(q.words[at], kDatagramNibble))
            return;
    }
    const CommandRow *row = FindCommand(EventCommand(q.words[at]));
    if (row == nullptr || !row->replies)
        return;
    uint8_t echo = at + 1 < q.count ? EchoOf(q.words[at + 1]) : 0;
    g_rcl.slots[slot].pendingCode = int32_t(uint32_t(echo) << 8);
    g_rcl.slots[slot].deadline = OS_GetTicks() + RCL_BUSY_INTERVAL_MS;
}

void RCL_NotifyEditRequest(const char *text, uint32_t value)
{
    if (g_rcl.notifyMask == 0)
        return;
    std::vector<uint8_t> payload(4);
    HOST_PutU32(payload.data(), value);
    for (const char *p = text; *p; ++p)
        payload.push_back(uint8_t(*p));
    payload.push_back(0);
    for (int slot = 0; slot < RCL_CLIENT_SLOTS; ++slot) {
        if (!(g_rcl.notifyMask & (1u << slot)))
            continue;
        // {u8 instance, u8 type, u32 length, payload}
        std::vector<uint8_t> request(6);
        request[0] = uint8_t(slot);
        request[1] = 1;
        HOST_PutU32(request.data() + 2, uint32_t(payload.size()));
        request.insert(request.end(), payload.begin(), payload.end());
        HOST_Send(0, RCL_OS_NOTIFY, request.data(), request.size());
    }
}

int32_t RCL_WaitWhileSet(volatile int32_t *flag, uint32_t timeoutMs, int mode, int protocol)
{
    uint32_t deadline = OS_GetTicks() + timeoutMs;
    if (*flag == 0)
        return 0;
    bool flagIsTimeout = uint32_t(*flag) == timeoutMs;
    int32_t lastValue = *flag;
    for (;;) {
        if (OS_TimeReached(deadline))
            return *flag;
        DSP_Sync();
        if (protocol == RCL_PROTOCOL_TCP && TCPSERVER_GetDriverIndex() >= 0) {
            WIN_PollServerEvents();
            if (!WIN_QueueEmpty() && IsRemote(WIN_EventQueue.words[2], kTcpNibble)) {
                WIN_TakeNextEvent();
                RCL_HandleMessage(false, RCL_PROTOCOL_TCP, true);
            }
        }
        while (!WIN_QueueEmpty()) {
            if (*flag == 0)
                return 0;
            if (mode == 0) {
                if (!WIN_IsRemoteWord(WIN_EventQueue.words[2])) {
                    int index = WIN_FindRemoteEvent(true);
                    if (index < 0)
                        break;
                    WIN_MovePendingToFront(index);
                }
                WIN_TakeNextEvent();
                RCL_HandleMessage(false, ProtocolOf(WIN_CurrentEvent()), true);
            } else {
                WIN_TakeNextEvent();
                MAIN_DispatchEvent();
            }
        }
        if (*flag == 0)
            return 0;
        // Wait for input rather than spin: one pass of the host's message
        // loop, which ends early when a server socket becomes readable or a
        // TCP message is queued.
        uint32_t left = OS_TimeReached(deadline) ? 0 : deadline - OS_GetTicks();
        if (!NETASSIST_PollSockets())
            OS_WaitForInput(std::clamp<uint32_t>(left, 1, kWaitSliceMs));
        if (*flag == 0)
            return 0;
        if (flagIsTimeout && *flag != lastValue) {
            lastValue = *flag;
            deadline = OS_GetTicks() + uint32_t(lastValue);
        }
    }
}

int RCL_ExecuteCommandText(int subCommand, const char *text)
{
    if (subCommand == 1)
        COM_ExitProgram(0, nullptr);
    if (subCommand == 2)
        return CBF_ExecuteString(text) ? 0 : 1;
    return 0;
}

void RCL_RunPollHook()
{
    if (RCL_PollHook == nullptr)
        return;
    int more = 0;
    do {
        int waitRequest = 0, protocol = 0;
        more = 0;
        RCL_PollHook(&waitRequest, &protocol, &more);
        if (waitRequest && g_rcl.waitValue != 0)
            RCL_WaitWhileSet(&g_rcl.waitValue, uint32_t(g_rcl.waitValue), 0, protocol);
    } while (more);
}

void RCL_ReplyAfterError()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        ClientSlot &s = g_rcl.slots[slot];
        if (!s.handling)
            continue;
        s.handling = false;
        if (s.pendingCode >= 0)
            FinalReply(slot, uint32_t(s.pendingCode) | RCL_STATUS_ERROR, nullptr, 0, RCL_REPLY_NORMAL);
    }
    g_rcl.served = -1;
}

int RCL_CheckRemoteRun(const uint16_t *words, int n, int nibble, bool tagsAllowed)
{
    int i = 0;
    while (i < n) {
        uint16_t w = words[i];
        if (!IsRemote(w, nibble))
            break;
        uint8_t k = EventCommand(w);
        if (k == RCL_CMD_TAG) {
            if (!tagsAllowed)
                break;
            if (nibble == kTcpNibble) { // TCP form: the connection's two words follow
                if (i + 3 > n)
                    break;
                i += 3;
                continue;
            }
            if (EventLow(w) >= RCL_CLIENT_SLOTS)
                break;
            ++i;
            continue;
        }
        Extent e;
        if (!ReadExtent(w, words + i + 1, n - i - 1, &e))
            break;
        i += 1 + ExtentWords(e);
    }
    return i;
}

int RCL_ServedClient() { return g_rcl.served; }
int32_t RCL_PendingCode(int slot) { return slot >= 0 && slot < kSlots ? g_rcl.slots[slot].pendingCode : -1; }
int RCL_LastReplyMode() { return g_rcl.replyMode; }
uint32_t RCL_PacketCount() { return g_rcl.packets; }
uint64_t RCL_ByteCount() { return g_rcl.bytes; }
uint32_t RCL_NotificationMask() { return g_rcl.notifyMask; }

void RCL_Reset()
{
    g_rcl.scratch.reset();
    g_rcl = RclState{};
    RCL_CommandHook = nullptr;
    RCL_PollHook = nullptr;
}
