// InterCom: the INTERCOM commands that send to another instance, the
// receiver of its requests and answers, and the script pipes.
//
// Received messages come from anyone who can reach the node's socket; each
// is read only within its own length: a result shorter than its kind needs
// counts as a remote failure, a text ends at its zero byte or at the end of
// the message.
#include "remote/intercom.h"
#include "remote/rcl.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/script/scm.h"
#include "core/windows/net.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>
#include <vector>

// Sends command lines, evaluations and pings to another instance as datagrams, and handles the
// messages that come back or arrive from others. An outgoing command arms its wait flags, sends
// one message and waits; INTERCOM_Receive sees the answers and ends those waits. In the other
// direction INTERCOM_Receive acknowledges a request, runs it and, for an evaluation, returns the
// value in a type 5 message that EvalResult unpacks at the far end. g_sender holds the one ping in
// progress, so a new ping replaces the state of the one before.
IntercomChannelHandler INTERCOM_ChannelHandlers[INTERCOM_CHANNELS] = {};

namespace {

// State of the ping in progress, shared by the command that sends it, the option handler and the
// receiver of the answer.
struct SenderState {
    // Non-zero from just before the ping is sent until its answer or the timeout; INTERCOM_Ping
    // waits on the address of this field.
    int32_t pingWaiting = 0;
    uint64_t pingStart = 0; // after the answer: the round-trip time
    bool longPing = false;
};

SenderState g_sender;
// Set while a received command text runs (idle queries get no answer).
bool g_executing = false;

// A request without a sender gets no answer; the work it asked for is still done.
void Answer(const NetAddress *sender, const uint8_t *data, size_t length)
{
    if (sender != nullptr)
        NET_SendDatagram(data, length, sender, 0);
}

void AnswerType(const NetAddress *sender, uint8_t type)
{
    Answer(sender, &type, 1);
}

// Copies up to the first zero byte or to length, whichever comes first, so the result is
// terminated even when the message carries no zero.
std::string TextOf(const uint8_t *data, size_t length)
{
    size_t n = 0;
    while (n < length && data[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(data), n);
}

} // namespace

std::string INTERCOM_EvaluateLine(const uint8_t *expression, size_t length)
{
    std::string line = "e " + TextOf(expression, length);
    // Cut so that the line and its zero fit in 4216 bytes: an expression of 5000 bytes makes a
    // line of 5002, which keeps "e " and the first 4213 bytes.
    if (line.size() >= INTERCOM_EVALUATE_MAX)
        line.resize(INTERCOM_EVALUATE_MAX - 1);
    return line;
}

namespace {

// Runs the expression as an "e" command and packs what it left in the evaluation result. The
// answer is type, kind, then the data; a failed run sends just the two bytes 5 and 1.
void Evaluate(const uint8_t *data, size_t length, const NetAddress *sender)
{
    std::string line = INTERCOM_EvaluateLine(data, length);
    g_executing = true;
    int ok = CBF_ExecuteString(line.c_str());
    g_executing = false;
    std::vector<uint8_t> result = {INTERCOM_EVAL_RESULT, INTERCOM_RESULT_FAILED};
    if (ok) {
        if (COM_GetEvalType() == 64) {
            result[1] = INTERCOM_RESULT_TEXT;
            const char *text = COM_GetEvalString();
            // The zero byte goes along: EvalResult refuses a text that has none within the
            // message.
            result.insert(result.end(), text, text + std::strlen(text) + 1);
        } else {
            int64_t value = int64_t(COM_GetEvalValue());
            // A value in the signed 32-bit range travels in four bytes, a larger one in eight:
            // 2147483647 is sent as I32, 2147483648 as I64.
            bool fits = value >= INT32_MIN && value <= INT32_MAX;
            result[1] = fits ? INTERCOM_RESULT_I32 : INTERCOM_RESULT_I64;
            // Lowest byte first, whatever the byte order of the host: 258 is sent as 2, 1, 0, 0.
            for (int i = 0; i < (fits ? 4 : 8); ++i)
                result.push_back(uint8_t(uint64_t(value) >> (8 * i)));
        }
    }
    Answer(sender, result.data(), result.size());
}

// A type 5 answer: the result is stored only when it is as long as its kind
// needs; anything else is a remote failure.
void EvalResult(const uint8_t *data, size_t length)
{
    // Offsets here count from the type byte, so I32 needs 2 + 4 = 6 bytes and I64 needs 2 + 8 =
    // 10. A message without a kind byte is treated as failed.
    uint8_t kind = length >= 2 ? data[1] : uint8_t(INTERCOM_RESULT_FAILED);
    bool failed = true;
    if (kind == INTERCOM_RESULT_I32 && length >= 6) {
        int32_t v = int32_t(HOST_GetU32(data + 2));
        // Widened through int64_t to keep the sign: the bytes FF FF FF FF become -1, not
        // 4294967295.
        COM_SetEvalValue(uint64_t(int64_t(v)), 4);
        failed = false;
    } else if (kind == INTERCOM_RESULT_I64 && length >= 10) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(data[2 + i]) << (8 * i);
        COM_SetEvalValue(v, 4);
        failed = false;
    } else if (kind == INTERCOM_RESULT_TEXT && length >= 3 && std::memchr(data + 2, 0, length - 2) != nullptr) {
        COM_SetEvalString(reinterpret_cast<const char *>(data + 2), 64);
        failed = false;
    }
    if (failed) {
        const uint8_t fail = 1;
        INTERCOM_DoneReceived(&fail, 1, nullptr);
    } else {
        // Completion is reported after the value is stored, so a sender released by it finds the
        // new result. No data means success; the single byte 1 above means failure.
        INTERCOM_DoneReceived(nullptr, 0, nullptr);
    }
}

// An address of 0xFFFFFFFF counts as unresolved even when the lookup itself reports success.
NetAddress ResolveOrRaise(const char *node)
{
    NetAddress address{};
    if (NET_ResolveHostPort(node, &address) != 0 || address.address == 0xFFFFFFFF)
        ERR_Abort("#win_icnnf");
    return address;
}

void Send(const NetAddress &address, const std::vector<uint8_t> &message)
{
    NET_SendDatagram(message.data(), message.size(), &address, 0);
}

// " <name>  ": the node name word.
std::string ReadNodeName()
{
    char name[INTERCOM_NODE_NAME_MAX + 1] = {};
    CBF_PushPlaceholder(" <name>  ", nullptr);
    CBF_ReadRawToken(name, INTERCOM_NODE_NAME_MAX, CBF_STR_REQUIRED, nullptr);
    return name;
}

// Takes everything up to the end of the line as it stands and moves the cursor behind it, so that
// CBF_EndOfCommand finds nothing left over.
std::string ReadRestOfLine()
{
    CBF_SkipBlanks();
    std::string text = CBF_Line() + CBF_Cursor();
    CBF_SetCursor(CBF_Cursor() + int(text.size()));
    return text;
}

// The mode is the number in the command's table row and must match IntercomMode: 0 execute, 1
// evaluate, 2 no wait.
void CmdSend(uint64_t mode)
{
    std::string node = ReadNodeName();
    std::string text = ReadRestOfLine();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    INTERCOM_SendCommand(node.c_str(), text.c_str(), int(mode));
}

void PingOption(uint64_t) { g_sender.longPing = true; }

CmdEntry g_pingOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LARGE", .display = "  Large  ", .arg = {.num = 0},
     .handler = PingOption, .helpKey = "@(=):intercom.ping"},
    {},
};

void CmdPing(uint64_t)
{
    // Cleared before the options are parsed; otherwise one LARGE ping would make the later ones
    // large too.
    g_sender.longPing = false;
    std::string node = ReadNodeName();
    CBF_ParseOptions(g_pingOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int r = INTERCOM_Ping(node.c_str(), 1, g_sender.longPing);
    if (r < 0)
        ERR_Abort("#win_icnnf");
    if (r == 0) {
        MSG_StatusHighlight("InterCom PING no response");
        return;
    }
    // After an answer pingStart no longer holds a clock value but the delay that INTERCOM_Receive
    // computed.
    std::string text = "InterCom PING response received, round trip delay " +
                       std::to_string(g_sender.pingStart) + "us";
    MSG_Status(text.c_str());
}

} // namespace

CmdEntry INTERCOM_CommandTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EXECUTE", .display = " execute ", .arg = {.num = 0},
     .handler = CmdSend, .helpKey = "@(=):intercom."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "NW", .longName = "EXECUTENOWAIT", .display = "executeNoWait",
     .arg = {.num = 2}, .handler = CmdSend, .helpKey = "@(=):intercom.nw"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "E", .longName = "EVALUATE", .display = "Evaluate ",
     .arg = {.num = 1}, .handler = CmdSend, .helpKey = "@(=):intercom.e"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PING", .display = "  PING   ", .arg = {.num = 0},
     .handler = CmdPing, .helpKey = "@(=):intercom.ping"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "WAIT", .display = "  WAIT   ", .arg = {.num = 0},
     .handler = SCM_IntercomWaitCommand, .helpKey = "@(=):intercom.wait"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "POPEN", .longName = "PIPEOPEN", .display = "PipeOPEN ",
     .handler = INTERCOM_PipeOpenCommand, .helpKey = "@(=):intercom.popen"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PCLOSE", .longName = "PIPECLOSE", .display = "PipeCLOSE",
     .handler = INTERCOM_PipeCloseCommand, .helpKey = "@(=):intercom.pclose"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PREAD", .longName = "PIPEREAD", .display = "PipeREAD ",
     .handler = INTERCOM_PipeReadCommand, .helpKey = "@(=):intercom.pread"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PWRITE", .longName = "PIPEWRITE", .display = "PipeWRITE",
     .handler = INTERCOM_PipeWriteCommand, .helpKey = "@(=):intercom.pwrite"},
    {},
};

void INTERCOM_Receive(const uint8_t *message, size_t length, const NetAddress *sender, int target)
{
    // Without a type byte there is nothing to dispatch, and length - 1 below would wrap round.
    if (length == 0)
        return;
    const uint8_t *data = message + 1;
    size_t n = length - 1;
    switch (message[0]) {
    case INTERCOM_PING:
        MSG_StatusAlways("InterCom PING received");
        AnswerType(sender, INTERCOM_PING_ANSWER);
        return;
    case INTERCOM_PING_ANSWER:
        // An answer nobody waits for must not touch pingStart, which may already hold a delay.
        // With a start of 5000000 and an arrival at 5000350 the field becomes 350.
        if (g_sender.pingWaiting) {
            g_sender.pingWaiting = 0;
            g_sender.pingStart = OS_GetMicroseconds() - g_sender.pingStart;
        }
        SCM_IntercomWaitDone();
        return;
    case INTERCOM_EXECUTE:
        // Acknowledged before the text runs: the sender waits only 1000 ms for this, while the
        // command may take much longer.
        AnswerType(sender, INTERCOM_ACK);
        g_executing = true;
        INTERCOM_Execute(data, n, sender);
        g_executing = false;
        return;
    case INTERCOM_DONE_SHORT:
    case INTERCOM_DONE:
        INTERCOM_DoneReceived(data, n, sender);
        return;
    case INTERCOM_EVALUATE:
        AnswerType(sender, INTERCOM_ACK);
        Evaluate(data, n, sender);
        return;
    case INTERCOM_EVAL_RESULT:
        // Gets the whole message, not data and n, because EvalResult counts from the type byte.
        EvalResult(message, length);
        return;
    case INTERCOM_IDLE_QUERY:
        // Silence is how a busy instance answers: no reply goes out while a script or a received
        // command runs.
        if (!SCM_Running && !g_executing)
            AnswerType(sender, INTERCOM_IDLE_ANSWER);
        return;
    case INTERCOM_IDLE_ANSWER:
        SCM_IntercomWaitDone();
        return;
    case INTERCOM_EXECUTE_REPLY:
        AnswerType(sender, INTERCOM_ACK);
        g_executing = true;
        INTERCOM_ExecuteWithReply(data, n, sender);
        g_executing = false;
        return;
    case INTERCOM_ACK:
        INTERCOM_AckReceived(data, n, sender);
        return;
    default:
        // The target is checked before it is used as an index, and channels without a handler drop
        // the message. The handler receives the type byte as well.
        if (target >= 0 && target < INTERCOM_CHANNELS && INTERCOM_ChannelHandlers[target])
            INTERCOM_ChannelHandlers[target](message, length, sender);
        return;
    }
}

bool INTERCOM_SendCommand(const char *node, const char *text, int mode)
{
    NetAddress address = ResolveOrRaise(node);
    // Both flags are set before sending; set afterwards, they could wipe out an answer that had
    // already come in.
    INTERCOM_SetWaiting(true, true);
    // Plain execution uses the request type with a reply, since the sender waits for completion;
    // only the no-wait mode uses INTERCOM_EXECUTE.
    uint8_t type = mode == INTERCOM_MODE_EVALUATE  ? INTERCOM_EVALUATE
                   : mode == INTERCOM_MODE_NOWAIT ? INTERCOM_EXECUTE
                                                  : INTERCOM_EXECUTE_REPLY;
    std::vector<uint8_t> message = {type};
    message.insert(message.end(), text, text + std::strlen(text) + 1);
    Send(address, message);
    if (RCL_WaitWhileSet(INTERCOM_AckFlag(), INTERCOM_ACK_TIMEOUT_MS, 1, RCL_PROTOCOL_DATAGRAM) != 0) {
        INTERCOM_SetWaiting(false, false);
        ERR_Abort("#win_ictimeout");
    }
    if (mode == INTERCOM_MODE_NOWAIT) {
        *INTERCOM_DoneFlag() = 0;
        return false;
    }
    // There is no overall time limit. The wait runs in slices of 200 ms so that the user's break
    // is noticed between them.
    while (RCL_WaitWhileSet(INTERCOM_DoneFlag(), INTERCOM_DONE_SLICE_MS, 1, RCL_PROTOCOL_DATAGRAM) != 0) {
        if (WIN_CheckBreak()) {
            *INTERCOM_DoneFlag() = 0;
            WIN_ShowInterrupted();
            return true;
        }
    }
    if (INTERCOM_PeerError()) {
        *INTERCOM_DoneFlag() = 0;
        ERR_Abort("#win_icrerror");
    }
    return false;
}

int INTERCOM_Ping(const char *node, int waitMode, bool longPing)
{
    NetAddress address{};
    if (NET_ResolveHostPort(node, &address) != 0 || address.address == 0xFFFFFFFF)
        return -1;
    // One type byte, plus 15360 data bytes for a long ping, filled with a counter that starts
    // again at 0 after 255.
    std::vector<uint8_t> message(longPing ? INTERCOM_LONG_PING_BYTES + 1 : 1);
    message[0] = INTERCOM_PING;
    for (size_t i = 1; i < message.size(); ++i)
        message[i] = uint8_t(i % 256);
    g_sender.pingWaiting = 1;
    g_sender.pingStart = OS_GetMicroseconds();
    Send(address, message);
    if (RCL_WaitWhileSet(&g_sender.pingWaiting, INTERCOM_PING_TIMEOUT_MS, waitMode, RCL_PROTOCOL_DATAGRAM) == 0)
        return 1;
    // Withdrawn after the timeout, so that a late answer is not taken for the answer to this ping.
    g_sender.pingWaiting = 0;
    return 0;
}

uint64_t INTERCOM_LastRoundTrip() { return g_sender.pingStart; }

void INTERCOM_Reset()
{
    g_sender = SenderState{};
    g_executing = false;
}
